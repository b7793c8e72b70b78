// The protocol pipe against a stand-in browser on the other ends of two pipes.
#include "render/devtools_pipe.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QJsonDocument>
#include <string>
#include <vector>

#include "support/event_loop.h"

namespace trawlix {
namespace {

using testing::WaitUntil;

// Plays the browser's side: toBrowser_ carries commands out, fromBrowser_ brings answers and
// events back. In each pair index 0 is the read end and 1 the write end. Open gives the
// DevToolsPipe toBrowser_[1] and fromBrowser_[0]; TearDown closes just the two ends the fixture
// keeps, so a test calls Open once.
class DevToolsPipeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::pipe2(toBrowser_, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(fromBrowser_, O_CLOEXEC), 0);
  }
  void TearDown() override {
    if (toBrowser_[0] >= 0) ::close(toBrowser_[0]);
    if (fromBrowser_[1] >= 0) ::close(fromBrowser_[1]);
  }

  std::unique_ptr<DevToolsPipe> Open(std::chrono::milliseconds deadline) {
    auto pipe = std::make_unique<DevToolsPipe>(toBrowser_[1], fromBrowser_[0], deadline);
    pipe->OnFault = [this](const std::string& why) { faults.push_back(why); };
    return pipe;
  }

  // What the browser side has been sent: whole messages.
  std::vector<QJsonObject> Received() {
    char chunk[4096];
    ssize_t got;
    ::fcntl(toBrowser_[0], F_SETFL, O_NONBLOCK);
    // With O_NONBLOCK an emptied pipe makes read return -1, which ends the loop; a blocking read
    // would hang here while the write end is open.
    while ((got = ::read(toBrowser_[0], chunk, sizeof chunk)) > 0) {
      sent_.append(chunk, static_cast<qsizetype>(got));
    }
    std::vector<QJsonObject> messages;
    // sent_ is kept between calls, so each result lists the messages since the test began. Two
    // messages ending in '\0' split into three pieces, the last one empty and dropped.
    for (const QByteArray& message : sent_.split('\0')) {
      if (!message.isEmpty()) messages.push_back(QJsonDocument::fromJson(message).object());
    }
    return messages;
  }

  void BrowserWrites(const std::string& bytes) {
    ASSERT_EQ(::write(fromBrowser_[1], bytes.data(), bytes.size()),
              static_cast<ssize_t>(bytes.size()));
  }

  std::vector<std::string> faults;

 private:
  int toBrowser_[2] = {-1, -1};
  int fromBrowser_[2] = {-1, -1};
  QByteArray sent_;

 protected:
  void CloseBrowserEnd() {
    ::close(fromBrowser_[1]);
    // The -1 keeps TearDown from closing the same number again, when it could already belong to
    // another file.
    fromBrowser_[1] = -1;
  }
};

TEST_F(DevToolsPipeTest, AnswersAndEventsReachTheirHandlersHoweverTheBytesArrive) {
  auto pipe = Open(std::chrono::seconds(30));
  std::vector<std::string> seen;
  pipe->OnEvent = [&](const QString& method, const QJsonObject& params, const QString& session) {
    seen.push_back(method.toStdString() + "/" + session.toStdString() + "/" +
                   params.value("n").toString().toStdString());
  };
  pipe->Send("Browser.getVersion", {}, {}, [&](const QJsonObject& result, const QString& error) {
    seen.push_back("answer " + result.value("product").toString().toStdString() +
                   error.toStdString());
  });
  pipe->Send("Page.navigate", {{"url", "http://a.test/"}}, "S1",
             [&](const QJsonObject&, const QString& error) {
               seen.push_back("refused " + error.toStdString());
             });
  // No event loop has run since the two Sends, so this passes only if small commands are written
  // to the pipe within Send itself.
  const std::vector<QJsonObject> commands = Received();
  ASSERT_EQ(commands.size(), 2U);
  EXPECT_EQ(commands[1].value("method").toString(), "Page.navigate");
  EXPECT_EQ(commands[1].value("sessionId").toString(), "S1");
  EXPECT_EQ(commands[1].value("params").toObject().value("url").toString(), "http://a.test/");

  // An event, then the first answer cut in two, then the second answer and an event at once.
  BrowserWrites(
      std::string(R"({"method":"Page.loadEventFired","sessionId":"S1","params":{"n":"1"}})") +
      '\0');
  BrowserWrites(R"({"id":1,"result":{"prod)");
  // The std::string on the left turns each + into an append, so '\0' goes in as a real byte that
  // ends a message. Ids 1 and 2 follow the order of the Sends.
  BrowserWrites(std::string(R"(uct":"X"}})") + '\0' +
                R"({"id":2,"error":{"message":"no such frame"}})" + '\0' +
                R"({"method":"Target.targetCrashed","params":{"n":"2"}})" + '\0');
  ASSERT_TRUE(WaitUntil([&] { return seen.size() == 4; }));
  EXPECT_EQ(seen, (std::vector<std::string>{"Page.loadEventFired/S1/1", "answer X",
                                            "refused no such frame", "Target.targetCrashed//2"}));
  EXPECT_TRUE(faults.empty());
}

