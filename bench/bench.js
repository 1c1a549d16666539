#!/usr/bin/env node
// The benchmarks: the release program built for the stand-in service (build/bench), side by
// side with a bare Boost.Beast server (bench/bare_server.cpp) started in the same run. Prints
// a Markdown table. Run through scripts/bench, which builds everything first.
//
// VELKORA_BENCH_BUILD: another build folder to measure (configured as scripts/bench does),
// relative to the repository or absolute. VELKORA_BENCH_ONLY: the sections to run, by name and
// comma-separated (server, first-state, scale, rest, keyboard-start, startup, network, tray,
// loss-soak, windows); all of them when unset. VELKORA_LOSS_SOAK_SECONDS: how long the loss soak runs (300 by default).
// VELKORA_REST_SECONDS: how long each page rests in the rest section (60 by default).
// VELKORA_STAND_IN_PORT: the service port that build was made for (28443 by default).
"use strict";

const { execFile, spawn } = require("node:child_process");
const { promisify } = require("node:util");
const fs = require("node:fs");
const http = require("node:http");
const os = require("node:os");
const path = require("node:path");

const ROOT = path.resolve(__dirname, "..");
const BUILD = path.resolve(ROOT, process.env.VELKORA_BENCH_BUILD || path.join("build", "bench"));
const ONLY = (process.env.VELKORA_BENCH_ONLY || "").split(",").filter(Boolean);
const wanted = (section) => ONLY.length === 0 || ONLY.includes(section);
process.env.VELKORA_STAND_IN_BUILD = BUILD;
process.env.VELKORA_STAND_IN_PORT ||= "28443";
const {
  launchBrowser, programAction, programRequest: request, service, startPanel, startProgram, startStandIn, waitFor,
} = require("../tests/page/support.js");
const { lossSoakRows, networkRows, trayRows } = require("./network.js");
const { readerRows } = require("./reader.js");
const { restRows } = require("./rest.js");
const { pageRows, scaleRows } = require("./scale.js");

const TOOLS = path.join(BUILD, "bench");
// Tools run without blocking the event loop, which must keep seeing the stand-in's
// kept-alive connections close.
const run = async (file, args) => (await promisify(execFile)(file, args, { encoding: "utf8" })).stdout;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const KiB = (kib) => `${(kib / 1024).toFixed(1)} MiB`;

// Fields of /proc/PID/status and /proc/PID/smaps_rollup, in KiB.
function memory(pid) {
  const read = (file) => fs.readFileSync(`/proc/${pid}/${file}`, "utf8");
  const field = (text, name) => Number((text.match(new RegExp(`^${name}:\\s+(\\d+)`, "m")) || [0, 0])[1]);
  const rollup = read("smaps_rollup");
  const status = read("status");
  return { privateDirty: field(rollup, "Private_Dirty"), rss: field(rollup, "Rss"), hwm: field(status, "VmHWM") };
}

// CPU time in milliseconds of every thread a process has now (from schedstat, in ns).
function cpuMs(pid) {
  let total = 0;
  for (const task of fs.readdirSync(`/proc/${pid}/task`)) {
    total += Number(fs.readFileSync(`/proc/${pid}/task/${task}/schedstat`, "utf8").split(" ")[0]);
  }
  return total / 1e6;
}

// Context switches of every thread of a process: each one is a wake-up or a preemption.
function switches(pid) {
  let total = 0;
  for (const task of fs.readdirSync(`/proc/${pid}/task`)) {
    const status = fs.readFileSync(`/proc/${pid}/task/${task}/status`, "utf8");
    for (const name of ["voluntary_ctxt_switches", "nonvoluntary_ctxt_switches"]) {
      total += Number(status.match(new RegExp(`^${name}:\\s+(\\d+)`, "m"))[1]);
    }
  }
  return total;
}

function startBare(file) {
  const child = spawn(path.join(TOOLS, "bare_server"), file ? [file] : [], { stdio: ["ignore", "pipe", "inherit"] });
  const port = new Promise((resolve) => child.stdout.once("data", (d) => resolve(Number(String(d).trim()))));
  return { child, port };
}

