import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { answer, open_page, start_browser, started, stop_browser, until, wait_pending } from './support/harness.js';
import { claude, codex, config, preset_items } from './support/fixtures.js';
import { sent } from './support/live-page.js';

before(start_browser);
after(stop_browser);

async function editor_page(cfg = config(), auto = {}) {
  const handle = await open_page({
    auto: {
      effective_language: { value: 'ja' },
      get_config: { value: cfg },
      refresh_now: { value: [claude(), codex()] },
      set_config: { echo: 'cfg' },
      ...auto,
    },
  });
  await started(handle.page);
  await handle.page.click('#settings');
  await until(handle.page, () => !document.getElementById('settings-view').hidden, undefined, 'the settings view');
  await handle.page.click('#settings-tab-display');
  return handle;
}

// The editor as plain data: per block its open state, switch, name field and toggle.
const read_editor = (page) => page.evaluate(() => [...document.querySelectorAll('#preset-editor > .preset-block')].map((block) => {
  const name = block.querySelector('.preset-head > input.preset-name');
  const toggle = block.querySelector('.preset-head > button.preset-toggle');
  return {
    open: block.classList.contains('preset-block--expanded'),
    inert: block.querySelector('.preset-body').inert,
    expanded: toggle.getAttribute('aria-expanded'),
    on: block.querySelector('.preset-head > label.preset-enabled-label > input.switch[type=checkbox]').checked,
    name: name.value,
    dimmed: name.classList.contains('preset-name--disabled'),
    placeholder: name.placeholder,
    name_label: name.getAttribute('aria-label'),
    toggle_label: toggle.getAttribute('aria-label'),
  };
}));

const open_blocks = async (page) => (await read_editor(page)).map((b, i) => (b.open ? i : null)).filter((i) => i !== null);

