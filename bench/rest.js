// The window at rest: open on a running timer, with nothing to do but its one-second tick (and
// the minute's reload), at 1,000 and 30,000 projects; then the same window hidden. Each against
// the floor: the same browser, in the same run, showing a minimal page whose only work is a
// clock and a day's total written once a second. The figure is the processor time of the
// browser's own processes over the minute, from /proc. Used by bench.js, on its program and
// stand-in.
"use strict";

const fs = require("node:fs");

const { launchBrowser } = require("../tests/page/support.js");
const { signInWithProjects } = require("./scale.js");

const REST_MS = Number(process.env.VELKORA_REST_SECONDS || 60) * 1000;
const SETTLE_MS = 8000;

// The floor: a clock and a day's total, written once a second, and nothing else.
const FLOOR_PAGE = `<!doctype html><meta charset="utf-8"><title>Clock</title>
<body style="font: 16px system-ui; margin: 24px"><div id="clock">0:00:00</div><div id="total"></div>
<script>
  const began = Date.now();
  const two = (n) => String(n).padStart(2, "0");
  setInterval(() => {
    const s = Math.floor((Date.now() - began) / 1000);
    document.getElementById("clock").textContent =
      Math.floor(s / 3600) + ":" + two(Math.floor(s / 60) % 60) + ":" + two(s % 60);
    document.getElementById("total").textContent = "3 h " + two(Math.floor(s / 60) % 60) + " min " + two(s % 60) + " s";
  }, 1000);
</script>`;

// Processor time, in milliseconds, of every thread of every browser process now running under
// this process (schedstat, in nanoseconds).
function browserCpuMs() {
  const parents = new Map();
  const names = new Map();
  for (const entry of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, "utf8");
      const close = stat.lastIndexOf(")");
      names.set(entry, stat.slice(stat.indexOf("(") + 1, close));
      parents.set(entry, stat.slice(close + 2).split(" ")[1]);
    } catch {
      // gone meanwhile
    }
  }
  const ours = (pid) => {
    for (let at = pid; at && at !== "0" && at !== "1"; at = parents.get(at)) {
      if (at === String(process.pid)) return true;
    }
    return false;
  };
  let total = 0;
  for (const [pid, name] of names) {
    if (!/^chrom/.test(name) || !ours(pid)) continue;
    try {
      for (const task of fs.readdirSync(`/proc/${pid}/task`)) {
        total += Number(fs.readFileSync(`/proc/${pid}/task/${task}/schedstat`, "utf8").split(" ")[0]);
      }
    } catch {
      // gone meanwhile
    }
  }
  return total / 1e6;
}

async function restingCpuMs() {
  const before = browserCpuMs();
  await new Promise((resolve) => setTimeout(resolve, REST_MS));
  return browserCpuMs() - before;
}

async function restRows(row, { act, service, url }) {
  const browser = await launchBrowser();
  const minute = `${REST_MS / 1000} s`;
  try {
    const floorContext = await browser.newContext({ viewport: { width: 420, height: 720 } });
    const floorPage = await floorContext.newPage();
    await floorPage.setContent(FLOOR_PAGE);
    await floorPage.waitForTimeout(SETTLE_MS);
    const floor = await restingCpuMs();
    await floorContext.close();
    row(`${minute} at rest in headless Chromium, the browser's CPU: the floor, a minimal page writing a clock and a ` +
      "day's total once a second", `${floor.toFixed(0)} ms`, "", "1", "reported", true);

    for (const projects of [1000, 30000]) {
      await signInWithProjects({ act, service }, projects);
      await act("start", { accountId: "w-studio", projectId: "p-web", description: "At rest", timezone: "Europe/Oslo" });
      const context = await browser.newContext({ viewport: { width: 420, height: 720 } });
      const page = await context.newPage();
      await page.goto(url);
      await page.waitForSelector("#running:not([hidden])", { timeout: 60000 });
      await page.waitForTimeout(SETTLE_MS);
      const shown = await restingCpuMs();
      const count = projects.toLocaleString("en-GB");
      row(`The same, our window on a running timer, ${count} projects, × the floor`, `${shown.toFixed(0)} ms`, "",
        (shown / floor).toFixed(2), "≤ 1.5×", shown <= 1.5 * floor);

      // Hidden, as when the window is minimised or covered. Headless Chromium never reports a
      // page hidden (a minimised window, or a tab behind another, stays "visible"), so the page
      // is told so as the browser would tell it.
      await page.evaluate(() => {
        Object.defineProperty(document, "visibilityState", { value: "hidden", configurable: true });
        document.dispatchEvent(new Event("visibilitychange"));
      });
      await page.waitForTimeout(SETTLE_MS);
      const hidden = await restingCpuMs();
      row(`The same hidden, ${count} projects, × the floor`, `${hidden.toFixed(0)} ms`, "", (hidden / floor).toFixed(2),
        "≤ 0.2×", hidden <= 0.2 * floor);
      await context.close();
    }
  } finally {
    await browser.close();
  }
}

module.exports = { restRows };
