// The tray item on StatusNotifierItem hosts: the real xfce4-panel started
// after the program (the order at login), another bus client sending calls
// that fit no method, and a host that runs before the program (then Qt
// makes the item itself).
import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import path from "node:path";
import { setTimeout as sleep } from "node:timers/promises";

import { buildDir, launch, xfconfd } from "../support/launch.js";
import {
  click, installThemeIcons, panelMenu, panelTrayArea, centre, screenshotPath, shownMainWindow, startPanel, textLines,
  waitFor,
} from "../support/desktop.js";
import { startBusService } from "../support/session-bus.js";
import { invoke, launchWithVendors, startVendors, vendorBuildMissing } from "../support/vendors.js";

const panelMissing = () => (existsSync(xfconfd) ? false : "xfce4-panel is not installed");
const themeSizes = ["128x128", "16x16", "22x22", "24x24", "256x256", "32x32", "48x48", "64x64"];
const INT32_MIN = -2147483648;

function exitOf(child) {
  if (child.exitCode !== null || child.signalCode !== null) {
    return Promise.resolve({ code: child.exitCode, signal: child.signalCode });
  }
  return new Promise((resolve) => child.once("exit", (code, signal) => resolve({ code, signal })));
}

const sizesOf = (props) => props.IconPixmap.map(([w, h]) => `${w}x${h}`).sort();

// One registered item, as another client reads it.
async function theItem(client) {
  return waitFor("the item registered with the watcher", async () => {
    const { items } = await client.request({ cmd: "items" });
    return items.length === 1 ? items[0] : null;
  }, { timeoutMs: 20000, intervalMs: 300 });
}

