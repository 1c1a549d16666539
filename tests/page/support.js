// What every page test stands on: the stand-in service, the real program built for it (the
// `pagetest` preset), and Debian's Chromium driven by playwright-core. The program opens its
// page through a stand-in browser on PATH that records the page address and exits; the test's
// own browser then opens that address, as the app window would.
"use strict";

const { spawn } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { chromium } = require("playwright-core");

const ROOT = path.resolve(__dirname, "..", "..");
const BUILD = path.join(ROOT, "build", "pagetest");
const PROGRAM = path.join(BUILD, "src", "velkora-time-tracker");
const SERVICE_PORT = 18443; // the pagetest preset's service origin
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

function startStandIn() {
  const child = spawn(process.execPath,
    [path.join(ROOT, "tools", "stand-in-service", "server.js"), "--port", String(SERVICE_PORT), "--state-dir", STATE_DIR],
    { stdio: ["ignore", "pipe", "inherit"] });
  let output = "";
  child.stdout.on("data", (c) => (output += c));
  const ready = waitFor("the stand-in service", () => output.includes("stand-in service on"));
  return { child, ready, output: () => output };
}

// Starts the program with a home of its own; resolves to {child, url, home, stop}, where
// stop() ends the program and removes its home.
async function startProgram() {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), "velkora-page-"));
  const bin = path.join(home, "bin");
  fs.mkdirSync(bin);
  const argsFile = path.join(home, "browser-args");
  fs.writeFileSync(path.join(bin, "chromium"),
    `#!/bin/sh\nprintf '%s\\n' "$@" > "${argsFile}.tmp" && mv "${argsFile}.tmp" "${argsFile}"\n`, { mode: 0o755 });
  const env = {
    ...process.env,
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, "config"),
    XDG_CACHE_HOME: path.join(home, "cache"),
    PATH: `${bin}:/usr/bin:/bin`,
  };
  delete env.DISPLAY;
  const child = spawn(PROGRAM, [], { env, stdio: "ignore" });
  const url = await waitFor("the page address", () => {
    if (!fs.existsSync(argsFile)) return null;
    const app = fs.readFileSync(argsFile, "utf8").split("\n").find((a) => a.startsWith("--app="));
    return app && app.slice("--app=".length);
  });
  const end = () => {
    stop(child);
    fs.rmSync(home, { recursive: true, force: true });
  };
  return { child, url, home, stop: end };
}

async function launchBrowser() {
  return chromium.launch({
    executablePath: CHROMIUM,
    args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
      "--disable-component-update", "--disable-sync"],
  });
}

// A page of the app at 420 × 720. `problems` collects content-security-policy reports and
// script errors (a test fails on any), `actions` what the page posted to the program.
async function openApp(browser, url, { colorScheme = "light", reducedMotion = "no-preference" } = {}) {
  const context = await browser.newContext({ viewport: { width: 420, height: 720 }, colorScheme, reducedMotion });
  const page = await context.newPage();
  const problems = [];
  page.on("console", (m) => {
    if (/Content Security Policy|Refused to/i.test(m.text())) problems.push(m.text());
  });
  page.on("pageerror", (e) => problems.push(String(e)));
  // Every action the page posts, with the status of the program's answer, from the first
  // one on. (Bodies are not read here: Chromium hands over the body of a fetch only once the
  // page itself has read it.)
  const actions = [];
  page.on("response", (r) => {
    if (!r.url().endsWith("/api") || r.request().method() !== "POST") return;
    actions.push({ request: JSON.parse(r.request().postData() || "null"), status: r.status() });
  });
  await page.goto(url);
  return { context, page, problems, actions };
}

function stop(child) {
  if (child && child.exitCode === null) child.kill("SIGTERM");
}

module.exports = { launchBrowser, openApp, startProgram, startStandIn, stop, waitFor };
