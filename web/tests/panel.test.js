import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import {
  answer, emit, fail, open_page, start_browser, stop_browser, until, wait_pending,
} from './support/harness.js';
import { claude, codex, config } from './support/fixtures.js';
import { live_page, sent } from './support/live-page.js';
import { read_panel } from './support/read-panel.js';

before(start_browser);
after(stop_browser);

test('a preset tab applies at once, sends the whole configuration, and blocks other changes until answered', async () => {
  const { page, close } = await live_page();
  try {
    // the active tab does nothing
    await page.click('.preset-tab >> nth=0');
    assert.deepEqual(await sent(page, 'set_config'), []);

    await page.click('.preset-tab >> nth=1');
    const [call] = await sent(page, 'set_config');
    assert.deepEqual(call.args.cfg, config({ active_preset: 1 }), 'every field, one changed');
    const applied = await page.evaluate(read_panel);
    assert.deepEqual(applied.tabs, ['標準', 'ミニマム*', '5時間']);
    assert.equal(applied.cards[0].rows[0].time, undefined, 'preset 1 hides the times');

    // while the reply is awaited, other tabs and the layout toggle are ignored
    await page.click('.preset-tab >> nth=2');
    await page.click('#toggle-layout');
    assert.equal((await sent(page, 'set_config')).length, 1);
    assert.equal(await page.isDisabled('.preset-tab >> nth=2'), false, 'tabs are not disabled');

    // the saved configuration wins over the optimistic one
    await answer(page, 'set_config', config({ active_preset: 2 }));
    assert.deepEqual((await page.evaluate(read_panel)).tabs, ['標準', 'ミニマム', '5時間*']);
    await page.click('#toggle-layout');
    assert.equal((await sent(page, 'set_config')).length, 2, 'free again after the reply');
  } finally {
    await close();
  }
});

test('layout and compact toggles flip one field, disable themselves and keep a failed choice', async () => {
  const { page, close } = await live_page();
  try {
    await page.click('#toggle-layout');
    assert.deepEqual((await sent(page, 'set_config'))[0].args.cfg, config({ layout: 'horizontal' }));
    assert.equal(await page.getAttribute('#toggle-layout', 'aria-pressed'), 'true');
    assert.equal(await page.isDisabled('#toggle-layout'), true);
    assert.equal(await page.evaluate(() => document.body.className), 'layout-horizontal');
    // the compact toggle waits for the busy flag too
    await page.click('#toggle-compact');
    assert.equal((await sent(page, 'set_config')).length, 1);

    await fail(page, 'set_config', 'invalid args `cfg` for command `set_config`: boom');
    await until(page, () => !document.getElementById('toggle-layout').disabled, undefined, 'button enabled');
    assert.equal(await page.evaluate(() => document.body.className), 'layout-horizontal', 'kept on screen');

    await page.click('#toggle-compact');
    const second = (await sent(page, 'set_config'))[1].args.cfg;
    assert.deepEqual(second, config({ layout: 'horizontal', compact: true }));
    assert.equal(await page.getAttribute('#toggle-compact', 'aria-pressed'), 'true');
    await answer(page, 'set_config', second);
    assert.deepEqual((await page.evaluate(read_panel)).body.split(' ').sort(), ['compact', 'layout-horizontal']);
  } finally {
    await close();
  }
});

test('the footer buttons stay inert until the first refresh has answered', async () => {
  const { page, close } = await open_page({
    auto: { effective_language: { value: 'ja' }, get_config: { value: config() } },
  });
  try {
    await wait_pending(page, 'refresh_now');
    for (const id of ['#refresh', '#toggle-layout', '#toggle-compact']) await page.click(id);
    assert.equal((await sent(page, 'refresh_now')).length, 1);
    assert.deepEqual(await sent(page, 'set_config'), []);
    assert.equal(await page.evaluate(() => document.body.className), '');

    await fail(page, 'refresh_now', 'boom');
    await until(page, () => document.querySelector('#app .empty')?.textContent === '取得に失敗しました', undefined, 'load_failed');
    await page.click('#toggle-layout');
    assert.equal((await sent(page, 'set_config')).length, 1, 'live once the first refresh failed');
  } finally {
    await close();
  }
});

