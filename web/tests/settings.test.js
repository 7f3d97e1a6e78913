import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import {
  answer, bounded_settle, calls, fail, frames, handled, open_page, start_browser, started, stop_browser, until, wait_pending,
} from './support/harness.js';
import { claude, codex, config } from './support/fixtures.js';
import { live_page, sent } from './support/live-page.js';

before(start_browser);
after(stop_browser);

const shown = (page, selector) => page.evaluate((s) => {
  const e = document.querySelector(s);
  return !!e && e.getClientRects().length > 0;
}, selector);

// Rules the fake shell answers with from now on.
const rule = (page, cmd, value) => page.evaluate(([c, v]) => {
  if (v === undefined) delete window.__fake.auto[c];
  else window.__fake.auto[c] = v;
}, [cmd, value]);

async function open_dialog(page) {
  await page.click('#settings');
  await until(page, () => !document.getElementById('settings-view').hidden, undefined, 'the settings view');
}

// What the controls show, as plain data.
const read_controls = (page) => page.evaluate(() => {
  const v = (id) => document.getElementById(id);
  return {
    switches: ['claude-enabled', 'codex-enabled', 'autostart', 'always-on-top', 'show-on-startup', 'notify-enabled']
      .map((id) => v(id).checked),
    interval: v('interval-minutes').value,
    language: v('language').value,
    threshold: v('notify-threshold').value,
    names: [0, 1, 2].map((i) => v(`preset-${i}-name`)?.value),
  };
});

const selected_tab = (page) => page.evaluate(() =>
  [...document.querySelectorAll('.settings-tab')].filter((t) => t.getAttribute('aria-selected') === 'true').map((t) => t.id));

const fourteen = [
  'claude_enabled', 'codex_enabled', 'interval_minutes', 'autostart', 'always_on_top', 'show_on_startup', 'language',
  'layout', 'notify_enabled', 'notify_threshold', 'presets', 'active_preset', 'compact', 'codex_five_hour_enabled',
].sort();

