// The timer screen: the running card, the composer, today's and recent work, and the
// pending-command banner.

let barWidth = ""; // the day's bar's width as last written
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
    setText(elapsed, Number.isFinite(run) ? fmt(run) : "Running");
    elapsed.classList.toggle("long", run >= 360000);
    const note = $("long-note");
    const long = Number.isFinite(run) && run >= LONG_RUN_SECONDS;
    setShown(note, long);
    if (long) {
      setText(
        note,
        `This timer has been running for over ${Math.floor(run / 3600)} hours. ` +
          "If you forgot to stop it, stop it now and correct the end time on Velkora.",
      );
    }
    total = todayTotal(total, started, now, text(s.timezone));
  }
  // Each second writes only what changed: the clock, the day's total once a minute, the bar
  // by a tenth of a percent.
  setText($("today-total"), duration(total));
  const target = number(s.targetSeconds);
  setShown($("today-target"), target !== 0);
  if (target !== 0) {
    const width = `${Math.max(0, Math.min(100, (total / target) * 100)).toFixed(1)}%`;
    if (barWidth !== width) $("today-bar").style.width = barWidth = width;
    setText($("today-target-text"), `of ${duration(target)}`);
  }
}

// The one-second tick runs while the window can be seen: a hidden window (minimised, covered or
// behind another tab) does no per-second work, and catches up the moment it shows again.
let ticking = null;
function keepTicking() {
  const visible = document.visibilityState === "visible";
  if (visible && ticking === null) {
    tick();
    ticking = setInterval(tick, 1000);
  } else if (!visible && ticking !== null) {
    clearInterval(ticking);
    ticking = null;
  }
}

// The running card; its lists are filled also while no timer runs, so that a timer that starts
// changes no more than their choice (see `setOptionsFrom`).
// A select with the focus keeps its list, but not a choice the timer does not have (a change
// the service refused, or one made elsewhere): it shows the timer's own again.
function renderRunning(running) {
  const own = running ? text(running.project_id) : "";
  if (document.activeElement !== runningProject) {
    const missing = own && !projectById(own) ? running.project_name || "Current project" : null;
    setRunningProjects(own, missing);
  } else if (running) {
    keepChoice(runningProject, own);
  }
  const known = activities();
  const activitySelect = $("running-activity");
  const chosen = running && activityById(running.activity_id) ? running.activity_id : "";
  if (document.activeElement !== activitySelect) {
    setOptionsFrom(
      activitySelect,
      listsVersion,
      () => [option("No activity", ""), ...known.map((a) => option(a.name, a.id))],
      running ? chosen : null,
    );
  } else if (running) {
    keepChoice(activitySelect, chosen);
  }
  if (!running) return;

  const description = $("running-desc");
  setText(description, running.description || "Add a description");
  description.classList.toggle("quiet", !running.description);
  description.hidden = editing;
  $("running-edit").hidden = !editing;
  setText($("running-proj"), running.project_name || "No project");
  paint($("running-dot"), running.project_colour);
  $("running-activity-wrap").hidden = known.length === 0 && !running.activity_id;
  const activity = $("running-act");
  setText(activity, running.activity_name || "Add activity");
  activity.classList.toggle("placeholder", !running.activity_name);
  setText($("started-at"), startedLabel(running.started_at));
}

// The running card's project list: every project, those that need a location disabled (a timer
// is not moved to one from here) but the timer's own (`own`), and first the timer's own when the
// workspace does not list it (`missing`: its name, else null). The projects' options are built
// only when the lists change: a start or a switch changes which option is chosen, and at most
// the one it leaves and the one it takes enabled, or the one it names when missing.
const placeOptions = new Map();

function setRunningProjects(own, missing) {
  const select = runningProject;
  setOptionsFrom(
    select,
    listsVersion,
    () => {
      placeOptions.clear();
      return projects().map((p) => {
        const element = option(projectLabel(p), p.id, needsLocation(p));
        if (element.disabled) placeOptions.set(element.value, element);
        return element;
      });
    },
    null,
  );
  for (const [id, element] of placeOptions) {
    const disabled = id !== own;
    if (element.disabled !== disabled) element.disabled = disabled;
  }
  const first = select.options[0];
  const shown = first && "missing" in first.dataset ? first : null;
  if (shown && (missing === null || shown.value !== own || shown.textContent !== missing))
    shown.remove();
  if (missing !== null && !(shown && shown.isConnected)) {
    const element = option(missing, own, true);
    element.dataset.missing = "";
    select.prepend(element);
  }
  if (own && select.value !== own) select.value = own;
}

// The running card's project list. A select is told to a screen reader with all its options
// even while hidden, and showing a card that holds one with tens of thousands of them costs
// Chromium a second or more (every option told over again); what the drawing says (a start's
// outcome) is heard only once that is done. So the drawing that shows the card leaves the list
// hidden, and it shows two frames later, once those words are out; until then its chip shows the
// choice. The list is never taken out of the page instead: put back, a screen reader hears its
// choice as if the user had moved there.
const runningProject = $("running-project");

function revealRunningProjectLater() {
  runningProject.hidden = true;
  afterTwoFrames(() => (runningProject.hidden = false));
}

// Fills a composer's select with `items`, keeping the choice while it is still among them.
function fillSelect(select, items, label) {
  if (document.activeElement === select) return;
  const chosen = select.value;
  const kept = items.some((item) => item.id === chosen);
  setOptionsFrom(
    select,
    listsVersion,
    () => items.map((item) => option(label(item), item.id)),
    kept ? chosen : text(items.length > 0 ? items[0].id : ""),
  );
}

