// Epoch milliseconds of two paints of the page that a program's web view
// shows, read over its debugging port:
//   node page-paint.mjs PORT URL_PREFIX [SELECTOR]
// prints "FIRST CONTENT": the first paint, and with SELECTOR the frame at
// which what it selects was laid out (the last layout shift once it exists,
// since the cards push the footer down when they replace the loading line;
// the first paint when nothing moved). Prints nothing when it cannot tell.
import { createRequire } from "node:module";

// Playwright as e2e/ installs it.
const { chromium } = createRequire(new URL("../../e2e/package.json", import.meta.url))("playwright-core");

const [port, prefix, selector] = process.argv.slice(2);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
let browser;
for (let i = 0; !browser && i < 300; i++) {
  try {
    browser = await chromium.connectOverCDP(`http://127.0.0.1:${port}`, { noDefaults: true, timeout: 5000 });
  } catch {
    await sleep(100);
  }
}
if (!browser) process.exit(0);
let page;
for (let i = 0; !page && i < 300; i++) {
  page = browser.contexts().flatMap((c) => c.pages()).find((p) => p.url().startsWith(prefix));
  if (!page) await sleep(100);
}
if (!page) process.exit(0);
const at = await page.evaluate(async (selector) => {
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  let first;
  for (let i = 0; i < 600 && !first; i++) {
    first = performance.getEntriesByType("paint").find((e) => e.name === "first-paint");
    if (!first) await sleep(50);
  }
  if (!first) return null;
  if (!selector) return [first.startTime, first.startTime].map((t) => performance.timeOrigin + t);
  for (let i = 0; i < 600 && !document.querySelector(selector); i++) await sleep(50);
  if (!document.querySelector(selector)) return null;
  await sleep(500);  // the frame that shows them has been drawn
  const shifts = await new Promise((resolve) => {
    new PerformanceObserver((list, observer) => {
      observer.disconnect();
      resolve(list.getEntries());
    }).observe({ type: "layout-shift", buffered: true });
    setTimeout(() => resolve([]), 500);
  });
  const last = shifts.length ? Math.max(...shifts.map((e) => e.startTime)) : first.startTime;
  return [first.startTime, last].map((t) => performance.timeOrigin + t);
}, selector).catch(() => null);
if (at) console.log(at.map(Math.round).join(" "));
process.exit(0);