test('three blocks with their ids, texts and attributes; the block of the active preset opens first', async () => {
  const cfg = config({ active_preset: 1 });
  cfg.presets[1] = { enabled: true, name: 'Mini', claude: preset_items(['plan']), codex: preset_items(['tool', 'bar']) };
  const { page, close, errors } = await editor_page(cfg);
  try {
    const blocks = await read_editor(page);
    assert.deepEqual(blocks.map((b) => [b.open, b.inert, b.expanded]), [[false, true, 'false'], [true, false, 'true'], [false, true, 'false']]);
    assert.deepEqual(blocks.map((b) => [b.name, b.placeholder, b.toggle_label, b.name_label]), [
      ['', '標準', '標準', '名前'], ['Mini', 'ミニマム', 'Mini', '名前'], ['', '5時間', '5時間', '名前'],
    ]);
    const structure = await page.evaluate(() => {
      const block = document.querySelectorAll('.preset-block')[1];
      const name = document.getElementById('preset-1-name');
      return {
        name: [name.type, name.maxLength, name.className],
        chevron: block.querySelector('.preset-toggle > span.preset-toggle-chevron').textContent,
        toggle_type: block.querySelector('.preset-toggle').type,
        label_text: block.querySelector('.preset-enabled-label').textContent,
        head: [...block.querySelector('thead tr').children].map((c) => [c.tagName, c.textContent]),
        rows: [...block.querySelectorAll('tbody tr')].map((r) => [
          r.cells[0].textContent,
          ...[1, 2].map((c) => { const box = r.cells[c].querySelector('input'); return `${box.id}:${box.checked}:${box.className}`; }),
        ]),
      };
    });
    assert.deepEqual(structure.name, ['text', 12, 'preset-name']);
    assert.equal(structure.chevron, '▸');
    assert.equal(structure.toggle_type, 'button');
    assert.equal(structure.label_text, '');
    assert.deepEqual(structure.head, [['TH', '項目'], ['TH', 'Claude'], ['TH', 'Codex']]);
    assert.deepEqual(structure.rows, [
      ['表示', 'preset-1-claude-tool:true:', 'preset-1-codex-tool:false:'],
      ['5時間枠', 'preset-1-claude-five_hour:true:', 'preset-1-codex-five_hour:true:'],
      ['週間枠', 'preset-1-claude-weekly:true:', 'preset-1-codex-weekly:true:'],
      ['バー', 'preset-1-claude-bar:true:', 'preset-1-codex-bar:false:'],
      ['使用率', 'preset-1-claude-percent:true:', 'preset-1-codex-percent:true:'],
      ['残り時間', 'preset-1-claude-remaining:true:', 'preset-1-codex-remaining:true:'],
      ['リセット時刻', 'preset-1-claude-reset_time:true:', 'preset-1-codex-reset_time:true:'],
      ['プラン名', 'preset-1-claude-plan:false:', 'preset-1-codex-plan:true:'],
    ]);
    // a closed body takes no clicks and no focus
    assert.equal(await page.evaluate(() => {
      document.getElementById('preset-0-claude-bar').focus();
      return document.activeElement.id;
    }), 'settings-tab-display', 'the focus stays where it was');
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});

test('the block opened first: the active preset when it is on, else the first', async () => {
  const off = (i) => { const cfg = config({ active_preset: 1 }); cfg.presets[i].enabled = false; return cfg; };
  for (const [what, cfg, expected] of [
    ['active 1, on', config({ active_preset: 1 }), [1]],
    ['active 2, on', config({ active_preset: 2 }), [2]],
    ['active 1, off', off(1), [0]],
    ['active 5', config({ active_preset: 5 }), [0]],
    ['active 1, preset 0 off too', (() => { const c = off(1); c.presets[0].enabled = false; return c; })(), [0]],
  ]) {
    const { page, close } = await editor_page(cfg);
    try {
      assert.deepEqual(await open_blocks(page), expected, what);
    } finally {
      await close();
    }
  }
});

test('the accordion opens one block at a time, and the open one closes on its own button', async () => {
  const { page, close } = await editor_page();
  try {
    for (const [click, expected] of [[0, []], [2, [2]], [1, [1]], [1, []], [0, [0]]]) {
      await page.click(`.preset-block >> nth=${click} >> .preset-toggle`);
      assert.deepEqual(await open_blocks(page), expected, `after a click on ${click}`);
      const blocks = await read_editor(page);
      assert.deepEqual(blocks.map((b) => b.inert), blocks.map((b) => !b.open));
      assert.deepEqual(blocks.map((b) => b.expanded), blocks.map((b) => String(b.open)));
    }
  } finally {
    await close();
  }
});

test('switching a preset off dims its name at once; it stays editable and is sent with its name and items', async () => {
  const { page, close } = await editor_page();
  try {
    await page.click('#preset-2-enabled');
    assert.deepEqual((await read_editor(page)).map((b) => [b.on, b.dimmed]), [[true, false], [true, false], [false, true]]);
    await page.fill('#preset-2-name', 'Off one');
    await page.click('.preset-block >> nth=2 >> .preset-toggle');
    await page.click('#preset-2-codex-plan');
    assert.equal((await read_editor(page))[2].toggle_label, '5時間', 'the button keeps its label until the next build');

    // every preset off, and the active one too: sent that way
    await page.click('#preset-0-enabled');
    await page.click('#preset-1-enabled');
    await page.click('#settings-save');
    const [call] = await sent(page, 'set_config');
    const cfg = call.args.cfg;
    assert.deepEqual(cfg.presets.map((p) => Object.keys(p)), Array(3).fill(['enabled', 'name', 'claude', 'codex']));
    assert.deepEqual(cfg.presets.map((p) => p.enabled), [false, false, false]);
    assert.equal(cfg.active_preset, 0);
    assert.deepEqual(cfg.presets[2], {
      enabled: false, name: 'Off one', claude: config().presets[2].claude,
      codex: { ...config().presets[2].codex, plan: true },
    });
    assert.deepEqual(Object.keys(cfg.presets[2].claude), ['tool', 'five_hour', 'weekly', 'bar', 'percent', 'remaining', 'reset_time', 'plan']);
  } finally {
    await close();
  }
});

test('names: sent as typed with their spaces, twelve characters at most from the keyboard', async () => {
  const { page, close } = await editor_page(config(), { set_config: undefined });
  try {
    await page.click('#preset-0-name');
    await page.keyboard.type('Thirteen char');
    assert.equal(await page.inputValue('#preset-0-name'), 'Thirteen cha');
    await page.fill('#preset-1-name', '');
    await page.click('#preset-1-name');
    await page.keyboard.type('  日本語の名前  ');
    await page.fill('#preset-2-name', '<b>x</b>');
    await page.click('#settings-save');
    await wait_pending(page, 'set_config');
    const cfg = (await sent(page, 'set_config'))[0].args.cfg;
    assert.deepEqual(cfg.presets.map((p) => p.name), ['Thirteen cha', '  日本語の名前  ', '<b>x</b>']);
    // a name typed in full and an empty one after the refill from what the back end stored
    const stored = config();
    stored.presets[0].name = 'Thirteen cha';
    stored.presets[1].name = '日本語の名前';
    stored.presets[2].name = '<b>x</b>';
    await answer(page, 'set_config', stored);
    await until(page, () => document.getElementById('settings-view').hidden, undefined, 'closed');
    assert.deepEqual((await read_editor(page)).map((b) => [b.name, b.toggle_label]),
      [['Thirteen cha', 'Thirteen cha'], ['日本語の名前', '日本語の名前'], ['<b>x</b>', '<b>x</b>']]);
    // markup in a name stays text, in the editor and on the panel
    assert.equal(await page.evaluate(() => document.querySelectorAll('#preset-editor b, #preset-tabs b').length), 0);
    assert.equal(await page.textContent('.preset-tab >> nth=2'), '<b>x</b>');
  } finally {
    await close();
  }
});

for (const [what, open_first, expected_open] of [['no block open', 0, []], ['block 2 open', 2, [2]]]) {
  test(`a language change keeps every unsaved entry and the open block (${what}); Cancel drops the entries`, async () => {
    const { page, close } = await editor_page();
    try {
      // block 0 opens first: change an item there, then close it or open block 2
      await page.click('#preset-0-claude-weekly');
      await page.click(`.preset-block >> nth=${open_first} >> .preset-toggle`);
      await page.click('#preset-1-enabled');
      await page.fill('#preset-1-name', ' Mine ');
      const boxes = () => page.evaluate(() => [...document.querySelectorAll('.preset-table input')].map((b) => b.checked));
      const before_change = await boxes();

      await page.click('#settings-tab-general');
      await page.selectOption('#language', 'en');
      await answer(page, 'resolve_language', 'en');
      await until(page, () => document.documentElement.lang === 'en', undefined, 'English');
      await page.click('#settings-tab-display');

      assert.deepEqual(await open_blocks(page), expected_open);
      assert.deepEqual((await read_editor(page)).map((b) => [b.on, b.dimmed, b.name, b.placeholder, b.toggle_label, b.name_label]), [
        [true, false, '', 'Standard', 'Standard', 'Name'],
        [false, true, ' Mine ', 'Minimal', ' Mine ', 'Name'],
        [true, false, '', '5-hour', '5-hour', 'Name'],
      ]);
      assert.deepEqual(await boxes(), before_change);
      assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('.preset-block')[0].querySelectorAll('th, td:first-child')]
        .map((c) => c.textContent)), ['Item', 'Claude', 'Codex', 'Show', '5-hour', 'Weekly', 'Bar', 'Percent', 'Remaining', 'Reset time', 'Plan']);

      // Cancel keeps them until the next opening refills from the stored settings
      await page.click('#settings-cancel');
      assert.equal((await read_editor(page))[1].name, ' Mine ');
      await page.click('#settings');
      await until(page, () => !document.getElementById('settings-view').hidden, undefined, 'reopened');
      assert.deepEqual((await read_editor(page)).map((b) => [b.on, b.name]), [[true, ''], [true, ''], [true, '']]);
      assert.deepEqual(await open_blocks(page), [0]);
    } finally {
      await close();
    }
  });
}
