"use strict";
// The app window's script. The page keeps nothing but the last state the program gave it:
// every action goes to the program through `call`, and after every action the whole state is
// loaded again and drawn. Texts from the state always go in as text, never as markup.

// The service's web site, filled in by the program when it assembles the page.
const SITE = "{{SERVICE_ORIGIN}}";

const MAX_TODAY = 8;
const MAX_RECENT = 5;
const LONG_RUN_SECONDS = 12 * 3600;
const DAY_MS = 86400000;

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

const browserZone = (() => {
  try {
    return new Intl.DateTimeFormat().resolvedOptions().timeZone || "";
  } catch {
    return "";
  }
})();
const timeFormat = new Intl.DateTimeFormat(undefined, { hour: "numeric", minute: "2-digit" });
const weekdayFormat = new Intl.DateTimeFormat(undefined, { weekday: "long" });
const shortDateFormat = new Intl.DateTimeFormat(undefined, { day: "numeric", month: "short" });
const startDateFormat = new Intl.DateTimeFormat(undefined, { weekday: "short", day: "numeric", month: "short" });
const zoneFormats = new Map();

const $ = (id) => document.getElementById(id);

// ---- Reading the state -----------------------------------------------------------------

const list = (value) => (Array.isArray(value) ? value : []);
// A list of records: anything that is not an object is left out.
const records = (value) => list(value).filter((item) => item !== null && typeof item === "object");
const text = (value) => (value === undefined || value === null ? "" : String(value));
const number = (value) => (typeof value === "number" && Number.isFinite(value) ? value : 0);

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

async function call(action, payload = {}, keepalive = false) {
  let response;
  try {
    response = await fetch("api", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ action, ...payload }),
      keepalive,
    });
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

function showNotice(message) {
  const notice = $("notice");
  notice.textContent = text(message);
  notice.hidden = !notice.textContent;
  // Before the first state there is no screen to hold the line, so it stands on its own.
  const place = !state ? document.body : state.connected ? document.querySelector(".banners") : $("signin");
  if (notice.parentElement !== place) place.insertBefore(notice, place === document.body ? $("signin") : place.firstChild);
}

function setBusy(value) {
  busy = value;
  document.body.classList.toggle("busy", value);
  for (const control of document.querySelectorAll("button, select, input")) control.disabled = value;
  if (!value) syncControls();
}

async function act(fn) {
  if (busy) return;
  closeMenu(false);
  // Being busy disables the focused control; after a refusal the user goes on from there.
  const focused = document.activeElement;
  let failed = false;
  // What an earlier action said no longer holds once the user acts again.
  showNotice("");
  setBusy(true);
  try {
    await fn();
  } catch (error) {
    failed = true;
    showNotice(error.message);
  } finally {
    setBusy(false);
  }
  if (failed && focused instanceof HTMLElement && focused.isConnected && !focused.disabled) focused.focus();
  if (!gone) await reload(false, true);
}

async function reload(refresh = false, keepNotice = false) {
  if (gone) return;
  let loaded;
  try {
    loaded = await call("load", { refresh });
  } catch (error) {
    showNotice(error.message);
    return;
  }
  state = loaded && typeof loaded === "object" ? loaded : {};
  const serverTime = Date.parse(text(state.timer && state.timer.server_time));
  if (Number.isFinite(serverTime)) offset = serverTime - Date.now();
  render(keepNotice && !state.notice);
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
  if (!keepNotice) showNotice(s.notice);
  if (!s.connected) {
    renderSignIn(s);
    return;
  }
  renderPending(s);
  const accounts = renderAccount(s);
  const ready = !!s.ready;
  const on = ready && !!s.enabled && !!s.timer;
  if (!ready && !keepNotice) showNotice(s.error || NOT_LOADED_MESSAGE);
  $("off").hidden = !(ready && !s.enabled);
  if (!$("off").hidden) renderOff(s, accounts);
  const running = on && !!session();
  if (!running) editing = false;
  const hasProjects = projects().length > 0;
  $("running").hidden = !running;
  $("start-card").hidden = !(on && hasProjects);
  $("no-projects").hidden = !(on && !running && !hasProjects);
  $("today-card").hidden = true;
  $("recent-card").hidden = true;
  $("first-run").hidden = true;
  if (!on) {
    syncControls();
    return;
  }
  if (running) renderRunning();
  renderPickers();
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
  for (const id of ["running-desc", "running-project", "running-activity"]) $(id).disabled = blocked;
}

