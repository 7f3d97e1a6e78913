// The program on a desktop: tray icon, tooltip, window toggle, menu, exit and
// a second launch. Each test runs its own copy under its own X server.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { chmod, mkdtemp, readdir, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { setTimeout as sleep } from "node:timers/promises";

import { buildDir, launch, writeUnder } from "../support/launch.js";
import {
  centre, click, readTooltip, readWindowText, screenshotPath, shownMainWindow, shownPopups, trayIcon, waitFor,
  watchPopupMaps,
} from "../support/desktop.js";
import { startBusService } from "../support/session-bus.js";
import {
  claudeAnswer, codexAnswer, invoke, launchWithVendors, startVendors, vendorBuildMissing,
} from "../support/vendors.js";

const program = path.join(buildDir(), "shell/tallymere");
const storeFile = ".local/share/com.pelmoth.tallymere/store.json";

function exitOf(child) {
  if (child.exitCode !== null || child.signalCode !== null) {
    return Promise.resolve({ code: child.exitCode, signal: child.signalCode });
  }
  return new Promise((resolve) => child.once("exit", (code, signal) => resolve({ code, signal })));
}

// Runs the program again in the same desktop and profile; resolves with its exit.
function launchAgain(app) {
  const child = spawn(program, [], { env: app.env, stdio: "ignore" });
  return exitOf(child);
}

async function withTimeout(promise, ms, what) {
  let timer;
  const limit = new Promise((_, reject) => { timer = setTimeout(() => reject(new Error(`timed out: ${what}`)), ms); });
  try { return await Promise.race([promise, limit]); } finally { clearTimeout(timer); }
}

// A `claude` on PATH whose version answer takes long: the first refresh
// waits for it, so the first tooltip stays up meanwhile. One process that
// ends with the program, so no sleeper outlives the test.
async function slowClaude() {
  const dir = await mkdtemp(path.join(tmpdir(), "tallymere-bin-"));
  const file = path.join(dir, "claude");
  await writeFile(file, "#!/bin/sh\nexec setpriv --pdeathsig KILL /usr/bin/python3 -c " +
    "'import time; time.sleep(60); print(\"2.1.200 (Claude Code)\")'\n");
  await chmod(file, 0o755);
  return dir;
}

test("tray icon, first tooltip, window toggle by left click, menu by right click, Exit ends with 0", async (t) => {
  const bin = await slowClaude();
  t.after(() => rm(bin, { recursive: true, force: true }));
  const app = await launch({ program, tray: true, env: { PATH: `${bin}:${process.env.PATH}` } });
  t.after(() => app.close());

  const icon = await waitFor("the tray icon", () => trayIcon(app));
  // Default settings show the window at start.
  await waitFor("window main shown at start", () => shownMainWindow(app));
  await sleep(1500);  // the page paints a moment after the window maps
  await app.screenshot(await screenshotPath("desktop-start.png"));

  const tooltip = await readTooltip(app, icon, "desktop-first-tooltip.png");
  assert.match(tooltip, /Tallymere/);

  await click(app, centre(icon), 1);
  await waitFor("window main hidden by a left click", async () => !(await shownMainWindow(app)));
  await app.screenshot(await screenshotPath("desktop-hidden.png"));
  // A second press within the double-click interval would be a double click,
  // which the program ignores.
  await sleep(800);
  await click(app, centre(icon), 1);
  await waitFor("window main shown again by a left click", () => shownMainWindow(app));

  // A left click opens no menu; a right click does.
  assert.equal((await shownPopups(app)).filter((w) => w.height > 40).length, 0);
  await click(app, centre(icon), 3);
  const menu = await waitFor("the tray menu", async () => (await shownPopups(app)).find((w) => w.height > 40));
  await app.screenshot(await screenshotPath("desktop-menu.png"));
  assert.ok(await shownMainWindow(app), "a right click leaves the window as it was");

  // Three items of equal height: "Refresh now", "Settings", "Exit".
  const exited = exitOf(app.process);
  await click(app, { x: menu.x + Math.floor(menu.width / 2), y: menu.y + Math.floor((menu.height * 5) / 6) }, 1);
  const { code, signal } = await withTimeout(exited, 20000, "the program to end after Exit");
  assert.equal(signal, null);
  assert.equal(code, 0);
});

