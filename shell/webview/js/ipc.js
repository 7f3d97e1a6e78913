// window.__TALLYMERE_IPC__: the page's channel to the back end.
//   invoke(command, args = {}) -> Promise: resolves with the reply's JSON
//     value, rejects with the error text itself.
//   listen(event, handler) -> Promise<unlisten>: handler(payload, event).
(function () {
  "use strict";
  if (window.__TALLYMERE_IPC__) return;

  let bridge = null;
  let nextId = 1;
  const queued = [];
  const pending = new Map();    // call id -> { resolve, reject }
  const listeners = new Map();  // listener id -> { event, handler }

  function connect() {
    // The transport may appear a little after document creation.
    if (!(window.qt && window.qt.webChannelTransport)) {
      setTimeout(connect, 5);
      return;
    }
    new QWebChannel(window.qt.webChannelTransport, function (channel) {
      bridge = channel.objects.tallymere;
      bridge.replied.connect(function (id, ok, body) {
        const call = pending.get(id);
        if (!call) return;
        pending.delete(id);
        if (!ok) { call.reject(body); return; }
        let value = null;
        try { value = body === "" ? null : JSON.parse(body); } catch (e) { call.reject(String(e)); return; }
        call.resolve(value);
      });
      bridge.eventEmitted.connect(function (name, payload) {
        let value = null;
        try { value = payload === "" ? null : JSON.parse(payload); } catch (e) { return; }
        for (const entry of Array.from(listeners.values())) {
          if (entry.event !== name) continue;
          try { entry.handler(value, name); } catch (e) { setTimeout(function () { throw e; }); }
        }
      });
      queued.splice(0).forEach(function (send) { send(); });
    });
  }

  function invoke(command, args) {
    return new Promise(function (resolve, reject) {
      let text;
      try { text = JSON.stringify(args === undefined ? {} : args); } catch (e) { reject(String(e)); return; }
      const id = nextId++;
      pending.set(id, { resolve: resolve, reject: reject });
      const send = function () { bridge.invoke(id, String(command), text); };
      if (bridge) send(); else queued.push(send);
    });
  }

  function listen(event, handler) {
    return invoke("plugin:event|listen", { event: event }).then(function (id) {
      listeners.set(id, { event: event, handler: handler });
      return function unlisten() {
        if (!listeners.delete(id)) return;
        invoke("plugin:event|unlisten", { event: event, eventId: id }).catch(function () {});
      };
    });
  }

  Object.defineProperty(window, "__TALLYMERE_IPC__", {
    value: Object.freeze({ invoke: invoke, listen: listen }),
    writable: false,
    configurable: false,
  });
  connect();
})();
