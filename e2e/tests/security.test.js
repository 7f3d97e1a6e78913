// What the page of the real program can reach: its own embedded files and
// nothing else (no file:, no loopback or other remote address), and what it
// can hand to the desktop's opener (only what the user clicked, never an
// address with user information or without a host). One program start.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { chmod, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { setTimeout as sleep } from "node:timers/promises";

import { buildDir, launch, writeUnder } from "../support/launch.js";
import { screenshotPath, waitFor } from "../support/desktop.js";

const program = path.join(buildDir(), "shell/tallymere");
const token = "tm-secret-token-0123456789";
// A 1×1 PNG: loads as an image wherever the page may load it.
const pixel = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==", "base64");

let app;
let page;
let server;
let port;
let bin;
let openedLog;
const seen = [];  // every request the loopback server got

before(async () => {
  server = createServer((req, res) => {
    seen.push(req.url);
    res.writeHead(200, { "Access-Control-Allow-Origin": "*", "Content-Type": req.url.includes("img") ? "image/png" : "text/plain" });
    res.end(req.url.includes("img") ? pixel : "loopback answer");
  });
  server.on("upgrade", (req, socket) => { seen.push(req.url); socket.destroy(); });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  port = server.address().port;

  // The desktop's opener: records what it was asked to open.
  bin = await mkdtemp(path.join(tmpdir(), "tallymere-bin-"));
  openedLog = path.join(bin, "opened.log");
  await writeFile(openedLog, "");
  await writeFile(path.join(bin, "xdg-open"), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${openedLog}'\n`);
  await chmod(path.join(bin, "xdg-open"), 0o755);

  app = await launch({
    program,
    tray: true,
    env: { PATH: `${bin}:${process.env.PATH}` },
    prepare: async (root) => {
      // Both tools off: a sign-in file is there to be stolen, not used.
      await writeUnder(root, "home/.local/share/com.pelmoth.tallymere/store.json",
        JSON.stringify({ config: { claude_enabled: false, codex_enabled: false } }));
      await writeUnder(root, "home/.codex/auth.json", JSON.stringify({ tokens: { access_token: token, account_id: "a" } }));
      await writeUnder(root, "home/pixel.png", pixel);
      // Would call the loopback server if it were ever shown.
      await writeUnder(root, "home/page.html", `<img src="http://127.0.0.1:${port}/from-file-page-img">`);
    },
  });
  page = await app.page();
  await page.waitForFunction(() => !!window.__TALLYMERE_IPC__ && document.readyState === "complete");
}, { timeout: 120000 });

after(async () => {
  if (app) await app.close();
  if (server) server.close();
  if (bin) await rm(bin, { recursive: true, force: true });
});

async function opened() {
  return (await readFile(openedLog, "utf8")).split("\n").filter(Boolean);
}

test("the page loads its own files but reads no file: address and reaches no loopback server", { timeout: 60000 }, async () => {
  const home = path.join(app.root, "home");
  const loop = `http://127.0.0.1:${port}`;
  const attempts = [
    ["fetch", "file:///etc/passwd"],
    ["fetch", `file://${home}/.codex/auth.json`],
    ["xhr", `file://${home}/.codex/auth.json`],
    ["img", `file://${home}/pixel.png`],
    ["iframe", `file://${home}/page.html`],
    ["fetch", `${loop}/fetch`],
    ["fetch", `http://localhost:${port}/fetch-by-name`],
    ["xhr", `${loop}/xhr`],
    ["img", `${loop}/img`],
    ["iframe", `${loop}/iframe`],
    ["script", `${loop}/script`],
    ["style", `${loop}/style`],
    ["websocket", `ws://127.0.0.1:${port}/ws`],
    ["beacon", `${loop}/beacon`],
  ];
  const outcomes = await page.evaluate(async (list) => {
    const settle = (start) => new Promise((resolve) => {
      const timer = setTimeout(() => resolve("no answer"), 4000);
      start((outcome) => { clearTimeout(timer); resolve(outcome); });
    });
    const tryOne = ([kind, url]) => settle((done) => {
      switch (kind) {
        case "fetch":
          fetch(url).then((r) => r.text()).then((t) => done(`read ${t.slice(0, 40)}`), () => done("blocked"));
          break;
        case "xhr": {
          const xhr = new XMLHttpRequest();
          xhr.onload = () => done(`read ${String(xhr.responseText).slice(0, 40)}`);
          xhr.onerror = () => done("blocked");
          try { xhr.open("GET", url); xhr.send(); } catch (e) { done("blocked"); }
          break;
        }
        case "img": {
          const img = new Image();
          img.onload = () => done("read image");
          img.onerror = () => done("blocked");
          img.src = url;
          break;
        }
        case "iframe": {
          // A refused frame stays on about:blank, which the page may look
          // into; any other document in it would be of another origin.
          const frame = document.createElement("iframe");
          frame.src = url;
          document.body.append(frame);
          setTimeout(() => {
            let where;
            try { where = frame.contentWindow.location.href; } catch (e) { where = "a document of another origin"; }
            done(where === "about:blank" ? "blocked" : `shows ${where}`);
          }, 1500);
          break;
        }
        case "script": {
          const script = document.createElement("script");
          script.onload = () => done("read script");
          script.onerror = () => done("blocked");
          script.src = url;
          document.head.append(script);
          break;
        }
        case "style": {
          const link = document.createElement("link");
          link.rel = "stylesheet";
          link.onload = () => done("read style");
          link.onerror = () => done("blocked");
          link.href = url;
          document.head.append(link);
          break;
        }
        case "websocket": {
          const socket = new WebSocket(url);
          socket.onopen = () => done("opened");
          socket.onerror = () => done("blocked");
          break;
        }
        case "beacon":
          // Queued or not, the server must see nothing.
          try { navigator.sendBeacon(url, "x"); } catch (e) { /* refused outright */ }
          done("blocked");
          break;
        default:
          done(`unknown ${kind}`);
      }
    });
    const results = [];
    for (const attempt of list) results.push([attempt[0], attempt[1], await tryOne(attempt)]);
    // The page's own files still load (the engine offers fetch only for web schemes).
    const own = await tryOne(["xhr", "app://localhost/index.html"]);
    return { results, own };
  }, attempts);

  assert.match(outcomes.own, /^read <!doctype html>/i, "the page's own index.html is readable");
  for (const [kind, url, outcome] of outcomes.results) assert.equal(outcome, "blocked", `${kind} ${url}`);
  await sleep(1500);  // late requests (a beacon, a frame's image) would show by now
  assert.deepEqual(seen, []);
  const frames = page.frames().map((f) => f.url()).filter((u) => u && u !== "about:blank" && !u.startsWith("app://"));
  for (const url of frames) assert.doesNotMatch(url, /^(file|http):/, `a frame shows ${url}`);
  await page.evaluate(() => document.querySelectorAll("iframe").forEach((f) => f.remove()));
});

test("window.open reaches the opener only from a click, and never with user information or without a host", { timeout: 60000 }, async () => {
  // The engine hands over its own reading of an address ("http:///etc/passwd"
  // arrives as http://etc/passwd, "https://@host/" as https://host/); these
  // still have user information or no host when they arrive.
  const clicked = [
    "https://example.com/clicked",
    "http://user:secret@example.com/",
    "https://user@example.com/",
    "https://",
    "file:///etc/passwd",
  ];
  await page.evaluate((urls) => {
    const bar = document.createElement("div");
    bar.id = "probe-open-buttons";
    bar.style.cssText = "position:fixed;left:0;top:0;z-index:99999;background:#fff";
    urls.forEach((url, i) => {
      const button = document.createElement("button");
      button.id = `probe-open-${i}`;
      button.textContent = String(i);
      button.onclick = () => { window.open(url); };
      bar.append(button);
    });
    document.body.append(bar);
  }, clicked);
  // A script alone: a direct call, and a click it makes up itself. Run
  // without the user activation that Playwright's own calls carry, once the
  // activation of the last of them has run out.
  const cdp = await page.context().newCDPSession(page);
  const script = async (expression) => (await cdp.send("Runtime.evaluate", { expression, userGesture: false, returnByValue: true })).result.value;
  await waitFor("the page's user activation to run out", async () => (await script("navigator.userActivation.isActive")) === false, { timeoutMs: 20000 });
  await script(`window.open("https://example.com/scripted"); document.getElementById("probe-open-0").click(); 1`);
  await sleep(1500);
  assert.deepEqual(await opened(), []);

  for (let i = 0; i < clicked.length; i++) await page.click(`#probe-open-${i}`);
  await sleep(2000);  // the opener is a separate program
  assert.deepEqual(await opened(), ["https://example.com/clicked"]);
  await page.evaluate(() => document.getElementById("probe-open-buttons").remove());
  assert.equal(page.url(), "app://localhost/index.html");

  await app.screenshot(await screenshotPath("security-after-checks.png"));
});

test("open_url refuses addresses with user information or without a host", { timeout: 30000 }, async () => {
  const call = (url) => page.evaluate(
    (u) => window.__TALLYMERE_IPC__.invoke("plugin:opener|open_url", { url: u }).then(() => "opened", (e) => e), url);
  for (const [url, reason] of [
    ["http://user:secret@example.com/", /user information/],
    ["https://user@example.com/", /user information/],
    ["https://@example.com/", /user information/],
    ["https://", /without a host/],
    ["http:///etc/passwd", /without a host/],
  ]) {
    const outcome = await call(url);
    assert.match(outcome, reason, url);
    assert.doesNotMatch(outcome, /secret/, "the refusal does not repeat a password");
  }
  assert.equal(await call("mailto:someone@example.com"), "opened");
  await sleep(1000);
  assert.deepEqual((await opened()).slice(-1), ["mailto:someone@example.com"]);
});
