// Window "main" under real window managers, with input from the X server as
// a person's would come. Under xfwm4: the title bar moves the window only
// while the primary button is held, and turning always-on-top off and on
// changes the manager's state of the same window in place. Under openbox,
// which places a window anew each time it maps and leaves taskbars to the
// window's own state: shown again, the window is where it was dragged, and
// it is out of taskbars on every native window it maps with.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFile, spawn } from "node:child_process";
import path from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { promisify } from "node:util";

import { buildDir, launch } from "../support/launch.js";
import { centre, click, screenshotPath, shownMainWindow, trayIcon, waitFor, windows } from "../support/desktop.js";

const program = path.join(buildDir(), "shell/tallymere");
const exec = promisify(execFile);

async function started(t, wm = "xfwm4", screen = undefined) {
  const app = await launch({ program, tray: true, wm, screen, env: { LANGUAGE: "en" } });
  t.after(() => app.close());
  const page = await app.page();
  await page.waitForFunction(() => document.querySelectorAll("#app .tool-card").length === 2, null, { timeout: 30000 });
  const win = await waitFor("window main shown at start", () => shownMainWindow(app));
  return { app, page, win };
}

// The screen point at the middle of the title bar's text.
async function titleText(page, win) {
  const r = await page.evaluate(() => {
    const box = document.querySelector(".titlebar-title").getBoundingClientRect();
    return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
  });
  return { x: win.x + Math.round(r.x), y: win.y + Math.round(r.y) };
}

const where = async (app) => {
  const w = await shownMainWindow(app);
  return w && { x: w.x, y: w.y };
};

// Every request of the page goes to the shell in order: once a later one
// has its answer, the shell has handled the drag request of the press.
const requestsHandled = (page) => page.evaluate(() => window.__TALLYMERE_IPC__.invoke("plugin:app|version"));

// Moves the pointer to `to` and back and forth by a pixel there for 1.5 s:
// a window glued to the pointer follows each of these moves.
async function wander(app, to) {
  const until = Date.now() + 1500;
  for (let i = 0; Date.now() < until; i++) {
    app.xdotool("mousemove", String(to.x + (i % 2)), String(to.y));
    await sleep(100);
  }
}

// Holds the primary button on the title bar and moves the pointer by `by`
// until the window has followed it there; then lets go.
async function dragTitleBar(app, page, by) {
  const win = await shownMainWindow(app);
  const at = await titleText(page, win);
  app.xdotool("mousemove", String(at.x), String(at.y), "mousedown", "1");
  await requestsHandled(page);
  const moved = { x: win.x + by.x, y: win.y + by.y };
  await waitFor(`the window to follow the held pointer by ${by.x},${by.y}`, async () => {
    // the manager moves the window on the pointer's motion once it has it
    app.xdotool("mousemove", String(at.x + by.x - 1), String(at.y + by.y));
    app.xdotool("mousemove", String(at.x + by.x), String(at.y + by.y));
    const now = await where(app);
    return now && now.x === moved.x && now.y === moved.y;
  }, { timeoutMs: 15000, intervalMs: 100 });
  app.xdotool("mouseup", "1");
  return moved;
}

test("a tap on the title bar leaves the window where it is; a held drag moves it as far as the pointer", { timeout: 180000 }, async (t) => {
  const { app, page, win } = await started(t);
  const home = { x: win.x, y: win.y };
  const at = await titleText(page, win);

  // Press and release together, as xdotool's click and a touchpad's tap
  // send them; then the pointer goes 300 px away.
  for (let tap = 1; tap <= 3; tap++) {
    app.xdotool("mousemove", String(at.x), String(at.y), "click", "1");
    await requestsHandled(page);
    await wander(app, { x: at.x + 300, y: at.y + 40 });
    assert.deepEqual(await where(app), home, `tap ${tap}: the window stays where it was`);
    app.xdotool("mousemove", String(at.x), String(at.y));
  }

  // Held: the window follows the pointer until the button is let go.
  app.xdotool("mousemove", String(at.x), String(at.y));
  const moved = await dragTitleBar(app, page, { x: 120, y: 0 });
  await app.screenshot(await screenshotPath("window-manager-dragged.png"));
  // let go: it stays, however the pointer moves on
  await wander(app, { x: at.x + 300, y: at.y + 200 });
  assert.deepEqual(await where(app), moved, "after the release the window stays where the drag left it");
});

// Turns always-on-top to `on` in the settings and saves them.
async function saveAlwaysOnTop(page, on) {
  await page.click("#settings");
  await page.waitForFunction(() => !document.getElementById("settings-view").hidden);
  await page.click("#always-on-top");
  assert.equal(await page.isChecked("#always-on-top"), on);
  await page.click("#settings-save");
  await page.waitForFunction(() => !document.getElementById("panel-view").hidden);
}

// The window manager's state of a window: ["_NET_WM_STATE_ABOVE", ...].
// null when the window has gone.
async function wmState(app, id) {
  const { stdout } = await exec("xprop", ["-id", id, "_NET_WM_STATE"], { env: app.env }).catch(() => ({ stdout: null }));
  if (stdout === null) return null;
  return stdout.includes("=") ? stdout.split("=")[1].split(",").map((s) => s.trim()) : [];
}

