// The page as the program serves it, in real Chromium: it loads under its content security
// policy without a single violation, and keeps the program informed that its window is open.
"use strict";

const assert = require("node:assert/strict");
const { after, before, test } = require("node:test");

// No step of a page test may wait longer than this.
const limit = { timeout: 60000 };

const { openApp, pageSuite, startProgram, waitFor } = require("./support");

const suite = pageSuite();
let program;

before(async () => {
  program = await startProgram();
});

after(() => {
  if (program) program.stop();
});

test("the page loads under its policy and tells the program it is open", limit, async () => {
  const { context, page, problems, actions } = await openApp(suite.browser(), program.url);
  assert.equal(await page.title(), "Velkora Time Tracker");
  // The page's first sign of life, answered by the program.
  const load = await waitFor("the first load", () =>
    actions.find((a) => a.request.action === "load" && a.status),
  );
  assert.deepEqual(load, { request: { action: "load", refresh: true }, status: 200 });
  const icon = await page.evaluate(async () =>
    (await fetch("velkit.png")).headers.get("content-type"),
  );
  assert.equal(icon, "image/png");
  assert.deepEqual(problems, []);
  await context.close();
});

test("a script the policy does not allow is refused, and the test sees it", limit, async () => {
  const { context, page, problems } = await openApp(suite.browser(), program.url);
  await page.evaluate(() => {
    const s = document.createElement("script");
    s.textContent = "window.injected = true";
    document.body.appendChild(s);
  });
  await page.waitForTimeout(100);
  assert.equal(await page.evaluate(() => window.injected), undefined);
  assert.ok(
    problems.some((p) => /Content Security Policy/i.test(p)),
    problems.join("\n"),
  );
  await context.close();
});

test("the program answers the page's actions through the stand-in service", limit, async () => {
  const { context, page, problems } = await openApp(suite.browser(), program.url);
  const state = await page.evaluate(async () => {
    const res = await fetch("api", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ action: "load" }),
    });
    return res.json();
  });
  assert.deepEqual(state.data.signIn, { email: "", message: "", step: "email" });
  const sent = await page.evaluate(async () => {
    const res = await fetch("api", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ action: "sendCode", email: "ann@example.com" }),
    });
    return res.json();
  });
  assert.deepEqual(sent, { data: { step: "code" } });
  assert.deepEqual(problems, []);
  await context.close();
});
