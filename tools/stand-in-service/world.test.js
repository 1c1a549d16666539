// The stand-in's model without HTTP: node --test tools/stand-in-service/
"use strict";

const assert = require("node:assert/strict");
const test = require("node:test");

const { newWorld } = require("./world");

const DEVICE = "Time Tracker Windows";

function request(world, method, path, body = null, token = "") {
  const url = new URL(path, "https://stand-in");
  return world.handle({ method, path: url.pathname, query: url.searchParams, token, body });
}

// Signs `email` in by its emailed code; the token.
function signIn(world, email = "ann@example.com") {
  request(world, "POST", "/api/v1/auth/mobile/email-code/send", { email });
  const { body } = request(world, "GET", `/_dev/inbox?email=${email}`);
  const code = body.data[body.data.length - 1].code;
  return request(world, "POST", "/api/v1/auth/mobile/email-code/verify", {
    email,
    code,
    device_name: DEVICE,
  }).body;
}

test("email sign-in, the workspace and its timer", () => {
  const world = newWorld();
  const { token, account } = signIn(world);
  assert.equal(account.id, "w-studio");
  const ws = request(world, "GET", "/api/v1/mobile/time-tracker/workspace", null, token);
  assert.equal(ws.status, 200);
  assert.equal(ws.body.timer.active, false);
  assert.match(ws.body.timer.server_time, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$/);
  assert.ok(ws.body.activities.some((a) => a.is_archived));
  assert.ok(ws.body.projects.some((p) => p.location_policy === "required"));
  const off = request(
    world,
    "GET",
    "/api/v1/mobile/time-tracker/workspace?account_id=w-personal",
    null,
    token,
  );
  assert.deepEqual(off.body.module, { enabled: false, can_enable: true });
});

test("two-step verification, recovery codes once, too many attempts", () => {
  const world = newWorld();
  const first = signIn(world, "ben@example.com");
  assert.equal(first.two_factor_required, true);
  const verify = (body) =>
    request(world, "POST", "/api/v1/auth/mobile/two-factor/verify", {
      device_name: DEVICE,
      ...body,
    });
  assert.equal(
    verify({ temporary_credential: first.temporary_credential, recovery_code: "ABCD-EFGH" }).status,
    200,
  );
  const again = signIn(world, "ben@example.com");
  assert.equal(
    verify({ temporary_credential: again.temporary_credential, recovery_code: "ABCD-EFGH" }).body
      .code,
    "invalid_code",
  );
  for (let i = 0; i < 4; ++i)
    verify({ temporary_credential: again.temporary_credential, code: "000000" });
  assert.equal(
    verify({ temporary_credential: again.temporary_credential, code: "000000" }).body.code,
    "too_many_attempts",
  );
  assert.equal(
    verify({ temporary_credential: again.temporary_credential, code: "246810" }).body.code,
    "credential_expired",
  );
  const token = verify({
    temporary_credential: signIn(world, "ben@example.com").temporary_credential,
    code: "246810",
  }).body.token;
  assert.equal(request(world, "GET", "/api/v1/auth/mobile/accounts", null, token).status, 403);
});