// A body goes as base64 inside the command's params, encoded piece by piece straight into the
// message: larger than the pipe holds, of a length no multiple of three, with every byte value.
TEST_F(DevToolsPipeTest, ACommandWithABodyCarriesItWholeAndTheNextCommandAfterIt) {
  auto pipe = Open(std::chrono::seconds(30));
  std::string body;
  // 1048577 bytes leave 2 over after division by three, so the base64 ends in one '='. As 7 is
  // odd, at * 7 runs through all 256 byte values in every 256 steps.
  for (size_t at = 0; at < (size_t{1} << 20) + 1; ++at) body.push_back(static_cast<char>(at * 7));
  pipe->SendWithBody("Fetch.fulfillRequest", {{"requestId", "R1"}, {"responseCode", 200}}, body,
                     "S1");
  pipe->SendWithBody("Fetch.fulfillRequest", {}, "ab", "");
  pipe->Send("Runtime.evaluate", {{"expression", "1"}}, "S1");
  std::vector<QJsonObject> commands;
  // Each try drains what the pipe holds and so makes room for the next part of the long message;
  // without this reading the writer could not get past the pipe's capacity.
  ASSERT_TRUE(WaitUntil([&] { return (commands = Received()).size() == 3; }));
  const QJsonObject params = commands[0].value("params").toObject();
  EXPECT_EQ(commands[0].value("method").toString(), "Fetch.fulfillRequest");
  EXPECT_EQ(commands[0].value("sessionId").toString(), "S1");
  EXPECT_EQ(params.value("requestId").toString(), "R1");
  EXPECT_EQ(params.value("responseCode").toInt(), 200);
  EXPECT_EQ(QByteArray::fromBase64(params.value("body").toString().toLatin1()).toStdString(), body);
  EXPECT_EQ(commands[1].value("params").toObject().value("body").toString(), "YWI=");
  EXPECT_FALSE(commands[1].contains("sessionId"));
  EXPECT_EQ(commands[2].value("method").toString(), "Runtime.evaluate");
  EXPECT_EQ(commands[2].value("id").toInt(), 3);
  EXPECT_EQ(pipe->QueuedBytes(), 0);
  EXPECT_TRUE(faults.empty());
}

TEST_F(DevToolsPipeTest, ACommandWithoutAnswerPastTheDeadlineIsAFault) {
  auto pipe = Open(std::chrono::milliseconds(200));
  bool answered = false;
  pipe->Send("Runtime.evaluate", {}, "S",
             [&](const QJsonObject&, const QString&) { answered = true; });
  ASSERT_TRUE(WaitUntil([&] { return !faults.empty(); }));
  // Comparing the whole vector also checks that the fault is reported once.
  EXPECT_EQ(faults, std::vector<std::string>{"no answer to Runtime.evaluate within 200 ms"});
  EXPECT_TRUE(pipe->Failed());
  // An answer after the fault is no longer taken.
  BrowserWrites(std::string(R"({"id":1,"result":{}})") + '\0');
  testing::PumpEvents(50);
  EXPECT_FALSE(answered);
}

TEST_F(DevToolsPipeTest, ABrowserThatClosesItsEndIsAFault) {
  auto pipe = Open(std::chrono::seconds(30));
  // This was the sole write end, so the pipe's next read meets end of file.
  CloseBrowserEnd();
  ASSERT_TRUE(WaitUntil([&] { return !faults.empty(); }));
  EXPECT_EQ(faults, std::vector<std::string>{"the browser closed its end of the protocol pipe"});
}

TEST_F(DevToolsPipeTest, AHandlerMayDestroyThePipe) {
  auto pipe = Open(std::chrono::seconds(30));
  int events = 0;
  pipe->OnEvent = [&](const QString&, const QJsonObject&, const QString&) {
    ++events;
    // Destroys the std::function now running along with the pipe, so the handler must not touch
    // its captures after this line; the count has to come first.
    pipe.reset();
  };
  // Both events are written before the loop runs, so B is already waiting when the handler for A
  // destroys the pipe; a count of 1 shows B was not delivered.
  BrowserWrites(std::string(R"({"method":"A","params":{}})") + '\0' +
                R"({"method":"B","params":{}})" + '\0');
  ASSERT_TRUE(WaitUntil([&] { return pipe == nullptr; }));
  EXPECT_EQ(events, 1);
}

}  // namespace
}  // namespace trawlix
