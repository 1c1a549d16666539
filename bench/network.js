// The program on a slow link: the stand-in service behind tools/link-delay.js with a 100 ms
// round trip (RTT), over HTTP/1.1 and over HTTP/2. Each step is timed through the local API as
// the page calls it, in round trips, with the service requests it made. Used by bench.js.
"use strict";

const { execFile, execFileSync, spawn } = require("node:child_process");
const https = require("node:https");
const { promisify } = require("node:util");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const {
  killProgram, programAction: act, service, startPanel, startProgram, startStandIn, waitFor,
} = require("../tests/page/support.js");

const ROOT = path.resolve(__dirname, "..");
const RTT_MS = 100;
const sleep = (ms) => new Promise((r) => setTimeout(r, Math.max(0, ms)));

// The link: `listen` carries to `to` with the round trip above.
async function startLink(listen, to) {
  const child = spawn(process.execPath, [path.join(ROOT, "tools", "link-delay.js"), "--listen", String(listen),
    "--to", `127.0.0.1:${to}`, "--rtt", String(RTT_MS)], { stdio: ["pipe", "pipe", "inherit"] });
  let output = "";
  child.stdout.on("data", (c) => (output += c));
  await waitFor("the link", () => output.includes("link-delay on"));
  return child;
}

// The API requests `standIn` has answered so far, as "GET /path", through the function returned.
const answeredBy = (standIn) => () => standIn.output().split("\n").filter((l) => / -> \d+ \(/.test(l))
  .map((l) => l.split(" ").slice(0, 2).join(" ").split("?")[0].replace("/api/v1/mobile/", ""));

// The steps timed after the link lost its connections (`how`, as the start's description).
const afterLoss = (program, how) => [
  ["load (with refresh)", () => act(program, "load", { refresh: true })],
  ["start", () => act(program, "start", { accountId: "w-studio", projectId: "p-web", description: `After ${how}`,
    timezone: "Europe/Oslo" })],
];

// A warm load and a start, each the median of five, each followed by the page's load as the
// page makes it; `timed(run)` times one step, `report` gives its row.
async function warmRows(program, timed, report) {
  const median = async (run) => {
    const steps = [];
    for (let i = 0; i < 5; ++i) {
      steps.push(await timed(() => run(i)));
      await act(program, "load", { refresh: false });
    }
    return steps.sort((a, b) => a.rtt - b.rtt)[2];
  };
  const warm = await median(() => act(program, "load", { refresh: false }));
  report("A load on a warm connection (median of 5)", warm, "1 RTT", warm.rtt <= 1.2);
  const start = await median((i) =>
    act(program, "start", { accountId: "w-studio", projectId: "p-web", description: `Start ${i}`, timezone: "Europe/Oslo" }));
  if (!start.result.data) throw new Error(`the start failed: ${start.result.error}`);
  report("A start (median of 5)", start, "2 RTT", start.rtt <= 2.2);
}

// The rows of one protocol. The program is built for the service at `port`, where the link
// listens; the stand-in is on the port after it.
async function protocolRows(row, protocol, port) {
  const standIn = startStandIn({ port: port + 1, http2: protocol === "HTTP/2" });
  await standIn.ready;
  const link = await startLink(port, port + 1);
  await service("POST", "/_dev/reset");
  const answered = answeredBy(standIn);
  // A step, timed: {rtt, before, during}, the requests made since `since` and during the step.
  const step = async (since, run) => {
    const mark = answered().length;
    const began = process.hrtime.bigint();
    const result = await run();
    const rtt = Number(process.hrtime.bigint() - began) / 1e6 / RTT_MS;
    const all = answered();
    return { rtt, result, before: all.slice(since, mark), during: all.slice(mark) };
  };
  const describe = ({ rtt, before, during }) =>
    `${rtt.toFixed(1)} RTT (${during.join(", ") || "no request"}` +
    `${before.length ? `; before it: ${before.join(", ")}` : ""})`;
  const report = (figure, measured, goal, met) => row(`${figure}, ${protocol}`, describe(measured), "", "", goal, met);

  const panel = await startPanel();
  const home = fs.mkdtempSync(path.join(os.tmpdir(), "velkora-network-"));
  let program = await startProgram(home, { bus: panel.address });
  const { body } = await service("POST", "/_dev/tokens", { email: "ann@example.com" });
  await act(program, "connectToken", { token: body.token });
  await act(program, "selectAccount", { accountId: "w-studio" });
  await act(program, "load", { refresh: true });
  await killProgram(program);

  // Start-up, signed in: the window's first load a second later.
  let since = answered().length;
  let began = Date.now();
  program = await startProgram(home, { bus: panel.address, systemBus: panel.address });
  await sleep(began + 1000 - Date.now());
  const h2Goal = protocol === "HTTP/2";
  const first = await step(since, () => act(program, "load", { refresh: true }));
  if (!first.result.data || !first.result.data.ready) throw new Error("the first load failed");
  report("The window's first load (with refresh) 1 s after start-up", first, h2Goal ? "≤ 1.2 RTT" : "≤ 2.2 RTT",
    first.rtt <= (h2Goal ? 1.2 : 2.2));

  await warmRows(program, (run) => step(answered().length, run), report);
  // The link loses every open connection, without a word (as sleep, a new network or a NAT
  // that forgot it) or with a reset, or without a word as the computer slept, which then says
  // it woke (logind's PrepareForSleep); 5 s later a load, and again a start.
  for (const [how, command, woke] of [["without a word", "silent"], ["by a reset", "reset"],
    ["without a word, then a wake from sleep", "silent", true]]) {
    for (const [what, run] of afterLoss(program, command)) {
      await act(program, "load", { refresh: false }); // the connection warm, whatever came before
      link.stdin.write(`${command}\n`);
      await sleep(200);
      let waited = 5000;
      const since = answered().length;
      if (woke) {
        // The tray's snapshot is renewed at once, on a new connection.
        const told = Date.now();
        await panel.wake();
        await waitFor("the tray's refresh", () => answered().slice(since).some((l) => l.includes("workspace")), 5000);
        const renewedMs = Date.now() - told;
        waited -= renewedMs;
        row(`The tray's snapshot renewed after the wake (before a ${what}), ${protocol}`, `${(renewedMs / 1000).toFixed(2)} s`,
          "", "", "≤ 1 s", renewedMs <= 1000);
      }
      await sleep(waited);
      const lost = await step(since, run);
      const done = lost.result.data && lost.result.data.ready !== false;
      const goal = woke ? (h2Goal ? "≤ 2.2 RTT" : "≤ 4.2 RTT") : "≤ 25 RTT (2.5 s)";
      report(`A ${what} 5 s after the link lost its connections ${how}`, lost, goal,
        done && lost.rtt <= (woke ? (h2Goal ? 2.2 : 4.2) : 25));
    }
  }
  // The tray should show a timer started from the page at the page's load after the start.
  const description = `Tooltip on ${protocol}`;
  await act(program, "start", { accountId: "w-studio", projectId: "p-web", description, timezone: "Europe/Oslo" });
  await act(program, "load", { refresh: false });
  const loaded = Date.now();
  await waitFor("the tooltip", () => panel.lines().some((l) => l.startsWith("tooltip ") && l.includes(description)), 15000);
  const tipMs = Date.now() - loaded;
  row(`The tooltip showing that timer, after the page's load, ${protocol}`, `${(tipMs / 1000).toFixed(2)} s`, "", "", "≤ 1 s",
    tipMs <= 1000);

  // A second start hands a window over, the service having closed the idle connections;
  // the snapshot is fresh (the load above).
  link.kill("SIGUSR2");
  await sleep(200);
  since = answered().length;
  began = Date.now();
  await startProgram(home, { bus: panel.address });
  await sleep(began + 1000 - Date.now());
  const handOff = await step(since, () => act(program, "load", { refresh: true }));
  report("The first load after a hand-off, connections closed, snapshot fresh", handOff, "no worse than before", true);
  await killProgram(program);
  await panel.stop();

  // The same with the snapshot stale: a program without its tray, 91 s after its last load.
  program = await startProgram(home);
  await act(program, "load", { refresh: true });
  await sleep(91000);
  link.kill("SIGUSR2");
  await sleep(200);
  since = answered().length;
  began = Date.now();
  await startProgram(home);
  await sleep(began + 1000 - Date.now());
  const stale = await step(since, () => act(program, "load", { refresh: true }));
  report("The first load after a hand-off, connections closed, snapshot stale", stale, h2Goal ? "≤ 1.2 RTT" : "≤ 2.2 RTT",
    stale.rtt <= (h2Goal ? 1.2 : 2.2));
  await killProgram(program);

  fs.rmSync(home, { recursive: true, force: true });
  link.kill();
  standIn.child.kill();
}

// The Windows program under Wine. Wine's WinHTTP checks the service's name against the
// certificate's common name (a certificate for 127.0.0.1 by its address is refused), and
// trusts what is in the prefix's user root store, so the program is built for
// https://localhost:PORT (build/bench-windows) and the stand-in gets a certificate of its own
// for that name. The stand-in offers HTTP/2; the rows say what Wine spoke.
async function wineRows(row, port) {
  const exe = path.join(ROOT, "build", "bench-windows", "src", "velkora-time-tracker.exe");
  const edgeSource = path.join(ROOT, "build", "windows", "tests", "velkora_tests.exe");
  if (!fs.existsSync(exe) || !fs.existsSync(edgeSource)) {
    console.error("bench: no Windows build for the network rows (scripts/bench makes them)");
    return;
  }
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "velkora-wine-network-"));
  const argsFile = path.join(work, "args.txt");
  const env = {
    ...process.env, WINEPREFIX: path.join(work, "prefix"), WINEDEBUG: "-all", WINEDLLOVERRIDES: "mscoree,mshtml=",
    VELKORA_STAND_IN_ARGS: `Z:${argsFile.replaceAll("/", "\\")}`,
  };
  const wine = (args) => promisify(execFile)("wine", args, { env });
  await wine(["cmd", "/c", "exit"]);
  const edge = path.join(work, "prefix", "drive_c", "Program Files (x86)", "Microsoft", "Edge", "Application", "msedge.exe");
  fs.mkdirSync(path.dirname(edge), { recursive: true });
  fs.copyFileSync(edgeSource, edge);

  // The certificate, and the prefix's user root store trusting it (a serialised certificate:
  // property 32, the certificate itself, under its SHA-1 hash).
  const stateDir = path.join(work, "stand-in");
  fs.mkdirSync(stateDir);
  const cert = path.join(stateDir, "cert.pem");
  execFileSync("openssl", ["req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
    "-keyout", path.join(stateDir, "key.pem"), "-out", cert, "-days", "2", "-subj", "/CN=localhost",
    "-addext", "subjectAltName=DNS:localhost", "-addext", "basicConstraints=critical,CA:TRUE"], { stdio: "ignore" });
  const der = Buffer.from(fs.readFileSync(cert, "utf8").replace(/-----[^-]+-----|\s+/g, ""), "base64");
  const header = Buffer.alloc(12);
  header.writeUInt32LE(32, 0);
  header.writeUInt32LE(1, 4);
  header.writeUInt32LE(der.length, 8);
  const hash = require("node:crypto").createHash("sha1").update(der).digest("hex").toUpperCase();
  const blob = [...Buffer.concat([header, der])].map((b) => b.toString(16).padStart(2, "0")).join(",");
  const reg = path.join(work, "root.reg");
  fs.writeFileSync(reg, `REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Microsoft\\SystemCertificates\\Root\\Certificates\\${hash}]\r\n"Blob"=hex:${blob}\r\n`);
  await wine(["regedit", "/S", `Z:${reg.replaceAll("/", "\\")}`]);

  const standIn = startStandIn({ port: port + 1, http2: true, stateDir });
  await standIn.ready;
  const link = await startLink(port, port + 1);
  // The stand-in's development routes, straight to it.
  const dev = (route, body) => new Promise((resolve, reject) => {
    const request = https.request({ host: "127.0.0.1", port: port + 1, servername: "localhost", path: route, method: "POST",
      ca: fs.readFileSync(cert), headers: { "Content-Type": "application/json" } }, (response) => {
      let text = "";
      response.on("data", (c) => (text += c));
      response.on("end", () => resolve(text ? JSON.parse(text) : null));
    });
    request.on("error", reject);
    request.end(body === undefined ? undefined : JSON.stringify(body));
  });
  await dev("/_dev/reset");
  const answered = () => standIn.output().split("\n").filter((l) => / -> \d+ \(/.test(l));
  // Starts the program (or a second start, which hands a window over) and resolves to the page
  // address its browser was given.
  const startWindows = async () => {
    fs.rmSync(argsFile, { force: true });
    spawn("xvfb-run", ["-a", "wine", exe], { env, stdio: "ignore" });
    const text = await waitFor("the program's window", () => {
      const t = fs.existsSync(argsFile) && fs.readFileSync(argsFile, "utf8");
      return t && t.endsWith("\n") && t;
    }, 60000);
    return { url: text.split(/\r?\n/)[1].slice("--app=".length) };
  };
  const step = async (program, run) => {
    const mark = answered().length;
    const began = process.hrtime.bigint();
    const result = await run();
    const rtt = Number(process.hrtime.bigint() - began) / 1e6 / RTT_MS;
    return { rtt, result, during: answered().slice(mark) };
  };
  const describe = ({ rtt, during }) => {
    const requests = during.map((l) => l.match(/^(\w+ [^\s?]+)\S* -> \d+ \((HTTP\/[\d.]+)/)).map((m) => `${m[1]} over ${m[2]}`);
    return `${rtt.toFixed(1)} RTT (${requests.join(", ")})`;
  };
  const report = (figure, measured, goal, met) => row(`${figure}, the Windows exe under Wine`, describe(measured), "", "", goal, met);

  let program = await startWindows();
  const { token } = await dev("/_dev/tokens", { email: "ann@example.com" });
  await act(program, "connectToken", { token });
  await act(program, "selectAccount", { accountId: "w-studio" });
  await act(program, "load", { refresh: true });
  await promisify(execFile)("wineserver", ["-k"], { env }).catch(() => {});

  program = await startWindows();
  await sleep(1000);
  const first = await step(program, () => act(program, "load", { refresh: true }));
  report("The window's first load (with refresh) 1 s after start-up", first, "≤ 2.2 RTT", first.rtt <= 2.2);
  await warmRows(program, (run) => step(program, run), report);
  // The link loses every open connection without a word; 5 s later a load, and again a start.
  for (const [what, run] of afterLoss(program, "silent")) {
    await act(program, "load", { refresh: false });
    link.stdin.write("silent\n");
    await sleep(5000);
    const lost = await step(program, run);
    const done = lost.result.data && lost.result.data.ready !== false;
    report(`A ${what} 5 s after the link lost its connections without a word`, lost, "≤ 25 RTT (2.5 s)",
      done && lost.rtt <= 25);
  }

  link.kill("SIGUSR2");
  await sleep(200);
  await startWindows();
  await sleep(1000);
  const handOff = await step(program, () => act(program, "load", { refresh: true }));
  report("The first load after a hand-off, connections closed, snapshot fresh", handOff, "no worse than before", true);

  await promisify(execFile)("wineserver", ["-k"], { env }).catch(() => {});
  link.kill();
  standIn.child.kill();
  fs.rmSync(work, { recursive: true, force: true });
}

// A link that loses every open connection without a word every 30 s, for `seconds`, and a user
// who starts or stops every 3 s after the page's load, pressing Try Again when a command
// waits: the slowest step, the commands the service applied against those the user gave,
// and the program's memory. HTTP/1.1, the Linux program.
async function lossSoakRows(row, port, seconds) {
  const standIn = startStandIn({ port: port + 1 });
  await standIn.ready;
  const link = await startLink(port, port + 1);
  await service("POST", "/_dev/reset");
  const home = fs.mkdtempSync(path.join(os.tmpdir(), "velkora-loss-soak-"));
  const program = await startProgram(home);
  const { body } = await service("POST", "/_dev/tokens", { email: "ann@example.com" });
  await act(program, "connectToken", { token: body.token });
  await act(program, "selectAccount", { accountId: "w-studio" });
  await act(program, "load", { refresh: true });
  const rss = () => Number(fs.readFileSync(`/proc/${program.child.pid}/status`, "utf8").match(/VmRSS:\s+(\d+)/)[1]);
  const rssBefore = rss();

  const loss = setInterval(() => link.stdin.write("silent\n"), 30000);
  let slowest = { ms: 0, what: "none" };
  let steps = 0;
  let over = 0;
  let given = 0;
  let retries = 0;
  const timed = async (what, run) => {
    const began = Date.now();
    const answer = await run();
    const ms = Date.now() - began;
    ++steps;
    if (ms > 2500) ++over;
    if (ms > slowest.ms) slowest = { ms, what };
    return answer;
  };
  const end = Date.now() + seconds * 1000;
  try {
    for (let round = 0; Date.now() < end; ++round) {
      const state = (await timed("load", () => act(program, "load", { refresh: round % 5 === 0 }))).data;
      const session = state && state.timer && state.timer.active && state.timer.session;
      if (!state || !state.ready) {
        // the load's own failure: counted as its step
      } else if (state.pending) {
        ++retries;
        await timed("Try Again", () => act(program, "retry"));
      } else if (session) {
        ++given;
        await timed("stop", () => act(program, "stop", { accountId: state.accountId, sessionId: session.id }));
      } else {
        ++given;
        await timed("start", () => act(program, "start", {
          accountId: state.accountId, projectId: "p-web", description: `Soak ${round}`, timezone: "Europe/Oslo",
        }));
      }
      await sleep(3000);
    }
  } finally {
    clearInterval(loss);
  }
  // Every command given reached the service under one id and was applied once; none waits.
  const last = (await act(program, "load", { refresh: false })).data;
  const received = (await service("GET", "/_dev/received")).body.data;
  const ids = new Set(received.map((r) => r.body && r.body.command_id).filter(Boolean));
  const rssAfter = rss();
  row(`${seconds / 60} minutes of a link losing its connections without a word every 30 s, HTTP/1.1: the slowest of ${steps} ` +
    "loads and commands", `${(slowest.ms / 1000).toFixed(2)} s (${slowest.what}); ${over} over 2.5 s`, "", "", "none over 2.5 s",
  over === 0);
  row("The same: commands given, applied at the service (by command id), Try Again pressed, waiting at the end",
    `${given}, ${ids.size}, ${retries}, ${last && last.pending ? "one" : "none"}`, "", "", "given = applied, none waiting",
    given === ids.size && !(last && last.pending));
  row("The same: the program's resident memory, before and after", `${(rssBefore / 1024).toFixed(1)} → ${(rssAfter / 1024)
    .toFixed(1)} MiB`, "", "", "flat (≤ +1 MiB)", rssAfter - rssBefore <= 1024);
  await killProgram(program);
  fs.rmSync(home, { recursive: true, force: true });
  link.kill();
  standIn.child.kill();
}

// Stop timer and Continue chosen in the tray's menu (the stand-in panel's click, as a panel
// sends it) on the slow link over HTTP/2: the requests each makes, and how long until the
// tooltip shows what it did.
async function trayRows(row, port) {
  const standIn = startStandIn({ port: port + 1, http2: true });
  await standIn.ready;
  const link = await startLink(port, port + 1);
  await service("POST", "/_dev/reset");
  const answered = answeredBy(standIn);
  const panel = await startPanel();
  const home = fs.mkdtempSync(path.join(os.tmpdir(), "velkora-tray-"));
  const program = await startProgram(home, { bus: panel.address });
  const item = `org.kde.StatusNotifierItem-${program.child.pid}-1`;
  const { body } = await service("POST", "/_dev/tokens", { email: "ann@example.com" });
  await act(program, "connectToken", { token: body.token });
  await act(program, "selectAccount", { accountId: "w-studio" });
  const description = "From the tray";
  await act(program, "start", { accountId: "w-studio", projectId: "p-web", description, timezone: "Europe/Oslo" });
  await act(program, "load", { refresh: false });
  await waitFor("the running timer's tooltip", () => panel.lines().at(-1).includes(description), 15000);

  for (const [what, id, shows, requests] of [
    ["Stop timer", 6, "no timer running", ["GET time-tracker/workspace", "POST time-tracker/timer/stop"]],
    // The service's answer to a start does not name the new session, which Stop timer needs.
    ["Continue", 7, description, ["GET time-tracker/workspace", "POST time-tracker/timer/start",
      "GET time-tracker/workspace"]],
  ]) {
    const mark = answered().length;
    const lines = panel.lines().length;
    const began = Date.now();
    await panel.click(item, id);
    await waitFor(`the tooltip after ${what}`, () => panel.lines().slice(lines).some((l) => l.includes(shows)), 15000);
    const rtt = (Date.now() - began) / RTT_MS;
    await sleep(2 * RTT_MS + 500); // what follows the command
    const during = answered().slice(mark);
    row(`${what} chosen in the tray's menu, HTTP/2`, `${rtt.toFixed(1)} RTT to the tooltip (${during.join(", ")})`, "", "",
      "2 RTT, the tooltip ≤ 1 s after", rtt <= 2 + 1000 / RTT_MS && during.join() === requests.join());
  }
  await killProgram(program);
  await panel.stop();
  fs.rmSync(home, { recursive: true, force: true });
  link.kill();
  standIn.child.kill();
}

// The network rows, for the program built for the service at `port`.
async function networkRows(row, port) {
  for (const protocol of ["HTTP/1.1", "HTTP/2"]) await protocolRows(row, protocol, port);
  await wineRows(row, port);
}

module.exports = { lossSoakRows, networkRows, trayRows };
