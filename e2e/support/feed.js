// A local HTTPS update feed for the e2e test build, and a recorder in place
// of the package tool.
//
// The test build (scripts/test.d/e2e.sh) has its feed address on a loopback
// port, the public half of a key pair made for the build folder built in,
// and a package install command (support/record-install.sh) that records
// instead of installing. A release is made with scripts/release.sh, the
// script a publisher uses, from a small Debian package made here.
//
//   const feed = await startFeed();              // or startFeed({ pki: vendors.pki })
//   const release = await feed.publish({ version: "1.2.0", notes: "Fixes\n" });
//   feed.hold();                                 // checks wait until feed.release()
//   const installs = await installRecorder();    // pass installs.env to launch()
//   const app = await launch({ program: feedBuild.program, env: installs.env });
//   feed.requests, installs.calls(), installs.failWith(100, "E: ...")
//   await feed.stop();                           // the feed is down from now on
//   await feed.close(); await installs.close();
import { execFile } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { mkdir, mkdtemp, readdir, readFile, rm, writeFile } from "node:fs/promises";
import https from "node:https";
import { tmpdir } from "node:os";
import path from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { promisify } from "node:util";

import { buildDir } from "./launch.js";
import { makePki, vendorBuild } from "./vendors.js";
import { hold, release } from "./hold.js";

const exec = promisify(execFile);
const repository = path.resolve(path.dirname(new URL(import.meta.url).pathname), "../..");

function cacheValue(dir, name) {
  try {
    const cache = readFileSync(path.join(dir, "CMakeCache.txt"), "utf8");
    return new RegExp(`^${name}:[A-Z]+=(.*)$`, "m").exec(cache)?.[1];
  } catch {
    return undefined;
  }
}

// The feed settings of the test build, from the environment that
// scripts/test.d/e2e.sh sets, else from the build's CMake cache.
const e2eBuild = path.join(buildDir(), "e2e-program");
const endpoint = cacheValue(e2eBuild, "TALLYMERE_UPDATER_ENDPOINT") ?? "";
const keyBase = process.env.TALLYMERE_E2E_FEED_KEY
  || cacheValue(e2eBuild, "TALLYMERE_UPDATER_PUBKEY_FILE")?.replace(/\.pub$/, "");
export const feedBuild = {
  program: vendorBuild.program,
  caFile: vendorBuild.caFile,
  host: process.env.TALLYMERE_E2E_FEED_HOST || /^https:\/\/([^/]+)\//.exec(endpoint)?.[1],
  publicKey: keyBase && `${keyBase}.pub`,
  secretKey: keyBase && `${keyBase}.key`,
  installCommand: cacheValue(e2eBuild, "TALLYMERE_PACKAGE_INSTALL_COMMAND"),
  // Below it the install step makes its private folder for the package.
  installWorkFolder: cacheValue(e2eBuild, "TALLYMERE_INSTALL_WORK_FOLDER"),
  releaseCheck: process.env.TALLYMERE_RELEASE_CHECK || path.join(e2eBuild, "tools/release_check/release_check"),
};

// Why the feed tests cannot run here, or null when they can.
export function feedBuildMissing() {
  const { program, caFile, host, publicKey, secretKey, installCommand } = feedBuild;
  const ready = existsSync(program) && caFile && /^127\.0\.0\.1:\d+$/.test(host ?? "")
    && existsSync(publicKey ?? "") && existsSync(secretKey ?? "") && /record-install\.sh$/.test(installCommand ?? "")
    && existsSync(feedBuild.releaseCheck);
  return ready ? null : `no feed test build at ${program} (scripts/test.d/e2e.sh builds it)`;
}

// A small Debian package of `version`: what the feed offers for download.
export async function makeDebianPackage(dir, version) {
  const stage = path.join(dir, `stage-${version}`);
  await mkdir(path.join(stage, "DEBIAN"), { recursive: true });
  await mkdir(path.join(stage, "usr/share/doc/tallymere"), { recursive: true });
  await writeFile(path.join(stage, "DEBIAN/control"), [
    "Package: tallymere", `Version: ${version}`, "Architecture: amd64", "Maintainer: Oxlowe",
    "Description: e2e test package", " Made by the e2e feed; installs only a marker file.", "",
  ].join("\n"));
  await writeFile(path.join(stage, "usr/share/doc/tallymere/e2e-marker"), `${version}\n`);
  const file = path.join(dir, `tallymere_${version}_amd64.deb`);
  await exec("dpkg-deb", ["--root-owner-group", "--build", stage, file]);
  await rm(stage, { recursive: true, force: true });
  return file;
}

class Feed {
  constructor({ key, cert }, dir) {
    this.dir = dir;
    this.requests = [];
    // Instead of the published latest.json: { status, body } (a string or a JSON value).
    this.answer = null;
    this.held = null;
    this.server = https.createServer({ key, cert }, (req, res) => this.handle(req, res));
  }

  get baseUrl() {
    return `https://${feedBuild.host}`;
  }

