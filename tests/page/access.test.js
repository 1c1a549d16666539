// The page for every user: no accessibility engine finding on any screen in either colour
// scheme, a whole day by keyboard alone with the focus never dropped to the body, high
// contrast and forced colours, reduced motion, and screen readers not told things twice.
"use strict";

const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { before, test } = require("node:test");

const {
  idle,
  lastCode,
  noticeText,
  pageSuite,
  received,
  service,
  signInWithToken,
  waitFor,
} = require("./support");
const { violations } = require("./axe");

const limit = { timeout: 180000 };
const SHOTS = path.resolve(__dirname, "..", "..", "build", "pagetest", "screenshots");
const STOP = "/api/v1/mobile/time-tracker/timer/stop";

const { fresh } = pageSuite();

before(() => fs.mkdirSync(SHOTS, { recursive: true }));

// What has the focus: its id, else its label, else its text ("BODY" when the focus was dropped).
const focused = (page) =>
  page.evaluate(() => {
    const element = document.activeElement;
    if (!element || element === document.body) return "BODY";
    return element.id || element.getAttribute("aria-label") || element.textContent.trim();
  });

// Audits the page in light and dark, adding "<screen> <scheme>: <violation>" for each finding.
async function audit(page, screen, findings) {
  for (const colorScheme of ["light", "dark"]) {
    await page.emulateMedia({ colorScheme });
    for (const v of await violations(page)) findings.push(`${screen} ${colorScheme}: ${v}`);
  }
  await page.emulateMedia({ colorScheme: "light" });
}

// Starts a timer for `description` from the composer and waits for the page to settle.
async function startTimer(page, description) {
  await page.fill("#description", description);
  await page.click("#start");
  await page.waitForSelector("#running:not([hidden])");
  await idle(page);
}

// Replaces what every later `load` answers with `change(state)`.
async function changeLoads(page, change) {
  await page.route("**/api", async (route) => {
    if (JSON.parse(route.request().postData()).action !== "load") return route.continue();
    const answer = await route.fetch();
    const body = await answer.json();
    change(body.data);
    return route.fulfill({ response: answer, json: body });
  });
}

test("no accessibility finding on any sign-in step, light or dark", limit, async (t) => {
  const { page, problems } = await fresh(t);
  const findings = [];
  await page.waitForSelector("#signin:not([hidden])");
  await audit(page, "email", findings);
  await page.fill("#email", "not an address");
  await page.click("#send-code");
  await idle(page);
  await page.click(".fallback summary");
  await audit(page, "email with a notice and the token section", findings);
  await page.fill("#email", "ben@example.com");
  await page.click("#send-code");
  await page.waitForSelector("#step-code:not([hidden])");
  await idle(page);
  await audit(page, "code", findings);
  await page.fill("#code", await lastCode("ben@example.com"));
  await page.click("#verify-code");
  await page.waitForSelector("#step-2fa:not([hidden])");
  await idle(page);
  await audit(page, "second factor", findings);
  await page.click("#use-recovery");
  await audit(page, "recovery code", findings);
  assert.deepEqual(findings, []);
  assert.deepEqual(problems, []);
});

test("no accessibility finding on any signed-in screen, light or dark", limit, async (t) => {
  const { page, program, problems } = await fresh(t);
  const findings = [];
  await signInWithToken(page, "ann@example.com");
  await audit(page, "ready", findings);
  await page.click("#account-button");
  await audit(page, "workspace menu", findings);
  await page.keyboard.press("Escape");
  await page.click("#menu-button");
  await audit(page, "settings menu", findings);
  await page.click("#disconnect");
  await audit(page, "sign-out dialog", findings);
  await page.click("#ask-no");

  await startTimer(page, "Accessibility review");
  await audit(page, "running", findings);
  await service("POST", "/_dev/faults", { kind: "503", path: STOP });
  await page.click("#stop");
  await page.waitForSelector("#pending:not([hidden])");
  await idle(page);
  await audit(page, "a command waiting", findings);
  await page.click("#discard");
  await audit(page, "discard dialog", findings);
  await page.click("#ask-no");
  await page.click("#retry");
  await idle(page);

  for (const name of ["Personal", "Running club"]) {
    await page.click("#account-button");
    await page.click(`#account-menu .menu-item:has-text("${name}")`);
    await idle(page);
    await audit(page, `off in ${name}`, findings);
  }
  await changeLoads(page, (state) => {
    state.ready = false;
    state.error = "Velkora could not be reached. Check your connection and try again.";
  });
  await page.evaluate(() => reload());
  await audit(page, "not ready", findings);
  await page.unrouteAll();
  await changeLoads(page, (state) => {
    state.accounts = [];
    state.accountId = "";
  });
  await page.evaluate(() => reload());
  await audit(page, "no workspaces", findings);
  await page.unrouteAll();

  program.stop();
  await waitFor(
    "the program to end",
    () => program.child.exitCode !== null || program.child.signalCode !== null,
  );
  await page.evaluate(() => reload());
  assert.equal(await page.evaluate(() => gone), true);
  await audit(page, "gone", findings);
  assert.deepEqual(findings, []);
  assert.deepEqual(problems, []);
});

