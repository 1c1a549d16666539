// Pure formatting and reading of values: no page, no state. Unit-tested in Node
// (tests/page/unit/format.test.js), so nothing here may touch the document.

const DAY_MS = 86400000;

const list = (value) => (Array.isArray(value) ? value : []);
// A list of records: anything that is not an object is left out.
const records = (value) => list(value).filter((item) => item !== null && typeof item === "object");
const text = (value) => (value === undefined || value === null ? "" : String(value));
const number = (value) => (typeof value === "number" && Number.isFinite(value) ? value : 0);

// The browser sets Intl up on its first use, which takes it tens of milliseconds (its locale
// data): the formats, and the zone, are made when first wanted, so that this never holds up
// the page's first load, nor a first state that shows no dates or times.
function whenFirstWanted(make) {
  let made = false;
  let value;
  return () => {
    if (!made) {
      value = make();
      made = true;
    }
    return value;
  };
}

// The computer's IANA time zone as the browser reports it, or "" when it cannot.
Object.defineProperty(globalThis, "browserZone", {
  get: whenFirstWanted(() => {
    try {
      return new Intl.DateTimeFormat().resolvedOptions().timeZone || "";
    } catch {
      return "";
    }
  }),
});
const timeFormat = whenFirstWanted(
  () => new Intl.DateTimeFormat(undefined, { hour: "numeric", minute: "2-digit" }),
);
const weekdayFormat = whenFirstWanted(
  () => new Intl.DateTimeFormat(undefined, { weekday: "long" }),
);
const shortDateFormat = whenFirstWanted(
  () => new Intl.DateTimeFormat(undefined, { day: "numeric", month: "short" }),
);
const startDateFormat = whenFirstWanted(
  () => new Intl.DateTimeFormat(undefined, { weekday: "short", day: "numeric", month: "short" }),
);

const zoneFormats = new Map();

const pad = (n) => String(n).padStart(2, "0");

function fmt(sec) {
  const s = Math.floor(Math.max(0, Number(sec) || 0));
  return `${Math.floor(s / 3600)}:${pad(Math.floor((s % 3600) / 60))}:${pad(s % 60)}`;
}

function duration(sec) {
  const s = Math.floor(Math.max(0, number(sec)));
  if (s === 0) return "0m";
  if (s < 60) return "<1m";
  if (s < 3600) return `${Math.floor(s / 60)}m`;
  return `${Math.floor(s / 3600)}h ${pad(Math.floor((s % 3600) / 60))}m`;
}

function parseTime(iso) {
  return typeof iso === "string" && iso ? Date.parse(iso) : NaN;
}

function clock(iso) {
  const t = parseTime(iso);
  return Number.isFinite(t) ? timeFormat().format(t) : "";
}

// Two times of day. A range that crosses midnight would get two full dates from the
// locale's range form, so it takes the plain form, as where the browser has no range form.
function clockRange(from, to) {
  const a = parseTime(from);
  const b = parseTime(to);
  if (!Number.isFinite(a) || !Number.isFinite(b) || b < a) return "";
  if (sameDay(a, b)) {
    try {
      return timeFormat().formatRange(a, b);
    } catch {
      // falls through to the plain form
    }
  }
  return `${clock(from)}\u2013${clock(to)}`;
}

function localMidnight(t) {
  const day = new Date(t);
  day.setHours(0, 0, 0, 0);
  return day.getTime();
}

function sameDay(a, b) {
  return localMidnight(a) === localMidnight(b);
}

function dayLabel(iso, now = Date.now()) {
  const t = parseTime(iso);
  if (!Number.isFinite(t)) return "";
  const days = Math.round((localMidnight(now) - localMidnight(t)) / DAY_MS);
  if (days <= 0) return "Today";
  if (days === 1) return "Yesterday";
  if (days <= 6) return weekdayFormat().format(t);
  return shortDateFormat().format(t);
}

function zoneFormat(timeZone) {
  let format = zoneFormats.get(timeZone);
  if (!format) {
    format = new Intl.DateTimeFormat("en-US", {
      timeZone,
      hourCycle: "h23",
      year: "numeric",
      month: "numeric",
      day: "numeric",
      hour: "numeric",
      minute: "numeric",
      second: "numeric",
    });
    zoneFormats.set(timeZone, format);
  }
  return format;
}

// The instant at which `now`'s day began in the IANA zone `timeZone`; the computer's own
// midnight when there is no zone or it is unknown.
function startOfDayIn(now, timeZone) {
  if (!timeZone) return localMidnight(now);
  try {
    const format = zoneFormat(timeZone);
    const wall = (t) => {
      const p = {};
      for (const part of format.formatToParts(t)) p[part.type] = Number(part.value);
      return Date.UTC(p.year, p.month - 1, p.day, p.hour % 24, p.minute, p.second);
    };
    const zoneOffset = (t) => wall(t) - Math.floor(t / 1000) * 1000;
    const today = wall(now);
    const midnight = today - (((today % DAY_MS) + DAY_MS) % DAY_MS);
    const start = midnight - zoneOffset(midnight - zoneOffset(now));
    return Number.isFinite(start) ? start : localMidnight(now);
  } catch {
    return localMidnight(now);
  }
}

// Today's total while a timer runs, in seconds. The service's total counts stopped time only,
// and its day starts at midnight in the Time Tracker zone, so only the running part since then
// is added; a start that cannot be read adds nothing.
function todayTotal(stoppedSeconds, startedMs, nowMs, timeZone) {
  if (!Number.isFinite(startedMs)) return stoppedSeconds;
  return (
    stoppedSeconds +
    Math.max(0, (nowMs - Math.max(startedMs, startOfDayIn(nowMs, timeZone))) / 1000)
  );
}

// The running card's start label: the time of day, and the date too when the timer started
// before the computer's today; "" when the time cannot be read.
function startedLabel(iso, now = Date.now()) {
  const started = parseTime(iso);
  if (!Number.isFinite(started)) return "";
  return sameDay(started, now)
    ? `Started ${clock(iso)}`
    : `Started ${startDateFormat().format(started)}, ${clock(iso)}`;
}

// A project as the selects list it: its name, and its client in parentheses.
function projectLabel(project) {
  return project.client_name
    ? `${text(project.name)} (${project.client_name})`
    : text(project.name);
}

function sameWork(a, b) {
  return ["project_id", "activity_id", "description"].every((key) => text(a[key]) === text(b[key]));
}

// Whether two lists of records hold the same records, member for member, in the same order:
// a cheap look at tens of thousands of projects, against building as many options to compare.
function sameRecords(a, b) {
  if (!Array.isArray(a) || !Array.isArray(b) || a.length !== b.length) return false;
  for (let i = 0; i < a.length; ++i) {
    const x = a[i];
    const y = b[i];
    if (x === y) continue;
    if (!x || !y || typeof x !== "object" || typeof y !== "object") return false;
    const keys = Object.keys(x);
    if (keys.length !== Object.keys(y).length) return false;
    for (const key of keys) if (x[key] !== y[key]) return false;
  }
  return true;
}
