// The real program against local stand-ins of the two usage endpoints: what
// the vendors receive, what the page's refresh returns, the tray tooltip,
// the stale fallback on a rate limit and the threshold notification.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import path from "node:path";
import { setTimeout as sleep } from "node:timers/promises";

import {
  readTooltip, readWindowText, shownMainWindow, shownPopups, trayIcon, waitFor, watchPopupMaps,
} from "../support/desktop.js";
import {
  claudeAnswer, codexAnswer, invoke, launchWithVendors, rateLimitedAnswer, signIn, startVendors, vendorBuildMissing,
} from "../support/vendors.js";

const missing = vendorBuildMissing();
let vendors;
let app;
let page;
let icon;

before(async () => {
  if (missing) return;
  vendors = await startVendors();
  app = await launchWithVendors({ tray: true });
  page = await app.page();
  await page.waitForFunction(() => !!window.__TALLYMERE_IPC__ && document.readyState === "complete");
  icon = await waitFor("the tray icon", () => trayIcon(app));
  await waitFor("window main shown at start", () => shownMainWindow(app));
}, { timeout: 120000 });

after(async () => {
  if (app) await app.close();
  if (vendors) await vendors.close();
});

const refresh = async () => {
  const reply = await invoke(page, "refresh_now", { force: true });
  assert.equal(reply.ok, true, JSON.stringify(reply));
  return reply.value;
};

test("refresh_now brings both vendors' answers; the requests carry the sign-in and the client names", { skip: missing || false }, async () => {
  const claudeBefore = vendors.claude.usageRequests().length;
  const codexBefore = vendors.codex.usageRequests().length;
  const list = await refresh();

  assert.deepEqual(list.map((u) => [u.tool, u.status.kind, u.stale, u.plan]),
    [["claude", "ok", false, "max"], ["codex", "ok", false, "plus"]]);
  const [claude, codex] = list;
  assert.deepEqual([claude.five_hour.used_percent, claude.weekly.used_percent], [42.4, 17]);
  assert.deepEqual([codex.five_hour.used_percent, codex.weekly.used_percent], [23, 61]);
  assert.deepEqual([codex.five_hour.window_seconds, codex.weekly.window_seconds], [18000, 604800]);

  // Exactly one fresh request to each, with the sign-in in the header.
  const [toClaude] = vendors.claude.usageRequests(claudeBefore);
  const [toCodex] = vendors.codex.usageRequests(codexBefore);
  assert.equal(vendors.claude.usageRequests(claudeBefore).length, 1);
  assert.equal(vendors.codex.usageRequests(codexBefore).length, 1);
  assert.equal(toClaude.headers.authorization, `Bearer ${signIn.claudeToken}`);
  assert.equal(toClaude.headers["user-agent"], `claude-code/${signIn.claudeVersion}`);
  assert.equal(toClaude.headers["anthropic-beta"], "oauth-2025-04-20");
  assert.equal(toCodex.headers.authorization, `Bearer ${signIn.codexToken}`);
  assert.equal(toCodex.headers["chatgpt-account-id"], signIn.codexAccount);
  assert.equal(toCodex.headers["user-agent"], "codex-cli");

  // The tokens go to the vendors and nowhere else.
  const store = await readFile(path.join(app.root, "home/.local/share/com.pelmoth.tallymere/store.json"), "utf8");
  const log = await readFile(app.logPath, "utf8");
  for (const secret of [signIn.claudeToken, signIn.codexToken]) {
    assert.ok(!store.includes(secret), "a token in store.json");
    assert.ok(!log.includes(secret), "a token in the program's output");
  }
});

test("a non-forced refresh within the interval asks no vendor", { skip: missing || false }, async () => {
  const before = vendors.claude.usageRequests().length + vendors.codex.usageRequests().length;
  const reply = await invoke(page, "refresh_now", { force: false });
  assert.equal(reply.ok, true);
  assert.equal(reply.value.length, 2);
  assert.equal(vendors.claude.usageRequests().length + vendors.codex.usageRequests().length, before);
});

