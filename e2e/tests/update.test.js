// The update flow of the real program against a local feed: the loop's
// lines, "update-ready" in the page, the tray's update item, set_config
// rebuilding it, apply_update through the package tool (a recorder here)
// and the restart into a new process, whose check finds the feed down.
// One program start (and its restart) serves every test, in order.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { copyFile, mkdtemp, readFile, readlink, rm, stat } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { setTimeout as sleep } from "node:timers/promises";

import {
  centre, click, readWindowText, screenshotPath, shownMainWindow, shownPopups, trayIcon, waitFor,
} from "../support/desktop.js";
import { feedBuild, feedBuildMissing, installRecorder, startFeed } from "../support/feed.js";
import { launch, writeUnder } from "../support/launch.js";
import { invoke } from "../support/vendors.js";

const missing = feedBuildMissing();
const notes = "  Tray item, banner and install\n\n";
let feed;
let installs;
let programDir;
let program;  // a copy of the test build's program, which the install replaces
let release;
let app;
let page;
let icon;
let threeItemMenuHeight;
let restarted = null;  // the new process after apply_update: { pid }

const updaterLines = async () =>
  (await readFile(app.logPath, "utf8")).split("\n").filter((l) => l.startsWith("[updater] "));

const updates = () => page.evaluate(() => window.__updates);

// The tray menu when it is open.
const shownMenu = async () => (await shownPopups(app)).find((w) => w.height > 40) ?? null;

async function openMenu() {
  // A click just after the icon docks can go unseen: click again, for as
  // long as a busy machine may need.
  const until = Date.now() + 45000;
  for (;;) {
    await click(app, centre(icon), 3);
    try {
      return await waitFor("the tray menu", shownMenu, { timeoutMs: 5000 });
    } catch (e) {
      if (Date.now() > until) throw e;
    }
  }
}

async function closeMenu() {
  app.xdotool("key", "Escape");
  await waitFor("the menu to close", async () => !(await shownMenu()));
}

// Opens the tray menu, screenshots it and reads it; the menu is closed again.
async function readMenu(shotName) {
  const menu = await openMenu();
  const text = await readWindowText(app, menu, shotName);
  await closeMenu();
  return { menu, text };
}

before(async () => {
  if (missing) return;
  feed = await startFeed();
  release = await feed.publish({ version: "1.2.0", notes });
  feed.hold();
  installs = await installRecorder();
  programDir = await mkdtemp(path.join(tmpdir(), "tallymere-program-"));
  program = path.join(programDir, "tallymere");
  await copyFile(feedBuild.program, program);
  await installs.replaces(program);
  app = await launch({
    program,
    tray: true,
    env: installs.env,
    // Japanese at first: set_config switches to English later.
    prepare: (root) => writeUnder(root, "home/.local/share/com.pelmoth.tallymere/store.json",
      JSON.stringify({ config: { language: "ja" } })),
  });
  page = await app.page();
  await page.waitForFunction(() => !!window.__TALLYMERE_IPC__ && document.readyState === "complete");
  await page.evaluate(() => {
    window.__updates = [];
    return window.__TALLYMERE_IPC__.listen("update-ready", (p) => window.__updates.push(p)).then(() => true);
  });
  icon = await waitFor("the tray icon", () => trayIcon(app));
  await waitFor("window main shown at start", () => shownMainWindow(app));
  await sleep(1000);
  threeItemMenuHeight = (await openMenu()).height;
  await closeMenu();
  // The check waits for the listener above; now let it through.
  await feed.waitFor("checks", 1);
  feed.release();
}, { timeout: 180000 });

after(async () => {
  if (restarted) {
    try { process.kill(restarted.pid, "SIGTERM"); } catch { /* already gone */ }
    await sleep(500);
  }
  if (app) await app.close();
  if (feed) await feed.close();
  if (installs) await installs.close();
  if (programDir) await rm(programDir, { recursive: true, force: true });
});

test("a newer version is checked, downloaded, announced with its notes and put first in the tray menu", { skip: missing || false, timeout: 180000 }, async () => {
  await page.waitForFunction(() => window.__updates.length >= 1, null, { timeout: 60000 });
  assert.deepEqual(await updates(), [{ version: "1.2.0", notes: "Tray item, banner and install" }]);

  assert.deepEqual(await updaterLines(), [
    "[updater] アップデート v1.2.0 をダウンロードしています...",
    "[updater] ダウンロード完了",
    `[updater] v1.2.0 のダウンロード完了 (${release.bytes.length} bytes)`,
  ]);
  const [check] = feed.checks();
  const [download] = feed.downloads();
  assert.equal(feed.checks().length, 1);
  assert.equal(feed.downloads().length, 1);
  assert.equal(check.headers.accept, "application/json");
  assert.equal(download.url, "/packages/tallymere_1.2.0_amd64.deb");
  assert.equal(download.headers.accept, "application/octet-stream");
  assert.ok(check.headers["user-agent"], "the updater sends its own user agent");

  // Four items now, the first labelled with the version.
  const { menu, text } = await readMenu("update-menu-ja.png");
  assert.ok(menu.height > threeItemMenuHeight * 1.2, `menu height ${menu.height} vs ${threeItemMenuHeight}`);
  assert.match(text.split("\n")[0], /\(v1\.2\.0\)/);
});

