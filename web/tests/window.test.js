import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import {
  bounded_settle, calls, handled, open_page, start_browser, started, stop_browser, until,
} from './support/harness.js';
import { claude, config } from './support/fixtures.js';

before(start_browser);
after(stop_browser);

const window_calls = async (page) =>
  (await calls(page)).map((c) => c.cmd).filter((c) => /^plugin:window\|(hide|start_dragging|internal_toggle_maximize)$|^quit_app$/.test(c));

async function page_with(auto = {}) {
  const handle = await open_page({
    auto: { effective_language: { value: 'en' }, get_config: { value: config() }, refresh_now: { value: [claude()] }, ...auto },
  });
  await started(handle.page);
  return handle;
}

test('the title bar buttons hide the window and quit; failures are ignored', async () => {
  const { page, close, errors } = await page_with({
    'plugin:window|hide': { error: 'window.hide not allowed' },
    quit_app: { error: 'gone' },
  });
  try {
    await page.click('#win-min');
    await page.click('#win-close');
    await until(page, () => window.__fake.log().some((c) => c.cmd === 'quit_app'), undefined, 'quit_app');
    assert.deepEqual(await window_calls(page), ['plugin:window|hide', 'quit_app']);
    assert.equal(await page.getAttribute('#win-close', 'aria-label'), 'Exit');
    // both refusals have reached the page's handlers; an unhandled one would
    // be reported by now
    await handled(page, 'plugin:window|hide');
    await handled(page, 'quit_app');
    await bounded_settle(page);
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});

test('the drag region covers the bar and its title, never the buttons or the gap between them', async () => {
  const { page, close } = await page_with();
  try {
    // Clicks and double clicks as the page receives them, counted as their
    // dispatch starts: its own handlers run in the same dispatch.
    await page.evaluate(() => {
      window.__seen = { click: 0, dblclick: 0 };
      for (const kind of ['click', 'dblclick']) window.addEventListener(kind, () => { window.__seen[kind] += 1; }, true);
    });
    const seen = async (kind, count) => {
      await until(page, ([k, n]) => window.__seen[k] >= n, [kind, count], `${count} ${kind} events`);
      await bounded_settle(page);
    };
    const box = (selector) => page.locator(selector).boundingBox();
    const bar = await box('.titlebar');
    const title = await box('.titlebar-title');
    const min = await box('#win-min');
    const close_button = await box('#win-close');
    const press = async (x, y) => {
      await page.mouse.move(x, y);
      await page.mouse.down();
      await page.mouse.up();
    };
    const cases = [
      ['title text', title.x + 5, title.y + title.height / 2, ['plugin:window|start_dragging']],
      ['empty bar', bar.x + bar.width / 2, bar.y + bar.height / 2, ['plugin:window|start_dragging']],
      ['gap between the buttons', (min.x + min.width + close_button.x) / 2, min.y + min.height / 2, []],
      ['bar just beside the buttons', min.x - 3, min.y + min.height / 2, ['plugin:window|start_dragging']],
      ['minimise icon', min.x + min.width / 2, min.y + min.height / 2, ['plugin:window|hide']],
    ];
    for (const [i, [what, x, y, expected]] of cases.entries()) {
      const before_press = (await window_calls(page)).length;
      await press(x, y);
      await seen('click', i + 1);
      assert.deepEqual((await window_calls(page)).slice(before_press), expected, what);
    }
    const before_double = (await window_calls(page)).length;
    await page.mouse.dblclick(bar.x + bar.width / 2, bar.y + bar.height / 2);
    await seen('dblclick', 1);
    assert.deepEqual((await window_calls(page)).slice(before_double),
      ['plugin:window|start_dragging', 'plugin:window|internal_toggle_maximize']);
  } finally {
    await close();
  }
});
