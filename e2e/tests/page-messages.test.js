// Standard error carries the updater's lines and fatal start-up messages
// only: every view, tab and box of the page opened as a user opens them (real
// clicks, which scroll what they press into view), the notices box scrolled
// through, the layout and the language switched, and nothing of the page or
// its engine reaches the program's output.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import path from "node:path";

import { buildDir, launch } from "../support/launch.js";
import { shownMainWindow, waitFor } from "../support/desktop.js";

const program = path.join(buildDir(), "shell/tallymere");

// What the run itself adds: the debugging port the tests attach through.
const testOnly = /^(DevTools listening on ws:|Remote debugging server started successfully)/;

// Two frames after the last change: whatever the engine reports of that
// change's layout has been reported.
const settled = (page) => page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));

test("every view, tab and box in both languages: nothing but the updater's lines on standard error", { timeout: 180000 }, async (t) => {
  const app = await launch({ program, tray: true, env: { LANGUAGE: "ja" } });
  t.after(() => app.close());
  await waitFor("window main shown at start", () => shownMainWindow(app));
  const page = await app.page();
  await page.waitForFunction(() => document.querySelectorAll("#app .tool-card").length === 2, null, { timeout: 30000 });

  const walk = async () => {
    for (const toggle of ["#toggle-layout", "#toggle-compact", "#toggle-layout", "#toggle-compact"]) {
      await page.click(toggle);
      await page.waitForFunction(() => !document.querySelector(".footer .btn:disabled"));
    }
    await page.click("#settings");
    await page.waitForFunction(() => !document.getElementById("settings-view").hidden);
    for (const tab of ["notify", "display", "info", "general"]) {
      await page.click(`#settings-tab-${tab}`);
      if (tab === "display") {
        for (const i of [1, 2, 0]) await page.click(`.preset-block >> nth=${i} >> .preset-toggle`);
      }
      if (tab === "info") {
        for (const i of [0, 1, 2]) {
          await page.click(`.info-doc >> nth=${i} >> summary`);
          await page.waitForFunction((n) => document.querySelectorAll(".info-doc")[n].open, i);
          await settled(page);
        }
        await page.waitForFunction(() => document.querySelectorAll("#info-licenses-text > span").length > 1);
        const box = await page.$("#info-licenses-text");
        const at = await box.boundingBox();
        await page.mouse.move(at.x + at.width / 2, at.y + Math.min(at.height / 2, 40));
        for (let i = 0; i < 20; i++) await page.mouse.wheel(0, 1500);
        await page.evaluate(() => { const b = document.getElementById("info-licenses-text"); b.scrollTop = b.scrollHeight; });
        await settled(page);
        // closed again, so the next walk opens them anew
        for (const i of [0, 1, 2]) await page.click(`.info-doc >> nth=${i} >> summary`);
      }
      await settled(page);
    }
    await page.click("#settings-cancel");
    await page.waitForFunction(() => !document.getElementById("panel-view").hidden);
    await settled(page);
  };

  await walk();
  // the language switched for good: a save in the other language
  await page.click("#settings");
  await page.waitForFunction(() => !document.getElementById("settings-view").hidden);
  await page.selectOption("#language", "en");
  await page.waitForFunction(() => document.documentElement.lang === "en");
  await page.click("#settings-save");
  await page.waitForFunction(() => !document.getElementById("panel-view").hidden);
  await walk();

  const lines = (await readFile(app.logPath, "utf8")).split("\n").filter((l) => l && !testOnly.test(l));
  assert.deepEqual(lines.filter((l) => !l.startsWith("[updater] ")), [], "only the updater's lines");
});
