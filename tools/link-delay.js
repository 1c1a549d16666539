#!/usr/bin/env node
// A link with a round-trip time, for trying the program as it meets a service over the
// internet: a TCP proxy on loopback that delays every byte by half the round trip in each
// direction, and holds a new connection's first bytes one round trip more, as the TCP
// handshake the loopback connection skipped would have. TLS passes through untouched, so its
// handshake pays the round trips too.
//
//   node tools/link-delay.js --listen PORT --to HOST:PORT [--rtt MS]
//
// Prints "link-delay on PORT" once it listens. SIGUSR2 closes every connection it carries, as
// a service closing its idle connections would; SIGINT and SIGTERM end it.
"use strict";

const net = require("node:net");

function option(name, fallback) {
  const at = process.argv.indexOf(name);
  return at > 0 && at + 1 < process.argv.length ? process.argv[at + 1] : fallback;
}

// Forwards what `from` sends to `to`, each chunk `delayMs` after it arrived (and never before
// `notBefore`), in order.
function forward(from, to, delayMs, notBefore = 0) {
  let last = 0;
  from.on("data", (chunk) => {
    const due = Math.max(Date.now(), notBefore) + delayMs;
    last = Math.max(last, due);
    setTimeout(() => to.destroyed || to.write(chunk), last - Date.now());
  });
  from.on("end", () => setTimeout(() => to.destroyed || to.end(), Math.max(0, last - Date.now())));
}

function main() {
  const listenPort = Number(option("--listen", "0"));
  const [host, port] = option("--to", "").split(":");
  const rttMs = Number(option("--rtt", "100"));
  if (!host || !port) {
    console.error("usage: link-delay.js --listen PORT --to HOST:PORT [--rtt MS]");
    process.exit(2);
  }
  const open = new Set();
  const server = net.createServer((client) => {
    const accepted = Date.now();
    const service = net.connect(Number(port), host);
    for (const socket of [client, service]) {
      socket.setNoDelay(true);
      open.add(socket);
      socket.on("close", () => open.delete(socket));
      // One end gone: the other goes too, after what was already on the way.
      socket.on("error", () => (socket === client ? service : client).destroy());
    }
    // The client's first bytes wait out the handshake's round trip, then travel half of one.
    forward(client, service, rttMs / 2, accepted + rttMs);
    forward(service, client, rttMs / 2);
  });
  server.listen(listenPort, "127.0.0.1", () => {
    console.log(`link-delay on ${server.address().port}`);
  });
  process.on("SIGUSR2", () => {
    for (const socket of open) socket.destroy();
  });
  for (const signal of ["SIGINT", "SIGTERM"]) process.on(signal, () => process.exit(0));
}

main();
