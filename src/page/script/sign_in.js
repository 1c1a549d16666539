// The sign-in screen, the header with the workspace menu, the off card and signing out.

function renderSignIn(s) {
  const signIn = s.signIn || {};
  const step = signIn.step || "email";
  $("step-email").hidden = step !== "email";
  $("step-code").hidden = step !== "code";
  $("step-2fa").hidden = step !== "twoFactor";
  if (signIn.email && !$("email").value) $("email").value = signIn.email;
  $("code-message").textContent = text(signIn.message);
  $("twofa-message").textContent = useRecovery
    ? "Enter one of your recovery codes."
    : text(signIn.message);
  $("twofa-label").textContent = useRecovery ? "Recovery code" : "Authenticator code";
  $("use-recovery").textContent = useRecovery
    ? "Use an authenticator code instead"
    : "Use a recovery code instead";
  // A new step takes the typing where it is wanted.
  if (step !== shownStep) {
    shownStep = step;
    const field = { email: "email", code: "code", twoFactor: "twofa" }[step];
    if (field && !busy) $(field).focus();
  }
}

// The message the sign-in step on screen shows: what a step's action says once it is drawn.
function stepMessage() {
  const step = ["step-code", "step-2fa"].find((id) => !$(id).hidden);
  return step ? $(step).querySelector(".lede").textContent : "";
}

function trackerURL(account, page = "") {
  if (!account || !account.slug) return siteURL("/");
  return siteURL(`/${encodeURIComponent(account.slug)}/time-tracker${page}`);
}

function renderAccount(s) {
  const accounts = records(s.accounts);
  const current = accounts.find((a) => a.id === s.accountId) || null;
  $("account-name").textContent = (current && current.name) || "Velkora";
  const menu = $("account-menu");
  // A load that lands while the menu is open keeps the focus on the same workspace.
  rebuildKeepingFocus(
    menu,
    accounts.map((account) => {
      const isCurrent = account === current;
      const item = button("menu-item");
      item.dataset.key = text(account.id);
      item.setAttribute("role", "menuitemradio");
      item.setAttribute("aria-checked", String(isCurrent));
      item.append(el("span", "", account.name), icon("i-check"));
      item.addEventListener("click", () => {
        closeMenu(true);
        if (isCurrent) return;
        act(async () => {
          await call("selectAccount", { accountId: account.id });
          return `Workspace: ${text(account.name)}`;
        });
      });
      return item;
    }),
    () => (menuItems(menu)[0] || menu).focus(),
  );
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
  const question =
    (state && state.pending
      ? "Your last timer action has not reached Velkora and will be lost. "
      : "") +
    (session() ? "Your running timer keeps going on Velkora. " : "") +
    "Sign out of Velkora on this computer?";
  // The signed-out screen's notice says what happened.
  ask(
    question,
    "Sign Out",
    () =>
      act(async () => {
        await call("disconnect");
      }),
    $("menu-button"),
  );
}
