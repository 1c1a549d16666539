// What every page test stands on: the stand-in service, the real program built for it (the
// `pagetest` preset), and Debian's Chromium driven by playwright-core. The program opens its
// page through a stand-in browser on PATH that records the page address and exits; the test's
// own browser then opens that address, as the app window would.
"use strict";

const { execFile, spawn } = require("node:child_process");
const fs = require("node:fs");
const http = require("node:http");
const https = require("node:https");
const os = require("node:os");
const path = require("node:path");
const { chromium } = require("playwright-core");

const ROOT = path.resolve(__dirname, "..", "..");
// The pagetest preset's build and service port; the benchmarks point these at their own.
const BUILD = process.env.VELKORA_STAND_IN_BUILD || path.join(ROOT, "build", "pagetest");
const PROGRAM = path.join(BUILD, "src", "velkora-time-tracker");
const SERVICE_PORT = Number(process.env.VELKORA_STAND_IN_PORT || 18443);
// The service's web site as the program built for the stand-in knows it.
const SITE = `https://127.0.0.1:${SERVICE_PORT}`;
const STATE_DIR = path.join(BUILD, "stand-in");
const CHROMIUM = process.env.VELKORA_CHROMIUM || "/usr/bin/chromium";

async function waitFor(what, check, timeoutMs = 15000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

// The stand-in service on `port` (the program's by default), offering HTTP/2 when `http2`,
// with its certificate in `stateDir`.
function startStandIn({ port = SERVICE_PORT, http2 = false, stateDir = STATE_DIR } = {}) {
  const child = spawn(
    process.execPath,
    [
      path.join(ROOT, "tools", "stand-in-service", "server.js"),
      "--port",
      String(port),
      "--state-dir",
      stateDir,
      ...(http2 ? ["--http2"] : []),
    ],
    { stdio: ["ignore", "pipe", "inherit"] },
  );
  let output = "";
  child.stdout.on("data", (c) => (output += c));
  const ready = waitFor("the stand-in service", () => output.includes("stand-in service on"));
  return { child, ready, output: () => output };
}

// The API requests a stand-in answered, from its log `output`: [{request, protocol,
// connection}], the request without its query, the connection numbered as the stand-in first
// saw it.
function answered(output) {
  return output
    .split("\n")
    .map((l) => l.match(/^(\w+ \S+) -> \d+ \(HTTP\/([\d.]+), connection (\d+)\)$/))
    .filter(Boolean)
    .map(([, request, protocol, connection]) => ({
      request: request.split("?")[0],
      protocol,
      connection: Number(connection),
    }));
}

// A request to the stand-in service (its development routes included) on `port`, trusting its
// own certificate, with `token` as its bearer token when given. Resolves to {status, body} with
// the body parsed.
function service(method, route, body, token, port = SERVICE_PORT) {
  return new Promise((resolve, reject) => {
    const headers = { "Content-Type": "application/json" };
    if (token) headers.Authorization = `Bearer ${token}`;
    const request = https.request(
      {
        host: "127.0.0.1",
        port,
        path: route,
        method,
        ca: fs.readFileSync(path.join(STATE_DIR, "cert.pem")),
        headers,
      },
      (response) => {
        let text = "";
        response.setEncoding("utf8");
        response.on("data", (c) => (text += c));
        response.on("end", () =>
          resolve({ status: response.statusCode, body: text ? JSON.parse(text) : null }),
        );
      },
    );
    request.on("error", reject);
    request.end(body === undefined ? undefined : JSON.stringify(body));
  });
}

// What the stand-in's changing routes received since its last reset, for paths ending in
// `suffix` ("" for all): [{method, path, body}].
async function received(suffix = "") {
  const { body } = await service("GET", "/_dev/received");
  return body.data.filter((r) => r.path.endsWith(suffix));
}

// The last code the stand-in emailed to `email`.
async function lastCode(email) {
  const { body } = await service("GET", `/_dev/inbox?email=${encodeURIComponent(email)}`);
  return body.data[body.data.length - 1].code;
}

// Starts the program with a home of its own, or in `home`, the home of an earlier program (its
// data folder and protection key), as after a restart; resolves to {child, url, home, opened,
// stop}, where opened() lists the links it opened outside the app window and stop() ends the
// program and removes its home.
// The program in a home of its own. `bus`: the session bus it finds (a stand-in panel's), for
// a program with a tray; without one it finds no bus, so has no tray and waits on its window.
// `desktop`: the environment of a desktop (its display, bus and more) to start it on instead;
// `browser`: a command line the stand-in browser runs once it has recorded the address, with the
// program's arguments after it, for a real window.
async function startProgram(
  home = fs.mkdtempSync(path.join(os.tmpdir(), "velkora-page-")),
  {
    bus = "unix:path=/nonexistent/bus",
    systemBus = "unix:path=/nonexistent/bus",
    desktop,
    browser,
  } = {},
) {
  const bin = path.join(home, "bin");
  fs.mkdirSync(bin, { recursive: true });
  const argsFile = path.join(home, "browser-args");
  fs.rmSync(argsFile, { force: true }); // an earlier program's page address
  fs.writeFileSync(
    path.join(bin, "chromium"),
    `#!/bin/sh\nprintf '%s\\n' "$@" > "${argsFile}.tmp" && mv "${argsFile}.tmp" "${argsFile}"\n` +
      (browser ? `exec ${browser} "$@"\n` : ""),
    { mode: 0o755 },
  );
  // Links the program opens in "the user's browser" are recorded, one per line.
  const openedFile = path.join(home, "opened");
  fs.writeFileSync(
    path.join(bin, "xdg-open"),
    `#!/bin/sh\nprintf '%s\\n' "$1" >> "${openedFile}"\n`,
    { mode: 0o755 },
  );
  const env = {
    ...process.env,
    DBUS_SESSION_BUS_ADDRESS: bus,
    // Where it hears logind (a wake from sleep): none, or a stand-in panel's bus.
    DBUS_SYSTEM_BUS_ADDRESS: systemBus,
    ...desktop,
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, "config"),
    XDG_CACHE_HOME: path.join(home, "cache"),
    PATH: `${bin}:/usr/bin:/bin`,
  };
  if (!desktop) delete env.DISPLAY;
  const child = spawn(PROGRAM, [], { env, stdio: "ignore" });
  const url = await waitFor("the page address", () => {
    if (!fs.existsSync(argsFile)) return null;
    const app = fs
      .readFileSync(argsFile, "utf8")
      .split("\n")
      .find((a) => a.startsWith("--app="));
    return app && app.slice("--app=".length);
  });
  const end = () => {
    stop(child);
    fs.rmSync(home, { recursive: true, force: true });
  };
  const opened = () =>
    fs.existsSync(openedFile)
      ? fs.readFileSync(openedFile, "utf8").split("\n").filter(Boolean)
      : [];
  return { child, url, home, opened, stop: end };
}

