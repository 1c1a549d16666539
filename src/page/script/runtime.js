// The page's core: the last state, talking to the program, the notice, the busy state,
// loading and drawing the state, and the small helpers that build elements. The page keeps
// nothing but the last state the program gave it: every action goes to the program through
// `call`, and after every action the whole state is loaded again and drawn. Texts from the
// state always go in as text, never as markup.

// The service's web site, filled in by the program when it assembles the page.
const SITE = "{{SERVICE_ORIGIN}}";

const MAX_TODAY = 8;
const MAX_RECENT = 5;
const LONG_RUN_SECONDS = 12 * 3600;

const GONE_MESSAGE =
  "Time Tracker has stopped running on this computer. Close this window and open Time Tracker again.";
const FAILED_MESSAGE = "Something went wrong. Try again.";
const NOT_LOADED_MESSAGE = "Could not load Time Tracker. Check your connection and try again.";

let state = null;
let busy = false;
let offset = 0;
let gone = false;
let useRecovery = false;
let editing = false;
let openMenu = null;
let onAsk = null;
let askReturn = null;
let shownStep = "";
// The not-ready reason the notice shows, if it shows one.
let notReadyNotice = "";

const $ = (id) => document.getElementById(id);

// ---- Reading the state -----------------------------------------------------------------

function projects() {
  return records(state && state.projects);
}

function activities() {
  return records(state && state.activities);
}

function projectById(id) {
  return projects().find((p) => p.id === id) || null;
}

function activityById(id) {
  return activities().find((a) => a.id === id) || null;
}

function needsLocation(project) {
  return !!project && !!project.location_policy && project.location_policy !== "off";
}

function session() {
  const s = state || {};
  const timer = s.timer;
  return s.ready && s.enabled && timer && timer.active && timer.session ? timer.session : null;
}

// ---- Talking to the program ------------------------------------------------------------

function call(action, payload = {}, keepalive = false) {
  return answerOf(
    fetch("api", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ action, ...payload }),
      keepalive,
    }),
  );
}

// The data of an action's answer, from the fetch that posted it; an error that says why not.
async function answerOf(posted) {
  let response;
  try {
    response = await posted;
  } catch {
    gone = true;
    throw new Error(GONE_MESSAGE);
  }
  let answer = {};
  try {
    const body = await response.text();
    answer = body ? JSON.parse(body) : {};
  } catch {
    answer = {};
  }
  if (!answer || typeof answer !== "object") answer = {};
  if (!response.ok || answer.error) throw new Error(text(answer.error) || FAILED_MESSAGE);
  return answer.data;
}

// Sets an element's text, and whether it shows, only where they change: a live region
// written again with the same words is announced again by screen readers.
function setText(element, value) {
  if (element.textContent !== value) element.textContent = value;
}

function setShown(element, shown) {
  if (element.hidden === shown) element.hidden = !shown;
}

function showNotice(message) {
  const notice = $("notice");
  setText(notice, text(message));
  setShown(notice, notice.textContent !== "");
  // Before the first state there is no screen to hold the line, so it stands on its own.
  const place = !state
    ? document.body
    : state.connected
      ? document.querySelector(".banners")
      : $("signin");
  if (notice.parentElement !== place)
    place.insertBefore(notice, place === document.body ? $("signin") : place.firstChild);
}

// While an action runs every button and field is disabled but the one with the focus: disabling
// that one would drop the focus to the page's body, and a screen reader with it. It keeps the
// focus and is marked unavailable, and whatever is pressed or typed on it is ignored
// (`ignoreWhileBusy`). The mark comes two frames on: a select marked in the frame its choice
// changed is not read out with its new choice. The selects are not disabled but ignored in the
// same way: disabling one restyles each of its options and tells a screen reader about each,
// which with a workspace's thousands of projects held up the drawing and the words of a start
// by seconds.
let heldControl = null;

