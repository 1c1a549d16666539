// Finding and raising the app window on an Xvfb of the suite's own. The test plays the window
// manager: it lists the windows on the root as an EWMH window manager does and receives the
// _NET_ACTIVE_WINDOW request sent to the root.
#include "tray/x11_windows_posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "test_util.h"

extern char** environ;

namespace {

constexpr std::uint32_t kAppPid = 4101;
constexpr std::uint32_t kBrowserPid = 4102;
constexpr std::uint32_t kStrangerPid = 4103;
constexpr std::array<std::uint32_t, 2> kTracked = {kAppPid, kBrowserPid};
constexpr const char* kTitle = "Velkora Time Tracker";

// An Xvfb on a display number it picks itself (-displayfd), so runs side by side never meet.
class Xvfb {
 public:
  Xvfb() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
      m_problem = "pipe failed";
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 3);  // the copy is inherited
    // Its notes about fonts and keymaps are none of the test's business.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 4);
    // -noreset: else it resets whenever its last client leaves, refusing connections meanwhile.
    std::array<std::string, 9> args = {"Xvfb",     "-displayfd", "3", "-nolisten", "tcp",
                                       "-noreset", "-screen",    "0", "64x64x24"};
    std::array<char*, args.size() + 1> argv{};
    for (std::size_t i = 0; i < args.size(); ++i) argv[i] = args[i].data();
    const int spawned = posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    if (spawned != 0) {
      m_pid = -1;
      m_missing = spawned == ENOENT;
      m_problem = std::string("Xvfb could not be started: ") + std::strerror(spawned);
    } else {
      // It writes the number once it takes connections; the pipe ends if it fails.
      std::string number;
      char c = 0;
      while (read(ends[0], &c, 1) == 1 && c != '\n') number += c;
      if (number.empty()) m_problem = "Xvfb named no display";
      m_display = ":" + number;
    }
    close(ends[0]);
  }
  ~Xvfb() {
    if (m_pid <= 0) return;
    kill(m_pid, SIGTERM);
    waitpid(m_pid, nullptr, 0);
  }
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  const std::string& display() const { return m_display; }
  bool missing() const { return m_missing; }
  const std::string& problem() const { return m_problem; }  // "" once it runs

 private:
  pid_t m_pid = -1;
  bool m_missing = false;
  std::string m_display;
  std::string m_problem;
};

struct FakeWindow {
  std::optional<std::uint32_t> pid;      // _NET_WM_PID
  std::optional<std::string> netWmName;  // _NET_WM_NAME
  std::optional<std::string> wmName;     // WM_NAME
  bool destroyed = false;                // listed, but gone before the call
};

FakeWindow titled(std::uint32_t pid, std::string title) { return {pid, std::move(title), {}}; }

// The test's own connection acting as the window manager. Closing it destroys its windows.
class FakeWindowManager {
 public:
  explicit FakeWindowManager(const std::string& display)
      : m_connection(xcb_connect(display.c_str(), nullptr)) {
    if (xcb_connection_has_error(m_connection)) return;
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    // SubstructureNotify, which any number of clients may select, where a real window manager
    // holds SubstructureRedirect alone: the case before may not have let go of it yet.
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    m_ready =
        check(xcb_change_window_attributes_checked(m_connection, m_root, XCB_CW_EVENT_MASK, &mask));
    // The root's properties outlive the connection: the case before must leave no list.
    for (const char* list : {"_NET_CLIENT_LIST_STACKING", "_NET_CLIENT_LIST"}) {
      m_ready = m_ready && check(xcb_delete_property_checked(m_connection, m_root, atom(list)));
    }
  }
  ~FakeWindowManager() { xcb_disconnect(m_connection); }
  FakeWindowManager(const FakeWindowManager&) = delete;
  FakeWindowManager& operator=(const FakeWindowManager&) = delete;

  bool ready() const { return m_ready; }

  xcb_atom_t atom(const char* name) {
    const auto cookie =
        xcb_intern_atom(m_connection, false, static_cast<std::uint16_t>(std::strlen(name)), name);
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(m_connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  }

  xcb_window_t create(const FakeWindow& w) {
    const xcb_window_t window = xcb_generate_id(m_connection);
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, window, m_root, 0, 0, 8, 8, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    if (w.pid) setProperty(window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &*w.pid);
    if (w.netWmName) setText(window, atom("_NET_WM_NAME"), atom("UTF8_STRING"), *w.netWmName);
    if (w.wmName) setText(window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, *w.wmName);
    if (w.destroyed) xcb_destroy_window(m_connection, window);
    return window;
  }

  void setList(const char* name, const std::vector<xcb_window_t>& windows) {
    setProperty(m_root, atom(name), XCB_ATOM_WINDOW, 32, windows.size(), windows.data());
  }

  // A round trip: whatever was sent before is in place, and the server has queued for this
  // connection whatever it had for it.
  void sync() {
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
  }

  // Every _NET_ACTIVE_WINDOW request received. raiseAppWindow has the server's answer to its
  // request before it returns, so whatever event that request made comes before the reply to
  // this round trip: no waiting, and a request lost on the way shows as none.
  std::vector<xcb_client_message_event_t> activeWindowRequests() {
    const xcb_atom_t activeWindow = atom("_NET_ACTIVE_WINDOW");
    sync();
    std::vector<xcb_client_message_event_t> requests;
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
      if ((event->response_type & ~0x80) == XCB_CLIENT_MESSAGE) {
        const auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
        if (message->type == activeWindow) requests.push_back(*message);
      }
      std::free(event);
    }
    return requests;
  }

