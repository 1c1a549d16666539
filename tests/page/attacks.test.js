// Web pages from elsewhere on this computer try to drive the program from a real browser:
// from another loopback port and from a "localhost" name, with fetch, no-cors fetch, form
// posts, beacons, images and frames, knowing even the secret page address. Every attempt
// must change nothing: no action reaches the controller (the stand-in service receives no
// code request) and the program sees no sign of a window (its probe says so).
"use strict";

const assert = require("node:assert/strict");
const http = require("node:http");
const { after, before, test } = require("node:test");

const { pageSuite, service, startProgram } = require("./support");

const limit = { timeout: 90000 };

const suite = pageSuite();
let attacker;
let attackerPort;

// The attacker's page: it is told the program's page address and tries everything it can.
const ATTACK_PAGE = `<!doctype html><html><body><script>
const target = new URLSearchParams(location.search).get("target");
const api = target + "api";
const rebound = api.replace("127.0.0.1", "localhost");
const body = JSON.stringify({ action: "sendCode", email: "ann@example.com" });
const tries = [];
const attempt = (name, promise) => tries.push(promise.then(() => name + ": sent", (e) => name + ": " + e));
attempt("cors fetch", fetch(api, { method: "POST", headers: { "Content-Type": "application/json" }, body }));
attempt("no-cors fetch", fetch(api, { method: "POST", mode: "no-cors", body }));
attempt("no-cors text/plain", fetch(api, { method: "POST", mode: "no-cors", headers: { "Content-Type": "text/plain" }, body }));
attempt("rebound fetch", fetch(rebound, { method: "POST", mode: "no-cors", body }));
attempt("beacon json", Promise.resolve(navigator.sendBeacon(api, new Blob([body], { type: "application/json" }))));
attempt("beacon text", Promise.resolve(navigator.sendBeacon(api, body)));
attempt("probe", fetch(target + "ping", { mode: "no-cors" }));
for (const [enctype, i] of [["text/plain", 0], ["application/x-www-form-urlencoded", 1]]) {
  const frame = document.createElement("iframe");
  frame.name = "sink" + i;
  document.body.append(frame);
  const form = document.createElement("form");
  form.method = "POST";
  form.action = i ? rebound : api;
  form.enctype = enctype;
  form.target = frame.name;
  const field = document.createElement("input");
  field.name = body;
  field.value = "";
  form.append(field);
  document.body.append(form);
  form.submit();
}
for (const src of [target, target + "velkit.png", target + "ping", api]) {
  const img = new Image();
  img.src = src;
  const frame = document.createElement("iframe");
  frame.src = src;
  document.body.append(img, frame);
}
Promise.all(tries).then((results) => { window.results = results; document.title = "done"; });
</script></body></html>`;

before(async () => {
  attacker = http.createServer((request, response) => {
    response.writeHead(200, { "Content-Type": "text/html" });
    response.end(ATTACK_PAGE);
  });
  await new Promise((resolve) => attacker.listen(0, "127.0.0.1", resolve));
  attackerPort = attacker.address().port;
});

after(() => {
  if (attacker) attacker.close();
});

// What the program's probe says: whether any page has acted since it started.
async function probe(url) {
  const response = await fetch(`${url}ping`);
  return response.json();
}

for (const host of ["127.0.0.1", "localhost"]) {
  test(`a page on ${host} at another port changes nothing`, limit, async (t) => {
    const program = await startProgram();
    t.after(() => program.stop());
    assert.equal((await probe(program.url)).window, false);

    const context = await suite.browser().newContext();
    t.after(() => context.close());
    const page = await context.newPage();
    const reached = [];
    page.on("request", (r) => {
      if (r.url().startsWith(program.url.replace(/\/app\/.*/, "")))
        reached.push(`${r.method()} ${r.url()}`);
    });
    await page.goto(`http://${host}:${attackerPort}/?target=${encodeURIComponent(program.url)}`);
    await page.waitForFunction(() => document.title === "done", null, { timeout: 30000 });
    await page.waitForTimeout(1000); // frames, images and beacons
    const results = await page.evaluate(() => window.results);

    // The browser did send requests to the program, and none of them did anything.
    assert.ok(reached.length >= 8, reached.join("\n"));
    assert.equal((await probe(program.url)).window, false, results.join("\n"));
    const inbox = await service("GET", "/_dev/inbox");
    assert.deepEqual(inbox.body.data, [], "no code was requested from the service");
    // Only the action endpoint could have answered anything readable, and the browser hid
    // nothing from a CORS fetch that the program let through: it let none through.
    assert.match(
      results.find((r) => r.startsWith("cors fetch")),
      /TypeError/,
    );
  });
}
