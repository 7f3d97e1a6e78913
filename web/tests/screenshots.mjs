// Takes pictures of the page with realistic data, sized as the page asks the
// window to be, for a person to look at: node tests/screenshots.mjs
import { mkdirSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { calls, emit, open_page, start_browser, started, stop_browser } from './support/harness.js';
import { claude, codex, config, failed } from './support/fixtures.js';

const out = fileURLToPath(new URL('./.screenshots/', import.meta.url));
mkdirSync(out, { recursive: true });

const busy = [
  claude({ stale: true, limit_reached: true, five_hour: { used_percent: 100.0, resets_at: '2026-07-03T07:41:00Z', window_seconds: 18000 } }),
  codex(),
];
const scenes = [
  ['panel', config(), [claude(), codex()]],
  ['badges', config(), busy],
  ['horizontal', config({ layout: 'horizontal' }), [claude(), codex()]],
  ['compact', config({ compact: true }), [claude(), codex()]],
  ['compact-horizontal', config({ compact: true, layout: 'horizontal' }), busy],
  ['compact-badges', config({ compact: true }), [{ ...busy[0], plan: 'enterprise organisation plan' }, busy[1]]],
  ['errors', config(), [
    failed('claude', { kind: 'fetch_error', message: 'HTTP 500 Internal Server Error' }),
    failed('codex', { kind: 'auth_expired' }),
  ]],
  ['minimal-preset', config({ active_preset: 1 }), [claude(), codex()]],
  ['settings', (() => {
    const cfg = config({ active_preset: 1 });
    cfg.presets[1].name = 'Mini';
    cfg.presets[2].enabled = false;
    return cfg;
  })(), [claude(), codex()]],
];

await start_browser();
try {
  for (const scheme of ['light', 'dark']) {
    for (const lang of ['ja', 'en']) {
      for (const [name, cfg, list] of scenes) {
        const { page, close } = await open_page({
          color_scheme: scheme,
          auto: { effective_language: { value: lang }, get_config: { value: cfg }, refresh_now: { value: list } },
        });
        await started(page);
        if (name === 'settings') await page.click('#settings');
        await emit(page, 'usage-updated', list);
        await page.evaluate(() => new Promise(requestAnimationFrame));
        const size = (await calls(page)).filter((c) => c.cmd === 'plugin:window|set_size').pop();
        await page.setViewportSize({ width: size.args.width, height: size.args.height });
        await page.evaluate(() => new Promise(requestAnimationFrame));
        if (name === 'settings') {
          for (const tab of ['general', 'notify', 'display', 'info']) {
            await page.click(`#settings-tab-${tab}`);
            await page.evaluate(() => new Promise(requestAnimationFrame));
            await page.waitForTimeout(300);  // the accordion's transitions
            await page.screenshot({ path: `${out}${name}-${tab}-${lang}-${scheme}.png` });
          }
          // a refused save on the tallest measured tab: the error line must stay in sight
          await page.evaluate(() => { window.__fake.auto.set_config = { error: 'refused' }; });
          await page.click('#settings-tab-display');
          await page.click('#settings-save');
          await page.waitForSelector('#settings-error:not([hidden])');
          await page.screenshot({ path: `${out}${name}-error-${lang}-${scheme}.png` });
        } else {
          await page.screenshot({ path: `${out}${name}-${lang}-${scheme}.png` });
        }
        await close();
      }
    }
  }
} finally {
  await stop_browser();
}
process.stdout.write(`screenshots in ${out}\n`);
