// What users do, end to end: the page in Chromium, the real program, the stand-in service.
// Each journey starts from a reset stand-in and a program of its own, and checks what reached
// the service as well as what the page shows.
"use strict";

const assert = require("node:assert/strict");
const { test } = require("node:test");

const {
  SITE,
  idle,
  lastCode,
  noticeText,
  pageSuite,
  received,
  sentActions,
  service,
  signInWithToken,
} = require("./support");

const limit = { timeout: 90000 };
const TIMER = "/api/v1/mobile/time-tracker/timer";

const { fresh } = pageSuite();

const shown = (page, selector) => page.isVisible(selector);
const fault = (kind, path, count = 1) => service("POST", "/_dev/faults", { kind, path, count });

async function startFromComposer(page, description, { project, activity } = {}) {
  if (project) await page.selectOption("#project", project);
  if (activity !== undefined) await page.selectOption("#activity", activity);
  await page.fill("#description", description);
  await page.click("#start");
  await idle(page);
}

test("sign in with an emailed code, and sign out", limit, async (t) => {
  const { page, problems } = await fresh(t);
  await page.waitForSelector("#step-email:not([hidden])");
  await page.fill("#email", "ann@example.com");
  await page.click("#send-code");
  await page.waitForSelector("#step-code:not([hidden])");
  assert.match(await page.textContent("#code-message"), /ann@example\.com/);
  await page.fill("#code", await lastCode("ann@example.com"));
  await page.click("#verify-code");
  await page.waitForSelector("#connected:not([hidden])");
  await idle(page);
  assert.equal(await page.textContent("#account-name"), "Studio");
  assert.equal(await page.textContent("#signed-in-as"), "Signed in as ann@example.com");
  assert.equal(
    await page.getAttribute("#today-more", "href"),
    `${SITE}/studio/time-tracker/timesheet`,
  );

  await page.click("#menu-button");
  await page.click("#disconnect");
  assert.equal(await page.textContent("#ask-text"), "Sign out of Velkora on this computer?");
  await page.click("#ask-yes");
  await page.waitForSelector("#step-email:not([hidden])");
  assert.equal((await received("/logout")).length, 1);
  assert.deepEqual(problems, []);
});

test("two-step verification, then a recovery code", limit, async (t) => {
  const { page, actions } = await fresh(t);
  const toSecondStep = async () => {
    await page.fill("#email", "ben@example.com");
    await page.click("#send-code");
    await page.waitForSelector("#step-code:not([hidden])");
    await page.fill("#code", await lastCode("ben@example.com"));
    await page.click("#verify-code");
    await page.waitForSelector("#step-2fa:not([hidden])");
    await idle(page);
  };
  await page.waitForSelector("#step-email:not([hidden])");
  await toSecondStep();
  assert.equal(await page.textContent("#twofa-label"), "Authenticator code");
  await page.fill("#twofa", "111111");
  await page.click("#verify-2fa");
  await idle(page);
  assert.ok(await noticeText(page), "a wrong code says so");
  assert.equal(await page.inputValue("#twofa"), "", "the field is emptied before sending");
  await page.fill("#twofa", "246810");
  await page.press("#twofa", "Enter");
  await page.waitForSelector("#connected:not([hidden])");
  await idle(page);
  // Ben's account list is refused: one workspace, a plain label.
  assert.equal(await page.isDisabled("#account-button"), true);
  assert.equal(await page.isVisible("#account-button .chevron"), false);

  await page.click("#menu-button");
  await page.click("#disconnect");
  await page.click("#ask-yes");
  await page.waitForSelector("#signin:not([hidden])");
  await idle(page);
  await toSecondStep();
  const requestsBefore = actions.length;
  await page.click("#use-recovery");
  assert.deepEqual(
    [
      await page.textContent("#twofa-label"),
      await page.textContent("#twofa-message"),
      await page.textContent("#use-recovery"),
    ],
    ["Recovery code", "Enter one of your recovery codes.", "Use an authenticator code instead"],
  );
  assert.equal(actions.length, requestsBefore, "the toggle sends nothing");
  await page.fill("#twofa", "ABCD-EFGH");
  await page.click("#verify-2fa");
  await page.waitForSelector("#connected:not([hidden])");
  assert.deepEqual(sentActions(actions, "verifyTwoFactor").at(-1).request, {
    action: "verifyTwoFactor",
    recoveryCode: "ABCD-EFGH",
  });
});