test("the tray's update item shows the window and announces the held update again", { skip: missing || false, timeout: 60000 }, async () => {
  await click(app, centre(icon), 1);  // hide the window first
  await waitFor("window main hidden", async () => !(await shownMainWindow(app)));
  await sleep(800);
  const menu = await openMenu();
  await click(app, { x: menu.x + Math.floor(menu.width / 2), y: menu.y + Math.floor(menu.height / 8) }, 1);
  await waitFor("window main shown by the update item", () => shownMainWindow(app));
  await page.waitForFunction(() => window.__updates.length >= 2, null, { timeout: 15000 });
  assert.deepEqual((await updates())[1], { version: "1.2.0", notes: "Tray item, banner and install" });
  // Nothing was checked or downloaded for it.
  assert.equal(feed.checks().length, 1);
  assert.equal(feed.downloads().length, 1);
  assert.equal((await updaterLines()).length, 3);
});

test("set_config rebuilds the update item in the new language", { skip: missing || false, timeout: 120000 }, async () => {
  const current = await invoke(page, "get_config", {});
  assert.equal(current.ok, true);
  const saved = await invoke(page, "set_config", { cfg: { ...current.value, language: "en" } });
  assert.equal(saved.ok, true, JSON.stringify(saved));
  const { text } = await readMenu("update-menu-en.png");
  assert.match(text, /Update available \(v1\.2\.0\)\s*\n+\s*Refresh now\s*\n+\s*Settings\s*\n+\s*Exit/);
});

test("apply_update: a refused install is an error and the update stays; then the package installs and the program restarts", { skip: missing || false, timeout: 180000 }, async () => {
  await installs.failWith(100, "Reading package lists...\nE: Sub-process /usr/bin/dpkg returned an error code (1)\n");
  const refused = await invoke(page, "apply_update", {});
  assert.deepEqual(refused, {
    ok: false,
    value: "インストール失敗: record-install.sh failed with exit status 100: E: Sub-process /usr/bin/dpkg returned an error code (1)",
  });
  let calls = await installs.calls();
  assert.equal(calls.length, 1);
  const [file] = calls[0].args;
  assert.equal(calls[0].args.length, 1);
  // The install step's own copy, in a private folder of its work folder.
  assert.equal(path.dirname(path.dirname(file)), feedBuild.installWorkFolder);
  assert.match(file, /\/tallymere-update-[^/]+\/tallymere-update\.deb$/);
  assert.equal(calls[0].mode, `600 ${process.getuid()}`);
  assert.equal(calls[0].folderMode, `700 ${process.getuid()}`);
  // Only standard input, output and error reach the package tool, with a
  // clean environment.
  assert.deepEqual(Object.keys(calls[0].fds).sort(), ["0", "1", "2"], JSON.stringify(calls[0].fds));
  assert.equal(calls[0].fds["0"], "/dev/null");
  assert.deepEqual(Object.keys(calls[0].env).filter((k) => k !== "PWD").sort(),
    ["DEBIAN_FRONTEND", "LANG", "LC_ALL", "PATH", "TALLYMERE_E2E_INSTALL_DIR"], JSON.stringify(calls[0].env));
  assert.equal(calls[0].env.PATH, "/usr/sbin:/usr/bin:/sbin:/bin");
  assert.ok(calls[0].package.equals(release.bytes), "the package tool gets the downloaded package");

  // The new process's first check finds nothing listening.
  await feed.stop();
  await installs.succeed();
  const firstPid = app.process.pid;
  const firstFile = await stat(program);
  const ended = new Promise((resolve) => app.process.once("exit", (code, signal) => resolve({ code, signal })));
  // No answer comes: the program restarts.
  await page.evaluate(() => { window.__TALLYMERE_IPC__.invoke("apply_update", {}); });
  assert.deepEqual(await ended, { code: 0, signal: null });
  calls = await installs.calls();
  assert.equal(calls.length, 2);
  assert.ok(calls[1].package.equals(release.bytes), "the second try installs the same package");

  // A new process with its own window, page and tray icon.
  // The window may still be made again as it starts (a change of its flags
  // replaces the native window): a window that is gone by the time its
  // process is asked for counts as not shown yet.
  const { pid } = await waitFor("the restarted program's window", async () => {
    const shown = await shownMainWindow(app);
    if (!shown) return null;
    try {
      return { pid: Number(app.xdotool("getwindowpid", shown.id)) };
    } catch {
      return null;
    }
  }, { timeoutMs: 60000 });
  restarted = { pid };
  assert.notEqual(pid, firstPid);
  // It runs the program file the install put in place, not the old one.
  assert.notEqual((await stat(program)).ino, firstFile.ino, "the install replaced the program file");
  assert.equal(await readlink(`/proc/${pid}/exe`), program);
  icon = await waitFor("the restarted program's tray icon", () => trayIcon(app));
  // The page paints, then sizes the window to its cards, a moment after the
  // window maps: read the window where it is at each look.
  let text = "";
  await waitFor("both cards in the restarted window", async () => {
    const now = await shownMainWindow(app);
    text = now ? await readWindowText(app, now, "update-restarted.png") : "";
    return /Claude[\s\S]*Codex/.test(text);
  }, { timeoutMs: 30000, intervalMs: 1000 }).catch(() => {});
  assert.match(text, /Claude[\s\S]*Codex/, text);
});

test("a feed that is down: the check logs its failure line and nothing else happens", { skip: missing || false, timeout: 60000 }, async (t) => {
  assert.ok(restarted, "needs the restarted program of the test before");
  const lines = await waitFor("the restarted program's check", async () => {
    const all = await updaterLines();
    return all.length > 3 ? all : null;
  }, { timeoutMs: 40000 });
  assert.equal(lines.length, 4, lines.join("\n"));
  assert.match(lines[3], /^\[updater\] アップデートチェック失敗: \S/);
  t.diagnostic(lines[3]);
  assert.equal(feed.checks().length, 1, "nothing reached the stopped feed");
});
