// A primary press directly on an element carrying data-tallymere-drag-region
// moves the window; a double click asks for the maximise toggle.
(function () {
  "use strict";
  const ipc = window.__TALLYMERE_IPC__;
  if (!ipc) return;
  window.addEventListener("mousedown", function (e) {
    if (e.defaultPrevented || e.button !== 0) return;
    const target = e.target;
    if (!(target instanceof Element) || !target.hasAttribute("data-tallymere-drag-region")) return;
    e.preventDefault();
    const command = e.detail === 2 ? "plugin:window|internal_toggle_maximize" : "plugin:window|start_dragging";
    ipc.invoke(command, {}).catch(function () {});
  });
})();
