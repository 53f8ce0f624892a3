// The labels of the window and the web view that host this page.
(function () {
  'use strict'
  Object.defineProperty(window.__SHELL_INTERNALS__, 'metadata', {
    value: {
      currentWindow: { label: __OSTREL_SLOT_window_label__ },
      currentWebview: { label: __OSTREL_SLOT_webview_label__ }
    }
  })
})();
