// The About pane: version line, documents in the page's language, the
// licence notices module and what happens when it cannot be loaded.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import {
  answer, bounded_settle, dist, fail, open_page, poll, start_browser, started, stop_browser, until, wait_pending,
} from './support/harness.js';
import { claude, codex, config } from './support/fixtures.js';

before(start_browser);
after(stop_browser);

const NOTICES = 'assets/THIRD-PARTY-NOTICES-B3Gsaz8n.js';

async function live_page(auto = {}, { block_notices = false, language = 'ja' } = {}) {
  // requests for the notices module: refused, and failed as the page sees them
  const blocked = { count: 0, failed: 0 };
  const handle = await open_page({
    prepare: async (context) => {
      if (!block_notices) return;
      context.on('requestfailed', (request) => {
        if (request.url().includes(NOTICES)) blocked.failed += 1;
      });
      await context.route(`**/${NOTICES}*`, (route) => {
        blocked.count += 1;
        return route.abort();
      });
    },
    auto: {
      effective_language: { value: language },
      get_config: { value: config() },
      refresh_now: { value: [claude(), codex()] },
      ...auto,
    },
  });
  handle.blocked = blocked;
  await started(handle.page);
  return handle;
}

const text = (page, id) => page.evaluate((i) => document.getElementById(i).textContent, id);

async function preview(page, lang) {
  if (await page.isHidden('#settings-view')) await page.click('#settings');
  await until(page, () => !document.getElementById('settings-view').hidden, undefined, 'the settings view');
  await page.selectOption('#language', lang);
  await answer(page, 'resolve_language', lang);
  await until(page, (l) => document.documentElement.lang === l, lang, 'the preview');
}

test('the version line is empty until the shell answers, then follows the language', async () => {
  const { page, close } = await live_page({ 'plugin:app|version': undefined }, { language: 'en' });
  try {
    await wait_pending(page, 'plugin:app|version');
    assert.equal(await text(page, 'info-version'), '');
    await answer(page, 'plugin:app|version', '1.1.1');
    await until(page, () => document.getElementById('info-version').textContent !== '', undefined, 'the version');
    assert.equal(await text(page, 'info-version'), 'Version 1.1.1');
    await preview(page, 'ja');
    assert.equal(await text(page, 'info-version'), 'バージョン 1.1.1');
  } finally {
    await close();
  }
});

test('a failed version command leaves the line empty for good, also after a language change', async () => {
  const { page, close } = await live_page({ 'plugin:app|version': { error: 'refused' } });
  try {
    await preview(page, 'en');
    assert.equal(await text(page, 'info-version'), '');
    const asked = await page.evaluate(() => window.__fake.log().filter((c) => c.cmd === 'plugin:app|version').length);
    assert.equal(asked, 1);
  } finally {
    await close();
  }
});

test('the documents are ready at start-up and change language in place; an open box stays open', async () => {
  const { page, close } = await live_page();
  try {
    const notices = (await import(`${dist}${NOTICES}`)).default;
    await until(page, () => document.getElementById('info-licenses-text').textContent !== '', undefined, 'the notices');
    assert.equal(await text(page, 'info-licenses-text'), notices, 'the notices as stored, no rendering');
    assert.match(await page.innerHTML('#info-eula-text'), /^<div class="md-h md-h1">Tallymere 利用規約/);
    assert.match(await page.innerHTML('#info-privacy-text'), /^<div class="md-h md-h1">Tallymere プライバシーポリシー/);
    const link = await page.$eval('.info-support-link', (a) => [a.getAttribute('href'), a.target, a.rel]);
    assert.deepEqual(link, ['https://ko-fi.com/oxlowe', '_blank', 'noopener']);

    await page.evaluate(() => { document.querySelectorAll('.info-doc')[0].open = true; });
    await preview(page, 'en');
    assert.match(await page.innerHTML('#info-eula-text'), /^<div class="md-h md-h1">Tallymere End-User License Agreement/);
    assert.match(await page.innerHTML('#info-privacy-text'), /^<div class="md-h md-h1">Tallymere Privacy Policy/);
    assert.deepEqual(await page.$$eval('.info-doc', (d) => d.map((x) => x.open)), [true, false, false]);
    assert.equal(await text(page, 'info-licenses-text'), notices);
  } finally {
    await close();
  }
});

test('a notices module that cannot be loaded leaves the box empty and silent; the next language change loads it', async () => {
  const handle = await live_page({}, { block_notices: true });
  const { page, close, errors } = handle;
  // The refused loads have failed; what the page makes of the failure has had its turn.
  const refused = async (n) => {
    await poll(() => handle.blocked.failed >= n, `${n} failed loads of the notices`);
    await bounded_settle(page);
  };
  try {
    await refused(1);
    assert.equal(handle.blocked.count, 1);
    assert.equal(await text(page, 'info-licenses-text'), '');

    await preview(page, 'en');
    // a second load under an address of its own: the page took the first failure
    await refused(2);
    assert.equal(handle.blocked.count, 2, 'tried again');
    assert.equal(await text(page, 'info-licenses-text'), '', 'still blocked');
    assert.equal(await page.isHidden('#settings-error'), true);

    await handle.context.unroute(`**/${NOTICES}*`);
    await preview(page, 'ja');
    await until(page, () => document.getElementById('info-licenses-text').textContent !== '', undefined, 'the retry');
    assert.match(await text(page, 'info-licenses-text'), /^Tallymere — Third-Party Licenses\n/);
    assert.deepEqual(errors, []);
  } finally {
    await close();
  }
});

test('notices of many lines show exactly as stored, in blocks the engine lays out only in view', async () => {
  const line = (i) => (i % 7 === 0 ? '' : `${i} <b>&amp; ${'x'.repeat(i % 130)}`);
  const lines = (n) => Array.from({ length: n }, (_, i) => line(i + 1)).join('\n');
  for (const [name, notices, blocks] of [
    ['one line', 'Tallymere — Third-Party Licenses', 0],
    ['a block exactly', `${lines(100)}`, 0],
    ['one line more', `${lines(101)}`, 2],
    ['ends in a line break', `${lines(250)}\n`, 3],
  ]) {
    const { page, close } = await open_page({
      prepare: (context) => context.route(`**/${NOTICES}*`, (route) => route.fulfill({
        contentType: 'text/javascript', body: `export default ${JSON.stringify(notices)};\n`,
      })),
      auto: { effective_language: { value: 'en' }, get_config: { value: config() }, refresh_now: { value: [] } },
    });
    try {
      await started(page);
      await until(page, () => document.getElementById('info-licenses-text').textContent !== '', undefined, name);
      const box = await page.$eval('#info-licenses-text', (b) => ({
        text: b.textContent,
        blocks: [...b.children].map((c) => [c.tagName, c.style.contentVisibility, c.style.display]),
        bold: b.querySelectorAll('b').length,
      }));
      assert.equal(box.text, notices, name);
      assert.equal(box.bold, 0, `${name}: no markup`);
      assert.deepEqual(box.blocks, Array(blocks).fill(['SPAN', 'auto', 'block']), name);
    } finally {
      await close();
    }
  }
});