function rawAction(address, base, action) {
  const body = JSON.stringify({ action });
  return `POST ${base}api HTTP/1.1\r\nHost: ${address}\r\nOrigin: http://${address}\r\n` +
    `Content-Type: application/json\r\nContent-Length: ${body.length}\r\n\r\n${body}`;
}

async function rtt(address, requestFile, count) {
  return JSON.parse(await run(path.join(TOOLS, "rtt_client"), [address, requestFile, String(count)]));
}

// CPU time in microseconds a process has used, its ended threads included (utime + stime of
// /proc/PID/stat, in clock ticks of 10 ms).
function processCpuUs(pid) {
  const fields = fs.readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1].split(" ");
  return (Number(fields[11]) + Number(fields[12])) * 1e4;
}

// Requests per second from wrk, and when `pid` is given, that server's CPU time per request.
async function wrk(url, connections = 8, pid = 0) {
  const cpuBefore = pid ? processCpuUs(pid) : 0;
  const out = await run("wrk", [`-t${Math.min(2, connections)}`, `-c${connections}`, "-d5s", url]);
  const requests = Number(out.match(/(\d+) requests in/)[1]);
  return { rate: Number(out.match(/Requests\/sec:\s+([\d.]+)/)[1]), cpuUs: pid ? (processCpuUs(pid) - cpuBefore) / requests : 0 };
}

// The wait a user feels on opening the window: `count` fresh pages of the program in headless
// Chromium at the app window's size, each in a browser context of its own (nothing cached),
// timed by the page itself. For each: when the first state was drawn (the page's
// "first-state" mark), the program's share of that (the page's request and the first
// `load`'s, request start to response end), and the page's own work before it posted that
// `load` (from the page's response end), in ms; and for the log, from that answer to the
// drawing. Nothing is run in the page until its first `load` has been answered and drawn:
// Playwright's scripts, injected by the first wait or evaluation, would take the page's main
// thread from under the drawing.
async function firstStates(url, count) {
  const browser = await launchBrowser();
  const isAction = (r) => r.method() === "POST" && new URL(r.url()).pathname.endsWith("/api");
  const runs = [];
  try {
    for (let i = 0; i < count; ++i) {
      const context = await browser.newContext({ viewport: { width: 420, height: 720 } });
      const page = await context.newPage();
      const problems = [];
      page.on("pageerror", (e) => problems.push(String(e)));
      page.on("console", (m) => {
        if (/Content Security Policy|Refused to/i.test(m.text())) problems.push(m.text());
      });
      const posted = page.waitForRequest(isAction);
      const answered = page.waitForEvent("requestfinished", isAction);
      await page.goto(url, { waitUntil: "commit" });
      const first = await posted;
      if (JSON.parse(first.postData()).action !== "load") throw new Error("the page's first action was not a load");
      await answered;
      await sleep(500);
      const timings = () => {
        const drawn = performance.getEntriesByName("first-state")[0];
        const load = performance.getEntriesByType("resource")
          .find((e) => e.initiatorType === "fetch" && new URL(e.name).pathname.endsWith("/api"));
        if (!drawn || !load) return null;
        const nav = performance.getEntriesByType("navigation")[0];
        return {
          drawn: drawn.startTime,
          page: nav.responseEnd - nav.requestStart,
          load: load.responseEnd - load.requestStart,
          script: load.startTime - nav.responseEnd,
          answered: drawn.startTime - load.responseEnd,
        };
      };
      const run = (await page.evaluate(timings)) || (await (await page.waitForFunction(timings)).jsonValue());
      if (!(await page.isVisible("#connected"))) throw new Error("the first state drawn was not the signed-in workspace");
      if (problems.length > 0) throw new Error(`the page had problems: ${problems.join("; ")}`);
      runs.push(run);
      console.error(`bench: first state, page ${i + 1}: ${Object.entries(run).map(([k, v]) => `${k} ${v.toFixed(1)}`).join(", ")} ms`);
      await context.close();
    }
  } finally {
    await browser.close();
  }
  return runs;
}

