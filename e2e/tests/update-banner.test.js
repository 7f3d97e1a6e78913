// The update banner in the real program, fed by the local update feed: it
// appears after "update-ready" over the settings view and stays over the
// panel, a failing install shows the back end's error after the page's own
// text, and a successful install installs the package and the program comes
// back. One program start (and the one it restarts into).
import { test } from "node:test";
import assert from "node:assert/strict";
import { readdir, readFile } from "node:fs/promises";
import { setTimeout as sleep } from "node:timers/promises";

import { launch } from "../support/launch.js";
import { screenshotPath, shownMainWindow, waitFor } from "../support/desktop.js";
import { feedBuild, feedBuildMissing, installRecorder, startFeed } from "../support/feed.js";

const missing = feedBuildMissing();

const banner = (page) => page.evaluate(() => {
  const b = document.querySelector(".update-banner");
  const r = b.getBoundingClientRect();
  const top = document.elementFromPoint(r.left + r.width / 2, r.bottom - 4);
  return {
    shown: !b.hidden,
    message: b.querySelector(".update-banner-msg").textContent,
    disabled: [...b.querySelectorAll("button")].map((x) => x.disabled),
    on_top: !!top && b.contains(top),
    gap_below: Math.round(window.innerHeight - r.bottom),
  };
});

// The program that the restart started: the process whose environment holds
// this run's own install folder.
async function restartedProgram(marker, oldPid) {
  for (const name of await readdir("/proc")) {
    if (!/^\d+$/.test(name) || Number(name) === oldPid) continue;
    const environ = await readFile(`/proc/${name}/environ`, "latin1").catch(() => "");
    const exe = await readFile(`/proc/${name}/cmdline`, "latin1").catch(() => "");
    if (environ.split("\0").includes(`TALLYMERE_E2E_INSTALL_DIR=${marker}`) && exe.startsWith(feedBuild.program)) {
      return Number(name);
    }
  }
  return null;
}

test("banner over the settings view and the panel; a failed install shows its error; Install installs and the program comes back",
  { skip: missing || false, timeout: 300000 }, async (t) => {
    const feed = await startFeed();
    t.after(() => feed.close());
    const installs = await installRecorder();
    t.after(() => installs.close());
    const release = await feed.publish({ version: "1.2.0", notes: "<img src=x onerror=\"document.title='hit'\"> notes" });
    feed.hold();

    const app = await launch({
      program: feedBuild.program, tray: true, screen: "640x800x24", env: { LANGUAGE: "ja", ...installs.env },
    });
    t.after(() => app.close());
    await waitFor("window main shown at start", () => shownMainWindow(app));
    const page = await app.page();
    await page.waitForFunction(() => document.querySelector(".update-banner")?.hidden === true);

    // the settings view first, then the announcement
    await page.click("#settings");
    await page.waitForFunction(() => !document.getElementById("settings-view").hidden);
    feed.release();
    await page.waitForFunction(() => !document.querySelector(".update-banner").hidden, null, { timeout: 120000 });
    let seen = await banner(page);
    assert.equal(seen.message, "アップデート v1.2.0 があります");
    assert.deepEqual(seen.disabled, [false, false]);
    assert.ok(seen.on_top && seen.gap_below >= 0, JSON.stringify(seen));
    assert.ok(!(await page.textContent(".update-banner")).includes("notes"), "no release notes");
    assert.equal(await page.title(), "Tallymere");
    assert.equal(await page.isVisible("#settings-view"), true);
    await sleep(300);
    await app.screenshot(await screenshotPath("banner-over-settings-ja.png"));

    // a failing install: the page's text, ": ", the back end's
    await installs.failWith(100, "E: dpkg was interrupted\n");
    await page.click(".update-now");
    await page.waitForFunction(() => document.querySelector(".update-banner-msg").textContent.includes(": "),
      null, { timeout: 60000 });
    seen = await banner(page);
    assert.match(seen.message, /^更新の適用に失敗しました: インストール失敗: \S/);
    assert.deepEqual(seen.disabled, [false, false]);
    assert.equal(seen.shown, true);
    assert.equal((await installs.calls()).length, 1);
    await sleep(300);
    await app.screenshot(await screenshotPath("banner-install-failed-ja.png"));

    // back on the panel the banner stays over it
    await page.focus("#settings-tab-general");
    await page.keyboard.press("Escape");
    await page.waitForFunction(() => document.getElementById("settings-view").hidden);
    seen = await banner(page);
    assert.ok(seen.shown && seen.on_top, JSON.stringify(seen));
    assert.equal(await page.isVisible("#panel-view"), true);
    await sleep(300);
    await app.screenshot(await screenshotPath("banner-over-panel-ja.png"));

    // a successful install: the package tool gets the package, the program
    // ends and starts again
    await installs.succeed();
    const oldPid = app.process.pid;
    // The page goes away with the program: wait for nothing after the click.
    await page.click(".update-now", { noWaitAfter: true });
    await waitFor("the second install", async () => (await installs.calls()).length === 2, { timeoutMs: 60000 });
    const calls = await installs.calls();
    assert.ok(calls[1].package.equals(release.bytes), "the package from the feed");
    const exit = await waitFor("the old program to end", () => app.exited(), { timeoutMs: 30000 });
    assert.deepEqual(exit, { code: 0, signal: null });
    const pid = await waitFor("the program to come back", () => restartedProgram(installs.dir, oldPid), { timeoutMs: 30000 });
    t.after(() => { try { process.kill(pid, "SIGTERM"); } catch { /* already gone */ } });
    // its window comes up on the same desktop, and it stays (no second instance
    // handing over to a first one)
    // (the tree may change under xwininfo while windows go and come)
    await waitFor("the new program's window", () => shownMainWindow(app).catch(() => null), { timeoutMs: 60000 });
    await sleep(3000);
    assert.doesNotThrow(() => process.kill(pid, 0), "the new program is still running");
    await sleep(1000);
    await app.screenshot(await screenshotPath("banner-after-restart-ja.png"));
  });
