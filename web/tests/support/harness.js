// Serves the built page on 127.0.0.1 and opens it in Debian's Chromium with
// the fake shell in place of the desktop one. Playwright gives the browser a
// fresh temporary profile of its own.
import { createServer } from 'node:http';
import { readFileSync } from 'node:fs';
import { extname, join, normalize } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { install_fake_shell } from './fake-shell.js';
import { DRAG_REGION_ATTRIBUTE } from '../../src/bridge.js';

export const dist = fileURLToPath(new URL('../../dist/', import.meta.url));

const types = { '.html': 'text/html', '.css': 'text/css', '.js': 'text/javascript' };

function serve() {
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    const file = normalize(join(dist, path === '/' ? 'index.html' : path));
    try {
      if (!file.startsWith(dist)) throw new Error('outside');
      const body = readFileSync(file);
      res.writeHead(200, { 'content-type': types[extname(file)] || 'application/octet-stream' });
      res.end(body);
    } catch {
      res.writeHead(404);
      res.end();
    }
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

let server;
let browser;
let base_url;

export async function start_browser() {
  server = await serve();
  base_url = `http://127.0.0.1:${server.address().port}/`;
  browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: [
      '--no-sandbox', '--headless', '--disable-gpu', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--no-first-run', '--disable-quic',
    ],
  });
}

export async function stop_browser() {
  await browser?.close();
  await new Promise((resolve) => (server ? server.close(resolve) : resolve()));
}

// 2026-07-03 15:00:00 in Tokyo, the time zone every page runs in.
export const NOW = Date.parse('2026-07-03T06:00:00Z');

// Opens the page. `auto` answers commands as they come ({value}, {error} or
// {echo: argument key}; with `once` only the first call); commands without
// a rule wait for the test.
// `clock`: 'fixed' pins Date at `now`; 'manual' also stops timers until the test runs them.
// `timezone` null leaves the zone to the test (a CDP session of its own can
// then change it while the page runs).
export async function open_page({
  auto = {}, clock = 'fixed', now = NOW, color_scheme = 'light', viewport = { width: 320, height: 400 },
  reduced_motion = 'no-preference', prepare, timezone = 'Asia/Tokyo',
} = {}) {
  const context = await browser.newContext({
    viewport, ...(timezone ? { timezoneId: timezone } : {}), locale: 'ja-JP', colorScheme: color_scheme,
    reducedMotion: reduced_motion,
  });
  // The engine's own frame and timer functions, kept before the test clock
  // below stands in for them: the clock's animation frames are timers, not
  // rendering steps, and its timers stop with it.
  await context.addInitScript(() => {
    // A desktop's screen: the browser's own follows the page's size, which
    // the page's size requests set, and the window's height is capped at
    // what the screen leaves. A test may put another screen in its place.
    Object.defineProperty(window.screen, 'availHeight', { configurable: true, get: () => 1080 });
    window.__engine = {
      own: /\[native code\]/.test(String(window.requestAnimationFrame)),
      frame: window.requestAnimationFrame.bind(window),
      timeout: window.setTimeout.bind(window),
    };
  });
  if (clock === 'fixed') await context.clock.setFixedTime(now);
  if (clock === 'manual') {
    await context.clock.install({ time: now - 1000 });
    await context.clock.pauseAt(now);
  }
  // The fake shell's size requests resize the page, as the window would.
  await context.exposeBinding('__resize_viewport', ({ page }, width, height) =>
    page.setViewportSize({ width: Math.round(width), height: Math.round(height) }));
  await context.addInitScript(install_fake_shell, { drag_attribute: DRAG_REGION_ATTRIBUTE, auto: {
    'plugin:window|set_size': { value: null },
    'plugin:window|hide': { value: null },
    'plugin:window|start_dragging': { value: null },
    'plugin:window|internal_toggle_maximize': { value: null },
    'plugin:app|version': { value: '1.1.1' },
    quit_app: { value: null },
    ...auto,
  } });
  // e.g. routes that must be in place before the page loads
  if (prepare) await prepare(context);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (err) => errors.push(err));
  await page.goto(base_url);
  return { page, context, errors, close: () => context.close() };
}

// Polls from the test's side: a page whose timers are stopped must not be
// asked to poll itself.
export async function until(page, fn, arg, what = 'condition', timeout = 10000) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await page.evaluate(fn, arg);
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

// Polls a condition on the test's side (counters the test keeps itself).
export async function poll(check, what = 'condition', timeout = 10000) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

// Waits until the page has gone through `n` rendering steps of its own,
// whatever the test clock does. In a rendering step the size observers run
// after the animation-frame callbacks, so two steps after a change its
// size observers have seen it.
export function frames(page, n = 2) {
  return page.evaluate((count) => new Promise((resolve, reject) => {
    if (!window.__engine.own) {
      reject(new Error('the test clock was in place before the engine\'s frames were kept'));
      return;
    }
    const step = (left) => (left === 0 ? resolve() : window.__engine.frame(() => step(left - 1)));
    step(count);
  }), n);
}

// For a check that something did NOT happen, once what would set it off has
// happened and been handled: the page gets two rendering steps and `ms` of
// its own time to do it anyway.
export async function bounded_settle(page, ms = 100) {
  await frames(page);
  await page.evaluate((t) => new Promise((r) => window.__engine.timeout(r, t)), ms);
}

// Resolves once the page has run its own handlers of every answered `cmd`:
// they were attached to the call's promise before this waits on it.
export function handled(page, cmd) {
  return page.evaluate((c) => window.__fake.handled(c), cmd);
}

export const calls = (page) => page.evaluate(() => window.__fake.log());
export const commands = async (page) => (await calls(page)).map((c) => c.cmd);

export function answer(page, cmd, value) {
  return page.evaluate(([c, v]) => window.__fake.settle(c, true, v), [cmd, value]);
}
export function fail(page, cmd, text) {
  return page.evaluate(([c, t]) => window.__fake.settle(c, false, t), [cmd, text]);
}
export function emit(page, event, payload) {
  return page.evaluate(([e, p]) => window.__fake.emit(e, p), [event, payload]);
}
export function wait_pending(page, cmd) {
  return until(page, (c) => window.__fake.pending(c) > 0, cmd, `a pending ${cmd}`);
}

// Waits until the panel has come through its start-up (buttons live).
export async function started(page) {
  await until(page, () => {
    const log = window.__fake.log();
    const refresh = log.find((c) => c.cmd === 'refresh_now');
    return refresh && refresh.settled;
  }, undefined, 'the first refresh_now to settle');
  // one more turn so that the handlers are bound
  await page.evaluate(() => new Promise((r) => queueMicrotask(r)));
}