test("xfce4-panel started after the program: icon, menu through the panel, bad calls answered", { skip: vendorBuildMissing() || panelMissing() }, async (t) => {
  const vendors = await startVendors();
  t.after(() => vendors.close());
  // Japanese at first: the menu is relabelled while the panel shows it.
  const app = await launchWithVendors({
    config: { show_on_startup: false, language: "ja" }, prepare: (root) => installThemeIcons(root),
  });
  t.after(() => app.close());
  const page = await app.page();
  await page.waitForFunction(() => !!window.__TALLYMERE_IPC__ && document.readyState === "complete");
  await vendors.claude.waitForRequest(0);  // the first refresh has been made

  await startPanel(app);
  const client = startBusService(app, "bus_client.py");
  await client.ready;
  const item = await theItem(client);
  const call = (target, iface, member, signature, args) => client.request({
    cmd: "call", dest: item.service, path: target === "menu" ? item.props.Menu : item.path, interface: iface,
    member, signature, args, timeout: 5,
  });

  await t.test("the item names the theme icon, carries every size and Qt's identity", () => {
    assert.equal(item.props.IconName, "com.pelmoth.tallymere");
    assert.deepEqual(sizesOf(item.props), themeSizes);
    assert.equal(item.props.Id, "com.pelmoth.tallymere");
    assert.equal(item.props.Title, "com.pelmoth.tallymere");
    assert.equal(item.props.Menu, "/MenuBar");
  });

  await t.test("the menu answers what hosts ask, as the menu protocol defines it", async () => {
    const MENU = "com.canonical.dbusmenu";
    const layout = await call("menu", MENU, "GetLayout", "iias", [0, -1, []]);
    const [revision, [rootId, rootProps, children]] = layout.value;
    assert.ok(revision > 0);
    assert.equal(rootId, 0);
    assert.equal(rootProps["children-display"], "submenu");
    assert.deepEqual(children.map(([, props]) => props.label), ["今すぐ更新", "設定", "終了"]);
    const ids = children.map(([id]) => id);
    const cases = [
      ["only the asked properties", "GetLayout", "iias", [0, -1, ["label"]],
        (v) => assert.deepEqual(v[1][2].map(([, p]) => Object.keys(p)), [["label"], ["label"], ["label"]])],
      ["depth 0: the root alone", "GetLayout", "iias", [0, 0, []], (v) => assert.deepEqual(v[1][2], [])],
      ["one entry's own layout", "GetLayout", "iias", [ids[2], -1, []], (v) => assert.equal(v[1][1].label, "終了")],
      ["every entry when no id is asked", "GetGroupProperties", "aias", [[], ["label"]],
        (v) => assert.deepEqual(v[0].map(([id]) => id), [0, ...ids])],
      ["ids no entry has are left out", "GetGroupProperties", "aias", [[ids[1], -1, INT32_MIN, 999], []],
        (v) => assert.deepEqual(v[0].map(([id, p]) => [id, p.label]), [[ids[1], "設定"]])],
      ["one property", "GetProperty", "is", [ids[0], "label"], (v) => assert.equal(v[0], "今すぐ更新")],
      ["nothing to update before showing", "AboutToShow", "i", [0], (v) => assert.deepEqual(v, [false])],
      ["unknown ids among known ones are listed", "AboutToShowGroup", "ai", [[0, -1, ids[0]]],
        (v) => assert.deepEqual(v, [[], [-1]])],
      ["events for the root and an unknown id", "EventGroup", "a(isvu)", [[[0, "opened", 0, 0], [77, "hovered", 0, 0]]],
        (v) => assert.deepEqual(v, [[77]])],
      ["the protocol's version", "Get", "ss", [MENU, "Version"], (v) => assert.deepEqual(v, [3])],
    ];
    for (const [what, member, signature, args, check] of cases) {
      const iface = member === "Get" ? "org.freedesktop.DBus.Properties" : MENU;
      const reply = await call("menu", iface, member, signature, args);
      assert.equal(reply.ok, true, `${what}: ${JSON.stringify(reply)}`);
      check(reply.value);
    }
  });

  await t.test("calls that fit no method get the D-Bus error at once and the program stays up", async () => {
    const MENU = "com.canonical.dbusmenu";
    const ITEM = "org.kde.StatusNotifierItem";
    const PROPS = "org.freedesktop.DBus.Properties";
    const E = "org.freedesktop.DBus.Error.";
    const cases = [
      ["menu", MENU, "GetLayout", "iias", [-1, -1, []], "InvalidArgs"],
      ["menu", MENU, "GetLayout", "iias", [INT32_MIN, INT32_MIN, []], "InvalidArgs"],
      ["menu", MENU, "GetLayout", "iias", [2147483647, -1, []], "InvalidArgs"],
      ["menu", MENU, "GetLayout", "s", ["0"], "InvalidArgs"],
      ["menu", MENU, "GetLayout", "", [], "InvalidArgs"],
      ["menu", MENU, "GetLayout", "iiasi", [0, -1, [], 1], "InvalidArgs"],
      ["menu", MENU, "GetProperty", "is", [1, "no-such-property"], "UnknownProperty"],
      ["menu", MENU, "GetProperty", "is", [-1, "label"], "InvalidArgs"],
      ["menu", MENU, "GetProperty", "ii", [1, 2], "InvalidArgs"],
      ["menu", MENU, "GetGroupProperties", "as", [["label"]], "InvalidArgs"],
      ["menu", MENU, "Event", "isvu", [INT32_MIN, "clicked", 0, 0], "InvalidArgs"],
      ["menu", MENU, "Event", "is", [1, "clicked"], "InvalidArgs"],
      ["menu", MENU, "EventGroup", "a(isvu)", [[[-1, "clicked", 0, 0], [INT32_MIN, "clicked", 0, 0]]], "InvalidArgs"],
      ["menu", MENU, "EventGroup", "a(is)", [[[1, "clicked"]]], "InvalidArgs"],
      ["menu", MENU, "AboutToShow", "i", [-1], "InvalidArgs"],
      ["menu", MENU, "AboutToShow", "u", [0], "InvalidArgs"],
      ["menu", MENU, "AboutToShowGroup", "ai", [[-1, INT32_MIN]], "InvalidArgs"],
      ["menu", MENU, "NoSuchMethod", "", [], "UnknownMethod"],
      ["menu", "org.example.Nothing", "GetLayout", "iias", [0, -1, []], "UnknownInterface"],
      ["menu", PROPS, "Get", "ss", [MENU, "NoSuchProperty"], "UnknownProperty"],
      ["menu", PROPS, "Get", "ss", ["org.example.Nothing", "Version"], "UnknownInterface"],
      ["menu", PROPS, "Get", "s", [MENU], "InvalidArgs"],
      ["menu", PROPS, "GetAll", "s", ["org.example.Nothing"], "UnknownInterface"],
      ["menu", PROPS, "Set", "ssv", [MENU, "Version", 4], "PropertyReadOnly"],
      ["menu", PROPS, "Set", "ssv", [MENU, "NoSuchProperty", 4], "UnknownProperty"],
      ["menu", "org.freedesktop.DBus.Introspectable", "Introspect", "s", ["x"], "InvalidArgs"],
      ["item", ITEM, "Activate", "s", ["x"], "InvalidArgs"],
      ["item", ITEM, "ContextMenu", "", [], "InvalidArgs"],
      ["item", ITEM, "SecondaryActivate", "iii", [0, 0, 0], "InvalidArgs"],
      ["item", ITEM, "Scroll", "is", [1, "diagonal"], "InvalidArgs"],
      ["item", ITEM, "Scroll", "si", ["vertical", 1], "InvalidArgs"],
      ["item", ITEM, "NoSuchMethod", "i", [1], "UnknownMethod"],
      ["item", null, "NoSuchMethod", "", [], "UnknownMethod"],
      ["item", PROPS, "Get", "ss", [ITEM, "NoSuchProperty"], "UnknownProperty"],
      ["item", PROPS, "Get", "ss", [ITEM, ""], "UnknownProperty"],
      ["item", PROPS, "GetAll", "s", ["org.example.Nothing"], "UnknownInterface"],
      ["item", PROPS, "GetAll", "ss", [ITEM, ITEM], "InvalidArgs"],
      ["item", PROPS, "Set", "ssv", [ITEM, "Title", "x"], "PropertyReadOnly"],
    ];
    for (const [target, iface, member, signature, args, error] of cases) {
      const what = `${target} ${iface}.${member}(${signature}) ${JSON.stringify(args)}`;
      const reply = await call(target, iface, member, signature, args);
      assert.equal(reply.ok, false, `${what}: ${JSON.stringify(reply)}`);
      assert.equal(reply.name, E + error, `${what}: ${reply.message}`);
    }
    // Both objects still describe themselves, from the same tables.
    for (const [target, iface] of [["menu", "com.canonical.dbusmenu"], ["item", ITEM]]) {
      const xml = await call(target, "org.freedesktop.DBus.Introspectable", "Introspect", "", []);
      assert.equal(xml.ok, true);
      assert.match(xml.value[0], new RegExp(`<interface name="${iface.replace(/\./g, "\\.")}">`));
      assert.match(xml.value[0], /<interface name="org\.freedesktop\.DBus\.Properties">/);
    }
    const all = await call("item", PROPS, "GetAll", "s", [""]);
    assert.equal(all.value[0].Id, "com.pelmoth.tallymere");
    assert.equal(app.exited(), null, "the program still runs");
  });

  await t.test("a right click on the panel's icon opens the menu; each item does its work", async () => {
    const area = await waitFor("the icon in the panel", () => panelTrayArea(app), { timeoutMs: 20000 });
    await sleep(500);  // the panel draws the icon a moment after it makes room for it
    await app.screenshot(await screenshotPath("panel-icon.png"));
    const open = async () => {
      await app.xdotool("mousemove", "600", "500");
      await click(app, centre(area), 3);
      const menu = await waitFor("the panel's menu", () => panelMenu(app), { timeoutMs: 10000 });
      await sleep(300);
      return menu;
    };
    await open();
    await app.screenshot(await screenshotPath("panel-menu-ja.png"));
    app.xdotool("key", "Escape");
    await waitFor("the menu closed", async () => !(await panelMenu(app)), { timeoutMs: 5000 });
    // The panel keeps the layout it read; the relabelling must reach it.
    const current = await invoke(page, "get_config", {});
    const saved = await invoke(page, "set_config", { cfg: { ...current.value, language: "en" } });
    assert.equal(saved.ok, true, JSON.stringify(saved));

    const labels = ["Refresh now", "Settings", "Exit"];
    const choose = async (label, shot) => {
      const menu = await open();
      // read again until the panel has painted all of it
      let lines = [];
      await waitFor("the menu's labels on screen", async () => {
        lines = await textLines(app, menu, shot);
        return lines.length === labels.length;
      }, { timeoutMs: 15000, intervalMs: 300 }).catch(() => {});
      assert.deepEqual(lines.map((l) => l.text), labels, JSON.stringify(lines));
      const line = lines.find((l) => l.text === label);
      await click(app, line, 1);
      await waitFor("the menu closed", async () => !(await panelMenu(app)), { timeoutMs: 5000 });
    };

    assert.equal(await shownMainWindow(app), null, "the window starts hidden");
    const asked = vendors.claude.usageRequests().length;
    await choose("Refresh now", "panel-menu-refresh.png");
    await vendors.claude.waitForRequest(asked, 15000);
    assert.equal(await shownMainWindow(app), null, "a refresh leaves the window hidden");

    await choose("Settings", "panel-menu-settings.png");
    await waitFor("window main shown by Settings", () => shownMainWindow(app), { timeoutMs: 10000 });
    await sleep(1000);
    await app.screenshot(await screenshotPath("panel-settings-window.png"));

    const exited = exitOf(app.process);
    await choose("Exit", "panel-menu-exit.png");
    const outcome = await Promise.race([exited, sleep(20000).then(() => "still running")]);
    assert.deepEqual(outcome, { code: 0, signal: null });
  });
});