async function main() {
  const rows = [];
  const row = (figure, ours, reference, ratio, goal, met) => {
    rows.push({ figure, ours, reference, ratio, goal, met });
    console.error(`bench: ${figure}: ${ours}`);
  };
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "velkora-bench-"));

  const standIn = startStandIn();
  await standIn.ready;
  await service("POST", "/_dev/reset");
  // With its tray, as users run it: a private session bus with a stand-in panel.
  const panel = await startPanel();
  const program = await startProgram(undefined, { bus: panel.address });
  await waitFor("the tray", () => panel.lines().some((l) => l.startsWith("registered ")));
  const pid = program.child.pid;
  const url = new URL(program.url);
  const address = url.host;
  const base = url.pathname;
  const act = (action, fields) => programAction(program, action, fields);

  let barePage = null;
  if (wanted("server")) {
    // Ping round trips, ours and the bare server's "hello", three rounds each, interleaved.
    const bareHello = startBare();
    const helloPort = await bareHello.port;
    const pingFile = path.join(work, "ping.http");
    fs.writeFileSync(pingFile, rawAction(address, base, "ping"));
    const ours = [];
    const bare = [];
    for (let round = 0; round < 3; ++round) {
      ours.push(await rtt(address, pingFile, 20000));
      bare.push(await rtt(`127.0.0.1:${helloPort}`, pingFile, 20000));
    }
    const p50 = median(ours.map((r) => r.p50));
    const p99 = median(ours.map((r) => r.p99));
    const bareP50 = median(bare.map((r) => r.p50));
    const bareP99 = median(bare.map((r) => r.p99));
    row("`ping` round trip, p50 / p99 (20,000 on one kept-alive connection, median of 3)",
      `${p50} / ${p99} µs`, `${bareP50} / ${bareP99} µs`, (p50 / bareP50).toFixed(2), "ratio ≤ 1.1", p50 / bareP50 <= 1.1);
    bareHello.child.kill();

    // The whole page, 8 kept-alive connections; the bare server serves the same bytes.
    const page = await request(program.url);
    const pageFile = path.join(work, "page.html");
    fs.writeFileSync(pageFile, page.body);
    barePage = startBare(pageFile);
    const pagePort = await barePage.port;
    const pageRuns = [];
    const bareRuns = [];
    for (let round = 0; round < 3; ++round) {
      pageRuns.push(await wrk(program.url, 8, pid));
      bareRuns.push(await wrk(`http://127.0.0.1:${pagePort}${base}`, 8, barePage.child.pid));
    }
    const single = [];
    const bareSingle = [];
    for (let round = 0; round < 3; ++round) {
      single.push((await wrk(program.url, 1)).rate);
      bareSingle.push((await wrk(`http://127.0.0.1:${pagePort}${base}`, 1)).rate);
    }
    const pageRate = median(pageRuns.map((r) => r.rate));
    const bareRate = median(bareRuns.map((r) => r.rate));
    row(`Page (${page.body.length} bytes), requests/s with 8 kept-alive connections (median of 3 × 5 s)`,
      pageRate.toFixed(0), bareRate.toFixed(0), (pageRate / bareRate).toFixed(2), "ratio ≥ 0.7", pageRate / bareRate >= 0.7);
    // wrk runs on the same two cores, so a server's share of them moves the rate as much as
    // its own cost does; the CPU time each request costs the server does not.
    const pageCpu = median(pageRuns.map((r) => r.cpuUs));
    const bareCpu = median(bareRuns.map((r) => r.cpuUs));
    row("The same: the server's CPU time per request (median of the 3)", `${pageCpu.toFixed(1)} µs`, `${bareCpu.toFixed(1)} µs`,
      (pageCpu / bareCpu).toFixed(2), "reported", true);
    row("The same with 1 kept-alive connection (median of 3 × 5 s)", median(single).toFixed(0), median(bareSingle).toFixed(0),
      (median(single) / median(bareSingle)).toFixed(2), "reported", true);
  }

  // Signed in, then idle with the page closed.
  const { body } = await service("POST", "/_dev/tokens", { email: "ann@example.com" });
  await act("connectToken", { token: body.token });
  await act("selectAccount", { accountId: "w-studio" });
  await act("load", { refresh: true });

  if (wanted("server")) {
    // Counted from 15 s after the last request: a connection's deadline timer, cancelled when
    // the connection closes, still wakes Asio's loop once at its old time (the loop's timerfd
    // is not re-armed on a cancel), at most 10 s after the connection's last request.
    await sleep(15000);
    const idleStart = switches(pid);
    await sleep(60000);
    const wakeups = switches(pid) - idleStart;
    const idle = memory(pid);
    const bareIdle = memory(barePage.child.pid);
    row("Idle memory, private dirty (signed in, page closed, tray shown)", KiB(idle.privateDirty), KiB(bareIdle.privateDirty),
      (idle.privateDirty / bareIdle.privateDirty).toFixed(2), "≤ 2 MiB", idle.privateDirty <= 2048);
    row("Idle memory, RSS", KiB(idle.rss), KiB(bareIdle.rss), (idle.rss / bareIdle.rss).toFixed(2), "reported", true);
    row("Idle wake-ups per minute (page closed, from 15 s after the last request)", String(wakeups), "", "", "only a 5 s tick", wakeups <= 13);
    barePage.child.kill();
  }

  // The first state a user sees, signed in to the normal workspace, before the large one.
  let drawn = null;
  if (wanted("first-state")) drawn = await firstStates(program.url, 20);

  if (wanted("server")) {
    // `load` of a large workspace, program-side time: the round trip less the service's own.
    await service("POST", "/_dev/bulk", { email: "ann@example.com", workspace: "w-studio", projects: 1000, activities: 200, recent: 500 });
    await service("GET", "/_dev/timings");
    const loads = [];
    // On one kept-alive connection, as the page sends its actions.
    const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
    const cpuBefore = cpuMs(pid);
    for (let i = 0; i < 21; ++i) {
      const began = process.hrtime.bigint();
      const answer = await request(program.url + "api", { method: "POST", origin: url.origin, agent, body: { action: "load", refresh: true } });
      const total = Number(process.hrtime.bigint() - began) / 1e6;
      const state = JSON.parse(answer.body.toString());
      const spent = (await service("GET", "/_dev/timings")).body.data.reduce((sum, t) => sum + t.ms, 0);
      if (!state.data || state.data.projects.length !== 1004) throw new Error("the large workspace did not load");
      loads.push(total - spent);
    }
    const loadCpu = (cpuMs(pid) - cpuBefore) / loads.length;
    agent.destroy();
    const loadMs = median(loads);
    row("`load`, 1,000 projects, 200 activities, 500 recent items: program-side time on a kept-alive connection: the round trip less the service's own time (median of 21)",
      `${loadMs.toFixed(2)} ms`, "", "", "≤ 4 ms", loadMs <= 4);
    row("The same: the program's CPU time per `load`, all threads (mean of 21)", `${loadCpu.toFixed(2)} ms`, "", "", "≤ 4 ms", loadCpu <= 4);
    // The JSON work of that load alone, in memory: the answer as the service sent it.
    const workspaceAnswer = await service("GET", "/api/v1/mobile/time-tracker/workspace?account_id=w-studio", undefined, body.token);
    const answerFile = path.join(work, "workspace.json");
    fs.writeFileSync(answerFile, JSON.stringify(workspaceAnswer.body));
    const json = JSON.parse(await run(path.join(TOOLS, "load_cpu"), [answerFile, "101"]));
    row(`The same in memory: check, decode and write the ${Math.round(fs.statSync(answerFile).size / 1024)} KiB answer, CPU time (median of 101)`,
      `${json.check.toFixed(2)} + ${json.decode.toFixed(2)} + ${json.write.toFixed(2)} ms`, "", "", "reported", true);

    // Answers of 7.5 MiB (read) and 9 MiB (refused at the 8 MiB limit), and answers whose one
    // list is made of empty records (`{}`, the most records a byte of text can make): peak
    // extra memory.
    const workspacePath = "/api/v1/mobile/time-tracker/workspace";
    const answers = [
      ["7.5 MiB answer (read)", 7.5 * 1024 * 1024, { kind: "oversized" }, 2],
      ["9 MiB answer (refused)", 9 * 1024 * 1024, { kind: "oversized" }, 2],
      ...["today.entries", "projects", "recent"].map((list) =>
        [`7.2 MiB answer of empty records in \`${list}\``, 7.2 * 1024 * 1024, { kind: "empty-records", list }, 4]),
    ];
    for (const [label, bytes, fault, bound] of answers) {
      const before = memory(pid).rss;
      fs.writeFileSync(`/proc/${pid}/clear_refs`, "5"); // resets the peak to the present
      await service("POST", "/_dev/faults", { ...fault, count: 1, path: workspacePath, bytes });
      const began = process.hrtime.bigint();
      const state = await act("load", { refresh: true });
      const ms = Number(process.hrtime.bigint() - began) / 1e6;
      const peak = memory(pid).hwm - before;
      const outcome = state.data && state.data.ready ? "state" : `error: ${(state.data && state.data.error) || state.error}`;
      row(`${label}: peak extra memory, and time to the ${outcome}`, `${KiB(peak)}, ${ms.toFixed(0)} ms`, "", (peak / (bytes / 1024)).toFixed(2),
        `peak ≤ ${bound}× the answer`, peak <= bound * (bytes / 1024));
    }
  }
  if (wanted("scale")) {
    await scaleRows(row, { pid, act, service, memory, cpuMs });
    for (const projects of [1000, 30000]) await pageRows(row, { act, service, url: program.url }, projects);
  }
  if (wanted("rest")) await restRows(row, { act, service, url: program.url });
  if (wanted("keyboard-start")) await readerRows(row);
  program.stop();
  await panel.stop();
  await new Promise((resolve) => {
    standIn.child.once("exit", resolve);
    standIn.child.kill();
  });

  if (wanted("startup")) {
    // Start-up, 20 starts.
    const startup = JSON.parse(await run(path.join(TOOLS, "startup"), [path.join(BUILD, "src", "velkora-time-tracker"), "20"]));
    row("Start-up to the page served (median of 20)", `${startup.median} ms`, "", "", "≤ 30 ms", startup.median <= 30);
  }

  if (wanted("network")) await networkRows(row, Number(process.env.VELKORA_STAND_IN_PORT));
  if (wanted("tray")) await trayRows(row, Number(process.env.VELKORA_STAND_IN_PORT));
  if (wanted("loss-soak")) {
    await lossSoakRows(row, Number(process.env.VELKORA_STAND_IN_PORT), Number(process.env.VELKORA_LOSS_SOAK_SECONDS || 300));
  }

  if (wanted("windows")) {
    // The Windows program.
    const exe = path.join(ROOT, "build", "windows", "src", "velkora-time-tracker.exe");
    const size = fs.statSync(exe).size;
    row("Windows exe, static", `${size.toLocaleString("en-GB")} bytes`, "", "", "≤ 4 MiB", size <= 4 * 1024 * 1024);
  }

  if (drawn) {
    const at = median(drawn.map((r) => r.drawn));
    const page = median(drawn.map((r) => r.page));
    const load = median(drawn.map((r) => r.load));
    const script = median(drawn.map((r) => r.script));
    row("First state drawn, from navigation start (headless Chromium, signed in, a fresh context each time, median of 20)",
      `${at.toFixed(1)} ms`, "", "", "reported", true);
    row("The same: the program's share, the page's request + the first `load`'s, each from request start to response end " +
      "(Navigation and Resource Timing, medians of the 20; ratio: their sum over the time to the first state)",
      `${page.toFixed(1)} + ${load.toFixed(1)} ms`, "", ((page + load) / at).toFixed(2), "reported", true);
    row("The same: the page's own work before it posts the first `load`, from the page's response end to that fetch's start (median of the 20)",
      `${script.toFixed(1)} ms`, "", "", "reported", true);
  }

  fs.rmSync(work, { recursive: true, force: true });
  const cpu = os.cpus()[0].model;
  console.log(`${new Date().toISOString().slice(0, 10)}, ${os.cpus().length} × ${cpu}, ${Math.round(os.totalmem() / 2 ** 30)} GiB, ${os.release()}\n`);
  console.log("| Figure | Program | Bare Beast server | Ratio | Goal | Met |");
  console.log("|---|---|---|---|---|---|");
  for (const r of rows) console.log(`| ${r.figure} | ${r.ours} | ${r.reference} | ${r.ratio} | ${r.goal} | ${r.met ? "yes" : "**no**"} |`);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
