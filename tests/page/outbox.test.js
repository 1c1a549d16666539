// The one-command outbox under faults: the connection dropped before or after the service made
// the change, a busy service, an answer too large to read, no answer in time, a sign-in ended
// during the send, and the program killed while its command was on its way. Every run must end
// with the change made exactly once at the service, and the outbox either empty or holding the
// command for the user to retry; a retry is answered by command_id and changes nothing twice.
"use strict";

const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { test } = require("node:test");

const {
  idle,
  killProgram,
  noticeText,
  openApp,
  pageSuite,
  received,
  sentActions,
  service,
  signInWithToken,
  startProgram,
  waitFor,
} = require("./support");

const limit = { timeout: 90000 };
const TIMER = "/api/v1/mobile/time-tracker/timer";
const WORKSPACE = "/api/v1/mobile/time-tracker/workspace";
const ANN = "ann@example.com";
const TASK = "Outbox check";
// The program waits 20 s for an answer (newController); the stand-in holds this much longer,
// so the retry reaches the service before the request it replaces.
const PAST_TIMEOUT_MS = 23000;
// Long enough to see a request held and kill the program before the hold ends.
const HOLD_MS = 2500;

const { browser, fresh } = pageSuite();

const fault = (kind, count, route, delayMs = 0) =>
  service("POST", "/_dev/faults", { kind, count, path: route, delay_ms: delayMs });
const queuedFaults = async () => (await service("GET", "/_dev/faults")).body.data;

// The timer as the service holds it, read with a token of its own: {version, session, entries}.
async function serviceTimer() {
  const {
    body: { token },
  } = await service("POST", "/_dev/tokens", { email: ANN });
  const { body } = await service("GET", WORKSPACE, undefined, token);
  return {
    version: body.timer.state_version,
    session: body.timer.session,
    entries: body.today.entries,
  };
}

async function startTask(page) {
  await page.selectOption("#project", "p-web");
  await page.fill("#description", TASK);
  await page.click("#start");
}

// The commands the cases send: what sets the scene, what the user does, whether the service's
// timer shows the command made, and whether the page shows it.
const COMMANDS = {
  start: {
    route: `${TIMER}/start`,
    setUp: async () => {},
    send: startTask,
    made: (timer) =>
      timer.session !== null && timer.session.description === TASK && timer.entries.length === 0,
    shown: async (page) =>
      (await page.isVisible("#running")) && (await page.textContent("#running-desc")) === TASK,
  },
  stop: {
    route: `${TIMER}/stop`,
    setUp: async (page) => {
      await startTask(page);
      await page.waitForSelector("#running:not([hidden])");
      await idle(page);
    },
    send: (page) => page.click("#stop"),
    made: (timer) =>
      timer.session === null && timer.entries.length === 1 && timer.entries[0].description === TASK,
    shown: async (page) =>
      !(await page.isVisible("#running")) &&
      (await page.locator("#today-list .entry-title").allTextContents()).join() === TASK,
  },
};

// Signs in on a fresh program and sets the scene for `command`. Returns the app, the service's
// timer version and how many changes the service had received before the command.
async function ready(t, command) {
  const app = await fresh(t);
  await signInWithToken(app.page, ANN);
  await command.setUp(app.page);
  return { ...app, base: (await serviceTimer()).version, before: (await received()).length };
}

// The banner of a command waiting in the outbox, for `action` on the task.
async function expectWaiting(page, action, timeout = 30000) {
  await page.waitForSelector("#pending:not([hidden])", { timeout });
  await idle(page);
  assert.equal(
    await page.textContent("#pending-text"),
    `We could not confirm the ${action} for \u201c${TASK}\u201d. Try again, or check the timer on Velkora and discard it.`,
  );
}

// Retries the waiting command from its banner: the banner goes and nothing says it failed.
async function retry(page) {
  await page.click("#retry");
  await page.waitForSelector("#pending", { state: "hidden" });
  await idle(page);
  assert.equal(await noticeText(page), null);
}

