#pragma once
// A benchmark's external command, timed by the wall clock.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace trawlix::bench {

// Runs command through the shell: the seconds it took; a failure is said, not fatal.
inline double Seconds(const std::string& command) {
  const auto start = std::chrono::steady_clock::now();
  const int status = std::system(command.c_str());
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (status != 0) std::fprintf(stderr, "command failed (%d): %s\n", status, command.c_str());
  return seconds;
}

}  // namespace trawlix::bench
