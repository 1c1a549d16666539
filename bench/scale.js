// The program with the biggest workspaces: 1,000 to 100,000 projects named in a few letters, and
// 1,000 to 30,000 named as people name them (a 40-odd character name and a client), through
// the stand-in. For each, the window's load with refresh: the answer's size, the program's CPU
// for the load, its peak memory over what it held before, and the state's size. Used by
// bench.js, on its program and stand-in.
"use strict";

const fs = require("node:fs");

const { launchBrowser } = require("../tests/page/support.js");

const SIZES = [
  ["short-named", 1000],
  ["short-named", 10000],
  ["short-named", 100000],
  ["realistic", 1000],
  ["realistic", 10000],
  ["realistic", 30000],
];

async function scaleRows(row, { pid, act, service, memory, cpuMs }) {
  for (const [kind, projects] of SIZES) {
    await act("disconnect");
    await service("POST", "/_dev/reset");
    const { body } = await service("POST", "/_dev/tokens", { email: "ann@example.com" });
    await service("POST", "/_dev/bulk", {
      email: "ann@example.com", workspace: "w-studio", projects, names: kind === "short-named" ? "short" : "long",
    });
    const connected = await act("connectToken", { token: body.token });
    if (!connected.data) {
      row(`${projects.toLocaleString("en-GB")} ${kind} projects: sign-in by token refused`, connected.error, "", "", "loaded",
        false);
      continue;
    }
    await act("selectAccount", { accountId: "w-studio" });
    const answer = await service("GET", "/api/v1/mobile/time-tracker/workspace?account_id=w-studio", undefined,
      body.token);
    const answerKiB = Buffer.byteLength(JSON.stringify(answer.body)) / 1024;
    const before = memory(pid).rss;
    fs.writeFileSync(`/proc/${pid}/clear_refs`, "5"); // resets the peak to the present
    const cpuBefore = cpuMs(pid);
    const state = await act("load", { refresh: true });
    const cpu = cpuMs(pid) - cpuBefore;
    const peak = memory(pid).hwm - before;
    const loaded = state.data && state.data.ready && state.data.projects.length;
    const stateKiB = Buffer.byteLength(JSON.stringify(state)) / 1024;
    const outcome = loaded === projects + 4 ? "loaded"
      : `not loaded: ${(state.data && state.data.error) || state.error || `${loaded} projects`}`;
    row(`${projects.toLocaleString("en-GB")} ${kind} projects, ${answerKiB.toFixed(0)} KiB answer: ${outcome}; the load's ` +
      "CPU, peak extra memory (× the answer), state", `${cpu.toFixed(0)} ms, ${(peak / 1024).toFixed(1)} MiB ` +
      `(${(peak / answerKiB).toFixed(2)}×), ${stateKiB.toFixed(0)} KiB`, "", "",
    "loaded; peak ≤ 2×; CPU ≤ 2 ms + 10 ms a MiB",
    outcome === "loaded" && peak <= 2 * answerKiB && cpu <= 2 + 10 * (answerKiB / 1024));
  }
}

// Signs the program in afresh to the Studio workspace, holding `projects` realistic projects.
async function signInWithProjects({ act, service }, projects) {
  await act("disconnect");
  await service("POST", "/_dev/reset");
  const { body } = await service("POST", "/_dev/tokens", { email: "ann@example.com" });
  await service("POST", "/_dev/bulk", { email: "ann@example.com", workspace: "w-studio", projects, names: "long" });
  await act("connectToken", { token: body.token });
  await act("selectAccount", { accountId: "w-studio" });
}

// The page with `projects` realistic projects, in headless Chromium: the longest main-thread
// task of its first draw (from the navigation to the first state drawn) and of a reload that
// changes nothing (the minute's reload), each against the unit: this machine's time, in the
// same page, to parse that many project records and fill one native select with them. Long
// tasks are seen from before the page's own script runs.
async function pageRows(row, { act, service, url }, projects) {
  await signInWithProjects({ act, service }, projects);
  const browser = await launchBrowser();
  try {
    const context = await browser.newContext({ viewport: { width: 420, height: 720 } });
    await context.addInitScript(() => {
      globalThis.benchTasks = [];
      new PerformanceObserver((list) => {
        for (const entry of list.getEntries()) globalThis.benchTasks.push(entry.duration);
      }).observe({ type: "longtask" });
    });
    const page = await context.newPage();
    await page.goto(url);
    await page.waitForFunction(() => performance.getEntriesByName("first-state").length > 0, null, { timeout: 60000 });
    await page.waitForTimeout(1000);
    const longest = () => page.evaluate(() => {
      const most = Math.max(0, ...globalThis.benchTasks);
      globalThis.benchTasks = [];
      return most;
    });
    const first = await longest();
    // The minute's reload, with nothing changed at the service.
    await page.evaluate(() => reload());
    await page.waitForTimeout(1500);
    const reloaded = await longest();
    const unit = await page.evaluate(() => {
      const records = JSON.stringify(state.projects);
      const began = performance.now();
      const parsed = JSON.parse(records);
      const select = document.createElement("select");
      for (const p of parsed) {
        const option = document.createElement("option");
        option.value = p.id;
        option.textContent = p.name;
        select.append(option);
      }
      document.body.append(select);
      void select.offsetHeight;
      const ms = performance.now() - began;
      select.remove();
      return ms;
    });
    const count = projects.toLocaleString("en-GB");
    row(`The page with ${count} realistic projects (headless Chromium): the unit, parsing as many records and filling one ` +
      "native select", `${unit.toFixed(0)} ms`, "", "", "reported", true);
    row(`The same: the first draw's longest main-thread task, × the unit`, `${first.toFixed(0)} ms`, "", (first / unit).toFixed(2),
      "≤ 2×", first <= 2 * unit);
    row(`The same: an unchanged reload's longest main-thread task (none over 50 ms counts as 0), × the unit`,
      `${reloaded.toFixed(0)} ms`, "", (reloaded / unit).toFixed(2), "≤ 0.5×", reloaded <= 0.5 * unit);
    await context.close();
  } finally {
    await browser.close();
  }
}

module.exports = { pageRows, scaleRows, signInWithProjects };
