"use strict";
// Keeps the program informed that this window is open: a keep-alive every 20 seconds,
// and a closing notice when the window goes away.
(function () {
  function post(action, keepalive) {
    return fetch("api", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ action: action }),
      keepalive: keepalive,
    }).catch(function () {});
  }
  post("ping", false);
  setInterval(function () { post("ping", false); }, 20000);
  window.addEventListener("pagehide", function () { post("closing", true); });
})();