// Presses Tab (or Shift+Tab) until `target` (what `focused` says, or a test of it) has the
// focus, failing if the focus ever lands on the body or the target is not reached within 40
// presses.
async function tabTo(page, target, { back = false } = {}) {
  const reached = typeof target === "function" ? target : (now) => now === target;
  for (let i = 0; i < 40; i++) {
    const now = await focused(page);
    if (reached(now)) return;
    assert.notEqual(now, "BODY", `tabbing to ${target}`);
    await page.keyboard.press(back ? "Shift+Tab" : "Tab");
  }
  assert.fail(`${target} never had the focus`);
}

// After an action: the page settles and the focus is on `expected` (never on the body).
async function settlesOn(page, expected, step) {
  await idle(page);
  assert.equal(await focused(page), expected, step);
}

test("a whole day by keyboard alone", limit, async (t) => {
  const { page, problems } = await fresh(t);
  const key = (k) => page.keyboard.press(k);
  await page.waitForSelector("#signin:not([hidden])");

  // Sign in by emailed code: each step's field has the focus as it shows.
  await settlesOn(page, "email", "the sign-in screen");
  await page.keyboard.type("ann@example.com");
  await key("Enter");
  await page.waitForSelector("#step-code:not([hidden])");
  await settlesOn(page, "code", "the code step");
  await page.keyboard.type(await lastCode("ann@example.com"));
  await key("Enter");
  await page.waitForSelector("#connected:not([hidden])");
  await settlesOn(page, "description", "signed in");

  // Start with a project and an activity, chosen with the arrow keys on the selects.
  await page.keyboard.type("Plan the week");
  await tabTo(page, "project");
  const project = await page.inputValue("#project");
  await key("ArrowDown");
  await tabTo(page, "activity");
  await key("ArrowDown");
  const chosen = [await page.inputValue("#project"), await page.inputValue("#activity")];
  assert.notEqual(chosen[0], project);
  assert.notEqual(chosen[1], "");
  await tabTo(page, "description", { back: true });
  await key("Enter");
  await page.waitForSelector("#running:not([hidden])");
  await settlesOn(page, "description", "started");
  const [start] = await received("/timer/start");
  assert.deepEqual(
    [start.body.project_id, start.body.activity_id, start.body.description],
    [...chosen, "Plan the week"],
  );

  // Edit the description in place.
  await tabTo(page, "running-desc", { back: true });
  await key("Enter");
  assert.equal(await focused(page), "running-edit");
  await page.keyboard.press("Control+A");
  await page.keyboard.type("Plan the week with the team");
  await key("Enter");
  await settlesOn(page, "running-desc", "the description saved");
  assert.equal(await page.textContent("#running-desc"), "Plan the week with the team");

  // Change the project from its chip.
  await tabTo(page, "running-project");
  const before = await page.inputValue("#running-project");
  await key("ArrowDown");
  await settlesOn(page, "running-project", "the project changed");
  assert.notEqual(await page.inputValue("#running-project"), before);

  // Stop: the running card goes, and the focus goes to the composer.
  await tabTo(page, "stop", { back: true });
  await key("Enter");
  await page.waitForSelector("#running", { state: "hidden" });
  await settlesOn(page, "description", "stopped");

  // The next day, Refresh now from the Settings menu, and the same work again from recent work.
  await service("POST", "/_dev/clock", { seconds: 24 * 3600 });
  await tabTo(page, "menu-button", { back: true });
  await key("Enter");
  assert.equal(await focused(page), "refresh");
  await key("Enter");
  await page.waitForSelector("#recent-card:not([hidden])");
  await settlesOn(page, "menu-button", "refreshed");
  await tabTo(page, (now) => now.startsWith("Start again: Plan the week"));
  await key("Enter");
  await page.waitForSelector("#running:not([hidden])");
  await settlesOn(page, "description", "started again"); // not Stop: one more Enter would end it
  assert.equal((await received("/timer/start")).length, 2);

  // Leaving the edited description with Tab saves it, and the focus goes on to the project.
  await tabTo(page, "running-desc", { back: true });
  await key("Enter");
  await key("End"); // the field opens with its text selected
  await page.keyboard.type(" again");
  await key("Tab");
  await settlesOn(page, "running-project", "the description saved on the way out");
  assert.equal(await page.textContent("#running-desc"), "Plan the week with the team again");

  // Switch workspace from the workspace menu.
  await tabTo(page, "account-button", { back: true });
  await key("Enter");
  assert.equal(await focused(page), "Studio");
  await key("ArrowDown");
  await key("Enter");
  await page.waitForSelector("#off:not([hidden])");
  await settlesOn(page, "account-button", "the workspace switched");
  assert.equal(await page.textContent("#account-name"), "Personal");

  // Sign out through the dialog: Tab stays inside it, Escape gives the focus back.
  await tabTo(page, "menu-button");
  await key("Enter");
  assert.equal(await focused(page), "refresh");
  await key("ArrowDown");
  await key("Enter");
  assert.equal(await focused(page), "ask-no");
  const cycle = [];
  for (const k of ["Tab", "Tab", "Shift+Tab", "Shift+Tab"]) {
    await key(k);
    cycle.push(await focused(page));
  }
  assert.deepEqual(cycle, ["ask-yes", "ask-no", "ask-yes", "ask-no"]);
  await key("Escape");
  assert.equal(await focused(page), "menu-button");
  await key("Enter");
  await key("ArrowDown");
  await key("Enter");
  await key("Tab");
  await key("Enter");
  await page.waitForSelector("#signin:not([hidden])");
  await settlesOn(page, "email", "signed out");
  assert.deepEqual(problems, []);
});

