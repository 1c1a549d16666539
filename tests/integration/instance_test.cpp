// The hand-off to a running instance, against real servers on loopback.
#include "app/instance.h"

#include <gtest/gtest.h>

#include "fake_service.h"
#include "platform/files.h"
#include "platform/protect.h"
#include "test_app.h"
#include "test_util.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Gives each test its own folder: save() plants the record a running instance would leave, and
// handOff() runs against that folder, so a test chooses what the hand-off finds.
class InstanceTest : public testing::Test {
 protected:
  fs::path instanceFile() const { return m_dir.path() / "instance.dat"; }

  void save(const std::string& url, const std::string& instance) {
    writeInstance(m_dir.string(), url, instance);
  }

  // Runs the hand-off; returns the URLs the launch function was given.
  std::vector<std::string> handOff(bool expected) {
    std::vector<std::string> launched;
    // The expectation is not fatal, so on a mismatch the list still comes back and the caller can
    // check the launches as well as the return value.
    EXPECT_EQ(reuseRunningInstance(m_dir.string(),
                                   [&](const std::string& url) { launched.push_back(url); }),
              expected);
    return launched;
  }

  TempDir m_dir;
};

TEST_F(InstanceTest, NoFileMeansNoInstance) { EXPECT_TRUE(handOff(false).empty()); }

TEST_F(InstanceTest, RunningInstanceGetsTheWindow) {
  TestApp running;
  save(running.app().url(), running.app().instance);
  // Compared byte for byte afterwards: a hand-off that succeeds must leave the record as it was.
  const std::string before = readFile(instanceFile());
  EXPECT_EQ(handOff(true), std::vector<std::string>{running.app().url()});
  EXPECT_EQ(readFile(instanceFile()), before);
  EXPECT_EQ(running.app().liveness.lastSeen.load(), 0);  // the probe is no sign of life
}

TEST_F(InstanceTest, WriteCreatesTheFolderAndProtectsTheFile) {
  const fs::path nested = m_dir.path() / "Vel" / "TimeTracker";
  writeInstance(nested.string(), "http://127.0.0.1:5/app/x/", "abc");
  const std::string bytes = readFile(nested / "instance.dat");
  // The address must not show in the raw bytes, while unprotecting them gives back this exact
  // JSON, key order included.
  EXPECT_EQ(bytes.find("127.0.0.1"), std::string::npos);
  EXPECT_EQ(unprotectBytes(bytes).value(),
            R"({"url":"http://127.0.0.1:5/app/x/","instance":"abc"})");
}

TEST_F(InstanceTest, WhatIsNotThisInstanceIsIgnored) {
  TestApp running;
  const std::string url = running.app().url();
  const std::string id = running.app().instance;
  const std::string port = running.address().substr(running.address().rfind(':') + 1);
  struct Case {
    std::string name;
    std::string url;
    std::string instance;
  };
  // Apart from the last case, each record is wrong in one thing only while the server is up, so a
  // refusal can be put down to that thing. The 63-character id is a prefix of the real one, which
  // a comparison cut to the shorter length would accept.
  const Case cases[] = {
      {"another instance id", url, std::string(64, 'a')},
      {"an id of another length", url, id.substr(0, 63)},
      {"an empty id", url, ""},
      {"another base path (404)",
       "http://" + running.address() + "/app/" + std::string(64, 'b') + "/", id},
      {"localhost", "http://localhost:" + port + running.app().basePath, id},
      {"https", "https://" + running.address() + running.app().basePath, id},
      {"path outside /app/", "http://" + running.address() + "/other/", id},
      {"nothing listening", "http://127.0.0.1:1/app/x/", id},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    save(c.url, c.instance);
    EXPECT_TRUE(handOff(false).empty());
  }
}

TEST_F(InstanceTest, UnreadableFilesAreIgnored) {
  ASSERT_OK(writePrivateFile(instanceFile().string(), "not protected"));
  EXPECT_TRUE(handOff(false).empty());
  // The file above fails at unprotecting; this one gets past that step and fails as JSON.
  ASSERT_OK(writePrivateFile(instanceFile().string(), protectBytes("not json").value()));
  EXPECT_TRUE(handOff(false).empty());
}

TEST_F(InstanceTest, ProbeAnswersThatDoNotCount) {
  // Plain HTTP, because a record with an https address is ignored and the probe would never be
  // sent.
  FakeService fake(FakeService::Transport::kPlain);
  const std::string url = fake.origin() + "/app/t/";
  const std::string id(64, 'c');
  const std::string answer = R"({"instance":")" + id + R"(","window":true})";
  struct Case {
    std::string name;
    FakeAnswer answer;
    bool reused;
  };
  // The matching answer is 93 bytes long, so with 8,000 spaces after it the id still ends within
  // the first 4,096 bytes. In the next case 5,000 characters of padding push the id beyond them.
  const Case cases[] = {
      {"matching answer", {.body = answer}, true},
      {"value ends inside 4 KiB, more follows", {.body = answer + std::string(8000, ' ')}, true},
      {"value not ended within 4 KiB",
       {.body = R"({"pad":")" + std::string(5000, 'x') + R"(","instance":")" + id + R"("})"},
       false},
      {"status 201", {.status = 201, .body = answer}, false},
      {"redirect", {.status = 302, .headers = {{"Location", url}}, .body = answer}, false},
      {"instance of the wrong type", {.body = R"({"instance":5})"}, false},
      {"slower than 2 s", {.body = answer, .delay = 2500ms}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake.enqueue(c.answer);
    save(url, id);
    EXPECT_EQ(handOff(c.reused).size(), c.reused ? 1u : 0u);
  }
  // A redirect that was followed would show up here as a request for /app/t/.
  for (const auto& request : fake.requests()) EXPECT_EQ(request.target, "/app/t/ping");
}

}  // namespace