test(
  "workspaces: switch, turn Time Tracker on, and one only an administrator can",
  limit,
  async (t) => {
    const { page } = await fresh(t);
    await signInWithToken(page, "ann@example.com");
    const choose = async (name) => {
      await page.click("#account-button");
      await page.click(`#account-menu .menu-item:has-text("${name}")`);
      await idle(page);
    };
    // The current workspace only closes the menu.
    await page.click("#account-button");
    await page.click('#account-menu .menu-item:has-text("Studio")');
    assert.equal(await page.isHidden("#account-menu"), true);
    assert.equal(await page.evaluate(() => document.activeElement.id), "account-button");

    await choose("Running club");
    assert.equal(await page.textContent("#account-name"), "Running club");
    assert.equal(
      await page.textContent("#off-text"),
      "Ask an owner or admin of this workspace to turn on Time Tracker, or choose another workspace above.",
    );
    assert.equal(await shown(page, "#enable"), false);
    assert.equal(await page.getAttribute("#open-web", "href"), `${SITE}/club/time-tracker`);

    await choose("Personal");
    assert.equal(
      await page.textContent("#off-text"),
      "Turn it on to start tracking time here. It is free.",
    );
    await page.click("#enable");
    await page.waitForSelector("#start-card:not([hidden])");
    await idle(page);
    assert.deepEqual(
      (await received("/enable")).map((r) => r.body),
      [{ account_id: "w-personal" }],
    );
    // No activities here: one picker, one column.
    assert.deepEqual(
      [
        await shown(page, "#activity-wrap"),
        await page.evaluate(() => document.getElementById("pickers").classList.contains("two")),
      ],
      [false, false],
    );
  },
);

