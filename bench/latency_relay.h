#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace trawlix::bench {

// A TCP relay on 127.0.0.1 in front of a loopback server that makes the path slow the way a
// real one is: a new connection reaches the server one round trip after the client made it
// (the handshake), and every chunk reaches the other side half a round trip after it was
// sent, in order, in each direction. Handshakes and requests then pay their round trips as
// they would across a network.
class LatencyRelay {
 public:
  LatencyRelay(uint16_t targetPort, int roundTripMs);
  LatencyRelay(const LatencyRelay&) = delete;
  LatencyRelay& operator=(const LatencyRelay&) = delete;
  ~LatencyRelay();

  uint16_t Port() const { return port_; }
  // Connections the relay has carried so far.
  size_t Connections() const { return connections_.load(); }

 private:
  void AcceptLoop();
  void Carry(int client);
  // Moves bytes from one socket to the other, each chunk after half a round trip.
  void Pump(int from, int to);

  uint16_t targetPort_;
  int roundTripMs_;
  int listenFd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<size_t> connections_{0};
  std::mutex mutex_;
  std::vector<int> sockets_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

}  // namespace trawlix::bench