test('without a configuration the toggles and tabs do nothing', async () => {
  const { page, close } = await live_page({ get_config: { error: 'store unreadable' } });
  try {
    await page.click('#toggle-layout');
    await page.click('#toggle-compact');
    assert.deepEqual(await sent(page, 'set_config'), []);
    assert.equal(await page.getAttribute('#toggle-layout', 'aria-pressed'), 'false');
  } finally {
    await close();
  }
});

test('manual refresh: spinning and disabled while it runs; a failure shows until the next minute tick', async () => {
  const { page, close } = await live_page({ refresh_now: { value: [claude()], once: true } }, { clock: 'manual' });
  try {
    assert.equal((await page.evaluate(read_panel)).footer, '最終更新 15:00:00');

    await page.clock.runFor(5000);
    await page.click('#refresh');
    const state = () => page.evaluate(() => {
      const b = document.getElementById('refresh');
      return [b.disabled, b.classList.contains('is-loading'), b.getAttribute('aria-label'), b.title];
    });
    assert.deepEqual(await state(), [true, true, '取得中…', '更新']);
    assert.deepEqual((await sent(page, 'refresh_now'))[1].args, { force: true });
    await page.click('#refresh', { force: true });
    assert.equal((await sent(page, 'refresh_now')).length, 2, 'no second refresh while one runs');

    await fail(page, 'refresh_now', 'boom');
    await until(page, () => !document.getElementById('refresh').disabled, undefined, 'refresh enabled');
    assert.deepEqual(await state(), [false, false, '更新', '更新']);
    const after_failure = await page.evaluate(read_panel);
    assert.equal(after_failure.footer, '更新失敗 15:00:05');
    assert.equal(after_failure.cards.length, 1, 'the cards stay');

    // the minute timer counts from its start at 15:00:00
    await page.clock.runFor(55000);
    assert.equal((await page.evaluate(read_panel)).footer, '最終更新 15:00:00');
    assert.equal((await page.evaluate(read_panel)).cards[0].rows[0].time, '残2h 4m・07/03 17:05', 're-rendered');
  } finally {
    await close();
  }
});

test('a refresh answer renders the cards again and moves the footer time', async () => {
  const { page, close } = await live_page({ refresh_now: { value: [claude()], once: true } }, { clock: 'manual' });
  try {
    await page.clock.runFor(2000);
    await page.click('#refresh');
    await answer(page, 'refresh_now', [claude(), codex({ limit_reached: true })]);
    await until(page, () => document.querySelectorAll('.tool-card').length === 2, undefined, 'two cards');
    const panel = await page.evaluate(read_panel);
    assert.equal(panel.footer, '最終更新 15:00:02');
    assert.deepEqual(panel.cards[1].badges, ['limit-badge:上限到達']);
  } finally {
    await close();
  }
});

// Tags every card on screen, so that a rebuild shows as cards without the tag.
const tag_cards = (page) => page.evaluate(() => {
  for (const card of document.querySelectorAll('.tool-card')) card.dataset.seen = 'yes';
});
const untagged_cards = (page) => page.evaluate(() => document.querySelectorAll('.tool-card:not([data-seen])').length);

test('an identical list keeps the cards on screen; anything that changes what they show rebuilds them', async () => {
  const { page, close } = await live_page({}, { clock: 'manual' });
  try {
    const cases = [
      // [what happens, what it does, whether the cards are rebuilt]
      ['the same list again', () => emit(page, 'usage-updated', [claude(), codex()]), false],
      ['a saved configuration equal to the one shown', () => answer_same_config(page), false],
      ['another plan', () => emit(page, 'usage-updated', [claude({ plan: 'pro' }), codex()]), true],
      // 15:00:01: the countdown to 17:05:00.5 turns from 2h 5m to 2h 4m, before any minute tick;
      // the next to turn is Codex's, at 15:00:17
      ['the same list once a countdown has moved on', async () => {
        await page.clock.runFor(1000);
        await emit(page, 'usage-updated', [claude({ plan: 'pro' }), codex()]);
      }, true],
      ['the same list within that minute', async () => {
        await page.clock.runFor(10000);
        await emit(page, 'usage-updated', [claude({ plan: 'pro' }), codex()]);
      }, false],
    ];
    for (const [what, step, rebuilt] of cases) {
      await tag_cards(page);
      await step();
      assert.equal(await untagged_cards(page) > 0, rebuilt, what);
      assert.equal((await page.evaluate(read_panel)).cards.length, 2, what);
    }
    assert.equal((await page.evaluate(read_panel)).cards[1].rows.length, 2, 'codex of preset 2');
  } finally {
    await close();
  }
});

