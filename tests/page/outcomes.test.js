// What each action says on the page's status line (what a screen reader hears when it ends),
// that one press acts once however long the load after it takes, and that a change the
// service refuses leaves the running card showing the timer as it is.
"use strict";

const assert = require("node:assert/strict");
const { test } = require("node:test");

const {
  idle,
  lastCode,
  noticeText,
  pageSuite,
  received,
  sentActions,
  service,
  signInWithToken,
  waitFor,
} = require("./support");

const limit = { timeout: 90000 };
const TIMER = "/api/v1/mobile/time-tracker/timer";
const ANN = "ann@example.com";

const { fresh } = pageSuite();

const fault = (kind, count, route) => service("POST", "/_dev/faults", { kind, count, path: route });

// The status line's words once the page has settled.
async function said(page) {
  await idle(page);
  return page.textContent("#outcome");
}

async function chooseWorkspace(page, name) {
  await page.click("#account-button");
  await page.click(`#account-menu .menu-item:has-text("${name}")`);
}

// Edits the running timer's description in place and leaves the field with Enter.
async function editDescription(page, value) {
  await page.click("#running-desc");
  await page.fill("#running-edit", value);
  await page.press("#running-edit", "Enter");
}

test("every action says what it did in words, or nothing", limit, async (t) => {
  const { page, problems } = await fresh(t);
  await page.waitForSelector("#signin:not([hidden])");
  const steps = [
    [
      "a code sent",
      async () => {
        await page.fill("#email", "ben@example.com");
        await page.click("#send-code");
      },
      "If ben@example.com has an account, a 6-digit code is on its way.",
    ],
    [
      "another code sent",
      () => page.click("#resend"),
      "If ben@example.com has an account, a 6-digit code is on its way.",
    ],
    ["back to the address (the field says where)", () => page.click("#change-email"), ""],
    [
      "the code, and two-step verification asked for",
      async () => {
        await page.click("#send-code");
        await idle(page);
        await page.fill("#code", await lastCode("ben@example.com"));
        await page.click("#verify-code");
      },
      "Enter the 6-digit code from your authenticator app (the stand-in's is 246810).",
    ],
    ["two-step verification given up", () => page.click("#cancel-2fa"), ""],
    ["signed in", () => signInWithToken(page, ANN), `Signed in as ${ANN}`],
    ["another workspace", () => chooseWorkspace(page, "Personal"), "Workspace: Personal"],
    ["Time Tracker turned on", () => page.click("#enable"), "Time Tracker is on."],
    ["back to the first workspace", () => chooseWorkspace(page, "Studio"), "Workspace: Studio"],
    [
      "a start",
      async () => {
        await page.selectOption("#project", "p-web");
        await page.fill("#description", "Report");
        await page.click("#start");
      },
      "Timer running: Report",
    ],
    [
      "a change left waiting (its banner speaks)",
      async () => {
        await fault("503", 1, TIMER);
        await editDescription(page, "Report, revised");
        await page.waitForSelector("#pending:not([hidden])");
      },
      "",
    ],
    // What the change made, not the timer's name before it, as the first attempt would have.
    ["the change tried again", () => page.click("#retry"), "Change saved: Report, revised"],
    [
      "a stop left waiting, then discarded",
      async () => {
        await fault("503", 1, `${TIMER}/stop`);
        await page.click("#stop");
        await page.waitForSelector("#pending:not([hidden])");
        await idle(page);
        await page.click("#discard");
        await page.click("#ask-yes");
      },
      "Discarded the stop for Report, revised.",
    ],
    [
      "signed out (the notice says so)",
      async () => {
        await page.click("#menu-button");
        await page.click("#disconnect");
        await page.click("#ask-yes");
      },
      "",
    ],
  ];
  for (const [name, action, words] of steps) {
    await action();
    assert.equal(await said(page), words, name);
  }
  assert.equal(await noticeText(page), "Signed out.");
  assert.deepEqual(problems, []);
});

