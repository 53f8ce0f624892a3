// Drag regions: a left-button press on an element that carries its own
// data-shell-drag-region attribute (any value but "false") starts a window
// drag on a single click and toggles maximisation on a double click. Only the
// event's own target counts, so children of a region stay ordinary page input.
(function () {
  'use strict'
  const attribute = 'data-shell-drag-region'

  document.addEventListener('mousedown', (event) => {
    const target = event.target
    if (!target || typeof target.getAttribute !== 'function') {
      return
    }
    const region = target.getAttribute(attribute)
    if (region === null || region === 'false') {
      return
    }
    if (event.button !== 0 || (event.detail !== 1 && event.detail !== 2)) {
      return
    }
    event.preventDefault()
    event.stopImmediatePropagation()
    window.__SHELL_INTERNALS__.invoke(
      event.detail === 2 ? 'plugin:window|internal_toggle_maximize' : 'plugin:window|start_dragging'
    )
  })
})();
