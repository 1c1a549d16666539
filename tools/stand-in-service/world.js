// The stand-in service's state and routes: users, sign-in codes, tokens, workspaces and their
// timers, with no I/O of its own (server.js does HTTP). handle(request) answers one request
// as {status, body}.
"use strict";

const crypto = require("node:crypto");

const HOUR = 3600;
const DAY = 24 * HOUR;
const DEVICE = "Time Tracker Windows";
// What POST /_dev/faults can queue; server.js acts them out.
const FAULT_KINDS = [
  "503",
  "401",
  "409",
  "delay",
  "delay-after",
  "drop-before",
  "drop-after",
  "oversized",
  "empty-records",
];

// What a fresh stand-in knows. Two users: Ann (plain) and Ben (two-step verification).
function seed() {
  const projects = [
    { id: "p-web", name: "Website relaunch", colour: "#2f6fde", client_name: "Northwind" },
    { id: "p-app", name: "Mobile app", colour: "#c2410c", client_name: "Northwind" },
    { id: "p-ops", name: "Operations", colour: "#15803d" },
    {
      id: "p-site",
      name: "On-site support",
      colour: "#7c3aed",
      client_name: "Contoso",
      location_policy: "required",
    },
  ];
  const activities = [
    { id: "a-dev", name: "Development" },
    { id: "a-design", name: "Design" },
    { id: "a-meet", name: "Meetings" },
    { id: "a-old", name: "Legacy support", is_archived: true },
  ];
  return {
    users: {
      "ann@example.com": { name: "Ann Example", workspaces: ["w-studio", "w-personal", "w-club"] },
      "ben@example.com": {
        name: "Ben Example",
        workspaces: ["w-studio"],
        twoFactor: { code: "246810", recovery: ["ABCD-EFGH", "IJKL-MNOP"] },
        accountsForbidden: true, // the account list answers 403
      },
    },
    workspaces: {
      "w-studio": {
        name: "Studio",
        slug: "studio",
        enabled: true,
        canEnable: false,
        timezone: "Europe/London",
        target: 8 * HOUR,
        projects,
        activities,
      },
      // Time Tracker off, and this user may turn it on.
      "w-personal": {
        name: "Personal",
        slug: "personal",
        personal: true,
        enabled: false,
        canEnable: true,
        timezone: "Europe/Berlin",
        target: 0,
        projects: projects.slice(2, 3),
        activities: [],
      },
      // Time Tracker off, and only an administrator may turn it on.
      "w-club": {
        name: "Running club",
        slug: "club",
        enabled: false,
        canEnable: false,
        timezone: "",
        target: 0,
        projects: [],
        activities: [],
      },
    },
  };
}

function iso(seconds) {
  return new Date(seconds * 1000).toISOString().replace(/\.\d{3}Z$/, "Z");
}

// A timer command's refusal when the timer changed since the caller read it.
function versionConflict() {
  return fail(
    409,
    "The timer changed on another device. Check it and try again.",
    "version_conflict",
  );
}

function fail(status, message, code) {
  const body = { message };
  if (code) body.code = code;
  return { status, body };
}

