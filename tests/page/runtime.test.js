// The page's runtime in real Chromium against the real program and the stand-in service: the
// busy state, the notice, a program that has gone away, menus, the dialog, keys, external
// links, the formatters and the look in both colour schemes.
"use strict";

const assert = require("node:assert/strict");
const { test } = require("node:test");

const {
  SITE,
  idle,
  noticeText,
  pageSuite,
  sentActions,
  service,
  signInWithToken,
  waitFor,
} = require("./support");

const limit = { timeout: 60000 };
const GONE =
  "Time Tracker has stopped running on this computer. Close this window and open Time Tracker again.";

const { fresh } = pageSuite();

const notice = noticeText;
const sent = sentActions;
// Tells the page it is hidden or shown again, as the browser does when its window is minimised
// or covered (headless Chromium never does).
const setVisibility = (page, value) =>
  page.evaluate((v) => {
    Object.defineProperty(document, "visibilityState", { value: v, configurable: true });
    document.dispatchEvent(new Event("visibilitychange"));
  }, value);
// Holds the service's next answer on `path` back for 1.5 s: the action waiting on it stays busy.
const delayNext = (path) =>
  service("POST", "/_dev/faults", { kind: "delay", delay_ms: 1500, count: 1, path });

test("one action at a time: busy while it runs, a second click is dropped", limit, async (t) => {
  const { page, actions, problems } = await fresh(t);
  await page.waitForSelector("#signin:not([hidden])");
  const before = (await service("GET", "/_dev/inbox?email=ann@example.com")).body.data.length;
  await delayNext("/api/v1/auth/mobile/email-code/send");
  await page.fill("#email", "ann@example.com");
  await page.click("#send-code");
  assert.equal(await page.evaluate(() => document.body.classList.contains("busy")), true);
  // The line under the header is the signed-in screen's; here every control is disabled but the
  // one pressed, which keeps the focus (a screen reader's with it) and is marked unavailable.
  assert.deepEqual(
    await page.evaluate(() =>
      [...document.querySelectorAll("button, input")].filter((c) => !c.disabled).map((c) => c.id),
    ),
    ["send-code"],
  );
  assert.equal(await page.evaluate(() => document.activeElement.id), "send-code");
  await page.waitForFunction(
    () => document.getElementById("send-code").getAttribute("aria-disabled") === "true",
  );
  await page.click("#send-code", { force: true });
  await page.keyboard.press("Enter");
  await page.evaluate(() => act(() => call("sendCode", { email: "ann@example.com" })));
  await page.waitForSelector("#step-code:not([hidden])");
  await idle(page);
  assert.equal(sent(actions, "sendCode").length, 1);
  assert.equal(
    (await service("GET", "/_dev/inbox?email=ann@example.com")).body.data.length,
    before + 1,
  );
  assert.equal(await page.evaluate(() => document.activeElement.id), "code");
  assert.deepEqual(problems, []);
});

test(
  "an action's message outlives the load after it; the state's own notice replaces it",
  limit,
  async (t) => {
    const { page, actions } = await fresh(t);
    await page.waitForSelector("#signin:not([hidden])");
    await page.fill("#email", "not an address");
    await page.click("#send-code");
    await waitFor(
      "the load after the action",
      () => sent(actions, "load").length === 2 && actions.at(-1).status,
    );
    await idle(page);
    const message = await notice(page);
    assert.match(message, /email/i);
    // It sits at the top of the sign-in screen.
    assert.equal(
      await page.evaluate(() => document.getElementById("signin").firstElementChild.id),
      "notice",
    );

    // The same action again, but the load after it carries a notice of the program's own.
    await page.route("**/api", async (route) => {
      const body = JSON.parse(route.request().postData());
      if (body.action !== "load") return route.continue();
      const answer = await route.fetch();
      const state = await answer.json();
      state.data.notice = "Signed out: Velkora ended this sign-in.";
      return route.fulfill({ response: answer, json: state });
    });
    await page.click("#send-code");
    await waitFor(
      "the notice from the state",
      async () => (await notice(page)) === "Signed out: Velkora ended this sign-in.",
    );
  },
);

