// The desktop around the program under Xvfb: its windows, the tray icon in
// trayer, pointer clicks and what a tooltip says.
//
// Windows are read with xwininfo (the X tree as it is), the pointer is driven
// with xdotool, and a tooltip is read back from a screenshot with tesseract:
// the program exposes nothing extra for tests.
import { execFile, spawn } from "node:child_process";
import { mkdir } from "node:fs/promises";
import path from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { promisify } from "node:util";

import { buildDir } from "./launch.js";

const exec = promisify(execFile);

async function x(app, program, args) {
  const { stdout } = await exec(program, args, { env: app.env, maxBuffer: 16 * 1024 * 1024 });
  return stdout;
}

// One line of `xwininfo -root -tree`:
//   0x400006 "tallymere": ("tallymere" "tallymere")  22x22+0+0  +1001+1
const LINE = /^(\s*)(0x[0-9a-f]+) (?:"((?:[^"\\]|\\.)*)"|\(has no name\)): \(([^)]*)\)\s+(\d+)x(\d+)[+-]-?\d+[+-]-?\d+\s+\+?(-?\d+)\+?(-?\d+)/;

// Every window with its absolute geometry and the names of its ancestors.
export function parseTree(text) {
  const windows = [];
  const stack = [];
  for (const line of text.split("\n")) {
    const m = LINE.exec(line);
    if (!m) continue;
    const depth = m[1].length;
    while (stack.length && stack[stack.length - 1].depth >= depth) stack.pop();
    const window = {
      id: m[2],
      name: m[3] ?? null,
      className: m[4],
      width: Number(m[5]),
      height: Number(m[6]),
      x: Number(m[7]),
      y: Number(m[8]),
      depth,
      ancestors: stack.map((w) => w.name),
      topLevel: stack.length === 0,
    };
    windows.push(window);
    stack.push(window);
  }
  return windows;
}

export async function windows(app) {
  return parseTree(await x(app, "xwininfo", ["-root", "-tree"]));
}

// Map state and override-redirect flag of one window (menus, tooltips and
// balloons are override-redirect; window "main" is not). Every window of the
// program carries the display name "Tallymere", so the name alone does not
// tell them apart.
async function windowState(app, id) {
  const info = await x(app, "xwininfo", ["-id", id]).catch(() => "");
  return { viewable: /Map State: IsViewable/.test(info), override: /Override Redirect State: yes/.test(info) };
}

export async function isViewable(app, id) {
  return (await windowState(app, id)).viewable;
}

// The program's icon docked in trayer's panel, or null.
export async function trayIcon(app) {
  const all = await windows(app);
  return all.find((w) => w.className.includes('"tallymere"') && w.ancestors.includes("panel") && w.width > 1) ?? null;
}

// Window "main" when it is on screen (mapped), else null.
export async function shownMainWindow(app) {
  for (const w of await windows(app)) {
    if (!w.topLevel || w.name !== "Tallymere") continue;
    const state = await windowState(app, w.id);
    if (state.viewable && !state.override) return w;
  }
  return null;
}

// Top-level windows of the program other than window "main" that are on
// screen: a menu, a tooltip, a balloon.
export async function shownPopups(app) {
  const found = [];
  for (const w of await windows(app)) {
    if (!w.topLevel || !w.className.includes('"tallymere"')) continue;
    if (w.width < 8 || w.height < 8) continue;
    const state = await windowState(app, w.id);
    if (state.viewable && state.override) found.push(w);
  }
  return found;
}

export async function waitFor(what, probe, { timeoutMs = 30000, intervalMs = 200 } = {}) {
  const until = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > until) throw new Error(`timed out waiting for ${what}`);
    await sleep(intervalMs);
  }
}

export function centre(w) {
  return { x: w.x + Math.floor(w.width / 2), y: w.y + Math.floor(w.height / 2) };
}

export async function click(app, at, button = 1) {
  await x(app, "xdotool", ["mousemove", String(at.x), String(at.y), "click", String(button)]);
}

// Where screenshots are kept after the run's temporary folder is gone.
export async function screenshotPath(name) {
  const dir = path.join(buildDir(), "e2e-screenshots");
  await mkdir(dir, { recursive: true });
  return path.join(dir, name);
}

// Hovers over the icon until its tooltip shows and returns the text read
// from a screenshot of it ("" when none showed). Qt shows a tooltip only
// after the pointer has moved over the icon, so it moves a few pixels.
export async function readTooltip(app, icon, shotName) {
  const at = centre(icon);
  await x(app, "xdotool", ["mousemove", "400", "400"]);
  await sleep(300);
  for (let d = -2; d <= 0; d++) {
    await x(app, "xdotool", ["mousemove", String(at.x + d), String(at.y + d)]);
    await sleep(150);
  }
  let tip = null;
  try {
    tip = await waitFor("a tooltip", async () => (await shownPopups(app)).find((w) => w.height < 120), { timeoutMs: 5000 });
  } catch {
    return "";
  }
  const shot = await screenshotPath(shotName);
  await app.screenshot(shot);
  const crop = shot.replace(/\.png$/, "-tooltip.png");
  await exec("convert", [shot, "-crop", `${tip.width}x${tip.height}+${tip.x}+${tip.y}`, "+repage", "-scale", "400%", "-colorspace", "Gray", crop]);
  const { stdout } = await exec("tesseract", [crop, "-", "--psm", "6"]);
  return stdout.trim();
}

// Reads the text of a window on screen (a balloon, a popup) with tesseract.
// Its edge is shaved off (frame pixels read as stray letters), and it is read
// at two scalings, since either may misread a glyph the other gets right;
// the texts are joined by a blank line.
export async function readWindowText(app, w, shotName) {
  const shot = await screenshotPath(shotName);
  await app.screenshot(shot);
  const texts = [];
  for (const [i, scale] of [["-scale", "400%"], ["-resize", "300%"]].entries()) {
    const crop = shot.replace(/\.png$/, `-crop${i}.png`);
    await exec("convert", [shot, "-crop", `${w.width}x${w.height}+${w.x}+${w.y}`, "+repage", "-shave", "2x2",
      ...scale, "-colorspace", "Gray", crop]);
    const { stdout } = await exec("tesseract", [crop, "-", "--psm", "6"]);
    texts.push(stdout.trim());
  }
  return texts.join("\n\n");
}

// Records every override-redirect window (tooltip, menu, balloon) that is
// mapped on the run's display from now on, from the X server's own
// MapNotify events (xev on the root window), so one that shows and goes
// between two looks is counted too. stop() ends the watch and returns
// [{ id }] in order.
export function watchPopupMaps(app) {
  const xev = spawn("xev", ["-root", "-event", "substructure"], { env: app.env, stdio: ["ignore", "pipe", "ignore"] });
  let text = "";
  xev.stdout.on("data", (d) => { text += d; });
  const ready = sleep(500);  // xev selects its events before it prints anything
  return {
    ready,
    maps() {
      const found = [];
      const event = /MapNotify event[^\n]*\n\s*event 0x[0-9a-f]+, window (0x[0-9a-f]+), override (YES|NO)/g;
      for (const m of text.matchAll(event)) if (m[2] === "YES") found.push({ id: m[1] });
      return found;
    },
    async stop() {
      await sleep(300);
      xev.kill("SIGTERM");
      return this.maps();
    },
  };
}
