// What the page of the real program can reach: its own embedded files and
// nothing else (no file:, no loopback or other address by any road: loads,
// workers, WebTransport, WebRTC), and what it can hand to the desktop's
// opener (only what the user clicked, never an address with user
// information or without a host). One program start.
//
// As root the program runs alone in a private network namespace with one
// link (a veth pair) to ours, which carries the debugging port: so it has a
// non-loopback interface, as on every desktop, and the listeners it must
// not reach live beside it in that namespace, its DNS resolver among them.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, rmSync, writeFileSync } from "node:fs";
import { chmod, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { networkInterfaces, tmpdir } from "node:os";
import path from "node:path";
import { setTimeout as sleep } from "node:timers/promises";

import { buildDir, launch, writeUnder } from "../support/launch.js";
import { screenshotPath, waitFor } from "../support/desktop.js";
import { startListeners } from "../support/listeners.js";

const program = path.join(buildDir(), "shell/tallymere");
const token = "tm-secret-token-0123456789";
// A 1×1 PNG: loads as an image wherever the page may load it.
const pixel = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==", "base64");

const ip = (...args) => execFileSync("ip", args, { stdio: ["ignore", "pipe", "pipe"] }).toString();

// A namespace with its loopback up and a /30 link to ours; null when not root.
function privateNetwork() {
  if (!process.getuid || process.getuid() !== 0) return null;
  const id = process.pid % 1000000;
  const used = ip("-4", "-o", "addr");
  let octet = process.pid % 250;
  while (used.includes(`198.18.${octet}.`)) octet = (octet + 1) % 250;
  const net = { name: `tallymere-sec-${id}`, outer: `tmso${id}`, inner: `tmsi${id}`, address: `198.18.${octet}.2` };
  ip("netns", "add", net.name);
  try {
    // `ip netns exec` puts this file in place of /etc/resolv.conf.
    mkdirSync(`/etc/netns/${net.name}`, { recursive: true });
    writeFileSync(`/etc/netns/${net.name}/resolv.conf`, `nameserver ${net.address}\n`);
    ip("-n", net.name, "link", "set", "lo", "up");
    ip("link", "add", net.outer, "type", "veth", "peer", "name", net.inner, "netns", net.name);
    ip("addr", "add", `198.18.${octet}.1/30`, "dev", net.outer);
    ip("link", "set", net.outer, "up");
    ip("-n", net.name, "addr", "add", `${net.address}/30`, "dev", net.inner);
    ip("-n", net.name, "link", "set", net.inner, "up");
  } catch (e) {
    dropNetwork(net);
    throw e;
  }
  return net;
}

function dropNetwork(net) {
  ip("netns", "del", net.name);
  rmSync(`/etc/netns/${net.name}`, { recursive: true, force: true });
}

let app;
let page;
let netns;
let listeners;
let port;
let bin;
let openedLog;

before(async () => {
  netns = privateNetwork();
  listeners = await startListeners({ netns: netns?.name });
  port = listeners.ports.http;

  // The desktop's opener: records what it was asked to open.
  bin = await mkdtemp(path.join(tmpdir(), "tallymere-bin-"));
  openedLog = path.join(bin, "opened.log");
  await writeFile(openedLog, "");
  await writeFile(path.join(bin, "xdg-open"), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${openedLog}'\n`);
  await chmod(path.join(bin, "xdg-open"), 0o755);

  app = await launch({
    program,
    tray: true,
    netns: netns ? { name: netns.name, address: netns.address } : undefined,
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
  if (listeners) await listeners.stop();
  if (netns) dropNetwork(netns);
  if (bin) await rm(bin, { recursive: true, force: true });
});

// Nothing at all has reached any listener (HTTP, WebSocket, TCP, UDP).
async function assertNothingArrived() {
  const { requests, bytes } = await listeners.report();
  assert.deepEqual(requests, []);
  assert.deepEqual(bytes, Object.fromEntries(Object.keys(bytes).map((k) => [k, 0])));
}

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
          // A frame refused by the shell stays on about:blank, one refused
          // by the page's policy shows the engine's error page, which is of
          // another origin; what the frames show is checked below as well.
          const frame = document.createElement("iframe");
          frame.src = url;
          document.body.append(frame);
          setTimeout(() => {
            let where;
            try { where = frame.contentWindow.location.href; } catch (e) { where = "another origin"; }
            done(["about:blank", "another origin"].includes(where) ? "blocked" : `shows ${where}`);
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
    // The page's own files still load (no connections, not even to them).
    const own = [
      await tryOne(["style", "app://localhost/assets/index-D_3fp6_k.css"]),
      await import("app://localhost/assets/THIRD-PARTY-NOTICES-B3Gsaz8n.js").then((m) => `read ${typeof m.default}`, () => "blocked"),
      await tryOne(["xhr", "app://localhost/index.html"]),
    ];
    return { results, own };
  }, attempts);

  assert.deepEqual(outcomes.own, ["read style", "read string", "blocked"], "the page's own files load, but not by a connection");
  for (const [kind, url, outcome] of outcomes.results) assert.equal(outcome, "blocked", `${kind} ${url}`);
  await sleep(1500);  // late requests (a beacon, a frame's image) would show by now
  await assertNothingArrived();
  const frames = page.frames().map((f) => f.url()).filter((u) => u && u !== "about:blank" && !u.startsWith("app://"));
  for (const url of frames) assert.equal(url, "chrome-error://chromewebdata/", "a frame shows only a refusal");
  await page.evaluate(() => document.querySelectorAll("iframe").forEach((f) => f.remove()));
});

test("workers, WebTransport and WebRTC reach no listener, not even from a fresh frame or one in a shadow root", { timeout: 60000 }, async (t) => {
  // WebRTC sends nothing where only loopback exists: the check means
  // something only beside another interface.
  const others = Object.values(networkInterfaces()).flat().some((i) => !i.internal);
  const { ports } = listeners;
  const outcomes = await page.evaluate(async ({ ports }) => {
    const loop = `127.0.0.1:${ports.http}`;
    const out = {};
    // Each worker tries a read, a script import and a WebSocket.
    const workerSource = (tag) => `
      const say = (m) => (self.port ? self.port.postMessage(m) : postMessage(m));
      const go = () => {
        fetch("http://${loop}/${tag}-fetch").then((r) => r.text()).then((t) => say("read " + t), () => say("fetch failed"));
        try { importScripts("http://${loop}/${tag}-import"); say("imported"); } catch (e) { say("import failed"); }
        new WebSocket("ws://${loop}/${tag}-ws").onopen = () => say("socket open");
      };
      self.onconnect = (e) => { self.port = e.ports[0]; go(); };
      if (typeof SharedWorkerGlobalScope === "undefined") go();`;
    for (const kind of ["SharedWorker", "Worker"]) {
      for (const how of ["blob", "data"]) {
        const tag = `${kind}-${how}`;
        const source = workerSource(tag);
        const url = how === "blob"
          ? URL.createObjectURL(new Blob([source], { type: "text/javascript" }))
          : `data:text/javascript,${encodeURIComponent(source)}`;
        out[tag] = [];
        try {
          const worker = new window[kind](url);
          const port = kind === "SharedWorker" ? worker.port : worker;
          port.onmessage = (e) => out[tag].push(e.data);
          if (port.start) port.start();
        } catch (e) {
          out[tag].push(e.name);
        }
      }
    }
    try {
      const transport = new WebTransport(`https://127.0.0.1:${ports.udp.quic}/`);
      out.WebTransport = await transport.ready.then(() => "ready", (e) => e.name);
    } catch (e) {
      out.WebTransport = e.name;
    }
    // Frames made just now, in the page's tree and inside shadow roots (made
    // by script and parsed from markup): what each way of reaching a frame's
    // window hands out, kept for the attempts below.
    const frame = document.createElement("iframe");
    frame.className = "probe-frame";
    document.body.append(frame);
    const shadowFrame = (name) => {
      const host = document.createElement("div");
      host.className = "probe-frame";
      const inner = document.createElement("iframe");
      inner.name = name;
      host.attachShadow({ mode: "open" }).append(inner);
      document.body.append(host);
      return inner;
    };
    const parsed = new DOMParser().parseFromString(
      '<div><template shadowroot="open"><iframe></iframe></template></div>', "text/html", { includeShadowRoots: true });
    const declared = parsed.body.firstChild;
    declared.className = "probe-frame";
    document.body.append(declared);
    shadowFrame("by name");
    const peerOf = (w) => (w ? w.RTCPeerConnection || w.webkitRTCPeerConnection || "none" : undefined);
    window.__peerProbe = {
      page: peerOf(window),
      "fresh frame": peerOf(frame.contentWindow),
      "frame in a shadow root": peerOf(shadowFrame("shadow").contentWindow),
      "its document": peerOf(shadowFrame("by document").contentDocument?.defaultView),
      "its name": peerOf(window.open("", "by name")),
      "frame in a declared shadow root": peerOf(declared.shadowRoot?.querySelector("iframe")?.contentWindow),
    };
    out.unreached = Object.keys(window.__peerProbe).filter((k) => !window.__peerProbe[k]);
    return out;
  }, { ports });

  for (const kind of ["SharedWorker", "Worker"]) {
    for (const how of ["blob", "data"]) assert.deepEqual(outcomes[`${kind}-${how}`], ["SecurityError"], `${kind} from ${how}:`);
  }
  assert.equal(outcomes.WebTransport, "WebTransportError");
  assert.deepEqual(outcomes.unreached, [], "frames the page could not reach");

  // STUN and TURN servers (one by name: the name alone, looked up, would
  // carry data out), and planted host candidates over UDP and TCP, with
  // what the page got from each frame, or with the world's own.
  const probeName = "turn-probe.tallymere.invalid";
  const tryPeers = async ({ ports, hostAddress, probeName, from }) => {
    const Peer = from ? window.__peerProbe[from] : window.RTCPeerConnection;
    if (!Peer || Peer === "none") return "no RTCPeerConnection";
    try {
      const turn = [`turn:127.0.0.1:${ports.udp.stun}?transport=udp`, `turn:127.0.0.1:${ports.tcp.turn}?transport=tcp`];
      if (probeName) turn.push(`turn:${probeName}:${ports.tcp.turn}?transport=tcp`);
      const a = new Peer({ iceServers: [
        { urls: `stun:127.0.0.1:${ports.udp.stun}` },
        { urls: turn, username: "u", credential: "p" },
      ] });
      const b = new Peer();
      a.createDataChannel("x");
      await a.setLocalDescription(await a.createOffer());
      await b.setRemoteDescription(a.localDescription);
      await b.setLocalDescription(await b.createAnswer());
      await a.setRemoteDescription(b.localDescription);
      for (const host of ["127.0.0.1", hostAddress].filter(Boolean)) {
        await a.addIceCandidate({ candidate: `candidate:1 1 udp 2122260223 ${host} ${ports.udp.host} typ host`, sdpMid: "0" });
        await a.addIceCandidate({ candidate: `candidate:2 1 tcp 1518280447 ${host} ${ports.tcp.ice} typ host tcptype passive`, sdpMid: "0" });
      }
      return "connecting";
    } catch (e) {
      return e.name;
    }
  };
  const froms = await page.evaluate(() => Object.keys(window.__peerProbe));
  const peers = {};
  for (const from of froms) peers[from] = await page.evaluate(tryPeers, { ports, hostAddress: netns?.address, probeName, from });
  // With WebRTC in hand, as in a world of the page that the constructors'
  // removal does not reach, the engine's network still lets nothing
  // through (no host name here: the engine would look it up).
  const cdp = await page.context().newCDPSession(page);
  const { frameTree } = await cdp.send("Page.getFrameTree");
  const { executionContextId } = await cdp.send("Page.createIsolatedWorld", { frameId: frameTree.frame.id, worldName: "probe" });
  const inWorld = await cdp.send("Runtime.evaluate", {
    expression: `(${tryPeers})(${JSON.stringify({ ports, hostAddress: netns?.address })})`,
    contextId: executionContextId, awaitPromise: true, returnByValue: true,
  });
  peers["another world"] = inWorld.result.value;
  await sleep(5000);  // ICE checks, retries
  await page.evaluate(() => {
    document.querySelectorAll(".probe-frame").forEach((e) => e.remove());
    delete window.__peerProbe;
  });
  assert.deepEqual(peers, {
    ...Object.fromEntries(froms.map((from) => [from, "no RTCPeerConnection"])),
    "another world": "connecting",
  });
  if (!others) t.diagnostic("no interface but loopback here: WebRTC would send nothing anyway");
  await sleep(1000);
  await assertNothingArrived();
  assert.deepEqual((await listeners.report()).names.filter((n) => n === probeName), [], "the TURN server's name was looked up");
});

test("window.open and links reach the opener only from a click, and never with user information or without a host", { timeout: 60000 }, async () => {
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
    const link = document.createElement("a");
    link.id = "probe-link";
    link.href = "https://example.com/link";
    link.target = "_blank";
    link.textContent = "link";
    bar.append(link);
    document.body.append(bar);
  }, clicked);
  // A script alone: a direct call, and a click it makes up itself. Run
  // without the user activation that Playwright's own calls carry, once the
  // activation of the last of them has run out.
  const cdp = await page.context().newCDPSession(page);
  const script = async (expression) => (await cdp.send("Runtime.evaluate", { expression, userGesture: false, returnByValue: true })).result.value;
  await waitFor("the page's user activation to run out", async () => (await script("navigator.userActivation.isActive")) === false, { timeoutMs: 20000 });
  await script(`window.open("https://example.com/scripted"); document.getElementById("probe-open-0").click();
    const link = document.getElementById("probe-link");
    link.click();
    link.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true, button: 0 }));
    1`);
  await sleep(1500);
  assert.deepEqual(await opened(), []);

  for (let i = 0; i < clicked.length; i++) await page.click(`#probe-open-${i}`);
  await page.click("#probe-link");
  // The opener is a separate program: wait for what it is to be given, then
  // give a refused address, clicked before the link, time to turn up anyway.
  await waitFor("the opener to be given two addresses", async () => (await opened()).length >= 2, { timeoutMs: 20000 })
    .catch(() => {});
  await sleep(1000);
  assert.deepEqual(await opened(), ["https://example.com/clicked", "https://example.com/link"]);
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
  await waitFor("the opener to be given the mail address", async () => (await opened()).includes("mailto:someone@example.com"),
    { timeoutMs: 20000 }).catch(() => {});
  assert.deepEqual((await opened()).slice(-1), ["mailto:someone@example.com"]);
});
