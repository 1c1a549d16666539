/*
 * Checks how chooseProxy() picks between a direct connection, a named proxy and the system's
 * automatic choice. The settings and the lookup are passed in, so no case depends on the machine
 * it runs on. Automatic settings come before the user's named proxy, and that before the
 * machine's. A host on the bypass list of the named proxy goes direct.
 */
#include "platform/proxy_choice.h"

#include <gtest/gtest.h>

namespace {

const NamedProxy kUsers{"proxy.corp:8080", "<local>"};
const NamedProxy kMachines{"gateway.corp:3128", "*.corp"};
const NamedProxy kScripts{"pac.corp:8080", ""};

// An expected value left out is an empty ProxyChoice, which means direct.
TEST(ProxyChoiceTest, ChoosesAsTheSystemsSettingsSay) {
  struct Case {
    std::string name;
    std::string host = "velkora.com";
    UserProxySettings user;
    std::optional<NamedProxy> machine;
    bool systemAutomatic = false;
    std::optional<NamedProxy> lookedUp;  // what WinHttpGetProxyForUrl finds
    ProxyChoice expected;
    bool asks = false;  // whether the lookup is asked
  };
  const Case cases[] = {
      {.name = "nothing set: direct"},
      {.name = "the user's named proxy", .user = {.named = kUsers}, .expected = {.named = kUsers}},
      {.name = "the user's named proxy over the machine's",
       .user = {.named = kUsers},
       .machine = kMachines,
       .expected = {.named = kUsers}},
      {.name = "loopback goes direct whatever is set",
       .host = "127.0.0.1",
       .user = {.named = kUsers},
       .machine = kMachines},
      {.name = "localhost too", .host = "localhost", .machine = kMachines},
      {.name = "the machine's setting where the user has none",
       .machine = kMachines,
       .expected = {.named = kMachines}},
      {.name = "detection, where the system looks up itself",
       .user = {.autoDetect = true, .named = kUsers},
       .machine = kMachines,
       .systemAutomatic = true,
       .expected = {.automatic = true}},
      {.name = "a script, where the system looks up itself",
       .user = {.configScript = "http://wpad.corp/proxy.pac"},
       .systemAutomatic = true,
       .expected = {.automatic = true}},
      {.name = "detection on an older system: what the lookup finds",
       .user = {.autoDetect = true, .named = kUsers},
       .lookedUp = kScripts,
       .expected = {.named = kScripts},
       .asks = true},
      {.name = "detection on an older system that finds nothing: the user's named proxy",
       .user = {.autoDetect = true, .named = kUsers},
       .expected = {.named = kUsers},
       .asks = true},
      {.name = "a host on the user's bypass list goes direct",
       .host = "Time.Velkora.com",
       .user = {.named = NamedProxy{"proxy.corp:8080", "<local>; *.VELKORA.com"}}},
      {.name = "a host on the machine's bypass list goes direct",
       .host = "velkora.corp",
       .machine = kMachines},
      {.name = "a bypass list that names other hosts leaves the proxy",
       .user = {.named = NamedProxy{"proxy.corp:8080", "<local>;velkora.co;*.velkora.com.corp"}},
       .expected = {.named =
                        NamedProxy{"proxy.corp:8080", "<local>;velkora.co;*.velkora.com.corp"}}},
      {.name = "<local>: a name without a dot", .host = "intranet", .user = {.named = kUsers}},
      {.name = "detection that finds nothing, no named proxy: the machine's",
       .user = {.autoDetect = true},
       .machine = kMachines,
       .expected = {.named = kMachines},
       .asks = true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool asked = false;
    // The lookup is a callback so that it runs only when needed. Recording the call catches a
    // needless one even where the choice comes out right, as when the system does the automatic
    // lookup itself.
    const ProxyChoice choice = chooseProxy(c.host, c.user, c.machine, c.systemAutomatic, [&] {
      asked = true;
      return c.lookedUp;
    });
    EXPECT_EQ(choice, c.expected);
    EXPECT_EQ(asked, c.asks);
  }
}

}  // namespace
