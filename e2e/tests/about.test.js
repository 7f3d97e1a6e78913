// The About tab of the settings in the real program: version, documents and
// the licence notices of what the program loads, in both languages, with a
// screenshot of each box open; the support link goes to the link opener
// (a stand-in xdg-open) and the page stays where it is.
import { test } from "node:test";
import assert from "node:assert/strict";
import { chmod, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { setTimeout as sleep } from "node:timers/promises";

import { buildDir, launch } from "../support/launch.js";
import { screenshotPath, shownMainWindow, waitFor } from "../support/desktop.js";

const program = path.join(buildDir(), "shell/tallymere");

// An xdg-open that writes down what it was asked to open.
async function recordingOpener() {
  const dir = await mkdtemp(path.join(tmpdir(), "tallymere-opener-"));
  const log = path.join(dir, "opened.txt");
  await writeFile(path.join(dir, "xdg-open"), `#!/bin/sh\nprintf '%s\\n' "$*" >> '${log}'\n`);
  await chmod(path.join(dir, "xdg-open"), 0o755);
  return { dir, opened: () => readFile(log, "utf8").catch(() => "") };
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
  // the notices name what the program loads
  assert.match(seen.notices, /^Tallymere — Third-Party Licenses\n/);
  for (const pkg of ["libqt6webenginecore6", "libqt6widgets6", "libcurl4", "libssl3", "libbrotli1", "libstdc++6"]) {
    assert.match(seen.notices, new RegExp(`^  - ${pkg.replace(/\+/g, "\\+")} \\S+ \\(`, "m"), pkg);
  }

  await app.screenshot(await screenshotPath("about-ja-top.png"));
  for (const [i, name] of ["eula", "privacy", "licenses"].entries()) await shootBox(app, page, i, `about-ja-${name}.png`);
  // the end of the terms: the rule, then the provider and the date as one line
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
  await sleep(300);
  assert.equal(page.url(), "app://localhost/index.html");
  assert.equal(await page.isVisible("#settings-panel-info"), true);
});
