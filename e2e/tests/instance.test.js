// One running copy per data folder, in the real program: a leftover lock
// file never blocks a start, a launch with another runtime and temporary
// folder hands over to the copy that uses the same store, and a killed
// copy's leftovers do not stop the next one.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdir } from "node:fs/promises";
import path from "node:path";
import { setTimeout as sleep } from "node:timers/promises";

import { buildDir, launch, writeUnder } from "../support/launch.js";
import { screenshotPath, shownMainWindow, trayIcon, waitFor } from "../support/desktop.js";

const program = path.join(buildDir(), "shell/tallymere");
const dataFolder = "home/.local/share/com.pelmoth.tallymere";

function exitOf(child) {
  if (child.exitCode !== null || child.signalCode !== null) {
    return Promise.resolve({ code: child.exitCode, signal: child.signalCode });
  }
  return new Promise((resolve) => child.once("exit", (code, signal) => resolve({ code, signal })));
}

async function withTimeout(promise, ms, what) {
  let timer;
  const limit = new Promise((_, reject) => { timer = setTimeout(() => reject(new Error(`timed out: ${what}`)), ms); });
  try { return await Promise.race([promise, limit]); } finally { clearTimeout(timer); }
}

test("leftover locks never block a start; launches with other runtime folders find the copy of their store", { timeout: 180000 }, async (t) => {
  const app = await launch({
    program,
    tray: true,
    prepare: async (root) => {
      await writeUnder(root, path.join(dataFolder, "store.json"),
        JSON.stringify({ config: { show_on_startup: false, claude_enabled: false, codex_enabled: false } }));
      // What a crashed copy may leave: an empty or garbled lock file.
      await writeUnder(root, path.join(dataFolder, "instance.lock"), Buffer.from("\0\xff garbled\n", "latin1"));
    },
  });
  const started = [];
  t.after(async () => {
    for (const child of started) if (child.exitCode === null && child.signalCode === null) child.kill("SIGKILL");
    await app.close();
  });

  await waitFor("the tray icon", () => trayIcon(app), { timeoutMs: 60000 });
  assert.equal(app.exited(), null, "the first copy runs despite the leftover lock");
  assert.equal(await shownMainWindow(app), null);

  // Same HOME and data folder; no runtime folder and a temporary folder of its own.
  const otherTmp = path.join(app.root, "tmp-other");
  await mkdir(otherTmp, { recursive: true });
  const elsewhere = { ...app.env, TMPDIR: otherTmp };
  delete elsewhere.XDG_RUNTIME_DIR;
  const second = spawn(program, [], { env: elsewhere, stdio: "ignore" });
  assert.deepEqual(await withTimeout(exitOf(second), 40000, "the second launch to end"), { code: 0, signal: null });
  await waitFor("window main shown by the hand-over", () => shownMainWindow(app));
  await sleep(1500);
  await app.screenshot(await screenshotPath("instance-handed-over.png"));
  assert.equal(app.exited(), null, "the first copy still runs");

  // Killed outright: lock file and socket stay behind.
  app.process.kill("SIGKILL");
  await withTimeout(exitOf(app.process), 10000, "the first copy to die");
  const next = spawn(program, [], { env: app.env, stdio: "ignore" });
  started.push(next);
  await waitFor("the tray icon of the next copy", () => trayIcon(app), { timeoutMs: 60000 });
  await sleep(1000);
  assert.equal(next.exitCode, null, "the next copy runs");
  const third = spawn(program, [], { env: elsewhere, stdio: "ignore" });
  assert.deepEqual(await withTimeout(exitOf(third), 40000, "a launch after the restart"), { code: 0, signal: null });
  await waitFor("the next copy's window shown by the hand-over", () => shownMainWindow(app));
  assert.equal(next.exitCode, null);
});
