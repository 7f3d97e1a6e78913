// Memory after use and CPU per event of the real program, beside the bare
// web view (bench/bare_webview), under Xvfb with trayer.
//
// Per round, Tallymere (the vendor test build, against the loopback vendors
// answering at once, window shown):
//   - CPU time of the whole process tree per command, for N get_config calls
//     (a command without an event) and N refresh_now calls served from the
//     cache (each one event "usage-updated" and a reply, with the same list);
//     one call per frame, as events come;
//   - distinct resident pages of the tree, hidden, before use (just after
//     start-up) and after the calls above, 200 forced refreshes and 50
//     show/hide cycles through the tray icon.
// The bare view gets the same 50 show/hide cycles. Rounds alternate the two.
//
//   node bench/after-use.mjs [ROUNDS]        (3 by default; CALLS=200 SETTLE=6)
// Needs the vendor test build (scripts/test.d/e2e.sh), npm ci in e2e/ and root
// (page frame numbers). TALLYMERE_E2E_PROGRAM names another program to measure.
import { execFileSync } from "node:child_process";
import { openSync, writeSync, closeSync } from "node:fs";
import path from "node:path";
import { setTimeout as sleep } from "node:timers/promises";

import { launch } from "../e2e/support/launch.js";
import { shownMainWindow, trayIcon } from "../e2e/support/desktop.js";
import { launchWithVendors, startVendors, vendorBuild, vendorBuildMissing } from "../e2e/support/vendors.js";
import { cpuSeconds, distinctPages, mib, show } from "./lib/process-tree.mjs";

const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), "..");
const rounds = Math.max(1, Number(process.argv[2] ?? process.env.ROUNDS ?? 3));
const calls = Number(process.env.CALLS ?? 200);
const settleMs = Number(process.env.SETTLE ?? 6) * 1000;
const refreshes = 200;
const cycles = 50;

const missing = vendorBuildMissing();
if (missing) {
  console.error(missing);
  process.exit(1);
}
if (process.getuid() !== 0) {
  console.error("reading page frame numbers needs root");
  process.exit(1);
}

function bareView() {
  const dir = path.join(root, process.env.TALLYMERE_BUILD_DIR || "build", "bench-bare_webview");
  execFileSync("cmake", ["-S", path.join(root, "bench/bare_webview"), "-B", dir, "-G", "Ninja"], { stdio: "ignore" });
  execFileSync("cmake", ["--build", dir], { stdio: "ignore" });
  return path.join(dir, "bare_webview");
}

// CPU seconds of the tree per call of `command`, one call per frame.
async function cpuPerCall(app, page, command, args) {
  const before = cpuSeconds(app.process.pid);
  const ok = await page.evaluate(async ([command, args, n]) => {
    const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    for (let i = 0; i < n; i++) {
      await window.__TALLYMERE_IPC__.invoke(command, args);
      await frame();
    }
    return true;
  }, [command, args, calls]).catch(() => false);
  const after = cpuSeconds(app.process.pid);
  return ok ? ((after - before) / calls) * 1000 : NaN;
}

// Apart enough that two clicks never make a double click.
async function clickTray(app, icon) {
  await sleep(450);
  app.xdotool("mousemove", String(icon.x + Math.floor(icon.width / 2)), String(icon.y + Math.floor(icon.height / 2)));
  app.xdotool("click", "1");
}

async function until(what, fn, timeoutMs = 10000) {
  const end = Date.now() + timeoutMs;
  while (!(await fn())) {
    if (Date.now() > end) throw new Error(`timed out: ${what}`);
    await sleep(20);
  }
}

const figures = { getConfig: [], cacheHit: [], before: [], after: [], renderer: [], bareBefore: [], bareAfter: [] };
let lastProcesses = null;