test(
  "answers the page cannot read, and a failed load that keeps the last state",
  limit,
  async (t) => {
    const { page } = await fresh(t);
    await page.waitForSelector("#signin:not([hidden])");
    const cases = [
      {
        name: "success status, not JSON",
        answer: { status: 200, contentType: "text/html", body: "<html>" },
        shows: null,
      },
      {
        name: "plain-text error",
        answer: { status: 500, contentType: "text/plain", body: "upstream exploded" },
        shows: "Something went wrong. Try again.",
      },
      {
        name: "error envelope",
        answer: { status: 400, json: { error: "Invalid request" } },
        shows: "Invalid request",
      },
      {
        name: "error without text",
        answer: { status: 403, json: {} },
        shows: "Something went wrong. Try again.",
      },
    ];
    for (const c of cases) {
      await page.route("**/api", (route) =>
        JSON.parse(route.request().postData()).action === "cancelSignIn"
          ? route.fulfill(c.answer)
          : route.continue(),
      );
      await page.evaluate(() => showNotice(""));
      await page.evaluate(() =>
        act(async () => {
          await call("cancelSignIn");
        }),
      );
      await idle(page);
      assert.equal(await notice(page), c.shows, c.name);
      await page.unrouteAll();
    }

    // A failed load: the message shows, and the screen stays as it was.
    await page.route("**/api", (route) =>
      route.fulfill({
        status: 502,
        json: { error: "Velkora could not be reached. Check your connection and try again." },
      }),
    );
    await page.evaluate(() => reload(true));
    assert.equal(
      await notice(page),
      "Velkora could not be reached. Check your connection and try again.",
    );
    assert.equal(await page.isVisible("#step-email"), true);
    assert.equal(await page.evaluate(() => state.connected), false);
  },
);

test("texts from the service go in as text, never as markup", limit, async (t) => {
  const { page, problems } = await fresh(t);
  await signInWithToken(page, "ann@example.com");
  const description = 'Bug triage <img src=x onerror="window.injected=1"><b>bold</b>';
  await page.fill("#description", description);
  await page.click("#start");
  await page.waitForSelector("#running:not([hidden])");
  await idle(page);
  assert.equal(await page.textContent("#running-desc"), description);
  await page.click("#stop");
  await idle(page);
  assert.equal(await page.textContent("#today-list .entry-title"), description);
  assert.deepEqual(
    await page.evaluate(() => [
      window.injected,
      document.querySelectorAll("main img:not([src='velkit.png']), main b").length,
    ]),
    [undefined, 0],
  );
  assert.deepEqual(problems, []);
});

test("a program that has gone away: one message, and no more requests", limit, async (t) => {
  const { page, program, actions } = await fresh(t, { clock: new Date("2026-06-01T09:00:00Z") });
  await signInWithToken(page, "ann@example.com");
  program.stop();
  await waitFor(
    "the program to end",
    () => program.child.exitCode !== null || program.child.signalCode !== null,
  );
  await page.clock.runFor(20000); // the ping finds nobody
  await waitFor("the message", async () => (await notice(page)) === GONE);
  const count = actions.length;
  await page.clock.runFor(5 * 60000); // pings and minute loads would be due
  await page.click("#menu-button");
  await page.click("#refresh");
  await page.evaluate(() => document.dispatchEvent(new Event("visibilitychange")));
  await page.waitForTimeout(300);
  assert.equal(actions.length, count, JSON.stringify(actions.slice(count)));
  assert.equal(await notice(page), GONE);
  assert.equal(await page.isVisible("#connected"), true);
});

