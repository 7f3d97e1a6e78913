// The page bridge of window "main", in the real window: the probe program
// shows the embedded page with a test command handler.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdir } from "node:fs/promises";
import path from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { buildDir, launch } from "../support/launch.js";
import { waitFor } from "../support/desktop.js";

const build = buildDir();
const probe = path.join(build, "shell/webview/tallymere_webview_probe");
const artifacts = path.join(build, "e2e-artifacts");
let app;
let page;

before(async () => {
  app = await launch({ program: probe });
  page = await app.page();
  await page.waitForFunction(() => !!window.__TALLYMERE_IPC__ && document.readyState === "complete");
  await mkdir(artifacts, { recursive: true });
}, { timeout: 90000 });

after(async () => {
  if (app) await app.close();
});

// Runs `invoke` in the page (or `on`); returns {ok, value} instead of throwing.
function call(command, args, on = page) {
  return on.evaluate(
    ([c, a]) => window.__TALLYMERE_IPC__.invoke(c, a).then((value) => ({ ok: true, value }), (value) => ({ ok: false, value })),
    [command, args],
  );
}

// Resolves with the first payload of `event` the page receives (or null after timeoutMs).
function nextEvent(event, timeoutMs = 5000) {
  return page.evaluate(
    ([name, ms]) => new Promise((resolve) => {
      let unlisten = null;
      const timer = setTimeout(() => { if (unlisten) unlisten(); resolve(null); }, ms);
      window.__TALLYMERE_IPC__.listen(name, (payload) => {
        clearTimeout(timer);
        if (unlisten) unlisten();
        resolve({ payload });
      }).then((u) => { unlisten = u; window.__probeListening = (window.__probeListening || 0) + 1; });
    }),
    [event, timeoutMs],
  );
}

async function listening(count) {
  await page.waitForFunction((n) => (window.__probeListening || 0) >= n, count);
}

// Keeps every payload of `event` the page receives from now on, until
// collected(event) removes the listener and hands them over.
function collect(event) {
  return page.evaluate(async (name) => {
    const kept = { payloads: [] };
    window.__probeCollected = { ...window.__probeCollected, [name]: kept };
    kept.unlisten = await window.__TALLYMERE_IPC__.listen(name, (payload) => { kept.payloads.push(payload); });
  }, event);
}

function collected(event) {
  return page.evaluate((name) => {
    const { payloads, unlisten } = window.__probeCollected[name];
    unlisten();
    delete window.__probeCollected[name];
    return payloads;
  }, event);
}

test("the window shows the embedded page from the local scheme", { timeout: 30000 }, async () => {
  assert.equal(page.url(), "app://localhost/index.html");
  assert.equal(await page.title(), "Tallymere");
  const shot = await app.screenshot(path.join(artifacts, "bridge-window.png"));
  assert.ok(shot);
});

test("application commands resolve with the reply and reject with the error text", { timeout: 30000 }, async () => {
  const args = { n: 1.5, s: "使用量", list: [true, null], nested: { a: "b" } };
  assert.deepEqual(await call("probe_echo", args), { ok: true, value: args });
  assert.deepEqual(await call("probe_echo"), { ok: true, value: {} });
  assert.deepEqual(await call("probe_fail", { reason: "disk full" }), { ok: false, value: "probe failed: disk full" });
  assert.deepEqual(await call("refresh_now", { force: true }), { ok: false, value: "Command refresh_now not found" });
});

test("an event emitted by the back end reaches the page's listener, until it unlistens", { timeout: 30000 }, async () => {
  const before = await page.evaluate(() => window.__probeListening || 0);
  const received = nextEvent("probe-event");
  await listening(before + 1);
  assert.deepEqual(await call("probe_emit", { event: "probe-event", payload: { used: [12, 34] } }), { ok: true, value: null });
  assert.deepEqual(await received, { payload: { used: [12, 34] } });

  // The listener above removed itself: a later event finds no one. An event
  // emitted after it reaches a listener still in place; the first one came
  // before it.
  const stillCalled = await page.evaluate(async () => {
    const ipc = window.__TALLYMERE_IPC__;
    let calls = 0;
    const unlisten = await ipc.listen("probe-other", () => { calls += 1; });
    unlisten();
    let marked;
    const marker = new Promise((resolve) => { marked = resolve; });
    const unlistenMarker = await ipc.listen("probe-marker", () => marked("marker"));
    await ipc.invoke("probe_emit", { event: "probe-other", payload: 1 });
    await ipc.invoke("probe_emit", { event: "probe-marker", payload: 2 });
    const seen = await Promise.race([marker, new Promise((r) => setTimeout(() => r("no marker"), 20000))]);
    unlistenMarker();
    return { seen, calls };
  });
  assert.deepEqual(stillCalled, { seen: "marker", calls: 0 });
});

