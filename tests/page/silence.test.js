// The program's kept service connection lost under it, as sleep, a new network or a NAT that
// forgot it lose one: the stand-in behind tools/link-delay.js, which stops carrying its open
// connections without a word (or carries the request but nothing back), resets them or closes
// them. A load and a timer command must then come through on a fresh connection, the command
// applied exactly once. (That a sign-in step is never sent twice is the HTTP client's test; how
// long each takes is the bench's.)
"use strict";

const assert = require("node:assert/strict");
const { spawn } = require("node:child_process");
const path = require("node:path");
const { test } = require("node:test");

const {
  SERVICE_PORT,
  answered,
  killProgram,
  programAction,
  service,
  startPanel,
  startProgram,
  startStandIn,
  stop,
  waitFor,
} = require("./support");

const limit = { timeout: 90000 };
// The program reaches the service at SERVICE_PORT, where the link listens.
const STAND_IN_PORT = SERVICE_PORT + 10;
const ANN = "ann@example.com";

const standIn = (method, route, body, token) => service(method, route, body, token, STAND_IN_PORT);

// The link on the program's service port, in front of the stand-in; `tell(command)` gives it
// one of its commands (close, silent, deaf, reset).
async function startLink(t) {
  const child = spawn(
    process.execPath,
    [
      path.join(__dirname, "..", "..", "tools", "link-delay.js"),
      "--listen",
      String(SERVICE_PORT),
      "--to",
      `127.0.0.1:${STAND_IN_PORT}`,
      "--rtt",
      "10",
    ],
    { stdio: ["pipe", "pipe", "inherit"] },
  );
  t.after(() => stop(child));
  let output = "";
  child.stdout.on("data", (c) => (output += c));
  await waitFor("the link", () => output.includes("link-delay on"));
  return { tell: (command) => child.stdin.write(`${command}\n`) };
}

// A signed-in program with its service connection warm, behind the link.
async function signedIn(t, { http2, panel }) {
  const server = startStandIn({ port: STAND_IN_PORT, http2 });
  t.after(() => stop(server.child));
  await server.ready;
  await standIn("POST", "/_dev/reset");
  const link = await startLink(t);
  // With a panel, its bus is the session's and the system's: the panel plays logind.
  const program = await startProgram(
    undefined,
    panel ? { bus: panel.address, systemBus: panel.address } : {},
  );
  t.after(() => killProgram(program));
  const { body } = await standIn("POST", "/_dev/tokens", { email: ANN });
  assert.deepEqual(await programAction(program, "connectToken", { token: body.token }), {
    data: { connected: true },
  });
  assert.equal((await programAction(program, "load")).data.ready, true);
  return { program, link, token: body.token, log: server.output };
}

// Starts a timer on the seed's project with `description`, confirmed.
async function start(program, description) {
  const started = await programAction(program, "start", {
    accountId: "w-studio",
    projectId: "p-web",
    description,
    timezone: "UTC",
  });
  assert.equal(started.error, undefined, JSON.stringify(started));
}

// The connection of the stand-in's last answer.
const lastConnection = (log) => answered(log()).at(-1).connection;

for (const [command, http2] of [
  ["silent", false],
  ["silent", true],
  ["deaf", false],
  ["reset", false],
  ["close", false],
]) {
  test(
    `a connection lost (${command}, HTTP/${http2 ? 2 : 1.1}): the load comes through`,
    limit,
    async (t) => {
      const { program, link, log } = await signedIn(t, { http2 });
      const before = lastConnection(log);
      link.tell(command);
      const state = await programAction(program, "load", { refresh: true });
      assert.equal(state.data.ready, true, JSON.stringify(state));
      assert.notEqual(lastConnection(log), before, "the load went on a fresh connection");
    },
  );
}

// The start's own answer does not come while the kept connection could carry it, as on one
// lost between the program's read and its command: sent again on a fresh connection, it is
// confirmed at once (nothing waits for Try Again) and made once.
for (const [fault, story] of [
  ["delay-after", "made, its answer held"],
  ["delay", "held before it is made, then overtaken by the copy sent again"],
]) {
  test(`a start whose first copy is ${story} is made once`, limit, async (t) => {
    const { program, token } = await signedIn(t, { http2: false });
    const timer = async () =>
      (await standIn("GET", "/api/v1/mobile/time-tracker/workspace", undefined, token)).body.timer;
    const version = (await timer()).state_version;
    await standIn("POST", "/_dev/faults", {
      kind: fault,
      path: "/api/v1/mobile/time-tracker/timer/start",
      delay_ms: 4000,
    });
    await start(program, "After the loss");
    assert.equal((await programAction(program, "load")).data.pending, null);
    // Once the held copy has been handled too, both carry the one command id, and the timer has
    // moved on once.
    const starts = await waitFor("both copies at the service", async () => {
      const all = (await standIn("GET", "/_dev/received")).body.data;
      const copies = all.filter((r) => r.path.endsWith("/timer/start"));
      return copies.length === 2 && copies;
    });
    assert.equal(new Set(starts.map((r) => r.body.command_id)).size, 1);
    const now = await timer();
    assert.equal(now.state_version, version + 1);
    assert.equal(now.session.description, "After the loss");
  });
}

// The computer slept, taking the connection with it, and the timer was stopped from a phone
// meanwhile: at the wake the tray asks again at once, on a fresh connection, rather than show
// the stopped timer until its snapshot is 90 s old.
test("a wake from sleep renews the tray's snapshot at once", limit, async (t) => {
  const panel = await startPanel();
  t.after(() => panel.stop());
  const { program, link, token, log } = await signedIn(t, { http2: false, panel });
  await start(program, "Before the sleep");
  await programAction(program, "load");
  const tooltip = (text) => panel.lines().includes(`tooltip Velkora Time Tracker: ${text}`);
  await waitFor("the running timer's tooltip", () => tooltip("Before the sleep 0:00"), 20000);
  link.tell("silent");
  const { timer } = (
    await standIn(
      "GET",
      "/api/v1/mobile/time-tracker/workspace?account_id=w-studio",
      undefined,
      token,
    )
  ).body;
  const stopped = await standIn(
    "POST",
    "/api/v1/mobile/time-tracker/timer/stop",
    {
      account_id: "w-studio",
      command_id: "phone-stop-1",
      expected_version: timer.state_version,
      session_id: timer.session.id,
      client_occurred_at: new Date().toISOString(),
    },
    token,
  );
  assert.equal(stopped.status, 200, JSON.stringify(stopped.body));
  const before = lastConnection(log);
  await panel.wake();
  await waitFor("the stopped timer's tooltip", () => tooltip("no timer running"), 20000);
  assert.notEqual(lastConnection(log), before, "the tray asked on a fresh connection");
});
