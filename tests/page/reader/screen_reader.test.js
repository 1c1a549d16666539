// What a blind user hears: Orca reading the program's own app window (Debian's Chromium, started
// by the program, with its accessibility on) through the desktop's accessibility bus, while a
// day is walked by keyboard alone. After each step the test checks what Orca said and where
// Orca's focus is, which must be the control the keys now go to.
"use strict";

const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { after, before, test } = require("node:test");
const puppeteer = require("puppeteer-core");

const { lastCode, service, startProgram, startStandIn, stop, waitFor } = require("../support");
const { BROWSER, appPage, focusWindow, startDesktop } = require("./desktop");

const limit = { timeout: 240000 };
const STOP = "/api/v1/mobile/time-tracker/timer/stop";
const WAITING = "Your last timer action has not reached Velkora";
const FIREFOX = process.env.VELKORA_FIREFOX || "/usr/bin/firefox-esr";

let standIn;
let dir;
before(async () => {
  standIn = startStandIn();
  await standIn.ready;
  await service("POST", "/_dev/reset");
  dir = fs.mkdtempSync(path.join(os.tmpdir(), "velkora-reader-"));
});
after(() => {
  stop(standIn && standIn.child);
  fs.rmSync(dir, { recursive: true, force: true });
});

// How Orca names the controls the walk puts the focus on.
const ORCA = {
  email: "[entry | Work email]",
  code: "[entry | 6-digit code]",
  description: "[entry | What are you working on?]",
  stop: "[push button | Stop timer]",
  "menu-button": "[push button | Settings]",
  retry: "[push button | Try Again]",
  refresh: "[menu item | Refresh now]",
  // The workspace menu's button is named by the workspace.
  "account-button": /^\[push button \| (Studio|Personal) Time Tracker\]$/,
  Studio: "[radio menu item | Studio]",
  Personal: "[radio menu item | Personal]",
  disconnect: "[menu item | Sign out]",
  "ask-no": "[push button | Cancel]",
  "ask-yes": "[push button | Sign Out]",
};

// A desktop in `name` under the run's folder and the program started on it, with `options` for
// `startProgram`, for test `t`. `ends(browser)` has a browser connected to by the test closed
// first when the test ends; ending the desktop then ends every process on it, the program and
// its window among them, before the program's home is removed.
async function programOnDesktop(t, name, options = {}) {
  const desktop = await startDesktop(path.join(dir, name));
  let program;
  let browser;
  t.after(async () => {
    if (browser) await browser.close().catch(() => {});
    await desktop.stop();
    if (program) program.stop();
  });
  program = await startProgram(path.join(desktop.dir, "program"), {
    ...options,
    desktop: desktop.env,
  });
  return { desktop, program, ends: (connected) => (browser = connected) };
}