test('opening fills the controls without change events, on the general tab; the interval snaps to a choice', async () => {
  const { page, close, errors } = await live_page();
  try {
    for (const [interval, shown_as] of [[4, '3'], [7.5, '5'], [12.5, '10'], [60, '15'], ['often', '3'], [10, '10']]) {
      await rule(page, 'get_config', { value: config({ interval_minutes: interval, language: 'en', notify_threshold: 42 }) });
      await open_dialog(page);
      assert.equal((await read_controls(page)).interval, shown_as, `interval ${interval}`);
      await page.click('#settings-tab-display');
      await page.click('#settings-cancel');
    }
    const controls = await read_controls(page);
    assert.deepEqual(controls, {
      switches: [true, true, true, true, true, true], interval: '10', language: 'en', threshold: '42', names: ['', '', ''],
    });
    await open_dialog(page);
    assert.deepEqual(await selected_tab(page), ['settings-tab-general'], 'opens on general whatever was left selected');
    assert.equal(await page.evaluate(() => document.getElementById('panel-view').hidden), true);
    // filling set the language select to "en" but started no preview
    assert.deepEqual(await sent(page, 'resolve_language'), []);
    assert.equal(await page.evaluate(() => document.activeElement === document.body || document.activeElement.id === 'settings'), true,
      'no control of the dialog takes the focus');
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});

test('the settings button opens the dialog before the first refresh has answered', async () => {
  const { page, close } = await open_page({
    auto: { effective_language: { value: 'en' }, get_config: { value: config() } },
  });
  try {
    await wait_pending(page, 'refresh_now');
    await page.click('#settings');
    await until(page, () => !document.getElementById('settings-view').hidden, undefined, 'the settings view');
    assert.equal(await page.textContent('#settings-tab-general'), 'General');
  } finally {
    await close();
  }
});

test('a save sends all fourteen fields, the control-less ones as loaded, the threshold by its rule', async () => {
  const loaded = config({ codex_five_hour_enabled: false, layout: 'horizontal', compact: true, active_preset: 2 });
  const { page, close } = await live_page({ get_config: { value: loaded }, set_config: { echo: 'cfg' } });
  try {
    for (const [typed, expected] of [['150', 100], ['-5', 1], ['', 80], ['1e400', 80], ['0.5', 1], ['37', 37]]) {
      await open_dialog(page);
      await page.click('#settings-tab-notify');
      await page.fill('#notify-threshold', typed);
      await page.click('#settings-save');
      await until(page, () => document.getElementById('settings-view').hidden, undefined, 'closed after the save');
      const cfg = (await sent(page, 'set_config')).pop().args.cfg;
      assert.deepEqual(Object.keys(cfg).sort(), fourteen);
      assert.equal(cfg.notify_threshold, expected, `threshold typed ${JSON.stringify(typed)}`);
      assert.deepEqual(
        [cfg.codex_five_hour_enabled, cfg.layout, cfg.compact, cfg.active_preset], [false, 'horizontal', true, 2]);
    }
    // every control changed reaches the record
    await open_dialog(page);
    for (const id of ['autostart', 'always-on-top', 'show-on-startup', 'codex-enabled']) await page.click(`#${id}`);
    await page.selectOption('#interval-minutes', '15');
    await page.click('#settings-tab-notify');
    await page.click('#notify-enabled');
    await page.click('#settings-save');
    const cfg = (await sent(page, 'set_config')).pop().args.cfg;
    assert.deepEqual(
      [cfg.claude_enabled, cfg.codex_enabled, cfg.interval_minutes, cfg.autostart, cfg.always_on_top, cfg.show_on_startup, cfg.notify_enabled],
      [true, false, 15, false, false, false, false]);
    assert.deepEqual(cfg.presets, loaded.presets);
  } finally {
    await close();
  }
});

test('a record missing fields is sent with the reader defaults for them', async () => {
  const sparse = config();
  for (const key of ['codex_five_hour_enabled', 'layout', 'compact', 'active_preset']) delete sparse[key];
  const { page, close } = await live_page({ get_config: { value: sparse }, set_config: { echo: 'cfg' } });
  try {
    await open_dialog(page);
    await page.click('#settings-save');
    const cfg = (await sent(page, 'set_config'))[0].args.cfg;
    assert.deepEqual(
      [cfg.codex_five_hour_enabled, cfg.layout, cfg.compact, cfg.active_preset], [true, 'vertical', false, 0]);
  } finally {
    await close();
  }
});

test('a refused save shows the error and keeps the dialog and its entries; two quick clicks send one save', async () => {
  const { page, close } = await live_page();
  try {
    await open_dialog(page);
    await page.click('#settings-tab-notify');
    await page.fill('#notify-threshold', '50.5');
    await page.click('#settings-save');
    await page.click('#settings-save');
    await wait_pending(page, 'set_config');
    assert.equal((await sent(page, 'set_config')).length, 1, 'the second click is dropped');
    assert.equal((await sent(page, 'set_config'))[0].args.cfg.notify_threshold, 50.5, 'a fraction is sent as a fraction');
    await fail(page, 'set_config', 'invalid args `cfg` for command `set_config`: invalid type: floating point `50.5`, expected u32');
    await until(page, () => !document.getElementById('settings-error').hidden, undefined, 'the error line');
    assert.equal(await page.textContent('#settings-error'), '設定の保存に失敗しました');
    assert.equal(await shown(page, '#settings-view'), true);
    assert.deepEqual(await selected_tab(page), ['settings-tab-notify']);
    assert.equal(await page.inputValue('#notify-threshold'), '50.5');

    // free again after the failure; a good save closes and clears the line
    await page.fill('#notify-threshold', '50');
    await page.click('#settings-save');
    await wait_pending(page, 'set_config');
    await answer(page, 'set_config', config({ notify_threshold: 50 }));
    await until(page, () => document.getElementById('settings-view').hidden, undefined, 'closed');
    assert.equal(await page.evaluate(() => document.getElementById('settings-error').hidden), true);
  } finally {
    await close();
  }
});

test('a start at logon the back end could not change: the dialog stays open on what is in effect and says why', async () => {
  const reason = 'cannot make the folder /home/u/.config/autostart: Not a directory';
  for (const [lang, line] of [['ja', 'ログオン時の自動起動を変更できませんでした'], ['en', 'Could not change start on logon']]) {
    const { page, close } = await live_page({
      effective_language: { value: lang },
      get_config: { value: config({ autostart: false }) },
      set_config: { error: `ログオン時の自動起動を変更できませんでした: ${reason}` },
    });
    try {
      await open_dialog(page);
      await page.click('#autostart');
      await page.selectOption('#interval-minutes', '10');
      // what the back end stored: the new interval, start at logon still off
      await rule(page, 'get_config', { value: config({ autostart: false, interval_minutes: 10, layout: 'horizontal' }) });
      await page.click('#settings-save');
      await until(page, () => !document.getElementById('settings-error').hidden, undefined, 'the error line');
      assert.equal(await page.textContent('#settings-error'), `${line}: ${reason}`, lang);
      assert.equal(await shown(page, '#settings-view'), true, 'the dialog stays open');
      await until(page, () => !document.getElementById('autostart').checked, undefined, 'start at logon as it is');
      assert.equal(await page.inputValue('#interval-minutes'), '10');
      assert.equal(await page.evaluate(() => document.body.classList.contains('layout-horizontal')), true,
        'the panel takes the stored settings');
    } finally {
      await close();
    }
  }
});

test('a save failing in the back end (store not saved) shows the error line', async () => {
  const { page, close } = await live_page({ set_config: { error: 'failed to save the settings: disk full' } });
  try {
    await open_dialog(page);
    await page.click('#settings-save');
    await until(page, () => !document.getElementById('settings-error').hidden, undefined, 'the error line');
    assert.equal(await page.textContent('#settings-error'), '設定の保存に失敗しました');
    assert.equal(await shown(page, '#settings-view'), true);
  } finally {
    await close();
  }
});

test('without settings ever loaded a save sends nothing; a later load is used for the next one', async () => {
  const { page, close } = await live_page({ get_config: { error: 'store unreadable' } });
  try {
    await open_dialog(page);
    assert.deepEqual(await read_controls(page), {
      switches: [false, false, false, false, false, false], interval: '3', language: 'auto', threshold: '', names: [undefined, undefined, undefined],
    });
    await page.click('#settings-tab-notify');
    await page.click('#settings-save');
    assert.equal(await page.textContent('#settings-error'), '設定の保存に失敗しました');
    assert.deepEqual(await selected_tab(page), ['settings-tab-notify'], 'the tab stays');
    assert.deepEqual(await sent(page, 'set_config'), []);

    // loaded once, then a failing load: the controls keep the earlier fill
    await page.click('#settings-cancel');
    await rule(page, 'get_config', { value: config({ codex_five_hour_enabled: false, interval_minutes: 10 }) });
    await open_dialog(page);
    assert.equal(await page.evaluate(() => document.getElementById('settings-error').hidden), true, 'opening clears the line');
    await page.click('#settings-cancel');
    await rule(page, 'get_config', { error: 'store unreadable' });
    await open_dialog(page);
    assert.equal((await read_controls(page)).interval, '10');
    await page.click('#settings-save');
    const cfg = (await sent(page, 'set_config'))[0].args.cfg;
    assert.equal(cfg.codex_five_hour_enabled, false);
  } finally {
    await close();
  }
});

test('both tools off: the general tab, the no-target line, nothing sent; a tool switch hides the line', async () => {
  const { page, close } = await live_page({ set_config: { echo: 'cfg' } });
  try {
    await open_dialog(page);
    await page.click('#claude-enabled');
    await page.click('#codex-enabled');
    await page.click('#settings-tab-notify');
    await page.click('#settings-save');
    assert.deepEqual(await selected_tab(page), ['settings-tab-general']);
    assert.equal(await page.textContent('#settings-error'), '監視対象を1つ以上選択してください');
    assert.deepEqual(await sent(page, 'set_config'), []);

    // the line stays in sight on every tab, also on those taller than the window
    for (const tab of ['notify', 'display', 'info', 'general']) {
      await page.click(`#settings-tab-${tab}`);
      const seen = await page.evaluate(() => {
        const line = document.getElementById('settings-error');
        const r = line.getBoundingClientRect();
        return r.height > 0 && document.elementFromPoint(r.left + 8, r.top + r.height / 2) === line;
      });
      assert.equal(seen, true, `error in sight on ${tab}`);
    }

    // turning a tool on, or off again, hides the line
    for (const id of ['#codex-enabled', '#codex-enabled']) {
      await page.click('#settings-save');
      if ((await sent(page, 'set_config')).length) break;
      assert.equal(await page.evaluate(() => document.getElementById('settings-error').hidden), false);
      await page.click(id);
      assert.equal(await page.evaluate(() => document.getElementById('settings-error').hidden), true, `after ${id}`);
    }
  } finally {
    await close();
  }
});

test('a good save refills the form, applies the saved settings to the panel and takes the saved language', async () => {
  const { page, close } = await live_page();
  try {
    await rule(page, 'effective_language', undefined);
    await open_dialog(page);
    await page.selectOption('#language', 'en');
    await answer(page, 'resolve_language', 'en');
    await page.click('#settings-tab-display');
    await page.fill('#preset-1-name', '  Short  ');
    await page.click('#settings-save');
    await wait_pending(page, 'set_config');
    assert.equal((await sent(page, 'set_config'))[0].args.cfg.presets[1].name, '  Short  ', 'the name as typed');

    const stored = config({ language: 'en', layout: 'horizontal', interval_minutes: 15 });
    stored.presets[1].name = 'Short';
    await answer(page, 'set_config', stored);
    await wait_pending(page, 'effective_language');
    assert.equal(await page.evaluate(() => document.getElementById('settings-view').hidden), true);
    assert.equal(await page.evaluate(() => document.body.className), 'layout-horizontal', 'the panel took the saved layout');
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('.preset-tab')].map((t) => t.textContent)),
      ['Standard', 'Short', '5-hour']);
    await answer(page, 'effective_language', 'ja');
    await until(page, () => document.documentElement.lang === 'ja', undefined, 'the saved language');
    assert.equal(await page.textContent('#settings-tab-general'), '全般');
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('.preset-tab')].map((t) => t.textContent)),
      ['標準', 'Short', '5時間']);
    const controls = await read_controls(page);
    assert.equal(controls.interval, '15');
    assert.deepEqual(controls.names, ['', 'Short', ''], 'the refill shows the stored name');
  } finally {
    await close();
  }
});

