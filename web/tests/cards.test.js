import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { emit, open_page, start_browser, started, stop_browser, until } from './support/harness.js';
import { at, claude, codex, config, failed, preset_items } from './support/fixtures.js';
import { read_panel } from './support/read-panel.js';

before(start_browser);
after(stop_browser);

// Opens the page with `list` as the first refresh's answer and reads the panel.
async function show(list, { lang = 'ja', cfg = config() } = {}) {
  const handle = await open_page({
    auto: {
      effective_language: { value: lang },
      get_config: cfg ? { value: cfg } : { error: 'store unreadable' },
      refresh_now: { value: list },
    },
  });
  try {
    await started(handle.page);
    assert.deepEqual(handle.errors, []);
    return await handle.page.evaluate(read_panel);
  } finally {
    await handle.close();
  }
}

const with_five_hour = (used_percent, resets_at = at(7200)) =>
  claude({ five_hour: { used_percent, resets_at, window_seconds: 18000 } });

test('percent text rounds halves up; the bar is clamped; its colour follows the raw value', async () => {
  const cases = [
    [79.6, '80%', '79.6%', 'var(--warn)'],
    [80, '80%', '80%', 'var(--danger)'],
    [49.99, '50%', '49.99%', 'var(--safe)'],
    [50, '50%', '50%', 'var(--warn)'],
    [12.5, '13%', '12.5%', 'var(--safe)'],
    [0.5, '1%', '0.5%', 'var(--safe)'],
    [123.4, '123%', '100%', 'var(--danger)'],
    [-2.4, '-2%', '0%', 'var(--safe)'],
  ];
  const panel = await show(cases.map(([p]) => with_five_hour(p)));
  const seen = panel.cards.map((c) => [c.rows[0].pct, c.rows[0].bar.width, c.rows[0].bar.color]);
  assert.deepEqual(seen, cases.map(([, pct, width, color]) => [pct, width, color]));
});

test('countdowns and reset times: boundaries, a past reset, minute rounding', async () => {
  // the page's clock stands at 15:00:00 in Tokyo
  const cases = [
    [at(59), '残0m・07/03 15:01', '0m left・Jul 3, 3:01 PM'],
    [at(3599), '残59m・07/03 16:00', '59m left・Jul 3, 4:00 PM'],
    [at(3600), '残1h 0m・07/03 16:00', '1h 0m left・Jul 3, 4:00 PM'],
    [at(-600), '残0m・07/03 14:50', '0m left・Jul 3, 2:50 PM'],
    [at(30 * 3600), '残30h 0m・07/04 21:00', '30h 0m left・Jul 4, 9:00 PM'],
    ['2026-07-03T06:04:30Z', '残4m・07/03 15:05', '4m left・Jul 3, 3:05 PM'],
    ['2026-07-03T06:04:29.999Z', '残4m・07/03 15:04', '4m left・Jul 3, 3:04 PM'],
    ['2026-07-03T08:05:00.512301789Z', '残2h 5m・07/03 17:05', '2h 5m left・Jul 3, 5:05 PM'],
    // a year past 9999 comes with its sign
    ['+10000-01-01T00:00:00Z', '残69894234h 0m・01/01 09:00', '69894234h 0m left・Jan 1, 9:00 AM'],
  ];
  const list = cases.map(([resets_at]) => with_five_hour(40, resets_at));
  for (const [lang, column] of [['ja', 1], ['en', 2]]) {
    const panel = await show(list, { lang });
    // en-US puts a narrow no-break space before the marker; read_panel folds it
    assert.deepEqual(panel.cards.map((c) => c.rows[0].time), cases.map((c) => c[column]), lang);
  }
});

test('the items of the active preset choose what a card shows', async () => {
  const only = (on) => preset_items(['tool', 'five_hour', 'weekly', 'bar', 'percent', 'remaining', 'reset_time', 'plan']
    .filter((k) => !on.includes(k)));
  const cases = [
    // [items on, expected rows of a Claude card]
    [['tool', 'five_hour', 'weekly', 'percent', 'reset_time'], [
      { label: '5時間', pct: '37%', bar: undefined, time: '07/03 17:05' },
      { label: '1週間', pct: '13%', bar: undefined, time: '07/07 13:00' },
    ]],
    // the weekly window never shows a countdown
    [['tool', 'five_hour', 'weekly', 'remaining'], [
      { label: '5時間', pct: undefined, bar: undefined, time: '残2h 5m' },
      { label: '1週間', pct: undefined, bar: undefined, time: undefined },
    ]],
    [['tool', 'weekly', 'bar'], [
      { label: '1週間', pct: undefined, bar: { width: '12.5%', color: 'var(--safe)' }, time: undefined },
    ]],
  ];
  for (const [on, rows] of cases) {
    const cfg = config();
    cfg.presets[0].claude = only(on);
    const panel = await show([claude()], { cfg });
    assert.deepEqual(panel.cards[0].rows, rows, on.join(','));
    assert.equal(panel.cards[0].plan, undefined);
  }
});

