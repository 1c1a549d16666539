// Every screen the page has so far, in light and dark at the window's size, saved for people
// to look at (build/pagetest/screenshots). Each must fit the window's width.
"use strict";

const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { after, before, test } = require("node:test");

const {
  idle, lastCode, launchBrowser, openApp, startProgram, startStandIn, stop,
} = require("./support");

const limit = { timeout: 90000 };
const SHOTS = path.resolve(__dirname, "..", "..", "build", "pagetest", "screenshots");

let standIn;
let browser;

before(async () => {
  standIn = startStandIn();
  await standIn.ready;
  browser = await launchBrowser();
  fs.mkdirSync(SHOTS, { recursive: true });
});

after(async () => {
  if (browser) await browser.close();
  stop(standIn && standIn.child);
});

// Saves the page in both schemes as <name>-light.png and <name>-dark.png.
async function shoot(page, name) {
  for (const colorScheme of ["light", "dark"]) {
    await page.emulateMedia({ colorScheme });
    await page.waitForTimeout(250); // colour transitions
    const width = await page.evaluate(() => document.documentElement.scrollWidth);
    assert.ok(width <= 420, `${name} is ${width}px wide`);
    await page.screenshot({ path: path.join(SHOTS, `${name}-${colorScheme}.png`) });
  }
  await page.emulateMedia({ colorScheme: "light" });
}

test("sign-in and signed-in screens", limit, async (t) => {
  const program = await startProgram();
  t.after(() => program.stop());
  const { page, problems, context } = await openApp(browser, program.url);
  t.after(() => context.close());

  await page.waitForSelector("#signin:not([hidden])");
  await shoot(page, "sign-in-email");
  await page.fill("#email", "ann@example.com");
  await page.click("#send-code");
  await page.waitForSelector("#step-code:not([hidden])");
  await idle(page);
  await shoot(page, "sign-in-code");
  await page.fill("#code", await lastCode("ann@example.com"));
  await page.click("#verify-code");
  await page.waitForSelector("#connected:not([hidden])");
  await idle(page);
  if (await page.isVisible("#running")) {
    await page.click("#stop");
    await idle(page);
  }
  await shoot(page, "signed-in");

  for (const description of ["Landing page copy", "Standup with the design team", ""]) {
    await page.fill("#description", description);
    await page.click("#start");
    await page.waitForSelector("#running:not([hidden])");
    await idle(page);
    await page.click("#stop");
    await page.waitForSelector("#running", { state: "hidden" });
    await idle(page);
  }
  await page.fill("#description", "Writing the release notes for version 2.4, with screenshots of every screen");
  await page.click("#start");
  await page.waitForSelector("#running:not([hidden])");
  await idle(page);
  await shoot(page, "running");
  await page.click("#menu-button");
  await shoot(page, "settings-menu");
  await page.click("#disconnect");
  await shoot(page, "sign-out-question");
  await page.click("#ask-no");
  assert.deepEqual(problems, []);
});
