// The About tab of the settings in the real program: version, documents and
// the licence notices of what the program loads, in both languages, with a
// screenshot of each box open; the support link goes to the link opener
// (a stand-in xdg-open) and the page stays where it is.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { readFileSync, readlinkSync } from "node:fs";
import { chmod, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { setTimeout as sleep } from "node:timers/promises";

import { buildDir, launch } from "../support/launch.js";
import { screenshotPath, shownMainWindow, waitFor } from "../support/desktop.js";

const program = path.join(buildDir(), "shell/tallymere");

// An xdg-open that talks on both its streams, as the desktop's opener and
// the browser it starts do, notes where those streams lead and then writes
// down what it was asked to open.
const OPENER_SAYS = "xdg-open: a line of its own";
async function recordingOpener() {
  const dir = await mkdtemp(path.join(tmpdir(), "tallymere-opener-"));
  const log = path.join(dir, "opened.txt");
  const streams = path.join(dir, "streams.txt");
  await writeFile(path.join(dir, "xdg-open"), `#!/bin/sh
echo '${OPENER_SAYS} (output)'
echo '${OPENER_SAYS} (error)' >&2
out="$(readlink /proc/$$/fd/1)" err="$(readlink /proc/$$/fd/2)"
printf '%s\\n%s\\n' "$out" "$err" > '${streams}'
printf '%s\\n' "$*" >> '${log}'
`);
  await chmod(path.join(dir, "xdg-open"), 0o755);
  return {
    dir,
    opened: () => readFile(log, "utf8").catch(() => ""),
    streams: async () => (await readFile(streams, "utf8")).trim().split("\n"),
  };
}

// Package and version of each component the notices name, in any group.
function namedPackages(notices) {
  const named = new Map();
  for (const m of notices.matchAll(/^  - (\S+) (\S+?):? /gm)) named.set(m[1], m[2]);
  return named;
}

// Debian package of each file (merged /usr: dpkg may know either spelling).
function owners(files) {
  const spellings = (f) => [f, f.replace(/^\/usr/, ""), `/usr${f}`];
  // dpkg-query fails when some spelling is unknown; it still prints the others
  const query = spawnSync("dpkg-query", ["-S", ...new Set(files.flatMap(spellings))], { encoding: "utf8" }).stdout;
  const found = new Map();
  for (const line of query.trim().split("\n")) {
    const [pkgs, file] = line.split(": ");
    found.set(file, pkgs.split(", ")[0].split(":")[0]);
  }
  return new Map(files.map((f) => [f, spellings(f).map((v) => found.get(v)).find(Boolean)]));
}

// Every file below /usr or /lib mapped into the program's processes.
function mappedFiles(root) {
  const kids = new Map();
  for (const line of execFileSync("ps", ["-e", "-o", "pid=,ppid="]).toString().trim().split("\n")) {
    const [pid, ppid] = line.trim().split(/\s+/).map(Number);
    kids.set(ppid, [...(kids.get(ppid) ?? []), pid]);
  }
  const pids = [];
  for (const todo = [root]; todo.length;) {
    const p = todo.pop();
    pids.push(p);
    todo.push(...(kids.get(p) ?? []));
  }
  const files = new Set();
  for (const pid of pids) {
    let maps = "";
    try {
      maps = readFileSync(`/proc/${pid}/maps`, "utf8");
    } catch {
      continue;
    }
    for (const m of maps.matchAll(/ (\/usr\/\S+|\/lib\S*\/\S+)$/gm)) files.add(m[1]);
  }
  return files;
}

// [package, version] of every file mapped into the program's processes,
// but the desktop's fonts and caches (the system's font and icon-theme
// set-up picks them) and the program's own and temporary files.
function loadedPackages(root) {
  const files = new Set([...mappedFiles(root)].filter((f) =>
    !/^\/usr\/share\/fonts\/|^\/usr\/lib\/locale\/|\/gconv\/gconv-modules\.cache$|\/icon-theme\.cache$/.test(f)));
  assert.ok(files.size > 50, `only ${files.size} files mapped`);
  const packageOf = owners([...files]);
  // The OpenGL driver that the dispatch library picks for the display, and
  // what it loads, are the system's choice: named by no package dependency
  // of ours, and another machine's may be another vendor's.
  const driverFiles = [...files].filter((f) => /\/dri\/[^/]+\.so$|\/lib(GLX|EGL)_(?!indirect)[^/]+\.so/.test(f));
  const driverLibs = driverFiles.flatMap((f) => [f, ...[...execFileSync("ldd", [f]).toString()
    .matchAll(/=> (\/\S+) \(/g)].map((m) => m[1])]);
  const driver = new Set(owners(driverLibs).values());
  const packages = new Set();
  for (const f of files) {
    assert.ok(packageOf.get(f), `${f} belongs to no package`);
    if (!driver.has(packageOf.get(f))) packages.add(packageOf.get(f));
  }
  return [...packages].sort().map((p) => [p, execFileSync("dpkg-query", ["-W", "-f", "${Version}", p]).toString()]);
}

const pane = (page) => page.evaluate(() => {
  const t = (id) => document.getElementById(id).textContent;
  return {
    version: t("info-version"),
    eula: document.querySelector("#info-eula-text .md-h1")?.textContent,
    privacy: document.querySelector("#info-privacy-text .md-h1")?.textContent,
    notices: t("info-licenses-text"),
    open: [...document.querySelectorAll(".info-doc")].map((d) => d.open),
  };
});

// Opens box i (if closed), puts its summary at the top of the settings body
// and screenshots the screen.
async function shootBox(app, page, i, name) {
  await page.evaluate((n) => {
    const box = document.querySelectorAll(".info-doc")[n];
    if (!box.open) box.querySelector("summary").click();
    box.scrollIntoView({ block: "start" });
  }, i);
  await sleep(400);
  await app.screenshot(await screenshotPath(name));
}

test("About tab in Japanese and English, each box open; the support link goes to the opener", { timeout: 180000 }, async (t) => {
  const opener = await recordingOpener();
  t.after(() => rm(opener.dir, { recursive: true, force: true }));
  const app = await launch({
    program, tray: true, screen: "640x800x24",
    env: { LANGUAGE: "ja", PATH: `${opener.dir}:${process.env.PATH}` },
  });
  t.after(() => app.close());
  await waitFor("window main shown at start", () => shownMainWindow(app));
  const page = await app.page();
  await page.waitForFunction(() => document.getElementById("info-licenses-text").textContent !== "", null, { timeout: 30000 });

  await page.click("#settings");
  await page.waitForFunction(() => !document.getElementById("settings-view").hidden);
  await page.click("#settings-tab-info");
  let seen = await pane(page);
  assert.equal(seen.version, "バージョン 1.1.1");
  assert.equal(seen.eula, "Tallymere 利用規約（EULA）");
  assert.equal(seen.privacy, "Tallymere プライバシーポリシー");
  assert.deepEqual(seen.open, [false, false, false]);
  // the notices name every package whose files the program and its engine
  // processes have loaded, now that the page, the tray icon and the pane are up
  assert.match(seen.notices, /^Tallymere — Third-Party Licenses\n/);
  const named = namedPackages(seen.notices);
  const unnamed = loadedPackages(app.process.pid).filter(([pkg, version]) => named.get(pkg) !== version);
  assert.deepEqual(unnamed, [], "loaded but not named with the installed version");
  // and the plugins and locale files among them by name, as loaded at run time
  const loadedNames = new Set([...seen.notices.matchAll(/^    loaded at run time: (.*)$/gm)].flatMap((m) => m[1].split(", ")));
  const runtimeFiles = [...mappedFiles(app.process.pid)]
    .filter((f) => /\/qt6\/plugins\/|^\/usr\/lib\/locale\/C\.utf8\//.test(f))
    .map((f) => (f.startsWith("/usr/lib/locale/") ? f.slice("/usr/lib/locale/".length) : path.basename(f)));
  assert.ok(runtimeFiles.some((f) => /^libq(gif|ico|jpeg)\.so$/.test(f)), `image-format plugins loaded: ${runtimeFiles}`);
  assert.deepEqual(runtimeFiles.filter((f) => !loadedNames.has(f)), [], "loaded at run time but not named so");

  await app.screenshot(await screenshotPath("about-ja-top.png"));
  for (const [i, name] of ["eula", "privacy", "licenses"].entries()) await shootBox(app, page, i, `about-ja-${name}.png`);
  // the end of the terms: the rule, then the provider and the date, a line each
  await page.evaluate(() => {
    const box = document.getElementById("info-eula-text");
    box.scrollIntoView({ block: "end" });
    box.scrollTop = box.scrollHeight;
  });
  await sleep(300);
  await app.screenshot(await screenshotPath("about-ja-eula-end.png"));

  // a language preview rewrites the boxes in place; they stay open
  await page.click("#settings-tab-general");
  await page.selectOption("#language", "en");
  await page.waitForFunction(() => document.documentElement.lang === "en");
  await page.click("#settings-tab-info");
  seen = await pane(page);
  assert.equal(seen.version, "Version 1.1.1");
  assert.equal(seen.eula, "Tallymere End-User License Agreement (EULA)");
  assert.equal(seen.privacy, "Tallymere Privacy Policy");
  assert.deepEqual(seen.open, [true, true, true]);
  for (const [i, name] of ["eula", "privacy", "licenses"].entries()) await shootBox(app, page, i, `about-en-${name}.png`);

  await page.evaluate(() => document.querySelector(".info-support-link").scrollIntoView());
  await app.screenshot(await screenshotPath("about-en-top.png"));
  await page.click(".info-support-link");
  await waitFor("the opener to be asked", async () => (await opener.opened()).includes("ko-fi"), { timeoutMs: 10000 });
  assert.equal(await opener.opened(), "https://ko-fi.com/oxlowe\n");
  // what the opener says goes neither to our output nor to our error
  const ours = ["1", "2"].map((fd) => readlinkSync(`/proc/${app.process.pid}/fd/${fd}`));
  const its = await opener.streams();
  assert.deepEqual(its.filter((target) => ours.includes(target)), [], `the opener's streams ${its} are not ours ${ours}`);
  assert.ok(!(await readFile(app.logPath, "utf8")).includes(OPENER_SAYS), "the opener's lines are not in the program's output");
  await sleep(300);
  assert.equal(page.url(), "app://localhost/index.html");
  assert.equal(await page.isVisible("#settings-panel-info"), true);
});