test('header badges, plan text and the has_ flags', async () => {
  const panel = await show([
    claude({ stale: true, limit_reached: true, plan: 'max' }),
    claude({ stale: true, plan: '' }),
    codex({ has_five_hour: false }),
    codex({ has_weekly: false, limit_reached: true }),
  ]);
  const [both, stale, no_five, no_weekly] = panel.cards;
  // fetched at 14:59:12 local, shown rounded to the minute
  assert.deepEqual(both.badges, ['limit-badge:上限到達', 'rate-badge:レート制限中 14:59']);
  assert.equal(both.plan, 'max');
  assert.deepEqual(stale.badges, ['rate-badge:レート制限中 14:59']);
  assert.equal(stale.plan, '', 'an empty plan still gets its badge');
  assert.deepEqual(no_five.rows.map((r) => r.label), ['1週間']);
  assert.deepEqual(no_weekly.rows.map((r) => r.label), ['5時間']);
  assert.deepEqual(no_weekly.badges, ['limit-badge:上限到達']);
  assert.deepEqual([both.name, no_five.name, no_five.tool], ['Claude', 'Codex', 'codex']);
});

test('every status other than ok shows its line instead of the windows', async () => {
  const statuses = [
    [{ kind: 'auth_expired' }, 'status-line status-auth_expired', '認証切れ', 'Auth expired'],
    [{ kind: 'not_installed' }, 'status-line status-not_installed', '未検出', 'Not found'],
    [{ kind: 'rate_limited' }, 'status-line status-rate_limited', 'レート制限中', 'Rate limited'],
    [{ kind: 'fetch_error', message: 'HTTP 500 Internal Server Error' }, 'status-line status-fetch_error',
      '取得失敗（HTTP 500 Internal Server Error）', 'Fetch error（HTTP 500 Internal Server Error）'],
    [{ kind: 'fetch_error', message: 'missing rate_limit' }, 'status-line status-fetch_error',
      '取得失敗（missing rate_limit）', 'Fetch error（missing rate_limit）'],
    [{ kind: 'fetch_error', message: '' }, 'status-line status-fetch_error', '取得失敗', 'Fetch error'],
    [{ kind: 'fetch_error' }, 'status-line status-fetch_error', '取得失敗', 'Fetch error'],
  ];
  const list = statuses.map(([status]) => failed('codex', status));
  for (const [lang, column] of [['ja', 2], ['en', 3]]) {
    for (const compact of [false, true]) {
      const panel = await show(list, { lang, cfg: config({ compact }) });
      assert.deepEqual(
        panel.cards.map((c) => [c.status, c.rows, c.grid]),
        statuses.map((s) => [{ class: s[1], text: s[column] }, undefined, undefined]),
        `${lang} compact=${compact}`,
      );
      assert.equal(panel.cards[0].plan, 'unknown', 'the header stays');
    }
  }
});

test('compact view: four cells per line, a bar after each line', async () => {
  const panel = await show([claude(), codex({ has_five_hour: false })], { cfg: config({ compact: true }) });
  assert.deepEqual(panel.cards[0].grid, [
    ['5時間', '37%', '残2h 5m', '17:05'],
    { bar: { width: '37%', color: 'var(--safe)' } },
    // the weekly line never has a time left, even with remaining on
    ['1週間', '13%', '', '07/07 13:00'],
    { bar: { width: '12.5%', color: 'var(--safe)' } },
  ]);
  assert.deepEqual(panel.cards[1].grid, [['1週間', '81%', '', '07/09 09:00'], { bar: { width: '81%', color: 'var(--danger)' } }]);
  assert.equal(panel.cards[0].rows, undefined);

  const cfg = config({ compact: true });
  cfg.presets[0].claude = preset_items(['bar', 'percent', 'reset_time']);
  const sparse = await show([claude()], { cfg, lang: 'en' });
  assert.deepEqual(sparse.cards[0].grid, [['5-hour', '', '2h 5m left', ''], ['Weekly', '', '', '']]);
});

