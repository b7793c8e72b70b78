#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

using SSL = struct ssl_st;

namespace trawlix::testing {

// One canned reply of the loopback server.
struct Route {
  int status = 200;
  std::string reason = "OK";
  std::string version = "HTTP/1.1";
  std::optional<std::string> contentType = "text/html";
  // Content-Length: the body's size unless given here; none at all when omitLength.
  std::optional<std::string> contentLength;
  bool omitLength = false;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool chunked = false;
  size_t chunkSize = 4096;
  int delayBeforeHeadMs = 0;
  // Non-empty: the answer waits until a request for this target has arrived (or the server
  // stops), so that a test can hold an answer until the client has done something.
  std::string holdUntilRequested{};
  int delayBetweenChunksMs = 0;               // also between pieces of a plain body
  std::optional<size_t> closeAfterBodyBytes;  // cut the connection in mid-body
  // The body never ends: `body` is sent again and again until the client goes.
  bool endless = false;
  // Non-empty: a request whose Cookie header lacks this text is answered 403.
  std::string needsCookie{};
  // Non-empty: a request without this Authorization header is answered 401 (Basic).
  std::string needsAuthorization{};
  // After answering `times` requests this way, the route answers as `later` does.
  int times = 0;
  std::shared_ptr<const Route> later;

  static Route Redirect(const std::string& location, int status = 302);
  // A 200 answer with this body; a page unless told otherwise.
  static Route Page(std::string body, std::string type = "text/html", int delayMs = 0);
  // A 200 answer of size bytes with an image type.
  static Route Image(size_t size, std::string type = "image/gif");
  // "429 Too Many Requests" with Retry-After, then the answer given.
  static Route BusyThen(int retryAfterSeconds, Route then);
};

// What the server was asked.
struct RecordedRequest {
  std::string requestLine;  // "GET /x HTTP/1.0"
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;
  std::chrono::steady_clock::time_point at;  // when it arrived
  // When the last byte of its answer was sent; unset while it is being answered.
  std::optional<std::chrono::steady_clock::time_point> answeredAt;
  std::optional<std::string> Header(const std::string& name) const;  // case-insensitive
};

// TLS for a loopback server: its certificate and key (PEM files) and the application
// protocols it speaks. A strict server ends the handshake with "no application protocol"
// when the client offers none of them, as Node's and Go's servers do; one that is not
// strict goes on without ALPN.
struct TlsSettings {
  std::string certificateFile;
  std::string keyFile;
  std::vector<std::string> protocols = {"http/1.1"};
  bool strictAlpn = true;
};

// A real HTTP/1.0 and 1.1 server on 127.0.0.1 (over TLS when given its settings) with a
// table of canned routes, one thread per connection, keep-alive for HTTP/1.1 clients.
// Routes are looked up by request target (with the query), then by path; an absolute target
// (a request through a proxy) is looked up as it stands. Anything else gets a 404 page.
class LoopbackServer {
 public:
  LoopbackServer();
  explicit LoopbackServer(const TlsSettings& tls);
  // On another loopback address ("127.0.0.2"): another host to a client.
  explicit LoopbackServer(std::string address);
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;
  ~LoopbackServer();

  void Add(const std::string& target, Route route);
  uint16_t Port() const { return port_; }
  std::string Url(const std::string& path) const;

  std::vector<RecordedRequest> Requests() const;
  std::optional<RecordedRequest> LastRequest() const;
  size_t OpenConnections() const { return openConnections_.load(); }
  // Connections accepted so far (a reused connection counts once).
  size_t ConnectionsAccepted() const { return connectionsAccepted_.load(); }
  // TLS handshakes that failed, for example for want of a common protocol.
  size_t FailedHandshakes() const { return failedHandshakes_.load(); }

 private:
  class Connection;
  void Listen();
  void AcceptLoop();
  void Serve(int fd);
  // Answers one request; false when the connection is to end after it.
  bool Answer(Connection& connection, const std::string& head);
  bool Pause(int milliseconds);  // false when the server is stopping
  std::shared_ptr<const Route> Find(const std::string& target) const;

  std::string address_ = "127.0.0.1";
  int listenFd_ = -1;
  int stopPipe_[2] = {-1, -1};
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<size_t> openConnections_{0};
  std::atomic<size_t> connectionsAccepted_{0};
  std::atomic<size_t> failedHandshakes_{0};
  static int SelectProtocol(SSL* ssl, const unsigned char** out, unsigned char* outLength,
                            const unsigned char* offered, unsigned int offeredLength, void* self);

  void* tls_ = nullptr;  // SSL_CTX* when the server speaks TLS
  bool strictAlpn_ = true;
  std::vector<unsigned char> alpn_;  // the protocols, in ALPN's wire form
  mutable std::mutex mutex_;
  std::condition_variable requestArrived_;
  std::map<std::string, std::shared_ptr<const Route>> routes_;
  std::map<const Route*, int> answered_;  // how often each route with a `later` answered
  std::vector<RecordedRequest> requests_;
  std::vector<std::thread> connections_;
  std::vector<int> connectionFds_;
  std::thread acceptor_;
};

}  // namespace trawlix::testing
