// Outward links (target "_blank", or Ctrl/Shift held) to http, https, mailto
// and tel addresses open with the user's default handler, not in the page.
(function () {
  "use strict";
  const ipc = window.__TALLYMERE_IPC__;
  if (!ipc) return;
  const schemes = ["http:", "https:", "mailto:", "tel:"];
  window.addEventListener("click", function (e) {
    // Only the user's own clicks: a script's a.click() or dispatched event
    // must not reach the desktop.
    if (!e.isTrusted || e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    const link = e.composedPath().find(function (el) {
      return el instanceof HTMLAnchorElement || el instanceof HTMLAreaElement;
    });
    if (!link || !link.href) return;
    if (!(link.target === "_blank" || e.ctrlKey || e.shiftKey)) return;
    let url;
    try { url = new URL(link.href); } catch (err) { return; }
    if (!schemes.includes(url.protocol)) return;
    e.preventDefault();
    ipc.invoke("plugin:opener|open_url", { url: url.href }).catch(function () {});
  });
})();
