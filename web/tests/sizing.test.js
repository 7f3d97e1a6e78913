import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { calls, emit, frames, open_page, start_browser, started, stop_browser, until } from './support/harness.js';
import { claude, codex, config } from './support/fixtures.js';

before(start_browser);
after(stop_browser);

const sizes = async (page) =>
  (await calls(page)).filter((c) => c.cmd === 'plugin:window|set_size').map((c) => [c.args.width, c.args.height]);

// What the window should be: the title bar plus the shown view's laid-out height.
const expected_height = (page, view) => page.evaluate((id) => {
  const bar = document.querySelector('.titlebar').getBoundingClientRect().height;
  return Math.min(720, Math.ceil(bar + document.getElementById(id).getBoundingClientRect().height));
}, view);

// Waits until the last size request is `width` wide and as high as the view's
// laid-out height (the sizing step runs after layout, so a poll, not a check).
async function settles_at(page, width, view) {
  await until(page, ([w, id]) => {
    const s = window.__fake.log().filter((c) => c.cmd === 'plugin:window|set_size').pop();
    const bar = document.querySelector('.titlebar').getBoundingClientRect().height;
    const h = Math.min(720, Math.ceil(bar + document.getElementById(id).getBoundingClientRect().height));
    return s && s.args.width === w && s.args.height === h;
  }, [width, view], `a ${width} wide window as high as ${view}`);
  const last = (await sizes(page)).pop();
  assert.deepEqual(last, [width, await expected_height(page, view)]);
  // and the page is laid out at that size, as in the real window
  await until(page, ([w, h]) => window.innerWidth === w && window.innerHeight === h, last, `a ${last.join(' x ')} page`);
  return last;
}

async function last_size(page, width) {
  await until(page, (w) => {
    const s = window.__fake.log().filter((c) => c.cmd === 'plugin:window|set_size').pop();
    return s && s.args.width === w;
  }, width, `a window ${width} wide`);
  return (await sizes(page)).pop();
}

async function sized_page() {
  const handle = await open_page({
    auto: {
      effective_language: { value: 'ja' },
      get_config: { value: config() },
      refresh_now: { value: [claude(), codex()] },
      set_config: { echo: 'cfg' },
    },
  });
  await started(handle.page);
  return handle;
}

test('the panel width follows the four layout and compact combinations; the height hugs the panel', async () => {
  const { page, close } = await sized_page();
  try {
    await settles_at(page, 320, 'panel-view');
    for (const [button, width] of [['#toggle-layout', 616], ['#toggle-compact', 460], ['#toggle-layout', 240], ['#toggle-compact', 320]]) {
      await page.click(button);
      await until(page, () => !document.querySelector('.footer .btn:disabled'), undefined, 'toggle back');
      const [, h] = await settles_at(page, width, 'panel-view');
      assert.ok(h > 0, `height at width ${width}`);
    }
  } finally {
    await close();
  }
});

test('the settings view is 320 wide in every layout and measured at its natural height', async () => {
  const { page, close } = await sized_page();
  try {
    for (const classes of ['', 'layout-horizontal', 'compact', 'layout-horizontal compact']) {
      await page.evaluate((c) => {
        document.body.className = c;
        document.getElementById('settings-view').hidden = true;
        document.getElementById('panel-view').hidden = false;
      }, classes);
      // the panel is laid out and sized in this layout before the settings view shows
      await frames(page);
      await page.evaluate(() => {
        document.getElementById('panel-view').hidden = true;
        document.getElementById('settings-view').hidden = false;
      });
      const natural = await page.evaluate(() => {
        const view = document.getElementById('settings-view');
        view.classList.add('measuring');
        const h = view.getBoundingClientRect().height;
        view.classList.remove('measuring');
        return Math.ceil(document.querySelector('.titlebar').getBoundingClientRect().height + h);
      });
      // The panel's last request may also be 320 wide: wait for the settings view's own.
      await until(page, (h) => {
        const s = window.__fake.log().filter((c) => c.cmd === 'plugin:window|set_size').pop();
        return s && s.args.width === 320 && s.args.height === h;
      }, natural, `a 320 x ${natural} window (${classes || 'plain'})`);
      assert.deepEqual((await sizes(page)).pop(), [320, natural], classes || 'plain');
    }
  } finally {
    await close();
  }
});