// ---- Formatting ------------------------------------------------------------------------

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
  return Number.isFinite(t) ? timeFormat.format(t) : "";
}

function clockRange(from, to) {
  const a = parseTime(from);
  const b = parseTime(to);
  if (!Number.isFinite(a) || !Number.isFinite(b) || b < a) return "";
  try {
    return timeFormat.formatRange(a, b);
  } catch {
    return `${clock(from)}\u2013${clock(to)}`;
  }
}

function localMidnight(t) {
  const day = new Date(t);
  day.setHours(0, 0, 0, 0);
  return day.getTime();
}

function startOfToday() {
  return localMidnight(Date.now());
}

function sameDay(a, b) {
  return localMidnight(a) === localMidnight(b);
}

function dayLabel(iso) {
  const t = parseTime(iso);
  if (!Number.isFinite(t)) return "";
  const days = Math.round((startOfToday() - localMidnight(t)) / DAY_MS);
  if (days <= 0) return "Today";
  if (days === 1) return "Yesterday";
  if (days <= 6) return weekdayFormat.format(t);
  return shortDateFormat.format(t);
}

function zoneFormat(timeZone) {
  let format = zoneFormats.get(timeZone);
  if (!format) {
    format = new Intl.DateTimeFormat("en-US", {
      timeZone, hourCycle: "h23", year: "numeric", month: "numeric", day: "numeric",
      hour: "numeric", minute: "numeric", second: "numeric",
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

function paint(dot, colour) {
  dot.style.backgroundColor = typeof colour === "string" && /^#[0-9a-f]{6}$/i.test(colour) ? colour : "";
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

function option(label, value, disabled = false) {
  const element = el("option", "", label);
  element.value = text(value);
  element.disabled = disabled;
  return element;
}

// ---- Menus, the confirmation dialog, keys and links ----------------------------------------

function menuItems(menu) {
  return [...menu.querySelectorAll("[role^='menuitem']")].filter((item) => !item.disabled);
}

function toggleMenu(button, menu) {
  if (openMenu && openMenu.menu === menu) {
    closeMenu(true);
    return;
  }
  closeMenu(false);
  menu.hidden = false;
  button.setAttribute("aria-expanded", "true");
  openMenu = { button, menu };
  const items = menuItems(menu);
  const target = items.find((item) => item.getAttribute("aria-checked") === "true") || items[0] || menu;
  if (target === menu) menu.tabIndex = -1;
  target.focus();
}

function closeMenu(returnFocus) {
  if (!openMenu) return;
  const { button, menu } = openMenu;
  openMenu = null;
  menu.hidden = true;
  button.setAttribute("aria-expanded", "false");
  if (returnFocus) button.focus();
}

function ask(message, yes, fn, returnTo) {
  askReturn = returnTo || document.activeElement;
  $("ask-text").textContent = message;
  $("ask-yes").textContent = yes;
  onAsk = fn;
  $("ask").hidden = false;
  $("ask-no").focus();
}

function closeAsk() {
  const wasOpen = !$("ask").hidden;
  onAsk = null;
  $("ask").hidden = true;
  if (wasOpen && askReturn && askReturn.isConnected) askReturn.focus();
  askReturn = null;
}

// The button that Enter in a field presses.
const enterPresses = {
  description: "start",
  token: "connect",
  email: "send-code",
  code: "verify-code",
  twofa: "verify-2fa",
};

function onKey(event) {
  if (event.isComposing) return;
  const key = event.key;
  const focused = document.activeElement;
  if (!$("ask").hidden) {
    if (key === "Escape") {
      event.preventDefault();
      closeAsk();
    } else if (key === "Tab" && event.shiftKey && focused === $("ask-no")) {
      event.preventDefault();
      $("ask-yes").focus();
    } else if (key === "Tab" && !event.shiftKey && focused === $("ask-yes")) {
      event.preventDefault();
      $("ask-no").focus();
    }
    return;
  }
  if (openMenu) {
    if (key === "Escape") {
      event.preventDefault();
      closeMenu(true);
    } else if (key === "Tab") {
      closeMenu(false);
    } else if (key === "ArrowDown" || key === "ArrowUp") {
      const items = menuItems(openMenu.menu);
      if (items.length === 0) return;
      event.preventDefault();
      const n = items.length;
      const i = items.indexOf(focused);
      items[key === "ArrowDown" ? (i + 1) % n : (i + n - 1) % n].focus();
    }
    return;
  }
  if (event.target === $("running-edit")) {
    if (key === "Enter") {
      event.preventDefault();
      $("running-edit").blur();
    } else if (key === "Escape") {
      event.preventDefault();
      endEdit(false);
    }
    return;
  }
  if (key !== "Enter" || !(event.target instanceof HTMLInputElement)) return;
  const button = $(enterPresses[event.target.id] || "");
  if (button && !button.disabled) {
    event.preventDefault();
    button.click();
  }
}

// Links to the service's web site open in the user's browser, never in the app window.
function onLinkClick(event) {
  const link = event.target instanceof Element ? event.target.closest("a[data-external]") : null;
  if (!link) return;
  event.preventDefault();
  if (event.type === "auxclick" && event.button !== 1) return;
  call("openExternal", { url: link.href }).catch((error) => showNotice(error.message));
}

function siteURL(path) {
  return SITE + path;
}

// ---- Timer screen ----------------------------------------------------------------------

function tick() {
  const s = state || {};
  if (!s.ready || !s.enabled) return;
  let total = number(s.today && s.today.total_seconds);
  const running = session();
  if (running) {
    const started = parseTime(running.started_at);
    const now = Date.now() + offset;
    const run = (now - started) / 1000;
    const elapsed = $("elapsed");
    const clockText = Number.isFinite(run) ? fmt(run) : "Running";
    if (elapsed.textContent !== clockText) elapsed.textContent = clockText;
    elapsed.classList.toggle("long", run >= 360000);
    const note = $("long-note");
    note.hidden = !(Number.isFinite(run) && run >= LONG_RUN_SECONDS);
    if (!note.hidden) {
      note.textContent = `This timer has been running for over ${Math.floor(run / 3600)} hours. ` +
        "If you forgot to stop it, stop it now and correct the end time on Velkora.";
    }
    if (Number.isFinite(started)) {
      total += Math.max(0, (now - Math.max(started, startOfDayIn(now, text(s.timezone)))) / 1000);
    }
  }
  $("today-total").textContent = duration(total);
  const target = number(s.targetSeconds);
  $("today-target").hidden = target === 0;
  if (target !== 0) {
    $("today-bar").style.width = `${Math.max(0, Math.min(100, (total / target) * 100))}%`;
    $("today-target-text").textContent = `of ${duration(target)}`;
  }
}

function projectLabel(project) {
  return project.client_name ? `${text(project.name)} (${project.client_name})` : text(project.name);
}

function renderRunning() {
  const running = session();
  const description = $("running-desc");
  description.textContent = running.description || "Add a description";
  description.classList.toggle("quiet", !running.description);
  description.hidden = editing;
  $("running-edit").hidden = !editing;

  $("running-proj").textContent = running.project_name || "No project";
  paint($("running-dot"), running.project_colour);
  const projectSelect = $("running-project");
  if (document.activeElement !== projectSelect) {
    const own = text(running.project_id);
    const options = [];
    if (own && !projectById(own)) options.push(option(running.project_name || "Current project", own, true));
    for (const p of projects()) options.push(option(projectLabel(p), p.id, needsLocation(p) && p.id !== own));
    projectSelect.replaceChildren(...options);
    projectSelect.value = own;
  }

  const known = activities();
  $("running-activity-wrap").hidden = known.length === 0 && !running.activity_id;
  const activity = $("running-act");
  activity.textContent = running.activity_name || "Add activity";
  activity.classList.toggle("placeholder", !running.activity_name);
  const activitySelect = $("running-activity");
  if (document.activeElement !== activitySelect) {
    activitySelect.replaceChildren(option("No activity", ""), ...known.map((a) => option(a.name, a.id)));
    activitySelect.value = activityById(running.activity_id) ? running.activity_id : "";
  }

  const started = parseTime(running.started_at);
  let startedText = "";
  if (Number.isFinite(started)) {
    startedText = sameDay(started, Date.now())
      ? `Started ${clock(running.started_at)}`
      : `Started ${startDateFormat.format(started)}, ${clock(running.started_at)}`;
  }
  $("started-at").textContent = startedText;
}

function fillSelect(select, items, label, keep) {
  if (document.activeElement === select) return;
  const chosen = select.value;
  select.replaceChildren(...items.map((item) => option(label(item), item.id)));
  if (keep && items.some((item) => item.id === chosen)) select.value = chosen;
  else if (items.length > 0) select.selectedIndex = 0;
}

function renderPickers() {
  fillSelect($("project"), projects(), projectLabel, true);
  const known = activities();
  $("activity-wrap").hidden = known.length === 0;
  $("pickers").classList.toggle("two", known.length > 0);
  fillSelect($("activity"), [{ id: "", name: "No activity" }, ...known], (a) => text(a.name), true);
  syncPickerLabels();
}

function syncPickerLabels() {
  const project = projectById($("project").value);
  $("project-label").textContent = project ? text(project.name) : "Choose a project";
  paint($("project-dot"), project && project.colour);
  const select = $("activity");
  const label = $("activity-label");
  const chosen = select.value ? select.selectedOptions[0] : null;
  label.textContent = chosen ? chosen.textContent : "No activity";
  label.classList.toggle("placeholder", !chosen);
}

function syncComposer() {
  const running = !!session();
  const start = $("start");
  const card = $("start-card");
  const description = $("description");
  description.placeholder = running ? "Switch to something else" : "What are you working on?";
  start.title = running ? "Switch to this" : "Start timer";
  start.setAttribute("aria-label", start.title);
  card.classList.toggle("compact",
    running && description.value.trim() === "" && !card.contains(document.activeElement));
}

function sameWork(a, b) {
  return ["project_id", "activity_id", "description"].every((key) => text(a[key]) === text(b[key]));
}

function renderLists() {
  const s = state || {};
  const entries = records(s.today && s.today.entries);
  const running = session();
  $("today-card").hidden = !(entries.length > 0 || running || number(s.targetSeconds) !== 0);

  $("today-list").hidden = entries.length === 0;
  $("today-list").replaceChildren(...entries.slice(0, MAX_TODAY).map((entry) => {
    const when = el("div", "when");
    when.append(el("span", "duration", duration(entry.duration_seconds)));
    const range = entry.started_at && entry.ended_at ? clockRange(entry.started_at, entry.ended_at) : "";
    if (range) when.append(el("small", "", range));
    return entryRow(entry, when);
  }));
  const more = entries.length - MAX_TODAY;
  $("today-more").hidden = more <= 0;
  if (more > 0) $("today-more").textContent = `${more} more in your timesheet on Velkora`;

  const recent = entries.length > 0 ? [] : records(s.recent).filter((item) => {
    const project = projectById(item.project_id);
    return project && !needsLocation(project) && !(running && sameWork(item, running));
  }).slice(0, MAX_RECENT);
  $("recent-card").hidden = recent.length === 0;
  $("recent-list").replaceChildren(...recent.map((item) => {
    const when = el("div", "when");
    when.append(el("small", "", dayLabel(item.last_used_at)));
    return entryRow(item, when);
  }));

  $("first-run").hidden = !(entries.length === 0 && recent.length === 0 && !running);
}

function entryRow(item, trailing) {
  const project = projectById(item.project_id);
  const projectName = text(item.project_name) || (project ? text(project.name) : "");
  const activity = item.activity_id ? activityById(item.activity_id) : null;
  const activityName = text(item.activity_name) || (activity ? text(activity.name) : "");
  const title = text(item.description) || projectName || "Tracked time";

  const row = el("li", "entry");
  const body = el("div", "entry-text");
  const heading = el("div", "entry-title", title);
  heading.title = title;
  const meta = el("div", "entry-meta");
  const dot = el("span", "dot");
  paint(dot, item.project_colour || (project && project.colour));
  const metaText = item.description
    ? [projectName, activityName].filter(Boolean).join(" · ") || "No project"
    : activityName || "No description";
  meta.append(dot, el("span", "", metaText));
  body.append(heading, meta);
  row.append(body, trailing);

  if (!(state && state.pending) && project && !needsLocation(project)) {
    const label = session() ? "Switch to this" : "Start again";
    const again = el("button", "icon-btn resume");
    again.type = "button";
    again.title = label;
    again.setAttribute("aria-label", `${label}: ${title}`);
    again.append(icon("i-play"));
    again.addEventListener("click", () => startAgain(item));
    row.append(again);
  }
  return row;
}

function showWarnings(result) {
  showNotice(list(result && result.warnings).join(" "));
}

function startWith(projectId, activityId, description) {
  return act(async () => {
    const result = await call("start", {
      accountId: (state || {}).accountId,
      projectId,
      activityId,
      description,
      timezone: browserZone,
    });
    $("description").value = "";
    showWarnings(result);
  });
}

function startAgain(item) {
  const activityId = activityById(item.activity_id) ? item.activity_id : "";
  return startWith(item.project_id, activityId, text(item.description));
}

function stopTimer() {
  return act(async () => {
    const running = session();
    const result = await call("stop", { accountId: (state || {}).accountId, sessionId: running ? running.id : null });
    showWarnings(result);
  });
}

function updateRunning(changes) {
  const running = session();
  if (!running) return undefined;
  return act(async () => {
    const result = await call("update", { accountId: (state || {}).accountId, sessionId: running.id, changes });
    showWarnings(result);
  });
}

function beginEdit() {
  const running = session();
  if (!running || busy) return;
  editing = true;
  const field = $("running-edit");
  field.value = text(running.description);
  $("running-desc").hidden = true;
  field.hidden = false;
  field.focus();
  field.select();
}

// `focusGoesTo`: where the focus is moving, when editing ends because the field lost it.
function endEdit(save, focusGoesTo = null) {
  if (!editing) return;
  editing = false;
  const field = $("running-edit");
  const value = field.value.trim();
  field.hidden = true;
  $("running-desc").hidden = false;
  const running = session();
  if (save && running && value !== text(running.description)) {
    updateRunning({ description: value });
  } else if (!focusGoesTo) {
    $("running-desc").focus();
  }
}

function renderPending(s) {
  const pending = s.pending;
  $("pending").hidden = !pending;
  if (pending) {
    $("pending-text").textContent = `We could not confirm the ${text(pending.action)} for \u201c${text(pending.label)}\u201d. ` +
      "Try again, or check the timer on Velkora and discard it.";
  }
}

// ---- Sign-in and workspace screens -----------------------------------------------------

function renderSignIn(s) {
  const signIn = s.signIn || {};
  const step = signIn.step || "email";
  $("step-email").hidden = step !== "email";
  $("step-code").hidden = step !== "code";
  $("step-2fa").hidden = step !== "twoFactor";
  if (signIn.email && !$("email").value) $("email").value = signIn.email;
  $("code-message").textContent = text(signIn.message);
  $("twofa-message").textContent = useRecovery ? "Enter one of your recovery codes." : text(signIn.message);
  $("twofa-label").textContent = useRecovery ? "Recovery code" : "Authenticator code";
  $("use-recovery").textContent = useRecovery ? "Use an authenticator code instead" : "Use a recovery code instead";
  // A new step takes the typing where it is wanted.
  if (step !== shownStep) {
    shownStep = step;
    const field = { email: "email", code: "code", twoFactor: "twofa" }[step];
    if (field && !busy) $(field).focus();
  }
}

function trackerURL(account, page = "") {
  if (!account || !account.slug) return siteURL("/");
  return siteURL(`/${encodeURIComponent(account.slug)}/time-tracker${page}`);
}

function renderAccount(s) {
  const accounts = records(s.accounts);
  const current = accounts.find((a) => a.id === s.accountId) || null;
  $("account-name").textContent = (current && current.name) || "Velkora";
  $("account-menu").replaceChildren(...accounts.map((account) => {
    const isCurrent = account === current;
    const item = el("button", "menu-item");
    item.type = "button";
    item.setAttribute("role", "menuitemradio");
    item.setAttribute("aria-checked", String(isCurrent));
    item.append(el("span", "", account.name), icon("i-check"));
    item.addEventListener("click", () => {
      closeMenu(true);
      if (!isCurrent) act(() => call("selectAccount", { accountId: account.id }));
    });
    return item;
  }));
  const email = s.user && s.user.email;
  $("signed-in-as").textContent = email
    ? `Signed in as ${email}`
    : `Signed in to ${(current && current.name) || "Velkora"}`;
  $("open-web").href = trackerURL(current);
  $("today-more").href = trackerURL(current, "/timesheet");
  return accounts;
}

function renderOff(s, accounts) {
  const canEnable = s.canEnable === true;
  $("enable").hidden = !canEnable;
  $("off-text").textContent = canEnable
    ? "Turn it on to start tracking time here. It is free."
    : "Ask an owner or admin of this workspace to turn on Time Tracker" +
      (accounts.length > 1 ? ", or choose another workspace above." : ".");
}

function signOut() {
  closeMenu(false);
  const question = (state && state.pending ? "Your last timer action has not reached Velkora and will be lost. " : "") +
    (session() ? "Your running timer keeps going on Velkora. " : "") +
    "Sign out of Velkora on this computer?";
  ask(question, "Sign Out", () => act(() => call("disconnect")), $("menu-button"));
}

// ---- Wiring ----------------------------------------------------------------------------

function listen(id, type, handler) {
  $(id).addEventListener(type, handler);
}

function wire() {
  for (const link of document.querySelectorAll("a[data-external]")) {
    const href = link.getAttribute("href");
    if (href && href.startsWith("/")) link.href = siteURL(href);
  }
  document.addEventListener("keydown", onKey);
  document.addEventListener("click", onLinkClick);
  document.addEventListener("auxclick", onLinkClick);
  document.addEventListener("click", (event) => {
    if (openMenu && !openMenu.menu.contains(event.target) && !openMenu.button.contains(event.target)) closeMenu(false);
  });

  // Menus and the dialog.
  listen("account-button", "click", () => toggleMenu($("account-button"), $("account-menu")));
  listen("menu-button", "click", () => toggleMenu($("menu-button"), $("settings-menu")));
  listen("refresh", "click", () => {
    closeMenu(true);
    if (busy || gone) return;
    showNotice("");
    reload(true, false);
  });
  listen("disconnect", "click", signOut);
  listen("ask-yes", "click", () => {
    const fn = onAsk;
    closeAsk();
    if (fn) fn();
  });
  listen("ask-no", "click", closeAsk);
  listen("ask", "click", (event) => {
    if (event.target === $("ask")) closeAsk();
  });

  // Sign-in.
  listen("send-code", "click", () => act(async () => {
    await call("sendCode", { email: $("email").value });
    $("code").value = "";
  }));
  listen("resend", "click", () => act(() => call("sendCode", { email: $("email").value })));
  listen("change-email", "click", () => act(() => call("cancelSignIn")));
  listen("cancel-2fa", "click", () => act(() => call("cancelSignIn")));
  listen("verify-code", "click", () => act(() => call("verifyCode", { code: $("code").value })));
  listen("verify-2fa", "click", () => act(() => {
    const value = $("twofa").value;
    $("twofa").value = "";
    return call("verifyTwoFactor", useRecovery ? { recoveryCode: value } : { code: value });
  }));
  listen("use-recovery", "click", () => {
    useRecovery = !useRecovery;
    renderSignIn(state || {});
  });
  listen("connect", "click", () => act(() => {
    const token = $("token").value;
    $("token").value = "";
    return call("connectToken", { token });
  }));
  listen("enable", "click", () => act(() => call("enable", { accountId: (state || {}).accountId })));

  // The timer.
  listen("start", "click", () => startWith($("project").value, $("activity").value, $("description").value));
  listen("stop", "click", stopTimer);
  listen("retry", "click", () => act(() => call("retry")));
  listen("discard", "click", () => ask("Only discard this if you have checked the timer on Velkora. Discard it?", "Discard",
    () => act(() => call("discard"))));
  listen("open-projects", "click", () => $("open-web").click());
  listen("project", "change", () => {
    syncPickerLabels();
    syncControls();
  });
  listen("activity", "change", syncPickerLabels);
  listen("description", "input", syncComposer);
  listen("start-card", "focusin", syncComposer);
  listen("start-card", "focusout", () => setTimeout(syncComposer, 0));
  listen("running-desc", "click", beginEdit);
  listen("running-edit", "blur", (event) => endEdit(true, event.relatedTarget));
  listen("running-project", "change", () => updateRunning({ project_id: $("running-project").value }));
  listen("running-activity", "change", () => updateRunning({ activity_id: $("running-activity").value }));

  // Keeping the window fresh, and telling the program whether it is open.
  setInterval(tick, 1000);
  setInterval(() => {
    if (!busy && !gone) call("ping").catch((error) => showNotice(error.message));
  }, 20000);
  setInterval(() => {
    if (!busy && !editing && !openMenu && document.visibilityState === "visible") reload(false, true);
  }, 60000);
  document.addEventListener("visibilitychange", () => {
    if (document.visibilityState === "visible" && !busy && !editing) reload();
  });
  window.addEventListener("pagehide", () => {
    // The page may come back from the browser's page cache: a closing that failed (the page
    // going away may cut it off) changes nothing.
    const wasGone = gone;
    call("closing", {}, true).catch(() => {
      gone = wasGone;
    });
  });

  reload(true);
}

wire();
