// Runs the bridge's own scripts in order: the optional prototype freeze, the
// pattern, the ipc function, the core functions and the event dispatcher.
(function () {
  'use strict'
  __OSTREL_SLOT_freeze_prototype__;
  __OSTREL_SLOT_pattern_script__
  __OSTREL_SLOT_ipc_script__
  __OSTREL_SLOT_core_script__
  __OSTREL_SLOT_event_script__
})();
