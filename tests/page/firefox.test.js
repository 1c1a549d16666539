// The page's core journeys in Debian's Firefox ESR, driven by puppeteer-core over WebDriver
// BiDi: on Linux the app window falls back to the default browser, which is often Firefox.
// The same program and stand-in service as the Chromium tests; axe-core audits each screen
// reached, light and dark (a browser each: the colour scheme is a preference at launch).
"use strict";

const assert = require("node:assert/strict");
const { after, before, beforeEach, test } = require("node:test");
const puppeteer = require("puppeteer-core");

const { lastCode, service, startProgram, startStandIn, stop, waitFor } = require("./support");
const { violations } = require("./axe");

const limit = { timeout: 180000 };
const FIREFOX = process.env.VELKORA_FIREFOX || "/usr/bin/firefox-esr";
const GONE =
  "Time Tracker has stopped running on this computer. Close this window and open Time Tracker again.";

let standIn;
const browsers = {};

before(async () => {
  standIn = startStandIn();
  await standIn.ready;
  for (const [scheme, dark] of [
    ["light", 0],
    ["dark", 1],
  ]) {
    browsers[scheme] = await puppeteer.launch({
      browser: "firefox",
      executablePath: FIREFOX,
      headless: true,
      extraPrefsFirefox: {
        "ui.systemUsesDarkTheme": dark,
        "browser.shell.checkDefaultBrowser": false,
      },
    });
  }
});
beforeEach(() => service("POST", "/_dev/reset"));
after(async () => {
  for (const browser of Object.values(browsers)) await browser.close();
  stop(standIn && standIn.child);
});

// Before any script of the page: records policy violations and script errors in the page, where
// the test reads them (`problems`), as Firefox reports neither over BiDi the way Chromium does;
// and counts the page's requests still waiting for their answer (`idle`).
function watchPage() {
  window.__inFlight = 0;
  const fetch = window.fetch.bind(window);
  window.fetch = (...args) => {
    window.__inFlight += 1;
    const request = fetch(...args);
    const answered = () => {
      window.__inFlight -= 1;
    };
    request.then((response) => response.clone().text().then(answered, answered), answered);
    return request;
  };
  window.__problems = [];
  document.addEventListener("securitypolicyviolation", (e) =>
    window.__problems.push(`CSP ${e.violatedDirective}: ${e.blockedURI}`),
  );
  window.addEventListener("error", (e) => window.__problems.push(`error: ${e.message}`));
  window.addEventListener("unhandledrejection", (e) =>
    window.__problems.push(`rejection: ${e.reason}`),
  );
}

// A program of its own and a Firefox page on it at the window's size, for test `t`.
async function freshApp(t, scheme = "light") {
  const program = await startProgram();
  t.after(() => program.stop());
  const page = await browsers[scheme].newPage();
  t.after(() => page.close());
  await page.setViewport({ width: 420, height: 720 });
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.evaluateOnNewDocument(watchPage);
  await page.goto(program.url);
  const problems = async () => [...errors, ...(await page.evaluate(() => window.__problems))];
  return { program, page, problems };
}

const shown = (page, selector) => page.waitForSelector(`${selector}:not([hidden])`);
const hidden = (page, selector) => page.waitForSelector(selector, { hidden: true });
const notice = (page) =>
  page.evaluate(() =>
    document.getElementById("notice").hidden ? null : document.getElementById("notice").textContent,
  );
const focused = (page) =>
  page.evaluate(() => document.activeElement.id || document.activeElement.tagName);

// Waits until no action runs and every request the page made has been answered, and it stays
// so for 300 ms (the load after an action starts a moment after the action ends).
async function idle(page) {
  let quiet = 0;
  await waitFor(
    "the page to settle",
    async () => {
      const settled = await page.evaluate(
        () => !document.body.classList.contains("busy") && window.__inFlight === 0,
      );
      quiet = settled ? quiet + 1 : 0;
      return quiet >= 6;
    },
    30000,
  );
}

