// The page's pure formatting functions, run in Node without a browser: format.js is loaded
// into a context of its own, in a time zone and locale the test chooses.
"use strict";

const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { before, describe, test } = require("node:test");
const vm = require("node:vm");

const SOURCE = fs.readFileSync(
  path.resolve(__dirname, "..", "..", "..", "src", "page", "script", "format.js"),
  "utf8",
);

// The script's functions as they run in a page whose computer is in `timeZone` and whose
// browser speaks `locale`. Node reads TZ again whenever it is set.
function loadFormat(timeZone, locale) {
  process.env.TZ = timeZone;
  class LocaleDateTimeFormat extends Intl.DateTimeFormat {
    constructor(locales, options) {
      super(locales === undefined ? locale : locales, options);
    }
  }
  const context = vm.createContext({
    Intl: Object.create(Intl, { DateTimeFormat: { value: LocaleDateTimeFormat } }),
  });
  vm.runInContext(`"use strict";\n${SOURCE}`, context, { filename: "format.js" });
  return vm.runInContext(
    "({ fmt, duration, clock, clockRange, dayLabel, startOfDayIn, startedLabel, todayTotal, projectLabel, sameWork, sameRecords, browserZone })",
    context,
  );
}

// A group of tests against the script as loaded for `timeZone` and `locale` (loaded when the
// group starts: its date formats keep the zone that was current when they were made).
function suite(name, timeZone, locale, body) {
  describe(name, () => {
    const f = {};
    before(() => Object.assign(f, loadFormat(timeZone, locale)));
    body(f);
  });
}

// ICU puts thin and narrow no-break spaces in times and ranges; the cases write plain ones.
const plainSpaces = (value) =>
  typeof value === "string" ? value.replace(/[\u00a0\u2009\u202f]/g, " ") : value;

// Runs `fn` over each case's inputs and compares with its output, naming the case on failure.
function table(fn, cases) {
  for (const [inputs, expected] of cases) {
    assert.deepEqual(
      plainSpaces(fn(...inputs)),
      expected,
      `${fn.name}(${inputs.map((i) => JSON.stringify(i)).join(", ")})`,
    );
  }
}

suite("numbers", "UTC", "en-US", (f) => {
  test("duration: totals in hours and minutes, never negative", () =>
    table(
      (...args) => f.duration(...args),
      [
        [[0], "0m"],
        [[undefined], "0m"],
        [[null], "0m"],
        [["600"], "0m"],
        [[NaN], "0m"],
        [[Infinity], "0m"],
        [[-5], "0m"],
        [[1], "<1m"],
        [[59], "<1m"],
        [[59.9], "<1m"],
        [[60], "1m"],
        [[600], "10m"],
        [[3599], "59m"],
        [[3600], "1h 00m"],
        [[3900], "1h 05m"],
        [[443045], "123h 04m"],
      ],
    ));

  test("fmt: the running clock, hours neither padded nor capped", () =>
    table(
      (...args) => f.fmt(...args),
      [
        [[0], "0:00:00"],
        [[-3], "0:00:00"],
        [[undefined], "0:00:00"],
        [[1.9], "0:00:01"],
        [[3909], "1:05:09"],
        [[359999], "99:59:59"],
        [[360000], "100:00:00"],
        [[443045], "123:04:05"],
      ],
    ));
});

suite("times of day in New York, in American English", "America/New_York", "en-US", (f) => {
  test("clock", () =>
    table(
      (...args) => f.clock(...args),
      [
        [["2026-01-01T14:05:00Z"], "9:05 AM"],
        [["2026-07-01T00:30:00-04:00"], "12:30 AM"],
        [["soon"], ""],
        [[""], ""],
        [[undefined], ""],
        [[1767276300000], ""],
      ],
    ));

  test("clockRange: the locale's range within a day, two plain times across midnight", () =>
    table(
      (...args) => f.clockRange(...args),
      [
        [["2026-01-01T14:12:00Z", "2026-01-01T15:05:00Z"], "9:12 – 10:05 AM"],
        [["2026-01-01T14:12:00Z", "2026-01-01T18:05:00Z"], "9:12 AM – 1:05 PM"],
        [["2026-01-01T14:12:00Z", "2026-01-01T14:12:00Z"], "9:12 AM"],
        // 11:30 PM on the 1st to 12:30 AM on the 2nd, local time.
        [["2026-01-02T04:30:00Z", "2026-01-02T05:30:00Z"], "11:30 PM\u201312:30 AM"],
        [["2026-01-02T15:05:00Z", "2026-01-01T14:12:00Z"], ""],
        [["x", "2026-01-01T14:12:00Z"], ""],
        [["2026-01-01T14:12:00Z", ""], ""],
      ],
    ));

  test("startedLabel: the date only when the timer started before today", () => {
    const now = Date.parse("2026-10-12T15:00:00-04:00");
    table(
      (iso) => f.startedLabel(iso, now),
      [
        [["2026-10-12T09:15:00-04:00"], "Started 9:15 AM"],
        [["2026-10-12T00:00:00-04:00"], "Started 12:00 AM"],
        [["2026-10-11T23:30:00-04:00"], "Started Sun, Oct 11, 11:30 PM"],
        [["garbage"], ""],
      ],
    );
  });

  test("browserZone is the computer's zone", () => assert.equal(f.browserZone, "America/New_York"));
});