test("Try Again and Turn On give the focus back when their control goes", limit, async (t) => {
  const { page } = await fresh(t);
  await signInWithToken(page, "ann@example.com");
  await page.fill("#description", "Release notes");
  await page.press("#description", "Enter");
  await page.waitForSelector("#running:not([hidden])");
  await idle(page);
  await service("POST", "/_dev/faults", { kind: "503", path: STOP });
  await page.focus("#stop");
  await page.keyboard.press("Enter");
  await page.waitForSelector("#pending:not([hidden])");
  await settlesOn(page, "stop", "the stop is waiting");
  await page.focus("#retry");
  await page.keyboard.press("Enter");
  await page.waitForSelector("#pending", { state: "hidden" });
  await settlesOn(page, "description", "retried");

  await page.click("#account-button");
  await page.click('#account-menu .menu-item:has-text("Personal")');
  await idle(page);
  await page.focus("#enable");
  await page.keyboard.press("Enter");
  await page.waitForSelector("#off", { state: "hidden" });
  await settlesOn(page, "description", "turned on");
});

test("an action that works but leaves the workspace unreadable says why", limit, async (t) => {
  const { page } = await fresh(t);
  await signInWithToken(page, "ann@example.com");
  await service("POST", "/_dev/faults", {
    kind: "503",
    count: 1,
    path: "/api/v1/mobile/time-tracker/workspace",
  });
  await page.click("#account-button");
  await page.click('#account-menu .menu-item:has-text("Personal")');
  await idle(page);
  const error = await page.evaluate(() => state.ready === false && state.error);
  assert.ok(error, "the workspace could not be loaded");
  assert.equal(await noticeText(page), error);
  assert.equal(await page.isVisible("#account-button"), true);
  // The service is back: the minute load, which keeps an action's message, clears the reason.
  await page.evaluate(() => reload(false, true));
  assert.equal(await page.isVisible("#off"), true);
  assert.equal(await noticeText(page), null);
});

