// The settings window on a 1920 x 1080 screen at twice the scale and at
// the normal one: its title bar and its footer's buttons stay on the
// screen, the settings body scrolls where the screen is too short, and Save
// works with the mouse. At the normal scale every size is the settings'
// own. At twice the scale (Xft.dpi) under a panel that leaves an odd
// number of pixels, the window still ends on the screen.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import path from "node:path";
import { promisify } from "node:util";

import { buildDir, launch } from "../support/launch.js";
import { centre, click, screenshotPath, shownMainWindow, startPanel, waitFor } from "../support/desktop.js";

const exec = promisify(execFile);

const program = path.join(buildDir(), "shell/tallymere");
const SCREEN = { width: 1920, height: 1080 };

// The settings' own height: the title bar plus the tallest measured tab.
const naturalHeight = (page) => page.evaluate(() => {
  const view = document.getElementById("settings-view");
  const panels = [...document.querySelectorAll(".settings-panel")];
  const shown = panels.map((p) => p.hidden);
  view.classList.add("measuring");
  let tallest = 0;
  for (const tab of ["general", "notify", "display"]) {
    panels.forEach((p) => { p.hidden = p.id !== `settings-panel-${tab}`; });
    tallest = Math.max(tallest, view.getBoundingClientRect().height);
  }
  panels.forEach((p, i) => { p.hidden = shown[i]; });
  view.classList.remove("measuring");
  return Math.ceil(document.querySelector(".titlebar").getBoundingClientRect().height + Math.ceil(tallest));
});

for (const scale of [2, 1]) {
  test(`at ${scale}x on a 1920 x 1080 screen the settings window fits and Save is reached with the mouse`, { timeout: 120000 }, async (t) => {
    const app = await launch({
      program, tray: true, screen: `${SCREEN.width}x${SCREEN.height}x24`, env: { LANGUAGE: "en", QT_SCALE_FACTOR: String(scale) },
    });
    t.after(() => app.close());
    await waitFor("window main shown at start", () => shownMainWindow(app));
    const page = await app.page();
    await page.waitForFunction(() => document.querySelectorAll("#app .tool-card").length === 2, null, { timeout: 30000 });
    await page.click("#settings");
    await page.waitForFunction(() => !document.getElementById("settings-view").hidden);

    const natural = await naturalHeight(page);
    const expected = Math.min(natural, 720, Math.floor(SCREEN.height / scale));
    // the window has taken the height and the page is laid out in it
    await page.waitForFunction((h) => window.innerHeight === h, expected, { timeout: 15000 });
    const win = await waitFor("the window at its settings size", async () => {
      const w = await shownMainWindow(app);
      return w && w.height === expected * scale ? w : null;
    }, { timeoutMs: 15000 });
    await app.screenshot(await screenshotPath(`settings-on-screen-${scale}x.png`));
    assert.equal(win.width, 320 * scale);
    assert.ok(win.y >= 0 && win.y + win.height <= SCREEN.height, `window ${win.y}+${win.height} within the screen`);
    if (scale === 1) assert.equal(expected, natural, "a screen that fits: the settings' own height");
    else assert.ok(natural > SCREEN.height / scale, `at ${scale}x the settings (${natural}) are taller than the screen`);

    // title bar and footer inside the window, so on the screen
    const rects = await page.evaluate(() => Object.fromEntries([["titlebar", ".titlebar"], ["footer", "#settings-view .footer"]].map(([name, selector]) => {
      const r = document.querySelector(selector).getBoundingClientRect();
      return [name, { top: r.top, bottom: r.bottom }];
    })));
    assert.ok(rects.titlebar.top >= 0, "title bar on screen");
    assert.ok(rects.footer.bottom <= expected + 0.5, `footer (${rects.footer.bottom}) within the window (${expected})`);
    // the tallest tab: at 2x its rows scroll inside the settings body
    await page.click("#settings-tab-display");
    const expanded = () => page.evaluate(() => document.querySelector(".preset-block").classList.contains("preset-block--expanded"));
    if (!(await expanded())) await page.click(".preset-block >> nth=0 >> .preset-toggle");
    await page.waitForFunction(() => document.querySelector(".preset-block").classList.contains("preset-block--expanded"));
    const body = await page.evaluate(() => {
      const b = document.querySelector(".settings-body");
      return { scroll: b.scrollHeight, client: b.clientHeight };
    });
    if (scale === 2) assert.ok(body.scroll > body.client, `the settings body scrolls (${body.scroll} > ${body.client})`);

    // Save with the mouse, where it is on the screen
    const save = await page.evaluate(() => {
      const r = document.getElementById("settings-save").getBoundingClientRect();
      return { x: r.x, y: r.y, width: r.width, height: r.height };
    });
    const at = centre({ x: win.x + save.x * scale, y: win.y + save.y * scale, width: save.width * scale, height: save.height * scale });
    await click(app, { x: Math.round(at.x), y: Math.round(at.y) });
    await page.waitForFunction(() => !document.getElementById("panel-view").hidden, null, { timeout: 15000 });
  });
}

test("at Xft.dpi 192 under a panel along the top that leaves 1051 px, the settings window ends on the screen", { timeout: 120000 }, async (t) => {
  const app = await launch({
    program, wm: true, screen: `${SCREEN.width}x${SCREEN.height}x24`, env: { LANGUAGE: "en" },
    prepare: (root, env) => exec("xprop", ["-root", "-f", "RESOURCE_MANAGER", "8s", "-set", "RESOURCE_MANAGER", "Xft.dpi:\t192\n"], { env }),
    // 28 px and its border: the work area starts at 29
    desktop: (desktop) => startPanel(desktop, { edge: "top", size: 28 }),
  });
  t.after(() => app.close());
  const { stdout } = await exec("xprop", ["-root", "_NET_WORKAREA"], { env: app.env });
  const [, top, , height] = stdout.split("=")[1].split(",").map(Number);
  assert.deepEqual([top, top + height], [29, SCREEN.height], "the panel's work area: an odd height down to the screen's edge");

  const page = await app.page();
  await page.waitForFunction(() => document.querySelectorAll("#app .tool-card").length === 2, null, { timeout: 30000 });
  await page.click("#settings");
  await page.waitForFunction(() => !document.getElementById("settings-view").hidden);
  // the window has its settings height and the page is laid out in it
  const win = await waitFor("the window at its settings size", async () => {
    const w = await shownMainWindow(app);
    const inner = await page.evaluate(() => window.innerHeight);
    return w && w.height > SCREEN.height / 2 && w.height === inner * 2 ? w : null;
  }, { timeoutMs: 15000 });
  await app.screenshot(await screenshotPath("settings-on-screen-dpi192-panel.png"));
  assert.ok(win.y >= top, `the window (y ${win.y}) is below the panel (${top})`);
  assert.ok(win.y + win.height <= SCREEN.height, `the window (${win.y} + ${win.height}) ends on the screen (${SCREEN.height})`);
  const footer = await page.evaluate(() => document.querySelector("#settings-view .footer").getBoundingClientRect().bottom);
  assert.ok(footer <= win.height / 2 + 0.5, `the footer (${footer}) within the window`);
});
