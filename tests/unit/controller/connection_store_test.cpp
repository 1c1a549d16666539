/*
 * Checks the file that keeps a sign-in between runs: its exact JSON text, and what happens when it
 * is absent, unusable or can't be written or removed. A save turns a StoredConnection into JSON,
 * protects the bytes and writes them to connection.dat; a read goes the other way. A read that
 * finds an unusable file deletes it and leaves one notice, which takeNotice hands out and clears.
 * Failures to save or remove come back as errors instead.
 */
#include "controller/connection_store.h"

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/protect.h"
#include "test_util.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kUnreadable =
    "Your saved sign-in could not be read on this computer. Sign in again.";

// writeProtected and storedText go round m_store and call the protection functions directly, so a
// test can plant or compare the exact JSON without relying on the store's own reading and writing.
class ConnectionStoreTest : public testing::Test {
 protected:
  fs::path storePath() const { return m_dir.path() / "Vel" / "TimeTracker" / "connection.dat"; }

  // Writes `plain` protected, as another program version (or a tamperer) would have.
  void writeProtected(const std::string& plain) {
    ASSERT_OK(createPrivateDirectories(storePath().parent_path().string()));
    const auto sealed = protectBytes(plain);
    ASSERT_OK(sealed);
    ASSERT_OK(writePrivateFile(storePath().string(), *sealed));
  }

  // The JSON text inside the stored file.
  std::string storedText() {
    const auto plain = unprotectBytes(readFile(storePath()));
    // The marker makes a comparison fail with a readable text when the file can't be unprotected.
    return plain.value_or("<unreadable>");
  }

  TempDir m_dir;
  ConnectionStore m_store{storePath().string()};
};

TEST_F(ConnectionStoreTest, NoFileMeansSignedOutQuietly) {
  EXPECT_FALSE(m_store.readConnection().has_value());
  EXPECT_EQ(m_store.takeNotice(), "");
  // Reading must not create the folders as a side effect.
  EXPECT_FALSE(fs::exists(storePath().parent_path()));
}

TEST_F(ConnectionStoreTest, RoundTripWithAndWithoutPendingCommand) {
  StoredConnection connection{.Token = "tok<&>", .AccountID = "acc"};
  ASSERT_OK(m_store.saveConnection(connection));
  EXPECT_EQ(storedText(), R"({"token":"tok\u003c\u0026\u003e","accountId":"acc","pending":null})");
  auto read = m_store.readConnection();
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->Token, "tok<&>");
  EXPECT_EQ(read->AccountID, "acc");
  EXPECT_FALSE(read->Pending.has_value());

  // 9007199254740993 is 2^53 + 1, which a double can't hold: passing through one would turn it
  // into 9007199254740992. The body's members are stored in key order, so command_id comes before
  // expected_version although it is given after it here.
  connection.Pending = PendingCommand{
      .Action = "start",
      .Label = "Start Web",
      .Route = "/api/v1/mobile/time-tracker/timer/start",
      .Body = {{"expected_version", 9007199254740993}, {"command_id", "c"}, {"note", nullptr}}};
  ASSERT_OK(m_store.saveConnection(connection));
  EXPECT_EQ(storedText(),
            R"({"token":"tok\u003c\u0026\u003e","accountId":"acc","pending":{"action":"start",)"
            R"("label":"Start Web","route":"/api/v1/mobile/time-tracker/timer/start","body":{)"
            R"("command_id":"c","expected_version":9007199254740993,"note":null}}})");
  read = m_store.readConnection();
  ASSERT_TRUE(read.has_value() && read->Pending.has_value());
  // Method was not set above and has no member in the stored text, so it reads back empty.
  EXPECT_EQ(read->Pending->Method, "");
  EXPECT_EQ(writeJson(Json(read->Pending->Body)),
            R"({"command_id":"c","expected_version":9007199254740993,"note":null})");
  EXPECT_EQ(m_store.takeNotice(), "");
  EXPECT_FALSE(fs::exists(storePath().string() + ".tmp"));
}

