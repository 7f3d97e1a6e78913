// The settings dialog in the real program, as a user works it: opened from
// the panel, every control changed and saved, and what follows checked where
// the user would see it (the window's state, the autostart entry, the tray
// menu, the panel, the store), then again after a restart. One program start
// per language, plus the restart; screenshots of every tab in both colour
// schemes at the window's size.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFile, execFileSync, spawn } from "node:child_process";
import { existsSync } from "node:fs";
import { mkdir, readFile, writeFile } from "node:fs/promises";
import path from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { promisify } from "node:util";
import { chromium } from "playwright-core";

import {
  centre, click, screenshotPath, shownMainWindow, shownPopups, trayIcon, waitFor,
} from "../support/desktop.js";
import { claudeAnswer, codexAnswer, launchWithVendors, startVendors, vendorBuild, vendorBuildMissing } from "../support/vendors.js";

const exec = promisify(execFile);
const missing = vendorBuildMissing() || false;
let vendors;

before(async () => {
  if (!missing) vendors = await startVendors();
}, { timeout: 60000 });

after(async () => {
  if (vendors) await vendors.close();
});

const items = (off = []) => Object.fromEntries(
  ["tool", "five_hour", "weekly", "bar", "percent", "remaining", "reset_time", "plan"].map((k) => [k, !off.includes(k)]));

// Stored at the first start: every control will be changed from this.
const stored = {
  claude_enabled: true,
  codex_enabled: true,
  interval_minutes: 15,
  autostart: false,
  always_on_top: true,
  show_on_startup: true,
  language: "auto",
  layout: "vertical",
  notify_enabled: true,
  notify_threshold: 80,
  presets: [
    { enabled: true, name: "", claude: items(), codex: items() },
    { enabled: true, name: "", claude: items(["remaining", "reset_time", "plan"]), codex: items(["remaining", "reset_time", "plan"]) },
    { enabled: true, name: "", claude: items(["weekly", "reset_time", "plan"]), codex: items(["weekly", "reset_time", "plan"]) },
  ],
  active_preset: 0,
  compact: false,
  // no control: must come back as stored
  codex_five_hour_enabled: false,
};

const languages = {
  ja: { other: "en", reader: "jpn", menu: ["今すぐ更新", "設定", "終了"], tabs: ["全般", "通知", "表示", "情報"] },
  en: { other: "ja", reader: "eng", menu: ["Refresh now", "Settings", "Exit"], tabs: ["General", "Notifications", "Display", "About"] },
};

const menuLine = (l) => l.menu.join("").replace(/\s+/g, "");
const storePath = (app) => path.join(app.env.XDG_DATA_HOME, "com.pelmoth.tallymere/store.json");
const autostartPath = (app) => path.join(app.env.XDG_CONFIG_HOME, "autostart/com.pelmoth.tallymere.desktop");
const storedConfig = async (app) => JSON.parse(await readFile(storePath(app), "utf8")).config;

// Whether window "main" stays above the others, as the window manager holds it.
function onTop(app) {
  const id = app.xdotool("search", "--onlyvisible", "--name", "^Tallymere$").split("\n")[0];
  const state = execFileSync("xprop", ["-id", id, "_NET_WM_STATE"], { env: { ...process.env, DISPLAY: app.display } }).toString();
  return /_NET_WM_STATE_ABOVE/.test(state);
}

const settingsShown = (page) => page.waitForFunction(() => !document.getElementById("settings-view").hidden);
const panelShown = (page) => page.waitForFunction(() => !document.getElementById("panel-view").hidden);
const panelTabs = (page) => page.evaluate(() => [...document.querySelectorAll("#preset-tabs:not([hidden]) .preset-tab")]
  .map((t) => `${t.textContent}${t.getAttribute("aria-selected") === "true" ? "*" : ""}`));
const cardNames = (page) => page.$$eval("#app .tool-card .tool-name", (els) => els.map((e) => e.textContent));