// A private session bus with a tray watcher on it (tests/panel/stand_in_panel_posix.cpp):
// `address` for startProgram, `lines()`, what it has seen ("registered NAME", "tooltip TEXT",
// "notification BODY"), and `click(item, id)`, a menu item chosen.
async function startPanel() {
  const child = spawn(path.join(BUILD, "tests", "panel", "stand-in-panel"), [], {
    stdio: ["ignore", "pipe", "inherit"],
  });
  const seen = [];
  let partial = "";
  child.stdout.on("data", (chunk) => {
    const text = partial + chunk.toString("utf8");
    const lines = text.split("\n");
    partial = lines.pop();
    seen.push(...lines);
  });
  await waitFor("the stand-in panel", () => seen.includes("ready"));
  const address = seen.find((l) => l.startsWith("bus ")).slice("bus ".length);
  // Ends it and waits until it has gone, its bus with it; one that ignores SIGTERM is killed
  // and reported, rather than left to hold the test's process open.
  const end = async () => {
    if (child.exitCode !== null || child.signalCode !== null) return;
    const gone = new Promise((resolve) => child.once("exit", resolve));
    child.kill("SIGTERM");
    // The timer must not keep the test's process alive once the panel has gone.
    const late = new Promise((resolve) => setTimeout(resolve, 10000, false).unref());
    const ended = await Promise.race([gone.then(() => true), late]);
    if (!ended) {
      child.kill("SIGKILL");
      throw new Error("the stand-in panel did not end on SIGTERM");
    }
  };
  // Tells a program whose system bus is this one that the computer woke from sleep.
  const wake = async () => {
    const before = seen.filter((l) => l === "woke").length;
    child.kill("SIGUSR1");
    await waitFor("the wake", () => seen.filter((l) => l === "woke").length > before);
  };
  // Chooses the item `id` of the menu of the status notifier `item` ("registered NAME"), as
  // a panel does when it is clicked.
  const click = (item, id) =>
    new Promise((resolve, reject) => {
      execFile(
        "dbus-send",
        [
          `--bus=${address}`,
          "--print-reply",
          `--dest=${item}`,
          "/MenuBar",
          "com.canonical.dbusmenu.Event",
          `int32:${id}`,
          "string:clicked",
          "variant:string:",
          "uint32:0",
        ],
        (error) => (error ? reject(error) : resolve()),
      );
    });
  return { address, lines: () => seen.slice(), wake, click, stop: end };
}

