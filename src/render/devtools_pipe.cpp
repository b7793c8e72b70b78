/*
 * Carries JSON messages to and from the browser over two pipe descriptors, each message ended by a
 * NUL byte, without blocking the event loop. A command is numbered, queued and remembered as
 * pending; socket notifiers push out what the pipe could not take at once and collect input, which
 * is cut at the NULs and handed to the pending reply or to OnEvent. A closed pipe, an oversized
 * message or an overdue answer leads to Fail, after which the object sends and delivers nothing
 * more.
 */
#include "render/devtools_pipe.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <QJsonDocument>
#include <QJsonValue>
#include <algorithm>

namespace trawlix {

namespace {

// ReadAvailable and WritePending loop until the pipe reports EAGAIN; on a blocking descriptor they
// would hang the event loop instead.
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
  // A pipe with room is writable nearly all the time, so this notifier is on only while
  // WritePending has bytes left over.
  writable_.setEnabled(false);
  QObject::connect(&readable_, &QSocketNotifier::activated, [this] { ReadAvailable(); });
  QObject::connect(&writable_, &QSocketNotifier::activated, [this] { WritePending(); });
  QObject::connect(&deadlineCheck_, &QTimer::timeout, [this] { CheckDeadline(); });
  deadlineCheck_.start(100);
}

// The pipe owns both descriptors; the notifiers are switched off first so that none watches a
// closed one.
DevToolsPipe::~DevToolsPipe() {
  readable_.setEnabled(false);
  writable_.setEnabled(false);
  ::close(writeFd_);
  ::close(readFd_);
}

// After a failure the command is dropped and its reply is never called. The id is only read here:
// Queue registers the same number and advances it.
void DevToolsPipe::Send(const QString& method, const QJsonObject& params, const QString& session,
                        Reply reply) {
  if (failed_) return;
  QJsonObject message{{"id", static_cast<qint64>(nextId_)}, {"method", method}, {"params", params}};
  if (!session.isEmpty()) message.insert("sessionId", session);
  Queue(QJsonDocument(message).toJson(QJsonDocument::Compact), method, std::move(reply));
}

void DevToolsPipe::SendWithBody(const QString& method, const QJsonObject& params,
                                std::string_view body, const QString& session, Reply reply) {
  if (failed_) return;
  // {"id":N,"method":M,"params":{...,"body":"BASE64"},"sessionId":S}: the params' text is
  // reopened at its closing brace for the body.
  QJsonObject head{{"id", static_cast<qint64>(nextId_)}, {"method", method}, {"params", params}};
  if (!session.isEmpty()) head.insert("sessionId", session);
  const QByteArray paramsText = QJsonDocument(params).toJson(QJsonDocument::Compact);
  const QByteArray headText = QJsonDocument(head).toJson(QJsonDocument::Compact);
  const qsizetype paramsAt = headText.indexOf(paramsText);
  QByteArray text;
  // Base64 turns each started group of 3 bytes into 4 characters: 4 bytes give (4 + 2) / 3 * 4 =
  // 8.
  const size_t encoded = (body.size() + 2) / 3 * 4;
  text.reserve(headText.size() + static_cast<qsizetype>(encoded) + 16);
  text.append(headText.constData(), paramsAt + paramsText.size() - 1);
  text.append(params.isEmpty() ? "\"body\":\"" : ",\"body\":\"");
  // A multiple of 3 bytes a piece: the pieces' encodings join into the whole's.
  constexpr size_t kPiece = size_t{3} * 16384;
  for (size_t at = 0; at < body.size(); at += kPiece) {
    const size_t length = std::min(kPiece, body.size() - at);
    text.append(
        QByteArray::fromRawData(body.data() + at, static_cast<qsizetype>(length)).toBase64());
  }
  text.append("\"}");
  text.append(headText.constData() + paramsAt + paramsText.size(),
              headText.size() - paramsAt - paramsText.size());
  Queue(std::move(text), method, std::move(reply));
}

void DevToolsPipe::Queue(QByteArray text, const QString& method, Reply reply) {
  const int64_t id = nextId_++;
  text += '\0';
  if (written_ == output_.size()) {
    output_ = std::move(text);  // nothing waits: no second copy
    written_ = 0;
  } else {
    output_ += text;
  }
  // Registered before writing, because a failing write clears pending_ and this entry has to go
  // with the others. A command without a reply is entered too, so the deadline covers it.
  pending_.emplace(id, Pending{method, std::chrono::steady_clock::now(), std::move(reply)});
  WritePending();
}

void DevToolsPipe::WritePending() {
  while (written_ < output_.size() && !failed_) {
    const ssize_t written = ::write(writeFd_, output_.constData() + written_,
                                    static_cast<size_t>(output_.size() - written_));
    if (written > 0) {
      written_ += static_cast<qsizetype>(written);
      if (written_ == output_.size()) {
        output_.clear();
        // Dropping the sent front only past 1 MiB and past half the buffer means that each removal
        // moves fewer bytes than it frees.
        written_ = 0;
      } else if (written_ > (qsizetype{1} << 20) && written_ > output_.size() / 2) {
        output_.remove(0, written_);
        written_ = 0;
      }
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      break;
    } else {
      Fail("the browser closed its end of the protocol pipe");
      return;
    }
  }
  writable_.setEnabled(written_ < output_.size() && !failed_);
}

void DevToolsPipe::ReadAvailable() {
  char chunk[65536];
  for (;;) {
    const ssize_t got = ::read(readFd_, chunk, sizeof chunk);
    if (got > 0) {
      input_.append(chunk, static_cast<qsizetype>(got));
      // The size alone is no fault: a buffer this large may hold several complete messages, so it
      // fails only when no terminator is in it.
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
    // The handler may have destroyed this object, so no member, not even failed_, may be touched
    // before this test.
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
    Reply reply = std::move(found->second.reply);
    // Taken out before the call, since the reply may send another command or cause a failure, and
    // both change pending_.
    pending_.erase(found);
    if (!reply) return;
    const QJsonObject error = object.value("error").toObject();
    QString errorText = error.value("message").toString();
    // A non-empty error text is how the reply learns of a refusal, so an error without a message
    // still gets one.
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
      // The text is built before Fail clears pending_, which ends the loop's iterators too; hence
      // the return. A deadline of 30000 reads "30 s", one of 1500 reads "1500 ms".
      Fail("no answer to " + pending.method.toStdString() + " within " +
           (ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms"));
      return;
    }
  }
}

// Only the first reason is reported. Waiting replies are discarded uncalled, so OnFault is the one
// notice their senders get; it comes last, when the state is already settled.
void DevToolsPipe::Fail(const std::string& why) {
  if (failed_) return;
  failed_ = true;
  readable_.setEnabled(false);
  writable_.setEnabled(false);
  deadlineCheck_.stop();
  pending_.clear();
  output_.clear();
  written_ = 0;
  if (OnFault) OnFault(why);
}

}  // namespace trawlix
