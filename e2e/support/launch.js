// Starts a program of ours under a private X server and attaches Playwright
// to its web view over the engine's debugging port.
//
//   const app = await launch({ program: "/path/to/tallymere", tray: true });
//   const page = await app.page();            // the app://localhost page
//   await app.screenshot("shot.png");         // the whole X screen
//   app.xdotool("mousemove", "10", "10");     // input on the run's display
//   await app.close();                        // program, X server, bus, temp dirs
//
// Every run gets its own HOME, XDG folders and TMPDIR under one temporary
// folder (app.root), so nothing of the user's profile is read or written,
// and its own session bus, which ends with the run (a program started
// without one would launch a bus of its own that outlives it).
import { spawn, execFile, execFileSync } from "node:child_process";
import { mkdtemp, mkdir, readFile, rm, writeFile } from "node:fs/promises";
import { createWriteStream } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { promisify } from "node:util";
import { chromium } from "playwright-core";

import { startSessionBus } from "./session-bus.js";

// The folder holding the native build (programs and tests).
export function buildDir() {
  const dir = process.env.TALLYMERE_BUILD_DIR || "build";
  return path.resolve(path.dirname(new URL(import.meta.url).pathname), "../..", dir);
}

// Questions to the X server that no desktop tool answers, asked through
// libX11 from Python:
//   "tray"   the window that holds the system tray selection (0x0: none);
//   "probe"  makes a 1x1 window on the root that is never mapped, destroys
//            it again and prints its id: one who watches the root's
//            substructure sees its CreateNotify after every event before it.
const X_QUESTIONS = `
import ctypes, sys
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
display = x.XOpenDisplay(None)
if not display:
    sys.exit("cannot open the display")
x.XDefaultScreen.argtypes = [ctypes.c_void_p]
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
if sys.argv[1] == "tray":
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XGetSelectionOwner.restype = ctypes.c_ulong
    x.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    name = b"_NET_SYSTEM_TRAY_S%d" % x.XDefaultScreen(display)
    print(hex(x.XGetSelectionOwner(display, x.XInternAtom(display, name, 0))))
elif sys.argv[1] == "probe":
    x.XCreateSimpleWindow.restype = ctypes.c_ulong
    x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                      ctypes.c_uint, ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
    x.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    window = x.XCreateSimpleWindow(display, x.XDefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0)
    x.XDestroyWindow(display, window)
    x.XSync(display, 0)
    print(hex(window))
else:
    sys.exit("unknown question " + sys.argv[1])
`;

export async function askX(env, question) {
  const { stdout } = await promisify(execFile)("/usr/bin/python3", ["-c", X_QUESTIONS, question], { env });
  return stdout.trim();
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.unref();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// Xvfb picks a free display itself and reports it on a pipe.
function startXvfb(screen) {
  return new Promise((resolve, reject) => {
    const xvfb = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"], {
      stdio: ["ignore", "ignore", "pipe", "pipe"],
    });
    let out = "";
    let errors = "";
    xvfb.stderr.on("data", (d) => { errors += d; });
    xvfb.stdio[3].on("data", (d) => {
      out += d;
      if (out.includes("\n")) resolve({ xvfb, display: `:${out.trim()}` });
    });
    xvfb.on("error", reject);
    xvfb.on("exit", (code) => reject(new Error(`Xvfb exited with ${code}: ${errors}`)));
  });
}

function stop(child, signal = "SIGTERM", graceMs = 3000) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((resolve) => {
    const timer = setTimeout(() => child.kill("SIGKILL"), graceMs);
    child.once("exit", () => { clearTimeout(timer); resolve(); });
    child.kill(signal);
  });
}

/**
 * @param {object} options
 * @param {string} options.program   path of the program to run
 * @param {string[]} [options.args]
 * @param {object} [options.env]     extra environment (after the private folders)
 * @param {string} [options.screen]  Xvfb screen, "WIDTHxHEIGHTxDEPTH"
 * @param {boolean} [options.tray]   start a tray host (trayer) first
 * @param {boolean|string} [options.wm] start a real window manager first:
 *        true or "xfwm4", or "openbox"
 * @param {(desktop: {env: object, adopt: (child) => void}) => Promise<void>} [options.desktop]
 *        brings up more of the desktop before the program starts (a panel,
 *        say); what it adopts ends with the run
 * @param {{name: string, address: string}} [options.netns]
 *        run the program alone in this network namespace (`ip netns`), its
 *        debugging port on `address`, the namespace's end of a link to ours
 * @param {number} [options.connectTimeoutMs]
 * @param {(root: string, env: object) => Promise<void>} [options.prepare]
 *        runs before the program starts, e.g. to write files into HOME
 */