test('the latest language preview wins, whichever answer comes first', async () => {
  const { page, close } = await live_page();
  try {
    await open_dialog(page);
    await page.selectOption('#language', 'en');
    await page.selectOption('#language', 'ja');
    const asked = (await sent(page, 'resolve_language')).map((c) => c.args.lang);
    assert.deepEqual(asked, ['en', 'ja']);
    // answer the "ja" request first, then the older "en" one
    await page.evaluate(() => {
      const [older, newer] = window.__fake.calls.filter((c) => c.cmd === 'resolve_language');
      newer.settled = 'resolved';
      newer.resolve('ja');
      older.settled = 'resolved';
      older.resolve('en');
    });
    // both answers have been taken by the page; anything they set off has had its turn
    await handled(page, 'resolve_language');
    await bounded_settle(page);
    assert.equal(await page.getAttribute('html', 'lang'), 'ja');
    assert.equal(await page.textContent('#settings-cancel'), 'キャンセル');

    await page.selectOption('#language', 'en');
    await answer(page, 'resolve_language', 'en');
    await until(page, () => document.documentElement.lang === 'en', undefined, 'the preview');
    assert.equal(await page.textContent('#settings-tab-notify'), 'Notifications');
    assert.equal(await page.textContent('#panel-view .empty, #app .tool-card .window-label'), '5-hour', 'the panel re-rendered');
    assert.deepEqual(await sent(page, 'set_config'), [], 'nothing saved');
  } finally {
    await close();
  }
});

