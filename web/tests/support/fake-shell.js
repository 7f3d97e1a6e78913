// Runs in the page before its script: stands in for the desktop shell's
// injected transport and its drag-region handling, records every call and
// lets the test answer it. A size request resizes the page to that size
// (through the test's binding `__resize_viewport`), as the real window does.
export function install_fake_shell({ auto, drag_attribute }) {
  const calls = [];
  const listeners = {};
  const fake = {
    calls,
    listeners,
    auto: auto || {},
    // what the test can read back (no functions)
    log: () => calls.map(({ cmd, args, settled }) => ({ cmd, args, settled })),
    pending: (cmd) => calls.filter((c) => c.cmd === cmd && !c.settled).length,
    // The page's own reactions to an answer were attached before these, so
    // these run after them.
    handled: (cmd) => Promise.all(calls.filter((c) => c.cmd === cmd && c.settled && c.promise)
      .map((c) => c.promise.then(() => {}, () => {}))),
    settle(cmd, ok, value) {
      const call = calls.find((c) => c.cmd === cmd && !c.settled);
      if (!call) throw new Error(`no pending ${cmd}`);
      call.settled = ok ? 'resolved' : 'rejected';
      if (ok) call.resolve(value);
      else call.reject(value);
    },
    emit(event, payload) {
      for (const cb of listeners[event] || []) cb(payload);
    },
  };
  window.__fake = fake;
  window.__TALLYMERE_IPC__ = {
    invoke(cmd, args) {
      let call;
      const promise = new Promise((resolve, reject) => {
        call = { cmd, args: JSON.parse(JSON.stringify(args ?? {})), resolve, reject, settled: false };
        calls.push(call);
        if (cmd === 'plugin:window|set_size' && window.__resize_viewport) {
          window.__resize_viewport(call.args.width, call.args.height);
        }
        const rule = fake.auto[cmd];
        if (!rule) return;
        if (rule.once) delete fake.auto[cmd];
        if ('echo' in rule) fake.settle(cmd, true, args[rule.echo]);
        else if ('error' in rule) fake.settle(cmd, false, rule.error);
        else fake.settle(cmd, true, JSON.parse(JSON.stringify(rule.value)));
      });
      call.promise = promise;
      return promise;
    },
    listen(event, cb) {
      calls.push({ cmd: `listen:${event}`, args: {}, settled: 'resolved', resolve() {}, reject() {} });
      (listeners[event] = listeners[event] || []).push(cb);
      return Promise.resolve(() => {});
    },
  };
  // the shell drags on a primary press directly on a marked element
  window.addEventListener('mousedown', (e) => {
    if (e.defaultPrevented || e.button !== 0) return;
    if (!(e.target instanceof Element) || !e.target.hasAttribute(drag_attribute)) return;
    e.preventDefault();
    const cmd = e.detail === 2 ? 'plugin:window|internal_toggle_maximize' : 'plugin:window|start_dragging';
    window.__TALLYMERE_IPC__.invoke(cmd, {}).catch(() => {});
  });
}