 private:
  bool check(xcb_void_cookie_t cookie) {
    xcb_generic_error_t* error = xcb_request_check(m_connection, cookie);
    std::free(error);
    return error == nullptr && !xcb_connection_has_error(m_connection);
  }
  void setProperty(xcb_window_t window, xcb_atom_t property, xcb_atom_t type, std::uint8_t format,
                   std::size_t length, const void* data) {
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, property, type, format,
                        static_cast<std::uint32_t>(length), data);
  }
  void setText(xcb_window_t window, xcb_atom_t property, xcb_atom_t type, const std::string& text) {
    setProperty(window, property, type, 8, text.size(), text.data());
  }

  xcb_connection_t* m_connection;
  xcb_window_t m_root = 0;
  bool m_ready = false;
};

class X11WindowsTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { s_server = new Xvfb; }
  static void TearDownTestSuite() {
    delete s_server;
    s_server = nullptr;
  }
  void SetUp() override {
    if (s_server->missing()) GTEST_SKIP() << "Xvfb is not installed (none on PATH)";
    ASSERT_EQ(s_server->problem(), "");
  }
  static const std::string& display() { return s_server->display(); }

 private:
  static inline Xvfb* s_server = nullptr;
};

TEST_F(X11WindowsTest, ActivatesTheFrontMostWindowOfTheAppByItsProcessAndTitle) {
  using Indices = std::vector<std::size_t>;  // into `windows`
  struct Case {
    const char* name;
    std::vector<FakeWindow> windows;
    std::optional<Indices> stacking;      // bottom to top
    std::optional<Indices> clientList;    // in the order a window manager lists them
    std::optional<std::size_t> expected;  // the window asked for; none for false
  };
  // The first two set both lists in orders that disagree: reading the wrong list, or the
  // stacking list the wrong way round, picks the wrong window.
  const Case cases[] = {
      {"front-most of two",
       {titled(kAppPid, kTitle), titled(kBrowserPid, std::string(kTitle) + " - Week")},
       Indices{0, 1},
       Indices{0, 1},
       1},
      {"stacking order, not creation order",
       {titled(kAppPid, kTitle), titled(kAppPid, kTitle)},
       Indices{1, 0},
       Indices{1, 0},
       0},
      {"other processes passed over",
       {titled(kAppPid, kTitle), titled(kStrangerPid, kTitle), {{}, kTitle, {}}},
       Indices{0, 1, 2},
       {},
       0},
      {"only another process's window",
       {titled(kStrangerPid, kTitle)},
       Indices{0},
       {},
       std::nullopt},
      {"other titles passed over",
       {titled(kAppPid, kTitle), titled(kAppPid, "Other"),
        titled(kAppPid, std::string("Inbox - ") + kTitle), titled(kAppPid, "Velkora Time"),
        titled(kAppPid, "")},
       Indices{0, 1, 2, 3, 4},
       {},
       0},
      {"WM_NAME without _NET_WM_NAME",
       {titled(kAppPid, kTitle), {kAppPid, {}, kTitle}},
       Indices{0, 1},
       {},
       1},
      {"_NET_WM_NAME before WM_NAME",
       {titled(kAppPid, kTitle), {kAppPid, "Other", kTitle}},
       Indices{0, 1},
       {},
       0},
      {"client list without a stacking list",
       {titled(kAppPid, kTitle), titled(kAppPid, "Other"), titled(kAppPid, kTitle)},
       {},
       Indices{1, 2, 0},
       2},
      {"a window gone since it was listed",
       {titled(kAppPid, kTitle), {kAppPid, kTitle, {}, true}},
       Indices{0, 1},
       {},
       0},
      {"no client list", {titled(kAppPid, kTitle)}, {}, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeWindowManager manager(display());
    ASSERT_TRUE(manager.ready());
    std::vector<xcb_window_t> windows;
    for (const FakeWindow& w : c.windows) windows.push_back(manager.create(w));
    auto listed = [&](const Indices& indices) {
      std::vector<xcb_window_t> list;
      for (const std::size_t i : indices) list.push_back(windows[i]);
      return list;
    };
    if (c.stacking) manager.setList("_NET_CLIENT_LIST_STACKING", listed(*c.stacking));
    if (c.clientList) manager.setList("_NET_CLIENT_LIST", listed(*c.clientList));
    manager.sync();

    EXPECT_EQ(raiseAppWindow(kTracked, display()), c.expected.has_value());
    const auto requests = manager.activeWindowRequests();
    if (!c.expected) {
      EXPECT_TRUE(requests.empty());
      continue;
    }
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].window, windows[*c.expected]);
    EXPECT_EQ(requests[0].format, 32);
    EXPECT_EQ(requests[0].data.data32[0], 2u);  // from a pager, so honoured at once
    EXPECT_EQ(requests[0].data.data32[1], 0u);  // XCB_CURRENT_TIME
  }
}

TEST_F(X11WindowsTest, NoDisplayNameMeansTheDisplayVariable) {
  FakeWindowManager manager(display());
  ASSERT_TRUE(manager.ready());
  const xcb_window_t window = manager.create(titled(kAppPid, kTitle));
  manager.setList("_NET_CLIENT_LIST_STACKING", {window});
  manager.sync();
  ScopedEnv variable("DISPLAY", display());

  EXPECT_TRUE(raiseAppWindow(kTracked));
  const auto requests = manager.activeWindowRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].window, window);
}

TEST(X11WindowsNoDisplayTest, FalseWhenNoDisplayCanBeReached) {
  struct Case {
    const char* name;
    const char* display;
  };
  const Case cases[] = {
      {"no such display", ":99999"},
      {"not a display name", "not a display"},
      {"none named, DISPLAY unset", ""},
  };
  ScopedEnv variable("DISPLAY", std::nullopt);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(raiseAppWindow(kTracked, c.display));
  }
}

}  // namespace