function renderPickers() {
  fillSelect($("project"), projects(), projectLabel);
  const known = activities();
  $("activity-wrap").hidden = known.length === 0;
  $("pickers").classList.toggle("two", known.length > 0);
  fillSelect($("activity"), [{ id: "", name: "No activity" }, ...known], (a) => text(a.name));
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
  card.classList.toggle(
    "compact",
    running && description.value.trim() === "" && !card.contains(document.activeElement),
  );
}

function renderLists() {
  const s = state || {};
  const entries = records(s.today && s.today.entries);
  const running = session();
  $("today-card").hidden = !(entries.length > 0 || running || number(s.targetSeconds) !== 0);

  $("today-list").hidden = entries.length === 0;
  rebuildKeepingFocus(
    $("today-list"),
    entries.slice(0, MAX_TODAY).map((entry) => {
      const when = el("div", "when");
      when.append(el("span", "duration", duration(entry.duration_seconds)));
      const range =
        entry.started_at && entry.ended_at ? clockRange(entry.started_at, entry.ended_at) : "";
      if (range) when.append(el("small", "", range));
      return entryRow(entry, when);
    }),
  );
  const more = entries.length - MAX_TODAY;
  $("today-more").hidden = more <= 0;
  if (more > 0) $("today-more").textContent = `${more} more in your timesheet on Velkora`;

  const recent =
    entries.length > 0
      ? []
      : records(s.recent)
          .filter((item) => {
            const project = projectById(item.project_id);
            return project && !needsLocation(project) && !(running && sameWork(item, running));
          })
          .slice(0, MAX_RECENT);
  $("recent-card").hidden = recent.length === 0;
  rebuildKeepingFocus(
    $("recent-list"),
    recent.map((item) => {
      const when = el("div", "when");
      when.append(el("small", "", dayLabel(item.last_used_at)));
      return entryRow(item, when);
    }),
  );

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
    const again = button("icon-btn resume");
    // The same work keeps the focus when the list is drawn again.
    again.dataset.key = JSON.stringify(
      ["project_id", "activity_id", "description"].map((key) => text(item[key])),
    );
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

// What the running timer is called when the page speaks of it, as the pending banner calls it.
function sessionLabel(running) {
  return text(running.description) || text(running.project_name);
}

// What a timer command left waiting would have said had it been confirmed, with the pending
// command's action and label: Try Again says the same once it goes through.
let waitingOutcome = null;

// Sends the timer command `name` through `act` and says `said` once it is done. Left waiting
// instead (no word from the service), the words are kept for its Try Again.
async function timerCommand(name, payload, said, { focusAfter, done = () => {} } = {}) {
  const hadPending = !!(state && state.pending);
  let confirmed = false;
  await act(async () => {
    const result = await call(name, { accountId: (state || {}).accountId, ...payload });
    confirmed = true;
    done();
    showWarnings(result);
    return said;
  }, focusAfter);
  const pending = state && state.pending;
  if (!confirmed && !hadPending && pending)
    waitingOutcome = { action: text(pending.action), label: text(pending.label), said };
}

// The words for Try Again on the state's pending command.
function retryOutcome() {
  const pending = (state && state.pending) || {};
  const action = text(pending.action);
  const label = text(pending.label);
  const kept = waitingOutcome;
  return kept && kept.action === action && kept.label === label
    ? kept.said
    : timerOutcome(action, label);
}

function startWith(projectId, activityId, description) {
  const project = projectById(projectId);
  const label = description.trim() || (project ? text(project.name) : "");
  return timerCommand(
    "start",
    { projectId, activityId, description, timezone: browserZone },
    timerOutcome("start", label),
    { done: () => ($("description").value = "") },
  );
}

function startAgain(item) {
  const activityId = activityById(item.activity_id) ? item.activity_id : "";
  return startWith(item.project_id, activityId, text(item.description));
}

function stopTimer() {
  const running = session();
  return timerCommand(
    "stop",
    { sessionId: running ? running.id : null },
    timerOutcome("stop", running ? sessionLabel(running) : ""),
  );
}

// What a change to the running timer made of it, in words: the new project, activity or
// description ("" for a description emptied).
function changedTo(changes) {
  if ("project_id" in changes) {
    const project = projectById(changes.project_id);
    return project ? projectLabel(project) : "";
  }
  if ("activity_id" in changes) {
    const activity = activityById(changes.activity_id);
    return activity ? text(activity.name) : "No activity";
  }
  return text(changes.description);
}

// `focusAfter`: see `act`.
function updateRunning(changes, focusAfter = document.activeElement) {
  const running = session();
  if (!running) return undefined;
  return timerCommand(
    "update",
    { sessionId: running.id, changes },
    timerOutcome("change", changedTo(changes)),
    { focusAfter },
  );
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
  // Focus that is not on its way elsewhere goes back to the description, also while the
  // change is sent (so the focus comes back there after it).
  if (!focusGoesTo) $("running-desc").focus();
  if (save && running && value !== text(running.description)) {
    updateRunning({ description: value }, focusGoesTo || $("running-desc"));
  }
}

function renderPending(s) {
  const pending = s.pending;
  setShown($("pending"), !!pending);
  if (pending) {
    setText(
      $("pending-text"),
      `We could not confirm the ${text(pending.action)} for \u201c${text(pending.label)}\u201d. ` +
        "Try again, or check the timer on Velkora and discard it.",
    );
  }
}
