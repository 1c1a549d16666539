// The program's connection to the service as the stand-in sees it: opened in the background at
// start-up, by the tray snapshot's refresh, and then carrying the window's first load; HTTP/2
// where the service offers it and HTTP/1.1 where it does not, with the same state either way.
"use strict";

const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { test } = require("node:test");

const {
  answered,
  killProgram,
  programAction,
  service,
  startProgram,
  startStandIn,
  stop,
  waitFor,
} = require("./support");

const limit = { timeout: 60000 };

// The state without what moves with the clock.
function timeless(state) {
  return JSON.parse(JSON.stringify(state), (key, value) =>
    key === "server_time" || key.endsWith("_at") ? undefined : value,
  );
}

const WORKSPACE = "GET /api/v1/mobile/time-tracker/workspace";
const ACCOUNTS = "GET /api/v1/auth/mobile/accounts";
const states = {};

for (const [protocol, http2] of [
  ["1.1", false],
  ["2.0", true],
]) {
  test(
    `a signed-in start-up opens the connection the first load then uses (HTTP/${protocol})`,
    limit,
    async (t) => {
      const standIn = startStandIn({ http2 });
      t.after(() => stop(standIn.child));
      await standIn.ready;
      await service("POST", "/_dev/reset");
      const home = fs.mkdtempSync(path.join(os.tmpdir(), "velkora-network-"));
      t.after(() => fs.rmSync(home, { recursive: true, force: true }));

      let program = await startProgram(home);
      const { body } = await service("POST", "/_dev/tokens", { email: "ann@example.com" });
      await programAction(program, "connectToken", { token: body.token });
      await programAction(program, "selectAccount", { accountId: "w-studio" });
      await killProgram(program);

      const before = answered(standIn.output()).length;
      program = await startProgram(home);
      t.after(() => killProgram(program));
      // Before the window asks anything, the snapshot's refresh has read the workspace.
      const warm = await waitFor(
        "the refresh at start-up",
        () => answered(standIn.output())[before],
      );
      assert.equal(warm.request, WORKSPACE);
      const state = await programAction(program, "load", { refresh: true });
      assert.equal(state.data.ready, true);

      // The stand-in logs each answer before it sends it, but its log comes through a pipe of
      // its own, which this process may read after the program's answer.
      await waitFor(
        "the load's reads in the stand-in's log",
        () => answered(standIn.output()).length >= before + 3,
      );
      const since = answered(standIn.output()).slice(before);
      assert.deepEqual(
        since.map((r) => r.request),
        [WORKSPACE, WORKSPACE, ACCOUNTS],
        "the refresh, then the load's two reads, and nothing else",
      );
      for (const r of since) {
        assert.equal(r.protocol, protocol);
        assert.equal(r.connection, warm.connection, "the load came on the refresh's connection");
      }
      states[protocol] = timeless(state.data);
    },
  );
}

test("the state is the same over HTTP/1.1 and HTTP/2", () => {
  assert.ok(states["1.1"] && states["2.0"], "both loads ran");
  assert.deepEqual(states["2.0"], states["1.1"]);
});