test('which cards show: tool off in the preset, an empty list, no configuration', async () => {
  const one_off = config();
  one_off.presets[0].claude = preset_items(['tool']);
  assert.deepEqual((await show([claude(), codex()], { cfg: one_off })).cards.map((c) => c.tool), ['codex']);

  const both_off = config();
  both_off.presets[0].claude = preset_items(['tool']);
  both_off.presets[0].codex = preset_items(['tool']);
  const none = await show([claude(), codex()], { cfg: both_off });
  assert.deepEqual([none.cards, none.message], [[], '監視対象がありません']);

  const empty = await show([], { lang: 'en' });
  assert.deepEqual([empty.cards, empty.message], [[], 'No tools to monitor']);

  // without a configuration every item is shown and there are no tabs
  const bare = await show([claude()], { cfg: null });
  assert.equal(bare.cards[0].rows.length, 2);
  assert.equal(bare.cards[0].plan, 'max');
  assert.equal(bare.tabs, null);
  assert.equal(bare.body, '');
});

test('preset tabs: hidden with one enabled preset, display names otherwise', async () => {
  const single = config();
  single.presets[1].enabled = false;
  single.presets[2].enabled = false;
  assert.equal((await show([claude()], { cfg: single })).tabs, null);

  const two = config({ active_preset: 2 });
  two.presets[0].enabled = false;
  two.presets[2].name = 'Work';
  assert.deepEqual((await show([claude()], { cfg: two })).tabs, ['ミニマム', 'Work*']);
  assert.deepEqual((await show([claude()], { cfg: config(), lang: 'en' })).tabs, ['Standard*', 'Minimal', '5-hour']);
});

test('event payloads render as they come; anything but a list is an empty list', async () => {
  const { page, close } = await open_page({
    auto: { effective_language: { value: 'ja' }, get_config: { value: config() }, refresh_now: { value: [claude()] } },
  });
  try {
    await started(page);
    await emit(page, 'usage-updated', [claude(), codex()]);
    assert.equal((await page.evaluate(read_panel)).cards.length, 2);
    await emit(page, 'usage-updated', null);
    const panel = await page.evaluate(read_panel);
    assert.deepEqual([panel.cards, panel.message, panel.footer], [[], '監視対象がありません', '最終更新 15:00:00']);
  } finally {
    await close();
  }
});

test('a first refresh that fails shows its message until a list arrives', async () => {
  const { page, close } = await open_page({
    clock: 'manual',
    auto: { effective_language: { value: 'en' }, get_config: { value: config() }, refresh_now: { error: 'boom' } },
  });
  try {
    await started(page);
    assert.equal((await page.evaluate(read_panel)).message, 'Failed to load');
    // the minute re-render keeps it rather than claiming nothing is monitored
    await page.clock.runFor(60000);
    assert.equal((await page.evaluate(read_panel)).message, 'Failed to load');
    await emit(page, 'usage-updated', [codex()]);
    await until(page, () => document.querySelectorAll('.tool-card').length === 1, undefined, 'a card');
  } finally {
    await close();
  }
});

test('English times follow a change of the time zone while the page runs', async () => {
  const handle = await open_page({
    clock: 'manual',
    timezone: null,
    auto: {
      effective_language: { value: 'en' },
      get_config: { value: config() },
      refresh_now: { value: [claude(), codex()] },
    },
  });
  try {
    const cdp = await handle.context.newCDPSession(handle.page);
    await cdp.send('Emulation.setTimezoneOverride', { timezoneId: 'Asia/Tokyo' });
    await handle.page.reload();
    await started(handle.page);
    const times = async () => (await handle.page.evaluate(read_panel)).cards.map((c) => c.rows.map((r) => r.time));
    assert.deepEqual((await times())[0], ['2h 5m left・Jul 3, 5:05 PM', 'Jul 7, 1:00 PM']);
    await cdp.send('Emulation.setTimezoneOverride', { timezoneId: 'America/New_York' });
    await handle.page.clock.runFor(60000);  // the minute re-render
    assert.deepEqual(await times(), [
      ['2h 4m left・Jul 3, 4:05 AM', 'Jul 7, 12:00 AM'],
      ['3h 41m left・Jul 3, 5:42 AM', 'Jul 8, 8:00 PM'],
    ]);
    assert.equal((await handle.page.evaluate(read_panel)).footer, 'Updated 2:00:00 AM');
  } finally {
    await handle.close();
  }
});