// The height the window should have with the settings open: the title bar
// plus the tallest of the general, notify and display tabs (display with its
// first block open), the page's state put back afterwards.
function settingsWindowHeight(page) {
  return page.evaluate(() => {
    const view = document.getElementById("settings-view");
    const panels = [...document.querySelectorAll(".settings-panel")];
    const shown = panels.map((p) => p.hidden);
    const blocks = [...document.querySelectorAll(".preset-block")];
    const open = blocks.map((b) => b.classList.contains("preset-block--expanded"));
    view.classList.add("measuring");
    let tallest = 0;
    for (const tab of ["general", "notify", "display"]) {
      panels.forEach((p) => { p.hidden = p.id !== `settings-panel-${tab}`; });
      if (tab === "display") blocks.forEach((b, i) => b.classList.toggle("preset-block--expanded", i === 0));
      tallest = Math.max(tallest, view.getBoundingClientRect().height);
    }
    panels.forEach((p, i) => { p.hidden = shown[i]; });
    blocks.forEach((b, i) => b.classList.toggle("preset-block--expanded", open[i]));
    view.classList.remove("measuring");
    return Math.min(720, Math.ceil(document.querySelector(".titlebar").getBoundingClientRect().height + Math.ceil(tallest)));
  });
}

// What looks wrong in the shown tab: text cut off, neighbours that overlap,
// anything past the window's sides, and controls whose right edges are out
// of line within a panel.
function settingsFaults(page) {
  return page.evaluate(() => {
    const faults = [];
    const shown = (e) => e.getClientRects().length > 0 && getComputedStyle(e).visibility !== "hidden";
    const describe = (e) => `${e.tagName.toLowerCase()}#${e.id}.${[...e.classList].join(".")} "${e.textContent.trim().slice(0, 30)}"`;
    const all = [...document.querySelectorAll("#settings-view, #settings-view *")].filter(shown);
    const measure = document.createElement("canvas").getContext("2d");
    for (const e of all) {
      const r = e.getBoundingClientRect();
      if (r.right > window.innerWidth + 0.5 || r.left < -0.5) faults.push(`past the side: ${describe(e)}`);
      const text = [...e.childNodes].some((n) => n.nodeType === Node.TEXT_NODE && n.textContent.trim());
      if (text && e.clientWidth > 0 && e.scrollWidth > e.clientWidth + 1) faults.push(`text cut off: ${describe(e)}`);
      // The engine reports no overflow for text it ends with an ellipsis: measure the text itself.
      const style = getComputedStyle(e);
      if (text && style.textOverflow === "ellipsis") {
        measure.font = `${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
        const room = e.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
        if (measure.measureText(e.textContent).width > room + 0.5) faults.push(`text ends in an ellipsis: ${describe(e)}`);
      }
    }
    for (const row of document.querySelectorAll(".settings-tabs, .row, .preset-head, .preset-table tr, #settings-view > .footer")) {
      if (!shown(row)) continue;
      const kids = [...row.children].filter(shown).map((k) => [k, k.getBoundingClientRect()]);
      for (let i = 0; i < kids.length; i++) {
        for (let j = i + 1; j < kids.length; j++) {
          const [a, b] = [kids[i][1], kids[j][1]];
          if (Math.min(a.right, b.right) - Math.max(a.left, b.left) > 0.5 && Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top) > 0.5) {
            faults.push(`overlap: ${describe(kids[i][0])} / ${describe(kids[j][0])}`);
          }
        }
      }
    }
    for (const panel of document.querySelectorAll(".settings-panel:not([hidden])")) {
      const rights = [...panel.querySelectorAll(".row > :last-child")].map((c) => Math.round(c.getBoundingClientRect().right));
      if (new Set(rights).size > 1) faults.push(`controls out of line in ${panel.id}: ${rights}`);
      const tables = [...panel.querySelectorAll(".preset-block")].filter(shown).map((b) =>
        Math.round(b.querySelector(".preset-toggle").getBoundingClientRect().right));
      if (new Set(tables).size > 1) faults.push(`preset buttons out of line: ${tables}`);
    }
    return faults;
  });
}

// Every tab in both colour schemes, cropped to the window, checked after each shot.
async function shootTabs(app, page, lang) {
  const wanted = await settingsWindowHeight(page);
  await waitFor(`a 320 x ${wanted} window`, async () => {
    const w = await shownMainWindow(app);
    return w && w.width === 320 && w.height === wanted;
  }, { timeoutMs: 10000 });
  for (const scheme of ["light", "dark"]) {
    await page.emulateMedia({ colorScheme: scheme });
    for (const tab of ["general", "notify", "display", "info"]) {
      await page.click(`#settings-tab-${tab}`);
      // the accordion and the new colours have reached the screen
      await page.waitForFunction(() => document.getElementById("settings-view").getAnimations({ subtree: true }).length === 0);
      await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
      const faults = await settingsFaults(page);
      const shot = await screenshotPath(`settings-${lang}-${tab}-${scheme}.png`);
      await app.screenshot(shot);
      const w = await shownMainWindow(app);
      await exec("convert", [shot, "-crop", `${w.width}x${w.height}+${w.x}+${w.y}`, "+repage", shot]);
      assert.deepEqual(faults, [], `${lang} ${tab} ${scheme}`);
    }
  }
  await page.emulateMedia({ colorScheme: null });
  await page.click("#settings-tab-general");
}

// The tray menu's labels, read from the screen by the text reader of the
// language expected ("jpn" or "eng"), spaces dropped (it puts spaces between
// Japanese letters); the menu is closed again.
async function menuText(app, name, reader) {
  const icon = await waitFor("the tray icon", () => trayIcon(app));
  await click(app, centre(icon), 3);
  const menu = await waitFor("the tray menu", async () => (await shownPopups(app)).find((w) => w.height > 40));
  await sleep(300);  // painted
  const shot = await screenshotPath(`settings-menu-${name}.png`);
  await app.screenshot(shot);
  const crop = shot.replace(/\.png$/, "-crop.png");
  await exec("convert", [shot, "-crop", `${menu.width}x${menu.height}+${menu.x}+${menu.y}`, "+repage", "-shave", "2x2",
    "-scale", "400%", "-blur", "0x1", "-colorspace", "Gray", crop]);
  const { stdout } = await exec("tesseract", [crop, "-", "-l", reader, "--psm", "6"]);
  app.xdotool("key", "Escape");
  await waitFor("the menu closed", async () => !(await shownPopups(app)).find((w) => w.height > 40), { timeoutMs: 5000 });
  return stdout.replace(/\s+/g, "");
}

async function waitForStore(app, what, check) {
  let last;
  await waitFor(what, async () => {
    last = await storedConfig(app).catch(() => null);
    return last && check(last);
  }, { timeoutMs: 15000 }).catch(() => {});
  return last;
}

// Saves and waits for the dialog to close; returns the reply's effects' wait.
async function save(page) {
  await page.click("#settings-save");
  await panelShown(page);
}

// Quits through the window's close button and starts the same build again in
// the same profile and on the same display and debugging port.
async function restart(app, page) {
  const exited = new Promise((resolve) => app.process.once("exit", (code) => resolve(code)));
  // the program may end before the click has been answered
  await page.click("#win-close").catch(() => {});
  assert.equal(await exited, 0);
  const child = spawn(vendorBuild.program, [], { env: app.env, stdio: "ignore" });
  const endpoint = `http://${app.env.QTWEBENGINE_REMOTE_DEBUGGING}`;
  const browser = await waitFor("the restarted program's web view", () =>
    chromium.connectOverCDP(endpoint, { noDefaults: true, timeout: 5000 }).catch(() => null), { timeoutMs: 60000, intervalMs: 250 });
  const next = await waitFor("its page", () => browser.contexts().flatMap((c) => c.pages())
    .find((p) => p.url().startsWith("app://localhost/")), { timeoutMs: 30000 });
  return {
    page: next,
    async stop() {
      await browser.close().catch(() => {});
      if (child.exitCode === null && child.signalCode === null) {
        const gone = new Promise((resolve) => child.once("exit", resolve));
        child.kill("SIGTERM");
        await gone;
      }
    },
  };
}

for (const lang of ["ja", "en"]) {
  const L = languages[lang];
  const other = languages[L.other];

  test(`${lang}: every setting changed in the dialog reaches the program, the desktop and the store, and stays after a restart`,
    { skip: missing, timeout: 240000 }, async (t) => {
      vendors.claude.answer = claudeAnswer();
      vendors.codex.answer = codexAnswer();
      const app = await launchWithVendors({ env: { LANGUAGE: lang }, tray: true, wm: true, config: stored });
      let restarted = null;
      t.after(async () => {
        if (restarted) await restarted.stop();
        await app.close();
      });
      const page = await app.page();
      await page.waitForFunction(() => document.querySelectorAll("#app .tool-card").length === 2, null, { timeout: 30000 });
      assert.equal(await onTop(app), true);
      // read again until the menu has painted all of it
      let startMenu = "";
      await waitFor("the menu in its language", async () => (startMenu = await menuText(app, `${lang}-start`, L.reader)) === menuLine(L),
        { timeoutMs: 15000, intervalMs: 500 }).catch(() => {});
      assert.deepEqual(startMenu, menuLine(L));

      // Opened from the panel, on the general tab, in the window's settings size.
      await page.click("#settings");
      await settingsShown(page);
      assert.deepEqual(await page.$$eval(".settings-tab", (els) => els.map((e) => e.textContent)), L.tabs);
      await shootTabs(app, page, lang);

      // Every control changed.
      const claudeAsked = vendors.claude.usageRequests().length;
      const codexAsked = vendors.codex.usageRequests().length;
      for (const id of ["codex-enabled", "autostart", "always-on-top", "show-on-startup"]) await page.click(`#${id}`);
      await page.selectOption("#interval-minutes", "3");
      await page.click("#settings-tab-notify");
      await page.click("#notify-enabled");
      await page.fill("#notify-threshold", "150");
      await page.click("#settings-tab-display");
      await page.fill("#preset-0-name", "  Daily  ");
      await page.click(".preset-block >> nth=1 >> .preset-toggle");
      await page.fill("#preset-1-name", "Mini");
      await page.click("#preset-1-codex-plan");
      await page.click("#preset-2-enabled");
      // the language last: its preview switches the page before the save
      await page.click("#settings-tab-general");
      await page.selectOption("#language", L.other);
      await page.waitForFunction((l) => document.documentElement.lang === l, L.other);
      assert.deepEqual(await page.$$eval(".settings-tab", (els) => els.map((e) => e.textContent)), other.tabs);
      // What an earlier save of the entry, killed half-way, left behind.
      const leftover = `${autostartPath(app)}.tmp-Kill3d`;
      await mkdir(path.dirname(leftover), { recursive: true });
      await writeFile(leftover, "[Desktop Entry]\n");
      await save(page);

      const savedA = {
        ...stored,
        codex_enabled: false,
        interval_minutes: 3,
        autostart: true,
        always_on_top: false,
        show_on_startup: false,
        language: L.other,
        notify_enabled: false,
        notify_threshold: 100,
        presets: [
          { ...stored.presets[0], name: "Daily" },
          { ...stored.presets[1], name: "Mini", codex: { ...stored.presets[1].codex, plan: true } },
          { ...stored.presets[2], enabled: false },
        ],
      };
      assert.deepEqual(await waitForStore(app, "the saved settings", (c) => c.interval_minutes === 3), savedA);
      // the save refreshed at once: Codex was switched off, so Claude was asked again and Codex not
      await vendors.claude.waitForRequest(claudeAsked);
      assert.equal(vendors.codex.usageRequests().length, codexAsked);
      await page.waitForFunction(() => document.querySelectorAll("#app .tool-card").length === 1);
      assert.deepEqual(await cardNames(page), ["Claude"]);
      assert.deepEqual(await panelTabs(page), ["Daily*", "Mini"]);
      assert.equal(await page.getAttribute("html", "lang"), L.other);
      assert.ok(existsSync(autostartPath(app)), "autostart entry written");
      assert.equal(existsSync(leftover), false, "the killed save's leftover is gone");
      // A valid entry that names its icon and text, and that sessions skip
      // once the program is gone.
      const entry = await readFile(autostartPath(app), "utf8");
      const tryExec = /^TryExec=(.*)$/m.exec(entry)?.[1];
      assert.equal(tryExec, /^Exec="(.*)"$/m.exec(entry)?.[1], entry);
      assert.equal(path.resolve(tryExec), path.resolve(vendorBuild.program));
      assert.match(entry, /^Icon=com\.pelmoth\.tallymere$/m);
      assert.match(entry, /^Comment=.+$/m);
      assert.equal(execFileSync("desktop-file-validate", [autostartPath(app)]).toString(), "");
      await waitFor("the window no longer on top", async () => !(await onTop(app)), { timeoutMs: 5000 });
      await waitFor("the menu in the new language", async () => (await menuText(app, `${lang}-after-save`, other.reader)) === menuLine(other),
        { timeoutMs: 15000, intervalMs: 500 });

      // A preset switched on the panel.
      await page.click(".preset-tab >> nth=1");
      await page.waitForFunction(() => document.querySelector(".preset-tab[aria-selected=true]")?.textContent === "Mini");
      assert.equal((await waitForStore(app, "the switched preset", (c) => c.active_preset === 1)).active_preset, 1);

      // Back: Codex, on top, no autostart, the automatic language.
      await page.click("#settings");
      await settingsShown(page);
      assert.equal(await page.inputValue("#preset-0-name"), "Daily", "the refill shows the stored name");
      assert.equal(await page.inputValue("#notify-threshold"), "100");
      for (const id of ["codex-enabled", "autostart", "always-on-top"]) await page.click(`#${id}`);
      await page.selectOption("#language", "auto");
      await page.waitForFunction((l) => document.documentElement.lang === l, lang);
      await save(page);
      const savedB = { ...savedA, codex_enabled: true, autostart: false, always_on_top: true, language: "auto", active_preset: 1 };
      assert.deepEqual(await waitForStore(app, "the second save", (c) => c.codex_enabled), savedB);
      await page.waitForFunction(() => document.querySelectorAll("#app .tool-card").length === 2);
      assert.equal(existsSync(autostartPath(app)), false, "autostart entry removed");
      await waitFor("the window on top again", () => onTop(app), { timeoutMs: 5000 });
      await waitFor("the menu back in its language", async () => (await menuText(app, `${lang}-back`, L.reader)) === menuLine(L),
        { timeoutMs: 15000, intervalMs: 500 });

      // After a restart: the same store, and the page shows it.
      restarted = await restart(app, page);
      const again = restarted.page;
      // a hidden page draws no frames: poll by time, not by frame
      await again.waitForFunction(() => document.querySelectorAll("#app .tool-card").length === 2, null, { timeout: 30000, polling: 250 });
      assert.deepEqual(await storedConfig(app), savedB);
      assert.equal(await shownMainWindow(app), null, "show_on_startup off: the window stays hidden");
      await click(app, centre(await waitFor("the tray icon", () => trayIcon(app))), 1);
      await waitFor("the window shown from the tray", () => shownMainWindow(app));
      assert.deepEqual(await panelTabs(again), ["Daily", "Mini*"]);
      assert.equal(await again.getAttribute("html", "lang"), lang);
      await again.click("#settings");
      await settingsShown(again);
      const controls = await again.evaluate(() => ({
        switches: ["claude-enabled", "codex-enabled", "autostart", "always-on-top", "show-on-startup", "notify-enabled"]
          .map((id) => document.getElementById(id).checked),
        interval: document.getElementById("interval-minutes").value,
        language: document.getElementById("language").value,
        names: [0, 1, 2].map((i) => document.getElementById(`preset-${i}-name`).value),
        open: [...document.querySelectorAll(".preset-block")].map((b) => b.classList.contains("preset-block--expanded")),
      }));
      assert.deepEqual(controls, {
        switches: [true, true, false, true, false, false], interval: "3", language: "auto", names: ["Daily", "Mini", ""],
        open: [false, true, false],
      });
    });
}
