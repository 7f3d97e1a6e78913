import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { frames, open_page, start_browser, started, stop_browser, until } from './support/harness.js';
import { at, claude, codex, config } from './support/fixtures.js';

before(start_browser);
after(stop_browser);

async function styled_page(cfg, options = {}) {
  const handle = await open_page({
    ...options,
    auto: {
      effective_language: { value: 'en' },
      get_config: { value: cfg },
      refresh_now: { value: [claude({ stale: true, limit_reached: true }), codex()] },
    },
  });
  await started(handle.page);
  return handle;
}

test('the layout toggle shows exactly one of its two icons', async () => {
  const { page, close } = await styled_page(config());
  try {
    const shown = () => page.evaluate(() => ['v', 'h'].filter((k) =>
      getComputedStyle(document.querySelector(`#toggle-layout .icon--layout-${k}`)).display !== 'none'));
    assert.deepEqual(await shown(), ['v']);
    await page.evaluate(() => document.getElementById('toggle-layout').setAttribute('aria-pressed', 'true'));
    assert.deepEqual(await shown(), ['h']);
  } finally {
    await close();
  }
});

test('compact view: no tab strip, flat cards split by one line', async () => {
  const { page, close } = await styled_page(config({ compact: true }));
  try {
    const seen = await page.evaluate(() => {
      const cards = [...document.querySelectorAll('.tool-card')].map(getComputedStyle);
      return {
        tabs_hidden_attr: document.getElementById('preset-tabs').hidden,
        tabs_display: getComputedStyle(document.getElementById('preset-tabs')).display,
        shadows: cards.map((c) => c.boxShadow),
        radius: cards.map((c) => c.borderTopLeftRadius),
        tops: cards.map((c) => `${c.borderTopWidth} ${c.borderTopStyle}`),
        gap: document.querySelectorAll('.tool-card')[1].getBoundingClientRect().top
          - document.querySelectorAll('.tool-card')[0].getBoundingClientRect().bottom,
      };
    });
    assert.deepEqual(seen, {
      tabs_hidden_attr: false, tabs_display: 'none',
      shadows: ['none', 'none'], radius: ['0px', '0px'], tops: ['0px none', '1px solid'], gap: 0,
    });
  } finally {
    await close();
  }
});

test('limit and stale badges sit together at the right, limit first, whole, in every width and language', async () => {
  // "Claude Max Limit reached Rate limited 2:59 PM" is wider than a 320 px
  // card: the two badges move to the next line as one group; at 240 px in
  // English the stale badge goes under the limit badge.
  for (const [lang, compact, stacked] of [['en', false, false], ['en', true, true], ['ja', false, false], ['ja', true, false]]) {
    const handle = await open_page({
      auto: {
        effective_language: { value: lang },
        get_config: { value: config({ compact }) },
        refresh_now: { value: [claude({ stale: true, limit_reached: true }), codex()] },
      },
    });
    try {
      await started(handle.page);
      await until(handle.page, (w) => window.innerWidth === w, compact ? 240 : 320, 'the panel width');
      const seen = await handle.page.evaluate(() => {
        const header = document.querySelector('.tool-header');
        const inner = header.getBoundingClientRect();
        const badge = (s) => header.querySelector(s);
        const [limit, rate] = [badge('.limit-badge').getBoundingClientRect(), badge('.rate-badge').getBoundingClientRect()];
        const name = header.querySelector('.tool-name').getBoundingClientRect();
        const stacked = rate.top >= limit.bottom - 0.5;
        return {
          stacked,
          together: stacked ? Math.round(rate.top - limit.bottom) : Math.round(rate.left - limit.right),
          limit_first: stacked || limit.right <= rate.left,
          at_right: [stacked ? Math.round(inner.right - limit.right) : 0, Math.round(inner.right - rate.right)],
          below_name: limit.top >= name.bottom - 0.5,
          whole: ['.limit-badge', '.rate-badge'].every((s) => badge(s).scrollWidth <= badge(s).clientWidth),
        };
      });
      assert.deepEqual(seen, {
        stacked, together: stacked ? 2 : 4, limit_first: true, at_right: [0, 0], below_name: true, whole: true,
      }, `${lang}${compact ? ' compact' : ''}`);
    } finally {
      await handle.close();
    }
  }
});

test('reduced motion keeps the refresh icon still', async () => {
  const { page, close } = await styled_page(config(), { reduced_motion: 'reduce' });
  try {
    const animation = await page.evaluate(() => {
      const refresh = document.getElementById('refresh');
      refresh.classList.add('is-loading');
      return getComputedStyle(refresh.querySelector('.icon')).animationName;
    });
    assert.equal(animation, 'none');
  } finally {
    await close();
  }
});

