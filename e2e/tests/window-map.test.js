// Window "main" at start, as the X server sees it: with "show window on
// startup" on it is mapped once, after the tray icon has docked, and no
// window of the program is destroyed and made again on the way.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import path from "node:path";

import { buildDir, launch } from "../support/launch.js";
import { shownMainWindow, trayIcon, waitFor } from "../support/desktop.js";

const program = path.join(buildDir(), "shell/tallymere");

// The X server hands each client its own range of window ids.
const CLIENT_MASK = ~0x1fffff;
const clientOf = (id) => Number(id) & CLIENT_MASK;

// Structure events of the root's children, from xev, in order:
// { kind: "MapNotify", window: "0x400023", override: false }.
function parseEvents(text) {
  const events = [];
  for (const m of text.matchAll(/^(\w+Notify) event, serial \d+, synthetic \w+, window 0x[0-9a-f]+,\n\s+(?:event|parent) 0x[0-9a-f]+, window (0x[0-9a-f]+)(.*)$/gm)) {
    events.push({ kind: m[1], window: m[2], override: /override YES/.test(m[3]) });
  }
  return events;
}

test("window main is mapped once at start, after the tray icon has docked", { timeout: 120000 }, async (t) => {
  let xev = null;
  let output = "";
  const app = await launch({
    program,
    tray: true,
    prepare: (root, env) => {
      // Up before the tray and the program: every map of the start is seen.
      xev = spawn("stdbuf", ["-oL", "xev", "-root", "-event", "substructure"], { env, stdio: ["ignore", "pipe", "ignore"] });
      xev.stdout.on("data", (d) => { output += d; });
    },
  });
  t.after(async () => {
    if (xev && xev.exitCode === null) xev.kill();
    await app.close();
  });
  await waitFor("the tray icon", () => trayIcon(app));
  const main = await waitFor("window main shown at start", () => shownMainWindow(app));
  const page = await app.page();
  // the page has started and drawn its cards: set-up and the page's start are over
  await page.waitForFunction(() => document.querySelectorAll("#app .tool-card").length === 2, null, { timeout: 30000 });
  await waitFor("xev to report the map", () => parseEvents(output).some((e) => e.kind === "MapNotify" && e.window === main.id));

  const ours = parseEvents(output).filter((e) => clientOf(e.window) === clientOf(main.id));
  const maps = ours.filter((e) => e.kind === "MapNotify" && !e.override).map((e) => e.window);
  assert.deepEqual(maps, [main.id], `maps of the program's windows: ${maps.join(", ")}`);
  const destroyed = ours.filter((e) => e.kind === "DestroyNotify" && !e.override).map((e) => e.window);
  assert.deepEqual(destroyed.filter((id) => maps.includes(id) || id === main.id), [], "no shown window made again");
  // the icon left the root for the tray before the window came up
  const docked = ours.findIndex((e) => e.kind === "ReparentNotify");
  const mapped = ours.findIndex((e) => e.kind === "MapNotify" && e.window === main.id);
  assert.ok(docked >= 0 && docked < mapped, `the icon docked (${docked}) before the window mapped (${mapped})`);
});