test(
  "menus: focus on the current item, arrows wrap, Escape and a click outside close",
  limit,
  async (t) => {
    const { page } = await fresh(t);
    await signInWithToken(page, "ann@example.com");
    const focused = () =>
      page.evaluate(() => document.activeElement.id || document.activeElement.textContent.trim());
    assert.equal(await page.isEnabled("#account-button"), true);
    await page.click("#account-button");
    assert.equal(await page.getAttribute("#account-button", "aria-expanded"), "true");
    assert.equal(await focused(), "Studio");
    const walk = [];
    for (const key of ["ArrowDown", "ArrowDown", "ArrowDown", "ArrowUp"]) {
      await page.keyboard.press(key);
      walk.push(await focused());
    }
    assert.deepEqual(walk, ["Personal", "Running club", "Studio", "Running club"]);
    await page.keyboard.press("Escape");
    assert.equal(await page.isHidden("#account-menu"), true);
    assert.equal(await page.getAttribute("#account-button", "aria-expanded"), "false");
    assert.equal(await focused(), "account-button");

    // Opening the other menu closes the first; a click outside closes it without moving focus.
    await page.click("#account-button");
    await page.click("#menu-button");
    assert.deepEqual(
      [await page.isHidden("#account-menu"), await page.isVisible("#settings-menu")],
      [true, true],
    );
    assert.equal(await focused(), "refresh");
    await page.mouse.click(200, 680);
    assert.equal(await page.isHidden("#settings-menu"), true);
    assert.notEqual(await focused(), "menu-button");

    // Tab closes the menu and moves on as usual.
    await page.click("#menu-button");
    await page.keyboard.press("Tab");
    assert.equal(await page.isHidden("#settings-menu"), true);
  },
);

test("the confirmation dialog keeps focus inside and gives it back", limit, async (t) => {
  const { page, actions } = await fresh(t);
  await signInWithToken(page, "ann@example.com");
  await page.click("#menu-button");
  await page.click("#disconnect");
  assert.equal(await page.textContent("#ask-text"), "Sign out of Velkora on this computer?");
  assert.equal(await page.textContent("#ask-yes"), "Sign Out");
  const focused = () => page.evaluate(() => document.activeElement.id);
  assert.equal(await focused(), "ask-no");
  const walk = [];
  for (const key of ["Shift+Tab", "Tab", "Tab", "Shift+Tab"]) {
    await page.keyboard.press(key);
    walk.push(await focused());
  }
  assert.deepEqual(walk, ["ask-yes", "ask-no", "ask-yes", "ask-no"]);
  await page.keyboard.press("Escape");
  assert.equal(await page.isHidden("#ask"), true);
  assert.equal(await focused(), "menu-button");
  // The backdrop closes it too; nothing was sent.
  await page.click("#menu-button");
  await page.click("#disconnect");
  await page.mouse.click(200, 100);
  assert.equal(await page.isHidden("#ask"), true);
  assert.equal(sent(actions, "disconnect").length, 0);
  // Confirmed, it signs out.
  await page.click("#menu-button");
  await page.click("#disconnect");
  await page.click("#ask-yes");
  await page.waitForSelector("#signin:not([hidden])");
  assert.equal(sent(actions, "disconnect").length, 1);
});

// A select is left enabled while an action runs (disabling one restyles every option, and
// with thousands of projects that is slow), but keys and clicks on it do nothing until it ends.
test("while an action runs a select keeps its choice", limit, async (t) => {
  const { page } = await fresh(t);
  await signInWithToken(page, "ann@example.com");
  await delayNext("/api/v1/mobile/time-tracker/timer/start");
  await page.fill("#description", "Review");
  await page.click("#start");
  assert.equal(await page.evaluate(() => busy), true);
  await page.focus("#project");
  const chosen = await page.inputValue("#project");
  await page.keyboard.press("ArrowDown");
  await page.click("#project", { force: true });
  await page.keyboard.press("Escape");
  assert.equal(await page.inputValue("#project"), chosen);
  await idle(page);
  await page.focus("#project");
  await page.keyboard.press("ArrowDown");
  assert.notEqual(await page.inputValue("#project"), chosen);
});

