// Start at logon that cannot be changed, in the real program: the folder
// for the entry is a file, and an entry cannot be removed. The dialog stays
// open and says why; the store and the dialog show what is in effect; the
// rest of the save is kept. One program start.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import { chmod, readFile, rm, writeFile } from "node:fs/promises";
import path from "node:path";

import { waitFor } from "../support/desktop.js";
import { claudeAnswer, codexAnswer, invoke, launchWithVendors, startVendors, vendorBuildMissing } from "../support/vendors.js";

const storePath = (app) => path.join(app.env.XDG_DATA_HOME, "com.pelmoth.tallymere/store.json");
const storedConfig = async (app) => JSON.parse(await readFile(storePath(app), "utf8")).config;

// Makes the folder's entries impossible to remove: as root only the
// immutable flag does that (root ignores the folder's mode); otherwise the
// mode. Returns what undoes it.
async function freeze(folder) {
  if (process.getuid && process.getuid() === 0) {
    execFileSync("chattr", ["+i", folder]);
    return () => execFileSync("chattr", ["-i", folder]);
  }
  await chmod(folder, 0o555);
  return () => chmod(folder, 0o755);
}

const errorLine = (page) => page.waitForFunction(() => {
  const line = document.getElementById("settings-error");
  return !line.hidden && line.textContent;
}).then((h) => h.jsonValue());

test("a start at logon that cannot be changed is reported; the store and the dialog keep what is in effect", { skip: vendorBuildMissing() || false, timeout: 120000 }, async (t) => {
  const vendors = await startVendors();
  t.after(() => vendors.close());
  vendors.claude.answer = claudeAnswer();
  vendors.codex.answer = codexAnswer();
  const app = await launchWithVendors({ env: { LANGUAGE: "en" }, config: { autostart: false, interval_minutes: 15, language: "en" } });
  t.after(() => app.close());
  const page = await app.page();
  await page.waitForFunction(() => document.querySelectorAll("#app .tool-card").length === 2, null, { timeout: 30000 });
  const folder = path.join(app.env.XDG_CONFIG_HOME, "autostart");
  const entry = path.join(folder, "com.pelmoth.tallymere.desktop");

  const open = async () => {
    await page.click("#settings");
    await page.waitForFunction(() => !document.getElementById("settings-view").hidden);
  };
  const saveAndWaitForError = async () => {
    await page.click("#settings-save");
    return errorLine(page);
  };

  await t.test("the entry's folder is a file: switching it on is refused, the interval is kept", async () => {
    await writeFile(folder, "in the way\n");
    await open();
    await page.click("#autostart");
    await page.selectOption("#interval-minutes", "5");
    const line = await saveAndWaitForError();
    assert.match(line, new RegExp(`^Could not change start on logon: cannot make the folder ${folder}: `));
    assert.equal(await page.evaluate(() => !document.getElementById("settings-view").hidden), true, "the dialog stays open");
    await page.waitForFunction(() => !document.getElementById("autostart").checked);
    const stored = await storedConfig(app);
    assert.equal(stored.autostart, false);
    assert.equal(stored.interval_minutes, 5, "the rest of the save is kept");
    assert.equal((await invoke(page, "get_config")).value.autostart, false);

    // mended: the same dialog saves, closes and writes the entry
    await rm(folder);
    await page.click("#autostart");
    await page.click("#settings-save");
    await page.waitForFunction(() => !document.getElementById("panel-view").hidden);
    assert.ok(existsSync(entry));
    assert.equal((await storedConfig(app)).autostart, true);
  });

  await t.test("an entry that cannot be removed: switching it off is refused in Japanese too", async () => {
    const thaw = await freeze(folder);
    try {
      await open();
      await page.selectOption("#language", "ja");
      await page.waitForFunction(() => document.documentElement.lang === "ja");
      await page.click("#autostart");
      const line = await saveAndWaitForError();
      assert.match(line, new RegExp(`^ログオン時の自動起動を変更できませんでした: cannot remove ${entry}: `));
      await page.waitForFunction(() => document.getElementById("autostart").checked);
      assert.ok(existsSync(entry), "the entry is still there");
      const stored = await storedConfig(app);
      assert.equal(stored.autostart, true);
      assert.equal(stored.language, "ja");
      assert.equal((await invoke(page, "get_config")).value.autostart, true);
    } finally {
      await thaw();
    }
    // and once it can be removed, the next save does
    await page.click("#autostart");
    await page.click("#settings-save");
    await page.waitForFunction(() => !document.getElementById("panel-view").hidden);
    await waitFor("the entry removed", () => !existsSync(entry), { timeoutMs: 10000 });
    assert.equal((await storedConfig(app)).autostart, false);
  });
});
