// A start by keyboard heard through a screen reader: Orca on a desktop of the bench's own,
// reading the program's Chromium app window (its accessibility on), with 1,000 and with 30,000
// realistic projects. From the Enter that starts the timer: to the running timer drawn (the
// page's own clock, from the key's event to the first frame after the running card is shown),
// and to Orca saying "Timer running" (its log read as it grows); and from a stop pressed in the
// page to Orca saying "Timer stopped". Used by bench.js, on its stand-in.
"use strict";

const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");

const { programAction, service, startProgram, waitFor } = require("../tests/page/support.js");
const { BROWSER, appPage, focusWindow, startDesktop } = require("../tests/page/reader/desktop.js");

const STARTS = 5;
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Runs in the page before its own script: the time of the last Enter pressed, and of the first
// frame after the running card was shown.
function markDrawn() {
  globalThis.benchEnter = 0;
  globalThis.benchDrawn = 0;
  document.addEventListener(
    "keydown",
    (event) => {
      if (event.key === "Enter") globalThis.benchEnter = event.timeStamp;
    },
    true,
  );
  document.addEventListener("DOMContentLoaded", () => {
    const running = document.getElementById("running");
    new MutationObserver(() => {
      if (!running.hidden && globalThis.benchEnter > globalThis.benchDrawn)
        requestAnimationFrame((at) => (globalThis.benchDrawn = at));
    }).observe(running, { attributes: true, attributeFilter: ["hidden"] });
  });
}

// Until Orca has said nothing new for `ms`.
async function quiet(log, ms = 1000) {
  let heard = log.said().length;
  let since = Date.now();
  await waitFor("Orca to fall quiet", () => {
    const now = log.said().length;
    if (now !== heard) [heard, since] = [now, Date.now()];
    return Date.now() - since >= ms;
  }, 60000);
}

// The medians over `STARTS` starts of the page's time to draw the running timer and of Orca's
// to say it, in ms, with `projects` realistic projects.
async function keyboardStarts(projects) {
  await service("POST", "/_dev/reset");
  const { body } = await service("POST", "/_dev/tokens", { email: "ann@example.com" });
  await service("POST", "/_dev/bulk", { email: "ann@example.com", workspace: "w-studio", projects, names: "long" });
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "velkora-bench-reader-"));
  const desktop = await startDesktop(dir);
  let program;
  let browser;
  try {
    program = await startProgram(path.join(dir, "program"), { desktop: desktop.env, browser: BROWSER });
    await programAction(program, "connectToken", { token: body.token });
    await programAction(program, "selectAccount", { accountId: "w-studio" });
    let page;
    ({ browser, page } = await appPage(program));
    await page.context().addInitScript(markDrawn);
    await page.reload();
    await page.waitForSelector("#start-card:not([hidden])", { timeout: 60000 });
    await focusWindow(desktop, "^Velkora Time Tracker$");
    const drawn = [];
    const heard = [];
    const stops = [];
    for (let i = 0; i < STARTS; ++i) {
      // Moved there afresh, so that Orca hears the focus arrive.
      await page.evaluate(() => document.activeElement.blur());
      await page.focus("#description");
      await waitFor("Orca on the description", () => desktop.log.focus() === "[entry | What are you working on?]");
      desktop.type(`Write report ${i}`);
      await quiet(desktop.log);
      const mark = desktop.log.mark();
      const pressed = Date.now();
      desktop.key("Return");
      await waitFor("Orca to say the timer runs",
        () => desktop.log.said(mark).some((s) => s.includes(`Timer running: Write report ${i}`)), 60000);
      heard.push(Date.now() - pressed);
      drawn.push(await page.evaluate(() => globalThis.benchDrawn - globalThis.benchEnter));
      // The running card's project list follows the words; the stop waits for it to arrive.
      await waitFor("the project list to reach Orca",
        () => /children-changed:add for .*\[combo box \| Change project\]/.test(desktop.log.text().slice(mark)), 60000);
      await quiet(desktop.log);
      // The stop, pressed in the page: until it is heard.
      const stopMark = desktop.log.mark();
      const stopped = Date.now();
      await page.evaluate(() => {
        stopTimer();
      });
      await waitFor("Orca to say the timer stopped",
        () => desktop.log.said(stopMark).some((s) => s.includes(`Timer stopped: Write report ${i}`)), 60000);
      stops.push(Date.now() - stopped);
      await quiet(desktop.log);
    }
    return { drawn: median(drawn), heard: median(heard), stop: median(stops) };
  } finally {
    if (browser) await browser.close().catch(() => {});
    await desktop.stop();
    if (program) program.stop();
    await sleep(0);
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

async function readerRows(row) {
  const few = await keyboardStarts(1000);
  const many = await keyboardStarts(30000);
  const said = (r) => `drawn ${r.drawn.toFixed(0)} ms, heard ${r.heard.toFixed(0)} ms; a stop heard ${r.stop.toFixed(0)} ms`;
  row(`A start by keyboard with Orca running, 1,000 realistic projects: Enter to the running timer drawn and heard (median of ${STARTS})`,
    said(few), "", "", "reported", true);
  const bound = 3 * few.heard + 500;
  row("The same with 30,000 projects (ratio: heard, over the time with 1,000)", said(many), "",
    (many.heard / few.heard).toFixed(2), "≤ 3× the time with 1,000 + 0.5 s", many.heard <= bound && many.drawn <= 3 * few.drawn + 500);
}

module.exports = { readerRows };