function setBusy(value) {
  busy = value;
  document.body.classList.toggle("busy", value);
  const focused = document.activeElement;
  for (const control of document.querySelectorAll("button, input")) {
    if (value && control === focused) heldControl = control;
    else control.disabled = value;
  }
  if (value && focused instanceof HTMLSelectElement) heldControl = focused;
  if (value && heldControl) {
    const held = heldControl;
    afterTwoFrames(() => {
      if (heldControl === held) held.setAttribute("aria-disabled", "true");
    });
  }
  if (!value && heldControl) {
    heldControl.removeAttribute("aria-disabled");
    heldControl = null;
  }
  if (!value) syncControls();
}

function afterTwoFrames(fn) {
  requestAnimationFrame(() => requestAnimationFrame(fn));
}

// Swallows a press, a key or typing on the control held while busy, or on a select (Tab and
// Escape still move on). Installed on the document for the capturing phase, so it runs before
// any handler.
function ignoreWhileBusy(event) {
  if (!busy || (event.target !== heldControl && !(event.target instanceof HTMLSelectElement)))
    return;
  if (event.type === "keydown" && (event.key === "Tab" || event.key === "Escape")) return;
  event.preventDefault();
  event.stopImmediatePropagation();
}

// Tells a screen reader, through the page's hidden status line, what an action did. The line
// is emptied first, so the same words twice are announced twice; empty words say nothing.
function announce(message) {
  const region = $("outcome");
  region.replaceChildren();
  if (message) region.append(el("span", "", message));
}

// What a finished timer action is announced as: `action` as the pending banner names it
// (start, switch, stop or change), `label` the work's description or project, or for a change
// what it changed to.
function timerOutcome(action, label = "") {
  const said = { stop: "Timer stopped", change: "Change saved" }[action] || "Timer running";
  return label ? `${said}: ${label}` : `${said}.`;
}

// What discarding the pending command `pending` is announced as.
function discardOutcome(pending) {
  const label = text(pending.label);
  return `Discarded the ${text(pending.action) || "timer action"}${label ? ` for ${label}` : ""}.`;
}

// `fn` resolves to what the action did, for a screen reader: words, nothing (nothing is said),
// or a function that gives the words once the new state is drawn (a message of that state).
// `focusAfter`: the control to give the focus to once the action is done, when it is not the
// one that has it now (an edit that ends because the focus is moving on).
// The load after the action is part of it: the page stays busy, the pressed control deaf, until
// the answer is in, and is drawn in the same step as busy ends. A second Enter meanwhile would
// act again on the old screen (start again with the emptied description, as a switch).
async function act(fn, focusAfter = document.activeElement) {
  if (busy) return;
  closeMenu(false);
  // What an earlier action said no longer holds once the user acts again.
  showNotice("");
  announce("");
  const wasConnected = !!(state && state.connected);
  let outcome;
  let failed = false;
  setBusy(true);
  try {
    outcome = await fn();
  } catch (error) {
    failed = true;
    showNotice(error.message);
  }
  const loaded = gone ? null : await fetchState(false);
  setBusy(false);
  if (loaded) drawState(loaded, true);
  restoreFocus(focusAfter);
  if (!["undefined", "string", "function"].includes(typeof outcome))
    throw new TypeError(`an action's outcome is words, not ${typeof outcome}`);
  // Said once the focus has settled, which would otherwise cut it short. A failure speaks
  // through the notice, and a timer command it leaves waiting through its banner, an alert.
  if (failed) return;
  if (!wasConnected && state && state.connected) announce($("signed-in-as").textContent);
  else announce(typeof outcome === "function" ? outcome() : outcome);
}

// A control the keyboard can reach now: in the page, shown, enabled and not behind the dialog.
function usable(element) {
  return (
    element instanceof HTMLElement &&
    element !== document.body &&
    element.isConnected &&
    !element.disabled &&
    element.getClientRects().length > 0 &&
    !element.closest("[inert]")
  );
}

const FOCUSABLE = "button, input, select, a[href]";

// Whether the last control was pressed with a pointer (mouse, touch or pen) rather than keys.
let pressedWithPointer = false;
document.addEventListener("pointerdown", () => (pressedWithPointer = true), true);
document.addEventListener("keydown", () => (pressedWithPointer = false), true);

