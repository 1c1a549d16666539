// Menus, the confirmation dialog, keys, and links that open in the user's browser.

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
  const target =
    items.find((item) => item.getAttribute("aria-checked") === "true") || items[0] || menu;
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
  setBehindDialog(true);
  $("ask-no").focus();
}

// While the dialog is open the page behind it can be neither reached nor read.
function setBehindDialog(inert) {
  for (const element of document.body.children) {
    if (element !== $("ask") && element.tagName !== "SCRIPT") element.inert = inert;
  }
}

function closeAsk() {
  const wasOpen = !$("ask").hidden;
  onAsk = null;
  $("ask").hidden = true;
  if (wasOpen) {
    setBehindDialog(false);
    if (askReturn && askReturn.isConnected) askReturn.focus();
  }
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