async function tallymereRound(vendors) {
  const app = await launchWithVendors({ tray: true });
  try {
    const page = await app.page();
    await page.waitForFunction(() => document.querySelectorAll("#app .tool-card").length === 2, null, { timeout: 30000 });
    let icon = null;
    await until("the tray icon", async () => (icon = await trayIcon(app)));
    await until("the window shown", async () => !!(await shownMainWindow(app)));
    await sleep(settleMs);

    await clickTray(app, icon);
    await until("the window hidden", async () => !(await shownMainWindow(app)));
    await sleep(settleMs);
    const before = distinctPages(app.process.pid);
    figures.before.push(mib(before.kib));

    await clickTray(app, icon);
    await until("the window shown", async () => !!(await shownMainWindow(app)));
    await sleep(1000);
    figures.getConfig.push(await cpuPerCall(app, page, "get_config", {}));
    figures.cacheHit.push(await cpuPerCall(app, page, "refresh_now", { force: false }));
    const answered = await page.evaluate(async (n) => {
      let ok = 0;
      for (let i = 0; i < n; i++) {
        ok += await window.__TALLYMERE_IPC__.invoke("refresh_now", { force: true }).then(() => 1, () => 0);
      }
      return ok;
    }, refreshes);
    if (answered !== refreshes) console.log(`  ${refreshes - answered} forced refreshes failed`);
    for (let i = 0; i < cycles; i++) {
      await clickTray(app, icon);
      await until("the window hidden", async () => !(await shownMainWindow(app)));
      await clickTray(app, icon);
      await until("the window shown", async () => !!(await shownMainWindow(app)));
    }
    await clickTray(app, icon);
    await until("the window hidden", async () => !(await shownMainWindow(app)));
    await sleep(settleMs);
    const after = distinctPages(app.process.pid);
    figures.after.push(mib(after.kib));
    const renderer = (m) => m.processes.filter((p) => !p.name.startsWith("tallymere")).reduce((a, p) => a + p.kib, 0);
    figures.renderer.push(mib(renderer(after) - renderer(before)));
    lastProcesses = { before, after };
    if (vendors.claude.usageRequests().length === 0) console.log("  the vendors were never asked");
  } finally {
    await app.close();
  }
}

async function bareRound(program) {
  // Its standard input, which steers it, is a pipe made in the run's folder.
  let control;
  const args = ["-c", 'exec "$0" <"$1"', program, ""];
  const app = await launch({
    program: "/bin/sh",
    args,
    prepare: async (dir) => {
      args[3] = path.join(dir, "control");
      execFileSync("mkfifo", [args[3]]);
      control = openSync(args[3], "r+");
    },
  });
  const say = (line) => writeSync(control, `${line}\n`);
  try {
    await sleep(settleMs);
    say("hide");
    await sleep(settleMs);
    figures.bareBefore.push(mib(distinctPages(app.process.pid).kib));
    for (let i = 0; i < cycles; i++) {
      say("show");
      await sleep(100);
      say("hide");
      await sleep(100);
    }
    await sleep(settleMs);
    figures.bareAfter.push(mib(distinctPages(app.process.pid).kib));
  } finally {
    say_quit(control);
    await app.close();
  }
}

function say_quit(control) {
  if (control === undefined) return;
  try {
    writeSync(control, "quit\n");
    closeSync(control);
  } catch {
    // already gone
  }
}

const bare = bareView();
const vendors = await startVendors();
try {
  for (let r = 1; r <= rounds; r++) {
    const order = r % 2 ? [() => tallymereRound(vendors), () => bareRound(bare)] : [() => bareRound(bare), () => tallymereRound(vendors)];
    for (const step of order) {
      try {
        await step();
      } catch (e) {
        console.log(`  round ${r}: ${e.message.split("\n")[0]}`);
      }
    }
  }
} finally {
  await vendors.close();
}

const median = (v) => {
  const s = [...v].filter(Number.isFinite).sort((a, b) => a - b);
  return s.length ? (s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2) : NaN;
};
console.log(`\n${vendorBuild.program}: ${rounds} rounds beside the bare web view; median (min–max, n)`);
console.log(`CPU per get_config (no event), ms:                  ${show(figures.getConfig, 2)}`);
console.log(`CPU per refresh_now from the cache (one event), ms: ${show(figures.cacheHit, 2)}`);
console.log(`  the event and its reply beyond a plain command:   ${(median(figures.cacheHit) - median(figures.getConfig)).toFixed(2)} ms`);
console.log(`memory hidden before use, MiB:                      ${show(figures.before)}   bare view ${show(figures.bareBefore)}`);
console.log(`memory hidden after ${refreshes} forced refreshes and ${cycles} show/hide cycles, MiB: ${show(figures.after)}   bare view after ${cycles} cycles ${show(figures.bareAfter)}`);
console.log(`  growth of the engine's helper processes, MiB:     ${show(figures.renderer)}`);
const ratio = median(figures.after) / median(figures.bareAfter);
console.log(`ratio after use to the bare view after use: ${Number.isFinite(ratio) ? ratio.toFixed(2) : "n/a"} (goal ≤ 1.10)`);
if (lastProcesses) {
  console.log("last round, by process, before and after use (KiB not already counted):");
  for (const p of lastProcesses.after.processes) {
    const was = lastProcesses.before.processes.find((q) => q.pid === p.pid);
    console.log(`  ${String(was?.kib ?? "-").padStart(7)} ${String(p.kib).padStart(7)}  ${p.name}`);
  }
}
