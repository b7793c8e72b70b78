/*
 * Plays canned HTTP answers over real sockets and records each request, so that a test can check
 * both sides of an exchange. An acceptor thread starts one thread per connection, which reads a
 * request head, looks up its route, writes the answer and goes round again while the connection
 * may stay open. The mutex guards the routes, the recorded requests and the connection lists; the
 * stop flag and the counters are atomics. Stopping takes the flag, a notification for held answers
 * and a byte in a pipe that wakes whatever is polling.
 */
#include "support/loopback_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <stdexcept>

#include "support/loopback_socket.h"

namespace trawlix::testing {
namespace {

bool EqualsFolded(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string Trim(const std::string& text) {
  const size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return "";
  return text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
}

RecordedRequest ParseRequest(const std::string& head) {
  RecordedRequest request;
  size_t lineStart = 0;
  bool first = true;
  while (lineStart < head.size()) {
    size_t lineEnd = head.find("\r\n", lineStart);
    if (lineEnd == std::string::npos) lineEnd = head.size();
    const std::string line = head.substr(lineStart, lineEnd - lineStart);
    lineStart = lineEnd + 2;
    if (first) {
      request.requestLine = line;
      const size_t space = line.find(' ');
      const size_t second = line.find(' ', space + 1);
      // In "GET /x HTTP/1.0" the blanks are at 3 and 6, so this takes 2 characters from 4: "/x".
      // Without a second blank the length is huge and the rest of the line is taken.
      if (space != std::string::npos) request.target = line.substr(space + 1, second - space - 1);
      first = false;
    } else if (const size_t colon = line.find(':'); colon != std::string::npos) {
      request.headers.emplace_back(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
    }
  }
  return request;
}

}  // namespace

Route Route::Redirect(const std::string& location, int status) {
  Route route;
  route.status = status;
  route.reason = "Moved";
  route.headers.emplace_back("Location", location);
  route.body = "moved";
  return route;
}

Route Route::Page(std::string body, std::string type, int delayMs) {
  Route route;
  route.body = std::move(body);
  route.contentType = std::move(type);
  route.delayBeforeHeadMs = delayMs;
  return route;
}

Route Route::Image(size_t size, std::string type) {
  // Each image its own content, so that no two are taken for copies of one another.
  static std::atomic<uint64_t> made{0};
  std::string body(size, 'i');
  const std::string serial = std::to_string(made.fetch_add(1, std::memory_order_relaxed));
  // The serial overwrites the front and is cut to size, so the length stays as asked: serial 12 in
  // 5 bytes gives "12iii".
  body.replace(0, std::min(serial.size(), size), serial.substr(0, size));
  return Page(std::move(body), std::move(type));
}

Route Route::BusyThen(int retryAfterSeconds, Route then) {
  Route busy = Page("busy");
  busy.status = 429;
  busy.reason = "Too Many Requests";
  busy.headers.emplace_back("Retry-After", std::to_string(retryAfterSeconds));
  // Answer counts the uses of a route that has a `later`; with 1 the first request gets the 429
  // and the next one `then`.
  busy.times = 1;
  busy.later = std::make_shared<const Route>(std::move(then));
  return busy;
}

std::optional<std::string> RecordedRequest::Header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (EqualsFolded(key, name)) return value;
  }
  return std::nullopt;
}

LoopbackServer::LoopbackServer() { Listen(); }

LoopbackServer::LoopbackServer(std::string address) : address_(std::move(address)) { Listen(); }

LoopbackServer::LoopbackServer(const TlsSettings& tls) {
  // OpenSSL writes with write(): a client that hung up must not end the test program.
  ::signal(SIGPIPE, SIG_IGN);
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  if (context == nullptr ||
      SSL_CTX_use_certificate_chain_file(context, tls.certificateFile.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(context, tls.keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
    SSL_CTX_free(context);
    throw std::runtime_error("cannot load the test certificate " + tls.certificateFile);
  }
  for (const std::string& protocol : tls.protocols) {
    // ALPN's wire form puts one length byte before each name: "http/1.1" becomes 8 and its eight
    // characters. A name must therefore be 1 to 255 bytes long.
    alpn_.push_back(static_cast<unsigned char>(protocol.size()));
    alpn_.insert(alpn_.end(), protocol.begin(), protocol.end());
  }
  strictAlpn_ = tls.strictAlpn;
  SSL_CTX_set_alpn_select_cb(context, &SelectProtocol, this);
  tls_ = context;
  // Comes last, since it starts the acceptor, whose connection threads read tls_, alpn_ and
  // strictAlpn_ without the mutex.
  Listen();
}

int LoopbackServer::SelectProtocol(SSL* /*ssl*/, const unsigned char** out,
                                   unsigned char* outLength, const unsigned char* offered,
                                   unsigned int offeredLength, void* self) {
  auto& server = *static_cast<LoopbackServer*>(self);
  unsigned char* chosen = nullptr;
  // The server's list goes first, so its order of preference decides. *out is set only on a match,
  // because without one OpenSSL still hands back a protocol in chosen.
  if (SSL_select_next_proto(&chosen, outLength, server.alpn_.data(),
                            static_cast<unsigned int>(server.alpn_.size()), offered,
                            offeredLength) == OPENSSL_NPN_NEGOTIATED) {
    *out = chosen;
    return SSL_TLSEXT_ERR_OK;
  }
  return server.strictAlpn_ ? SSL_TLSEXT_ERR_ALERT_FATAL : SSL_TLSEXT_ERR_NOACK;
}

void LoopbackServer::Listen() {
  if (::pipe2(stopPipe_, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  listenFd_ = ListenOnLoopback(port_, address_.c_str());
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

LoopbackServer::~LoopbackServer() {
  {
    // The flag changes under the mutex so that a held answer cannot check it, find it unset and
    // fall asleep just after the notification.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  requestArrived_.notify_all();
  // One byte wakes the acceptor and every Pause: nobody reads it, so the pipe stays readable.
  const char wake = 'x';
  (void)!::write(stopPipe_[1], &wake, 1);
  acceptor_.join();
  {
    std::lock_guard lock(mutex_);
    // This ends a recv that waits on an idle connection. The descriptor is only shut down here;
    // its Serve thread closes it.
    for (const int fd : connectionFds_) ::shutdown(fd, SHUT_RDWR);
  }
  // Joined without the mutex, which each Serve thread takes to strike its descriptor off the list.
  for (std::thread& connection : connections_) connection.join();
  ::close(listenFd_);
  ::close(stopPipe_[0]);
  ::close(stopPipe_[1]);
  SSL_CTX_free(static_cast<SSL_CTX*>(tls_));
}

void LoopbackServer::Add(const std::string& target, Route route) {
  std::lock_guard lock(mutex_);
  routes_[target] = std::make_shared<const Route>(std::move(route));
}

std::string LoopbackServer::Url(const std::string& path) const {
  return std::string(tls_ != nullptr ? "https" : "http") + "://" + address_ + ":" +
         std::to_string(port_) + path;
}

std::vector<RecordedRequest> LoopbackServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::optional<RecordedRequest> LoopbackServer::LastRequest() const {
  std::lock_guard lock(mutex_);
  if (requests_.empty()) return std::nullopt;
  return requests_.back();
}

std::shared_ptr<const Route> LoopbackServer::Find(const std::string& target) const {
  std::lock_guard lock(mutex_);
  if (const auto exact = routes_.find(target); exact != routes_.end()) return exact->second;
  if (const auto path = routes_.find(target.substr(0, target.find('?'))); path != routes_.end()) {
    return path->second;
  }
  auto missing = std::make_shared<Route>();
  missing->status = 404;
  missing->reason = "Not Found";
  missing->body = "<html><body>not found</body></html>";
  return missing;
}

bool LoopbackServer::Pause(int milliseconds) {
  // A negative timeout would make poll wait without end, so it is kept out here along with zero.
  if (milliseconds <= 0) return !stopping_;
  pollfd stop{stopPipe_[0], POLLIN, 0};
  ::poll(&stop, 1, milliseconds);
  return !stopping_;
}

// One accepted connection, in the clear or over TLS.
class LoopbackServer::Connection {
 public:
  Connection(int fd, SSL_CTX* tls) : fd_(fd) {
    if (tls == nullptr) return;
    ssl_ = SSL_new(tls);
    SSL_set_fd(ssl_, fd);
    // The handshake runs on the connection's own thread, so a slow client does not hold up the
    // acceptor. On failure ssl_ goes back to null, and failed_ tells this from a connection in the
    // clear.
    if (SSL_accept(ssl_) != 1) {
      SSL_free(ssl_);
      ssl_ = nullptr;
      failed_ = true;
    }
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() {
    if (ssl_ != nullptr) {
      SSL_shutdown(ssl_);
      SSL_free(ssl_);
    }
  }

  bool HandshakeFailed() const { return failed_; }
  ssize_t Receive(char* buffer, size_t size) {
    if (ssl_ == nullptr) return ::recv(fd_, buffer, size, 0);
    const int got = SSL_read(ssl_, buffer, static_cast<int>(size));
    return got > 0 ? got : -1;
  }
  bool SendAll(std::string_view bytes) {
    if (ssl_ == nullptr) return SendAllTo(fd_, bytes);
    while (!bytes.empty()) {
      const int done = SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size()));
      if (done <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(done));
    }
    return true;
  }

 private:
  int fd_;
  SSL* ssl_ = nullptr;
  bool failed_ = false;
};

void LoopbackServer::AcceptLoop() {
  pollfd watched[2] = {{listenFd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
  while (!stopping_) {
    if (::poll(watched, 2, -1) < 0) continue;
    if (stopping_ || (watched[1].revents & POLLIN) != 0) break;
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    const int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    std::lock_guard lock(mutex_);
    // Listed before its thread starts, because Serve erases the entry std::find gives it and so
    // relies on there being one.
    connectionFds_.push_back(fd);
    ++openConnections_;
    ++connectionsAccepted_;
    connections_.emplace_back([this, fd] { Serve(fd); });
  }
}

void LoopbackServer::Serve(int fd) {
  {
    // The inner block ends the TLS session before the socket's sending side is shut down.
    Connection connection(fd, static_cast<SSL_CTX*>(tls_));
    if (connection.HandshakeFailed()) {
      ++failedHandshakes_;
    } else {
      // An HTTP/1.1 client may send one request after another on the connection.
      std::string received;
      char buffer[8192];
      for (bool open = true; open;) {
        while (received.find("\r\n\r\n") == std::string::npos && received.size() < (1u << 20)) {
          const ssize_t got = connection.Receive(buffer, sizeof buffer);
          if (got <= 0) break;
          received.append(buffer, static_cast<size_t>(got));
        }
        const size_t headEnd = received.find("\r\n\r\n");
        if (headEnd == std::string::npos) break;
        const std::string head = received.substr(0, headEnd);
        // What follows the blank line stays for the next round, so requests sent back to back are
        // answered in turn; none may carry a body, which would be read as a head.
        received.erase(0, headEnd + 4);
        open = Answer(connection, head);
      }
    }
  }
  ::shutdown(fd, SHUT_WR);
  // Let the client read everything before the socket goes.
  char rest[4096];
  // Closing with unread bytes can make TCP reset the connection and lose the end of the answer.
  // The loop lasts until the client closes or the destructor shuts the socket down.
  while (::recv(fd, rest, sizeof rest, 0) > 0) {
  }
  {
    std::lock_guard lock(mutex_);
    // Struck off before close, so the destructor cannot shut down a number the system has given to
    // another descriptor.
    connectionFds_.erase(std::find(connectionFds_.begin(), connectionFds_.end(), fd));
  }
  ::close(fd);
  --openConnections_;
}

bool LoopbackServer::Answer(Connection& connection, const std::string& head) {
  RecordedRequest request = ParseRequest(head);
  const bool keepAlive = request.requestLine.ends_with("HTTP/1.1") &&
                         !EqualsFolded(request.Header("Connection").value_or(""), "close");
  request.at = std::chrono::steady_clock::now();
  std::shared_ptr<const Route> found = Find(request.target);
  // A request that lacks both the cookie and the login gets the 403, since the refusal put in
  // place here asks for no authorization.
  if (!found->needsCookie.empty() &&
      request.Header("Cookie").value_or("").find(found->needsCookie) == std::string::npos) {
    auto refused = std::make_shared<Route>(Route::Page("no cookie"));
    refused->status = 403;
    refused->reason = "Forbidden";
    found = std::move(refused);
  }
  if (!found->needsAuthorization.empty() &&
      request.Header("Authorization") != found->needsAuthorization) {
    auto challenge = std::make_shared<Route>(Route::Page("who are you"));
    challenge->status = 401;
    challenge->reason = "Unauthorized";
    challenge->headers.emplace_back("WWW-Authenticate", "Basic realm=\"members\"");
    found = std::move(challenge);
  }
  size_t recorded = 0;
  {
    std::lock_guard lock(mutex_);
    // With times = 1 the first request compares 0 and keeps this route, the second compares 1 and
    // gets `later`. Refusals have no `later` and so are not counted.
    if (found->later && answered_[found.get()]++ >= found->times) found = found->later;
    // An index, not a reference: other threads may append and move the vector while this answer is
    // sent. Entries are never removed, so it stays valid.
    recorded = requests_.size();
    requests_.push_back(std::move(request));
  }
  requestArrived_.notify_all();
  const Route& route = *found;
  if (!route.holdUntilRequested.empty()) {
    std::unique_lock lock(mutex_);
    requestArrived_.wait(lock, [&] {
      return stopping_.load() ||
             std::any_of(requests_.begin(), requests_.end(), [&](const RecordedRequest& made) {
               return made.target == route.holdUntilRequested;
             });
    });
    if (stopping_) return false;
  }
  // A body without a length, or one cut short, ends with the connection.
  const bool staysOpen =
      keepAlive && !route.omitLength && !route.closeAfterBodyBytes && !route.endless;
  std::string reply =
      route.version + " " + std::to_string(route.status) + " " + route.reason + "\r\n";
  if (route.contentType) reply += "Content-Type: " + *route.contentType + "\r\n";
  if (route.chunked) {
    reply += "Transfer-Encoding: chunked\r\n";
  } else if (!route.omitLength && !route.endless) {
    reply += "Content-Length: " + route.contentLength.value_or(std::to_string(route.body.size())) +
             "\r\n";
  }
  for (const auto& [name, value] : route.headers) reply += name + ": " + value + "\r\n";
  reply += staysOpen ? "\r\n" : "Connection: close\r\n\r\n";

  // A declared length still tells the whole body: 10 bytes cut at 4 announce 10 and send 4, which
  // the client sees as a broken transfer.
  const size_t limit = route.closeAfterBodyBytes.value_or(route.body.size());
  const std::string_view body =
      std::string_view(route.body).substr(0, std::min(limit, route.body.size()));
  bool alive = Pause(route.delayBeforeHeadMs) && connection.SendAll(reply);
  const bool paced = route.chunked || route.delayBetweenChunksMs > 0;
  // At least 1, or a chunk size of 0 would never move the loop on. Paced in pieces of 4, a body of
  // 10 goes out as 4, 4 and 2.
  const size_t piece =
      paced ? std::max<size_t>(route.chunkSize, 1) : std::max<size_t>(body.size(), 1);
  for (size_t at = 0; alive && at < body.size(); at += piece) {
    if (at > 0) alive = Pause(route.delayBetweenChunksMs);
    const std::string_view part = body.substr(at, piece);
    if (route.chunked) {
      char size[32];
      std::snprintf(size, sizeof size, "%zx\r\n", part.size());
      alive = alive && connection.SendAll(size + std::string(part) + "\r\n");
    } else {
      alive = alive && connection.SendAll(part);
    }
  }
  while (alive && route.endless && !route.body.empty()) {
    alive = !stopping_ && connection.SendAll(route.body);
  }
  // The closing chunk is left out after a cut, so the client can tell the body is incomplete.
  if (alive && route.chunked && !route.closeAfterBodyBytes) alive = connection.SendAll("0\r\n\r\n");
  {
    std::lock_guard lock(mutex_);
    requests_[recorded].answeredAt = std::chrono::steady_clock::now();
  }
  // A Content-Length that is not the body's size leaves the connection in no state to go on.
  const bool lengthTrue =
      !route.contentLength || *route.contentLength == std::to_string(body.size());
  return alive && staysOpen && lengthTrue;
}

}  // namespace trawlix::testing