test("Enter presses the step's button, and never a disabled one", limit, async (t) => {
  const { page, actions } = await fresh(t);
  await page.waitForSelector("#signin:not([hidden])");
  await page.fill("#email", "ben@example.com");
  await page.press("#email", "Enter");
  await page.waitForSelector("#step-code:not([hidden])");
  assert.deepEqual(
    sent(actions, "sendCode").map((a) => a.request),
    [{ action: "sendCode", email: "ben@example.com" }],
  );
  await page.fill("#code", "12");
  await page.press("#code", "Enter");
  await idle(page);
  assert.deepEqual(
    sent(actions, "verifyCode").map((a) => a.request),
    [{ action: "verifyCode", code: "12" }],
  );
  await page.click("#change-email");
  await page.waitForSelector("#step-email:not([hidden])");
  await page.click(".fallback summary");
  await page.fill("#token", "not-a-token");
  await page.press("#token", "Enter");
  await idle(page);
  assert.deepEqual(
    sent(actions, "connectToken").map((a) => a.request),
    [{ action: "connectToken", token: "not-a-token" }],
  );
  assert.equal(await page.inputValue("#token"), "");

  await signInWithToken(page, "ann@example.com");
  // The project that checks where the user is cannot be started here.
  const onSite = await page.evaluate(() => projects().find((p) => needsLocation(p)).id);
  await page.selectOption("#project", onSite);
  assert.equal(await page.isVisible("#location-hint"), true);
  await page.fill("#description", "Visit");
  await page.press("#description", "Enter");
  await page.waitForTimeout(200);
  assert.equal(sent(actions, "start").length, 0);
  const plain = await page.evaluate(() => projects().find((p) => !needsLocation(p)).id);
  await page.selectOption("#project", plain);
  assert.equal(await page.isHidden("#location-hint"), true);
  await page.press("#description", "Enter");
  await page.waitForSelector("#running:not([hidden])");
  assert.deepEqual(
    sent(actions, "start").map((a) => a.request),
    [
      {
        action: "start",
        accountId: "w-studio",
        projectId: plain,
        activityId: "",
        description: "Visit",
        timezone: await page.evaluate(() => browserZone),
      },
    ],
  );
  await idle(page);
  await page.click("#stop");
  await idle(page);
});

test("links to the web site open in the user's browser through the program", limit, async (t) => {
  const { page, program, actions } = await fresh(t);
  await page.waitForSelector("#signin:not([hidden])");
  await page.click("text=Create a free account");
  await waitFor("the link to open", () => program.opened().length === 1);
  assert.deepEqual(program.opened(), [`${SITE}/register?intent_tool=time-tracker`]);
  assert.equal(page.url().startsWith("http://127.0.0.1:"), true);

  await signInWithToken(page, "ann@example.com");
  await page.click("#open-web");
  await waitFor("the second link", () => program.opened().length === 2);
  assert.equal(program.opened()[1], `${SITE}/studio/time-tracker`);
  assert.deepEqual(
    sent(actions, "openExternal").map((a) => a.request.url),
    [`${SITE}/register?intent_tool=time-tracker`, `${SITE}/studio/time-tracker`],
  );
  // Links work while an action runs, and do not reload.
  const loads = sent(actions, "load").length;
  await page.evaluate(() => setBusy(true));
  await page.click("#open-web");
  await waitFor("the third link", () => program.opened().length === 3);
  assert.equal(sent(actions, "load").length, loads);
});

