// A private D-Bus session bus for one program start, and the test's own
// services on it (a StatusNotifierItem host, a notification recorder).
//
// The bus has no service directories, so nothing is started on demand: a
// service exists on it only when a test starts one. The daemon and the
// helpers get the parent-death signal, so they end with the test process
// even when it is killed.
import { spawn } from "node:child_process";
import { writeFile } from "node:fs/promises";
import path from "node:path";
import { createInterface } from "node:readline";

const here = path.dirname(new URL(import.meta.url).pathname);

const config = (socket) => `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=${socket}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
`;

// Starts a bus whose socket lives in `dir`; resolves with { process, address }.
export async function startSessionBus(dir) {
  const file = path.join(dir, "bus.conf");
  await writeFile(file, config(path.join(dir, "bus")));
  const daemon = spawn("setpriv", ["--pdeathsig", "KILL", "dbus-daemon", `--config-file=${file}`, "--nofork", "--print-address=1"], {
    stdio: ["ignore", "pipe", "pipe"],
  });
  return new Promise((resolve, reject) => {
    let out = "";
    let errors = "";
    daemon.stderr.on("data", (d) => { errors += d; });
    daemon.stdout.on("data", (d) => {
      out += d;
      if (out.includes("\n")) resolve({ process: daemon, address: out.split("\n")[0].trim() });
    });
    daemon.on("error", reject);
    daemon.on("exit", (code) => reject(new Error(`dbus-daemon exited with ${code}: ${errors}`)));
  });
}

// Runs one of the Python services beside this file on the run's bus. It
// prints {"event": ...} lines and answers {"cmd": ...} lines with one
// {"reply": ...} line each.
export function startBusService(app, script) {
  const child = spawn("setpriv", ["--pdeathsig", "KILL", "/usr/bin/python3", path.join(here, script)], {
    env: app.env, stdio: ["pipe", "pipe", "pipe"],
  });
  app.adopt(child);
  const events = [];
  const replies = [];
  let waiters = [];
  let errors = "";
  child.stderr.on("data", (d) => { errors += d; });
  createInterface({ input: child.stdout }).on("line", (line) => {
    const message = JSON.parse(line);
    if ("reply" in message) replies.push(message.reply); else events.push(message);
    const pending = waiters;
    waiters = [];
    for (const check of pending) check();
  });
  const until = (what, test, timeoutMs) => new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`timed out waiting for ${what}: ${errors}`)), timeoutMs);
    const check = () => {
      const found = test();
      if (found !== undefined) { clearTimeout(timer); resolve(found); } else waiters.push(check);
    };
    check();
  });
  const service = {
    process: child,
    events,
    // The first event (from index `from` on) that `match` accepts.
    event(what, match, { from = 0, timeoutMs = 30000 } = {}) {
      return until(what, () => events.slice(from).find(match), timeoutMs);
    },
    async request(cmd, timeoutMs = 15000) {
      const index = replies.length;
      child.stdin.write(`${JSON.stringify(cmd)}\n`);
      const reply = await until(`the reply to ${JSON.stringify(cmd)}`, () => replies[index], timeoutMs);
      if (reply.error) throw new Error(reply.error);
      return reply;
    },
    stop() {
      if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
      return new Promise((resolve) => { child.once("exit", resolve); child.kill("SIGTERM"); });
    },
  };
  service.ready = service.event(`${script} to start`, (e) => e.event === "ready");
  return service;
}
