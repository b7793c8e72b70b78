#pragma once

#include <cstdlib>

namespace trawlix::testing {

// Loopback tests talk to 127.0.0.1 directly, whatever proxy the machine has set.
inline void ClearProxyEnvironment() {
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                           "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
    ::unsetenv(name);
  }
}

}  // namespace trawlix::testing
