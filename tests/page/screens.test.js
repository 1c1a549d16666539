// Every screen state, in light and dark at the window's size, saved for people to look at
// (build/pagetest/screenshots/). Each must fit the window's width without a scroll bar.
"use strict";

const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { before, test } = require("node:test");

const { idle, lastCode, pageSuite, service, signInWithToken } = require("./support");

const limit = { timeout: 120000 };
const SHOTS = path.resolve(__dirname, "..", "..", "build", "pagetest", "screenshots");

const { fresh } = pageSuite();

before(() => fs.mkdirSync(SHOTS, { recursive: true }));

// Saves the page in both schemes as <name>-light.png and <name>-dark.png.
async function shoot(page, name) {
  for (const colorScheme of ["light", "dark"]) {
    await page.emulateMedia({ colorScheme });
    await page.waitForTimeout(200); // colour transitions
    const width = await page.evaluate(() => document.documentElement.scrollWidth);
    assert.ok(width <= 420, `${name} is ${width}px wide`);
    await page.screenshot({ path: path.join(SHOTS, `${name}-${colorScheme}.png`) });
  }
  await page.emulateMedia({ colorScheme: "light" });
}

async function start(page, description, project, activity = "") {
  await page.focus("#description"); // while a timer runs, the pickers show once it has focus
  await page.selectOption("#project", project);
  await page.selectOption("#activity", activity);
  await page.fill("#description", description);
  await page.click("#start");
  await page.waitForSelector("#running:not([hidden])");
  await idle(page);
}

async function refresh(page) {
  await page.click("#menu-button");
  await page.click("#refresh");
  await idle(page);
}

test("signing in", limit, async (t) => {
  const { page, problems } = await fresh(t);
  await page.waitForSelector("#signin:not([hidden])");
  await shoot(page, "01-sign-in-email");
  await page.fill("#email", "not an address");
  await page.click("#send-code");
  await idle(page);
  await page.click(".fallback summary");
  await shoot(page, "02-sign-in-notice-and-token");
  await page.fill("#email", "ben@example.com");
  await page.click("#send-code");
  await page.waitForSelector("#step-code:not([hidden])");
  await idle(page);
  await shoot(page, "03-sign-in-code");
  await page.fill("#code", await lastCode("ben@example.com"));
  await page.click("#verify-code");
  await page.waitForSelector("#step-2fa:not([hidden])");
  await idle(page);
  await shoot(page, "04-sign-in-two-step");
  assert.deepEqual(problems, []);
});

test("the timer screen", limit, async (t) => {
  const { page, problems } = await fresh(t, { clock: new Date() });
  await signInWithToken(page, "ann@example.com");
  await shoot(page, "05-first-run");

  await start(page, "Landing page copy", "p-web", "a-design");
  await start(page, "Standup with the design team", "p-ops", "a-meet");
  await start(page, "", "p-app");
  await page.click("#stop");
  await idle(page);
  await start(
    page,
    "Writing the release notes for version 2.4, with screenshots of every screen",
    "p-web",
    "a-dev",
  );
  await shoot(page, "06-running-with-today");
  await page.click("#running-desc");
  await shoot(page, "07-editing-description");
  await page.press("#running-edit", "Escape");
  await page.click("#account-button");
  await shoot(page, "08-workspace-menu");
  await page.keyboard.press("Escape");
  await page.click("#menu-button");
  await shoot(page, "09-settings-menu");
  await page.keyboard.press("Escape");

  await service("POST", "/_dev/faults", {
    kind: "503",
    path: "/api/v1/mobile/time-tracker/timer/stop",
  });
  await page.click("#stop");
  await page.waitForSelector("#pending:not([hidden])");
  await idle(page);
  await shoot(page, "10-pending-command");
  await page.click("#menu-button");
  await page.click("#disconnect");
  await shoot(page, "11-sign-out-question");
  await page.click("#ask-no");
  await page.click("#retry");
  await idle(page);

  // A new day: recent work, then a timer left running for days.
  await service("POST", "/_dev/clock", { seconds: 24 * 3600 });
  await page.clock.setSystemTime(Date.now() + 24 * 3600 * 1000);
  await refresh(page);
  await shoot(page, "12-recent-work");
  await page.click("#recent-list .resume");
  await idle(page);
  await service("POST", "/_dev/clock", { seconds: 101 * 3600 });
  await refresh(page);
  await shoot(page, "13-long-run");
  assert.deepEqual(problems, []);
});

test("workspaces without the timer", limit, async (t) => {
  const { page, problems } = await fresh(t);
  await signInWithToken(page, "ann@example.com");
  const choose = async (name) => {
    await page.click("#account-button");
    await page.click(`#account-menu .menu-item:has-text("${name}")`);
    await idle(page);
  };
  await choose("Personal");
  await shoot(page, "14-off-can-enable");
  await choose("Running club");
  await shoot(page, "15-off-ask-an-admin");
  // A workspace with the timer on and no projects yet.
  await choose("Studio");
  await page.route("**/api", async (route) => {
    if (JSON.parse(route.request().postData()).action !== "load") return route.continue();
    const answer = await route.fetch();
    const state = await answer.json();
    state.data.projects = [];
    return route.fulfill({ response: answer, json: state });
  });
  await refresh(page);
  await shoot(page, "16-no-projects");
  assert.deepEqual(problems, []);
});
