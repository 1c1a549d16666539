#pragma once

#include <functional>
#include <optional>
#include <string>

// A proxy as Windows names one: "host:port" or a list by scheme ("https=host:port;..."), with
// the hosts that go around it ("<local>;*.example.com").
struct NamedProxy {
  std::string proxy;
  std::string bypass;
  bool operator==(const NamedProxy&) const = default;
};

// The user's proxy settings, as Internet Options keeps them.
struct UserProxySettings {
  bool autoDetect = false;          // "Automatically detect settings" (WPAD)
  std::string configScript;         // "Use automatic configuration script" (PAC), or ""
  std::optional<NamedProxy> named;  // "Use a proxy server"
};

// What the system's settings choose for one request: a proxy named for it, or none, meaning
// direct or, where `automatic` says so, the system's own automatic lookup.
struct ProxyChoice {
  std::optional<NamedProxy> named;
  bool automatic = false;  // left to WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY
  bool operator==(const ProxyChoice&) const = default;
};

// Chooses as Windows does for a program of the user, without depending on the system's
// automatic lookup alone (which some WinHTTPs accept and ignore):
// - a loopback host goes direct;
// - a user's named proxy, where the user asks for no detection and no script, is used;
// - where the user asks for detection or a script, the system's automatic lookup decides when
//   `systemAutomatic` (Windows 8.1 and later); else `lookUp` is asked (WinHttpGetProxyForUrl),
//   and its proxy is used, or the user's named one where it finds none;
// - else the machine's WinHTTP setting (`netsh winhttp set proxy`) where it names a proxy;
// - else direct.
// A host on the chosen proxy's bypass list goes direct.
ProxyChoice chooseProxy(const std::string& host, const UserProxySettings& user,
                        const std::optional<NamedProxy>& machine, bool systemAutomatic,
                        const std::function<std::optional<NamedProxy>()>& lookUp);