// What the program's outbox holds, as a fresh load reads it from connection.dat.
const outbox = (page) => page.evaluate(() => call("load").then((s) => s.pending));

// The service handled the command `handled` times after the first `before` changes, always as
// the one command (resends and retries carry its command_id), and made it exactly once: its
// timer moved one version on from `base` and shows the command made.
async function assertMadeOnce(command, { base, before }, handled) {
  const sent = (
    await waitFor(`${handled} requests at the service`, async () => {
      const all = await received();
      return all.length >= before + handled && all;
    })
  ).slice(before);
  assert.deepEqual(
    sent.map((r) => r.path),
    Array(handled).fill(command.route),
  );
  assert.equal(new Set(sent.map((r) => r.body.command_id)).size, 1, "one command_id");
  const timer = await serviceTimer();
  assert.equal(timer.version, base + 1, "the timer changed once");
  assert.ok(command.made(timer), JSON.stringify(timer));
}

// `waits`: the command is left in the outbox; `madeFirst`: whether the service had made it
// when the banner showed (undefined: not checked); `handled`: how often the service handled it
// in all, the retry included.
const FAULTS = [
  {
    name: "the connection dropped after the change, once: libcurl's resend gets the first answer",
    command: "start",
    faults: [["drop-after", 1]],
    waits: false,
    handled: 2,
  },
  {
    name: "the connection dropped after the change, twice",
    command: "stop",
    faults: [["drop-after", 2]],
    waits: true,
    madeFirst: true,
    handled: 3,
  },
  {
    name: "the connection dropped before the change, twice",
    command: "start",
    faults: [["drop-before", 2]],
    waits: true,
    madeFirst: false,
    handled: 1,
  },
  {
    name: "the service is busy (503)",
    command: "stop",
    faults: [["503", 1]],
    waits: true,
    madeFirst: false,
    handled: 1,
  },
  {
    name: "an answer too large to read after the change",
    command: "start",
    faults: [["oversized", 1]],
    waits: true,
    madeFirst: true,
    handled: 2,
  },
  {
    // The first copy's silence has it sent again on a fresh connection, which is held too.
    name: "no answer in time on either copy: the retry overtakes the requests still held",
    command: "stop",
    faults: [["delay", 2, PAST_TIMEOUT_MS]],
    waits: true,
    madeFirst: false,
    handled: 3,
  },
];

for (const c of FAULTS) {
  test(`a fault on the send: ${c.name}`, limit, async (t) => {
    const command = COMMANDS[c.command];
    const scene = await ready(t, command);
    const { page, actions, problems } = scene;
    for (const [kind, count, delayMs] of c.faults) await fault(kind, count, command.route, delayMs);
    await command.send(page);
    if (c.waits) {
      await expectWaiting(page, c.command, PAST_TIMEOUT_MS + 10000);
      if (c.madeFirst !== undefined) {
        const timer = await serviceTimer();
        assert.equal(timer.version, scene.base + (c.madeFirst ? 1 : 0));
        assert.equal(command.made(timer), c.madeFirst);
      }
      assert.deepEqual(await outbox(page), { action: c.command, label: TASK });
      await retry(page);
    } else {
      await idle(page);
      assert.equal(await page.isVisible("#pending"), false);
      assert.equal(await noticeText(page), null);
    }
    await assertMadeOnce(command, scene, c.handled);
    assert.deepEqual(await queuedFaults(), [], "every fault was met");
    assert.equal(await outbox(page), null);
    assert.ok(await command.shown(page));
    assert.deepEqual(
      [sentActions(actions, c.command).length, sentActions(actions, "retry").length],
      [1, c.waits ? 1 : 0],
    );
    assert.deepEqual(problems, []);
  });
}

const SIGNED_OUT_UNSENT =
  "You have been signed out of Velkora, so your last timer action was not sent. Sign in and check the timer.";

