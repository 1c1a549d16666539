// Wiring: the first load, every handler, and the timers that keep the window fresh.

function listen(id, type, handler) {
  $(id).addEventListener(type, handler);
}

function wire() {
  // The first load, posted from the page's head, is drawn once this has all run.
  reload(true);

  for (const link of document.querySelectorAll("a[data-external]")) {
    const href = link.getAttribute("href");
    if (href && href.startsWith("/")) link.href = siteURL(href);
  }
  for (const type of ["click", "mousedown", "keydown", "beforeinput"])
    document.addEventListener(type, ignoreWhileBusy, true);
  document.addEventListener("keydown", onKey);
  document.addEventListener("click", onLinkClick);
  document.addEventListener("auxclick", onLinkClick);
  document.addEventListener("click", (event) => {
    if (
      openMenu &&
      !openMenu.menu.contains(event.target) &&
      !openMenu.button.contains(event.target)
    )
      closeMenu(false);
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
  // A step that follows says its message; a step back to the email field says nothing more
  // than the field. Signed in, the page says who (`act`).
  listen("send-code", "click", () =>
    act(async () => {
      await call("sendCode", { email: $("email").value });
      $("code").value = "";
      return stepMessage;
    }),
  );
  listen("resend", "click", () =>
    act(async () => {
      await call("sendCode", { email: $("email").value });
      return stepMessage;
    }),
  );
  for (const id of ["change-email", "cancel-2fa"])
    listen(id, "click", () =>
      act(async () => {
        await call("cancelSignIn");
      }),
    );
  listen("verify-code", "click", () =>
    act(async () => {
      await call("verifyCode", { code: $("code").value });
      return stepMessage;
    }),
  );
  listen("verify-2fa", "click", () =>
    act(async () => {
      const value = $("twofa").value;
      $("twofa").value = "";
      await call("verifyTwoFactor", useRecovery ? { recoveryCode: value } : { code: value });
      return stepMessage;
    }),
  );
  listen("use-recovery", "click", () => {
    useRecovery = !useRecovery;
    renderSignIn(state || {});
  });
  listen("connect", "click", () =>
    act(async () => {
      const token = $("token").value;
      $("token").value = "";
      await call("connectToken", { token });
    }),
  );
  listen("enable", "click", () =>
    act(async () => {
      await call("enable", { accountId: (state || {}).accountId });
      return "Time Tracker is on.";
    }),
  );

  // The timer.
  listen("start", "click", () =>
    startWith($("project").value, $("activity").value, $("description").value),
  );
  listen("stop", "click", stopTimer);
  listen("retry", "click", () => {
    const said = retryOutcome();
    act(async () => {
      await call("retry");
      return said;
    });
  });
  listen("discard", "click", () =>
    ask(
      "Only discard this if you have checked the timer on Velkora. Discard it?",
      "Discard",
      () => {
        const said = discardOutcome((state && state.pending) || {});
        act(async () => {
          await call("discard");
          return said;
        });
      },
    ),
  );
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
  listen("running-project", "change", () =>
    updateRunning({ project_id: $("running-project").value }),
  );
  listen("running-activity", "change", () =>
    updateRunning({ activity_id: $("running-activity").value }),
  );

  // Keeping the window fresh, and telling the program whether it is open.
  keepTicking();
  setInterval(() => {
    if (!busy && !gone) call("ping").catch((error) => showNotice(error.message));
  }, 20000);
  setInterval(() => {
    if (!busy && !editing && !openMenu && document.visibilityState === "visible")
      reload(false, true);
  }, 60000);
  document.addEventListener("visibilitychange", () => {
    keepTicking();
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
}

wire();