async function fill(page, selector, value) {
  await page.$eval(selector, (field) => {
    field.value = "";
  });
  await page.type(selector, value);
}

async function signInWithToken(page, email) {
  const { body } = await service("POST", "/_dev/tokens", { email });
  await shown(page, "#signin");
  await page.click(".fallback summary");
  await fill(page, "#token", body.token);
  await page.click("#connect");
  await shown(page, "#connected");
  await idle(page);
}

async function audit(page, screen, findings) {
  for (const v of await violations(page)) findings.push(`${screen}: ${v}`);
}

test(
  "the shell loads under its policy, and a script it does not allow is seen",
  limit,
  async (t) => {
    const { page, problems } = await freshApp(t);
    await shown(page, "#signin");
    await idle(page);
    assert.deepEqual(await problems(), []);
    assert.equal(await page.evaluate(() => typeof act), "function");
    // The watch is real: an inline script without the nonce is refused and reported.
    await page.evaluate(() => {
      const script = document.createElement("script");
      script.textContent = "window.injected = 1";
      document.body.append(script);
    });
    await waitFor("the refusal", async () =>
      (await problems()).some((p) => p.startsWith("CSP script-src")),
    );
    assert.equal(await page.evaluate(() => window.injected), undefined);
  },
);

test("sign in by emailed code; sign out through the dialog", limit, async (t) => {
  const { page, problems } = await freshApp(t);
  await shown(page, "#signin");
  assert.equal(await focused(page), "email");
  await page.type("#email", "ann@example.com");
  await page.keyboard.press("Enter");
  await shown(page, "#step-code");
  await idle(page);
  assert.equal(await focused(page), "code");
  await page.type("#code", await lastCode("ann@example.com"));
  await page.click("#verify-code");
  await shown(page, "#connected");
  await idle(page);
  assert.equal(await page.$eval("#account-name", (e) => e.textContent), "Studio");

  // The dialog: focus on Cancel, Tab stays inside, the page behind is inert, Escape gives the
  // focus back to Settings.
  await page.click("#menu-button");
  await page.click("#disconnect");
  await shown(page, "#ask");
  const cycle = [await focused(page)];
  for (const key of ["Tab", "Tab"]) {
    await page.keyboard.press(key);
    cycle.push(await focused(page));
  }
  assert.deepEqual(cycle, ["ask-no", "ask-yes", "ask-no"]);
  assert.equal(await page.$eval("#connected", (e) => e.inert), true);
  await page.keyboard.press("Escape");
  await hidden(page, "#ask");
  assert.equal(await focused(page), "menu-button");
  await page.click("#menu-button");
  await page.click("#disconnect");
  await page.click("#ask-yes");
  await shown(page, "#signin");
  await idle(page);
  assert.equal(await focused(page), "email");
  assert.deepEqual(await problems(), []);
});

test("start, tick, edit in place, stop, and a program that has gone", limit, async (t) => {
  const { page, program, problems } = await freshApp(t);
  await signInWithToken(page, "ann@example.com");
  await fill(page, "#description", "Firefox check");
  await page.keyboard.press("Enter");
  await shown(page, "#running");
  await idle(page);
  assert.equal(await focused(page), "description");
  const first = await page.$eval("#elapsed", (e) => e.textContent);
  await waitFor(
    "the clock to tick",
    async () => (await page.$eval("#elapsed", (e) => e.textContent)) !== first,
    5000,
  );

  await page.click("#running-desc");
  assert.equal(await focused(page), "running-edit");
  await fill(page, "#running-edit", "Firefox check, edited");
  await page.keyboard.press("Enter");
  await idle(page);
  assert.equal(await page.$eval("#running-desc", (e) => e.textContent), "Firefox check, edited");
  assert.equal(await focused(page), "running-desc");

  await page.focus("#stop");
  await page.keyboard.press("Enter");
  await hidden(page, "#running");
  await idle(page);
  assert.equal(await focused(page), "description");
  assert.equal(
    await page.$eval("#today-list .entry-title", (e) => e.textContent),
    "Firefox check, edited",
  );
  assert.deepEqual(await problems(), []);

  program.stop();
  await waitFor(
    "the program to end",
    () => program.child.exitCode !== null || program.child.signalCode !== null,
  );
  await page.evaluate(() => reload());
  assert.equal(await notice(page), GONE);
  assert.equal(await page.evaluate(() => gone), true);
});

