#pragma once

#include <atomic>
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
  int delayBetweenChunksMs = 0;               // also between pieces of a plain body
  std::optional<size_t> closeAfterBodyBytes;  // cut the connection in mid-body

  static Route Redirect(const std::string& location, int status = 302);
  // A 200 answer with this body; a page unless told otherwise.
  static Route Page(std::string body, std::string type = "text/html", int delayMs = 0);
  // A 200 answer of size bytes with an image type.
  static Route Image(size_t size, std::string type = "image/gif");
};

// What the server was asked.
struct RecordedRequest {
  std::string requestLine;  // "GET /x HTTP/1.0"
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> Header(const std::string& name) const;  // case-insensitive
};

// A real HTTP/1.0 and 1.1 server on 127.0.0.1 with a table of canned routes, one thread
// per connection. Routes are looked up by request target (with the query), then by path;
// an absolute target (a request through a proxy) is looked up as it stands. Anything else
// gets a 404 page.
class LoopbackServer {
 public:
  LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;
  ~LoopbackServer();

  void Add(const std::string& target, Route route);
  uint16_t Port() const { return port_; }
  std::string Url(const std::string& path) const;

  std::vector<RecordedRequest> Requests() const;
  std::optional<RecordedRequest> LastRequest() const;
  size_t OpenConnections() const { return openConnections_.load(); }

 private:
  void AcceptLoop();
  void Serve(int fd);
  bool Pause(int milliseconds);  // false when the server is stopping
  bool SendAll(int fd, std::string_view bytes);
  std::shared_ptr<const Route> Find(const std::string& target) const;

  int listenFd_ = -1;
  int stopPipe_[2] = {-1, -1};
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<size_t> openConnections_{0};
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<const Route>> routes_;
  std::vector<RecordedRequest> requests_;
  std::vector<std::thread> connections_;
  std::vector<int> connectionFds_;
  std::thread acceptor_;
};

}  // namespace trawlix::testing