for (const [how, leave] of [
  ['Cancel', (page) => page.click('#settings-cancel')],
  ['Escape', (page) => page.press('#interval-minutes', 'Escape')],
]) {
  test(`${how} closes at once and returns the page to the stored language, also past a late preview`, async () => {
    const { page, close } = await live_page();
    try {
      await open_dialog(page);
      await page.click('#claude-enabled');
      await page.click('#codex-enabled');
      await page.click('#settings-save');
      await page.selectOption('#language', 'en');
      await answer(page, 'resolve_language', 'en');
      await until(page, () => document.documentElement.lang === 'en', undefined, 'the preview');

      // another preview still unanswered when the user leaves
      await page.selectOption('#language', 'auto');
      await leave(page);
      assert.equal(await page.evaluate(() => document.getElementById('settings-view').hidden), true, 'closed before any answer');
      assert.equal(await page.evaluate(() => document.getElementById('settings-error').hidden), true, 'line cleared');
      // the restore is answered at once (by the fake's rule), the preview after it
      await answer(page, 'resolve_language', 'en');
      // the restore and the late preview have both been taken by the page
      await handled(page, 'effective_language');
      await handled(page, 'resolve_language');
      await bounded_settle(page);
      assert.equal(await page.getAttribute('html', 'lang'), 'ja');
      assert.equal(await page.getAttribute('#settings', 'title'), '設定');
      assert.deepEqual(await sent(page, 'set_config'), []);
    } finally {
      await close();
    }
  });
}