export async function launch(options) {
  const { program, args = [], env = {}, screen = "1024x768x24", tray = false, wm = false, connectTimeoutMs = 60000, netns } = options;
  const debugHost = netns ? netns.address : "127.0.0.1";
  const root = await mkdtemp(path.join(tmpdir(), "tallymere-e2e-"));
  const dirs = {
    HOME: path.join(root, "home"),
    XDG_CONFIG_HOME: path.join(root, "home/.config"),
    XDG_DATA_HOME: path.join(root, "home/.local/share"),
    XDG_CACHE_HOME: path.join(root, "home/.cache"),
    XDG_RUNTIME_DIR: path.join(root, "runtime"),
    TMPDIR: path.join(root, "tmp"),
  };
  for (const dir of Object.values(dirs)) await mkdir(dir, { recursive: true, mode: 0o700 });

  const children = [];
  let browser = null;
  const cleanup = async () => {
    if (browser) await browser.close().catch(() => {});
    for (const child of children.reverse()) await stop(child);
    await rm(root, { recursive: true, force: true });
  };

  try {
    const { xvfb, display } = await startXvfb(screen);
    children.push(xvfb);
    const bus = await startSessionBus(root);
    children.push(bus.process);
    const port = await freePort();
    const childEnv = {
      PATH: process.env.PATH,
      LANG: process.env.LANG || "C.UTF-8",
      ...dirs,
      DISPLAY: display,
      DBUS_SESSION_BUS_ADDRESS: bus.address,
      QT_QPA_PLATFORM: "xcb",
      QTWEBENGINE_REMOTE_DEBUGGING: `${debugHost}:${port}`,
      // The engine's sandbox cannot run as root.
      ...(process.getuid && process.getuid() === 0 ? { QTWEBENGINE_DISABLE_SANDBOX: "1" } : {}),
      ...env,
    };
    if (options.prepare) await options.prepare(root, childEnv);

    if (wm) children.push(...(await windowManagers[wm === true ? "xfwm4" : wm](childEnv)));
    if (options.desktop) await options.desktop({ env: childEnv, adopt: (child) => children.push(child) });

    if (tray) {
      const trayer = spawn("trayer", ["--edge", "top", "--align", "right", "--widthtype", "request"], {
        env: childEnv, stdio: "ignore",
      });
      children.push(trayer);
      // The program looks for a tray as it starts: trayer holds the tray's
      // selection first.
      await readyOrEnded(trayer, "trayer to hold the system tray", async () => (await askX(childEnv, "tray")) !== "0x0", 20000);
    }

    const logPath = path.join(root, "program.log");
    const log = createWriteStream(logPath);
    // `ip netns exec` runs the program in its own place (same process).
    const [command, commandArgs] = netns ? ["ip", ["netns", "exec", netns.name, program, ...args]] : [program, args];
    const child = spawn(command, commandArgs, { env: childEnv, stdio: ["ignore", "pipe", "pipe"] });
    child.stdout.pipe(log);
    child.stderr.pipe(log);
    children.push(child);
    let exited = null;
    child.on("exit", (code, signal) => { exited = { code, signal }; });

    const deadline = Date.now() + connectTimeoutMs;
    let lastError = null;
    while (!browser) {
      if (exited) throw new Error(`${program} exited (${JSON.stringify(exited)}) before its web view was up`);
      if (Date.now() > deadline) throw new Error(`no debugging endpoint on port ${port}: ${lastError}`);
      try {
        browser = await chromium.connectOverCDP(`http://${debugHost}:${port}`, { noDefaults: true, timeout: 5000 });
      } catch (e) {
        lastError = e.message;
        await sleep(250);
      }
    }

    const app = {
      root,
      display,
      env: childEnv,
      process: child,
      browser,
      logPath,
      exited: () => exited,
      // The page served from app://localhost/, once it exists.
      async page(timeoutMs = 30000) {
        const until = Date.now() + timeoutMs;
        while (Date.now() < until) {
          for (const context of browser.contexts()) {
            for (const page of context.pages()) {
              if (page.url().startsWith("app://localhost/")) return page;
            }
          }
          await sleep(100);
        }
        throw new Error("no app://localhost/ page appeared");
      },
      // What a person would see: the whole X screen.
      screenshot(file) {
        return new Promise((resolve, reject) => {
          execFile("import", ["-display", display, "-window", "root", file], (err) => (err ? reject(err) : resolve(file)));
        });
      },
      // Runs xdotool on the run's display (pointer, keys, window geometry).
      xdotool(...args) {
        return execFileSync("xdotool", args, { env: { ...process.env, DISPLAY: display } }).toString().trim();
      },
      // Screen position and size of the first window titled `title`.
      // Ends `child` with the run, before the bus and the X server.
      adopt(child) {
        children.splice(children.indexOf(bus.process) + 1, 0, child);
      },
      windowGeometry(title) {
        const id = app.xdotool("search", "--name", `^${title}$`).split("\n")[0];
        const out = app.xdotool("getwindowgeometry", "--shell", id);
        const v = Object.fromEntries(out.split("\n").map((l) => l.split("=")));
        return { x: Number(v.X), y: Number(v.Y), width: Number(v.WIDTH), height: Number(v.HEIGHT) };
      },
      close: cleanup,
    };
    return app;
  } catch (e) {
    const log = await readFile(path.join(root, "program.log"), "utf8").catch(() => "");
    await cleanup();
    if (log) e.message += `\n--- program output (end) ---\n${log.slice(-3000)}`;
    throw e;
  }
}