test("commands: idempotent by id, stale versions refused, too-old moments refused", () => {
  const world = newWorld();
  const { token } = signIn(world);
  const start = {
    command_id: "c1",
    account_id: "w-studio",
    expected_version: 1,
    project_id: "p-web",
    description: "Write",
  };
  const first = request(world, "POST", "/api/v1/mobile/time-tracker/timer/start", start, token);
  assert.deepEqual(first.body, { timer: { active: true, state_version: 2 }, warnings: [] });
  assert.deepEqual(
    request(world, "POST", "/api/v1/mobile/time-tracker/timer/start", start, token),
    first,
  );
  const stale = request(
    world,
    "POST",
    "/api/v1/mobile/time-tracker/timer/start",
    { ...start, command_id: "c2" },
    token,
  );
  assert.equal(stale.status, 409);
  assert.ok(stale.body.message);

  const session = request(world, "GET", "/api/v1/mobile/time-tracker/workspace", null, token).body
    .timer.session;
  const old = {
    command_id: "c3",
    account_id: "w-studio",
    expected_version: 2,
    session_id: session.id,
    client_occurred_at: "2000-01-01T00:00:00Z",
  };
  assert.equal(
    request(
      world,
      "POST",
      "/api/v1/mobile/time-tracker/timer/switch",
      { ...old, project_id: "p-app" },
      token,
    ).body.code,
    "occurred_at_too_old",
  );

  const change = {
    command_id: "c4",
    account_id: "w-studio",
    expected_version: 2,
    session_id: session.id,
    description: null,
  };
  assert.equal(
    request(world, "PATCH", "/api/v1/mobile/time-tracker/timer", change, token).status,
    200,
  );
  const stop = {
    command_id: "c5",
    account_id: "w-studio",
    expected_version: 3,
    session_id: session.id,
  };
  assert.equal(
    request(world, "POST", "/api/v1/mobile/time-tracker/timer/stop", stop, token).body.timer.active,
    false,
  );
  const ws = request(world, "GET", "/api/v1/mobile/time-tracker/workspace", null, token).body;
  assert.equal(ws.today.entries.length, 1);
  assert.equal(ws.recent[0].project_id, "p-web");
});

test("a long session warns when it ends, an overlapping start warns too", () => {
  const world = newWorld();
  const { token } = signIn(world);
  const post = (route, body) =>
    request(world, "POST", `/api/v1/mobile/time-tracker/timer/${route}`, body, token);
  post("start", {
    command_id: "a",
    account_id: "w-studio",
    expected_version: 1,
    project_id: "p-web",
  });
  request(world, "POST", "/_dev/clock", { seconds: 17 * 3600 });
  const session = request(world, "GET", "/api/v1/mobile/time-tracker/workspace", null, token).body
    .timer.session;
  assert.deepEqual(
    post("stop", {
      command_id: "b",
      account_id: "w-studio",
      expected_version: 2,
      session_id: session.id,
    }).body.warnings,
    ["long_session"],
  );
  const before = new Date(Date.now() + 16 * 3600 * 1000).toISOString();
  assert.deepEqual(
    post("start", {
      command_id: "c",
      account_id: "w-studio",
      expected_version: 3,
      project_id: "p-web",
      client_occurred_at: before,
    }).body.warnings,
    ["overlaps_entry"],
  );
});

test("tokens: revoked by logout, connection tokens with and without Time Tracker", () => {
  const world = newWorld();
  const { token } = signIn(world);
  assert.equal(request(world, "POST", "/api/v1/auth/mobile/logout", null, token).status, 204);
  assert.equal(
    request(world, "GET", "/api/v1/mobile/time-tracker/workspace", null, token).status,
    401,
  );
  const plain = request(world, "POST", "/_dev/tokens", { email: "ann@example.com", tracker: false })
    .body.token;
  assert.equal(
    request(world, "GET", "/api/v1/mobile/time-tracker/workspace", null, plain).status,
    403,
  );
  const full = request(world, "POST", "/_dev/tokens", { email: "ann@example.com" }).body.token;
  assert.equal(
    request(world, "GET", "/api/v1/mobile/time-tracker/workspace", null, full).status,
    200,
  );
});

test("rate limits and queued faults", () => {
  const world = newWorld();
  const send = () =>
    request(world, "POST", "/api/v1/auth/mobile/email-code/send", { email: "ann@example.com" });
  for (let i = 0; i < 5; ++i) assert.equal(send().status, 200);
  assert.equal(send().status, 429);
  request(world, "POST", "/_dev/faults", {
    kind: "503",
    count: 2,
    path: "/api/v1/auth/mobile/accounts",
  });
  const accounts = { method: "GET", path: "/api/v1/auth/mobile/accounts" };
  assert.equal(
    world.takeFault({ method: "GET", path: "/api/v1/mobile/time-tracker/workspace" }),
    null,
  );
  assert.equal(world.takeFault(accounts).kind, "503");
  assert.equal(world.takeFault(accounts).kind, "503");
  assert.equal(world.takeFault(accounts), null);
  assert.equal(world.takeFault({ method: "POST", path: "/_dev/faults" }), null);
});