test("the timer: start, switch, edit in place, change from the chips, stop", limit, async (t) => {
  const { page, problems } = await fresh(t);
  await signInWithToken(page, "ann@example.com");
  assert.equal(await shown(page, "#first-run"), true);
  await startFromComposer(page, "Draft the brief", { project: "p-app", activity: "a-design" });
  await page.waitForSelector("#running:not([hidden])");
  assert.deepEqual(
    [
      await page.textContent("#running-desc"),
      await page.textContent("#running-proj"),
      await page.textContent("#running-act"),
    ],
    ["Draft the brief", "Mobile app", "Design"],
  );
  const [start] = await received("/timer/start");
  assert.deepEqual(
    [start.body.project_id, start.body.activity_id, start.body.description],
    ["p-app", "a-design", "Draft the brief"],
  );
  // While it runs, the composer offers to switch, and is one line once the focus has left it
  // (after the action the focus is back on the button that was pressed).
  assert.equal(await page.getAttribute("#description", "placeholder"), "Switch to something else");
  assert.equal(await page.getAttribute("#start", "aria-label"), "Switch to this");
  assert.equal(await page.evaluate(() => document.activeElement.id), "start");
  await page.click("#today-card h2");
  await page.waitForFunction(() =>
    document.getElementById("start-card").classList.contains("compact"),
  );
  assert.equal(await page.inputValue("#description"), "");

  await page.focus("#description");
  assert.equal(await shown(page, "#pickers"), true);
  await page.selectOption("#project", "p-web");
  await page.fill("#description", "Review");
  await page.press("#description", "Enter");
  await idle(page);
  const [switched] = await received("/timer/switch");
  assert.deepEqual([switched.body.project_id, switched.body.description], ["p-web", "Review"]);
  assert.equal(await page.textContent("#running-desc"), "Review");

  // Edit in place: Enter saves; Escape restores; unchanged sends nothing.
  const patches = async () =>
    (await received(TIMER))
      .filter((r) => r.method === "PATCH")
      .map((r) => {
        const { description, project_id: projectId, activity_id: activityId } = r.body;
        return { description, projectId, activityId };
      });
  await page.click("#running-desc");
  assert.equal(await page.evaluate(() => document.activeElement.id), "running-edit");
  await page.fill("#running-edit", "Review the brief");
  await page.press("#running-edit", "Enter");
  await idle(page);
  assert.equal(await page.textContent("#running-desc"), "Review the brief");
  await page.click("#running-desc");
  await page.fill("#running-edit", "Something else");
  await page.press("#running-edit", "Escape");
  await idle(page);
  assert.deepEqual(
    [await page.textContent("#running-desc"), await page.evaluate(() => document.activeElement.id)],
    ["Review the brief", "running-desc"],
  );
  await page.click("#running-desc");
  await page.click("#today-card h2"); // leaves the field unchanged
  await idle(page);
  assert.deepEqual(await patches(), [
    { description: "Review the brief", projectId: undefined, activityId: undefined },
  ]);

  await page.selectOption("#running-project", "p-ops");
  await idle(page);
  await page.selectOption("#running-activity", "a-meet");
  await idle(page);
  await page.selectOption("#running-activity", "");
  await idle(page);
  assert.deepEqual((await patches()).slice(1), [
    { description: undefined, projectId: "p-ops", activityId: undefined },
    { description: undefined, projectId: undefined, activityId: "a-meet" },
    { description: undefined, projectId: undefined, activityId: null },
  ]);
  assert.deepEqual(
    [await page.textContent("#running-proj"), await page.textContent("#running-act")],
    ["Operations", "Add activity"],
  );

  await page.click("#stop");
  await page.waitForSelector("#running", { state: "hidden" });
  await idle(page);
  assert.equal((await received("/timer/stop")).length, 1);
  assert.equal(await page.locator("#today-list .entry").count(), 2);
  assert.equal(
    await shown(page, "#recent-card"),
    false,
    "recent work hides once today has entries",
  );
  assert.deepEqual(problems, []);
});

test("start again from recent work on a new day", limit, async (t) => {
  const { page } = await fresh(t, { clock: new Date() });
  await signInWithToken(page, "ann@example.com");
  await startFromComposer(page, "Standup", { project: "p-ops", activity: "a-meet" });
  await page.click("#stop");
  await idle(page);
  // The next day, for the service and for the computer: exactly 24 hours on, so the entry
  // lies on yesterday's date at any hour the test runs.
  await service("POST", "/_dev/clock", { seconds: 24 * 3600 });
  await page.clock.setSystemTime(Date.now() + 24 * 3600 * 1000);
  await page.click("#menu-button");
  await page.click("#refresh");
  await page.waitForSelector("#recent-card:not([hidden])");
  await idle(page);
  assert.equal(await shown(page, "#today-list"), false);
  assert.deepEqual(await page.locator("#recent-list .entry-title").allTextContents(), ["Standup"]);
  assert.deepEqual(await page.locator("#recent-list .when").allTextContents(), ["Yesterday"]);
  assert.equal(
    await page.getAttribute("#recent-list .resume", "aria-label"),
    "Start again: Standup",
  );
  await page.click("#recent-list .resume");
  await page.waitForSelector("#running:not([hidden])");
  // The clicked button has left the list: the focus goes to the running timer, not into the
  // composer, whose pickers would open for a mouse user who did not ask for them.
  await page.waitForFunction(() => document.activeElement.id === "running-desc");
  assert.equal(await page.locator("#start-card.compact").count(), 1);
  const starts = await received("/timer/start");
  assert.equal(starts.length, 2);
  assert.deepEqual(
    [starts[1].body.project_id, starts[1].body.activity_id, starts[1].body.description],
    ["p-ops", "a-meet", "Standup"],
  );
});

