import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import {
  answer, bounded_settle, calls, commands, open_page, start_browser, started, stop_browser, until, wait_pending,
} from './support/harness.js';
import { claude, codex, config } from './support/fixtures.js';

before(start_browser);
after(stop_browser);

test('nothing is asked before effective_language answers; then the pieces start in order', async () => {
  const { page, close, errors } = await open_page({ auto: { get_config: { value: config() } } });
  try {
    await wait_pending(page, 'effective_language');
    // the language is still being asked: no other request may have gone out,
    // also once the page has loaded and had frames and time of its own
    await until(page, () => document.readyState === 'complete', undefined, 'the page loaded');
    await bounded_settle(page, 150);
    assert.deepEqual(await commands(page), ['effective_language']);
    assert.equal(await page.getAttribute('html', 'lang'), 'ja');

    await answer(page, 'effective_language', 'en');
    await wait_pending(page, 'refresh_now');
    const log = await commands(page);
    assert.equal(log[0], 'effective_language');
    assert.equal(log[1], 'get_config');
    // the panel subscribes only after get_config and asks for usage after that
    const order = ['get_config', 'listen:usage-updated', 'refresh_now'].map((c) => log.indexOf(c));
    assert.deepEqual([...order].sort((a, b) => a - b), order);
    assert.ok(log.includes('plugin:window|set_size'), 'sizing started');
    const refresh = (await calls(page)).find((c) => c.cmd === 'refresh_now');
    assert.deepEqual(refresh.args, { force: false });
    assert.equal(await page.textContent('#app'), 'Loading…');

    await answer(page, 'refresh_now', [claude(), codex()]);
    await until(page, () => document.querySelectorAll('.tool-card').length === 2, undefined, 'two cards');
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});

test('the language reply maps to a table: only exactly "en" is English', async () => {
  for (const [reply, lang] of [['en', 'en'], ['ja', 'ja'], ['EN', 'ja'], ['auto', 'ja'], ['', 'ja'], [null, 'ja']]) {
    const { page, close } = await open_page({
      auto: { effective_language: { value: reply }, get_config: { value: config() } },
    });
    try {
      await wait_pending(page, 'refresh_now');
      assert.equal(await page.getAttribute('html', 'lang'), lang, `reply ${JSON.stringify(reply)}`);
      const expected = lang === 'en' ? 'Minimize to tray' : 'トレイに収納';
      assert.equal(await page.getAttribute('#win-min', 'title'), expected);
    } finally {
      await close();
    }
  }
});

test('a failed language request leaves the page Japanese and starts everything', async () => {
  const { page, close } = await open_page({
    auto: { effective_language: { error: 'bridge down' }, get_config: { value: config() }, refresh_now: { value: [claude()] } },
  });
  try {
    await started(page);
    assert.equal(await page.getAttribute('html', 'lang'), 'ja');
    assert.equal(await page.textContent('.window-label'), '5時間');
    assert.ok((await commands(page)).includes('plugin:window|set_size'));
  } finally {
    await close();
  }
});

test('translation attributes in English; keys without a text; empty attributes', async () => {
  const { page, close } = await open_page({ auto: { get_config: { value: config() }, refresh_now: { value: [] } } });
  try {
    await wait_pending(page, 'effective_language');
    await page.evaluate(() => {
      const unknown = document.createElement('span');
      unknown.id = 'unknown';
      unknown.dataset.i18n = 'no_such_key';
      const blank = document.createElement('span');
      blank.id = 'blank';
      blank.setAttribute('data-i18n', '');
      blank.textContent = 'kept';
      document.body.append(unknown, blank);
    });
    await answer(page, 'effective_language', 'en');
    await started(page);
    const seen = await page.evaluate(() => ({
      title: document.querySelector('.titlebar-title').textContent,
      min: [document.getElementById('win-min').title, document.getElementById('win-min').getAttribute('aria-label')],
      close: document.getElementById('win-close').title,
      refresh: document.getElementById('refresh').getAttribute('aria-label'),
      layout: document.getElementById('toggle-layout').title,
      languages: [...document.querySelectorAll('#language option')].map((o) => o.textContent),
      label: document.querySelector('[data-i18n="language_label"]').textContent,
      threshold: document.querySelector('[data-i18n="notify_threshold_label"]').textContent,
      interval: document.querySelector('#interval-minutes option').textContent,
      save: document.getElementById('settings-save').textContent,
      trademark: document.querySelector('[data-i18n="info_trademark_body"]').textContent,
      unknown: document.getElementById('unknown').textContent,
      blank: document.getElementById('blank').textContent,
    }));
    assert.deepEqual(seen, {
      title: 'Tallymere',
      min: ['Minimize to tray', 'Minimize to tray'],
      close: 'Exit',
      refresh: 'Refresh',
      layout: 'Toggle layout (stack / side-by-side)',
      languages: ['Auto', '日本語', 'English'],
      label: '言語 | Language',
      threshold: 'Notify threshold (%)',
      interval: '3 min',
      save: 'Save',
      trademark: '"Claude" is a trademark of Anthropic and "Codex" is a trademark of OpenAI. Oxlowe is not affiliated with either company.',
      unknown: 'no_such_key',
      blank: 'kept',
    });
  } finally {
    await close();
  }
});

test('the markup carries the Japanese texts before any script runs', async () => {
  const { page, close } = await open_page();
  try {
    // effective_language is never answered here, so nothing has been translated
    await wait_pending(page, 'effective_language');
    const seen = await page.evaluate(() => ({
      min: document.getElementById('win-min').title,
      close: document.getElementById('win-close').getAttribute('aria-label'),
      tab: document.getElementById('settings-tab-general').textContent,
      cancel: document.getElementById('settings-cancel').textContent,
      about: document.querySelector('[data-i18n="info_support_body"]').textContent,
      footer_titles: [...document.querySelectorAll('#panel-view .btn--icon')].map((b) => b.hasAttribute('title')),
      panel_hidden: document.getElementById('panel-view').hidden,
      settings_hidden: document.getElementById('settings-view').hidden,
      tabs_hidden: document.getElementById('preset-tabs').hidden,
    }));
    assert.deepEqual(seen, {
      min: 'トレイに収納', close: '終了', tab: '全般', cancel: 'キャンセル', about: '',
      footer_titles: [false, false, false, false],
      panel_hidden: false, settings_hidden: true, tabs_hidden: true,
    });
  } finally {
    await close();
  }
});

test('the licence notices load from their own module into the About pane', async () => {
  const { page, close } = await open_page({ auto: { effective_language: { value: 'ja' } } });
  try {
    const text = await until(page, () => document.getElementById('info-licenses-text').textContent, undefined, 'notices');
    assert.ok(text.startsWith('Tallymere — Third-Party Licenses'));
  } finally {
    await close();
  }
});