// The manager's frame around window main (its parent below the root).
async function frameOf(app, id) {
  const w = (await windows(app)).find((v) => v.id === id);
  return w?.ancestorIds[0] ?? null;
}

test("always on top turned off and on again: the same window, mapped throughout and in place, above exactly while on", { timeout: 180000 }, async (t) => {
  const { app, page, win } = await started(t);
  const frame = await frameOf(app, win.id);
  assert.ok(frame, "window main sits in a frame of the window manager");
  // Structure events of the window and of its frame, from now on; xev
  // listens once it reports a property of the test's own set on its window.
  const watches = [win.id, frame].map((id) => {
    const watch = { id, output: "" };
    watch.xev = spawn("stdbuf", ["-oL", "xev", "-id", id, "-event", "structure", "-event", "property"],
      { env: app.env, stdio: ["ignore", "pipe", "ignore"] });
    watch.xev.stdout.on("data", (d) => { watch.output += d; });
    return watch;
  });
  t.after(() => { for (const w of watches) if (w.xev.exitCode === null) w.xev.kill(); });
  for (const w of watches) {
    await waitFor("xev to listen", async () => {
      await exec("xprop", ["-id", w.id, "-f", "_TALLYMERE_TEST_PROBE", "8s", "-set", "_TALLYMERE_TEST_PROBE", "1"], { env: app.env });
      await sleep(100);
      return w.output.includes("_TALLYMERE_TEST_PROBE");
    }, { timeoutMs: 15000 });
  }
  const marks = watches.map((w) => w.output.length);

  assert.ok((await wmState(app, win.id)).includes("_NET_WM_STATE_ABOVE"), "above at start (the default)");
  for (const on of [false, true]) {
    await saveAlwaysOnTop(page, on);
    const now = await waitFor(`the window manager to keep window main ${on ? "" : "not "}above`, async () => {
      const shown = await shownMainWindow(app);
      const state = shown && (await wmState(app, shown.id));
      return state && state.includes("_NET_WM_STATE_ABOVE") === on ? shown : null;
    }, { timeoutMs: 15000 });
    assert.equal(now.id, win.id, `always on top ${on}: the same window is shown`);
    assert.deepEqual({ x: now.x, y: now.y }, { x: win.x, y: win.y }, `always on top ${on}: in place`);
  }
  for (const [i, w] of watches.entries()) {
    const events = w.output.slice(marks[i]).match(/^\w+Notify event/gm) ?? [];
    assert.deepEqual(events.filter((e) => /^(Unmap|Destroy|Reparent|Map)Notify/.test(e)), [],
      `${w.id === win.id ? "window main" : "its frame"}: never unmapped, destroyed or made again`);
  }
});

test("under openbox: shown again, the window is where it was dragged and out of taskbars, also after an always-on-top change", { timeout: 240000 }, async (t) => {
  // A screen tall enough for the settings below the dragged place, so that
  // keeping the settings on screen does not move the window.
  const { app, page } = await started(t, "openbox", "1920x1200x24");
  const icon = await waitFor("the tray icon", () => trayIcon(app));
  // The manager places a window before it maps it; the state the window
  // asks for while mapped follows a moment later.
  const outOfTaskbars = (what) => waitFor(`${what}: window main out of taskbars`, async () => {
    const shown = await shownMainWindow(app);
    return shown && (await wmState(app, shown.id))?.includes("_NET_WM_STATE_SKIP_TASKBAR");
  }, { timeoutMs: 15000 });
  const near = (w, to, what) => assert.ok(Math.abs(w.x - to.x) <= 2 && Math.abs(w.y - to.y) <= 2,
    `${what}: the window at ${w.x},${w.y} is where it was dragged (${to.x},${to.y})`);

  await outOfTaskbars("at start");
  const dragged = await dragTitleBar(app, page, { x: 200, y: 120 });

  // Hidden by its "−" button or a click on the tray icon, shown by a click
  // on the tray icon; two clicks on the icon are kept apart by more than a
  // double click's interval.
  let lastClick = 0;
  const clickIcon = async () => {
    await sleep(Math.max(0, lastClick + 1000 - Date.now()));
    await click(app, centre(icon), 1);
    lastClick = Date.now();
  };
  const hideAndShow = async (what, hideBy) => {
    if (hideBy === "button") await page.click("#win-min");
    else await clickIcon();
    await waitFor(`${what}: window main hidden`, async () => !(await shownMainWindow(app)));
    await clickIcon();
    near(await waitFor(`${what}: window main shown`, () => shownMainWindow(app)), dragged, what);
    await outOfTaskbars(what);
  };
  await hideAndShow("hidden by its button and shown", "button");
  await hideAndShow("hidden and shown by the tray icon", "icon");
  await app.screenshot(await screenshotPath("window-manager-openbox-shown-again.png"));

  // Qt's X11 back end maps a new native window at the first show after an
  // always-on-top change.
  await saveAlwaysOnTop(page, false);
  await saveAlwaysOnTop(page, true);
  near(await where(app), dragged, "always on top off and on");
  await hideAndShow("after always on top changed, hidden and shown", "button");
});
