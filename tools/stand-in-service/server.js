#!/usr/bin/env node
// A stand-in for the Velkora service's HTTPS JSON API, for the demo and the page tests: the
// routes the desktop program calls, with their members and answers, over TLS on loopback,
// holding its state in memory. It is a tool, not a second product: small, readable and
// deliberately simple where the real service would be clever.
//
//   node tools/stand-in-service/server.js [--port 8443] [--state-dir DIR] [--http2]
//
// With --http2 it offers HTTP/2 by ALPN, and HTTP/1.1 to clients that do not take it.
//
// On first start it makes a self-signed certificate for 127.0.0.1 and localhost in the state
// folder (cert.pem, key.pem); programs built for the demo trust cert.pem. Email codes are
// printed here and can be read from GET /_dev/inbox. Development-only control routes under
// /_dev/ move the clock and inject faults into the next requests (see README.md).
"use strict";

const { execFileSync } = require("node:child_process");
const fs = require("node:fs");
const http2 = require("node:http2");
const https = require("node:https");
const path = require("node:path");

const { newWorld } = require("./world");

function option(name, fallback) {
  const at = process.argv.indexOf(name);
  return at > 0 && at + 1 < process.argv.length ? process.argv[at + 1] : fallback;
}

// The certificate and key, made once per state folder.
function certificate(dir) {
  fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
  const cert = path.join(dir, "cert.pem");
  const key = path.join(dir, "key.pem");
  if (!fs.existsSync(cert) || !fs.existsSync(key)) {
    execFileSync(
      "openssl",
      [
        "req",
        "-x509",
        "-newkey",
        "ec",
        "-pkeyopt",
        "ec_paramgen_curve:P-256",
        "-nodes",
        "-keyout",
        key,
        "-out",
        cert,
        "-days",
        "825",
        "-subj",
        "/CN=Velkora stand-in",
        "-addext",
        "subjectAltName=IP:127.0.0.1,DNS:localhost",
        "-addext",
        "basicConstraints=critical,CA:TRUE",
      ],
      { stdio: "ignore" },
    );
  }
  return { cert: fs.readFileSync(cert), key: fs.readFileSync(key) };
}

const MAX_BODY = 1 << 20;

// "connection N": which of the connections made to the stand-in carried a request, numbered
// in the order they were first seen.
const connections = new WeakMap();
let connectionCount = 0;
function connectionOf(req) {
  const key = req.stream ? req.stream.session : req.socket;
  if (!connections.has(key)) connections.set(key, ++connectionCount);
  return `connection ${connections.get(key)}`;
}

function readBody(req) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    req.on("data", (chunk) => {
      size += chunk.length;
      if (size > MAX_BODY) reject(new Error("too large"));
      else chunks.push(chunk);
    });
    req.on("end", () => resolve(Buffer.concat(chunks).toString("utf8")));
    req.on("error", reject);
  });
}

function send(res, answer) {
  const body = answer.body === undefined ? "" : JSON.stringify(answer.body);
  res.writeHead(answer.status, {
    "Content-Type": "application/json",
    "Content-Length": Buffer.byteLength(body),
    "Cache-Control": "no-store",
  });
  res.end(body);
}

function main() {
  const port = Number(option("--port", "8443"));
  const stateDir = option("--state-dir", path.join(__dirname, ".state"));
  const world = newWorld({ log: (line) => console.log(line) });

  const tls = certificate(stateDir);
  const serve = async (req, res) => {
    let text;
    try {
      text = await readBody(req);
    } catch {
      return send(res, { status: 413, body: { message: "That request is too large." } });
    }
    let body = null;
    if (text !== "") {
      try {
        body = JSON.parse(text);
      } catch {
        return send(res, { status: 400, body: { message: "The request body is not JSON." } });
      }
    }
    const url = new URL(req.url, "https://stand-in");
    const token = (req.headers.authorization || "").replace(/^Bearer /, "");
    const request = {
      method: req.method,
      path: url.pathname,
      query: url.searchParams,
      token,
      body,
    };
    const began = process.hrtime.bigint();
    res.on("finish", () =>
      world.recordTiming(url.pathname, Number(process.hrtime.bigint() - began) / 1e6),
    );

    const fault = world.takeFault(request);
    const wait = () => new Promise((r) => setTimeout(r, fault.delayMs));
    // A delay-after holds the answer to a change already made; any other fault with a delay
    // holds the request before anything happens.
    const holdsAnswer = fault && fault.kind === "delay-after";
    if (fault && fault.delayMs && !holdsAnswer) await wait();
    if (fault && fault.kind === "503") {
      return send(res, {
        status: 503,
        body: { message: "The service is busy. Try again shortly." },
      });
    }
    if (fault && fault.kind === "401") {
      return send(res, { status: 401, body: { message: "Unauthenticated." } });
    }
    if (fault && fault.kind === "409") return send(res, world.versionConflict());
    // Over HTTP/2 the connection carries other requests: only this one's stream is dropped.
    const drop = () =>
      req.stream ? req.stream.close(http2.constants.NGHTTP2_CANCEL) : req.socket.destroy();
    if (fault && fault.kind === "drop-before") return drop();

    const answer = world.handle(request);
    console.log(
      `${req.method} ${req.url} -> ${answer.status} (HTTP/${req.httpVersion}, ${connectionOf(req)})`,
    );
    if (fault && fault.kind === "drop-after") return drop();
    if (holdsAnswer) await wait();
    if (fault && fault.kind === "oversized") {
      const padding = "x".repeat(fault.bytes || 9 * 1024 * 1024);
      return send(res, { status: 200, body: { ...(answer.body || {}), padding } });
    }
    if (fault && fault.kind === "empty-records") {
      // The list (a dotted path into the answer) holds `{}` after `{}` until the answer is
      // about `bytes` long: three bytes of text for each whole record the reader makes.
      const body = structuredClone(answer.body || {});
      const names = fault.list.split(".");
      let owner = body;
      for (const name of names.slice(0, -1)) owner = owner[name] = owner[name] || {};
      const room = (fault.bytes || 7 * 1024 * 1024) - JSON.stringify(body).length;
      owner[names.at(-1)] = Array.from({ length: Math.max(0, Math.floor(room / 3)) }, () => ({}));
      return send(res, { status: 200, body });
    }
    send(res, answer);
  };
  const server = process.argv.includes("--http2")
    ? http2.createSecureServer({ ...tls, allowHTTP1: true }, serve)
    : https.createServer(tls, serve);
  server.listen(port, "127.0.0.1", () => {
    console.log(`Velkora stand-in service on https://127.0.0.1:${port}`);
    console.log(`Certificate: ${path.join(stateDir, "cert.pem")}`);
    console.log(world.describe());
  });
  for (const signal of ["SIGINT", "SIGTERM"]) process.on(signal, () => process.exit(0));
}

main();
