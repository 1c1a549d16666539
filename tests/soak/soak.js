#!/usr/bin/env node
// Soak: the program built for the page tests' stand-in service, signed in, under a mixed
// load for SECONDS (default 300): the page and the probe, `ping` every 100 ms on a kept-alive
// connection as the window sends it, and a user who loads, starts, edits, switches and stops
// the timer, while the service now and then answers slowly, fails with 503 or drops the
// connection. Samples the program's threads, descriptors and resident memory every second.
// Fails (exit status 1) when the program exits, when a ping goes unanswered, or when a figure
// passes its bound. Prints the figures.
//   node tests/soak/soak.js [SECONDS]
"use strict";

const fs = require("node:fs");
const http = require("node:http");
const {
  programRequest,
  received,
  service,
  startProgram,
  startStandIn,
} = require("../page/support.js");

const SECONDS = Number(process.argv[2] || 300);
// Bounds for the program. Threads: main, the server's I/O thread, its three workers, the
// tray's status refresh, and libcurl's name resolution. Descriptors: the server keeps at most
// 32 connections; the rest is the program's own files, the listener and service connections.
const MAX_THREADS = 8;
const MAX_DESCRIPTORS = 64;
// Resident memory settles during the first half; after that it stays flat (seen: 8 KiB more
// over the second half of 5 minutes), as long as the service's answers keep their size.
const MAX_GROWTH_KIB = 1024;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function footprint(pid) {
  const status = fs.readFileSync(`/proc/${pid}/status`, "utf8");
  const field = (name) => Number(status.match(new RegExp(`^${name}:\\s+(\\d+)`, "m"))[1]);
  return {
    threads: field("Threads"),
    rssKiB: field("VmRSS"),
    descriptors: fs.readdirSync(`/proc/${pid}/fd`).length,
  };
}

