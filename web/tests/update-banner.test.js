// The update banner: announcements, Install and its failure, Later, and
// texts that keep the language they were written in.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import {
  answer, emit, fail, open_page, start_browser, started, stop_browser, until, wait_pending,
} from './support/harness.js';
import { claude, codex, config } from './support/fixtures.js';

before(start_browser);
after(stop_browser);

async function live_page() {
  const handle = await open_page({
    auto: {
      effective_language: { value: 'ja' },
      get_config: { value: config() },
      refresh_now: { value: [claude(), codex()] },
    },
  });
  await started(handle.page);
  return handle;
}

const banner = (page) => page.evaluate(() => {
  const all = document.querySelectorAll('.update-banner');
  const b = all[0];
  const q = (s) => b.querySelector(s);
  return {
    count: all.length,
    last_child_of_app: b.parentElement.classList.contains('app') && b === b.parentElement.lastElementChild,
    shown: !b.hidden,
    message: q('.update-banner-msg').textContent,
    elements_in_message: q('.update-banner-msg').children.length,
    buttons: [q('.update-now'), q('.update-later')].map((x) => `${x.textContent}${x.disabled ? ' (disabled)' : ''}`),
    link: q('.update-banner-viewall').textContent,
  };
});
const applies = (page) => page.evaluate(() => window.__fake.log().filter((c) => c.cmd === 'apply_update').length);

const ja_buttons = ['更新をインストール', '後で'];

test('built hidden at start-up; each announcement shows the latest version and never the notes', async () => {
  const { page, close } = await live_page();
  try {
    assert.deepEqual(await banner(page), {
      count: 1, last_child_of_app: true, shown: false, message: '', elements_in_message: 0,
      buttons: ja_buttons, link: 'すべての変更履歴',
    });
    assert.equal(await page.getAttribute('.update-banner-viewall', 'href'), 'https://tallymere.pelmoth.com/changelog/');
    await emit(page, 'update-ready', { version: '1.2.0', notes: '<img src=x onerror="window.__hit=1">notes' });
    await emit(page, 'update-ready', { version: '<b>1.3.0</b>', notes: null });
    const b = await banner(page);
    assert.equal(b.count, 1);
    assert.equal(b.shown, true);
    assert.equal(b.message, 'アップデート v<b>1.3.0</b> があります');
    assert.equal(b.elements_in_message, 0);
    assert.ok(!(await page.textContent('.update-banner')).includes('notes'));
    assert.equal(await page.evaluate(() => window.__hit), undefined);
  } finally {
    await close();
  }
});

test('Install: disabled while installing, an announcement meanwhile keeps them so; a failure re-enables and a second click tries again', async () => {
  const { page, close } = await live_page();
  try {
    await emit(page, 'update-ready', { version: '1.2.0', notes: null });
    await page.click('.update-now');
    await wait_pending(page, 'apply_update');
    assert.deepEqual((await banner(page)).buttons, ja_buttons.map((t) => `${t} (disabled)`));
    assert.equal((await banner(page)).message, '更新を適用しています…');

    await emit(page, 'update-ready', { version: '1.2.1', notes: null });
    let b = await banner(page);
    assert.equal(b.message, 'アップデート v1.2.1 があります');
    assert.deepEqual(b.buttons, ja_buttons.map((t) => `${t} (disabled)`));

    await fail(page, 'apply_update', 'インストール失敗: <script>x</script>');
    await until(page, () => !document.querySelector('.update-now').disabled, undefined, 'the buttons back');
    b = await banner(page);
    assert.equal(b.message, '更新の適用に失敗しました: インストール失敗: <script>x</script>');
    assert.equal(b.elements_in_message, 0);
    assert.deepEqual(b.buttons, ja_buttons);
    assert.equal(b.shown, true);

    await page.click('.update-now');
    await wait_pending(page, 'apply_update');
    assert.equal(await applies(page), 2);
    await fail(page, 'apply_update', { code: 3 });
    await until(page, () => !document.querySelector('.update-now').disabled, undefined, 'the buttons back');
    assert.equal((await banner(page)).message, '更新の適用に失敗しました: [object Object]');
  } finally {
    await close();
  }
});