// The steps of a walk by keyboard through `page` (Playwright's or Puppeteer's) on `desktop`, for
// test `t`: `step(name, act, {says, focus, never})` and `backTo(id)`.
function walk(t, desktop, page) {
  // Whether Orca's focus is on the control `id`.
  const orcaOn = (id) => {
    const name = ORCA[id];
    return name instanceof RegExp ? name.test(desktop.log.focus()) : desktop.log.focus() === name;
  };
  // A control's id, else (a workspace in its menu) its text.
  const focused = () =>
    page.evaluate(
      () => document.activeElement.id || document.activeElement.textContent.trim() || "BODY",
    );
  // What Orca says from `mark` on, once it has said all of `says` and then nothing new for
  // 1.5 s (a user waits to hear the end before pressing on).
  const heardFrom = async (mark, says, after) => {
    let heard = [];
    let quietSince = Date.now();
    await waitFor(
      `Orca to say ${JSON.stringify(says)} after ${after}`,
      () => {
        const now = desktop.log.said(mark);
        if (now.length !== heard.length) quietSince = Date.now();
        heard = now;
        return (
          says.every((s) => heard.some((h) => h.includes(s))) && Date.now() - quietSince > 1500
        );
      },
      20000,
    ).catch((error) => {
      throw new Error(`${error.message}; it said ${JSON.stringify(heard)}`);
    });
    return heard;
  };
  // Runs `act` and waits for what Orca says (see `heardFrom`); checks that the keys go to
  // `focus` and Orca's focus is there too, and that nothing it said matches `never`. Returns
  // what it said.
  const step = async (name, act, { says = [], focus, never = /combo box/ }) => {
    const mark = desktop.log.mark();
    await act();
    const heard = await heardFrom(mark, says, name);
    t.diagnostic(`${name}: Orca said ${JSON.stringify(heard)}; its focus: ${desktop.log.focus()}`);
    assert.equal(await focused(), focus, `where the keys go after ${name}`);
    assert.ok(orcaOn(focus), `Orca's focus after ${name}: ${desktop.log.focus()}`);
    const stray = heard.filter((h) => never.test(h));
    assert.deepEqual(stray, [], `what Orca should not have said after ${name}`);
    return heard;
  };
  // Presses Shift+Tab until the keys go to `id`, and waits until Orca has followed and said so.
  const backTo = async (id) => {
    const mark = desktop.log.mark();
    for (let i = 0; i < 12 && (await focused()) !== id; i++) {
      desktop.key("shift+Tab");
      await new Promise((resolve) => setTimeout(resolve, 150));
    }
    assert.equal(await focused(), id);
    await waitFor(`Orca's focus on ${id}`, () => orcaOn(id));
    await heardFrom(mark, [], `moving to ${id}`);
  };

  return { step, backTo };
}

test(
  "Orca hears each outcome, and a redraw moves neither its focus nor its voice",
  limit,
  async (t) => {
    const { desktop, program, ends } = await programOnDesktop(t, "desktop", { browser: BROWSER });

    // The page, through DevTools, to read where the keys go and to move its clock.
    const { browser, page } = await appPage(program);
    ends(browser);
    // The page's timers run on a clock the test can move on, so that the minute's reload comes
    // when the walk wants it; until then they run in real time.
    await page.clock.install();
    await page.reload();
    await page.waitForSelector("#signin:not([hidden])");
    await focusWindow(desktop, "^Velkora Time Tracker$");

    const { step, backTo } = walk(t, desktop, page);

    await step("tabbing into the sign-in screen", async () => {}, { focus: "email" });
    await step(
      "asking for a code",
      async () => {
        desktop.type("ann@example.com");
        desktop.key("Return");
      },
      { focus: "code" },
    );
    await step(
      "signing in",
      async () => {
        desktop.type(await lastCode("ann@example.com"));
        desktop.key("Return");
      },
      { says: ["Signed in as ann@example.com"], focus: "description" },
    );

    await step(
      "starting by keyboard",
      async () => {
        desktop.type("Write the report");
        desktop.key("Return");
      },
      {
        says: ["Timer running: Write the report"],
        focus: "description",
        never: /combo box|Website/,
      },
    );

    let loads = 0;
    page.on("requestfinished", (r) => {
      if (r.url().endsWith("/api") && JSON.parse(r.postData() || "{}").action === "load")
        loads += 1;
    });
    const heard = await step(
      "the minute's reload",
      async () => {
        const before = loads;
        await page.clock.fastForward(60000);
        await waitFor("the reload", () => loads > before);
      },
      { focus: "description", never: /./ },
    );
    assert.deepEqual(heard, []);

    // A stop the service does not confirm waits, and its banner says so, once.
    await backTo("stop");
    await service("POST", "/_dev/faults", { kind: "503", path: STOP });
    const waiting = await step("a stop left waiting", async () => desktop.key("Return"), {
      says: [WAITING],
      focus: "stop",
    });
    assert.equal(waiting.filter((h) => h.includes(WAITING)).length, 1, JSON.stringify(waiting));
    await backTo("retry");
    await step("trying the stop again", async () => desktop.key("Return"), {
      says: ["Timer stopped: Write the report"],
      focus: "description",
    });

    // Refresh now, with the service out of reach (the client tries a dropped request once more).
    await backTo("menu-button");
    await step("opening Settings", async () => desktop.key("Return"), { focus: "refresh" });
    await service("POST", "/_dev/faults", { kind: "drop-before", count: 2 });
    await step("a refresh that fails", async () => desktop.key("Return"), {
      says: ["Could not reach Velkora. Check your internet connection."],
      focus: "menu-button",
    });

    // Another workspace from its menu, and signing out: each is told in words.
    await backTo("account-button");
    await step("opening the workspaces", async () => desktop.key("Return"), { focus: "Studio" });
    await step("to the next workspace", async () => desktop.key("Down"), { focus: "Personal" });
    await step("choosing it", async () => desktop.key("Return"), {
      says: ["Workspace: Personal"],
      focus: "account-button",
    });
    await backTo("menu-button");
    await step("opening Settings again", async () => desktop.key("Return"), { focus: "refresh" });
    await step("to Sign out", async () => desktop.key("Down"), { focus: "disconnect" });
    await step("asking to sign out", async () => desktop.key("Return"), { focus: "ask-no" });
    await step("to Sign Out", async () => desktop.key("Tab"), { focus: "ask-yes" });
    await step("signing out", async () => desktop.key("Return"), {
      says: ["Signed out."],
      focus: "email",
    });
  },
);

