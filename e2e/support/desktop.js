// The desktop around the program under Xvfb: its windows, the tray icon in
// trayer, pointer clicks and what a tooltip says.
//
// Windows are read with xwininfo (the X tree as it is), the pointer is driven
// with xdotool, and a tooltip is read back from a screenshot with tesseract:
// the program exposes nothing extra for tests.
import { execFile, spawn } from "node:child_process";
import { copyFile, mkdir, writeFile } from "node:fs/promises";
import path from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { promisify } from "node:util";

import { askX, buildDir, busHasName, startDesktopProgram, startSettingsService } from "./launch.js";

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
      ancestorIds: stack.map((w) => w.id),
      topLevel: stack.length === 0,
    };
    windows.push(window);
    stack.push(window);
  }
  return windows;
}

// How long a walk of the window tree is tried again: windows come and go
// for a while at times (a menu, a tooltip, a window made again), and longer
// on a busy machine.
const TREE_RETRY_MS = 20000;

export async function windows(app) {
  // xwininfo walks the tree one window at a time: a window destroyed during
  // the walk fails it ("Bad Window", "Bad Drawable"), so the walk is tried again until one
  // gets through or the time is up.
  const until = Date.now() + TREE_RETRY_MS;
  for (;;) {
    try {
      return parseTree(await x(app, "xwininfo", ["-root", "-tree"]));
    } catch (err) {
      if (!/Bad ?(Window|Drawable)/.test(String(err.stderr ?? err.message)) || Date.now() > until) throw err;
      await sleep(50);
    }
  }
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

// Window "main" when it is on screen (mapped), else null. Under a window
// manager it sits in the manager's frame, a window without a name.
export async function shownMainWindow(app) {
  for (const w of await windows(app)) {
    if (w.name !== "Tallymere" || !w.ancestors.every((name) => name === null)) continue;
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
// between two looks is counted too. `ready` resolves once xev sees the
// root's events; stop() takes in every event up to its call, ends the watch
// and returns [{ id }] in order.
export function watchPopupMaps(app) {
  const xev = spawn("xev", ["-root", "-event", "substructure"], { env: app.env, stdio: ["ignore", "pipe", "ignore"] });
  let text = "";
  xev.stdout.on("data", (d) => { text += d; });
  let ended = false;
  xev.once("exit", () => { ended = true; });
  // A window of our own made on the root shows in xev's output once xev
  // has selected the root's events, and after every event before it. xev
  // may not have selected them yet when the first one is made: make another.
  const reported = (id) => new RegExp(`CreateNotify event[^\\n]*\\n\\s*parent 0x[0-9a-f]+, window ${id},`).test(text);
  const caughtUp = async () => {
    const until = Date.now() + 20000;
    const made = [];
    for (;;) {
      if (ended) throw new Error("xev ended");
      made.push(await askX(app.env, "probe"));
      try {
        await waitFor("xev to report a window of ours", () => made.some(reported), { timeoutMs: 1000, intervalMs: 20 });
        return;
      } catch {
        if (Date.now() > until) throw new Error(`xev reported none of our windows ${made.join(" ")} within 20 s`);
      }
    }
  };
  const ready = caughtUp();
  ready.catch(() => {});  // reported to whoever waits for it
  let stopped = null;
  return {
    ready,
    maps() {
      const found = [];
      const event = /MapNotify event[^\n]*\n\s*event 0x[0-9a-f]+, window (0x[0-9a-f]+), override (YES|NO)/g;
      for (const m of text.matchAll(event)) if (m[2] === "YES") found.push({ id: m[1] });
      return found;
    },
    stop() {
      stopped ??= (async () => {
        try {
          await ready;
          await caughtUp();
        } finally {
          xev.kill("SIGTERM");
        }
        return this.maps();
      })();
      return stopped;
    },
  };
}

// The icon theme as the package installs it (hicolor, 16 to 256 px), under
// the run's XDG_DATA_HOME, so the program finds its theme icon by name.
// For prepare hooks: (root) => installThemeIcons(root).
export async function installThemeIcons(root) {
  const icons = path.resolve(path.dirname(new URL(import.meta.url).pathname), "../../icons");
  for (const size of [16, 22, 24, 32, 48, 64, 128, 256]) {
    const dir = path.join(root, "home/.local/share/icons/hicolor", `${size}x${size}`, "apps");
    await mkdir(dir, { recursive: true });
    // The drawn files the package installs (256 px is the installer's @2x one).
    const file = size === 256 ? "128x128@2x.png" : `${size}x${size}.png`;
    await copyFile(path.join(icons, file), path.join(dir, "com.pelmoth.tallymere.png"));
  }
}

// The real xfce4-panel as a tray host started now, on the run's display and
// bus: one panel along the bottom edge (or the top one), `size` px high,
// holding only its notification area (which hosts StatusNotifierItems and
// XEmbed icons alike). Its settings service (xfconfd) runs beside it, as the
// bus starts none on demand. Resolves once the panel's StatusNotifierWatcher
// is on the bus.
export async function startPanel(app, { edge = "bottom", size = 32 } = {}) {
  const position = { bottom: "p=10;x=0;y=0", top: "p=6;x=0;y=0" }[edge];
  const config = path.join(app.env.XDG_CONFIG_HOME, "xfce4/xfconf/xfce-perchannel-xml");
  await mkdir(config, { recursive: true });
  await writeFile(path.join(config, "xfce4-panel.xml"), `<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="${position}"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="${size}"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
`);
  // The window manager's, when one runs, serves the panel too.
  const settings = await startSettingsService(app.env);
  if (settings) app.adopt(settings);
  app.adopt(startDesktopProgram(app.env, "xfce4-panel", ["--disable-wm-check", "--sm-client-disable"]));
  await waitFor("the panel's StatusNotifierWatcher", () => busHasName(app.env, "org.kde.StatusNotifierWatcher"), { timeoutMs: 20000 });
}

// The panel's notification area once it holds an icon (it is 1 px wide
// while empty): the plugin's window inside the panel. With one icon, the
// area is that icon.
export async function panelTrayArea(app) {
  const all = await windows(app);
  return all.find((w) => w.name === "wrapper-2.0" && w.ancestors.includes("xfce4-panel") && w.width > 8) ?? null;
}

// The menu the panel draws for an item, when it is open.
export async function panelMenu(app) {
  for (const w of await windows(app)) {
    if (!w.topLevel || !/wrapper|xfce4-panel/.test(w.className) || w.height < 40) continue;
    const state = await windowState(app, w.id);
    if (state.viewable && state.override) return w;
  }
  return null;
}

// The lines of text in a window on screen, read with tesseract, each with
// the screen point at its middle: [{ text, x, y }].
export async function textLines(app, w, shotName) {
  const shot = await screenshotPath(shotName);
  await app.screenshot(shot);
  const scale = 4;
  const crop = shot.replace(/\.png$/, "-crop.png");
  await exec("convert", [shot, "-crop", `${w.width}x${w.height}+${w.x}+${w.y}`, "+repage", "-scale", `${scale * 100}%`,
    "-colorspace", "Gray", crop]);
  const { stdout } = await exec("tesseract", [crop, "-", "--psm", "6", "tsv"]);
  const lines = new Map();
  for (const row of stdout.split("\n").slice(1)) {
    const [level, , block, par, line, , left, top, width, height, conf, text] = row.split("\t");
    if (level !== "5" || !text || !text.trim() || Number(conf) < 0) continue;
    const key = `${block}.${par}.${line}`;
    const entry = lines.get(key) ?? { words: [], left: Infinity, top: Infinity, right: 0, bottom: 0 };
    entry.words.push(text.trim());
    entry.left = Math.min(entry.left, Number(left));
    entry.top = Math.min(entry.top, Number(top));
    entry.right = Math.max(entry.right, Number(left) + Number(width));
    entry.bottom = Math.max(entry.bottom, Number(top) + Number(height));
    lines.set(key, entry);
  }
  return [...lines.values()].map((l) => ({
    text: l.words.join(" "),
    x: w.x + Math.round((l.left + l.right) / 2 / scale),
    y: w.y + Math.round((l.top + l.bottom) / 2 / scale),
  }));
}
