// The program with a tray, on a private session bus with a stand-in panel: what the page does
// shows in the tray's tooltip, as a panel reads it.
"use strict";

const assert = require("node:assert/strict");
const { after, before, test } = require("node:test");

const {
  idle,
  openApp,
  pageSuite,
  received,
  signInWithToken,
  startPanel,
  startProgram,
  waitFor,
} = require("./support");

const limit = { timeout: 90000 };
const suite = pageSuite();
let panel;

before(async () => {
  panel = await startPanel();
});

after(async () => {
  if (panel) await panel.stop();
});

test("the signed-in page's running timer shows in the tray's tooltip", limit, async (t) => {
  const program = await startProgram(undefined, { bus: panel.address });
  t.after(() => program.stop());
  const registered = await waitFor("the tray to register", () =>
    panel.lines().find((l) => l.startsWith("registered ")),
  );
  assert.equal(registered, `registered org.kde.StatusNotifierItem-${program.child.pid}-1`);
  // The first status is known at once: no sign-in yet.
  await waitFor("the first status", () =>
    panel.lines().includes("tooltip Velkora Time Tracker: not signed in"),
  );

  const { context, page, problems } = await openApp(suite.browser(), program.url);
  t.after(() => context.close());
  await signInWithToken(page, "ann@example.com");
  await page.fill("#description", "Tray check");
  await page.click("#start");
  await idle(page);
  // The load after the start renews the tooltip at once, and a change is told to the panel once.
  const running = "tooltip Velkora Time Tracker: Tray check 0:00";
  await waitFor("the running timer's tooltip", () => panel.lines().includes(running), 20000);
  // The first line is the panel's read at registration, which may already find the text a
  // signal then tells it again; each signal after it must bring a change.
  const tooltips = panel
    .lines()
    .filter((l) => l.startsWith("tooltip "))
    .slice(1);
  assert.equal(tooltips.at(-1), running);
  assert.ok(
    tooltips.every((l, i) => i === 0 || l !== tooltips[i - 1]),
    `told again without a change: ${tooltips.join(" | ")}`,
  );
  assert.deepEqual(problems, []);
});

test(
  "Stop timer in the tray's menu stops the timer once, and the tooltip shows it",
  limit,
  async (t) => {
    const program = await startProgram(undefined, { bus: panel.address });
    t.after(() => program.stop());
    const item = `org.kde.StatusNotifierItem-${program.child.pid}-1`;
    await waitFor("the tray to register", () => panel.lines().includes(`registered ${item}`));
    const { context, page, problems } = await openApp(suite.browser(), program.url);
    t.after(() => context.close());
    await signInWithToken(page, "ann@example.com");
    await page.fill("#description", "Stop from the tray");
    await page.click("#start");
    await idle(page);
    await waitFor(
      "the running timer's tooltip",
      () => panel.lines().includes("tooltip Velkora Time Tracker: Stop from the tray 0:00"),
      20000,
    );

    const STOP_TIMER = 6; // the menu item's id
    await panel.click(item, STOP_TIMER);
    await waitFor(
      "the stopped timer's tooltip",
      () => panel.lines().at(-1) === "tooltip Velkora Time Tracker: no timer running",
      20000,
    );
    assert.equal((await received("/timer/stop")).length, 1);
    assert.deepEqual(problems, []);
  },
);