test("the shell's own commands the page uses work; others are refused by name", { timeout: 30000 }, async () => {
  assert.deepEqual(await call("plugin:app|version"), { ok: true, value: "1.1.1" });
  assert.deepEqual(await call("plugin:window|internal_toggle_maximize"), { ok: true, value: null });

  assert.deepEqual(await call("plugin:window|set_size", { width: 300, height: 240 }), { ok: true, value: null });
  await page.waitForFunction(() => window.innerWidth === 300 && window.innerHeight === 240);
  const badSize = await call("plugin:window|set_size", { width: "wide", height: 240 });
  assert.equal(badSize.ok, false);
  assert.match(badSize.value, /^invalid args `width` for command `plugin:window\|set_size`/);

  for (const command of ["plugin:window|close", "plugin:window|show", "plugin:window|set_focus",
                         "plugin:window|minimize", "plugin:opener|open_path", "plugin:nothing|here"]) {
    const result = await call(command, {});
    assert.equal(result.ok, false, command);
    assert.ok(result.value.includes(command), `${command}: ${result.value}`);
  }
  // Allowed by the permission data but not offered by this shell.
  const notOffered = await call("plugin:path|join", { paths: ["a", "b"] });
  assert.deepEqual(notOffered, { ok: false, value: "command plugin:path|join is not available in this shell" });
});

test("the link opener opens web, mail and phone addresses only", { timeout: 30000 }, async () => {
  const before = await page.evaluate(() => window.__probeListening || 0);
  const opened = nextEvent("probe-opened");
  await listening(before + 1);
  assert.deepEqual(await call("plugin:opener|open_url", { url: "https://example.com/donate" }), { ok: true, value: null });
  assert.deepEqual(await opened, { payload: "https://example.com/donate" });

  for (const url of ["file:///etc/passwd", "javascript:alert(1)", "data:text/html,x"]) {
    const result = await call("plugin:opener|open_url", { url });
    assert.equal(result.ok, false, url);
    assert.match(result.value, /not allowed/);
  }
});

test("a click on an outward link goes to the opener and the page stays", { timeout: 30000 }, async () => {
  await page.evaluate(() => {
    const link = document.createElement("a");
    link.id = "probe-link";
    link.href = "https://example.com/changelog";
    link.target = "_blank";
    link.textContent = "change log";
    document.body.prepend(link);
  });
  const before = await page.evaluate(() => window.__probeListening || 0);
  const opened = nextEvent("probe-opened");
  await listening(before + 1);
  await page.click("#probe-link");
  assert.deepEqual(await opened, { payload: "https://example.com/changelog" });
  assert.equal(page.url(), "app://localhost/index.html");
  await page.evaluate(() => document.getElementById("probe-link").remove());
});

test("navigation away from the local page is refused", { timeout: 30000 }, async () => {
  await collect("probe-opened");
  const before = await page.evaluate(() => window.__probeListening || 0);
  const kept = nextEvent("probe-after-navigation");
  await listening(before + 1);
  await page.evaluate(() => {
    window.location.href = "https://example.com/elsewhere";
    window.open("file:///etc/passwd");
  });
  assert.deepEqual(await call("plugin:app|version"), { ok: true, value: "1.1.1" });
  // The page's subscriptions outlive the refused navigation.
  await call("probe_emit", { event: "probe-after-navigation", payload: "still here" });
  assert.deepEqual(await kept, { payload: "still here" });
  assert.equal(page.url(), "app://localhost/index.html");
  // A refused file: window opens nothing at all. The shell has answered the
  // page since both requests; whatever they set off would have come by now.
  await sleep(1500);
  assert.deepEqual(await collected("probe-opened"), []);
  assert.equal(page.url(), "app://localhost/index.html");

  // A new window the user asked for, to a web address, goes to the opener instead.
  const at = await page.evaluate(() => {
    const button = document.createElement("button");
    button.id = "probe-new-window";
    button.textContent = "new window";
    button.style.cssText = "position:fixed;left:0;top:0;z-index:99999";
    button.onclick = () => { window.open("https://example.com/new-window"); };
    document.body.prepend(button);
    const r = button.getBoundingClientRect();
    return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
  });
  const before2 = await page.evaluate(() => window.__probeListening || 0);
  const openedWeb = nextEvent("probe-opened");
  await listening(before2 + 1);
  // A real click, without waiting for the refused navigation above to finish.
  await page.mouse.click(at.x, at.y);
  assert.deepEqual(await openedWeb, { payload: "https://example.com/new-window" });
  assert.equal(page.url(), "app://localhost/index.html");
  await page.evaluate(() => document.getElementById("probe-new-window").remove());
});

test("a reloaded page gets a working bridge of its own", { timeout: 30000 }, async () => {
  await page.reload();
  await page.waitForFunction(() => !!window.__TALLYMERE_IPC__ && document.readyState === "complete");
  assert.equal(page.url(), "app://localhost/index.html");
  assert.deepEqual(await call("probe_echo", { again: true }), { ok: true, value: { again: true } });
  const received = nextEvent("probe-event");
  await listening(1);
  await call("probe_emit", { event: "probe-event", payload: 7 });
  assert.deepEqual(await received, { payload: 7 });
});