test("with show_on_startup off only the tray shows; second launches hand over and show the window", async (t) => {
  const app = await launch({
    program,
    tray: true,
    prepare: (root) => writeUnder(root, path.join("home", storeFile), JSON.stringify({ config: { show_on_startup: false } })),
  });
  t.after(() => app.close());

  await waitFor("the tray icon", () => trayIcon(app));
  // set-up is over and the page has started and drawn its cards: nothing
  // of the start is left to show the window (a hidden page draws no
  // frames: poll by time)
  const page = await app.page();
  await page.waitForFunction(() => document.querySelectorAll("#app .tool-card").length === 2, null, { timeout: 30000, polling: 250 });
  assert.equal(await shownMainWindow(app), null, "window main stays hidden");

  const [first, ...others] = await withTimeout(
    Promise.all(Array.from({ length: 5 }, () => launchAgain(app))), 60000, "the second launches to end");
  for (const outcome of [first, ...others]) assert.deepEqual(outcome, { code: 0, signal: null });
  await waitFor("window main shown by the second launch", () => shownMainWindow(app));
  await sleep(1500);
  await app.screenshot(await screenshotPath("desktop-second-launch.png"));
  assert.equal(app.exited(), null, "the first copy still runs");

  // Already visible: a further launch keeps it shown.
  assert.deepEqual(await withTimeout(launchAgain(app), 30000, "a further launch"), { code: 0, signal: null });
  assert.ok(await shownMainWindow(app));
});

test("a store too deep to read is moved aside at start; the tooltip shows the tools after the first refresh", async (t) => {
  // An empty profile: neither assistant is signed in. Its store nests
  // 100,000 levels (once a crash at every start), and a killed save left
  // its temporary file beside it.
  const levels = 100000;
  const deepStore = `{"config":${"[".repeat(levels)}${"]".repeat(levels)}}`;
  const dataDir = ".local/share/com.pelmoth.tallymere";
  const app = await launch({
    program,
    tray: true,
    prepare: async (root) => {
      await writeUnder(root, path.join("home", storeFile), deepStore);
      await writeUnder(root, path.join("home", dataDir, "store.json.tmp-K1lled"), '{"config":');
    },
  });
  t.after(() => app.close());
  const icon = await waitFor("the tray icon", () => trayIcon(app));
  // Default settings again: the window shows at start.
  await waitFor("window main shown at start", () => shownMainWindow(app));
  await app.screenshot(await screenshotPath("desktop-deep-store-start.png"));
  const names = await readdir(path.join(app.root, "home", dataDir));
  const aside = names.filter((n) => /^store\.json\.corrupt-\d{8}T\d{6}Z$/.test(n));
  assert.equal(aside.length, 1, names.join(" "));
  assert.equal(await readFile(path.join(app.root, "home", dataDir, aside[0]), "utf8"), deepStore, "kept as it was");
  assert.ok(!names.some((n) => n.startsWith("store.json.tmp-")), names.join(" "));

  let text = "";
  await waitFor("the refreshed tooltip", async () => {
    text = await readTooltip(app, icon, "desktop-refreshed-tooltip.png");
    return /Claude: Not found/.test(text) && /Codex: Not found/.test(text);
  }, { timeoutMs: 60000, intervalMs: 1000 }).catch(() => {});
  assert.match(text, /Claude: Not found\s+Codex: Not found/);
  assert.equal(app.exited(), null);
});

