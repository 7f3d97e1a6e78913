// The panel laid out at the window sizes it asks for: the compact footer
// line, compact side by side, a long plan name, long status lines.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { open_page, start_browser, started, stop_browser, until, wait_pending, fail } from './support/harness.js';
import { claude, codex, config, failed } from './support/fixtures.js';

before(start_browser);
after(stop_browser);

async function sized(cfg, list, { lang = 'en', width, ...options } = {}) {
  const handle = await open_page({
    ...options,
    auto: {
      effective_language: { value: lang },
      get_config: { value: cfg },
      refresh_now: { value: list, once: true },
    },
  });
  await started(handle.page);
  // The fake shell resizes the page to the window size the page asked for.
  await until(handle.page, (w) => window.innerWidth === w, width, `a page ${width} wide`);
  return handle;
}

// Whether an element shows its whole text (nothing cut or ellipsised).
const whole = (page, selector) => page.$eval(selector, (e) => e.scrollWidth <= e.clientWidth && e.textContent !== '');

test('the compact footer line fits 240 px whole, in both languages, also at the widest clock times', async () => {
  // 12:58:58 and 10:58:58 in Tokyo: the widest hours of the 12-hour clock.
  for (const [lang, utc] of [['en', '2026-07-03T03:58:58Z'], ['en', '2026-07-03T01:58:58Z'], ['ja', '2026-07-03T03:58:58Z']]) {
    const { page, close } = await sized(config({ compact: true }), [claude(), codex()], { lang, width: 240, now: Date.parse(utc) });
    try {
      assert.ok(await whole(page, '#last-updated'), `${lang} ${await page.textContent('#last-updated')}`);
      await page.click('#refresh');
      await wait_pending(page, 'refresh_now');
      await fail(page, 'refresh_now', 'offline');
      await until(page, () => !document.getElementById('refresh').disabled, undefined, 'refresh done');
      const text = await page.textContent('#last-updated');
      assert.match(text, lang === 'en' ? /^Update failed/ : /^更新失敗/);
      assert.ok(await whole(page, '#last-updated'), `${lang} ${text}`);
      // the four buttons keep their row, inside the window
      const right = await page.$eval('#settings', (b) => b.getBoundingClientRect().right);
      assert.ok(right <= 240, `buttons end at ${right}`);
    } finally {
      await close();
    }
  }
});

test('compact side by side: no top line on the right card, an upright divider with room on both sides', async () => {
  for (const lang of ['ja', 'en']) {
    const { page, close } = await sized(config({ compact: true, layout: 'horizontal' }), [claude(), codex()], { lang, width: 460 });
    try {
      const seen = await page.evaluate(() => {
        const [left, right] = [...document.querySelectorAll('.tool-card')];
        const style = getComputedStyle(right);
        // the rightmost text of the left card and the leftmost of the right one
        const texts = (card) => [...card.querySelectorAll('.compact-line > span')].filter((s) => s.textContent)
          .map((s) => s.getBoundingClientRect());
        const left_end = Math.max(...texts(left).map((r) => r.right));
        const right_start = Math.min(...texts(right).map((r) => r.left));
        return {
          top: style.borderTopWidth,
          divider: `${style.borderLeftWidth} ${style.borderLeftStyle}`,
          room: right_start - left_end >= 8,
        };
      });
      assert.deepEqual(seen, { top: '0px', divider: '1px solid', room: true }, lang);
    } finally {
      await close();
    }
  }
});

