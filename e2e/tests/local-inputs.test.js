// Hostile local files and programs in the real program: a FIFO where the
// Claude sign-in file belongs, the Codex one linked to /dev/zero, a `claude`
// whose --version prints without end and a 3 GB store. None may hold up the
// refresh or fill the memory; once the files are mended the next refresh
// reaches the vendors again.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { chmod, readdir, readFile, rm, stat, symlink, truncate, writeFile } from "node:fs/promises";
import path from "node:path";

import { invoke, launchWithVendors, signIn, startVendors, vendorBuildMissing } from "../support/vendors.js";
import { writeUnder } from "../support/launch.js";
import { screenshotPath } from "../support/desktop.js";

const missing = vendorBuildMissing();
const dataFolder = "home/.local/share/com.pelmoth.tallymere";
const claudeFile = "home/.claude/.credentials.json";
const codexFile = "home/.codex/auth.json";

async function withTimeout(promise, ms, what) {
  let timer;
  const limit = new Promise((_, reject) => { timer = setTimeout(() => reject(new Error(`no answer within ${ms} ms: ${what}`)), ms); });
  try { return await Promise.race([promise, limit]); } finally { clearTimeout(timer); }
}

// Peak and current resident memory of a process, in MiB.
async function memoryOf(pid) {
  const status = await readFile(`/proc/${pid}/status`, "utf8");
  const kib = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, "m").exec(status)[1]);
  return { peak: kib("VmHWM") / 1024, now: kib("VmRSS") / 1024 };
}

test("a FIFO, a link to /dev/zero, an endless claude and a 3 GB store do not stop the refresh", { skip: missing || false, timeout: 240000 }, async (t) => {
  const vendors = await startVendors();
  t.after(() => vendors.close());
  let saved = {};
  const app = await launchWithVendors({
    prepare: async (root) => {
      for (const file of [claudeFile, codexFile]) saved[file] = await readFile(path.join(root, file));
      await rm(path.join(root, claudeFile));
      execFileSync("mkfifo", [path.join(root, claudeFile)]);
      await rm(path.join(root, codexFile));
      await symlink("/dev/zero", path.join(root, codexFile));
      await writeFile(path.join(root, "bin/claude"), "#!/bin/sh\nexec yes 9.9.9\n");
      await chmod(path.join(root, "bin/claude"), 0o755);
      const store = await writeUnder(root, path.join(dataFolder, "store.json"), '{"config":{"language":"en"},"x":"');
      await truncate(store, 3 * 1024 ** 3);
    },
  });
  t.after(() => app.close());
  const page = await app.page();
  await page.waitForFunction(() => !!window.__TALLYMERE_IPC__ && document.readyState === "complete");
  const asked = vendors.claude.usageRequests().length + vendors.codex.usageRequests().length;

  const reply = await withTimeout(invoke(page, "refresh_now", { force: true }), 60000, "refresh_now");
  assert.equal(reply.ok, true, JSON.stringify(reply));
  assert.deepEqual(reply.value.map((u) => [u.tool, u.status.kind]), [["claude", "not_installed"], ["codex", "not_installed"]]);
  assert.equal(vendors.claude.usageRequests().length + vendors.codex.usageRequests().length, asked);
  await app.screenshot(await screenshotPath("local-inputs-refused.png"));
  const memory = await memoryOf(app.process.pid);
  t.diagnostic(`program memory after the refresh: peak ${memory.peak.toFixed(0)} MiB, now ${memory.now.toFixed(0)} MiB`);

  // The store was set aside unread and whole; the settings are the defaults.
  const config = await invoke(page, "get_config", {});
  assert.equal(config.ok, true);
  assert.equal(config.value.language, "auto");
  const data = path.join(app.root, dataFolder);
  const aside = (await readdir(data)).filter((n) => n.startsWith("store.json.corrupt-"));
  assert.equal(aside.length, 1, (await readdir(data)).join(" "));
  assert.equal((await stat(path.join(data, aside[0]))).size, 3 * 1024 ** 3);

  // Mended sign-in files are read at the next refresh.
  for (const file of [claudeFile, codexFile]) {
    await rm(path.join(app.root, file));
    await writeFile(path.join(app.root, file), saved[file]);
  }
  const mended = await withTimeout(invoke(page, "refresh_now", { force: true }), 60000, "refresh_now after mending");
  assert.equal(mended.ok, true, JSON.stringify(mended));
  assert.deepEqual(mended.value.map((u) => [u.tool, u.status.kind]), [["claude", "ok"], ["codex", "ok"]]);
  await page.waitForFunction(() => (document.querySelector("#app")?.innerText.match(/\d+%/g) ?? []).length >= 4);
  await app.screenshot(await screenshotPath("local-inputs-mended.png"));
  const [toClaude] = vendors.claude.usageRequests(vendors.claude.usageRequests().length - 1);
  assert.equal(toClaude.headers.authorization, `Bearer ${signIn.claudeToken}`);
  assert.equal(toClaude.headers["user-agent"], "claude-code/2.1.197", "the endless client gave no version");
});
