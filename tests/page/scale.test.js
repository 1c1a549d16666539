// The biggest workspaces the service sends: a hundred thousand projects named in a few letters
// ("P123"), an answer of some 3 MiB, reach the page's state whole, from a sign-in by token on.
// (What they cost in time and memory is the bench's.)
"use strict";

const assert = require("node:assert/strict");
const { test } = require("node:test");

const {
  killProgram,
  programAction,
  service,
  startProgram,
  startStandIn,
  stop,
} = require("./support");

const PROJECTS = 100000;

test(
  `a workspace of ${PROJECTS.toLocaleString("en-GB")} short-named projects loads whole`,
  { timeout: 90000 },
  async (t) => {
    const standIn = startStandIn();
    t.after(() => stop(standIn.child));
    await standIn.ready;
    await service("POST", "/_dev/reset");
    await service("POST", "/_dev/bulk", {
      email: "ann@example.com",
      workspace: "w-studio",
      projects: PROJECTS,
      names: "short",
    });
    const program = await startProgram();
    t.after(() => killProgram(program));
    const { body } = await service("POST", "/_dev/tokens", { email: "ann@example.com" });
    assert.deepEqual(await programAction(program, "connectToken", { token: body.token }), {
      data: { connected: true },
    });
    await programAction(program, "selectAccount", { accountId: "w-studio" });
    const state = await programAction(program, "load", { refresh: true });
    assert.equal(state.data.ready, true, state.error || state.data.error);
    const ids = state.data.projects.map((p) => p.id);
    assert.equal(ids.length, PROJECTS + 4); // the seed's four, then the bulk ones in order
    assert.deepEqual(ids.slice(-3), [`p${PROJECTS - 3}`, `p${PROJECTS - 2}`, `p${PROJECTS - 1}`]);
    assert.equal(new Set(ids).size, ids.length);
    assert.deepEqual(state.data.projects.at(-1), {
      id: `p${PROJECTS - 1}`,
      name: `P${PROJECTS - 1}`,
    });
  },
);