test("formatters", limit, async (t) => {
  // 30 March 2026 in Berlin: the day after the clocks went forward.
  const { page } = await fresh(t, {
    timezoneId: "Europe/Berlin",
    locale: "en-GB",
    clock: new Date("2026-03-30T08:00:00Z"),
  });
  await page.waitForSelector("#signin:not([hidden])");
  const run = (fn, cases) =>
    page.evaluate(([name, list]) => list.map(([input]) => window[name](input)), [fn, cases]);
  const check = async (fn, cases) =>
    assert.deepEqual(
      await run(fn, cases),
      cases.map(([, out]) => out),
      fn,
    );

  await check("duration", [
    [0, "0m"],
    [undefined, "0m"],
    [null, "0m"],
    ["600", "0m"],
    [-5, "0m"],
    [59, "<1m"],
    [59.9, "<1m"],
    [60, "1m"],
    [600, "10m"],
    [3599, "59m"],
    [3600, "1h 00m"],
    [3900, "1h 05m"],
    [443045, "123h 04m"],
  ]);
  await check("fmt", [
    [0, "0:00:00"],
    [-3, "0:00:00"],
    [1.9, "0:00:01"],
    [3909, "1:05:09"],
    [359999, "99:59:59"],
    [360000, "100:00:00"],
    [443045, "123:04:05"],
  ]);
  await check("dayLabel", [
    ["2026-03-30T00:00:00+02:00", "Today"],
    ["2026-04-02T09:00:00+02:00", "Today"],
    ["2026-03-29T00:30:00+01:00", "Yesterday"], // a 23-hour day
    ["2026-03-28T12:00:00+01:00", "Saturday"],
    ["2026-03-24T23:59:00+01:00", "Tuesday"],
    ["2026-03-23T12:00:00+01:00", "23 Mar"],
    ["2025-10-26T12:00:00+01:00", "26 Oct"],
    ["not a time", ""],
    [undefined, ""],
  ]);
  const startOfDayIn = (cases) =>
    page.evaluate(
      (list) =>
        list.map(([now, zone]) => new Date(startOfDayIn(Date.parse(now), zone)).toISOString()),
      cases,
    );
  const zones = [
    // The day the clocks go forward: midnight was still at +01:00, 23 hours before the next.
    ["2026-03-29T15:00:00Z", "Europe/Berlin", "2026-03-28T23:00:00.000Z"],
    // The day they go back in New York: 25 hours long, midnight at -04:00.
    ["2026-11-01T20:00:00Z", "America/New_York", "2026-11-01T04:00:00.000Z"],
    ["2026-06-01T12:00:00Z", "Asia/Kolkata", "2026-05-31T18:30:00.000Z"],
    ["2026-06-01T23:30:00Z", "Pacific/Auckland", "2026-06-01T12:00:00.000Z"],
    // No zone, or one the browser does not know: the computer's midnight (Berlin here).
    ["2026-06-01T12:00:00Z", "", "2026-05-31T22:00:00.000Z"],
    ["2026-06-01T12:00:00Z", "Mars/Olympus_Mons", "2026-05-31T22:00:00.000Z"],
  ];
  assert.deepEqual(
    await startOfDayIn(zones),
    zones.map(([, , out]) => out),
  );
  // Times of day as the locale writes them (ICU pads the hour in en-GB ranges only).
  const [time, range, ...empty] = await page.evaluate(() => [
    clock("2026-03-30T09:05:00+02:00"),
    clockRange("2026-03-30T09:12:00+02:00", "2026-03-30T10:05:00+02:00"),
    clock("soon"),
    clockRange("2026-03-30T10:05:00+02:00", "2026-03-30T09:12:00+02:00"),
    clockRange("x", "2026-03-30T09:12:00+02:00"),
  ]);
  assert.match(time, /^0?9:05$/);
  assert.match(range, /^0?9:12\s?–\s?10:05$/);
  assert.deepEqual(empty, ["", "", ""]);

  const painted = await page.evaluate(() =>
    ["#4F46E5", "#4f46e5", "#4F4", "blue", "", null, "#4f46e5; color: red"].map((c) => {
      const dot = document.createElement("span");
      dot.style.backgroundColor = "rgb(1, 2, 3)";
      paint(dot, c);
      return dot.style.backgroundColor;
    }),
  );
  assert.deepEqual(painted, ["rgb(79, 70, 229)", "rgb(79, 70, 229)", "", "", "", "", ""]);
});