test("a press on the drag region moves the window; a press inside it on another element does not", { timeout: 30000 }, async () => {
  // Our own drag region, so the check does not depend on the page's markup.
  const rects = await page.evaluate(() => {
    const region = document.createElement("div");
    region.id = "probe-drag";
    region.setAttribute("data-tallymere-drag-region", "");
    region.style.cssText = "position:fixed;left:0;top:0;width:200px;height:40px;z-index:99999;background:#345";
    const button = document.createElement("button");
    button.style.cssText = "position:absolute;left:150px;top:5px;width:40px;height:30px";
    region.append(button);
    document.body.append(region);
    return { region: region.getBoundingClientRect().toJSON(), button: button.getBoundingClientRect().toJSON() };
  });
  // Presses and releases as the page receives them, counted before its own handlers.
  await page.evaluate(() => {
    window.__probePresses = { mousedown: 0, mouseup: 0 };
    for (const kind of ["mousedown", "mouseup"]) window.addEventListener(kind, () => { window.__probePresses[kind] += 1; }, true);
  });
  const presses = () => page.evaluate(() => ({ ...window.__probePresses }));
  const received = (kind, count) => page.waitForFunction(([k, n]) => window.__probePresses[k] >= n, [kind, count]);
  const moved = (start) => {
    const now = app.windowGeometry("Tallymere");
    return { x: now.x - start.x, y: now.y - start.y };
  };
  // `follows`: the window is to follow the pointer to where it is let go.
  const drag = async (from, by, follows) => {
    const start = app.windowGeometry("Tallymere");
    const x = start.x + from.x, y = start.y + from.y;
    const seen = await presses();
    app.xdotool("mousemove", String(x), String(y));
    app.xdotool("mousedown", "1");
    // The press has reached the page, and what the page asked of the shell
    // for it is done: the shell answers the page's calls in turn.
    await received("mousedown", seen.mousedown + 1);
    await call("plugin:app|version");
    app.xdotool("mousemove", String(x + by.x / 2), String(y + by.y / 2));
    await sleep(100);
    app.xdotool("mousemove", String(x + by.x), String(y + by.y));
    if (follows) {
      await waitFor("the window at the pointer", () => {
        const d = moved(start);
        return d.x === by.x && d.y === by.y;
      }, { timeoutMs: 10000 }).catch(() => {});
    } else {
      await sleep(300);  // a drag started by mistake would have moved the window by now
    }
    app.xdotool("mouseup", "1");
    // released over the page, which saw it
    if (!follows) await received("mouseup", seen.mouseup + 1);
    return moved(start);
  };
  assert.deepEqual(await drag({ x: 20, y: 20 }, { x: 120, y: 90 }, true), { x: 120, y: 90 });
  assert.deepEqual(await drag({ x: rects.button.x + 10, y: rects.button.y + 10 }, { x: 60, y: 60 }, false), { x: 0, y: 0 });
  await page.evaluate(() => document.getElementById("probe-drag").remove());
});

// Under a real window manager, which keeps the window's "above" state (with
// none, nothing does).
test("always-on-top switches off and on while shown, and the page goes on working", { timeout: 90000 }, async (t) => {
  const managed = await launch({ program: probe, wm: true });
  t.after(() => managed.close());
  const managedPage = await managed.page();
  await managedPage.waitForFunction(() => !!window.__TALLYMERE_IPC__ && document.readyState === "complete");
  const state = () => {
    const id = managed.xdotool("search", "--onlyvisible", "--name", "^Tallymere$").split("\n")[0];
    return execFileSync("xprop", ["-id", id, "_NET_WM_STATE"], { env: { ...process.env, DISPLAY: managed.display } }).toString();
  };
  const above = async (on) => {
    await waitFor(`the window ${on ? "" : "no longer "}above others`, () => {
      try { return /_NET_WM_STATE_ABOVE/.test(state()) === on; } catch { return false; }
    }, { timeoutMs: 10000 }).catch(() => {});
    return state();
  };
  assert.match(state(), /_NET_WM_STATE_ABOVE/);
  assert.deepEqual(await call("probe_on_top", { on: false }, managedPage), { ok: true, value: null });
  assert.doesNotMatch(await above(false), /_NET_WM_STATE_ABOVE/);
  assert.deepEqual(await call("probe_on_top", { on: true }, managedPage), { ok: true, value: null });
  assert.match(await above(true), /_NET_WM_STATE_ABOVE/);
  assert.deepEqual(await call("plugin:app|version", undefined, managedPage), { ok: true, value: "1.1.1" });
});

test("hide takes the window off the screen", { timeout: 30000 }, async () => {
  assert.deepEqual(await call("plugin:window|hide"), { ok: true, value: null });
  await page.waitForFunction(() => document.visibilityState === "hidden");
});