// A 401 ends the sign-in, and the command waiting with it: connection.dat is removed and the
// user is told to sign in and check the timer. `first`: the faults of the first send, after
// which the command waits when `retried`; the 401 then meets the retry. `made`: whether the
// service had made the command by then.
const SIGN_IN_ENDS = [
  { name: "on the first send", first: [["401", 1]], retried: false, made: false },
  {
    name: "on the retry of a command the service had already made",
    first: [["drop-after", 2]],
    retried: true,
    made: true,
  },
];

for (const c of SIGN_IN_ENDS) {
  test(`a sign-in ended ${c.name}: the user is told, nothing is made twice`, limit, async (t) => {
    const command = COMMANDS.start;
    const scene = await ready(t, command);
    const { page, program, problems } = scene;
    const stored = path.join(program.home, "cache", "Vel", "TimeTracker", "connection.dat");
    assert.ok(fs.existsSync(stored));
    for (const [kind, count] of c.first) await fault(kind, count, command.route);
    await command.send(page);
    if (c.retried) {
      await expectWaiting(page, "start");
      await fault("401", 1, command.route);
      await page.click("#retry");
    }
    await page.waitForSelector("#signin:not([hidden])");
    await idle(page);
    assert.equal(await noticeText(page), SIGNED_OUT_UNSENT);
    assert.equal(fs.existsSync(stored), false);
    assert.deepEqual(await queuedFaults(), []);
    const timer = await serviceTimer();
    assert.equal(timer.version, scene.base + (c.made ? 1 : 0));
    assert.equal(command.made(timer), c.made);

    // Signed in again: no command waits, and the page shows what the service holds.
    await signInWithToken(page, ANN);
    assert.equal(await outbox(page), null);
    assert.equal(await page.isVisible("#pending"), false);
    assert.equal(await command.shown(page), c.made);
    // Not made: the user starts it again, as one new command.
    if (!c.made) {
      await command.send(page);
      await page.waitForSelector("#running:not([hidden])");
      await idle(page);
    }
    // The refused send and retry never reached the service: what did is one command, made once.
    await assertMadeOnce(command, scene, c.made ? 2 : 1);
    assert.deepEqual(problems, []);
  });
}

// The program killed with its command on the way, and started again on the same data folder.
// `fault` holds the request at the service before (delay) or after (delay-after) the change
// is made; the program dies during the hold, and the service makes the change regardless.
const KILLS = [
  {
    name: "while the service holds the request, before the change",
    command: "start",
    fault: "delay",
    madeAtKill: false,
  },
  {
    name: "after the service made the change, before its answer",
    command: "stop",
    fault: "delay-after",
    madeAtKill: true,
  },
];

for (const c of KILLS) {
  test(
    `the program killed ${c.name}: the restart shows the command, the retry makes it once`,
    limit,
    async (t) => {
      const command = COMMANDS[c.command];
      const scene = await ready(t, command);
      const { page, program, context } = scene;
      await fault(c.fault, 1, command.route, HOLD_MS);
      await command.send(page);
      // The service has taken the request (and made the change, for delay-after).
      await waitFor(
        "the request held",
        async () =>
          (await queuedFaults()).length === 0 &&
          (await received()).length === scene.before + (c.madeAtKill ? 1 : 0),
      );
      await killProgram(program);
      assert.equal((await serviceTimer()).version, scene.base + (c.madeAtKill ? 1 : 0));
      await context.close();
      await waitFor(
        "the change made",
        async () => (await serviceTimer()).version === scene.base + 1,
      );

      const restarted = await startProgram(program.home);
      t.after(() => restarted.stop());
      const again = await openApp(browser(), restarted.url);
      t.after(() => again.context.close());
      await expectWaiting(again.page, c.command);
      assert.ok(
        await command.shown(again.page),
        "the page shows the service's timer beside the banner",
      );
      await retry(again.page);
      await assertMadeOnce(command, scene, 2);
      assert.equal(await outbox(again.page), null);
      assert.ok(await command.shown(again.page));
      assert.deepEqual(again.problems, []);
    },
  );
}