test('Escape does nothing while the focus is outside the settings view', async () => {
  const { page, close } = await live_page();
  try {
    await open_dialog(page);
    await page.evaluate(() => document.activeElement.blur());
    await page.keyboard.press('Escape');
    await page.focus('#win-min');
    await page.keyboard.press('Escape');
    assert.equal(await shown(page, '#settings-view'), true);
    assert.deepEqual(await sent(page, 'effective_language').then((c) => c.length), 1, 'only the start-up one');
  } finally {
    await close();
  }
});

test('tabs: one tab stop that the arrow keys, Home and End move; other keys are left alone', async () => {
  const { page, close } = await live_page();
  try {
    await open_dialog(page);
    const tab_stops = () => page.evaluate(() =>
      [...document.querySelectorAll('.settings-tab')].filter((t) => t.tabIndex === 0).map((t) => t.id));
    assert.deepEqual(await tab_stops(), ['settings-tab-general']);
    await page.focus('#settings-tab-general');
    for (const [key, expected] of [
      ['ArrowLeft', 'info'], ['ArrowRight', 'general'], ['ArrowRight', 'notify'], ['End', 'info'],
      ['Home', 'general'], ['ArrowDown', 'general'], ['ArrowUp', 'general'], ['Shift+ArrowRight', 'notify'],
    ]) {
      await page.keyboard.press(key);
      const focus = await page.evaluate(() => document.activeElement.id);
      assert.equal(focus, `settings-tab-${expected}`, `${key} focuses`);
      assert.deepEqual(await selected_tab(page), [`settings-tab-${expected}`], `${key} selects`);
      assert.deepEqual(await tab_stops(), [`settings-tab-${expected}`]);
      assert.equal(await page.evaluate((t) => document.getElementById(`settings-panel-${t}`).hidden, expected), false);
    }
    assert.equal(await page.evaluate(() =>
      document.querySelectorAll('.settings-panel:not([hidden])').length), 1);
  } finally {
    await close();
  }
});