// After an action: focus goes back to the control that had it, or, when that one has gone
// (Stop hides the running card, a start-again button leaves the list), to the composer, else
// the first control of the screen but never Stop (one more Enter would end the timer), so that
// a keyboard user never has to start again from the top. After a pointer's press it goes to
// the running timer's description first: the composer opens its pickers when it takes the
// focus, which a click elsewhere did not ask for. Focus the user has put somewhere else
// meanwhile stays there.
function restoreFocus(previous) {
  const now = document.activeElement;
  if (usable(now)) return;
  if (usable(previous)) {
    previous.focus();
    return;
  }
  const screens =
    state && state.connected ? [document.querySelector("main"), $("connected")] : [$("signin")];
  const candidates = [
    ...(pressedWithPointer ? [$("running-desc")] : []),
    $("description"),
    ...screens.flatMap((screen) => [...screen.querySelectorAll(FOCUSABLE)]),
  ];
  const first = candidates.find((element) => element !== $("stop") && usable(element));
  if (first) first.focus();
}

// The load the page posted from its head before this script was read; given out once.
function takeFirstLoad() {
  const posted = globalThis.firstLoad;
  globalThis.firstLoad = undefined;
  return posted;
}

async function reload(refresh = false, keepNotice = false) {
  if (gone) return;
  const loaded = await fetchState(refresh);
  if (loaded) drawState(loaded, keepNotice);
}

// The state from the program, or null when the load failed (its message is then the notice).
async function fetchState(refresh) {
  try {
    const posted = takeFirstLoad();
    return { state: await (posted ? answerOf(posted) : call("load", { refresh })) };
  } catch (error) {
    showNotice(error.message);
    return null;
  }
}

function drawState(loaded, keepNotice) {
  const first = state === null;
  const before = state || {};
  state = loaded.state && typeof loaded.state === "object" ? loaded.state : {};
  if (
    !sameRecords(before.projects, state.projects) ||
    !sameRecords(before.activities, state.activities)
  ) {
    ++listsVersion;
  }
  const serverTime = Date.parse(text(state.timer && state.timer.server_time));
  if (Number.isFinite(serverTime)) offset = serverTime - Date.now();
  render(keepNotice && !state.notice);
  // So that the time the window takes to show its first state can be measured.
  if (first) performance.mark("first-state");
}

// ---- Drawing the state -----------------------------------------------------------------

function render(keepNotice) {
  const s = state || {};
  $("signin").hidden = !!s.connected;
  $("connected").hidden = !s.connected;
  if (!s.connected) {
    closeAsk();
    closeMenu(false);
    editing = false;
  }
  // The notice line is written once a drawing: while signed in but not loaded, why the
  // screen is empty (unless an action's message is kept); otherwise the state's notice,
  // unless the caller keeps what is shown.
  if (s.connected && !s.ready) {
    if (!keepNotice || $("notice").hidden) {
      notReadyNotice = text(s.error) || NOT_LOADED_MESSAGE;
      showNotice(notReadyNotice);
    }
  } else {
    if (!keepNotice) showNotice(s.notice);
    // Why the screen was empty no longer holds once it is not.
    else if (notReadyNotice && $("notice").textContent === notReadyNotice) showNotice("");
    notReadyNotice = "";
  }
  if (!s.connected) {
    renderSignIn(s);
    return;
  }
  renderPending(s);
  const accounts = renderAccount(s);
  const ready = !!s.ready;
  const on = ready && !!s.enabled && !!s.timer;
  $("off").hidden = !(ready && !s.enabled);
  if (!$("off").hidden) renderOff(s, accounts);
  const running = on && !!session();
  if (!running) editing = false;
  const hasProjects = projects().length > 0;
  $("no-projects").hidden = !(on && !running && !hasProjects);
  $("today-card").hidden = true;
  $("recent-card").hidden = true;
  $("first-run").hidden = true;
  if (!on) {
    $("running").hidden = true;
    $("start-card").hidden = true;
    syncControls();
    return;
  }
  // The lists are filled before their card shows, the running card's also while no timer runs
  // (see `setOptionsFrom`).
  renderRunning(running ? session() : null);
  renderPickers();
  // The card's project list shows a moment after the card (`revealRunningProjectLater`). The
  // card sits alone in a slot of its own: shown or hidden beside the composer, it had Chromium
  // tell a screen reader the composer's project list over again.
  if (running && $("running").hidden) revealRunningProjectLater();
  $("running").hidden = !running;
  $("start-card").hidden = !hasProjects;
  syncComposer();
  syncControls();
  if (hasProjects || records(s.today && s.today.entries).length > 0) renderLists();
  tick();
}