test("the tray tooltip shows one line per assistant with the vendors' percentages", { skip: missing || false }, async () => {
  let text = "";
  await waitFor("the tooltip with both lines", async () => {
    text = await readTooltip(app, icon, "vendors-tooltip.png");
    return /Claude.*42%.*17%/.test(text) && /Codex.*23%.*61%/.test(text);
  }, { timeoutMs: 30000, intervalMs: 500 }).catch(() => {});
  const lines = text.split("\n").filter((l) => l.trim());
  assert.equal(lines.length, 2, text);
  assert.match(lines[0], /^Claude .*\b42%.*\b17%$/);
  assert.match(lines[1], /^Codex .*\b23%.*\b61%$/);
});

test("a slow vendor holds up only the refresh: the button waits, other commands answer at once", { skip: missing || false }, async (t) => {
  // Claude answers only once released: whatever answers before that did not wait for it.
  vendors.claude.hold();
  t.after(() => vendors.claude.release());
  const asked = vendors.claude.usageRequests().length;
  await page.click("#refresh");
  await vendors.claude.waitForRequest(asked);

  const config = await Promise.race([
    invoke(page, "get_config"),
    sleep(20000, null, { ref: false }).then(() => ({ ok: false, value: "no answer within 20 s while the vendor held its answer" })),
  ]);
  assert.equal(config.ok, true, JSON.stringify(config));
  const busy = await page.$eval("#refresh", (b) => [b.disabled, b.classList.contains("is-loading"), b.getAttribute("aria-label")]);
  assert.deepEqual(busy, [true, true, "Fetching…"], "the button is busy until the vendor answers");

  vendors.claude.release();
  await page.waitForFunction(() => !document.getElementById("refresh").disabled, null, { timeout: 15000 });
  assert.equal(await page.getAttribute("#refresh", "aria-label"), "Refresh");
  assert.match(await page.textContent("#last-updated"), /^Updated /);
});

test("a rate-limited vendor: the last good record comes back stale and the card shows the badge", { skip: missing || false }, async (t) => {
  const [good] = await refresh();
  vendors.claude.answer = rateLimitedAnswer(900);
  t.after(() => { vendors.claude.answer = claudeAnswer(); });

  const [claude, codex] = await refresh();
  assert.equal(claude.status.kind, "ok");
  assert.equal(claude.stale, true);
  assert.equal(claude.fetched_at, good.fetched_at, "the cached record's own fetch time");
  assert.deepEqual([claude.five_hour.used_percent, claude.weekly.used_percent], [42.4, 17]);
  assert.equal(codex.stale, false);

  // English (no language in the environment): "Rate limited 3:05 PM".
  const badges = await page.waitForFunction(() => {
    const found = [...document.querySelectorAll(".tool-card")].map((card) => ({
      name: card.querySelector(".tool-name")?.textContent,
      badge: card.querySelector(".rate-badge")?.textContent ?? null,
    }));
    return found.some((c) => c.badge) ? found : null;
  });
  const cards = await badges.jsonValue();
  assert.equal(cards.length, 2);
  assert.equal(cards[0].name, "Claude");
  assert.match(cards[0].badge, /^Rate limited \d{1,2}:\d{2}\s[AP]M$/);
  assert.equal(cards[1].badge, null);
});

test("crossing the threshold raises exactly one notification", { skip: missing || false }, async (t) => {
  // Pointer away from the icon, and its tooltip gone: no tooltip may show while the watch runs.
  app.xdotool("mousemove", "300", "500");
  await waitFor("no tooltip on screen", async () => (await shownPopups(app)).length === 0, { timeoutMs: 20000 });
  const watch = watchPopupMaps(app);
  t.after(() => watch.stop());
  await watch.ready;

  vendors.claude.answer = claudeAnswer({ fiveHour: 83.6 });
  const [claude] = await refresh();
  assert.equal(claude.five_hour.used_percent, 83.6);
  const balloon = await waitFor("the notification balloon", async () => (await shownPopups(app))[0], { timeoutMs: 10000 });
  const text = (await readWindowText(app, balloon, "vendors-notification.png")).replace(/\s+/g, " ");
  assert.match(text, /Tallymere/);
  assert.match(text, /Claude 5-hour window exceeded 80% \(84%\)/);

  // Still above: a further refresh raises nothing more. Its answer is in;
  // a balloon it raised would show within the settle.
  vendors.claude.answer = claudeAnswer({ fiveHour: 86 });
  await refresh();
  await sleep(2000);
  const maps = await watch.stop();
  assert.equal(maps.length, 1, `override-redirect windows mapped: ${JSON.stringify(maps)}`);
});