test("both colour schemes, reduced motion, and hidden meaning hidden", limit, async (t) => {
  const { page } = await fresh(t, { colorScheme: "dark", reducedMotion: "reduce" });
  await page.waitForSelector("#signin:not([hidden])");
  const look = () =>
    page.evaluate(() => {
      const root = getComputedStyle(document.documentElement);
      const token = (name) => root.getPropertyValue(name).trim();
      document.body.classList.add("busy");
      const busyLine = getComputedStyle(document.querySelector(".bar"), "::after").animationName;
      document.body.classList.remove("busy");
      return {
        bg: token("--bg"),
        ink: token("--ink"),
        danger: token("--danger"),
        brand: token("--brand-from"),
        body: getComputedStyle(document.body).backgroundColor,
        input: getComputedStyle(document.getElementById("email")).colorScheme,
        pulse: getComputedStyle(document.querySelector(".pulse"), "::after").animationName,
        busyLine,
      };
    });
  assert.deepEqual(await look(), {
    bg: "#0b0d10",
    ink: "#f3f4f6",
    danger: "#f87171",
    brand: "#0c8dc7",
    body: "rgb(11, 13, 16)",
    input: "light dark",
    pulse: "none",
    busyLine: "none",
  });
  await page.emulateMedia({ colorScheme: "light", reducedMotion: "no-preference" });
  assert.deepEqual(await look(), {
    bg: "#f1f2f5",
    ink: "#08090c",
    danger: "#d62323",
    brand: "#0c8dc7",
    body: "rgb(241, 242, 245)",
    input: "light dark",
    pulse: "pulse",
    busyLine: "busy-line",
  });

  // However a class styles an element, the hidden attribute wins.
  const shown = await page.evaluate(() =>
    [...document.querySelectorAll("[hidden]")]
      .filter((e) => getComputedStyle(e).display !== "none")
      .map((e) => e.id || e.className),
  );
  assert.deepEqual(shown, []);
});

test(
  "a hidden window skips the minute load; shown again, it loads at once and takes the state's notice",
  limit,
  async (t) => {
    const { page, actions } = await fresh(t, { clock: new Date() });
    await signInWithToken(page, "ann@example.com");
    await setVisibility(page, "hidden");
    const loads = sent(actions, "load").length;
    await page.clock.runFor(61000);
    await idle(page);
    assert.equal(sent(actions, "load").length, loads, "no minute load while hidden");
    assert.equal(sent(actions, "ping").length, 3, "the ping still runs");
    await page.evaluate(() => showNotice("An old message"));
    await setVisibility(page, "visible");
    await idle(page);
    assert.deepEqual(
      sent(actions, "load")
        .slice(loads)
        .map((a) => a.request),
      [{ action: "load", refresh: false }],
    );
    assert.equal(await notice(page), null);
    await page.clock.runFor(60000);
    await idle(page);
    assert.equal(sent(actions, "load").length, loads + 2, "the minute load runs while shown");
  },
);