TEST_F(ConnectionStoreTest, UnknownMembersAreDroppedAtTheNextSave) {
  // "future" and "extra" stand before and after the known members. A StoredConnection has no place
  // for them, so the save that follows writes only what was read.
  writeProtected(R"({"future":1,"token":"t","accountId":"a","pending":null,"extra":{"x":2}})");
  const auto read = m_store.readConnection();
  ASSERT_TRUE(read.has_value());
  ASSERT_OK(m_store.saveConnection(*read));
  EXPECT_EQ(storedText(), R"({"token":"t","accountId":"a","pending":null})");
}

TEST_F(ConnectionStoreTest, UnreadableFileIsDeletedWithOneNotice) {
  struct Case {
    std::string name;
    std::function<void()> write;
  };
  const Case cases[] = {
      {"zero-length file", [&] { ASSERT_OK(writePrivateFile(storePath().string(), "")); }},
      {"never protected",
       [&] { ASSERT_OK(writePrivateFile(storePath().string(), R"({"token":"t"})")); }},
      {"protected but not JSON", [&] { writeProtected("not json"); }},
      {"empty token", [&] { writeProtected(R"({"token":"","accountId":"a"})"); }},
      {"no token", [&] { writeProtected(R"({"accountId":"a"})"); }},
      {"token of the wrong type", [&] { writeProtected(R"({"token":5})"); }},
      // A token that would split or cut short the Authorization header.
      {"token with CR LF", [&] { writeProtected(R"({"token":"t\r\nX-Injected: yes"})"); }},
      {"token with NUL", [&] { writeProtected(R"({"token":"t\u0000rest"})"); }},
      {"token with a control character", [&] { writeProtected(R"({"token":"t\u007f"})"); }},
      {"pending of the wrong type", [&] { writeProtected(R"({"token":"t","pending":[]})"); }},
      {"body that is not an object",
       [&] { writeProtected(R"({"token":"t","pending":{"action":"stop","body":"x"}})"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Some cases call writePrivateFile directly, and in the first turn nothing has made the folder
    // yet.
    ASSERT_OK(createPrivateDirectories(storePath().parent_path().string()));
    c.write();
    EXPECT_FALSE(m_store.readConnection().has_value());
    EXPECT_FALSE(fs::exists(storePath()));
    EXPECT_EQ(m_store.takeNotice(), kUnreadable);
    EXPECT_EQ(m_store.takeNotice(), "");
    EXPECT_FALSE(m_store.readConnection().has_value());  // now simply signed out
    EXPECT_EQ(m_store.takeNotice(), "");
  }
}

TEST_F(ConnectionStoreTest, FailedSaveLeavesThePreviousFileAsItWas) {
  ASSERT_OK(m_store.saveConnection({.Token = "old", .AccountID = "a"}));
  // Keeps the protected bytes, so the later comparison covers the whole file and not only the
  // token.
  const std::string before = readFile(storePath());
  fs::create_directories(storePath().string() + ".tmp");  // the temporary file can't be written
  const auto saved = m_store.saveConnection({.Token = "new", .AccountID = "b"});
  ASSERT_FALSE(saved.has_value());
  EXPECT_FALSE(saved.error().Message.empty());
  EXPECT_EQ(saved.error().Status, 0);
  EXPECT_EQ(readFile(storePath()), before);
  EXPECT_EQ(m_store.readConnection().value().Token, "old");
}

TEST_F(ConnectionStoreTest, RemoveForgetsTheFileAndIsQuietWhenThereIsNone) {
  ASSERT_OK(m_store.saveConnection({.Token = "t"}));
  ASSERT_OK(m_store.removeConnection());
  EXPECT_FALSE(fs::exists(storePath()));
  EXPECT_FALSE(m_store.readConnection().has_value());
  EXPECT_EQ(m_store.takeNotice(), "");
  ASSERT_OK(m_store.removeConnection());

  // A folder in the file's place can't be removed: the user is told.
  fs::create_directories(storePath() / "x");
  // The folder holds a child, "x", because an empty one could be removed by a call such as
  // std::filesystem::remove.
  const auto removed = m_store.removeConnection();
  ASSERT_FALSE(removed.has_value());
  EXPECT_EQ(removed.error().Message, "Could not remove your saved sign-in from this computer.");
}

}  // namespace
