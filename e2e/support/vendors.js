// Local HTTPS stand-ins for the two usage endpoints, and the profile the
// vendor test build needs: both sign-in files and a `claude` on PATH.
//
// The vendor test build (scripts/test.d/e2e.sh builds it) has its vendor
// hosts pointed at 127.0.0.1 ports and trusts one extra CA file at a fixed
// path; the tests make that CA and a server certificate when they start and
// write the CA there before the program runs.
//
//   const vendors = await startVendors();        // CA written, both listening
//   vendors.claude.answer = claudeAnswer({ fiveHour: 84 });
//   const app = await launchWithVendors({ tray: true });
//   vendors.claude.requests[0].headers.authorization
//   await vendors.close();
import { execFile } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { chmod, mkdir, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import https from "node:https";
import { tmpdir } from "node:os";
import path from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { promisify } from "node:util";

import { buildDir, launch, writeUnder } from "./launch.js";
import { hold, release } from "./hold.js";

const exec = promisify(execFile);

// The vendor build's settings, from the environment (scripts/test.d/e2e.sh)
// or else from its CMake cache.
function cacheValue(dir, name) {
  try {
    const cache = readFileSync(path.join(dir, "CMakeCache.txt"), "utf8");
    return new RegExp(`^${name}:[A-Z]+=(.*)$`, "m").exec(cache)?.[1];
  } catch {
    return undefined;
  }
}
const e2eBuild = path.join(buildDir(), "e2e-program");
export const vendorBuild = {
  program: process.env.TALLYMERE_E2E_PROGRAM || path.join(e2eBuild, "shell/tallymere"),
  caFile: process.env.TALLYMERE_E2E_CA_FILE || cacheValue(e2eBuild, "TALLYMERE_EXTRA_CA_FILE"),
  claudeHost: process.env.TALLYMERE_E2E_CLAUDE_HOST || cacheValue(e2eBuild, "TALLYMERE_CLAUDE_HOST"),
  codexHost: process.env.TALLYMERE_E2E_CODEX_HOST || cacheValue(e2eBuild, "TALLYMERE_CODEX_HOST"),
};

// Why the vendor tests cannot run here, or null when they can.
export function vendorBuildMissing() {
  const { program, caFile, claudeHost, codexHost } = vendorBuild;
  if (existsSync(program) && caFile && /^127\.0\.0\.1:\d+$/.test(claudeHost) && /^127\.0\.0\.1:\d+$/.test(codexHost)) return null;
  return `no vendor test build at ${program} (scripts/test.d/e2e.sh builds it)`;
}

// Sign-in values; the tests check that exactly these reach the vendors.
export const signIn = {
  claudeToken: "sk-ant-oat01-e2eClaudeAccessToken-0123456789abcdef",
  codexToken: "eyJhbGciOiJSUzI1NiJ9.e2eCodexAccessToken.c2lnbmF0dXJl",
  codexAccount: "7f3c9a2e-1b4d-4e8f-9a6b-2c5d8e1f0a3b",
  claudeVersion: "2.1.205",
};

// A CA and a certificate for 127.0.0.1 signed by it, made with openssl.
export async function makePki() {
  const dir = await mkdtemp(path.join(tmpdir(), "tallymere-pki-"));
  const p = (name) => path.join(dir, name);
  try {
    const ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"];
    await exec("openssl", ["req", "-x509", ...ec, "-keyout", p("ca.key"), "-out", p("ca.pem"), "-days", "2",
      "-subj", "/CN=Tallymere e2e test CA",
      "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"]);
    await exec("openssl", ["req", ...ec, "-keyout", p("server.key"), "-out", p("server.csr"), "-subj", "/CN=127.0.0.1"]);
    await writeFile(p("server.ext"),
      "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=serverAuth\nsubjectAltName=IP:127.0.0.1\n");
    await exec("openssl", ["x509", "-req", "-in", p("server.csr"), "-CA", p("ca.pem"), "-CAkey", p("ca.key"),
      "-CAcreateserial", "-out", p("server.pem"), "-days", "2", "-extfile", p("server.ext")]);
    return {
      ca: await readFile(p("ca.pem"), "utf8"),
      key: await readFile(p("server.key"), "utf8"),
      cert: await readFile(p("server.pem"), "utf8"),
    };
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
}

// ISO 8601 with microseconds and +00:00, as the Claude endpoint writes it.
function claudeTime(ms) {
  return new Date(ms).toISOString().replace(/\.(\d{3})Z$/, ".$1512+00:00");
}

// A Claude answer: windows in percent, resets some hours ahead, and the
// extra windows and keys the endpoint sends beside them.
export function claudeAnswer({ fiveHour = 42.4, weekly = 17.0, now = Date.now() } = {}) {
  return {
    status: 200,
    body: {
      five_hour: { utilization: fiveHour, resets_at: claudeTime(now + (2 * 3600 + 5 * 60) * 1000) },
      seven_day: { utilization: weekly, resets_at: claudeTime(now + 3 * 86400 * 1000 + 7 * 3600 * 1000) },
      seven_day_oauth_apps: null,
      seven_day_opus: null,
      seven_day_sonnet: { utilization: 3.0, resets_at: claudeTime(now + 3 * 86400 * 1000) },
      extra_usage: { is_enabled: false, monthly_limit: null, used_credits: null, utilization: null },
      iguana_necktie: null,
    },
  };
}

// A Codex answer: whole percentages, windows told apart by their length.
export function codexAnswer({ primary = 23, secondary = 61, plan = "plus", limitReached = false, now = Date.now() } = {}) {
  const unix = Math.floor(now / 1000);
  const window = (used, length, after) => ({
    used_percent: used, limit_window_seconds: length, reset_after_seconds: after, reset_at: unix + after,
  });
  return {
    status: 200,
    body: {
      plan_type: plan,
      rate_limit: {
        allowed: !limitReached,
        limit_reached: limitReached,
        primary_window: window(primary, 18000, 3 * 3600 + 40 * 60),
        secondary_window: window(secondary, 604800, 4 * 86400 + 2 * 3600),
      },
      code_review_rate_limit: null,
      credits: { has_credits: false, unlimited: false, balance: "0" },
      additional_rate_limits: null,
    },
  };
}

// What a rate-limited vendor sends.
export function rateLimitedAnswer(retryAfterSeconds = 600) {
  return {
    status: 429,
    headers: { "retry-after": String(retryAfterSeconds) },
    body: { error: { type: "rate_limit_error", message: "Rate limited. Please try again later." } },
  };
}

// One endpoint: answers GET `route` with `answer` (switchable at any time,
// held back between hold() and release()), 404 to anything else, and keeps
// every request.
class FakeVendor {
  constructor(name, route, { key, cert }) {
    this.name = name;
    this.route = route;
    this.answer = { status: 200, body: {} };
    this.held = null;
    this.requests = [];
    this.server = https.createServer({ key, cert }, (req, res) => this.handle(req, res));
  }

  async handle(req, res) {
    this.requests.push({ method: req.method, url: req.url, headers: { ...req.headers }, at: Date.now() });
    if (req.method !== "GET" || req.url !== this.route) {
      res.writeHead(404, { "content-type": "application/json" });
      res.end('{"detail":"Not Found"}');
      return;
    }
    const { status = 200, headers = {}, body = {} } = this.answer;
    if (this.held) await this.held.promise;
    const text = typeof body === "string" ? body : JSON.stringify(body);
    res.writeHead(status, { "content-type": "application/json", ...headers });
    res.end(text);
  }

  listen(hostPort) {
    const [host, port] = hostPort.split(":");
    return new Promise((resolve, reject) => {
      this.server.once("error", reject);
      this.server.listen(Number(port), host, resolve);
    });
  }

  // Answers to the usage route wait until release().
  hold() {
    hold(this);
  }

  release() {
    release(this);
  }

  // Requests to the usage route since `since` (a count of earlier requests).
  usageRequests(since = 0) {
    return this.requests.slice(since).filter((r) => r.url === this.route);
  }

  // Resolves once the usage route has been asked more than `count` times.
  async waitForRequest(count, timeoutMs = 30000) {
    const until = Date.now() + timeoutMs;
    while (this.usageRequests().length <= count) {
      if (Date.now() > until) throw new Error(`${this.name}: no usage request after ${count}`);
      await sleep(50);
    }
  }

  close() {
    this.release();
    return new Promise((resolve) => {
      this.server.closeAllConnections?.();
      this.server.close(() => resolve());
    });
  }
}

// Makes the certificates, writes the CA where the vendor build looks for it
// and starts both endpoints with ordinary answers.
export async function startVendors() {
  const pki = await makePki();
  await mkdir(path.dirname(vendorBuild.caFile), { recursive: true });
  await writeFile(vendorBuild.caFile, pki.ca);
  const claude = new FakeVendor("claude", "/api/oauth/usage", pki);
  const codex = new FakeVendor("codex", "/backend-api/wham/usage", pki);
  claude.answer = claudeAnswer();
  codex.answer = codexAnswer();
  await claude.listen(vendorBuild.claudeHost);
  try {
    await codex.listen(vendorBuild.codexHost);
  } catch (e) {
    await claude.close();
    throw e;
  }
  return {
    claude,
    codex,
    close: () => Promise.all([claude.close(), codex.close()]),
  };
}

const storeFile = "home/.local/share/com.pelmoth.tallymere/store.json";

// Writes both sign-in files, a `claude` that tells its version and, when
// given, the settings; then puts the script's folder first on PATH.
async function prepareProfile(root, env, config) {
  await writeUnder(root, "home/.claude/.credentials.json", JSON.stringify({
    claudeAiOauth: {
      accessToken: signIn.claudeToken,
      refreshToken: "sk-ant-ort01-e2eClaudeRefreshToken-fedcba9876543210",
      expiresAt: Date.now() + 8 * 3600 * 1000,
      scopes: ["user:inference", "user:profile"],
      subscriptionType: "max",
      rateLimitTier: "default_claude_max_5x",
    },
  }, null, 2));
  await writeUnder(root, "home/.codex/auth.json", JSON.stringify({
    OPENAI_API_KEY: null,
    tokens: {
      id_token: "eyJhbGciOiJSUzI1NiJ9.e2eCodexIdToken.c2lnbmF0dXJl",
      access_token: signIn.codexToken,
      refresh_token: "rt_e2eCodexRefreshToken0123456789",
      account_id: signIn.codexAccount,
    },
    last_refresh: new Date().toISOString(),
  }, null, 2));
  const claude = await writeUnder(root, "bin/claude", `#!/bin/sh\necho '${signIn.claudeVersion} (Claude Code)'\n`);
  await chmod(claude, 0o755);
  env.PATH = `${path.join(root, "bin")}:${env.PATH}`;
  if (config) await writeUnder(root, storeFile, JSON.stringify({ config }));
}

// launch() of the vendor test build with a signed-in profile. `config`
// (optional) is written as the stored settings.
export function launchWithVendors({ config, prepare, ...options } = {}) {
  return launch({
    ...options,
    program: vendorBuild.program,
    prepare: async (root, env) => {
      await prepareProfile(root, env, config);
      if (prepare) await prepare(root, env);
    },
  });
}

// Runs `invoke` in the page; {ok, value} instead of throwing.
export function invoke(page, command, args) {
  return page.evaluate(
    ([c, a]) => window.__TALLYMERE_IPC__.invoke(c, a).then((value) => ({ ok: true, value }), (value) => ({ ok: false, value })),
    [command, args],
  );
}
