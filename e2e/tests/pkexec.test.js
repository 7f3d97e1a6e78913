// The update's install step through the real pkexec and polkitd (on a
// system bus of the test's own, in a private mount namespace): the policy's
// program path is the one pkexec runs, the package reaches the root side on
// standard input, and the package tool gets the verified bytes from a
// folder of root's, with only its standard descriptors and a clean
// environment; a package that does not match its signature never reaches it.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { appendFile, copyFile, mkdtemp, readdir, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";

const here = path.dirname(new URL(import.meta.url).pathname);
const program = process.env.TALLYMERE_E2E_PROGRAM;
const key = process.env.TALLYMERE_E2E_FEED_KEY;
const root = !!process.getuid && process.getuid() === 0;
const skip = !root ? "needs root (mount namespace, polkitd)" : !program || !key ? "needs the e2e test build" : false;

test("the install step through the real pkexec installs the verified bytes only", { skip, timeout: 120000 }, async (t) => {
  const work = await mkdtemp(path.join(tmpdir(), "tallymere-pkexec-"));
  t.after(() => rm(work, { recursive: true, force: true }));
  execFileSync("chmod", ["755", work]);
  // Any Debian package will do: the recorder installs nothing.
  const deb = path.join(work, "pkg.deb");
  execFileSync("sh", ["-c", `mkdir -p "$1/p/DEBIAN" && printf 'Package: t\\nVersion: 1\\nArchitecture: all\\nMaintainer: t <t@t>\\nDescription: t\\n' >"$1/p/DEBIAN/control" && dpkg-deb -b "$1/p" "$1/pkg.deb" >/dev/null`, "sh", work]);
  execFileSync("minisign", ["-S", "-W", "-s", `${key}.key`, "-m", deb, "-x", `${deb}.minisig`, "-t", "tallymere 1.1.1 pkg.deb"], { stdio: "ignore" });
  await copyFile(deb, path.join(work, "bad.deb"));
  await appendFile(path.join(work, "bad.deb"), "x");
  execFileSync("chmod", ["644", deb, `${deb}.minisig`, path.join(work, "bad.deb")]);

  const out = execFileSync("unshare", ["-m", "--propagation", "private", path.join(here, "../support/real-pkexec.sh"), work, program,
    path.join(here, "../../packaging/linux/com.pelmoth.tallymere.policy"), path.join(here, "../support/record-install.sh")],
  { encoding: "utf8", timeout: 90000 });
  const status = Object.fromEntries(out.trim().split("\n").map((l) => l.split(": ")));
  const errors = async (name) => (await readFile(path.join(work, `${name}.err`), "utf8")).trim();
  assert.equal(status.good, "0", await errors("good"));
  assert.equal(status.bad, "1");
  assert.match(await errors("bad"), /does not match its signature/);
  assert.notEqual(status.other, "0", "the rule grants our action only");

  // One call of the package tool: the good package's.
  const rec = path.join(work, "rec");
  assert.deepEqual((await readdir(rec)).filter((f) => f.startsWith("call-")), ["call-1"]);
  const call = (f) => readFile(path.join(rec, "call-1", f));
  assert.ok((await call("package")).equals(await readFile(deb)), "the tool gets the verified bytes");
  assert.equal((await call("mode")).toString().trim(), "600 0");
  assert.equal((await call("folder-mode")).toString().trim(), "700 0");
  const fds = (await call("fds")).toString().split("\n").filter((l) => /^l/.test(l)).map((l) => l.split(" -> ")[0].split(" ").pop());
  assert.deepEqual(fds, ["0", "1", "2"]);
  const env = (await call("env")).toString().trim().split("\n").map((l) => l.split("=")[0]).filter((n) => n !== "PWD").sort();
  assert.deepEqual(env, ["DEBIAN_FRONTEND", "LANG", "LC_ALL", "PATH", "TALLYMERE_E2E_INSTALL_DIR"]);
});