async function main() {
  const standIn = startStandIn();
  await standIn.ready;
  await service("POST", "/_dev/reset");
  const program = await startProgram();
  const pid = program.child.pid;
  const origin = new URL(program.url).origin;
  const api = program.url + "api";
  const keepAlive = new http.Agent({ keepAlive: true, maxSockets: 6 });
  const act = async (action, fields = {}) => {
    const answer = await programRequest(api, {
      method: "POST",
      origin,
      body: { action, ...fields },
      agent: keepAlive,
    });
    return JSON.parse(answer.body.toString());
  };

  let exited = false;
  program.child.once("exit", () => (exited = true));
  const end = Date.now() + SECONDS * 1000;
  const running = () => Date.now() < end && !exited;
  const figures = {
    pings: 0,
    pingFailures: 0,
    slowestPingMs: 0,
    pages: 0,
    actions: 0,
    refused: 0,
    faults: 0,
    retries: 0,
  };
  const samples = [];

  // Signed in, in the workspace that has Time Tracker on.
  const { body } = await service("POST", "/_dev/tokens", { email: "ann@example.com" });
  await act("connectToken", { token: body.token });
  await act("selectAccount", { accountId: "w-studio" });

  const pinger = (async () => {
    const pingAgent = new http.Agent({ keepAlive: true, maxSockets: 1 });
    while (running()) {
      const started = Date.now();
      try {
        const answer = await programRequest(api, {
          method: "POST",
          origin,
          body: { action: "ping" },
          agent: pingAgent,
        });
        const text = answer.body.toString();
        if (answer.status !== 200 || !text.includes('"ok":true')) throw new Error(text);
        ++figures.pings;
        figures.slowestPingMs = Math.max(figures.slowestPingMs, Date.now() - started);
      } catch (error) {
        if (!exited) {
          ++figures.pingFailures;
          console.error(`ping failed: ${error.message}`);
        }
      }
      await sleep(100);
    }
  })();

  const reader = (async () => {
    const pageAgent = new http.Agent({ keepAlive: true, maxSockets: 2 });
    while (running()) {
      for (const target of [program.url, program.url + "ping", program.url + "velkit.png"]) {
        const answer = await programRequest(target, { agent: pageAgent }).catch(() => ({
          status: 0,
        }));
        if (answer.status !== 200) throw new Error(`${target} answered ${answer.status}`);
        ++figures.pages;
      }
      await sleep(200);
    }
  })();

  const sampler = (async () => {
    while (running()) {
      samples.push({ at: Date.now(), ...footprint(pid) });
      await sleep(1000);
    }
  })();

  // The user: a load, then a timer action on whatever the timer shows, with a fault queued for
  // the service one time in three.
  const user = (async () => {
    const projects = ["p-web", "p-app"];
    for (let round = 0; running(); ++round) {
      // Every third round a fault: for the next request of any kind, or for the timer's
      // commands alone, twice so that the program's one resend meets it too.
      if (round % 3 === 0) {
        const kinds = ["delay", "503", "drop-before", "drop-after"];
        const kind = kinds[(round / 3) % kinds.length];
        const onCommands = round % 2 === 0;
        for (const route of onCommands ? ["start", "stop"] : [""]) {
          const path = route && `/api/v1/mobile/time-tracker/timer/${route}`;
          await service("POST", "/_dev/faults", {
            kind,
            count: onCommands ? 2 : 1,
            path,
            delay_ms: 400,
          });
          figures.faults += onCommands ? 2 : 1;
        }
      }
      // A new day at the service now and then, so that today's list, and with it the
      // workspace answer, stays the same size over the run.
      if (round % 60 === 59) await service("POST", "/_dev/clock", { seconds: 24 * 3600 });
      const loaded = await act("load", { refresh: round % 5 === 0 });
      ++figures.actions;
      const state = loaded.data;
      if (state && !state.connected) throw new Error(`signed out: ${JSON.stringify(state)}`);
      if (!state || !state.ready) {
        ++figures.refused; // the fault met the load
        continue;
      }
      let answer;
      if (state.pending) {
        answer = await act(round % 2 ? "retry" : "discard");
        ++figures.retries;
      } else {
        const session = state.timer && state.timer.active && state.timer.session;
        const project = projects[round % 2];
        if (!session || round % 4 === 0) {
          answer = await act("start", {
            accountId: state.accountId,
            projectId: project,
            description: `Round ${round}`,
            timezone: "Europe/Berlin",
          });
        } else if (round % 4 === 1) {
          answer = await act("update", {
            accountId: state.accountId,
            sessionId: session.id,
            changes: { description: `Edited ${round}` },
          });
        } else {
          answer = await act("stop", { accountId: state.accountId, sessionId: session.id });
        }
      }
      ++figures.actions;
      if (answer.error) ++figures.refused;
      await sleep(150);
    }
  })();

  const results = await Promise.allSettled([pinger, reader, sampler, user]);
  const failures = results.filter((r) => r.status === "rejected").map((r) => r.reason.message);
  const commands = (await received("")).filter((r) => r.path.includes("/timer")).length;
  program.stop();
  standIn.child.kill();

  // Growth: the highest resident size of the last quarter against that of the second.
  const quarter = (n) =>
    samples.slice(Math.floor((samples.length * n) / 4), Math.floor((samples.length * (n + 1)) / 4));
  const highest = (list, key) => Math.max(...list.map((s) => s[key]));
  const report = {
    seconds: SECONDS,
    ...figures,
    timerCommandsAtService: commands,
    threads: highest(samples, "threads"),
    descriptors: highest(samples, "descriptors"),
    rssKiB: `${samples[0].rssKiB} first, ${highest(quarter(1), "rssKiB")} second quarter, ${highest(quarter(3), "rssKiB")} last quarter`,
    rssKiBEachMinute: samples
      .filter((_, i) => i % 60 === 0)
      .map((s) => s.rssKiB)
      .join(" "),
  };
  console.log(JSON.stringify(report, null, 2));

  if (exited) failures.push("the program exited");
  if (figures.pingFailures) failures.push(`${figures.pingFailures} pings went unanswered`);
  if (report.threads > MAX_THREADS)
    failures.push(`threads reached ${report.threads} (bound ${MAX_THREADS})`);
  if (report.descriptors > MAX_DESCRIPTORS)
    failures.push(`descriptors reached ${report.descriptors} (bound ${MAX_DESCRIPTORS})`);
  const growth = highest(quarter(3), "rssKiB") - highest(quarter(1), "rssKiB");
  if (growth > MAX_GROWTH_KIB)
    failures.push(
      `resident memory grew ${growth} KiB after the first half (bound ${MAX_GROWTH_KIB})`,
    );
  if (failures.length) {
    console.error(`soak failed:\n  ${failures.join("\n  ")}`);
    process.exit(1);
  }
  console.log("soak passed");
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