suite("days in Berlin, in British English", "Europe/Berlin", "en-GB", (f) => {
  test("dayLabel counts calendar days across daylight-saving changes", () => {
    // The day after the clocks went forward.
    const now = Date.parse("2026-03-30T10:00:00+02:00");
    table(
      (iso) => f.dayLabel(iso, now),
      [
        [["2026-03-30T00:00:00+02:00"], "Today"],
        [["2026-04-02T09:00:00+02:00"], "Today"],
        [["2026-03-29T00:30:00+01:00"], "Yesterday"], // a 23-hour day
        [["2026-03-28T12:00:00+01:00"], "Saturday"],
        [["2026-03-24T23:59:00+01:00"], "Tuesday"],
        [["2026-03-23T12:00:00+01:00"], "23 Mar"],
        [["2025-10-26T12:00:00+01:00"], "26 Oct"],
        [["not a time"], ""],
        [[undefined], ""],
      ],
    );
  });

  test("todayTotal adds only the running part since the zone's midnight", () => {
    const now = Date.parse("2026-06-02T10:00:00+02:00");
    table(
      (stopped, started, zone) => f.todayTotal(stopped, Date.parse(started), now, zone),
      [
        // Started at 09:00 today: an hour runs on top of the stopped time.
        [[600, "2026-06-02T09:00:00+02:00", "Europe/Berlin"], 600 + 3600],
        // Started at 23:30 yesterday in the zone: only the ten hours since its midnight count.
        [[0, "2026-06-01T23:30:00+02:00", "Europe/Berlin"], 10 * 3600],
        // In New York it is still 04:00, and the timer started at 17:30 the day before there.
        [[0, "2026-06-01T23:30:00+02:00", "America/New_York"], 4 * 3600],
        // No zone: the computer's midnight (Berlin here).
        [[0, "2026-06-01T23:30:00+02:00", ""], 10 * 3600],
        // A start after now (clocks out of step) adds nothing; one that cannot be read neither.
        [[120, "2026-06-02T11:00:00+02:00", "Europe/Berlin"], 120],
        [[120, "soon", "Europe/Berlin"], 120],
      ],
    );
  });

  test("startOfDayIn: the zone's midnight, or the computer's without a zone it knows", () => {
    const cases = [
      // The day the clocks go forward: midnight was still at +01:00, 23 hours before the next.
      ["2026-03-29T15:00:00Z", "Europe/Berlin", "2026-03-28T23:00:00.000Z"],
      // The day they go back in New York: 25 hours long, midnight at -04:00.
      ["2026-11-01T20:00:00Z", "America/New_York", "2026-11-01T04:00:00.000Z"],
      ["2026-06-01T12:00:00Z", "Asia/Kolkata", "2026-05-31T18:30:00.000Z"],
      ["2026-06-01T23:30:00Z", "Pacific/Auckland", "2026-06-01T12:00:00.000Z"],
      // A time exactly at the zone's midnight begins its own day.
      ["2026-06-01T04:00:00Z", "America/New_York", "2026-06-01T04:00:00.000Z"],
      ["2026-06-01T12:00:00Z", "", "2026-05-31T22:00:00.000Z"],
      ["2026-06-01T12:00:00Z", "Mars/Olympus_Mons", "2026-05-31T22:00:00.000Z"],
    ];
    table(
      (now, zone) => new Date(f.startOfDayIn(Date.parse(now), zone)).toISOString(),
      cases.map(([now, zone, out]) => [[now, zone], out]),
    );
  });
});

suite("work", "UTC", "en-US", (f) => {
  test("projectLabel names the client in parentheses", () =>
    table(
      (...args) => f.projectLabel(...args),
      [
        [[{ name: "Website", client_name: "Acme" }], "Website (Acme)"],
        [[{ name: "Website", client_name: "" }], "Website"],
        [[{ name: "Website" }], "Website"],
        [[{}], ""],
      ],
    ));

  test("sameRecords compares lists member for member, in order", () => {
    const web = { id: "p1", name: "Web", client_name: "Acme" };
    table(
      (...args) => f.sameRecords(...args),
      [
        [[[], []], true],
        [
          [
            [web, { id: "p2" }],
            [{ ...web }, { id: "p2" }],
          ],
          true,
        ],
        [[[web], [{ ...web, name: "Website" }]], false],
        [[[web], [{ id: "p1", name: "Web" }]], false], // a member gone
        [[[{ id: "p1", name: "Web" }], [web]], false], // a member added
        [
          [
            [web, { id: "p2" }],
            [{ id: "p2" }, web],
          ],
          false,
        ], // the order
        [[[web], [web, web]], false],
        [[undefined, []], false], // no list before: drawn afresh
        [[[null], [null]], true],
        [[[null], [{}]], false],
      ],
    );
  });

  test("sameWork compares project, activity and description, missing as empty", () =>
    table(
      (...args) => f.sameWork(...args),
      [
        [
          [
            { project_id: "p", activity_id: "a", description: "x" },
            { project_id: "p", activity_id: "a", description: "x", id: 1 },
          ],
          true,
        ],
        [[{ project_id: "p" }, { project_id: "p", activity_id: null, description: "" }], true],
        [
          [
            { project_id: "p", description: "x" },
            { project_id: "p", description: "y" },
          ],
          false,
        ],
        [[{ project_id: "p", activity_id: "a" }, { project_id: "p" }], false],
        [[{ project_id: "p" }, { project_id: "q" }], false],
      ],
    ));
});