test(
  "at rest the tick writes the clock alone, nothing moves for ever, and a hidden window writes nothing until shown",
  limit,
  async (t) => {
    const { page, actions } = await fresh(t, { clock: new Date() });
    await signInWithToken(page, "ann@example.com");
    await page.fill("#description", "At rest");
    await page.click("#start");
    await idle(page);
    await page.waitForSelector("#running:not([hidden])");
    assert.deepEqual(
      await page.evaluate(() =>
        document
          .getAnimations()
          .filter((a) => a.effect.getComputedTiming().endTime === Infinity)
          .map((a) => a.animationName),
      ),
      [],
      "no animation without end beside a running timer",
    );

    // Second by second to the minute's load, so that none falls in what is watched.
    await page.clock.pauseAt(Date.now() + 1000);
    const loads = sent(actions, "load").length;
    for (let i = 0; i < 62 && sent(actions, "load").length === loads; i++) {
      await page.clock.runFor(1000);
    }
    assert.equal(sent(actions, "load").length, loads + 1, "the minute's load");
    await idle(page);
    await page.waitForTimeout(200);
    await page.evaluate(() => {
      globalThis.written = [];
      new MutationObserver((records) => {
        for (const r of records) {
          const element =
            r.target.nodeType === Node.ELEMENT_NODE ? r.target : r.target.parentElement;
          globalThis.written.push(element.id || element.className);
        }
      }).observe(document.body, {
        subtree: true,
        childList: true,
        characterData: true,
        attributes: true,
      });
    });
    const written = () =>
      page.evaluate(() => {
        const all = globalThis.written;
        globalThis.written = [];
        return all;
      });
    await page.clock.runFor(5000);
    const ticks = await written();
    assert.equal(ticks.filter((id) => id === "elapsed").length, 5, "the clock, every second");
    // The day's total changes once a minute, its bar by a tenth of a percent.
    for (const id of ["today-total", "today-bar"]) {
      assert.ok(ticks.filter((w) => w === id).length <= 1, id);
    }
    assert.deepEqual(
      ticks.filter((id) => !["elapsed", "today-total", "today-bar"].includes(id)),
      [],
    );

    await setVisibility(page, "hidden");
    await written();
    await page.clock.runFor(5000);
    assert.deepEqual(await written(), [], "hidden, nothing is written");
    const caughtUp = () =>
      page.evaluate(
        () =>
          $("elapsed").textContent ===
          fmt((Date.now() + offset - parseTime(session().started_at)) / 1000),
      );
    assert.equal(await caughtUp(), false);
    await setVisibility(page, "visible");
    assert.equal(await caughtUp(), true, "shown, the clock catches up at once");
  },
);

test("odd states: long names, no email, no web address for the workspace", limit, async (t) => {
  const { page } = await fresh(t);
  await signInWithToken(page, "ann@example.com");
  const long = "The Extraordinarily Long Named Workspace of the Northern Regional Office";
  await page.route("**/api", async (route) => {
    if (JSON.parse(route.request().postData()).action !== "load") return route.continue();
    const answer = await route.fetch();
    const state = await answer.json();
    state.data.accounts[0] = { id: "w-studio", name: long };
    state.data.user = null;
    state.data.projects[0].name = `${long} project`;
    return route.fulfill({ response: answer, json: state });
  });
  await page.evaluate(() => reload());
  await idle(page);
  assert.equal(await page.textContent("#signed-in-as"), `Signed in to ${long}`);
  assert.deepEqual(
    [await page.getAttribute("#open-web", "href"), await page.getAttribute("#today-more", "href")],
    [`${SITE}/`, `${SITE}/`],
  );
  await page.click("#account-button");
  const fit = await page.evaluate(() => {
    const cut = (id) => {
      const e = document.getElementById(id);
      return e.scrollWidth > e.clientWidth && getComputedStyle(e).textOverflow === "ellipsis";
    };
    return {
      page: document.documentElement.scrollWidth,
      menu: document.getElementById("account-menu").getBoundingClientRect(),
      name: cut("account-name"),
      picker: cut("project-label"),
    };
  });
  assert.deepEqual(fit, { page: 420, menu: fit.menu, name: true, picker: true });
  assert.ok(
    fit.menu.width <= 420 - 24 && fit.menu.right <= 420 - 12,
    `the menu is ${JSON.stringify(fit.menu)}`,
  );
});

test("a timer action's warnings become the notice; none clears it", limit, async (t) => {
  const { page } = await fresh(t);
  await signInWithToken(page, "ann@example.com");
  let warnings = ["This overlaps your last entry.", "Check your timesheet."];
  await page.route("**/api", async (route) => {
    if (JSON.parse(route.request().postData()).action !== "start") return route.continue();
    const answer = await route.fetch();
    return route.fulfill({ response: answer, json: { data: { warnings } } });
  });
  await page.fill("#description", "One");
  await page.click("#start");
  await idle(page);
  assert.equal(await notice(page), "This overlaps your last entry. Check your timesheet.");
  warnings = [];
  await page.focus("#description");
  await page.fill("#description", "Two");
  await page.click("#start");
  await idle(page);
  assert.equal(await notice(page), null);
  assert.equal(await page.textContent("#running-desc"), "Two");
});
