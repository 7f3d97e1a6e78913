// The real program sets up libcurl and libsodium on its main thread before
// any other thread exists: their set-up reads the environment, which the
// web engine changes once it runs. A preloaded recorder (support/
// startup_recorder.c) notes the thread and the thread count at each set-up
// call, so the order is checked on every start, not by counting lucky ones.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtemp, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";

import { invoke, launchWithVendors, startVendors, vendorBuildMissing } from "../support/vendors.js";

const missing = vendorBuildMissing();

test("libcurl and libsodium are set up on the main thread before any other thread starts; later no variable is added or removed", { skip: missing || false, timeout: 180000 }, async (t) => {
  const work = await mkdtemp(path.join(tmpdir(), "tallymere-startup-"));
  t.after(() => rm(work, { recursive: true, force: true }));
  const recorder = path.join(work, "startup_recorder.so");
  const source = path.join(path.dirname(new URL(import.meta.url).pathname), "../support/startup_recorder.c");
  execFileSync("cc", ["-shared", "-fPIC", "-o", recorder, source, "-ldl"]);
  const record = path.join(work, "record.txt");

  const vendors = await startVendors();
  t.after(() => vendors.close());
  const app = await launchWithVendors({ env: { LD_PRELOAD: recorder, TALLYMERE_STARTUP_RECORD: record } });
  t.after(() => app.close());
  const page = await app.page();
  await page.waitForFunction(() => !!window.__TALLYMERE_IPC__ && document.readyState === "complete");

  // Requests work: nothing refuses them for want of the set-up.
  const reply = await invoke(page, "refresh_now", { force: true });
  assert.equal(reply.ok, true, JSON.stringify(reply));
  assert.deepEqual(reply.value.map((u) => [u.tool, u.status.kind]), [["claude", "ok"], ["codex", "ok"]]);

  const lines = (await readFile(record, "utf8")).split("\n").filter(Boolean);
  // The first call does the work; a later one (the signature check's own)
  // finds the library ready.
  for (const name of ["curl_global_init", "sodium_init"]) {
    const first = lines.find((l) => l.startsWith(`${name} `));
    assert.equal(first, `${name} main=1 threads=1 created=0`, lines.join("\n"));
  }
  // Once other threads run, the environment only gets new values for names
  // already there: no name is added or removed under a reader.
  const changes = lines.filter((l) => /^(setenv|unsetenv|putenv)\(/.test(l));
  for (const change of changes) assert.match(change, /^(setenv|putenv)\([^)]*\) existing /, lines.join("\n"));
});
