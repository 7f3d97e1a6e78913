// The page in the real program, fed by local stand-ins of the vendors: the
// panel in Japanese and in English, its cards, the window fitted to the
// page, and screenshots in both colour schemes checked for text that does
// not fit or overlaps.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { setTimeout as sleep } from "node:timers/promises";
import { promisify } from "node:util";

import { screenshotPath, shownMainWindow, waitFor } from "../support/desktop.js";
import {
  claudeAnswer, codexAnswer, invoke, launchWithVendors, rateLimitedAnswer, startVendors, vendorBuildMissing,
} from "../support/vendors.js";

const exec = promisify(execFile);
const missing = vendorBuildMissing() || false;
let vendors;

before(async () => {
  if (!missing) vendors = await startVendors();
}, { timeout: 60000 });

after(async () => {
  if (vendors) await vendors.close();
});

const languages = {
  ja: {
    env: { LANGUAGE: "ja" },
    labels: ["5時間", "1週間"],
    fiveHourTime: /^残2h \d+m・\d{2}\/\d{2} \d{2}:\d{2}$/,
    weeklyTime: /^\d{2}\/\d{2} \d{2}:\d{2}$/,
    footer: /^最終更新 \d{2}:\d{2}:\d{2}$/,
    minimise: "トレイに収納",
    limit: "上限到達",
    stale: /^レート制限中 \d{2}:\d{2}$/,
  },
  en: {
    env: { LANGUAGE: "en" },
    labels: ["5-hour", "Weekly"],
    fiveHourTime: /^2h \d+m left・[A-Z][a-z]{2} \d{1,2}, \d{1,2}:\d{2}\s[AP]M$/,
    weeklyTime: /^[A-Z][a-z]{2} \d{1,2}, \d{1,2}:\d{2}\s[AP]M$/,
    footer: /^Updated \d{1,2}:\d{2}:\d{2}\s[AP]M$/,
    minimise: "Minimize to tray",
    limit: "Limit reached",
    stale: /^Rate limited \d{1,2}:\d{2}\s[AP]M$/,
  },
};

// What the cards show, read from the page.
function readCards(page) {
  return page.evaluate(() => [...document.querySelectorAll("#app .tool-card")].map((card) => ({
    name: card.querySelector(".tool-name")?.textContent,
    badges: [...card.querySelectorAll(".tool-header .plan-badge, .tool-header .limit-badge, .tool-header .rate-badge")].map((b) => b.textContent),
    rows: [...card.querySelectorAll(".window-row")].map((row) => ({
      label: row.querySelector(".window-label")?.textContent,
      percent: row.querySelector(".window-pct")?.textContent,
      time: row.querySelector(".window-time")?.textContent ?? "",
    })),
  })));
}

// The size the page asks for (title bar plus panel, at most 720 high) and
// the size it has.
function pageSizes(page) {
  return page.evaluate(() => {
    const h = (sel) => document.querySelector(sel).getBoundingClientRect().height;
    const classes = document.body.classList;
    const horizontal = classes.contains("layout-horizontal");
    const width = classes.contains("compact") ? (horizontal ? 460 : 240) : (horizontal ? 616 : 320);
    return {
      wanted: { width, height: Math.min(Math.ceil(h(".titlebar") + h("#panel-view")), 720) },
      inner: { width: window.innerWidth, height: window.innerHeight },
    };
  });
}

// Waits until the X window has the size the page asks for; returns both.
async function fittedWindow(app, page) {
  let last;
  await waitFor("the window to take the page's size", async () => {
    const sizes = await pageSizes(page);
    const w = await shownMainWindow(app);
    const geometry = w && { x: w.x, y: w.y, width: w.width, height: w.height };
    last = { ...sizes, geometry };
    return geometry && geometry.width === sizes.wanted.width && geometry.height === sizes.wanted.height
      && sizes.inner.width === sizes.wanted.width && sizes.inner.height === sizes.wanted.height;
  }, { timeoutMs: 10000 }).catch(() => {});
  return last;
}