// Every screen a user can reach, audited as it is reached.
async function walk(t, scheme) {
  await service("POST", "/_dev/reset"); // each recovery code works once
  const findings = [];
  const { page, program } = await freshApp(t, scheme);
  assert.equal(
    await page.evaluate(() => matchMedia("(prefers-color-scheme: dark)").matches),
    scheme === "dark",
  );
  await shown(page, "#signin");
  await idle(page);
  await audit(page, "email", findings);
  await page.click(".fallback summary");
  await audit(page, "token section", findings);
  await page.type("#email", "ben@example.com");
  await page.click("#send-code");
  await shown(page, "#step-code");
  await idle(page);
  await audit(page, "code", findings);
  await page.type("#code", await lastCode("ben@example.com"));
  await page.click("#verify-code");
  await shown(page, "#step-2fa");
  await idle(page);
  await audit(page, "second factor", findings);
  await page.click("#use-recovery");
  await audit(page, "recovery code", findings);
  await page.type("#twofa", "ABCD-EFGH");
  await page.click("#verify-2fa");
  await shown(page, "#connected");
  await idle(page);
  await audit(page, "ready", findings);

  await page.click("#account-button");
  await audit(page, "workspace menu", findings);
  await page.keyboard.press("Escape");
  await page.click("#menu-button");
  await audit(page, "settings menu", findings);
  await page.click("#disconnect");
  await audit(page, "dialog", findings);
  await page.click("#ask-no");

  await fill(page, "#description", "Audit");
  await page.click("#start");
  await shown(page, "#running");
  await idle(page);
  await audit(page, "running", findings);
  await service("POST", "/_dev/faults", {
    kind: "503",
    path: "/api/v1/mobile/time-tracker/timer/stop",
  });
  await page.click("#stop");
  await shown(page, "#pending");
  await idle(page);
  await audit(page, "a command waiting", findings);
  await page.click("#retry");
  await idle(page);

  // The states no click reaches here are drawn as a load would draw them, each from the state
  // the service gave.
  await page.evaluate(() => {
    window.__loaded = JSON.stringify(state);
  });
  const drawn = async (name, change) => {
    await page.evaluate(
      `(() => { const s = JSON.parse(window.__loaded); (${change})(s); state = s; render(false); })()`,
    );
    await audit(page, name, findings);
  };
  await drawn("off, can turn on", "(s) => { s.enabled = false; s.canEnable = true; }");
  await drawn("off, ask an admin", "(s) => { s.enabled = false; s.canEnable = false; }");
  await drawn(
    "not ready",
    "(s) => { s.ready = false; s.error = 'Velkora could not be reached.'; }",
  );
  await drawn("no workspaces", "(s) => { s.accounts = []; s.accountId = ''; }");
  program.stop();
  await waitFor(
    "the program to end",
    () => program.child.exitCode !== null || program.child.signalCode !== null,
  );
  await page.evaluate(() => reload());
  await audit(page, "gone", findings);
  return findings;
}

test("no accessibility finding on any screen, light or dark", limit, async (t) => {
  const findings = [];
  for (const scheme of ["light", "dark"]) {
    for (const finding of await walk(t, scheme)) findings.push(`${scheme} ${finding}`);
  }
  assert.deepEqual(findings, []);
});