test('the settings view fills the window, but takes its natural height while measuring', async () => {
  const heights = [];
  for (const height of [600, 200]) {
    const { page, close } = await styled_page(config(), { viewport: { width: 320, height } });
    try {
      // The panel's own size requests have resized the page meanwhile.
      await page.setViewportSize({ width: 320, height });
      heights.push(await page.evaluate(() => {
        const view = document.getElementById('settings-view');
        document.getElementById('panel-view').hidden = true;
        view.hidden = false;
        const filled = view.getBoundingClientRect().height;
        view.classList.add('measuring');
        return [filled, view.getBoundingClientRect().height];
      }));
    } finally {
      await close();
    }
  }
  const [[tall_filled, tall_natural], [short_filled, short_natural]] = heights;
  assert.deepEqual([tall_filled, short_filled], [600 - 34, 200 - 34], 'fills below the title bar');
  assert.equal(tall_natural, short_natural, 'the window does not change the natural height');
  assert.ok(tall_natural < tall_filled && short_natural > short_filled);
});

test('compact view in English: the longest times stay inside the card, stacked and side by side', async () => {
  // Dec 20, 11:09 AM (Asia/Tokyo) beside 4h 59m left and 100% is the widest line.
  const widest = {
    five_hour: { used_percent: 100, resets_at: at(4 * 3600 + 59 * 60 + 30), window_seconds: 18000 },
    weekly: { used_percent: 100, resets_at: '2026-12-20T02:09:00Z', window_seconds: 604800 },
  };
  for (const [layout, width] of [['vertical', 240], ['horizontal', 460]]) {
    const handle = await open_page({
      viewport: { width, height: 400 },
      auto: {
        effective_language: { value: 'en' },
        get_config: { value: config({ compact: true, layout }) },
        refresh_now: { value: [claude(widest), codex(widest)] },
      },
    });
    try {
      await started(handle.page);
      const faults = await handle.page.evaluate(() => {
        const out = [];
        for (const card of document.querySelectorAll('.tool-card')) {
          const box = card.getBoundingClientRect();
          const cells = [...card.querySelectorAll('.compact-line > span')].filter((s) => s.textContent);
          for (const cell of cells) {
            const r = cell.getBoundingClientRect();
            if (r.left < box.left - 0.5 || r.right > box.right + 0.5) out.push(`${cell.textContent} outside its card`);
          }
          for (const line of card.querySelectorAll('.compact-line')) {
            const spans = [...line.children].filter((s) => s.textContent).map((s) => s.getBoundingClientRect());
            for (let i = 1; i < spans.length; i++) {
              if (spans[i].left < spans[i - 1].right - 0.5) out.push(`${line.textContent}: cells overlap`);
            }
          }
        }
        return out;
      });
      assert.deepEqual(faults, [], `${layout} ${width}px`);
      const weekly = await handle.page.$$eval('.compact-line .compact-reset', (cells) => cells[1].textContent);
      assert.equal(weekly, 'Dec 20, 11:09 AM');
    } finally {
      await handle.close();
    }
  }
});

test('the preset editor\'s checkboxes take the theme: dark boxes on dark cards, the accent when on', async () => {
  // Pixels as drawn, read back in a page of their own.
  const rgb = (hex) => [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));
  const near = (a, b) => a.every((v, i) => Math.abs(v - b[i]) <= 24);
  // An empty box keeps the engine's own look of the scheme: white in light, a dark grey in dark.
  const light = (c) => c.every((v) => v >= 200);
  const dark = (c) => c.every((v) => v <= 90);
  for (const [color_scheme, accent, empty] of [['light', '#18181b', light], ['dark', '#f4f4f5', dark]]) {
    const { page, context, close } = await styled_page(config(), { color_scheme });
    try {
      await page.click('#settings');
      await page.click('#settings-tab-display');
      // the first preset's block open and every transition in the view run to its end
      const open = () => !document.getElementById('settings-panel-display').hidden
        && document.querySelector('.preset-block').classList.contains('preset-block--expanded');
      await until(page, open, undefined, 'the display tab with its first preset open');
      await frames(page);
      await until(page, () => document.getElementById('settings-view').getAnimations({ subtree: true }).length === 0,
        undefined, 'the accordion open');
      const boxes = {};
      for (const [name, selector] of [['on', '#preset-0-claude-tool'], ['off', '#preset-0-claude-plan']]) {
        await page.$eval(selector, (e, on) => { e.checked = on; }, name === 'on');
        const r = await page.$eval(selector, (e) => { const b = e.getBoundingClientRect(); return [b.left, b.top, b.width, b.height]; });
        boxes[name] = { r, png: (await page.screenshot({ clip: { x: r[0], y: r[1], width: r[2], height: r[3] } })).toString('base64') };
      }
      const reader = await context.newPage();
      // Just inside the border's top-left corner: clear of the tick.
      const seen = await reader.evaluate(async (shots) => {
        const out = {};
        for (const [name, { png }] of Object.entries(shots)) {
          const bytes = Uint8Array.from(atob(png), (c) => c.charCodeAt(0));
          const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));
          const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
          const ctx = canvas.getContext('2d');
          ctx.drawImage(bitmap, 0, 0);
          out[name] = [...ctx.getImageData(3, 3, 1, 1).data.slice(0, 3)];
        }
        return out;
      }, boxes);
      await reader.close();
      assert.ok(near(seen.on, rgb(accent)), `${color_scheme}: a ticked box is filled with ${accent}, not ${seen.on}`);
      assert.ok(empty(seen.off), `${color_scheme}: an empty box is ${color_scheme}, not ${seen.off}`);
    } finally {
      await close();
    }
  }
});