test("a host that runs before the program: Qt's item has the same identity and icon name", async (t) => {
  const program = path.join(buildDir(), "shell/tallymere");
  let host;
  const app = await launch({
    program,
    prepare: async (root, env) => {
      await installThemeIcons(root);
      // Up before the program, so Qt shows the icon through it.
      host = startBusService({ env, adopt: () => {} }, "status_notifier_host.py");
      await host.ready;
    },
  });
  t.after(async () => {
    await app.close();
    await host.stop();
  });
  await host.event("the item's registration", (e) => e.event === "registered");
  const { items } = await waitFor("the item described", async () => {
    const reply = await host.request({ cmd: "items" });
    return reply.items.length === 1 && reply.items[0].menu.length ? reply : null;
  });
  const { props, menu } = items[0];
  assert.equal(props.IconName, "com.pelmoth.tallymere");
  assert.equal(props.Id, "com.pelmoth.tallymere");
  assert.equal(props.Title, "com.pelmoth.tallymere");
  // Qt sends no size above 64 px; the name covers the larger ones.
  assert.deepEqual(sizesOf(props), ["16x16", "22x22", "24x24", "32x32", "48x48", "64x64"]);
  assert.deepEqual(menu.map((e) => e.label), ["Refresh now", "Settings", "Exit"]);
});
