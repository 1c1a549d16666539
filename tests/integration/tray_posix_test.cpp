// The Linux tray as a panel sees it, on a private session bus with a watcher written here:
// what it registers and publishes, its tooltip over ticks, its menu, clicks, Quit, and a
// watcher that comes and goes.
#include "tray/tray_posix.h"

#include <signal.h>
#include <unistd.h>

#include <future>
#include <map>
#include <mutex>

#include "panel_posix.h"
#include "test_util.h"
#include "tray/dbus_menu_posix.h"

namespace {

constexpr const char* kItem = "org.kde.StatusNotifierItem";
constexpr const char* kMenu = "com.canonical.dbusmenu";
// The ids a panel knows the menu's commands by.
constexpr std::int32_t kOpenItem = 3;
constexpr std::int32_t kQuitItem = 4;
constexpr std::int32_t kStopItem = 6;
constexpr std::int32_t kContinueItem = 7;

// One menu item as GetLayout gives it; booleans are read as "true" or "false".
struct MenuNode {
  std::int32_t id = -1;
  std::map<std::string, std::string> properties;
  std::vector<MenuNode> children;
};

int readMenuNode(sd_bus_message* m, MenuNode& node) {
  int r = sd_bus_message_enter_container(m, 'r', "ia{sv}av");
  if (r >= 0) r = sd_bus_message_read(m, "i", &node.id);
  if (r >= 0) r = sd_bus_message_enter_container(m, 'a', "{sv}");
  while (r >= 0 && (r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
    const char* name = nullptr;
    char type = 0;
    const char* contents = nullptr;
    r = sd_bus_message_read(m, "s", &name);
    if (r >= 0) r = sd_bus_message_peek_type(m, &type, &contents);
    if (r >= 0) r = sd_bus_message_enter_container(m, 'v', contents);
    if (r >= 0 && std::string(contents) == "s") {
      const char* text = nullptr;
      r = sd_bus_message_read(m, "s", &text);
      if (r >= 0) node.properties[name] = text;
    } else if (r >= 0 && std::string(contents) == "b") {
      int flag = 0;
      r = sd_bus_message_read(m, "b", &flag);
      if (r >= 0) node.properties[name] = flag ? "true" : "false";
    } else if (r >= 0) {
      r = sd_bus_message_skip(m, contents);
    }
    if (r >= 0) r = sd_bus_message_exit_container(m);
    if (r >= 0) r = sd_bus_message_exit_container(m);
  }
  if (r >= 0) r = sd_bus_message_exit_container(m);
  if (r >= 0) r = sd_bus_message_enter_container(m, 'a', "v");
  while (r >= 0 && (r = sd_bus_message_enter_container(m, 'v', "(ia{sv}av)")) > 0) {
    node.children.emplace_back();
    r = readMenuNode(m, node.children.back());
    if (r >= 0) r = sd_bus_message_exit_container(m);
  }
  if (r >= 0) r = sd_bus_message_exit_container(m);
  if (r >= 0) r = sd_bus_message_exit_container(m);
  return r;
}

// What a menu shows: each item's label, "-" for a separator, "(disabled)" after one that
// can't be chosen.
std::vector<std::string> shown(const MenuNode& menu) {
  std::vector<std::string> items;
  for (const MenuNode& item : menu.children) {
    const auto& p = item.properties;
    if (p.contains("type") && p.at("type") == "separator") {
      items.emplace_back("-");
    } else {
      const bool disabled = p.contains("enabled") && p.at("enabled") == "false";
      items.push_back(p.contains("label") ? p.at("label") + (disabled ? " (disabled)" : "") : "?");
    }
  }
  return items;
}

bool processGone(pid_t pid) { return kill(pid, 0) != 0; }

class TrayPosixTest : public testing::Test {
 protected:
  void SetUp() override {
    if (access("/usr/bin/dbus-daemon", X_OK) != 0) GTEST_SKIP() << "dbus-daemon is not installed";
    ASSERT_FALSE(bus.address().empty());
    panel = std::make_unique<TestPanel>(bus.address());
    ASSERT_TRUE(panel->ready());
    client = connectBus(bus.address());
    ASSERT_NE(client, nullptr);
  }

  void TearDown() override {
    if (trayResult.valid()) {
      if (trayResult.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        (void)click(kQuitItem);
      }
      trayResult.wait();
    }
    for (pid_t pid : launched) kill(pid, SIGKILL);
  }

  // Runs the tray on a thread of its own, as the program's main thread would, and waits
  // until the panel has its registration and has read the tooltip it reads at that (a text
  // set before then could otherwise be what it reads there).
  void startTray(std::optional<Process> firstWindow = std::nullopt,
                 std::chrono::milliseconds tick = std::chrono::milliseconds(20)) {
    TrayCallbacks callbacks{
        .snapshot =
            [this](std::int64_t) {
              std::lock_guard lock(mu);
              ++tooltipCalls;
              return current;
            },
        .relaunch = [this]() -> std::optional<Process> {
          auto process = startProcess("/bin/sleep", {"600"});
          if (!process.has_value()) return std::nullopt;
          std::lock_guard lock(mu);
          launched.push_back(static_cast<pid_t>(process->id()));
          return std::move(*process);
        },
        .watch =
            [this](TrayCallbacks::Changed changed) {
              std::lock_guard lock(mu);
              watcher = std::move(changed);
              watching = static_cast<bool>(watcher);
            },
        .act =
            [this](TrayCommand command, const TraySnapshot& shown) {
              std::lock_guard lock(mu);
              acts.emplace_back(command, shown.timer);
            },
    };
    TraySettings settings{.busAddress = bus.address(),
                          .tick = tick,
                          .raise = [this](std::span<const std::uint32_t> ids) {
                            std::lock_guard lock(mu);
                            raised.emplace_back(ids.begin(), ids.end());
                            return raiseFinds;
                          }};
    trayResult = std::async(std::launch::async,
                            [callbacks, settings, first = std::move(firstWindow)]() mutable {
                              return runTray(callbacks, first, settings);
                            });
    ASSERT_TRUE(waitUntil([this] { return !panel->registered().empty(); }));
    ASSERT_TRUE(waitUntil([this] { return !panel->tooltips().empty(); }));
    item = panel->registered().front();
  }

  void setTooltip(const std::string& text) {
    std::lock_guard lock(mu);
    current.tip = text;
  }
  // Shows `timer` with the tooltip `text`, and tells the tray at once.
  void setSnapshot(const std::string& text, TimerStatus timer) {
    {
      std::lock_guard lock(mu);
      current.tip = text;
      current.timer = std::make_shared<const TimerStatus>(std::move(timer));
    }
    tellChanged();
  }
  std::vector<std::pair<TrayCommand, std::shared_ptr<const TimerStatus>>> actsSoFar() {
    std::lock_guard lock(mu);
    return acts;
  }
  // Tells the tray, as a new snapshot would, that the tooltip may have changed.
  void tellChanged() {
    std::lock_guard lock(mu);
    ASSERT_TRUE(watcher);
    watcher();
  }
  bool isWatching() {
    std::lock_guard lock(mu);
    return watching;
  }
  int tooltipCallCount() {
    std::lock_guard lock(mu);
    return tooltipCalls;
  }
  std::size_t launchCount() {
    std::lock_guard lock(mu);
    return launched.size();
  }
  std::vector<std::vector<std::uint32_t>> raisedSoFar() {
    std::lock_guard lock(mu);
    return raised;
  }

  // Calls `member` on the item or its menu and returns the reply (none on an error).
  BusMessagePtr call(const char* path, const char* interface, const char* member,
                     const char* types = nullptr, auto... args) {
    return callExpecting(false, path, interface, member, types, args...);
  }
  // The same, `refused` when the call is to fail.
  BusMessagePtr callExpecting(bool refused, const char* path, const char* interface,
                              const char* member, const char* types, auto... args) {
    sd_bus_error error{};  // as SD_BUS_ERROR_NULL, a C compound literal, sets it
    sd_bus_message* reply = nullptr;
    const int r = sd_bus_call_method(client.get(), item.c_str(), path, interface, member, &error,
                                     &reply, types, args...);
    if ((r < 0) != refused) {
      ADD_FAILURE() << member << ": " << (error.message ? error.message : "did not fail");
    }
    sd_bus_error_free(&error);
    return BusMessagePtr(reply);
  }
  bool activate() { return call(kTrayItemPath, kItem, "Activate", "ii", 10, 20) != nullptr; }
  bool click(std::int32_t id) {
    return call(kTrayMenuPath, kMenu, "Event", "isvu", id, "clicked", "s", "", 0u) != nullptr;
  }

  std::string stringProperty(const char* name) {
    sd_bus_error error{};  // as SD_BUS_ERROR_NULL, a C compound literal, sets it
    char* value = nullptr;
    const int r = sd_bus_get_property_string(client.get(), item.c_str(), kTrayItemPath, kItem, name,
                                             &error, &value);
    sd_bus_error_free(&error);
    if (r < 0) return "<error>";
    std::string text = value;
    std::free(value);
    return text;
  }
  BusMessagePtr property(const char* name, const char* type) {
    sd_bus_error error{};  // as SD_BUS_ERROR_NULL, a C compound literal, sets it
    sd_bus_message* reply = nullptr;
    const int r = sd_bus_get_property(client.get(), item.c_str(), kTrayItemPath, kItem, name,
                                      &error, &reply, type);
    sd_bus_error_free(&error);
    return r < 0 ? nullptr : BusMessagePtr(reply);
  }
  std::string tooltipTitle() {
    const auto reply = property("ToolTip", "(sa(iiay)ss)");
    const char* icon = nullptr;
    const char* title = nullptr;
    const char* description = nullptr;
    if (reply == nullptr || sd_bus_message_enter_container(reply.get(), 'r', "sa(iiay)ss") < 0 ||
        sd_bus_message_read(reply.get(), "s", &icon) < 0 ||
        sd_bus_message_skip(reply.get(), "a(iiay)") < 0 ||
        sd_bus_message_read(reply.get(), "ss", &title, &description) < 0) {
      return "<error>";
    }
    return title;
  }
  MenuNode layout() {
    MenuNode root;
    const auto reply = call(kTrayMenuPath, kMenu, "GetLayout", "iias", 0, -1, 0);
    std::uint32_t revision = 0;
    EXPECT_GE(sd_bus_message_read(reply.get(), "u", &revision), 0);
    EXPECT_GE(readMenuNode(reply.get(), root), 0);
    return root;
  }
  bool aboutToShow() {
    const auto reply = call(kTrayMenuPath, kMenu, "AboutToShow", "i", 0);
    int changed = 0;
    EXPECT_GE(sd_bus_message_read(reply.get(), "b", &changed), 0);
    return changed != 0;
  }
  // Waits until the tray has handled everything sent before: it answers in order.
  void roundTrip() { (void)stringProperty("Id"); }

  TestBus bus;
  std::unique_ptr<TestPanel> panel;
  BusPtr client;
  std::future<bool> trayResult;
  std::string item;

  std::mutex mu;
  TraySnapshot current;
  int tooltipCalls = 0;
  std::vector<std::pair<TrayCommand, std::shared_ptr<const TimerStatus>>> acts;
  TrayCallbacks::Changed watcher;
  bool watching = false;
  std::vector<pid_t> launched;
  std::vector<std::vector<std::uint32_t>> raised;
  bool raiseFinds = true;
};

TEST_F(TrayPosixTest, RegistersAndPublishesWhatAPanelReads) {
  ASSERT_NO_FATAL_FAILURE(startTray());
  EXPECT_TRUE(item.starts_with("org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-"))
      << item;
  const std::map<std::string, std::string> expected = {{"Category", "ApplicationStatus"},
                                                       {"Id", "velkora-time-tracker"},
                                                       {"Title", "Velkora Time Tracker"},
                                                       {"Status", "Active"},
                                                       {"IconName", "velkora-time-tracker"}};
  for (const auto& [name, value] : expected) EXPECT_EQ(stringProperty(name.c_str()), value) << name;
  EXPECT_EQ(tooltipTitle(), "Velkora Time Tracker");

  const auto isMenu = property("ItemIsMenu", "b");
  int flag = 1;
  ASSERT_NE(isMenu, nullptr);
  ASSERT_GE(sd_bus_message_read(isMenu.get(), "b", &flag), 0);
  EXPECT_EQ(flag, 0);
  const auto menu = property("Menu", "o");
  const char* menuPath = nullptr;
  ASSERT_NE(menu, nullptr);
  ASSERT_GE(sd_bus_message_read(menu.get(), "o", &menuPath), 0);
  EXPECT_STREQ(menuPath, kTrayMenuPath);

  // The pixmaps: each size, whole, ARGB with alpha first. The artwork is a rounded square on a
  // transparent ground with an opaque middle, so a corner pixel has alpha 0 and the middle 255.
  const auto pixmaps = property("IconPixmap", "a(iiay)");
  ASSERT_NE(pixmaps, nullptr);
  ASSERT_GE(sd_bus_message_enter_container(pixmaps.get(), 'a', "(iiay)"), 0);
  std::vector<int> sizes;
  while (sd_bus_message_enter_container(pixmaps.get(), 'r', "iiay") > 0) {
    std::int32_t width = 0;
    std::int32_t height = 0;
    const std::uint8_t* argb = nullptr;
    std::size_t bytes = 0;
    ASSERT_GE(sd_bus_message_read(pixmaps.get(), "ii", &width, &height), 0);
    ASSERT_GE(sd_bus_message_read_array(pixmaps.get(), 'y', reinterpret_cast<const void**>(&argb),
                                        &bytes),
              0);
    sizes.push_back(width);
    EXPECT_EQ(height, width);
    const auto side = static_cast<std::size_t>(width);
    ASSERT_EQ(bytes, side * side * 4) << width;
    EXPECT_EQ(argb[0], 0) << "corner alpha at " << width;
    const std::size_t middle = (side / 2 * side + side / 2) * 4;
    EXPECT_EQ(argb[middle], 255) << "middle alpha at " << width;
    ASSERT_GE(sd_bus_message_exit_container(pixmaps.get()), 0);
  }
  EXPECT_EQ(sizes, (std::vector<int>{16, 22, 24, 32, 48, 64}));
}

TEST_F(TrayPosixTest, TooltipFollowsTheTicksAndIsSignalledOnlyWhenItChanges) {
  ASSERT_NO_FATAL_FAILURE(startTray());
  const std::string running = "Velkora Time Tracker: Write docs 0:05";
  setTooltip(running);
  ASSERT_TRUE(waitUntil([&] { return tooltipTitle() == running; }));
  // Ticks that find the same text must not tell the panel again.
  const int calls = tooltipCallCount();
  ASSERT_TRUE(waitUntil([&] { return tooltipCallCount() >= calls + 3; }));
  const std::string stopped = "Velkora Time Tracker: no timer running";
  setTooltip(stopped);
  // The panel reads the tooltip at registration and at each NewToolTip, in the order sent.
  ASSERT_TRUE(waitUntil([&] { return panel->tooltips().back() == stopped; }));
  EXPECT_EQ(panel->tooltips(),
            (std::vector<std::string>{"Velkora Time Tracker", running, stopped}));
  EXPECT_EQ(tooltipTitle(), stopped);
}

TEST_F(TrayPosixTest, ANewSnapshotShowsAtOnceWithoutWaitingForATick) {
  // No tick in the test's time: the first text is asked for at start, then on each change.
  setTooltip("Velkora Time Tracker: no timer running");
  ASSERT_NO_FATAL_FAILURE(startTray(std::nullopt, std::chrono::hours(1)));
  ASSERT_TRUE(
      waitUntil([&] { return tooltipTitle() == "Velkora Time Tracker: no timer running"; }));
  EXPECT_TRUE(isWatching());

  const std::string running = "Velkora Time Tracker: Write docs 0:00";
  setTooltip(running);
  tellChanged();
  ASSERT_TRUE(waitUntil([&] { return panel->tooltips().back() == running; }));
  EXPECT_EQ(shown(layout()), (std::vector<std::string>{"Write docs 0:00 (disabled)", "-",
                                                       "Open Time Tracker", "Quit"}));
  // Only the status line's label changed: the panel is told the labels, in place.
  ASSERT_TRUE(waitUntil([&] { return !panel->updatedLabels().empty(); }));
  EXPECT_EQ(panel->updatedLabels(), std::vector<std::string>{"Write docs 0:00"});

  ASSERT_TRUE(click(kQuitItem));  // the tray stops watching before it ends
  ASSERT_TRUE(trayResult.get());
  EXPECT_FALSE(isWatching());
}

TEST_F(TrayPosixTest, StopAndContinueComeAndGoWithTheTimerAndAClickActs) {
  ASSERT_NO_FATAL_FAILURE(startTray(std::nullopt, std::chrono::hours(1)));
  const TimerStatus idle{.state = TrayState::kIdle, .accountId = "w-1"};
  setSnapshot("Velkora Time Tracker: no timer running", idle);
  ASSERT_TRUE(waitUntil([&] { return panel->tooltips().back().ends_with("no timer running"); }));
  EXPECT_EQ(shown(layout()), (std::vector<std::string>{"no timer running (disabled)", "-",
                                                       "Open Time Tracker", "Quit"}));

  // A timer starts: Stop timer comes, and the panel is told the layout changed, not labels.
  int updates = panel->menuUpdates();
  const std::size_t labels = panel->updatedLabels().size();
  setSnapshot("Velkora Time Tracker: Write docs 0:00", {.state = TrayState::kRunning,
                                                        .label = "Write docs",
                                                        .accountId = "w-1",
                                                        .sessionId = "s-1"});
  ASSERT_TRUE(waitUntil([&] { return panel->menuUpdates() > updates; }));
  EXPECT_EQ(shown(layout()), (std::vector<std::string>{"Write docs 0:00 (disabled)", "-",
                                                       "Stop timer", "Open Time Tracker", "Quit"}));
  EXPECT_EQ(panel->updatedLabels().size(), labels);
  ASSERT_TRUE(click(kStopItem));
  roundTrip();
  ASSERT_EQ(actsSoFar().size(), 1u);
  EXPECT_EQ(actsSoFar()[0].first, TrayCommand::kStop);
  EXPECT_EQ(actsSoFar()[0].second->sessionId, "s-1");

  // It stops, with recent work: Stop timer goes and Continue comes.
  updates = panel->menuUpdates();
  TimerStatus stopped = idle;
  stopped.recent = TimerWork{"p-1", "", "snake_case", "snake_case"};
  setSnapshot("Velkora Time Tracker: no timer running", stopped);
  ASSERT_TRUE(waitUntil([&] { return panel->menuUpdates() > updates; }));
  EXPECT_EQ(shown(layout()),
            (std::vector<std::string>{"no timer running (disabled)", "-", "Continue: snake__case",
                                      "Open Time Tracker", "Quit"}));
  ASSERT_TRUE(click(kContinueItem));
  roundTrip();
  ASSERT_EQ(actsSoFar().size(), 2u);
  EXPECT_EQ(actsSoFar()[1].first, TrayCommand::kContinue);
  EXPECT_EQ(actsSoFar()[1].second->recent->projectId, "p-1");

  // Other recent work: the panel is told the new label in place.
  stopped.recent = TimerWork{"p-2", "", "", "Web"};
  setSnapshot("Velkora Time Tracker: no timer running", stopped);
  ASSERT_TRUE(waitUntil([&] { return panel->updatedLabels().size() > labels; }));
  EXPECT_EQ(panel->updatedLabels().back(), "Continue: Web");
  // A click on an item the menu no longer has, from a menu shown before, does nothing.
  EXPECT_EQ(
      callExpecting(true, kTrayMenuPath, kMenu, "Event", "isvu", kStopItem, "clicked", "s", "", 0u),
      nullptr);
  EXPECT_EQ(actsSoFar().size(), 2u);

  // A failure is told to the desktop's notifications, once, its text escaped for a server
  // that reads markup.
  {
    std::lock_guard lock(mu);
    current.failures = 1;
    current.failure = "Velkora said <no> & more.";
  }
  tellChanged();
  ASSERT_TRUE(waitUntil([&] { return !panel->notifications().empty(); }));
  // A later snapshot with the same failure, known to be taken by the tooltip it brings.
  setSnapshot("Velkora Time Tracker: not signed in", {.state = TrayState::kSignedOut});
  ASSERT_TRUE(waitUntil([&] { return panel->tooltips().back().ends_with("not signed in"); }));
  EXPECT_EQ(panel->notifications(),
            std::vector<std::string>{"Velkora said &lt;no&gt; &amp; more."});
}

TEST_F(TrayPosixTest, MenuShowsTheStatusLineAsRefreshedWhenAboutToShow) {
  // No tick in the test's time: only AboutToShow refreshes the status line.
  ASSERT_NO_FATAL_FAILURE(startTray(std::nullopt, std::chrono::hours(1)));
  EXPECT_EQ(shown(layout()), (std::vector<std::string>{"Open Time Tracker", "Quit"}));

  setTooltip("Velkora Time Tracker: snake_case & co 1:05");
  EXPECT_TRUE(aboutToShow());
  EXPECT_FALSE(aboutToShow());
  const MenuNode menu = layout();
  EXPECT_EQ(menu.properties.at("children-display"), "submenu");
  EXPECT_EQ(shown(menu), (std::vector<std::string>{"snake__case & co 1:05 (disabled)", "-",
                                                   "Open Time Tracker", "Quit"}));
  EXPECT_EQ(tooltipTitle(), "Velkora Time Tracker: snake_case & co 1:05");

  setTooltip("Velkora Time Tracker");
  EXPECT_TRUE(aboutToShow());
  EXPECT_EQ(shown(layout()), (std::vector<std::string>{"Open Time Tracker", "Quit"}));
  ASSERT_TRUE(waitUntil([&] { return panel->menuUpdates() >= 2; }));
}

// The open guard's timing is the model's (tray_model_test); here, that the bus reaches it.
TEST_F(TrayPosixTest, ActivateOpensOnceThenTheMenusOpenFocusesOurBrowser) {
  ASSERT_NO_FATAL_FAILURE(startTray());
  ASSERT_TRUE(activate());
  ASSERT_TRUE(activate());  // a double click
  roundTrip();
  ASSERT_EQ(launchCount(), 1u);
  EXPECT_TRUE(raisedSoFar().empty());  // nothing of ours ran before the first

  // The menu's Open acts even right after: it raises the browser started for the first.
  ASSERT_TRUE(click(kOpenItem));
  roundTrip();
  EXPECT_EQ(launchCount(), 1u);
  ASSERT_EQ(raisedSoFar().size(), 1u);
  EXPECT_EQ(raisedSoFar()[0], std::vector<std::uint32_t>{static_cast<std::uint32_t>(launched[0])});

  // When no window of ours can be seen it opens one.
  {
    std::lock_guard lock(mu);
    raiseFinds = false;
  }
  ASSERT_TRUE(click(kOpenItem));
  roundTrip();
  EXPECT_EQ(launchCount(), 2u);
  EXPECT_EQ(raisedSoFar().size(), 2u);
}

TEST_F(TrayPosixTest, ClicksAfterQuitInOneEventGroupCountForNothing) {
  ASSERT_NO_FATAL_FAILURE(startTray());
  ASSERT_NE(call(kTrayMenuPath, kMenu, "EventGroup", "a(isvu)", 2, kQuitItem, "clicked", "s", "",
                 0u, kOpenItem, "clicked", "s", "", 0u),
            nullptr);
  ASSERT_EQ(trayResult.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_TRUE(trayResult.get());
  EXPECT_EQ(launchCount(), 0u);  // no window outlives the program
}

TEST_F(TrayPosixTest, ALayoutOfAnyNegativeDepthIsTheWholeMenu) {
  ASSERT_NO_FATAL_FAILURE(startTray());
  for (const std::int32_t depth : {-1, INT32_MIN}) {
    SCOPED_TRACE(depth);
    const auto reply = call(kTrayMenuPath, kMenu, "GetLayout", "iias", 0, depth, 0);
    ASSERT_NE(reply, nullptr);
    std::uint32_t revision = 0;
    ASSERT_GE(sd_bus_message_read(reply.get(), "u", &revision), 0);
    MenuNode root;
    ASSERT_GE(readMenuNode(reply.get(), root), 0);
    EXPECT_EQ(shown(root), (std::vector<std::string>{"Open Time Tracker", "Quit"}));
  }
}

TEST_F(TrayPosixTest, QuitEndsTheBrowsersWeStartedAndNoOther) {
  auto first = startProcess("/bin/sleep", {"600"});
  auto stranger = startProcess("/bin/sleep", {"600"});
  ASSERT_OK(first);
  ASSERT_OK(stranger);
  const auto firstPid = static_cast<pid_t>(first->id());
  launched.push_back(firstPid);  // killed at the end should the test fail
  {
    std::lock_guard lock(mu);
    raiseFinds = false;
  }
  ASSERT_NO_FATAL_FAILURE(startTray(std::move(*first)));
  ASSERT_TRUE(click(kOpenItem));  // opens a second window
  ASSERT_TRUE(waitUntil([&] { return launchCount() == 2; }));

  ASSERT_TRUE(click(kQuitItem));
  ASSERT_EQ(trayResult.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_TRUE(trayResult.get());
  EXPECT_TRUE(waitUntil([&] { return processGone(launched[0]) && processGone(launched[1]); }));
  EXPECT_TRUE(stranger->running());
  stranger->terminate();
  EXPECT_EQ(stranger->wait(), -1);

  // The item has left the bus with the tray.
  sd_bus_creds* creds = nullptr;
  EXPECT_LT(sd_bus_get_name_creds(client.get(), item.c_str(), 0, &creds), 0);
  sd_bus_creds_unref(creds);
}

TEST_F(TrayPosixTest, AWatcherThatStartsAgainGetsTheItemAgain) {
  ASSERT_NO_FATAL_FAILURE(startTray());
  panel.reset();  // the panel ends, and its watcher with it
  panel = std::make_unique<TestPanel>(bus.address());
  ASSERT_TRUE(panel->ready());
  ASSERT_TRUE(waitUntil([&] { return panel->registered() == std::vector<std::string>{item}; }));
  EXPECT_EQ(tooltipTitle(), "Velkora Time Tracker");
}

TEST_F(TrayPosixTest, NoWatcherARefusalOrNoBusMeansNoTrayAndTheFirstWindowIsLeftAlone) {
  panel->refuseRegistrations();
  const std::string refusing = bus.address();
  TestBus empty;  // a bus with no watcher on it
  ASSERT_FALSE(empty.address().empty());
  for (const std::string& address :
       {refusing, empty.address(), std::string("unix:path=/nonexistent/bus")}) {
    auto first = startProcess("/bin/sleep", {"600"});
    ASSERT_OK(first);
    std::optional<Process> firstWindow = std::move(*first);
    EXPECT_FALSE(runTray({}, firstWindow, {.busAddress = address})) << address;
    ASSERT_TRUE(firstWindow.has_value());
    EXPECT_TRUE(firstWindow->running());
    firstWindow->terminate();
    firstWindow->wait();
  }
}

}  // namespace
