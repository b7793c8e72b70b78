/*
 * Forwards TCP connections to a loopback port and holds the bytes back, so that a path without
 * latency behaves like one with a round trip. The accept thread starts a Carry thread per client,
 * which connects to the target and runs one Pump for each direction. The list of sockets is shared
 * under mutex_. Descriptors are closed only in the destructor, after every thread has been joined,
 * so no number is reused while a thread still holds it.
 */
#include "bench/latency_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <stdexcept>
#include <string>

#include "support/loopback_socket.h"

namespace trawlix::bench {
namespace {

using Clock = std::chrono::steady_clock;

void NoDelay(int fd) {
  const int yes = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
}

}  // namespace

LatencyRelay::LatencyRelay(uint16_t targetPort, int roundTripMs)
    : targetPort_(targetPort), roundTripMs_(roundTripMs) {
  listenFd_ = testing::ListenOnLoopback(port_);
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

LatencyRelay::~LatencyRelay() {
  // Set before the shutdown wakes accept4, so the loop returns instead of trying again.
  stopping_ = true;
  ::shutdown(listenFd_, SHUT_RDWR);
  acceptor_.join();
  {
    std::lock_guard lock(mutex_);
    for (const int fd : sockets_) ::shutdown(fd, SHUT_RDWR);
  }
  // Joined without the mutex, because a Carry thread may still need it to record its server
  // socket.
  for (std::thread& thread : threads_) thread.join();
  ::close(listenFd_);
  for (const int fd : sockets_) ::close(fd);
}

void LatencyRelay::AcceptLoop() {
  while (!stopping_) {
    const int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      if (stopping_) return;
      continue;
    }
    ++connections_;
    std::lock_guard lock(mutex_);
    sockets_.push_back(client);
    threads_.emplace_back([this, client] { Carry(client); });
  }
}

void LatencyRelay::Carry(int client) {
  NoDelay(client);
  // The handshake's round trip before the server sees the connection.
  std::this_thread::sleep_for(std::chrono::milliseconds(roundTripMs_));
  const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  {
    std::lock_guard lock(mutex_);
    sockets_.push_back(server);
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(targetPort_);
  if (stopping_ || ::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::shutdown(client, SHUT_RDWR);
    return;
  }
  NoDelay(server);
  std::thread back([this, server, client] { Pump(server, client); });
  Pump(client, server);
  back.join();
}

void LatencyRelay::Pump(int from, int to) {
  // Half the round trip in microseconds: 30 ms gives 15,000 each way. The delay is constant, so
  // the queue stays in order of due time.
  const auto delay = std::chrono::microseconds(roundTripMs_ * 500);
  std::deque<std::pair<Clock::time_point, std::string>> inFlight;
  bool readOpen = true;
  char buffer[65536];
  while (readOpen || !inFlight.empty()) {
    int timeoutMs = -1;
    if (!inFlight.empty()) {
      const auto wait = inFlight.front().first - Clock::now();
      // Rounded up: a remaining 0.4 ms cut to 0 would make the loop spin.
      timeoutMs = static_cast<int>(
          std::max<int64_t>(0, std::chrono::ceil<std::chrono::milliseconds>(wait).count()));
    }
    pollfd watched{from, POLLIN, 0};
    const int ready = readOpen ? ::poll(&watched, 1, timeoutMs) : 0;
    if (!readOpen && timeoutMs > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
    if (ready > 0) {
      const ssize_t got = ::recv(from, buffer, sizeof buffer, 0);
      if (got <= 0) {
        // Chunks already queued are still delivered on time before the end of the stream is passed
        // on.
        readOpen = false;
      } else {
        inFlight.emplace_back(Clock::now() + delay, std::string(buffer, static_cast<size_t>(got)));
      }
    }
    while (!inFlight.empty() && inFlight.front().first <= Clock::now()) {
      if (!testing::SendAllTo(to, inFlight.front().second)) {
        inFlight.clear();
        readOpen = false;
        break;
      }
      inFlight.pop_front();
    }
  }
  ::shutdown(to, SHUT_WR);
}

}  // namespace trawlix::bench