test(
  "a command the service did not confirm: banner, blocked controls, retry and discard",
  limit,
  async (t) => {
    const { page } = await fresh(t);
    await signInWithToken(page, "ann@example.com");
    await startFromComposer(page, "Pairing", { project: "p-web" });
    await page.waitForSelector("#running:not([hidden])");

    await fault("503", `${TIMER}/stop`);
    await page.click("#stop");
    await page.waitForSelector("#pending:not([hidden])");
    await idle(page);
    assert.equal(
      await page.textContent("#pending-text"),
      "We could not confirm the stop for \u201cPairing\u201d. Try again, or check the timer on Velkora and discard it.",
    );
    const states = await page.evaluate(() =>
      ["start", "stop", "running-desc", "running-project", "running-activity"].map((id) => [
        id,
        document.getElementById(id).disabled,
      ]),
    );
    assert.deepEqual(states, [
      ["start", true],
      ["stop", false],
      ["running-desc", true],
      ["running-project", true],
      ["running-activity", true],
    ]);
    assert.equal(await page.locator(".resume").count(), 0);
    await page.click("#retry");
    await page.waitForSelector("#pending", { state: "hidden" });
    await idle(page);
    assert.equal(await shown(page, "#running"), false);
    // The stand-in answered the first with 503 before it took in the stop: only the retry counts.
    assert.equal((await received("/timer/stop")).length, 1);

    await fault("503", `${TIMER}/start`);
    await startFromComposer(page, "Lunch", { project: "p-ops" });
    await page.waitForSelector("#pending:not([hidden])");
    await page.click("#discard");
    assert.equal(
      await page.textContent("#ask-text"),
      "Only discard this if you have checked the timer on Velkora. Discard it?",
    );
    await page.click("#ask-yes");
    await page.waitForSelector("#pending", { state: "hidden" });
    await idle(page);
    assert.equal((await received("/timer/start")).length, 1);
    assert.equal(await shown(page, "#running"), false);
  },
);

test("a project that checks where you are cannot be started here", limit, async (t) => {
  const { page, actions } = await fresh(t);
  await signInWithToken(page, "ann@example.com");
  await page.selectOption("#project", "p-site");
  assert.equal(
    await page.textContent("#location-hint"),
    "This project checks where you are, so start it in the Velkora Time Tracker phone app.",
  );
  assert.equal(await page.isDisabled("#start"), true);
  // Running on another project, the chip offers it disabled.
  await page.selectOption("#project", "p-web");
  assert.equal(await shown(page, "#location-hint"), false);
  await startFromComposer(page, "Prep");
  assert.equal(
    await page.evaluate(
      () =>
        [...document.querySelectorAll("#running-project option")].find((o) => o.value === "p-site")
          .disabled,
    ),
    true,
  );
  assert.equal(sentActions(actions, "start").length, 1);
});

test(
  "the running card's project list follows the timer without being built again",
  limit,
  async (t) => {
    const { page } = await fresh(t);
    await signInWithToken(page, "ann@example.com");
    await startFromComposer(page, "Prep", { project: "p-web" });
    await page.waitForSelector("#running-project:not([hidden])");
    // Marks the options drawn now, to tell them from options built again.
    await page.evaluate(() => {
      for (const o of document.getElementById("running-project").options) o.drawnBefore = true;
    });
    // The same state drawn with the timer on `projectId` (named `projectName` by the service).
    const chip = (projectId, projectName) =>
      page.evaluate(
        ([id, name]) => {
          const s = structuredClone(state);
          Object.assign(s.timer.session, { project_id: id, project_name: name });
          drawState({ state: s }, true);
          const options = [...document.getElementById("running-project").options];
          return {
            value: document.getElementById("running-project").value,
            first: [options[0].value, options[0].textContent, options[0].disabled],
            site: options.find((o) => o.value === "p-site").disabled,
            // The projects listed, each drawn before: only an unlisted one is new.
            rebuilt: options.filter((o) => o.value !== id && !o.drawnBefore).length,
          };
        },
        [projectId, projectName],
      );
    const web = ["p-web", "Website relaunch (Northwind)", false];
    const cases = [
      [
        "on a listed project",
        "p-web",
        "Website relaunch",
        { value: "p-web", first: web, site: true },
      ],
      // A project that checks where you are is offered only as the timer's own.
      [
        "on a project that checks where you are",
        "p-site",
        "Site visits",
        { value: "p-site", first: web, site: false },
      ],
      [
        "on a project the workspace no longer lists",
        "p-gone",
        "Old client",
        { value: "p-gone", first: ["p-gone", "Old client", true], site: true },
      ],
      [
        "on another unlisted one",
        "p-lost",
        "",
        { value: "p-lost", first: ["p-lost", "Current project", true], site: true },
      ],
      ["back on a listed one", "p-ops", "Operations", { value: "p-ops", first: web, site: true }],
    ];
    for (const [name, id, projectName, expected] of cases)
      assert.deepEqual(await chip(id, projectName), { ...expected, rebuilt: 0 }, name);
  },
);

