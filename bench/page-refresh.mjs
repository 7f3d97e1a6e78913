// Wall time of one cache-miss refresh of the real program, as its page sees
// it: the page invokes refresh_now with force true and waits for the reply,
// against the two loopback vendors answering after 300 ms and 900 ms. Beside
// build/bench/app/app_refresh_bench, which drives the same routine through a
// fake shell; here the bridge, the store, the tray and the page are real.
//
//   node bench/page-refresh.mjs [ROUNDS]        (7 by default)
// Needs the vendor test build (scripts/test.d/e2e.sh makes it, in
// build/e2e-program) and npm ci in e2e/. TALLYMERE_E2E_PROGRAM names another
// vendor build program to measure.
import { setTimeout as sleep } from "node:timers/promises";

import { launchWithVendors, startVendors, vendorBuild, vendorBuildMissing } from "../e2e/support/vendors.js";
import { spread } from "./lib/process-tree.mjs";

const slowerMs = 900;
const rounds = Math.max(1, Number(process.argv[2] ?? process.env.ROUNDS ?? 7));
const missing = vendorBuildMissing();
if (missing) {
  console.error(missing);
  process.exit(1);
}

const vendors = await startVendors();
vendors.claude.delayMs = 300;
vendors.codex.delayMs = slowerMs;
let app;
try {
  app = await launchWithVendors({ tray: true });
  const page = await app.page();
  // the page's own first refresh (with the version probe) is over
  await page.waitForFunction(() => document.querySelectorAll("#app .tool-card").length === 2, null, { timeout: 30000 });
  await sleep(1000);
  const times = [];
  const leadIns = [];
  const tails = [];
  for (let i = 1; i <= rounds; i++) {
    const seen = vendors.codex.usageRequests().length;
    const { ms, ok, startedAt, answeredAt } = await page.evaluate(async () => {
      const startedAt = Date.now();
      const start = performance.now();
      let ok = false;
      try {
        const list = await window.__TALLYMERE_IPC__.invoke("refresh_now", { force: true });
        ok = Array.isArray(list) && list.length === 2 && list.every((u) => u.status.kind === "ok");
      } catch {
        // counted as not ok
      }
      return { ms: performance.now() - start, ok, startedAt, answeredAt: Date.now() };
    });
    // Where the time beyond the slower vendor goes: before its request
    // arrives, and between its answer and the page's reply.
    const asked = vendors.codex.usageRequests(seen)[0]?.at;
    const split = asked ? ` lead-in ${asked - startedAt} ms, tail ${answeredAt - asked - slowerMs} ms` : "";
    if (asked) leadIns.push(asked - startedAt), tails.push(answeredAt - asked - slowerMs);
    console.log(`round ${i}: ${ms.toFixed(1)} ms (ratio ${(ms / slowerMs).toFixed(3)})${split}${ok ? "" : " NOT OK"}`);
    if (ok) times.push(ms);
    await sleep(300);
  }
  const s = spread(times);
  if (!s) throw new Error("no round answered with both vendors ok");
  console.log(`refresh_now through the page (cache miss), ${vendorBuild.program}, vendors at 300 ms and 900 ms, ` +
    `${s.n} rounds: median ${s.median.toFixed(1)} ms, best ${s.min.toFixed(1)} ms, worst ${s.max.toFixed(1)} ms`);
  const lead = spread(leadIns);
  const tail = spread(tails);
  if (lead && tail) {
    console.log(`beyond the vendors: lead-in (invoke to the slower vendor's request) median ${lead.median} ms, ` +
      `tail (its answer to the page's reply) median ${tail.median} ms`);
  }
  console.log(`ratio of the median to 900 ms: ${(s.median / slowerMs).toFixed(3)} (goal ≤ 1.02)`);
} catch (e) {
  console.error(`page-refresh: ${e.message}`);
  process.exitCode = 1;
} finally {
  await app?.close();
  await vendors.close();
}