test(
  "screen readers hear a notice and a waiting command once, not at every load",
  limit,
  async (t) => {
    const { page } = await fresh(t);
    await signInWithToken(page, "ann@example.com");
    await startTimer(page, "Client call");
    await service("POST", "/_dev/faults", { kind: "503", count: 2, path: STOP });
    await page.click("#stop");
    await page.waitForSelector("#pending:not([hidden])");
    await idle(page);
    await page.click("#retry"); // refused again: its message is the notice
    await idle(page);
    assert.ok(await noticeText(page));
    const changes = await page.evaluate(async () => {
      const seen = [];
      const observer = new MutationObserver((records) =>
        seen.push(...records.map((r) => `${r.type} ${r.target.id || r.target.parentElement.id}`)),
      );
      for (const id of ["notice", "pending"])
        observer.observe(document.getElementById(id), {
          subtree: true,
          childList: true,
          characterData: true,
          attributes: true,
        });
      await reload(false, true); // the minute load
      await reload(false, true);
      observer.disconnect();
      return seen;
    });
    assert.deepEqual(changes, []);

    // The not-ready error, from loads that do not keep the notice (the window shown again).
    await changeLoads(page, (state) => {
      state.ready = false;
      state.error = "Velkora could not be reached. Check your connection and try again.";
    });
    await page.evaluate(() => reload());
    const again = await page.evaluate(async () => {
      let count = 0;
      const observer = new MutationObserver((records) => {
        count += records.length;
      });
      observer.observe(document.getElementById("notice"), {
        subtree: true,
        childList: true,
        characterData: true,
        attributes: true,
      });
      await reload();
      await reload();
      observer.disconnect();
      return count;
    });
    assert.equal(again, 0);
    assert.equal(
      await noticeText(page),
      "Velkora could not be reached. Check your connection and try again.",
    );
  },
);

test(
  "controls drawn during an action are disabled, and a load keeps the focus where it was",
  limit,
  async (t) => {
    const { page } = await fresh(t);
    await signInWithToken(page, "ann@example.com");
    await startTimer(page, "Design review");
    await page.click("#stop");
    await page.waitForSelector("#running", { state: "hidden" });
    await idle(page);
    const drawnWhileBusy = await page.evaluate(() => {
      setBusy(true);
      render(false);
      const enabled = [...document.querySelectorAll(".resume, #account-menu .menu-item")].filter(
        (b) => !b.disabled,
      ).length;
      const drawn = document.querySelectorAll(".resume, #account-menu .menu-item").length;
      setBusy(false);
      return { drawn, enabled };
    });
    assert.ok(drawnWhileBusy.drawn >= 4, JSON.stringify(drawnWhileBusy));
    assert.equal(drawnWhileBusy.enabled, 0);

    await page.click("#account-button");
    await page.keyboard.press("ArrowDown");
    assert.equal(await focused(page), "Personal");
    await page.evaluate(() => reload(false, true)); // the load after an action, landing now
    assert.equal(await focused(page), "Personal");
    assert.equal(await page.isVisible("#account-menu"), true);
    await page.keyboard.press("ArrowDown");
    assert.equal(await focused(page), "Running club");
    await page.keyboard.press("Escape");

    // The minute load rebuilds today's list under a keyboard user on its start-again button.
    await page.focus("#today-list .resume");
    const label = await focused(page);
    assert.match(label, /^Start again: Design review$/);
    await page.evaluate(() => reload(false, true));
    assert.equal(await focused(page), label);
  },
);

// Whether the header's busy line paints anything: the bar's bottom edge, busy and not.
async function busyLinePainted(page) {
  const box = await page.locator(".bar").boundingBox();
  const clip = { x: 0, y: box.y + box.height - 2, width: box.width, height: 2 };
  await page.evaluate(() => setBusy(true));
  const busyShot = await page.screenshot({ clip, animations: "disabled" });
  await page.evaluate(() => setBusy(false));
  const idleShot = await page.screenshot({ clip, animations: "disabled" });
  return !busyShot.equals(idleShot);
}