test("nine entries today: eight rows and a link to the rest", limit, async (t) => {
  const { page } = await fresh(t);
  await signInWithToken(page, "ann@example.com");
  for (let i = 1; i <= 9; ++i) await startFromComposer(page, `Task ${i}`);
  await page.click("#stop");
  await page.waitForSelector("#running", { state: "hidden" });
  await idle(page);
  assert.equal(await page.locator("#today-list .entry").count(), 8);
  assert.equal(await page.textContent("#today-more"), "1 more in your timesheet on Velkora");
  assert.deepEqual((await page.locator("#today-list .entry-title").allTextContents()).slice(0, 2), [
    "Task 9",
    "Task 8",
  ]);
});

test("a long run: the note at 12 hours, the small clock at 100", limit, async (t) => {
  const { page } = await fresh(t, { clock: new Date() });
  await signInWithToken(page, "ann@example.com");
  await startFromComposer(page, "Forgot to stop", { project: "p-web" });
  assert.equal(await shown(page, "#long-note"), false);
  const later = async (seconds) => {
    await service("POST", "/_dev/clock", { seconds });
    await page.click("#menu-button");
    await page.click("#refresh");
    await idle(page);
  };
  await later(12 * 3600 + 60);
  assert.equal(
    await page.textContent("#long-note"),
    "This timer has been running for over 12 hours. If you forgot to stop it, stop it now and correct the end time on Velkora.",
  );
  assert.match(await page.textContent("#elapsed"), /^12:0[01]:\d\d$/);
  assert.equal(
    await page.evaluate(() => document.getElementById("elapsed").classList.contains("long")),
    false,
  );
  await later(88 * 3600);
  assert.match(await page.textContent("#elapsed"), /^100:0[01]:\d\d$/);
  assert.equal(
    await page.evaluate(() => document.getElementById("elapsed").classList.contains("long")),
    true,
  );
  // The service's clock alone moved: the page corrects for it. Once the computer's clock has
  // moved too, the start lies on another day, and its label names it.
  assert.doesNotMatch(await page.textContent("#started-at"), /,/);
  await page.clock.setSystemTime(Date.now() + 100 * 3600 * 1000 + 120000);
  await later(0);
  assert.match(await page.textContent("#started-at"), /^Started \w{3}.*, /);
  assert.match(await page.textContent("#elapsed"), /^100:0[0-3]:\d\d$/);
});

test(
  "signing out with a running timer and an unconfirmed command asks all three things",
  limit,
  async (t) => {
    const { page } = await fresh(t);
    await signInWithToken(page, "ann@example.com");
    await startFromComposer(page, "Design review", { project: "p-web" });
    await fault("503", `${TIMER}/switch`);
    await startFromComposer(page, "Next thing");
    await page.waitForSelector("#pending:not([hidden])");
    assert.equal(await shown(page, "#running"), true);
    await page.click("#menu-button");
    await page.click("#disconnect");
    assert.equal(
      await page.textContent("#ask-text"),
      "Your last timer action has not reached Velkora and will be lost. Your running timer keeps going on Velkora. Sign out of Velkora on this computer?",
    );
    await page.click("#ask-no");
    assert.equal(await page.evaluate(() => document.activeElement.id), "menu-button");
  },
);
