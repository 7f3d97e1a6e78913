// Start-up as root: the web engine refuses to run its sandbox there and
// ends the process at once, so the program must say why on standard error
// and end with the fatal exit code; without the sandbox it starts.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";

import { buildDir, launch, writeUnder } from "../support/launch.js";

const program = path.join(buildDir(), "shell/tallymere");
const root = !!process.getuid && process.getuid() === 0;

function run(env) {
  return new Promise((resolve, reject) => {
    const child = spawn(program, [], { env, stdio: ["ignore", "pipe", "pipe"] });
    let stderr = "";
    child.stderr.on("data", (d) => { stderr += d; });
    const timer = setTimeout(() => child.kill("SIGKILL"), 60000);
    child.on("error", reject);
    child.on("exit", (code, signal) => { clearTimeout(timer); resolve({ code, signal, stderr }); });
  });
}

test("as root with the engine's sandbox on, the program says why and exits 101", { skip: !root && "needs root", timeout: 90000 }, async () => {
  const home = await mkdtemp(path.join(tmpdir(), "tallymere-root-"));
  try {
    const { code, signal, stderr } = await run({
      PATH: process.env.PATH, HOME: home, XDG_RUNTIME_DIR: home, LANG: "C.UTF-8", QT_QPA_PLATFORM: "offscreen",
    });
    assert.deepEqual({ code, signal }, { code: 101, signal: null });
    assert.equal(stderr.trim().split("\n").pop(),
      "error while running the application: the web engine's sandbox cannot run as root: start Tallymere as an " +
      "ordinary user, or set QTWEBENGINE_DISABLE_SANDBOX=1 to run it without the sandbox");
  } finally {
    await rm(home, { recursive: true, force: true });
  }
});

test("as root with the sandbox switched off among the engine's flags, the program starts", { skip: !root && "needs root", timeout: 120000 }, async () => {
  const app = await launch({
    program,
    env: { QTWEBENGINE_DISABLE_SANDBOX: undefined, QTWEBENGINE_CHROMIUM_FLAGS: "--no-sandbox" },
    prepare: (dir) => writeUnder(dir, "home/.local/share/com.pelmoth.tallymere/store.json",
      JSON.stringify({ config: { claude_enabled: false, codex_enabled: false } })),
  });
  try {
    const page = await app.page();
    await page.waitForFunction(() => document.readyState === "complete");
    assert.equal(app.exited(), null);
  } finally {
    await app.close();
  }
});
