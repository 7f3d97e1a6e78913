// Time to open the About pane's licence-notices box beside the licence-terms
// box in the real program under Xvfb, as its page sees it: from the click on
// the box's summary line to the end of the frame that shows the opened box
// (two animation frames later), then from a jump to the box's end to the
// frame that shows it. Each round closes the box again first.
//
//   node bench/about-boxes.mjs [ROUNDS]        (7 by default)
// Needs the native build (build/shell/tallymere) and npm ci in e2e/.
// TALLYMERE_BENCH_PROGRAM names another program to measure (another build's
// shell/tallymere); AS_ONE_TEXT=1 first puts the notices back into the box
// as one text node, to show what laying it out in blocks saves.
import path from "node:path";
import { setTimeout as sleep } from "node:timers/promises";

import { buildDir, launch } from "../e2e/support/launch.js";
import { shownMainWindow, waitFor } from "../e2e/support/desktop.js";
import { spread } from "./lib/process-tree.mjs";

const rounds = Math.max(1, Number(process.argv[2] ?? process.env.ROUNDS ?? 7));
const program = process.env.TALLYMERE_BENCH_PROGRAM || path.join(buildDir(), "shell/tallymere");
const boxes = [["licence terms", 0], ["licence notices", 2]];

// In the page: open box n, wait for the frame, jump to its end, wait again.
async function openOnce(page, n) {
  return page.evaluate(async (n) => {
    const frame = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const box = document.querySelectorAll(".info-doc")[n];
    if (box.open) box.open = false;
    box.scrollIntoView({ block: "start" });
    await frame();
    await new Promise((r) => setTimeout(r, 50));
    const start = performance.now();
    box.querySelector("summary").click();
    await frame();
    const opened = performance.now();
    const text = box.querySelector(".info-doc-text");
    text.scrollTop = text.scrollHeight;
    await frame();
    const end = performance.now();
    box.open = false;
    await frame();
    return { open: opened - start, end: end - opened };
  }, n);
}

let app;
try {
  app = await launch({ program, tray: true, screen: "640x800x24", env: { LANGUAGE: "en" } });
  await waitFor("window main shown at start", () => shownMainWindow(app));
  const page = await app.page();
  await page.waitForFunction(() => document.getElementById("info-licenses-text").textContent !== "", null,
    { timeout: 30000 });
  await page.click("#settings");
  await page.waitForFunction(() => !document.getElementById("settings-view").hidden);
  await page.click("#settings-tab-info");
  if (process.env.AS_ONE_TEXT === "1") {
    await page.evaluate(() => {
      const box = document.getElementById("info-licenses-text");
      box.textContent = box.textContent;
    });
  }
  await sleep(500);
  const size = await page.evaluate(() => {
    const box = document.getElementById("info-licenses-text");
    const text = box.textContent;
    return { chars: text.length, lines: text.split("\n").length - 1, nodes: box.querySelectorAll("*").length };
  });
  console.log(`program ${program}`);
  console.log(`notices: ${size.chars} characters, ${size.lines} lines, ${size.nodes} elements in the box`);
  const times = new Map(boxes.map(([name]) => [name, { open: [], end: [] }]));
  for (let i = 1; i <= rounds; i++) {
    const line = [];
    for (const [name, n] of boxes) {
      const t = await openOnce(page, n);
      times.get(name).open.push(t.open);
      times.get(name).end.push(t.end);
      line.push(`${name} open ${t.open.toFixed(1)} ms, to end ${t.end.toFixed(1)} ms`);
    }
    console.log(`round ${i}: ${line.join("; ")}`);
  }
  for (const [name, t] of times) {
    const open = spread(t.open);
    const end = spread(t.end);
    console.log(`${name}, ${open.n} rounds: open median ${open.median.toFixed(1)} ms (best ${open.min.toFixed(1)}, ` +
      `worst ${open.max.toFixed(1)}); jump to end median ${end.median.toFixed(1)} ms (worst ${end.max.toFixed(1)})`);
  }
} catch (e) {
  console.error(`about-boxes: ${e.message}`);
  process.exitCode = 1;
} finally {
  await app?.close();
}