// A tab click shows its preset at once; the saved answer, equal to what is
// on screen by then, changes nothing more.
async function answer_same_config(page) {
  await page.click('.preset-tab >> nth=1');
  await tag_cards(page);
  await answer(page, 'set_config', config({ active_preset: 1 }));
  await until(page, () => !document.getElementById('toggle-layout').disabled, undefined, 'the answer applied');
}

// Stands in for the window being hidden and shown: the page reads its
// visibility and hears of each change.
const set_visibility = (page, state) => page.evaluate((s) => {
  Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => s });
  document.dispatchEvent(new Event('visibilitychange'));
}, state);

test('hidden, the page skips its minute re-render; shown, its countdowns and footer are current at once', async () => {
  const { page, close } = await live_page({ refresh_now: { value: [claude()], once: true } }, { clock: 'manual' });
  try {
    await page.click('#refresh');
    await fail(page, 'refresh_now', 'boom');
    await until(page, () => !document.getElementById('refresh').disabled, undefined, 'refresh enabled');
    await tag_cards(page);
    await set_visibility(page, 'hidden');
    await page.clock.runFor(3 * 60000);
    assert.equal(await untagged_cards(page), 0, 'nothing rebuilt while hidden');
    assert.equal((await page.evaluate(read_panel)).footer, '更新失敗 15:00:00');

    await set_visibility(page, 'visible');
    const shown = await page.evaluate(read_panel);
    assert.equal(shown.cards[0].rows[0].time, '残2h 2m・07/03 17:05');
    assert.equal(shown.footer, '最終更新 15:00:00', 'as the missed tick would have put it back');

    // shown again before a tick was due: nothing to catch up
    await tag_cards(page);
    await set_visibility(page, 'hidden');
    await set_visibility(page, 'visible');
    assert.equal(await untagged_cards(page), 0);
  } finally {
    await close();
  }
});

test('the keyboard focus stays on refresh and on the toggles after they were busy', async () => {
  const { page, close } = await live_page({ refresh_now: { value: [claude(), codex()] }, set_config: undefined });
  try {
    for (const [id, key, cmd] of [['refresh', 'Enter', 'refresh_now'], ['toggle-layout', 'Space', 'set_config'],
      ['toggle-compact', 'Space', 'set_config']]) {
      await page.evaluate(() => { delete window.__fake.auto.refresh_now; delete window.__fake.auto.set_config; });
      await page.focus(`#${id}`);
      await page.keyboard.press(key);
      await wait_pending(page, cmd);
      assert.equal(await page.evaluate((i) => document.getElementById(i).disabled, id), true, `${id} busy`);
      await page.evaluate(([c, cfg]) => window.__fake.settle(c, true, c === 'set_config'
        ? window.__fake.log().filter((x) => x.cmd === c).pop().args.cfg : cfg), [cmd, [claude(), codex()]]);
      await until(page, (i) => !document.getElementById(i).disabled, id, `${id} enabled again`);
      assert.equal(await page.evaluate(() => document.activeElement && document.activeElement.id), id, `${id} keeps the focus`);
      // a second press works at once
      await page.keyboard.press(key);
      await wait_pending(page, cmd);
      await page.evaluate(([c, cfg]) => window.__fake.settle(c, true, c === 'set_config'
        ? window.__fake.log().filter((x) => x.cmd === c).pop().args.cfg : cfg), [cmd, [claude(), codex()]]);
      await until(page, (i) => !document.getElementById(i).disabled, id, `${id} enabled after the second press`);
    }
  } finally {
    await close();
  }
});
