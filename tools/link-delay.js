#!/usr/bin/env node
// A link with a round-trip time, for trying the program as it meets a service over the
// internet: a TCP proxy on loopback that delays every byte by half the round trip in each
// direction, and holds a new connection's first bytes one round trip more, as the TCP
// handshake the loopback connection skipped would have. TLS passes through untouched, so its
// handshake pays the round trips too.
//
//   node tools/link-delay.js --listen PORT --to HOST:PORT [--rtt MS]
//
// Prints "link-delay on PORT" once it listens. What it does to the connections it carries at
// that moment (new ones are carried as ever), told by a line on its standard input:
//
//   close   closes them, as a service closing its idle connections would (also SIGUSR2)
//   silent  stops carrying anything on them, either way, and never says so: a laptop gone to
//           sleep, a new network, a NAT that forgot them (also SIGUSR1)
//   deaf    carries what the client sends, but nothing back: the same, the request in flight
//           having reached the service
//   reset   resets them (TCP RST)
//
// SIGINT and SIGTERM end it.
"use strict";

const net = require("node:net");

function option(name, fallback) {
  const at = process.argv.indexOf(name);
  return at > 0 && at + 1 < process.argv.length ? process.argv[at + 1] : fallback;
}

// Forwards what `from` sends to `to`, each chunk `delayMs` after it arrived (and never before
// `notBefore`), in order, while `carries()`.
function forward(from, to, delayMs, notBefore = 0, carries = () => true) {
  let last = 0;
  from.on("data", (chunk) => {
    if (!carries()) return;
    const due = Math.max(Date.now(), notBefore) + delayMs;
    last = Math.max(last, due);
    setTimeout(() => to.destroyed || !carries() || to.write(chunk), last - Date.now());
  });
  from.on("end", () => {
    if (!carries()) return; // a lost connection says nothing of its end either
    setTimeout(() => to.destroyed || !carries() || to.end(), Math.max(0, last - Date.now()));
  });
}

function main() {
  const listenPort = Number(option("--listen", "0"));
  const [host, port] = option("--to", "").split(":");
  const rttMs = Number(option("--rtt", "100"));
  if (!host || !port) {
    console.error("usage: link-delay.js --listen PORT --to HOST:PORT [--rtt MS]");
    process.exit(2);
  }
  // Every connection carried: {client, service, up, down}, where up and down say whether it
  // still carries what the client sends and what comes back.
  const open = new Set();
  const server = net.createServer((client) => {
    const accepted = Date.now();
    const service = net.connect(Number(port), host);
    const link = { client, service, up: true, down: true };
    open.add(link);
    for (const socket of [client, service]) {
      socket.setNoDelay(true);
      socket.on("close", () => open.delete(link));
      // One end gone: the other goes too, after what was already on the way, unless the link
      // no longer carries anything that way.
      socket.on("error", () => {
        if (socket === client ? link.up : link.down)
          (socket === client ? service : client).destroy();
      });
    }
    // The client's first bytes wait out the handshake's round trip, then travel half of one.
    forward(client, service, rttMs / 2, accepted + rttMs, () => link.up);
    forward(service, client, rttMs / 2, 0, () => link.down);
  });
  server.listen(listenPort, "127.0.0.1", () => {
    console.log(`link-delay on ${server.address().port}`);
  });
  const commands = {
    close: (link) => [link.client, link.service].forEach((socket) => socket.destroy()),
    silent: (link) => Object.assign(link, { up: false, down: false }),
    deaf: (link) => Object.assign(link, { down: false }),
    reset: (link) => {
      link.client.resetAndDestroy();
      link.service.destroy();
    },
  };
  const apply = (command) => {
    for (const link of [...open]) commands[command](link);
  };
  process.on("SIGUSR2", () => apply("close"));
  process.on("SIGUSR1", () => apply("silent"));
  let input = "";
  process.stdin.on("data", (chunk) => {
    input += chunk;
    let end;
    while ((end = input.indexOf("\n")) >= 0) {
      const command = input.slice(0, end).trim();
      input = input.slice(end + 1);
      if (commands[command]) apply(command);
      else if (command) console.error(`link-delay: no such command: ${command}`);
    }
  });
  for (const signal of ["SIGINT", "SIGTERM"]) process.on(signal, () => process.exit(0));
}

main();