// Text that is cut off (but for the footer's time line, which may shrink),
// boxes that overlap their neighbours in a row, and anything outside the window.
function layoutFaults(page) {
  return page.evaluate(() => {
    const faults = [];
    const shown = (e) => e.getClientRects().length > 0 && getComputedStyle(e).visibility !== "hidden";
    const describe = (e) => `${e.tagName.toLowerCase()}.${[...e.classList].join(".")} "${e.textContent.trim().slice(0, 40)}"`;
    const view = document.getElementById("panel-view");
    const all = [document.querySelector(".titlebar"), ...document.querySelectorAll(".titlebar *, #panel-view, #panel-view *")];
    for (const e of all.filter(shown)) {
      const r = e.getBoundingClientRect();
      if (r.right > window.innerWidth + 0.5 || r.bottom > window.innerHeight + 0.5 || r.left < -0.5) {
        faults.push(`outside the window: ${describe(e)} ${JSON.stringify(r)}`);
      }
      const text = [...e.childNodes].some((n) => n.nodeType === Node.TEXT_NODE && n.textContent.trim());
      // The footer's time line gives way to the buttons (down to nothing) by
      // design: in the 240 px compact window an English clock with a two-digit
      // hour, such as "Updated 10:10:37 AM", ends in an ellipsis.
      const mayShrink = e.classList.contains("last-updated");
      if (text && !mayShrink && (e.scrollWidth > e.clientWidth + 1 || e.scrollHeight > e.clientHeight + 1) && e.clientWidth > 0) {
        faults.push(`text cut off: ${describe(e)} scroll ${e.scrollWidth}x${e.scrollHeight} client ${e.clientWidth}x${e.clientHeight}`);
      }
    }
    const rows = document.querySelectorAll(
      ".titlebar, .titlebar-actions, .tool-header, .window-head, .compact-line, .footer, #app, #preset-tabs");
    for (const row of [...rows].filter(shown)) {
      const kids = [...row.children].filter(shown);
      for (let i = 0; i < kids.length; i++) {
        for (let j = i + 1; j < kids.length; j++) {
          const a = kids[i].getBoundingClientRect();
          const b = kids[j].getBoundingClientRect();
          const overlap = Math.min(a.right, b.right) - Math.max(a.left, b.left) > 0.5
            && Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top) > 0.5;
          if (overlap) faults.push(`overlap in ${describe(row)}: ${describe(kids[i])} / ${describe(kids[j])}`);
        }
      }
    }
    if (!view) faults.push("no panel view");
    return faults;
  });
}

// Screenshots the window as the X server shows it, in both colour schemes,
// and checks the layout in each.
async function shootBoth(app, page, name) {
  const files = [];
  for (const scheme of ["light", "dark"]) {
    await page.emulateMedia({ colorScheme: scheme });
    assert.equal(await page.evaluate(() => matchMedia("(prefers-color-scheme: dark)").matches), scheme === "dark");
    await sleep(600);  // a frame or two for the new colours to reach the screen
    const faults = await layoutFaults(page);
    const shot = await screenshotPath(`page-${name}-${scheme}.png`);
    await app.screenshot(shot);
    const w = await shownMainWindow(app);
    await exec("convert", [shot, "-crop", `${w.width}x${w.height}+${w.x}+${w.y}`, "+repage", shot]);
    files.push(shot);
    // After the shot, so that a fault can be seen.
    assert.deepEqual(faults, [], `${name} ${scheme}`);
  }
  await page.emulateMedia({ colorScheme: null });
  return files;
}

async function startInLanguage(lang, t) {
  vendors.claude.answer = claudeAnswer();
  vendors.codex.answer = codexAnswer();
  const app = await launchWithVendors({ env: languages[lang].env });
  t.after(() => app.close());
  const page = await app.page();
  await page.waitForFunction(() => document.querySelectorAll("#app .tool-card").length === 2, null, { timeout: 30000 });
  return { app, page };
}

