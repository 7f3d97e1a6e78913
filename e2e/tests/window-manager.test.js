// Window "main" under a real window manager (xfwm4), with input from the X
// server as a person's would come: the title bar moves the window only while
// the primary button is held, and turning always-on-top off and on changes
// the manager's state of the same window in place.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFile, spawn } from "node:child_process";
import path from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { promisify } from "node:util";

import { buildDir, launch } from "../support/launch.js";
import { screenshotPath, shownMainWindow, waitFor, windows } from "../support/desktop.js";

const program = path.join(buildDir(), "shell/tallymere");
const exec = promisify(execFile);

async function started(t) {
  const app = await launch({ program, tray: true, wm: true, env: { LANGUAGE: "en" } });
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
  app.xdotool("mousemove", String(at.x), String(at.y), "mousedown", "1");
  await requestsHandled(page);
  const moved = { x: home.x + 120, y: home.y };
  await waitFor("the window to follow the held pointer 120 px", async () => {
    // the manager moves the window on the pointer's motion once it has it
    app.xdotool("mousemove", String(at.x + 119), String(at.y));
    app.xdotool("mousemove", String(at.x + 120), String(at.y));
    const now = await where(app);
    return now && now.x === moved.x && now.y === moved.y;
  }, { timeoutMs: 15000, intervalMs: 100 });
  app.xdotool("mouseup", "1");
  await app.screenshot(await screenshotPath("window-manager-dragged.png"));
  // let go: it stays, however the pointer moves on
  await wander(app, { x: at.x + 300, y: at.y + 200 });
  assert.deepEqual(await where(app), moved, "after the release the window stays where the drag left it");
});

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
    await page.click("#settings");
    await page.waitForFunction(() => !document.getElementById("settings-view").hidden);
    await page.click("#always-on-top");
    assert.equal(await page.isChecked("#always-on-top"), on);
    await page.click("#settings-save");
    await page.waitForFunction(() => !document.getElementById("panel-view").hidden);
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