// One signed-in program start against the vendor stand-ins, with trayer as
// its only tray at first and the test's own services on its private bus.
test("on the desktop: notifications through the desktop's service, the balloon without it, a tray host that starts later, a quiet standard error", { skip: vendorBuildMissing() || false }, async (t) => {
  const vendors = await startVendors();
  t.after(() => vendors.close());
  const app = await launchWithVendors({ tray: true });
  t.after(() => app.close());
  const page = await app.page();
  await page.waitForFunction(() => !!window.__TALLYMERE_IPC__ && document.readyState === "complete");
  await waitFor("the tray icon", () => trayIcon(app));
  const refresh = async () => {
    const reply = await invoke(page, "refresh_now", { force: true });
    assert.equal(reply.ok, true, JSON.stringify(reply));
  };

  await t.test("each alert is a notification of its own from Tallymere, with our icon and launcher", async () => {
    const service = startBusService(app, "notification_recorder.py");
    await service.ready;
    app.xdotool("mousemove", "300", "500");
    const watch = watchPopupMaps(app);
    await watch.ready;
    // Both Codex windows cross at once: two alerts in one refresh.
    vendors.codex.answer = codexAnswer({ primary: 91, secondary: 95 });
    await refresh();
    const [first, second] = [
      await service.event("the first notification", (e) => e.event === "notify"),
      await service.event("the second notification", (e) => e.event === "notify", { from: 2 }),
    ];
    for (const shown of [first, second]) {
      assert.equal(shown.app_name, "Tallymere");
      assert.equal(shown.summary, "Tallymere");
      assert.equal(shown.replaces_id, 0, "a later alert does not replace an earlier one");
      assert.equal(shown.app_icon, "com.pelmoth.tallymere");
      assert.equal(shown.hints["desktop-entry"], "com.pelmoth.tallymere");
      // width, height, row stride, alpha, bits, channels, bytes
      assert.deepEqual(shown.hints["image-data"], [256, 256, 1024, 1, 8, 4, 256 * 1024]);
    }
    assert.deepEqual([first.body, second.body].sort(),
      ["Codex 5-hour window exceeded 80% (91%)", "Codex weekly window exceeded 80% (95%)"]);
    assert.deepEqual(await watch.stop(), [], "no balloon beside the icon");

    // The service goes away: the next alert falls back to the balloon.
    await service.stop();
    vendors.claude.answer = claudeAnswer({ fiveHour: 83.6 });
    await refresh();
    const balloon = await waitFor("the notification balloon", async () => (await shownPopups(app))[0], { timeoutMs: 10000 });
    const text = (await readWindowText(app, balloon, "desktop-balloon-fallback.png")).replace(/\s+/g, " ");
    assert.match(text, /Claude 5-hour window exceeded 80% \(84%\)/);

    // And it comes back: the next alert goes to it again.
    const again = startBusService(app, "notification_recorder.py");
    await again.ready;
    vendors.claude.answer = claudeAnswer({ fiveHour: 83.6, weekly: 88 });
    await refresh();
    const back = await again.event("a notification after the service came back", (e) => e.event === "notify");
    assert.equal(back.body, "Claude weekly window exceeded 80% (88%)");
  });

  await t.test("a StatusNotifierItem host that starts later gets the icon, with its tooltip and menu", async () => {
    assert.ok(await trayIcon(app), "docked in trayer first");
    let host = startBusService(app, "status_notifier_host.py");
    await host.ready;
    await host.event("the item's registration", (e) => e.event === "registered");
    const described = async () => {
      const { items } = await host.request({ cmd: "items" });
      assert.equal(items.length, 1, JSON.stringify(items));
      return items[0];
    };
    const item = await described();
    // The identity of the item Qt makes when a host runs before the program.
    assert.equal(item.props.Title, "com.pelmoth.tallymere");
    assert.equal(item.props.Id, "com.pelmoth.tallymere");
    assert.equal(item.props.Status, "Active");
    // The tooltip of the last refresh: one line per assistant.
    assert.match(item.props.ToolTip[2], /^Claude .*\d+%\nCodex .*\d+%$/);
    const sizes = item.props.IconPixmap.map(([w, h, bytes]) => `${w}x${h}:${bytes}`).sort();
    assert.deepEqual(sizes, ["128x128:65536", "16x16:1024", "22x22:1936", "24x24:2304", "256x256:262144",
      "32x32:4096", "48x48:9216", "64x64:16384"]);
    assert.deepEqual(item.menu.map((e) => e.label), ["Refresh now", "Settings", "Exit"]);
    await waitFor("the icon gone from trayer", async () => !(await trayIcon(app)));

    // A click through the host toggles the window; the menu works through it.
    const shown = !!(await shownMainWindow(app));
    await host.request({ cmd: "activate" });
    await waitFor("the window toggled", async () => !!(await shownMainWindow(app)) !== shown);
    const asked = vendors.claude.usageRequests().length;
    await host.request({ cmd: "click", label: "Refresh now" });
    await vendors.claude.waitForRequest(asked);

    // The host goes: back to trayer. It comes back: the icon moves again.
    await host.stop();
    await waitFor("the icon back in trayer", () => trayIcon(app));
    host = startBusService(app, "status_notifier_host.py");
    await host.ready;
    await host.event("the item's registration again", (e) => e.event === "registered");
    const again = await described();
    assert.deepEqual(again.menu.map((e) => e.label), ["Refresh now", "Settings", "Exit"]);
    // Clicked as libdbusmenu hosts send it: one event group.
    const before = vendors.claude.usageRequests().length;
    const grouped = await host.request({ cmd: "click", label: "Refresh now", group: true });
    assert.deepEqual(grouped.idErrors, []);
    await vendors.claude.waitForRequest(before);
    assert.match(again.props.ToolTip[2], /^Claude /);
    await waitFor("the icon gone from trayer again", async () => !(await trayIcon(app)));
    await app.screenshot(await screenshotPath("desktop-tray-host.png"));
  });

  await t.test("standard error holds nothing of the web engine", async () => {
    const log = await readFile(app.logPath, "utf8");
    // Only the debugging port these tests open announces itself.
    const debugging = /^(DevTools listening on ws:|Remote debugging server started successfully)/;
    const stray = log.split("\n").filter((line) => line && !line.startsWith("[updater] ") && !debugging.test(line));
    assert.deepEqual(stray, []);
  });
});
