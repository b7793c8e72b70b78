/*
 * Exchanges JSON messages, each ended by a zero byte, with the browser over two non-blocking
 * descriptors that it owns. Send numbers a command, queues it and writes what the pipe takes; the
 * notifiers carry on with the rest and read the answers, which are matched to pending_ by number.
 * Messages without a number go to OnEvent. A closed pipe, an oversized message or a late answer
 * leads to Fail, after which the object stays unusable.
 */
#include "render/devtools_pipe.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <QJsonDocument>
#include <QJsonValue>

namespace trawlix {

namespace {

void SetNonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

}  // namespace

DevToolsPipe::DevToolsPipe(int writeFd, int readFd, std::chrono::milliseconds deadline)
    : writeFd_(writeFd),
      readFd_(readFd),
      deadline_(deadline),
      readable_(readFd, QSocketNotifier::Read),
      writable_(writeFd, QSocketNotifier::Write) {
  SetNonBlocking(writeFd_);
  SetNonBlocking(readFd_);
  // A pipe with room is writable all the time, so this notifier is on only while output waits;
  // otherwise it would keep the event loop busy.
  writable_.setEnabled(false);
  QObject::connect(&readable_, &QSocketNotifier::activated, [this] { ReadAvailable(); });
  QObject::connect(&writable_, &QSocketNotifier::activated, [this] { WritePending(); });
  QObject::connect(&deadlineCheck_, &QTimer::timeout, [this] { CheckDeadline(); });
  deadlineCheck_.start(100);
}

DevToolsPipe::~DevToolsPipe() {
  // The notifiers stop before the descriptors close, so that the event loop never polls a closed
  // or reused number.
  readable_.setEnabled(false);
  writable_.setEnabled(false);
  ::close(writeFd_);
  ::close(readFd_);
}

void DevToolsPipe::Send(const QString& method, const QJsonObject& params, const QString& session,
                        Reply reply) {
  // The reply is dropped without being called, so a caller learns of the failure through OnFault.
  if (failed_) return;
  const int64_t id = nextId_++;
  QJsonObject message{{"id", static_cast<qint64>(id)}, {"method", method}, {"params", params}};
  if (!session.isEmpty()) message.insert("sessionId", session);
  output_ += QJsonDocument(message).toJson(QJsonDocument::Compact);
  output_ += '\0';
  // Registered before the write, so that a write that fails at once clears this entry along with
  // the others.
  pending_.emplace(id, Pending{method, std::chrono::steady_clock::now(), std::move(reply)});
  WritePending();
}

void DevToolsPipe::WritePending() {
  while (!output_.isEmpty() && !failed_) {
    const ssize_t written =
        ::write(writeFd_, output_.constData(), static_cast<size_t>(output_.size()));
    if (written > 0) {
      output_.remove(0, static_cast<qsizetype>(written));
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      break;
    } else {
      Fail("the browser closed its end of the protocol pipe");
      return;
    }
  }
  writable_.setEnabled(!output_.isEmpty() && !failed_);
}

void DevToolsPipe::ReadAvailable() {
  char chunk[65536];
  for (;;) {
    const ssize_t got = ::read(readFd_, chunk, sizeof chunk);
    if (got > 0) {
      input_.append(chunk, static_cast<qsizetype>(got));
      // The limit concerns a single unfinished message; a large buffer that holds a terminator is
      // let through to be split up.
      if (input_.size() > kMaxMessageBytes && !input_.contains('\0')) {
        Fail("the browser sent a protocol message larger than 256 MB");
        return;
      }
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    Fail("the browser closed its end of the protocol pipe");
    return;
  }
  // Whole messages only; a handler may end the pipe's use, so each is taken out first.
  const std::weak_ptr<bool> alive = alive_;
  qsizetype end;
  while (!failed_ && (end = input_.indexOf('\0')) >= 0) {
    const QByteArray message = input_.left(end);
    input_.remove(0, end + 1);
    HandleMessage(message);
    // The handler may have destroyed this object, and with it alive_, so no member may be touched
    // before this test, not even failed_ in the loop's condition.
    if (alive.expired()) return;
  }
}

void DevToolsPipe::HandleMessage(const QByteArray& message) {
  const QJsonObject object = QJsonDocument::fromJson(message).object();
  if (object.isEmpty()) return;
  const QJsonValue id = object.value("id");
  if (id.isDouble()) {
    const auto found = pending_.find(id.toInteger());
    if (found == pending_.end()) return;
    // The entry is removed before the call because the reply may send new commands or fail the
    // pipe, and both change pending_.
    Reply reply = std::move(found->second.reply);
    pending_.erase(found);
    if (!reply) return;
    const QJsonObject error = object.value("error").toObject();
    QString errorText = error.value("message").toString();
    // An empty error text tells the reply that the command succeeded, so an error without a
    // message is given a word.
    if (!error.isEmpty() && errorText.isEmpty()) errorText = "refused";
    reply(object.value("result").toObject(), errorText);
    return;
  }
  if (OnEvent) {
    OnEvent(object.value("method").toString(), object.value("params").toObject(),
            object.value("sessionId").toString());
  }
}

void DevToolsPipe::CheckDeadline() {
  const auto now = std::chrono::steady_clock::now();
  for (const auto& [id, pending] : pending_) {
    if (now - pending.sent > deadline_) {
      const int64_t ms = deadline_.count();
      // One late answer fails the whole pipe. A deadline of 30000 ms reads "30 s" and one of 1500
      // reads "1500 ms". Fail empties the map being walked, so the loop has to be left right after
      // it.
      Fail("no answer to " + pending.method.toStdString() + " within " +
           (ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms"));
      return;
    }
  }
}

void DevToolsPipe::Fail(const std::string& why) {
  if (failed_) return;
  failed_ = true;
  readable_.setEnabled(false);
  writable_.setEnabled(false);
  deadlineCheck_.stop();
  // The waiting replies are destroyed without being called.
  pending_.clear();
  output_.clear();
  if (OnFault) OnFault(why);
}

}  // namespace trawlix