test("with reduced motion the busy line stands still, and shows", limit, async (t) => {
  const { page } = await fresh(t, { reducedMotion: "reduce" });
  await signInWithToken(page, "ann@example.com");
  assert.equal(await busyLinePainted(page), true);
  assert.deepEqual(
    await page.evaluate(() => {
      setBusy(true);
      const line = getComputedStyle(document.querySelector(".bar"), "::after");
      const pulse = getComputedStyle(document.querySelector(".pulse"), "::after");
      setBusy(false);
      return [line.animationName, pulse.animationName];
    }),
    ["none", "none"],
  );
});

test(
  "high contrast and forced colours keep every control, line and focus ring visible",
  limit,
  async (t) => {
    for (const [name, options] of [
      ["more-contrast", { contrast: "more" }],
      ["forced-colors", { forcedColors: "active" }],
    ]) {
      for (const colorScheme of ["light", "dark"]) {
        // Reduced motion holds the busy line still, so that a screenshot finds it.
        const { page } = await fresh(t, { ...options, colorScheme, reducedMotion: "reduce" });
        await signInWithToken(page, "ann@example.com");
        await startTimer(page, "Contrast check");
        const look = await page.evaluate(() => {
          const style = (selector, pseudo) =>
            getComputedStyle(document.querySelector(selector), pseudo);
          const visible = (value) => value !== "rgba(0, 0, 0, 0)" && value !== "transparent";
          const bordered = (selector) => {
            const s = style(selector);
            return (
              parseFloat(s.borderTopWidth) > 0 &&
              s.borderTopStyle !== "none" &&
              visible(s.borderTopColor)
            );
          };
          // Forced colours drop every background picture (the buttons' gradients): only a
          // border can outline a control then.
          const forced = matchMedia("(forced-colors: active)").matches;
          const filled = (selector) =>
            bordered(selector) ||
            (!forced &&
              (visible(style(selector).backgroundColor) ||
                style(selector).backgroundImage !== "none"));
          return {
            stop: filled("#stop"),
            start: filled("#start"),
            // Icon buttons are outlined only where backgrounds are not drawn.
            menuButton: bordered("#menu-button") || !forced,
            pulse: style(".pulse").backgroundColor !== style("#running").backgroundColor,
          };
        });
        assert.deepEqual(
          look,
          { stop: true, start: true, menuButton: true, pulse: true },
          `${name} ${colorScheme}`,
        );
        assert.equal(await busyLinePainted(page), true, `${name} ${colorScheme}: the busy line`);
        // The focus ring: the Settings button focused from the keyboard against the same spot unfocused.
        const box = await page.locator("#menu-button").boundingBox();
        const clip = { x: box.x - 6, y: box.y - 6, width: box.width + 12, height: box.height + 12 };
        const plain = await page.screenshot({ clip });
        await page.focus("#description");
        await page.keyboard.press("Shift+Tab");
        await tabTo(page, "menu-button", { back: true });
        await page.screenshot({ path: path.join(SHOTS, `${name}-running-${colorScheme}.png`) });
        const ring = await page.evaluate(() => {
          const s = getComputedStyle(document.activeElement);
          return {
            style: s.outlineStyle,
            width: parseFloat(s.outlineWidth) >= 2,
            colour: s.outlineColor !== getComputedStyle(document.body).backgroundColor,
          };
        });
        assert.deepEqual(
          ring,
          { style: "solid", width: true, colour: true },
          `${name} ${colorScheme}: the focus ring`,
        );
        assert.equal(
          (await page.screenshot({ clip })).equals(plain),
          false,
          `${name} ${colorScheme}: the focus ring`,
        );
        await page.context().close();
      }
    }
  },
);

test("on Linux the sign-in screen says what protects the sign-in here", limit, async (t) => {
  const { page } = await fresh(t);
  await page.waitForSelector("#signin:not([hidden])");
  assert.equal(
    await page.textContent(".privacy"),
    "Your sign-in is encrypted for your account on this computer and is only sent to Velkora.",
  );
});