async function launchBrowser() {
  return chromium.launch({
    executablePath: CHROMIUM,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
}

// A page of the app at 420 × 720. `problems` collects content-security-policy reports and
// script errors (a test fails on any), `actions` what the page posted to the program. Options
// are Playwright's context options (colorScheme, reducedMotion, timezoneId, locale), and
// `clock`: a time to install Playwright's clock at before the page loads, so the test moves
// the page's timers itself.
async function openApp(browser, url, { clock, ...options } = {}) {
  const context = await browser.newContext({ viewport: { width: 420, height: 720 }, ...options });
  const page = await context.newPage();
  if (clock !== undefined) await page.clock.install({ time: clock });
  const problems = [];
  page.on("console", (m) => {
    if (/Content Security Policy|Refused to/i.test(m.text())) problems.push(m.text());
  });
  page.on("pageerror", (e) => problems.push(String(e)));
  // Every action the page posts, from the first one on, with the program's answer status once
  // it came (0 while none has). Bodies are not read here: Chromium hands over the body of a
  // fetch only once the page itself has read it.
  const actions = [];
  let open = 0;
  inFlight.set(page, () => open);
  page.on("request", (r) => {
    if (!r.url().endsWith("/api") || r.method() !== "POST") return;
    const entry = { request: JSON.parse(r.postData() || "null"), status: 0 };
    actions.push(entry);
    open += 1;
    r.response().then(
      (response) => {
        if (response) entry.status = response.status();
      },
      () => {},
    );
  });
  const done = (r) => {
    if (r.url().endsWith("/api") && r.method() === "POST") open -= 1;
  };
  page.on("requestfinished", done);
  page.on("requestfailed", done);
  await page.goto(url);
  return { context, page, problems, actions };
}

// A program of its own and a page on it for test `t`; both end with the test.
async function freshApp(t, browser, options) {
  const program = await startProgram();
  t.after(() => program.stop());
  const app = await openApp(browser, program.url, options);
  t.after(() => app.context.close());
  return { program, ...app };
}

// The notice line's text, or null while it is hidden.
function noticeText(page) {
  return page.evaluate(() => {
    const notice = document.getElementById("notice");
    return notice.hidden ? null : notice.textContent;
  });
}

// The actions named `name` among those a page posted.
function sentActions(actions, name) {
  return actions.filter((a) => a.request.action === name);
}

// What most page test files stand on, set up once per file: the stand-in service and a
// browser, started before the first test and ended after the last, and the stand-in reset
// before each test. Returns the browser (once started) and `fresh`, freshApp on it.
function pageSuite() {
  const { after, before, beforeEach } = require("node:test");
  let standIn;
  let browser;
  before(async () => {
    standIn = startStandIn();
    await standIn.ready;
    browser = await launchBrowser();
  });
  beforeEach(() => service("POST", "/_dev/reset"));
  after(async () => {
    if (browser) await browser.close();
    stop(standIn && standIn.child);
  });
  return { browser: () => browser, fresh: (t, options) => freshApp(t, browser, options) };
}

// Signs the page in with a connection token made by the stand-in for `email`, and waits for the
// signed-in screen.
async function signInWithToken(page, email) {
  const { body } = await service("POST", "/_dev/tokens", { email });
  await page.waitForSelector("#signin:not([hidden])");
  await page.evaluate(() => {
    document.querySelector(".fallback").open = true;
  });
  await page.fill("#token", body.token);
  await page.click("#connect");
  await page.waitForSelector("#connected:not([hidden])");
  await idle(page);
}

// For each page openApp made: how many of its posts to the program are unanswered.
const inFlight = new WeakMap();

// Waits until no action runs and every post the page made has been answered, and it stays so
// for 150 ms (the load after an action starts a moment after the action ends).
async function idle(page) {
  const open = inFlight.get(page);
  let quiet = 0;
  await waitFor(
    "the page to settle",
    async () => {
      const settled =
        open() === 0 && !(await page.evaluate(() => document.body.classList.contains("busy")));
      quiet = settled ? quiet + 1 : 0;
      return quiet >= 4;
    },
    30000,
  );
}

// A request to a program from startProgram without a browser, as its window would make it: a
// body goes as JSON with the page's `origin`. `agent` is Node's connection pool to use (false:
// a connection of its own, closed after the answer). Resolves to {status, body} with the body
// as a Buffer; fails after 30 s without an answer.
function programRequest(url, { method = "GET", body, origin, agent = false } = {}) {
  return new Promise((resolve, reject) => {
    const headers =
      body === undefined ? {} : { "Content-Type": "application/json", Origin: origin };
    const req = http.request(url, { method, agent, headers, timeout: 30000 }, (res) => {
      const chunks = [];
      res.on("data", (c) => chunks.push(c));
      res.on("end", () => resolve({ status: res.statusCode, body: Buffer.concat(chunks) }));
    });
    req.on("timeout", () => req.destroy(new Error("no answer in 30 s")));
    req.on("error", reject);
    req.end(body === undefined ? undefined : JSON.stringify(body));
  });
}

// Posts `action` with `fields` to a program from startProgram, as its page would; resolves to
// the answer's envelope ({data} or {error}).
async function programAction(program, action, fields = {}) {
  const { origin } = new URL(program.url);
  const answer = await programRequest(program.url + "api", {
    method: "POST",
    origin,
    body: { action, ...fields },
  });
  return JSON.parse(answer.body.toString());
}

function stop(child) {
  if (child && child.exitCode === null && child.signalCode === null) child.kill("SIGTERM");
}

// Ends a program from startProgram at once, as a crash or a power cut would, and waits until
// it has gone. Its home stays for the next program.
async function killProgram(program) {
  const { child } = program;
  if (child.exitCode !== null || child.signalCode !== null) return;
  const gone = new Promise((resolve) => child.once("exit", resolve));
  child.kill("SIGKILL");
  await gone;
}

module.exports = {
  SERVICE_PORT,
  SITE,
  answered,
  freshApp,
  idle,
  killProgram,
  lastCode,
  launchBrowser,
  noticeText,
  openApp,
  pageSuite,
  programAction,
  programRequest,
  received,
  sentActions,
  service,
  signInWithToken,
  startPanel,
  startProgram,
  startStandIn,
  stop,
  waitFor,
};