test('the window takes the height of the tallest measured tab when the dialog opens, and keeps it', async () => {
  const { page, close } = await live_page({ get_config: { value: config({ active_preset: 1 }) } });
  try {
    await open_dialog(page);
    const expected = await page.evaluate(() => {
      const view = document.getElementById('settings-view');
      view.classList.add('measuring');
      const heights = {};
      for (const tab of ['general', 'notify', 'display', 'info']) {
        document.querySelectorAll('.settings-panel').forEach((p) => { p.hidden = p.id !== `settings-panel-${tab}`; });
        heights[tab] = view.getBoundingClientRect().height;
      }
      document.querySelectorAll('.settings-panel').forEach((p) => { p.hidden = p.id !== 'settings-panel-general'; });
      view.classList.remove('measuring');
      const bar = document.querySelector('.titlebar').getBoundingClientRect().height;
      return { height: Math.ceil(bar + Math.ceil(Math.max(heights.general, heights.notify, heights.display))), heights };
    });
    assert.ok(expected.heights.info > expected.heights.display, 'the About tab is taller and left out');
    const last_size = () => until(page, (h) => {
      const s = window.__fake.log().filter((c) => c.cmd === 'plugin:window|set_size').pop();
      return s && s.args.width === 320 && s.args.height === h && s;
    }, expected.height, `a 320 x ${expected.height} window`);
    await last_size();
    const count = (await sent(page, 'plugin:window|set_size')).length;
    // each tab shown and through the rendering steps in which the size observers see it
    for (const tab of ['notify', 'display', 'info', 'general']) {
      await page.click(`#settings-tab-${tab}`);
      await until(page, (t) => !document.getElementById(`settings-panel-${t}`).hidden, tab, `the ${tab} tab`);
      await frames(page);
    }
    await bounded_settle(page);
    assert.equal((await sent(page, 'plugin:window|set_size')).length, count, 'switching tabs does not resize');
    // the measurement left the first preset block open only while it measured
    assert.deepEqual(await page.evaluate(() =>
      [...document.querySelectorAll('.preset-block--expanded')].map((b) => b.querySelector('.preset-name').id)), ['preset-1-name']);
  } finally {
    await close();
  }
});

test('Cancel during a save closes at once; the save goes on and its answer or failure still lands', async () => {
  const { page, close } = await live_page();
  try {
    await open_dialog(page);
    await page.click('#autostart');
    await page.click('#settings-save');
    await wait_pending(page, 'set_config');
    await page.click('#settings-cancel');
    assert.equal(await page.evaluate(() => document.getElementById('settings-view').hidden), true);
    await answer(page, 'set_config', config({ autostart: false, layout: 'horizontal' }));
    await until(page, () => document.body.classList.contains('layout-horizontal'), undefined, 'the saved layout on the panel');

    // a failing one writes its line into the closed dialog; the next opening clears it
    await rule(page, 'get_config', { value: config({ autostart: false }) });
    await open_dialog(page);
    assert.equal(await page.isChecked('#autostart'), false);
    await page.click('#settings-save');
    await wait_pending(page, 'set_config');
    await page.keyboard.press('Escape');
    await fail(page, 'set_config', 'boom');
    await until(page, () => document.getElementById('settings-error').textContent !== '', undefined, 'the line written');
    assert.equal(await page.evaluate(() => document.getElementById('settings-view').hidden), true);
    await open_dialog(page);
    assert.equal(await page.evaluate(() => document.getElementById('settings-error').hidden), true);
  } finally {
    await close();
  }
});
