#pragma once

#include <cstdint>
#include <string_view>

namespace trawlix::testing {

// A socket listening on 127.0.0.1 on a free port, which it gives back in port; throws
// std::runtime_error when it cannot listen.
int ListenOnLoopback(uint16_t& port, const char* address = "127.0.0.1");

// Sends all of bytes; false once the peer is gone (never a SIGPIPE).
bool SendAllTo(int fd, std::string_view bytes);

}  // namespace trawlix::testing