function newWorld({ log = () => {} } = {}) {
  let data = seed();
  let clockOffset = 0; // seconds added to the real clock (POST /_dev/clock)
  const now = () => Math.floor(Date.now() / 1000) + clockOffset;

  const codes = new Map(); // email -> {code, attempts, sentAt}
  const sends = new Map(); // email -> recent send times, for rate limiting
  const inbox = []; // every code sent: {email, code, at}
  const credentials = new Map(); // temporary credential -> {email, attempts, expires}
  const tokens = new Map(); // token -> {email, revoked}
  const commands = new Map(); // command_id -> the answer first given
  const timers = new Map(); // "email|workspace" -> {version, session, entries, recent}
  const faults = []; // {kind, path, delayMs}
  const received = []; // every change asked for with a token: {method, path, body}
  const timings = []; // how long the service spent on each API request: {path, ms}

  function timerOf(email, workspaceId) {
    const key = `${email}|${workspaceId}`;
    if (!timers.has(key)) timers.set(key, { version: 1, session: null, entries: [], recent: [] });
    return timers.get(key);
  }

  // `tracker` false: a connection token made without Time Tracker access.
  function issueToken(email, tracker = true) {
    const token = `vk_${crypto.randomBytes(24).toString("hex")}`;
    tokens.set(token, { email, revoked: false, tracker });
    return token;
  }

  function tokenOf(token) {
    const entry = tokens.get(token);
    return entry && !entry.revoked ? entry : null;
  }

  // ---- sign-in ----

  function sendCode({ body }) {
    const email = String((body && body.email) || "")
      .trim()
      .toLowerCase();
    const recent = (sends.get(email) || []).filter((t) => t > now() - 60);
    if (recent.length >= 5) return fail(429, "Too many codes requested. Wait a minute.");
    sends.set(email, [...recent, now()]);
    if (data.users[email]) {
      const code = String(crypto.randomInt(0, 1000000)).padStart(6, "0");
      codes.set(email, { code, attempts: 0, sentAt: now() });
      inbox.push({ email, code, at: iso(now()) });
      log(`Email code for ${email}: ${code}`);
    }
    return {
      status: 200,
      body: { message: `If ${email} has an account, a 6-digit code is on its way.` },
    };
  }

  function signedIn(email) {
    const user = data.users[email];
    return { status: 200, body: { token: issueToken(email), account: { id: user.workspaces[0] } } };
  }

  function verifyCode({ body }) {
    const email = String((body && body.email) || "");
    const entry = codes.get(email);
    if (!body || body.device_name !== DEVICE) return fail(422, "Unknown device.");
    if (!entry || entry.sentAt < now() - 15 * 60)
      return fail(422, "That code has expired. Ask for a new one.", "code_expired");
    if (++entry.attempts > 5) return fail(429, "Too many attempts.");
    if (body.code !== entry.code)
      return {
        status: 422,
        body: {
          message: "The given data was invalid.",
          errors: { code: ["That code is not right. Check the email and try again."] },
        },
      };
    codes.delete(email);
    const user = data.users[email];
    if (user.twoFactor) {
      const credential = crypto.randomBytes(16).toString("hex");
      credentials.set(credential, { email, attempts: 0, expires: now() + 10 * 60 });
      return {
        status: 200,
        body: {
          two_factor_required: true,
          temporary_credential: credential,
          message: "Enter the 6-digit code from your authenticator app (the stand-in's is 246810).",
        },
      };
    }
    return signedIn(email);
  }

  function verifyTwoFactor({ body }) {
    const entry = credentials.get(body && body.temporary_credential);
    if (!entry || entry.expires < now())
      return fail(422, "Your sign-in took too long. Start again.", "credential_expired");
    const user = data.users[entry.email];
    if (!user) return fail(422, "That account no longer exists.", "user_not_found");
    if (++entry.attempts > 5) {
      credentials.delete(body.temporary_credential);
      return fail(422, "Too many wrong codes. Start again.", "too_many_attempts");
    }
    if (typeof body.recovery_code === "string") {
      const at = user.twoFactor.recovery.indexOf(body.recovery_code.toUpperCase());
      if (at < 0) return fail(422, "That recovery code is not right.", "invalid_code");
      user.twoFactor.recovery.splice(at, 1); // each works once
    } else if (body.code !== user.twoFactor.code) {
      return fail(422, "That code is not right.", "invalid_code");
    }
    credentials.delete(body.temporary_credential);
    return signedIn(entry.email);
  }

  function accountItem(id) {
    const w = data.workspaces[id];
    const item = { id, name: w.name, slug: w.slug };
    if (w.personal) item.is_personal = true;
    return item;
  }

  function accounts({ email }) {
    if (data.users[email].accountsForbidden)
      return fail(403, "Listing workspaces is not allowed for this sign-in.");
    return { status: 200, body: { data: data.users[email].workspaces.map(accountItem) } };
  }

  function logout({ token }) {
    tokens.get(token).revoked = true;
    return { status: 204 };
  }

  // ---- workspace ----

  function workspacePayload(email, id) {
    const w = data.workspaces[id];
    const timer = timerOf(email, id);
    const payload = {
      account: accountItem(id),
      module: { enabled: w.enabled, can_enable: w.canEnable },
    };
    if (!w.enabled) return payload;
    const midnight = now() - (now() % DAY);
    const entries = timer.entries.filter((e) => e.ended >= midnight);
    payload.settings = { timezone: w.timezone, daily_target_seconds: w.target };
    payload.timer = {
      active: timer.session !== null,
      state_version: timer.version,
      server_time: iso(now()),
      session: timer.session && sessionOut(w, timer.session),
    };
    payload.projects = w.projects;
    payload.activities = w.activities;
    payload.today = {
      date: iso(now()).slice(0, 10),
      total_seconds: entries.reduce((sum, e) => sum + (e.ended - e.started), 0),
      entries: entries.map((e) => entryOut(w, e)).reverse(),
    };
    payload.user = { name: data.users[email].name, email };
    payload.recent = timer.recent;
    return payload;
  }

  function projectOf(w, id) {
    return w.projects.find((p) => p.id === id);
  }

  function sessionOut(w, s) {
    const p = projectOf(w, s.project_id) || {};
    const a = w.activities.find((x) => x.id === s.activity_id) || {};
    return {
      id: s.id,
      project_id: s.project_id,
      project_name: p.name,
      project_colour: p.colour,
      activity_id: s.activity_id,
      activity_name: a.name,
      description: s.description,
      started_at: iso(s.started),
    };
  }

  function entryOut(w, e) {
    const p = projectOf(w, e.project_id) || {};
    return {
      id: e.id,
      project_id: e.project_id,
      project_name: p.name,
      project_colour: p.colour,
      activity_id: e.activity_id,
      description: e.description,
      started_at: iso(e.started),
      ended_at: iso(e.ended),
      duration_seconds: e.ended - e.started,
    };
  }

  // The workspace a request names, if this user may open it.
  function workspaceFor(email, id) {
    const ids = data.users[email].workspaces;
    if (!id) return { id: ids[0] };
    if (!data.workspaces[id]) return { error: fail(404, "That workspace does not exist.") };
    if (!ids.includes(id)) return { error: fail(403, "You are not a member of that workspace.") };
    return { id };
  }

  function workspace({ email, query }) {
    const found = workspaceFor(email, query.get("account_id"));
    return found.error || { status: 200, body: workspacePayload(email, found.id) };
  }

  function enable({ email, body }) {
    const found = workspaceFor(email, body && body.account_id);
    if (found.error) return found.error;
    const w = data.workspaces[found.id];
    if (!w.enabled && !w.canEnable)
      return fail(403, "Only an administrator can turn on Time Tracker for this workspace.");
    w.enabled = true;
    return { status: 204 };
  }

  // ---- timer commands ----

  function finishSession(timer, ended, warnings) {
    const s = timer.session;
    if (ended - s.started > 16 * HOUR) warnings.push("long_session");
    timer.entries.push({
      id: `e-${crypto.randomBytes(6).toString("hex")}`,
      project_id: s.project_id,
      activity_id: s.activity_id,
      description: s.description,
      started: s.started,
      ended,
    });
    timer.recent = [
      {
        project_id: s.project_id,
        activity_id: s.activity_id,
        description: s.description,
        last_used_at: iso(ended),
      },
      ...timer.recent.filter(
        (r) =>
          r.project_id !== s.project_id ||
          r.activity_id !== s.activity_id ||
          r.description !== s.description,
      ),
    ].slice(0, 10);
    timer.session = null;
  }

  function command(kind, { email, body }) {
    if (!body || typeof body.command_id !== "string" || typeof body.expected_version !== "number") {
      return fail(422, "A timer command needs command_id and expected_version.");
    }
    if (commands.has(body.command_id)) return commands.get(body.command_id); // the same answer again
    const found = workspaceFor(email, body.account_id);
    if (found.error) return found.error;
    const w = data.workspaces[found.id];
    if (!w.enabled)
      return fail(403, "Time Tracker is not turned on for this workspace.", "module_disabled");
    const timer = timerOf(email, found.id);
    if (body.expected_version !== timer.version) return versionConflict();
    const warnings = [];
    let at = now();
    if (typeof body.client_occurred_at === "string") {
      const asked = Math.floor(Date.parse(body.client_occurred_at) / 1000);
      if (Number.isFinite(asked) && asked < now() - DAY) {
        return fail(422, "That moment is too long ago to record.", "occurred_at_too_old");
      }
      if (Number.isFinite(asked) && asked <= now()) at = asked;
    }
    if (kind === "start" || kind === "switch") {
      const project = projectOf(w, body.project_id);
      if (!project) return fail(422, "Choose a project first.");
      if (project.location_policy && project.location_policy !== "off")
        return fail(422, "This project needs your location.");
      if (
        body.activity_id &&
        !w.activities.some((a) => a.id === body.activity_id && !a.is_archived)
      ) {
        return fail(422, "That activity is no longer available.");
      }
      if (kind === "start" && timer.session)
        return fail(409, "A timer is already running.", "timer_running");
      if (kind === "switch") {
        if (!timer.session || timer.session.id !== body.session_id)
          return fail(409, "That timer is no longer running.");
        finishSession(timer, at, warnings);
      }
      const last = timer.entries[timer.entries.length - 1];
      if (last && last.ended > at) warnings.push("overlaps_entry");
      timer.session = {
        id: `s-${crypto.randomBytes(6).toString("hex")}`,
        project_id: project.id,
        activity_id: body.activity_id || "",
        description: body.description || "",
        started: at,
      };
    } else {
      if (!timer.session || timer.session.id !== body.session_id)
        return fail(409, "That timer is no longer running.");
      if (kind === "stop") {
        finishSession(timer, at, warnings);
      } else {
        const s = timer.session;
        if ("project_id" in body) {
          if (!projectOf(w, body.project_id)) return fail(422, "Choose a project first.");
          s.project_id = body.project_id;
        }
        if ("activity_id" in body) s.activity_id = body.activity_id || "";
        if ("description" in body) s.description = body.description || "";
      }
    }
    timer.version += 1;
    const answer = {
      status: 200,
      body: { timer: { active: timer.session !== null, state_version: timer.version }, warnings },
    };
    commands.set(body.command_id, answer);
    return answer;
  }

  // ---- routes ----

  const signInRoutes = {
    "POST /api/v1/auth/mobile/email-code/send": sendCode,
    "POST /api/v1/auth/mobile/email-code/verify": verifyCode,
    "POST /api/v1/auth/mobile/two-factor/verify": verifyTwoFactor,
  };
  const tokenRoutes = {
    "GET /api/v1/auth/mobile/accounts": accounts,
    "POST /api/v1/auth/mobile/logout": logout,
    "GET /api/v1/mobile/time-tracker/workspace": workspace,
    "POST /api/v1/mobile/time-tracker/enable": enable,
    "POST /api/v1/mobile/time-tracker/timer/start": (r) => command("start", r),
    "POST /api/v1/mobile/time-tracker/timer/switch": (r) => command("switch", r),
    "POST /api/v1/mobile/time-tracker/timer/stop": (r) => command("stop", r),
    "PATCH /api/v1/mobile/time-tracker/timer": (r) => command("change", r),
  };
  const devRoutes = {
    "GET /_dev/inbox": ({ query }) => ({
      status: 200,
      body: { data: inbox.filter((m) => !query.get("email") || m.email === query.get("email")) },
    }),
    // {"seconds": n}: moves the service's clock n seconds on (or back).
    "POST /_dev/clock": ({ body }) => {
      clockOffset += Number((body && body.seconds) || 0);
      return { status: 200, body: { server_time: iso(now()) } };
    },
    // {"email": …, "tracker": false}: a connection token, as the website makes them.
    "POST /_dev/tokens": ({ body }) => {
      const email = String((body && body.email) || "");
      if (!data.users[email]) return fail(404, "No such user.");
      return { status: 200, body: { token: issueToken(email, !(body && body.tracker === false)) } };
    },
    // What the changing routes received, oldest first: {method, path, body}.
    "GET /_dev/received": () => ({ status: 200, body: { data: received } }),
    // Back to the first start: the seed data, no codes, tokens, timers, faults or clock offset.
    "POST /_dev/reset": () => {
      data = seed();
      clockOffset = 0;
      for (const store of [codes, sends, credentials, tokens, commands, timers]) store.clear();
      for (const store of [inbox, faults, received]) store.length = 0;
      return { status: 204 };
    },
    // {"kind": one of FAULT_KINDS, "count": n, "path": only requests to this path, "delay_ms": n,
    //  "bytes": n, "list": a list member of the answer, as "today.entries"}
    "POST /_dev/faults": ({ body }) => {
      if (!body || !FAULT_KINDS.includes(body.kind))
        return fail(422, `kind must be one of ${FAULT_KINDS.join(", ")}.`);
      const count = Number(body.count || 1);
      for (let i = 0; i < count; ++i)
        faults.push({
          kind: body.kind,
          path: body.path || "",
          delayMs: Number(body.delay_ms || 0),
          bytes: Number(body.bytes || 0),
          list: String(body.list || "projects"),
        });
      return { status: 200, body: { queued: faults.length } };
    },
    // {"email", "workspace", "projects": n, "activities": n, "recent": n, "names"}: a large
    // workspace for benchmarks: n more projects and activities, and n recent items for that
    // user. Names "short" are as numbered projects often are ("P123", no client or colour);
    // "long" are 40-odd characters, as people name projects.
    "POST /_dev/bulk": ({ body }) => {
      const w = data.workspaces[body.workspace];
      if (!w || !data.users[body.email]) return fail(404, "No such user or workspace.");
      const count = (name) => Math.max(0, Number(body[name] || 0));
      w.projects = [
        ...w.projects,
        ...Array.from({ length: count("projects") }, (_, i) =>
          body.names === "short"
            ? { id: `p${i}`, name: `P${i}` }
            : {
                id: `p-bulk-${i}`,
                name:
                  body.names === "long"
                    ? `Website relaunch, phase ${i}, for the client`
                    : `Project number ${i}`,
                colour: "#2f6fde",
                client_name: `Client ${i % 50}`,
              },
        ),
      ];
      w.activities = [
        ...w.activities,
        ...Array.from({ length: count("activities") }, (_, i) => ({
          id: `a-bulk-${i}`,
          name: `Activity number ${i}`,
        })),
      ];
      timerOf(body.email, body.workspace).recent = Array.from(
        { length: count("recent") },
        (_, i) => ({
          project_id: `p-bulk-${i % Math.max(1, count("projects"))}`,
          description: `Recent work ${i}`,
          last_used_at: iso(now() - i * 60),
        }),
      );
      return { status: 204 };
    },
    // The time spent on each API request since the last call, from its body read to its
    // answer handed to the socket: {path, ms}. Clears the list.
    "GET /_dev/timings": () => ({ status: 200, body: { data: timings.splice(0) } }),
    // The faults no request has taken yet, in the order they will be taken: {kind, path, delay_ms}.
    "GET /_dev/faults": () => ({
      status: 200,
      body: { data: faults.map((f) => ({ kind: f.kind, path: f.path, delay_ms: f.delayMs })) },
    }),
  };

  function handle(request) {
    const key = `${request.method} ${request.path}`;
    if (devRoutes[key]) return devRoutes[key](request);
    if (signInRoutes[key]) return signInRoutes[key](request);
    if (tokenRoutes[key]) {
      const token = tokenOf(request.token);
      if (!token) return fail(401, "Unauthenticated.");
      if (!token.tracker && request.path.startsWith("/api/v1/mobile/time-tracker/")) {
        return fail(403, "This token has no Time Tracker access.", "insufficient_scope");
      }
      if (request.method !== "GET")
        received.push({ method: request.method, path: request.path, body: request.body });
      return tokenRoutes[key]({ ...request, email: token.email });
    }
    return fail(404, "Not found.");
  }

  // The next fault queued for this request, if any. Control routes are never faulted.
  function takeFault(request) {
    if (request.path.startsWith("/_dev/")) return null;
    const at = faults.findIndex((f) => !f.path || f.path === request.path);
    return at < 0 ? null : faults.splice(at, 1)[0];
  }

  function describe() {
    return [
      "Sign in with ann@example.com (or ben@example.com, two-step: code 246810, recovery codes ABCD-EFGH, IJKL-MNOP).",
      "Email codes are printed here and listed at GET /_dev/inbox; POST /_dev/tokens makes connection tokens.",
    ].join("\n");
  }

  function recordTiming(path, ms) {
    if (!path.startsWith("/_dev/")) timings.push({ path, ms });
  }

  return { handle, takeFault, recordTiming, describe, versionConflict };
}

module.exports = { newWorld };
