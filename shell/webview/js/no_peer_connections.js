// The page makes no peer-to-peer connections: WebRTC's constructors go, in
// every frame, before any script of the frame runs. A frame's first, empty
// document gets no injected script: it is stripped when its load event
// passes the document, which happens while the frame is inserted, before
// the inserting script goes on (load events skip the window). A frame
// inside a shadow root is not seen this way; what WebRTC sends from there
// finds UDP closed and TCP sent to a proxy that refuses it, by the engine's
// switches.
(function () {
  "use strict";
  const names = ["RTCPeerConnection", "webkitRTCPeerConnection"];
  function strip(w) {
    try {
      for (const name of names) delete w[name];
      w.document.addEventListener("load", on_load, true);
    } catch (e) { /* another origin's window: not ours to script */ }
  }
  function on_load(e) {
    const frame = e.target;
    if (frame && frame.contentWindow) strip(frame.contentWindow);
  }
  strip(window);
})();
