// A desktop of a test's own for a screen reader: a virtual display, a session bus (which starts
// the accessibility bus when the first program asks for it), and Orca reading that display.
// Keys go in through the X server, as a keyboard's would, so that Orca hears them as it hears a
// user's; what Orca says is read from its debug log, which holds every utterance whether or not
// a voice is installed. Every process the desktop starts, and every process those start, carries
// a mark in its environment, and ending the desktop ends every process that has it.
"use strict";

const { execFileSync, spawn } = require("node:child_process");
const fs = require("node:fs");
const path = require("node:path");
const { chromium } = require("playwright-core");

const { waitFor } = require("../support");

const CHROMIUM = process.env.VELKORA_CHROMIUM || "/usr/bin/chromium";
// The window as a program on the desktop starts it (`startProgram`'s `browser`: the program's
// own arguments come after these): the page's accessibility is on from the start, and DevTools
// listens on a port the browser chooses, for `appPage`.
const BROWSER = [
  CHROMIUM,
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--disable-background-networking",
  "--disable-component-update",
  "--force-renderer-accessibility",
  "--remote-debugging-port=0",
].join(" ");

// The first line `child` writes on its standard output.
function firstLine(child, what) {
  let output = "";
  child.stdout.on("data", (chunk) => (output += chunk));
  return waitFor(what, () => output.includes("\n") && output.split("\n")[0].trim());
}

// Orca's debug log, read as it grows. A mark is a place in it; what Orca said after a mark is
// `said(mark)`, where its focus was last put `focus()`.
class OrcaLog {
  constructor(file) {
    this.file = file;
  }

  text() {
    return fs.existsSync(this.file) ? fs.readFileSync(this.file, "utf8") : "";
  }

  mark() {
    return this.text().length;
  }

  // Every utterance after `mark`, in order.
  said(mark = 0) {
    return [
      ...this.text()
        .slice(mark)
        .matchAll(/ - SPEECH OUTPUT: '(.*)'(?: ?\{.*\})?$/gm),
    ].map((m) => m[1].trim());
  }

  // Whether Orca has seen, after `mark`, a window whose title begins with `title` become active.
  sawActivated(mark, title) {
    return this.text().slice(mark).includes(`OBJECT EVENT: window:activate (0, 0, ${title}`);
  }

  // Where Orca's focus (its "locus of focus") was last put: "[role | name]", "" before any.
  focus() {
    const moves = [...this.text().matchAll(/ORCA: Changing locusOfFocus from .* to (\[.*\])\. /g)];
    return moves.length ? moves.at(-1)[1] : "";
  }
}

// Starts the desktop in the folder `dir` (made if missing; a program started on it keeps its
// files there too). Resolves to {dir, display, bus, env, log, key, type, stop}: `env` is what a program started on the desktop needs (with the mark),
// `key(...names)` presses keys in xdotool's spelling ("Return", "shift+Tab"), `type(text)`
// types, `stop()` ends every process of the desktop.
async function startDesktop(dir) {
  fs.mkdirSync(dir, { recursive: true });
  const run = path.join(dir, "run");
  fs.mkdirSync(run, { recursive: true, mode: 0o700 });
  const mark = `VELKORA_DESKTOP=${dir}`;
  const base = {
    ...process.env,
    HOME: path.join(dir, "home"),
    XDG_RUNTIME_DIR: run,
    VELKORA_DESKTOP: dir,
  };
  fs.mkdirSync(base.HOME, { recursive: true });
  const children = [];
  const start = (command, args, env) => {
    const child = spawn(command, args, { env, stdio: ["ignore", "pipe", "ignore"] });
    children.push(child);
    return child;
  };
  const stop = async () => {
    for (const child of children) if (child.exitCode === null) child.kill("SIGTERM");
    // Then whatever they started (the accessibility bus, the registry, a browser).
    const marked = () =>
      fs
        .readdirSync("/proc")
        .filter((p) => /^\d+$/.test(p) && Number(p) !== process.pid)
        .filter((p) => {
          try {
            // Chromium writes its process titles over its environment: its processes are known
            // by their profile folder, which a browser started on the desktop keeps inside it.
            return (
              fs.readFileSync(`/proc/${p}/environ`, "utf8").split("\0").includes(mark) ||
              fs.readFileSync(`/proc/${p}/cmdline`, "utf8").includes(`${dir}/`)
            );
          } catch {
            return false;
          }
        })
        .map(Number);
    for (const signal of ["SIGTERM", "SIGKILL"]) {
      for (const pid of marked()) {
        try {
          process.kill(pid, signal);
        } catch {
          // It has just ended.
        }
      }
      try {
        await waitFor("the desktop's processes to end", () => marked().length === 0, 5000);
        return;
      } catch {
        // Some did not end on SIGTERM: they get SIGKILL.
      }
    }
    throw new Error(`processes of the desktop in ${dir} outlived SIGKILL: ${marked()}`);
  };
  try {
    const xvfb = start(
      "Xvfb",
      ["-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
      base,
    );
    const display = `:${await firstLine(xvfb, "the virtual display")}`;
    const dbus = start("dbus-daemon", ["--session", "--nofork", "--print-address=1"], base);
    const bus = await firstLine(dbus, "the session bus");
    const env = { ...base, DISPLAY: display, DBUS_SESSION_BUS_ADDRESS: bus };
    const log = new OrcaLog(path.join(dir, "orca.log"));
    start(
      "/usr/bin/python3",
      [path.join(__dirname, "orca_logged.py"), log.file, path.join(dir, "orca")],
      env,
    );
    await waitFor("Orca to start", () => log.said().includes("Screen reader on."), 30000);
    const xdotool = (...args) => execFileSync("xdotool", args, { env, encoding: "utf8" }).trim();
    return {
      dir,
      display,
      bus,
      env,
      log,
      xdotool,
      key: (...names) => xdotool("key", "--clearmodifiers", "--delay", "60", ...names),
      type: (text) => xdotool("type", "--delay", "40", text),
      stop,
    };
  } catch (error) {
    await stop();
    throw error;
  }
}

// Gives the keyboard to the first window shown on `desktop` whose title matches `title`.
async function focusWindow(desktop, title) {
  const window = await waitFor(`the window ${title}`, () => {
    try {
      return desktop.xdotool("search", "--onlyvisible", "--name", title).split("\n")[0];
    } catch {
      return null; // none yet
    }
  });
  desktop.xdotool("windowfocus", "--sync", window);
}

// The app window of `program` (started with `BROWSER`), reached through DevTools: resolves to
// {browser, page}; the caller closes the browser's connection.
async function appPage(program) {
  const portFile = path.join(
    program.home,
    "cache",
    "Vel",
    "TimeTracker",
    "Browser",
    "DevToolsActivePort",
  );
  const port = await waitFor("the window's DevTools port", () =>
    fs.existsSync(portFile) ? fs.readFileSync(portFile, "utf8").split("\n")[0] : null,
  );
  const browser = await chromium.connectOverCDP(`http://127.0.0.1:${port}`);
  const page = await waitFor("the app window's page", () =>
    browser
      .contexts()[0]
      .pages()
      .find((p) => p.url() === program.url),
  );
  return { browser, page };
}

module.exports = { BROWSER, appPage, focusWindow, startDesktop };