function syncControls() {
  if (busy) return;
  const s = state || {};
  $("account-button").disabled = records(s.accounts).length < 2;
  const blocked = !!s.pending;
  const needsPlace = needsLocation(projectById($("project").value));
  $("location-hint").hidden = !needsPlace;
  $("start").disabled = needsPlace || blocked;
  $("stop").disabled = false;
  for (const id of ["running-desc", "running-project", "running-activity"])
    $(id).disabled = blocked;
}

// ---- Building elements -----------------------------------------------------------------

function paint(dot, colour) {
  dot.style.backgroundColor =
    typeof colour === "string" && /^#[0-9a-f]{6}$/i.test(colour) ? colour : "";
}

function icon(name) {
  const svg = document.createElementNS("http://www.w3.org/2000/svg", "svg");
  svg.setAttribute("class", "icon");
  const use = document.createElementNS("http://www.w3.org/2000/svg", "use");
  use.setAttribute("href", `#${name}`);
  svg.append(use);
  return svg;
}

function el(tag, className, content) {
  const element = document.createElement(tag);
  if (className) element.className = className;
  if (content !== undefined) element.textContent = text(content);
  return element;
}

// Replaces `container`'s children with `items` unless they are the same already; says whether
// it did. A list rebuilt as it was would still be read out again: a focused button as if the
// focus had moved to it.
function replaceChildren(container, items) {
  const now = container.children;
  if (now.length === items.length && items.every((item, i) => item.isEqualNode(now[i])))
    return false;
  container.replaceChildren(...items);
  return true;
}

// The workspace's lists as last drawn: one more each time a state brings projects or
// activities that differ from the last one's.
let listsVersion = 0;
// What each select's options were last made from (setOptionsFrom).
const optionsKeys = new WeakMap();

// Gives a select the options `build()` makes (from `option`) and the choice `value` (null:
// leaves the choice alone), each only where it differs. The options are built only when `key`
// (what they are made of: listsVersion and whatever else they depend on) differs from the last
// one given for `select`: with tens of thousands of projects, building them only to find them
// unchanged is the page's largest cost. A screen reader takes a select whose list changes where
// it can see it for the user choosing in it, and moves there and reads it out, wherever the
// user was (Orca does); a select filled while hidden and shown later with its choice set is not.
function setOptionsFrom(select, key, build, value) {
  if (optionsKeys.get(select) !== key) {
    replaceChildren(select, build());
    optionsKeys.set(select, key);
  }
  if (value !== null && select.value !== value) select.value = value;
}

// Replaces `container`'s children with `items` where they differ, keeping the focus on the item
// with the same `data-key` as the one that had it, so that a load in the background never drops
// it. When that item is gone, `fallback` places the focus.
function rebuildKeepingFocus(container, items, fallback = () => restoreFocus(null)) {
  const had = container.contains(document.activeElement)
    ? document.activeElement.dataset.key
    : undefined;
  if (!replaceChildren(container, items)) return;
  if (had === undefined) return;
  const again = [...container.querySelectorAll("[data-key]")].find(
    (item) => item.dataset.key === had,
  );
  if (usable(again)) again.focus();
  else fallback();
}

// A new button; one drawn while an action runs is disabled like every other control.
function button(className) {
  const element = el("button", className);
  element.type = "button";
  element.disabled = busy;
  return element;
}

// Chooses `value` in `select` when it is one of its options and not chosen already.
function keepChoice(select, value) {
  if (select.value !== value && [...select.options].some((o) => o.value === value))
    select.value = value;
}

function option(label, value, disabled = false) {
  const element = el("option", "", label);
  element.value = text(value);
  element.disabled = disabled;
  return element;
}

function siteURL(path) {
  return SITE + path;
}
