// Finding and raising the app window on an Xvfb of the suite's own. The test plays the window
// manager: it lists the windows on the root as an EWMH window manager does and receives the
// _NET_ACTIVE_WINDOW request sent to the root. It also plays the browsers, ours and another
// program's: the server says whose a window is, so those windows come through connections that
// other processes made.
#include "tray/x11_windows_posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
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

constexpr const char* kTitle = "Velkora Time Tracker";

std::uint32_t ownProcess() { return static_cast<std::uint32_t>(getpid()); }

// An Xvfb on a display number it picks itself (-displayfd), so runs side by side never meet.
// `extra` goes on its command line.
class Xvfb {
 public:
  explicit Xvfb(const std::vector<std::string>& extra = {}) {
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
    std::vector<std::string> args = {"Xvfb",     "-displayfd", "3", "-nolisten", "tcp",
                                     "-noreset", "-screen",    "0", "64x64x24"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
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

// Whose connection makes a window: this process's own (one of ours), our browser's, or
// another program's. Only the first two are among the processes raiseAppWindow is given.
enum class Owner { kOurs, kBrowser, kStranger };

struct FakeWindow {
  Owner owner = Owner::kOurs;
  std::optional<Owner> claims;           // _NET_WM_PID: that owner's process id
  std::optional<std::string> netWmName;  // _NET_WM_NAME
  std::optional<std::string> wmName;     // WM_NAME
  bool destroyed = false;                // listed, but gone before the call
};

// As browsers make them: _NET_WM_PID names the process that made the window.
FakeWindow titled(Owner owner, std::string title) { return {owner, owner, std::move(title), {}}; }

// A connection to the display, and the windows made through it (which go when it closes).
// The server counts the connection, and so each of its windows, as a client of the process
// that connected its socket: it takes that from the socket (SO_PEERCRED), whoever writes to the
// socket afterwards.
class Client {
 public:
  // Connected by this process.
  explicit Client(const std::string& display)
      : m_connection(xcb_connect(display.c_str(), nullptr)) {
    start();
  }

  // Connected by a child of this process that ends as soon as it has: to the server, a client
  // of that child, though this process speaks for it. The child's only work is connect(), so
  // nothing unsafe runs after fork() in a process that may have threads.
  struct ByChild {};
  Client(const std::string& display, ByChild) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = "/tmp/.X11-unix/X" + display.substr(display.find(':') + 1);
    if (path.size() >= sizeof address.sun_path) return;
    path.copy(address.sun_path, path.size());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    m_child = fork();
    if (m_child == 0) {
      // Only async-signal-safe calls from here. The socket is the parent's too: connected
      // here, it is connected there.
      _exit(connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ? 0 : 1);
    }
    // Waited for, but not reaped (WNOWAIT): until the destructor reaps it, its process id can
    // go to no other process.
    siginfo_t ended{};
    if (m_child < 0 || waitid(P_PID, static_cast<id_t>(m_child), &ended, WEXITED | WNOWAIT) != 0 ||
        ended.si_code != CLD_EXITED || ended.si_status != 0) {
      close(fd);
      return;
    }
    m_connection = xcb_connect_to_fd(fd, nullptr);  // which closes it in the end
    start();
  }

  virtual ~Client() {
    if (m_connection) xcb_disconnect(m_connection);
    if (m_child > 0) waitpid(m_child, nullptr, 0);
  }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool connected() const { return m_connection && !xcb_connection_has_error(m_connection); }
  // The process the server takes this client for.
  std::uint32_t process() const {
    return m_child > 0 ? static_cast<std::uint32_t>(m_child) : ownProcess();
  }

  xcb_atom_t atom(const char* name) {
    const auto cookie =
        xcb_intern_atom(m_connection, false, static_cast<std::uint16_t>(std::strlen(name)), name);
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(m_connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  }

  bool hasExtension(const char* name) {
    const auto cookie =
        xcb_query_extension(m_connection, static_cast<std::uint16_t>(std::strlen(name)), name);
    const std::unique_ptr<xcb_query_extension_reply_t, decltype(&std::free)> reply(
        xcb_query_extension_reply(m_connection, cookie, nullptr), &std::free);
    return reply && reply->present;
  }

  // `claimed`: the process id it gives as its _NET_WM_PID, when `w` has one.
  xcb_window_t create(const FakeWindow& w, std::optional<std::uint32_t> claimed) {
    const xcb_window_t window = xcb_generate_id(m_connection);
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, window, m_root, 0, 0, 8, 8, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    if (claimed) setProperty(window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &*claimed);
    if (w.netWmName) setText(window, atom("_NET_WM_NAME"), atom("UTF8_STRING"), *w.netWmName);
    if (w.wmName) setText(window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, *w.wmName);
    if (w.destroyed) xcb_destroy_window(m_connection, window);
    return window;
  }

  // A round trip: whatever was sent before is in place, and the server has queued for this
  // connection whatever it had for it.
  void sync() {
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
  }

 protected:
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

  xcb_connection_t* m_connection = nullptr;
  xcb_window_t m_root = 0;

 private:
  void start() {
    if (connected()) m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
  }

  pid_t m_child = -1;
};

// The test's own connection acting as the window manager, and making windows as one of ours.
class FakeWindowManager : public Client {
 public:
  explicit FakeWindowManager(const std::string& display) : Client(display) {
    if (!connected()) return;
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
  bool ready() const { return m_ready; }

  void setList(const char* name, const std::vector<xcb_window_t>& windows) {
    setProperty(m_root, atom(name), XCB_ATOM_WINDOW, 32, windows.size(), windows.data());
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
  bool m_ready = false;
};

// The window manager (this process, so one of ours), our browser and another program, each
// with a connection to the display of its own.
struct Desktop {
  explicit Desktop(const std::string& display)
      : manager(display),
        browser(display, Client::ByChild{}),
        stranger(display, Client::ByChild{}) {}

  bool ready() const { return manager.ready() && browser.connected() && stranger.connected(); }

  Client& of(Owner owner) {
    const std::array<Client*, 3> clients = {&manager, &browser, &stranger};
    return *clients[static_cast<std::size_t>(owner)];
  }

  xcb_window_t create(const FakeWindow& w) {
    std::optional<std::uint32_t> claimed;
    if (w.claims) claimed = of(*w.claims).process();
    return of(w.owner).create(w, claimed);
  }

  // Every connection's requests are in place before raiseAppWindow looks.
  void sync() {
    browser.sync();
    stranger.sync();
    manager.sync();
  }

  // What the tray would give: the processes of ours.
  std::array<std::uint32_t, 2> ours() const { return {manager.process(), browser.process()}; }

  FakeWindowManager manager;
  Client browser;
  Client stranger;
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
  using enum Owner;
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
       {titled(kOurs, kTitle), titled(kBrowser, std::string(kTitle) + " - Week")},
       Indices{0, 1},
       Indices{0, 1},
       1},
      {"stacking order, not creation order",
       {titled(kOurs, kTitle), titled(kOurs, kTitle)},
       Indices{1, 0},
       Indices{1, 0},
       0},
      {"other processes passed over",
       {titled(kOurs, kTitle), titled(kStranger, kTitle), {kStranger, {}, kTitle, {}}},
       Indices{0, 1, 2},
       {},
       0},
      {"only another process's window", {titled(kStranger, kTitle)}, Indices{0}, {}, std::nullopt},
      // _NET_WM_PID is what a window says of itself, and any program may say ours.
      {"other processes' windows claiming ours passed over",
       {titled(kBrowser, kTitle),
        {kStranger, kBrowser, kTitle, {}},
        {kStranger, kOurs, kTitle, {}}},
       Indices{0, 1, 2},
       Indices{2, 1, 0},
       0},
      {"only another process's window, claiming ours",
       {{kStranger, kOurs, kTitle, kTitle}},
       Indices{0},
       Indices{0},
       std::nullopt},
      {"ours without _NET_WM_PID",
       {titled(kOurs, kTitle), {kBrowser, {}, kTitle, {}}},
       Indices{0, 1},
       {},
       1},
      {"other titles passed over",
       {titled(kOurs, kTitle), titled(kOurs, "Other"),
        titled(kOurs, std::string("Inbox - ") + kTitle), titled(kOurs, "Velkora Time"),
        titled(kOurs, "")},
       Indices{0, 1, 2, 3, 4},
       {},
       0},
      {"WM_NAME without _NET_WM_NAME",
       {titled(kOurs, kTitle), {kOurs, kOurs, {}, kTitle}},
       Indices{0, 1},
       {},
       1},
      {"_NET_WM_NAME before WM_NAME",
       {titled(kOurs, kTitle), {kOurs, kOurs, "Other", kTitle}},
       Indices{0, 1},
       {},
       0},
      {"client list without a stacking list",
       {titled(kOurs, kTitle), titled(kBrowser, "Other"), titled(kBrowser, kTitle)},
       {},
       Indices{1, 2, 0},
       2},
      {"a window gone since it was listed",
       {titled(kOurs, kTitle), {kOurs, kOurs, kTitle, {}, true}},
       Indices{0, 1},
       {},
       0},
      {"no client list", {titled(kOurs, kTitle)}, {}, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Desktop desktop(display());
    ASSERT_TRUE(desktop.ready());
    std::vector<xcb_window_t> windows;
    for (const FakeWindow& w : c.windows) windows.push_back(desktop.create(w));
    auto listed = [&](const Indices& indices) {
      std::vector<xcb_window_t> list;
      for (const std::size_t i : indices) list.push_back(windows[i]);
      return list;
    };
    if (c.stacking) desktop.manager.setList("_NET_CLIENT_LIST_STACKING", listed(*c.stacking));
    if (c.clientList) desktop.manager.setList("_NET_CLIENT_LIST", listed(*c.clientList));
    desktop.sync();

    EXPECT_EQ(raiseAppWindow(desktop.ours(), display()), c.expected.has_value());
    const auto requests = desktop.manager.activeWindowRequests();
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

// The processes given are the only ones whose windows count: a window of any other stays
// where it is, whichever of them its _NET_WM_PID names.
TEST_F(X11WindowsTest, NothingWhenNoneOfTheProcessesMadeTheWindow) {
  Desktop desktop(display());
  ASSERT_TRUE(desktop.ready());
  const xcb_window_t window = desktop.create({Owner::kOurs, Owner::kBrowser, kTitle, {}});
  desktop.manager.setList("_NET_CLIENT_LIST_STACKING", {window});
  desktop.sync();

  const std::array<std::uint32_t, 1> browser = {desktop.browser.process()};
  EXPECT_FALSE(raiseAppWindow(browser, display()));
  EXPECT_TRUE(desktop.manager.activeWindowRequests().empty());

  // Given the process that made it, the same window is the one asked for.
  const std::array<std::uint32_t, 1> maker = {desktop.manager.process()};
  EXPECT_TRUE(raiseAppWindow(maker, display()));
  const auto requests = desktop.manager.activeWindowRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].window, window);
}

TEST_F(X11WindowsTest, NoDisplayNameMeansTheDisplayVariable) {
  Desktop desktop(display());
  ASSERT_TRUE(desktop.ready());
  const xcb_window_t window = desktop.create(titled(Owner::kOurs, kTitle));
  desktop.manager.setList("_NET_CLIENT_LIST_STACKING", {window});
  desktop.sync();
  ScopedEnv variable("DISPLAY", display());

  EXPECT_TRUE(raiseAppWindow(desktop.ours()));
  const auto requests = desktop.manager.activeWindowRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].window, window);
}

// A server without the X Resource extension cannot say whose a window is, so none is ours,
// however right its _NET_WM_PID and title.
TEST(X11WindowsNoResourceExtensionTest, NothingWhenTheServerCannotSayWhoseAWindowIs) {
  Xvfb server({"-extension", "X-Resource"});
  if (server.missing()) GTEST_SKIP() << "Xvfb is not installed (none on PATH)";
  ASSERT_EQ(server.problem(), "");
  Desktop desktop(server.display());
  ASSERT_TRUE(desktop.ready());
  ASSERT_FALSE(desktop.manager.hasExtension("X-Resource"));
  ASSERT_TRUE(desktop.manager.hasExtension("BIG-REQUESTS"));  // one it has is found
  const xcb_window_t window = desktop.create(titled(Owner::kOurs, kTitle));
  desktop.manager.setList("_NET_CLIENT_LIST_STACKING", {window});
  desktop.sync();

  EXPECT_FALSE(raiseAppWindow(desktop.ours(), server.display()));
  EXPECT_TRUE(desktop.manager.activeWindowRequests().empty());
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
  const std::array<std::uint32_t, 1> ours = {ownProcess()};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(raiseAppWindow(ours, c.display));
  }
}

}  // namespace
