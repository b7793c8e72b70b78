#include "support/loopback_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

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
  return Page(std::string(size, 'i'), std::move(type));
}

std::optional<std::string> RecordedRequest::Header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (EqualsFolded(key, name)) return value;
  }
  return std::nullopt;
}

LoopbackServer::LoopbackServer() {
  if (::pipe2(stopPipe_, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int yes = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listenFd_, 128) != 0) {
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  socklen_t length = sizeof address;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

LoopbackServer::~LoopbackServer() {
  stopping_ = true;
  const char wake = 'x';
  (void)!::write(stopPipe_[1], &wake, 1);
  acceptor_.join();
  {
    std::lock_guard lock(mutex_);
    for (const int fd : connectionFds_) ::shutdown(fd, SHUT_RDWR);
  }
  for (std::thread& connection : connections_) connection.join();
  ::close(listenFd_);
  ::close(stopPipe_[0]);
  ::close(stopPipe_[1]);
}

void LoopbackServer::Add(const std::string& target, Route route) {
  std::lock_guard lock(mutex_);
  routes_[target] = std::make_shared<const Route>(std::move(route));
}

std::string LoopbackServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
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
  if (milliseconds <= 0) return !stopping_;
  pollfd stop{stopPipe_[0], POLLIN, 0};
  ::poll(&stop, 1, milliseconds);
  return !stopping_;
}

bool LoopbackServer::SendAll(int fd, std::string_view bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t done = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (done <= 0) return false;
    sent += static_cast<size_t>(done);
  }
  return true;
}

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
    connectionFds_.push_back(fd);
    ++openConnections_;
    connections_.emplace_back([this, fd] { Serve(fd); });
  }
}

void LoopbackServer::Serve(int fd) {
  std::string head;
  char buffer[8192];
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < (1u << 20)) {
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    head.append(buffer, static_cast<size_t>(got));
  }
  const size_t headEnd = head.find("\r\n\r\n");
  if (headEnd != std::string::npos) {
    RecordedRequest request = ParseRequest(head.substr(0, headEnd));
    const std::shared_ptr<const Route> found = Find(request.target);
    const Route& route = *found;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(std::move(request));
    }
    std::string reply =
        route.version + " " + std::to_string(route.status) + " " + route.reason + "\r\n";
    if (route.contentType) reply += "Content-Type: " + *route.contentType + "\r\n";
    if (route.chunked) {
      reply += "Transfer-Encoding: chunked\r\n";
    } else if (!route.omitLength) {
      reply +=
          "Content-Length: " + route.contentLength.value_or(std::to_string(route.body.size())) +
          "\r\n";
    }
    for (const auto& [name, value] : route.headers) reply += name + ": " + value + "\r\n";
    reply += "Connection: close\r\n\r\n";

    const size_t limit = route.closeAfterBodyBytes.value_or(route.body.size());
    const std::string_view body =
        std::string_view(route.body).substr(0, std::min(limit, route.body.size()));
    bool alive = Pause(route.delayBeforeHeadMs) && SendAll(fd, reply);
    const bool paced = route.chunked || route.delayBetweenChunksMs > 0;
    const size_t piece =
        paced ? std::max<size_t>(route.chunkSize, 1) : std::max<size_t>(body.size(), 1);
    for (size_t at = 0; alive && at < body.size(); at += piece) {
      if (at > 0) alive = Pause(route.delayBetweenChunksMs);
      const std::string_view part = body.substr(at, piece);
      if (route.chunked) {
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", part.size());
        alive = alive && SendAll(fd, size + std::string(part) + "\r\n");
      } else {
        alive = alive && SendAll(fd, part);
      }
    }
    if (alive && route.chunked && !route.closeAfterBodyBytes) SendAll(fd, "0\r\n\r\n");
  }
  ::shutdown(fd, SHUT_WR);
  // Let the client read everything before the socket goes.
  while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
  }
  {
    std::lock_guard lock(mutex_);
    connectionFds_.erase(std::find(connectionFds_.begin(), connectionFds_.end(), fd));
  }
  ::close(fd);
  --openConnections_;
}

}  // namespace trawlix::testing
