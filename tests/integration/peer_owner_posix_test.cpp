// The page's address is on the browser's command line, which every user can read in
// /proc/PID/cmdline: a connection from another user's program is closed before anything of
// it is read, however right its request; the program's own user is served.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "test_app.h"
#include "users_posix.h"

namespace {

// In a child running as `uid`: connects to `port`, sends `request` and reads. Exit status
// 0: the server closed without a byte; 1: it answered; 2 and up: the child failed.
int exchangeAs(uid_t uid, unsigned short port, const std::string& request) {
  const pid_t child = fork();
  if (child == 0) {
    // Only async-signal-safe calls from here: the parent has threads.
    if (setgid(uid) != 0 || setuid(uid) != 0) _exit(2);
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) _exit(3);
    (void)send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    char byte = 0;
    _exit(recv(fd, &byte, 1, 0) == 1 ? 1 : 0);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return 4;
  return WEXITSTATUS(status);
}

TEST(PeerOwnerTest, AnotherUsersProgramIsRefusedBeforeItIsRead) {
  if (geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
  TestApp app;
  const std::string& address = app.address();  // "127.0.0.1:port"
  const auto port = static_cast<unsigned short>(std::stoi(address.substr(address.find(':') + 1)));
  const std::string ping = "POST " + app.app().basePath + "api HTTP/1.1\r\nHost: " + address +
                           "\r\nOrigin: http://" + address +
                           "\r\nSec-Fetch-Site: same-origin\r\nContent-Type: application/json"
                           "\r\nContent-Length: 17\r\n\r\n{\"action\":\"ping\"}";
  const std::string page =
      "GET " + app.app().basePath + " HTTP/1.1\r\nHost: " + address + "\r\n\r\n";

  EXPECT_EQ(exchangeAs(kNobody, port, ping), 0);
  EXPECT_EQ(exchangeAs(kNobody, port, page), 0);
  EXPECT_EQ(app.app().liveness.lastSeen.load(), 0);  // the ping never reached the program

  // The same requests from this user are answered.
  EXPECT_EQ(exchangeAs(geteuid(), port, page), 1);
  EXPECT_EQ(app.send("GET", app.app().basePath).status, 200);
  EXPECT_EQ(exchangeAs(geteuid(), port, ping), 1);
  EXPECT_NE(app.app().liveness.lastSeen.load(), 0);
}

}  // namespace