// Holds the page's first load after its next action (the load that is part of the action)
// until release() is called. A load of the page's own meanwhile (as when it shows again) goes.
async function holdNextLoad(page) {
  let seen;
  let release;
  const held = new Promise((resolve) => (release = resolve));
  const reached = new Promise((resolve) => (seen = resolve));
  let armed = false;
  let holding = true;
  await page.route(/\/api$/, async (route) => {
    const body = route.request().postDataJSON();
    if (body && body.action !== "load") armed = true;
    else if (armed && holding && body) {
      holding = false;
      seen();
      await held;
    }
    await route.continue();
  });
  return { reached, release };
}

// Each case: what sets the scene, the control that is pressed with Enter, and what must have
// happened exactly once.
const SECOND_ENTER = [
  {
    name: "the code email",
    setUp: (page) => page.fill("#email", ANN),
    control: "#email",
    once: async (actions) => {
      assert.equal(sentActions(actions, "sendCode").length, 1);
      const { body } = await service("GET", `/_dev/inbox?email=${ANN}`);
      assert.equal(body.data.length, 1);
    },
  },
  {
    name: "a start (again, with the emptied description, it was a switch)",
    signedIn: true,
    setUp: async (page) => {
      await page.selectOption("#project", "p-web");
      await page.fill("#description", "Report");
    },
    control: "#description",
    once: async (actions, page) => {
      assert.equal(sentActions(actions, "start").length, 1);
      assert.deepEqual(
        (await received()).map((r) => r.path),
        [`${TIMER}/start`],
      );
      assert.equal(await page.textContent("#running-desc"), "Report");
    },
  },
  {
    name: "a stop (again, it was refused: the timer changed)",
    signedIn: true,
    setUp: async (page) => {
      await page.selectOption("#project", "p-web");
      await page.click("#start");
      await idle(page);
    },
    control: "#stop",
    once: async (actions) => {
      assert.equal(sentActions(actions, "stop").length, 1);
      assert.equal((await received(`${TIMER}/stop`)).length, 1);
    },
  },
];

for (const c of SECOND_ENTER) {
  test(`a second Enter while the page loads after ${c.name} does nothing`, limit, async (t) => {
    const { page, actions, problems } = await fresh(t);
    if (c.signedIn) await signInWithToken(page, ANN);
    else await page.waitForSelector("#signin:not([hidden])");
    await c.setUp(page);
    const load = await holdNextLoad(page);
    await page.press(c.control, "Enter");
    await load.reached;
    await page.press(c.control, "Enter");
    load.release();
    await idle(page);
    await c.once(actions, page);
    assert.equal(await noticeText(page), null);
    assert.deepEqual(problems, []);
  });
}

test("a change the service refuses leaves the running card as the timer is", limit, async (t) => {
  const { page, problems } = await fresh(t);
  await signInWithToken(page, ANN);
  await page.selectOption("#project", "p-web");
  await page.fill("#description", "Report");
  await page.click("#start");
  await page.waitForSelector("#running:not([hidden])");
  await idle(page);
  // By keyboard: the choice stays on the select, which keeps the focus throughout.
  for (const [select, expected] of [
    ["running-project", "p-web"],
    ["running-activity", ""],
  ]) {
    await fault("409", 1, TIMER);
    await page.focus(`#${select}`);
    await page.keyboard.press("ArrowDown");
    await waitFor("the refusal", async () => (await noticeText(page)) !== null);
    await idle(page);
    assert.equal(
      await noticeText(page),
      "The timer changed on another device. Check it and try again.",
      select,
    );
    assert.equal(await page.inputValue(`#${select}`), expected, select);
    assert.equal(await page.evaluate(() => document.activeElement.id), select);
  }
  assert.equal(await page.textContent("#running-proj"), "Website relaunch");
  assert.equal(await page.textContent("#running-act"), "Add activity");
  assert.equal(await page.isVisible("#pending"), false);
  assert.deepEqual(problems, []);
});
