/*
 * Opens a TCP listener on a port the kernel picks and writes whole buffers to a connected socket.
 * The descriptor ListenOnLoopback returns belongs to the caller, who has to close it.
 */
#include "support/loopback_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace trawlix::testing {

int ListenOnLoopback(uint16_t& port, const char* loopbackAddress) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  ::inet_pton(AF_INET, loopbackAddress, &address.sin_addr);
  address.sin_port = 0;
  // A failed socket call is noticed only here; until then the calls on -1 merely fail.
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 128) != 0) {
    if (fd >= 0) ::close(fd);
    throw std::runtime_error(std::string("cannot listen on ") + loopbackAddress);
  }
  // Binding to port 0 let the kernel choose, so the real number must be read back, in network byte
  // order.
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  return fd;
}

bool SendAllTo(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // send may take only part of the bytes, hence the loop.
    const ssize_t done = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (done <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(done));
  }
  return true;
}

}  // namespace trawlix::testing