test("the fault queue: what is still queued, and kinds it does not know refused", () => {
  const world = newWorld();
  const stop = "/api/v1/mobile/time-tracker/timer/stop";
  request(world, "POST", "/_dev/faults", { kind: "delay-after", path: stop, delay_ms: 250 });
  request(world, "POST", "/_dev/faults", { kind: "drop-after", count: 2 });
  assert.deepEqual(request(world, "GET", "/_dev/faults").body.data, [
    { kind: "delay-after", path: stop, delay_ms: 250 },
    { kind: "drop-after", path: "", delay_ms: 0 },
    { kind: "drop-after", path: "", delay_ms: 0 },
  ]);
  assert.equal(world.takeFault({ method: "POST", path: stop }).kind, "delay-after");
  assert.equal(request(world, "GET", "/_dev/faults").body.data.length, 2);
  for (const body of [{ kind: "delay_after" }, { kind: "" }, {}, null]) {
    assert.equal(request(world, "POST", "/_dev/faults", body).status, 422, JSON.stringify(body));
  }
  assert.equal(request(world, "GET", "/_dev/faults").body.data.length, 2);
});

test("what the changing routes received, and a reset to the first start", () => {
  const world = newWorld();
  const { token } = signIn(world);
  const start = {
    command_id: "c1",
    account_id: "w-studio",
    expected_version: 1,
    project_id: "p-web",
    description: "Write",
  };
  request(world, "POST", "/api/v1/mobile/time-tracker/timer/start", start, token);
  request(world, "POST", "/api/v1/mobile/time-tracker/enable", { account_id: "w-personal" }, token);
  request(world, "GET", "/api/v1/mobile/time-tracker/workspace", null, token);
  assert.deepEqual(request(world, "GET", "/_dev/received").body.data, [
    { method: "POST", path: "/api/v1/mobile/time-tracker/timer/start", body: start },
    {
      method: "POST",
      path: "/api/v1/mobile/time-tracker/enable",
      body: { account_id: "w-personal" },
    },
  ]);
  request(world, "POST", "/_dev/clock", { seconds: 3600 });
  request(world, "POST", "/_dev/faults", { kind: "503" });
  assert.equal(request(world, "POST", "/_dev/reset").status, 204);
  assert.deepEqual(request(world, "GET", "/_dev/received").body.data, []);
  assert.equal(
    request(world, "GET", "/api/v1/mobile/time-tracker/workspace", null, token).status,
    401,
  );
  assert.equal(world.takeFault({ method: "GET", path: "/api/v1/auth/mobile/accounts" }), null);
  const again = signIn(world).token;
  const ws = request(world, "GET", "/api/v1/mobile/time-tracker/workspace", null, again).body;
  assert.equal(ws.timer.active, false);
  assert.ok(Math.abs(Date.parse(ws.timer.server_time) - Date.now()) < 5000);
  const personal = request(
    world,
    "GET",
    "/api/v1/mobile/time-tracker/workspace?account_id=w-personal",
    null,
    again,
  ).body;
  assert.deepEqual(personal.module, { enabled: false, can_enable: true });
});

test("a large workspace for benchmarks, and the service's own timings", () => {
  const world = newWorld();
  const { token } = signIn(world);
  assert.equal(
    request(world, "POST", "/_dev/bulk", {
      email: "ann@example.com",
      workspace: "w-studio",
      projects: 1000,
      activities: 200,
      recent: 500,
    }).status,
    204,
  );
  const ws = request(world, "GET", "/api/v1/mobile/time-tracker/workspace", null, token).body;
  assert.equal(ws.projects.length, 1004);
  assert.equal(ws.activities.length, 204);
  assert.equal(ws.recent.length, 500);
  assert.equal(new Set(ws.projects.map((p) => p.id)).size, 1004);
  assert.equal(
    request(world, "POST", "/_dev/bulk", { email: "ann@example.com", workspace: "w-none" }).status,
    404,
  );

  world.recordTiming("/api/v1/mobile/time-tracker/workspace", 1.5);
  world.recordTiming("/_dev/bulk", 9);
  assert.deepEqual(request(world, "GET", "/_dev/timings").body.data, [
    { path: "/api/v1/mobile/time-tracker/workspace", ms: 1.5 },
  ]);
  assert.deepEqual(request(world, "GET", "/_dev/timings").body.data, []);
});