  async handle(req, res) {
    this.requests.push({ method: req.method, url: req.url, headers: { ...req.headers }, at: Date.now() });
    if (req.url === "/latest.json" && this.held) await this.held.promise;
    if (req.method === "GET" && req.url === "/latest.json" && this.answer) {
      const { status = 200, body = "" } = this.answer;
      res.writeHead(status, { "content-type": "application/json" });
      res.end(typeof body === "string" ? body : JSON.stringify(body));
      return;
    }
    const name = decodeURIComponent(req.url.replace(/^\/(packages\/)?/, ""));
    const file = /^[\w.+~-]+$/.test(name) && path.join(this.dir, name);
    const content = req.method === "GET" && file ? await readFile(file).catch(() => null) : null;
    if (!content) {
      res.writeHead(404, { "content-type": "text/plain" });
      res.end("Not Found");
      return;
    }
    const type = name.endsWith(".json") ? "application/json" : "application/octet-stream";
    res.writeHead(200, { "content-type": type, "content-length": content.length });
    res.end(content);
  }

  // Builds a package of `version` and releases it with scripts/release.sh:
  // latest.json and the package are served from then on.
  async publish({ version, notes = null }) {
    const work = await mkdtemp(path.join(tmpdir(), "tallymere-release-"));
    try {
      const deb = await makeDebianPackage(work, version);
      const args = ["--key", feedBuild.secretKey, "--public-key", feedBuild.publicKey,
        "--base-url", `${this.baseUrl}/packages`, "--out", this.dir, "--package", deb];
      if (notes !== null) {
        await writeFile(path.join(work, "notes.txt"), notes);
        args.push("--notes", path.join(work, "notes.txt"));
      }
      await exec(path.join(repository, "scripts/release.sh"), args,
        { env: { ...process.env, TALLYMERE_RELEASE_CHECK: feedBuild.releaseCheck } });
      const manifest = JSON.parse(await readFile(path.join(this.dir, "latest.json"), "utf8"));
      const name = path.basename(deb);
      return { version, manifest, file: path.join(this.dir, name), bytes: await readFile(path.join(this.dir, name)) };
    } finally {
      await rm(work, { recursive: true, force: true });
    }
  }

  // Requests for latest.json wait until release().
  hold() {
    hold(this);
  }

  release() {
    release(this);
  }

  checks() {
    return this.requests.filter((r) => r.url === "/latest.json");
  }

  downloads() {
    return this.requests.filter((r) => r.url.startsWith("/packages/"));
  }

  async waitFor(what, count, timeoutMs = 60000) {
    const until = Date.now() + timeoutMs;
    while (this[what]().length < count) {
      if (Date.now() > until) throw new Error(`feed: fewer than ${count} ${what}`);
      await sleep(50);
    }
  }

  listen() {
    const [host, port] = feedBuild.host.split(":");
    return new Promise((resolve, reject) => {
      this.server.once("error", reject);
      this.server.listen(Number(port), host, resolve);
    });
  }

  // Stops listening: a connection to the feed is refused from now on.
  stop() {
    this.release();
    return new Promise((resolve) => {
      if (!this.server.listening) return resolve();
      this.server.closeAllConnections?.();
      this.server.close(() => resolve());
    });
  }

  async close() {
    await this.stop();
    await rm(this.dir, { recursive: true, force: true });
  }
}

// Starts the feed on the test build's feed port. Give it the vendors' `pki`
// when both run, so that the one trusted CA file covers both; without it,
// a CA is made and written where the test build looks for it.
export async function startFeed({ pki } = {}) {
  if (!pki) {
    pki = await makePki();
    await mkdir(path.dirname(feedBuild.caFile), { recursive: true });
    await writeFile(feedBuild.caFile, pki.ca);
  }
  const feed = new Feed(pki, await mkdtemp(path.join(tmpdir(), "tallymere-feed-")));
  await feed.listen();
  return feed;
}

// The folder that support/record-install.sh records into. `env` goes into
// the program's environment; calls() lists what it was asked to install.
export async function installRecorder() {
  const dir = await mkdtemp(path.join(tmpdir(), "tallymere-installs-"));
  return {
    dir,
    env: { TALLYMERE_E2E_INSTALL_DIR: dir },
    // The next installs end with `status` after printing `output`.
    async failWith(status, output = "") {
      await writeFile(path.join(dir, "output"), output);
      await writeFile(path.join(dir, "exit-status"), `${status}\n`);
    },
    // A successful install replaces `program` as dpkg would.
    replaces(program) {
      return writeFile(path.join(dir, "replace"), program);
    },
    async succeed() {
      await rm(path.join(dir, "output"), { force: true });
      await rm(path.join(dir, "exit-status"), { force: true });
    },
    async calls() {
      const names = (await readdir(dir)).filter((n) => /^call-\d+$/.test(n)).sort((a, b) => a.slice(5) - b.slice(5));
      return Promise.all(names.map(async (n) => ({
        args: (await readFile(path.join(dir, n, "args"), "utf8")).split("\n").filter(Boolean),
        mode: (await readFile(path.join(dir, n, "mode"), "utf8")).trim(),
        folderMode: (await readFile(path.join(dir, n, "folder-mode"), "utf8")).trim(),
        // { "0": "/dev/null", ... }: what each open descriptor points at
        fds: Object.fromEntries((await readFile(path.join(dir, n, "fds"), "utf8")).split("\n")
          .map((line) => / (\d+) -> (.*)$/.exec(line)).filter(Boolean).map((m) => [m[1], m[2]])),
        env: Object.fromEntries((await readFile(path.join(dir, n, "env"), "utf8")).split("\n").filter(Boolean)
          .map((line) => [line.slice(0, line.indexOf("=")), line.slice(line.indexOf("=") + 1)])),
        package: await readFile(path.join(dir, n, "package")),
      })));
    },
    close: () => rm(dir, { recursive: true, force: true }),
  };
}
