#pragma once

#include <QJsonObject>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace trawlix {

// The browser's DevTools protocol over two pipes: JSON messages, each ended by a NUL byte.
// Both ends are read and written from the event loop; a command that gets no answer within
// the deadline is a fault, as is a closed pipe or a message past kMaxMessageBytes.
class DevToolsPipe {
 public:
  // result is the command's "result"; error is empty unless the browser refused it.
  using Reply = std::function<void(const QJsonObject& result, const QString& error)>;
  using Event =
      std::function<void(const QString& method, const QJsonObject& params, const QString& session)>;

  static constexpr int64_t kMaxMessageBytes = int64_t{256} << 20;

  // Takes both descriptors: commands are written to writeFd, answers read from readFd.
  DevToolsPipe(int writeFd, int readFd, std::chrono::milliseconds deadline);
  DevToolsPipe(const DevToolsPipe&) = delete;
  DevToolsPipe& operator=(const DevToolsPipe&) = delete;
  ~DevToolsPipe();

  // Sends a command (to a target's session when session is not empty); reply runs when its
  // answer comes, unless the pipe has failed or been destroyed by then.
  void Send(const QString& method, const QJsonObject& params, const QString& session = {},
            Reply reply = {});
  // The same, with params given a "body" member: bytes in base64, encoded straight into the
  // outgoing message, so a large answer is held as its bytes and one encoded form only.
  void SendWithBody(const QString& method, const QJsonObject& params, std::string_view body,
                    const QString& session = {}, Reply reply = {});
  bool Failed() const { return failed_; }
  // Bytes of messages not yet written to the browser.
  int64_t QueuedBytes() const { return output_.size() - written_; }

  Event OnEvent;
  // Runs once, when the pipe can no longer be used; says why.
  std::function<void(const std::string& why)> OnFault;

 private:
  void Queue(QByteArray text, const QString& method, Reply reply);
  void ReadAvailable();
  void WritePending();
  void HandleMessage(const QByteArray& message);
  void CheckDeadline();
  void Fail(const std::string& why);

  int writeFd_;
  int readFd_;
  std::chrono::milliseconds deadline_;
  QSocketNotifier readable_;
  QSocketNotifier writable_;
  QTimer deadlineCheck_;
  QByteArray input_;
  QByteArray output_;
  qsizetype written_ = 0;  // of output_: its front is dropped only now and then, never per write
  int64_t nextId_ = 1;
  struct Pending {
    QString method;
    std::chrono::steady_clock::time_point sent;
    Reply reply;
  };
  std::map<int64_t, Pending> pending_;
  bool failed_ = false;
  // A handler may destroy the pipe; what runs after it looks here first.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace trawlix