for (const lang of ["ja", "en"]) {
  const L = languages[lang];

  test(`${lang}: the panel shows the vendors' answers in its language and the window fits it`, { skip: missing }, async (t) => {
    const { app, page } = await startInLanguage(lang, t);

    const cards = await readCards(page);
    assert.deepEqual(cards.map((c) => [c.name, c.badges]), [["Claude", ["max"]], ["Codex", ["plus"]]]);
    for (const [card, percents] of [[cards[0], ["42%", "17%"]], [cards[1], ["23%", "61%"]]]) {
      assert.deepEqual(card.rows.map((r) => [r.label, r.percent]), [[L.labels[0], percents[0]], [L.labels[1], percents[1]]]);
      assert.match(card.rows[1].time, L.weeklyTime);
    }
    assert.match(cards[0].rows[0].time, L.fiveHourTime);
    await page.waitForFunction(() => document.getElementById("last-updated").textContent !== "");
    assert.match(await page.textContent("#last-updated"), L.footer);
    assert.equal(await page.getAttribute("#win-min", "title"), L.minimise);

    const fit = await fittedWindow(app, page);
    assert.deepEqual(fit.geometry && [fit.geometry.width, fit.geometry.height], [fit.wanted.width, fit.wanted.height], JSON.stringify(fit));
    assert.equal(fit.wanted.width, 320);
    await shootBoth(app, page, `${lang}-panel`);

    // Side by side, then compact: the window follows each switch.
    for (const [button, width, state] of [["#toggle-layout", 616, "horizontal"], ["#toggle-compact", 460, "horizontal-compact"]]) {
      await page.click(button);
      await waitFor(`the window ${width} wide`, async () => (await shownMainWindow(app))?.width === width, { timeoutMs: 10000 });
      const f = await fittedWindow(app, page);
      assert.deepEqual([f.geometry.width, f.geometry.height], [f.wanted.width, f.wanted.height], JSON.stringify(f));
      const [a, b] = await page.$$eval("#app .tool-card", (els) => els.map((e) => e.getBoundingClientRect().toJSON()));
      assert.ok(b.left >= a.right && Math.abs(b.top - a.top) < 1, "cards side by side");
      await shootBoth(app, page, `${lang}-${state}`);
    }
    await page.click("#toggle-layout");
    await waitFor("the window 240 wide", async () => (await shownMainWindow(app))?.width === 240, { timeoutMs: 10000 });
    const f = await fittedWindow(app, page);
    assert.deepEqual([f.geometry.width, f.geometry.height], [f.wanted.width, f.wanted.height], JSON.stringify(f));
    await shootBoth(app, page, `${lang}-compact`);
  });

  test(`${lang}: every badge at once still fits the card header`, { skip: missing }, async (t) => {
    const { app, page } = await startInLanguage(lang, t);
    // Claude at its limit, then rate-limited: its card shows the cached
    // record with both the limit and the stale badge; Codex at its limit.
    vendors.claude.answer = claudeAnswer({ fiveHour: 100, weekly: 64.5 });
    vendors.codex.answer = codexAnswer({ primary: 100, secondary: 88, limitReached: true, plan: "team" });
    assert.equal((await invoke(page, "refresh_now", { force: true })).ok, true);
    vendors.claude.answer = rateLimitedAnswer(1200);
    const reply = await invoke(page, "refresh_now", { force: true });
    assert.deepEqual(reply.value.map((u) => [u.tool, u.stale, u.limit_reached]), [["claude", true, true], ["codex", false, true]]);

    await page.waitForFunction(() => !!document.querySelector(".rate-badge"));
    const cards = await readCards(page);
    assert.deepEqual(cards[0].badges.slice(0, 2), ["max", L.limit]);
    assert.match(cards[0].badges[2], L.stale);
    assert.deepEqual(cards[1].badges, ["team", L.limit]);
    const fit = await fittedWindow(app, page);
    assert.deepEqual([fit.geometry.width, fit.geometry.height], [fit.wanted.width, fit.wanted.height], JSON.stringify(fit));
    await shootBoth(app, page, `${lang}-badges`);

    await page.click("#toggle-compact");
    await waitFor("the window 240 wide", async () => (await shownMainWindow(app))?.width === 240, { timeoutMs: 10000 });
    await fittedWindow(app, page);
    await shootBoth(app, page, `${lang}-badges-compact`);
  });
}