test('a tall panel is capped at 720; a re-render of the same size sends nothing', async () => {
  const { page, close } = await sized_page();
  try {
    await last_size(page, 320);
    const many = Array.from({ length: 8 }, (_, i) => (i % 2 ? codex() : claude()));
    await emit(page, 'usage-updated', many);
    await until(page, () => {
      const s = window.__fake.log().filter((c) => c.cmd === 'plugin:window|set_size').pop();
      return s.args.height === 720;
    }, undefined, 'a 720 high window');
    assert.ok(await page.evaluate(() => document.getElementById('panel-view').getBoundingClientRect().height) > 720);

    // back to two cards: the window shrinks to them and the page takes that size
    await emit(page, 'usage-updated', [claude(), codex()]);
    await settles_at(page, 320, 'panel-view');
    await frames(page);
    const before_rerender = await sizes(page);
    const panel_height = () => page.evaluate(() => document.getElementById('panel-view').getBoundingClientRect().height);
    const height_before = await panel_height();

    // Other figures on the same lines: new cards of the same size. (The
    // same list again would keep the cards on screen and re-render nothing.)
    await page.evaluate(() => {
      for (const card of document.querySelectorAll('.tool-card')) card.dataset.old = 'yes';
    });
    await emit(page, 'usage-updated', [
      claude({ five_hour: { ...claude().five_hour, used_percent: 38.0 } }),
      codex({ weekly: { ...codex().weekly, used_percent: 82.0 } }),
    ]);
    await until(page, () => document.querySelectorAll('.tool-card').length === 2
      && !document.querySelector('.tool-card[data-old]'), undefined, 'the cards rendered anew');
    // the size observers run in the rendering step after the change
    await frames(page);
    assert.equal(await panel_height(), height_before, 'the new cards are as high as the old ones');
    assert.deepEqual(await sizes(page), before_rerender);
  } finally {
    await close();
  }
});

test('the window is never taller than the screen leaves for windows; on a screen that fits nothing changes', async () => {
  // the settings' own height, from a screen that fits them, then a short
  // one (of another height than the page's first 400, which the harness
  // would not resize the page back to)
  let own = 0;
  for (const available of [1080, 380]) {
    const { page, close } = await open_page({
      auto: {
        effective_language: { value: 'ja' },
        get_config: { value: config() },
        refresh_now: { value: [claude(), codex()] },
      },
      prepare: (context) => context.addInitScript((h) => {
        Object.defineProperty(window.screen, 'availHeight', { configurable: true, get: () => h });
      }, available),
    });
    try {
      await started(page);
      await page.click('#settings');
      await until(page, () => !document.getElementById('settings-view').hidden, undefined, 'the settings view');
      const settled = await until(page, () => {
        const s = window.__fake.log().filter((c) => c.cmd === 'plugin:window|set_size').pop();
        return s && s.args.width === 320 && window.innerHeight === s.args.height && s.args.height;
      }, undefined, `the settings window on a screen of ${available}`);
      if (available === 1080) {
        own = settled;
        assert.ok(own > 380 && own <= 720, `the settings' own height ${own}`);
        continue;
      }
      assert.equal(settled, 380, 'as high as the screen leaves');
      // the footer's buttons stay in the window; the body scrolls instead
      const bottom = await page.evaluate(() => document.getElementById('settings-save').getBoundingClientRect().bottom);
      assert.ok(bottom <= 380, `Save ends at ${bottom}`);
      assert.ok(await page.evaluate(() => {
        const b = document.querySelector('.settings-body');
        return b.scrollHeight > b.clientHeight;
      }), 'the settings body scrolls');
    } finally {
      await close();
    }
  }
});