// xfce's settings service, which its panel and window manager need (the
// run's bus starts none on demand).
export const xfconfd = "/usr/lib/x86_64-linux-gnu/xfce4/xfconf/xfconfd";

// The desktop programs run without the accessibility bus, which the run's
// bus cannot start.
export function startDesktopProgram(env, program, args) {
  return spawn("setpriv", ["--pdeathsig", "KILL", program, ...args], { env: { ...env, NO_AT_BRIDGE: "1" }, stdio: "ignore" });
}

// Whether a name is owned on the run's session bus.
export async function busHasName(env, name) {
  const { stdout } = await promisify(execFile)("dbus-send", ["--session", "--print-reply", "--dest=org.freedesktop.DBus",
    "/org/freedesktop/DBus", "org.freedesktop.DBus.ListNames"], { env }).catch(() => ({ stdout: "" }));
  return stdout.includes(`"${name}"`);
}

// Waits until `ready()` holds for a desktop program just started; fails when
// it ends first or does not get there in time.
async function readyOrEnded(child, what, ready, timeoutMs) {
  const until = Date.now() + timeoutMs;
  while (!(await ready())) {
    if (child.exitCode !== null || child.signalCode !== null) throw new Error(`ended while waiting for ${what}`);
    if (Date.now() > until) throw new Error(`timed out after ${timeoutMs / 1000} s waiting for ${what}`);
    await sleep(50);
  }
}

// xfconfd on the run's bus, unless it runs there already; resolves with the
// process (null when it was running) once it holds its name.
export async function startSettingsService(env) {
  const held = () => busHasName(env, "org.xfce.Xfconf");
  if (await held()) return null;
  const settings = startDesktopProgram(env, xfconfd, []);
  await readyOrEnded(settings, "xfconfd to take its name on the bus", held, 10000);
  return settings;
}

// The window manager's check window on the root, or "" while none runs.
async function windowManagerCheck(env) {
  const { stdout } = await promisify(execFile)("xprop", ["-root", "_NET_SUPPORTING_WM_CHECK"], { env }).catch(() => ({ stdout: "" }));
  return /window id # (0x[0-9a-f]+)/.exec(stdout)?.[1] ?? "";
}

// A window manager started now; resolves with its process once it manages
// the screen.
async function startManaging(env, program, args) {
  const wm = startDesktopProgram(env, program, args);
  await readyOrEnded(wm, `${program} to manage the screen`, async () => (await windowManagerCheck(env)) !== "", 20000);
  return wm;
}

// xfwm4 with its settings service, without the compositor and without
// snapping to edges and windows, so a window moves exactly as the pointer
// does. Resolves with the processes once it manages the screen.
async function startXfwm4(env) {
  const config = path.join(env.XDG_CONFIG_HOME, "xfce4/xfconf/xfce-perchannel-xml");
  await mkdir(config, { recursive: true });
  await writeFile(path.join(config, "xfwm4.xml"), `<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfwm4" version="1.0">
  <property name="general" type="empty">
    <property name="use_compositing" type="bool" value="false"/>
    <property name="snap_to_border" type="bool" value="false"/>
    <property name="snap_to_windows" type="bool" value="false"/>
    <property name="wrap_windows" type="bool" value="false"/>
    <property name="wrap_workspaces" type="bool" value="false"/>
  </property>
</channel>
`);
  const settings = await startSettingsService(env);
  return [settings, await startManaging(env, "xfwm4", ["--compositor=off", "--sm-client-disable"])].filter(Boolean);
}

// openbox, the window manager of LXQt and LXDE, which places a window anew
// each time it maps and leaves taskbar buttons to the window's own state;
// without resistance at edges and windows, so a window moves exactly as the
// pointer does. Resolves with the process once it manages the screen.
async function startOpenbox(env) {
  const config = path.join(env.XDG_CONFIG_HOME, "openbox/rc.xml");
  await mkdir(path.dirname(config), { recursive: true });
  await writeFile(config, `<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <resistance><strength>0</strength><screen_edge_strength>0</screen_edge_strength></resistance>
</openbox_config>
`);
  return [await startManaging(env, "openbox", ["--config-file", config, "--sm-disable"])];
}

const windowManagers = { xfwm4: startXfwm4, openbox: startOpenbox };

// Writes a file below the run's temporary folder (for prepare hooks).
export async function writeUnder(root, relative, content) {
  const file = path.join(root, relative);
  await mkdir(path.dirname(file), { recursive: true });
  await writeFile(file, content);
  return file;
}