// Firefox, the default browser the page falls back to on Linux, exposes the page to Orca through
// the same accessibility bus: the outcomes of a start and a stop are heard there too.
test("in Firefox too, Orca hears a timer start and stop", limit, async (t) => {
  const { desktop, program, ends } = await programOnDesktop(t, "firefox");
  await service("POST", "/_dev/reset");
  const { body } = await service("POST", "/_dev/tokens", { email: "ann@example.com" });
  const browser = ends(
    await puppeteer.launch({
      browser: "firefox",
      executablePath: FIREFOX,
      headless: false,
      userDataDir: path.join(desktop.dir, "firefox-profile"),
      // Firefox turns its accessibility on for the desktop's screen reader.
      env: { ...desktop.env, GNOME_ACCESSIBILITY: "1" },
      extraPrefsFirefox: { "browser.shell.checkDefaultBrowser": false },
    }),
  );
  const page = (await browser.pages())[0] || (await browser.newPage());
  await page.goto(program.url);
  await page.waitForSelector("#signin:not([hidden])");
  await page.click(".fallback summary");
  await page.type("#token", body.token);
  await page.click("#connect");
  await page.waitForSelector("#start-card:not([hidden])");
  // Given the keyboard, Firefox reports its window inactive and then active again, and Orca,
  // seeing that, forgets the focus mode a click in the field gives it: the click must come
  // after (on a busy machine it came before, and the keys typed then were Orca's commands).
  const focusing = desktop.log.mark();
  await focusWindow(desktop, "Velkora Time Tracker");
  await waitFor("Orca to see the window active", () =>
    desktop.log.sawActivated(focusing, "Velkora Time Tracker"),
  );
  const { step, backTo } = walk(t, desktop, page);
  // A click in the description field, where Firefox says it is on the screen, gives the keys to
  // the page rather than to the browser's own controls; Orca settles in the field before typing.
  await step(
    "clicking into the description",
    async () => {
      const [x, y] = await page.evaluate(() => {
        const box = document.getElementById("description").getBoundingClientRect();
        return [
          window.mozInnerScreenX + box.x + 10,
          window.mozInnerScreenY + box.y + box.height / 2,
        ];
      });
      desktop.xdotool("mousemove", String(Math.round(x)), String(Math.round(y)), "click", "1");
    },
    { says: ["What are you working on?"], focus: "description" },
  );

  await step(
    "starting by keyboard",
    async () => {
      desktop.type("Check the figures");
      desktop.key("Return");
    },
    { says: ["Timer running: Check the figures"], focus: "description" },
  );
  await backTo("stop");
  await step("stopping by keyboard", async () => desktop.key("Return"), {
    says: ["Timer stopped: Check the figures"],
    focus: "description",
  });
});