test('a long plan name is cut with an ellipsis inside its card, beside the name', async () => {
  const plan = 'enterprise organisation annual premium plan';
  for (const [compact, width] of [[true, 240], [false, 320], [true, 460]]) {
    const cfg = config({ compact, layout: width === 460 ? 'horizontal' : 'vertical' });
    const { page, close } = await sized(cfg, [claude({ plan, limit_reached: true }), codex({ plan })], { width });
    try {
      const seen = await page.evaluate(() => [...document.querySelectorAll('.tool-card')].map((card) => {
        const box = card.getBoundingClientRect();
        const badge = card.querySelector('.plan-badge');
        const r = badge.getBoundingClientRect();
        const name = card.querySelector('.tool-name').getBoundingClientRect();
        return {
          inside: r.left >= box.left - 0.5 && r.right <= box.right + 0.5,
          cut: badge.scrollWidth > badge.clientWidth && getComputedStyle(badge).textOverflow === 'ellipsis',
          beside_name: Math.abs(r.top + r.height / 2 - (name.top + name.height / 2)) < 3,
        };
      }));
      assert.deepEqual(seen, Array(2).fill({ inside: true, cut: true, beside_name: true }), `${width}px`);
    } finally {
      await close();
    }
  }
});

// The four window sizes: [name, config changes, width].
const layouts = [
  ['stacked', {}, 320],
  ['side by side', { layout: 'horizontal' }, 616],
  ['compact stacked', { compact: true }, 240],
  ['compact side by side', { compact: true, layout: 'horizontal' }, 460],
];
const fetch_error = (tool, message) => failed(tool, { kind: 'fetch_error', message });

// Each card's status line: its box, its card's and the boxes of its text's
// line fragments (a text running past its box shows only in the latter).
const status_lines = (page) => page.evaluate(() => [...document.querySelectorAll('.tool-card')].map((card) => {
  const line = card.querySelector('.status-line');
  const range = document.createRange();
  range.selectNodeContents(line);
  const box = ({ left, right, top, bottom }) => ({ left, right, top, bottom });
  return {
    text: line.textContent,
    card: box(card.getBoundingClientRect()),
    line: box(line.getBoundingClientRect()),
    fragments: [...range.getClientRects()].map(box),
  };
}));

const within = (a, b) => a.left >= b.left - 0.5 && a.right <= b.right + 0.5;
const meet = (a, b) => a.left < b.right - 0.5 && b.left < a.right - 0.5 && a.top < b.bottom - 0.5 && b.top < a.bottom - 0.5;

test('a status line with a long address or word wraps inside its own card and the window, in every layout and language', async () => {
  // What a machine that cannot reach the vendors shows, and a word with no
  // place to break at all.
  const messages = [
    ['the vendors\' addresses', [
      fetch_error('claude', 'error sending request for url (https://api.anthropic.com/api/oauth/usage)'),
      fetch_error('codex', 'error sending request for url (https://chatgpt.com/backend-api/wham/usage)'),
    ]],
    ['a 90-letter word', [fetch_error('claude', 'abcdefghij'.repeat(9)), fetch_error('codex', 'klmnopqrst'.repeat(9))]],
  ];
  for (const [layout, changes, width] of layouts) {
    for (const lang of ['en', 'ja']) {
      for (const [what, list] of messages) {
        const { page, close } = await sized(config(changes), list, { lang, width });
        try {
          const lines = await status_lines(page);
          const seen = {
            lines: lines.map((l) => ({
              inside_card: l.fragments.every((f) => within(f, l.line)) && within(l.line, l.card),
              inside_window: l.fragments.every((f) => within(f, { left: 0, right: width })),
            })),
            overlap: lines[0].fragments.some((a) => lines[1].fragments.some((b) => meet(a, b))),
          };
          assert.deepEqual(seen, {
            lines: Array(2).fill({ inside_card: true, inside_window: true }),
            overlap: false,
          }, `${layout} ${lang}, ${what}: ${JSON.stringify(lines)}`);
        } finally {
          await close();
        }
      }
    }
  }
});

test('a status line that fits keeps its one line, in every layout and language', async () => {
  const list = [fetch_error('claude', 'HTTP 503'), failed('codex', { kind: 'rate_limited' })];
  for (const [layout, changes, width] of layouts) {
    for (const lang of ['en', 'ja']) {
      const { page, close } = await sized(config(changes), list, { lang, width });
      try {
        const lines = await status_lines(page);
        assert.deepEqual(lines.map((l) => l.fragments.length), [1, 1], `${layout} ${lang}: ${JSON.stringify(lines)}`);
      } finally {
        await close();
      }
    }
  }
});