test('Later hides without a word to the back end; the next announcement shows it again', async () => {
  const { page, close } = await live_page();
  try {
    await emit(page, 'update-ready', { version: '1.2.0', notes: null });
    const before_later = (await page.evaluate(() => window.__fake.log())).length;
    await page.click('.update-later');
    assert.equal((await banner(page)).shown, false);
    assert.equal((await page.evaluate(() => window.__fake.log())).length, before_later);
    await emit(page, 'update-ready', { version: '1.2.0', notes: null });
    assert.equal((await banner(page)).shown, true);
  } finally {
    await close();
  }
});

test('a language change leaves the shown banner\'s texts as written until the next announcement', async () => {
  const { page, close } = await live_page();
  try {
    // the banner covers the footer with the settings button, as it should
    await page.click('#settings');
    await emit(page, 'update-ready', { version: '1.2.0', notes: null });
    const before_change = await banner(page);
    await page.selectOption('#language', 'en');
    await answer(page, 'resolve_language', 'en');
    await until(page, () => document.documentElement.lang === 'en', undefined, 'the preview');
    assert.deepEqual(await banner(page), before_change);

    await emit(page, 'update-ready', { version: '1.2.0', notes: null });
    const b = await banner(page);
    assert.equal(b.message, 'Update v1.2.0 is available');
    assert.deepEqual(b.buttons, ['Install update', 'Later']);
    assert.equal(b.link, 'View all changes');
    // over the settings view too
    const box = await page.$eval('.update-banner', (e) => {
      const r = e.getBoundingClientRect();
      return {
        gap: Math.round(window.innerHeight - r.bottom),
        on_top: document.elementFromPoint(r.left + 5, r.bottom - 5)?.closest('.update-banner') === e,
      };
    });
    assert.ok(box.on_top && box.gap >= 0 && box.gap < 20, JSON.stringify(box));
  } finally {
    await close();
  }
});

test('a long unbroken version or error word wraps inside the banner, in both colour schemes', async () => {
  const version = `1.2.0-${'rc'.repeat(72)}`;  // 150 characters
  const word = `E_${'PACKAGE_TOOL_FAILED'.repeat(8)}`;
  for (const color_scheme of ['light', 'dark']) {
    const handle = await open_page({
      color_scheme,
      auto: {
        effective_language: { value: 'en' },
        get_config: { value: config() },
        refresh_now: { value: [claude(), codex()] },
        apply_update: { error: word },
      },
    });
    const { page } = handle;
    try {
      await started(page);
      const fits = () => page.$eval('.update-banner', (b) => {
        const msg = b.querySelector('.update-banner-msg');
        const [box, text] = [b.getBoundingClientRect(), msg.getBoundingClientRect()];
        return {
          inside: text.left >= box.left && text.right <= box.right && box.right <= window.innerWidth,
          unclipped: msg.scrollWidth <= msg.clientWidth,
          lines: Math.round(text.height / parseFloat(getComputedStyle(msg).lineHeight)),
        };
      });
      await emit(page, 'update-ready', { version, notes: null });
      const announced = await fits();
      await page.click('.update-now');
      await until(page, () => document.querySelector('.update-banner-msg').textContent.includes('E_'), undefined, 'the failure');
      const failed = await fits();
      for (const [what, seen] of [['announced', announced], ['failed', failed]]) {
        assert.equal(seen.inside && seen.unclipped, true, `${what} ${color_scheme}: ${JSON.stringify(seen)}`);
        assert.ok(seen.lines >= 2, `${what} ${color_scheme} wraps`);
      }
    } finally {
      await handle.close();
    }
  }
});
