// The page makes no peer-to-peer connections: WebRTC's constructors go, in
// every frame, before any script of the frame runs. A frame's first, empty
// document gets no injected script. A frame in the page's own tree is
// stripped when its load event passes the document, which happens while
// the frame is inserted, before the inserting script goes on (load events
// skip the window). A frame inside a shadow root sends no load event to the
// document and is not among window.frames: its window is stripped on the
// way out of the few places that hand a frame's window or document to a
// script. The engine's switches keep whatever slips past off the network
// (no UDP, TCP only to a proxy that refuses it), but not the host names
// WebRTC looks up.
(function () {
  "use strict";
  const names = ["RTCPeerConnection", "webkitRTCPeerConnection"];
  // Shared by every frame's copy of this script, so a window is guarded once.
  const guarded = Symbol.for("tallymere.frame-windows-guarded");
  function strip(w) {
    try {
      for (const name of names) delete w[name];
      w.document.addEventListener("load", on_load, true);
      guard(w);
    } catch (e) { /* another origin's window: not ours to script */ }
  }
  function on_load(e) {
    const frame = e.target;
    if (frame && frame.contentWindow) strip(frame.contentWindow);
  }
  // Wraps a getter or method whose result leads to a frame's window.
  function wrap(owner, prop, window_of) {
    const d = owner && Object.getOwnPropertyDescriptor(owner, prop);
    if (!d) return;
    const key = d.get ? "get" : "value";
    const original = d[key];
    if (typeof original !== "function") return;
    d[key] = function () {
      const result = original.apply(this, arguments);
      if (result) strip(window_of(result));
      return result;
    };
    Object.defineProperty(owner, prop, d);
  }
  function guard(w) {
    if (Object.prototype.hasOwnProperty.call(w, guarded)) return;
    Object.defineProperty(w, guarded, { value: true });
    const itself = (v) => v;
    const view = (v) => v.defaultView;
    for (const type of [w.HTMLIFrameElement, w.HTMLFrameElement, w.HTMLObjectElement]) {
      if (!type) continue;
      wrap(type.prototype, "contentWindow", itself);
      wrap(type.prototype, "contentDocument", view);
    }
    for (const type of [w.HTMLIFrameElement, w.HTMLObjectElement, w.HTMLEmbedElement]) {
      if (type) wrap(type.prototype, "getSVGDocument", view);
    }
    // By name, open() hands out an existing frame, one in a shadow root too.
    wrap(w, "open", itself);
  }
  strip(window);
})();
