// Holding a stand-in server's answers back: hold() makes later requests
// wait on `held.promise` until release(), which lets every one through.
export function hold(server) {
  let release;
  const promise = new Promise((resolve) => { release = resolve; });
  server.held = { promise, release };
}

export function release(server) {
  server.held?.release();
  server.held = null;
}
