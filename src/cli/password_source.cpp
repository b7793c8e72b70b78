/*
 * Gets a password from a file or from the controlling terminal, and both ways share one reader
 * that takes a single line. Failures come back as text for the user, and descriptors are closed by
 * scope guards on every return.
 */
#include "cli/password_source.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/scope_guard.h"

namespace trawlix {
namespace {

// The longest password read: what lies past it is no password a person types.
constexpr size_t kMaxPasswordBytes = 4096;

// A line from fd up to its line end (or the end of the input).
std::string ReadLine(int fd) {
  std::string line;
  char byte = 0;
  // A longer line is cut at the limit. Reading byte by byte leaves whatever follows the line end
  // unread.
  while (line.size() < kMaxPasswordBytes) {
    const ssize_t got = ::read(fd, &byte, 1);
    // A read interrupted by a signal is tried again; any other error ends the line as the end of
    // input does.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0 || byte == '\n') break;
    line.push_back(byte);
  }
  // Drops the carriage return of a CRLF file, so "secret\r\n" gives "secret".
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

Expected<std::string, std::string> ReadPasswordFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return Unexpected("the password file cannot be read: " + path + " (" + std::strerror(errno) +
                      ")");
  }
  const ScopeExit closeFile([fd] { ::close(fd); });
  std::string password = ReadLine(fd);
  if (password.empty()) return Unexpected("the password file holds no password: " + path);
  return password;
}

Expected<std::string, std::string> AskPassword(const std::string& prompt) {
  // Opening the terminal directly keeps this working when standard input is redirected.
  const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (tty < 0) return Unexpected(std::string("--ask-password needs a terminal"));
  const ScopeExit closeTty([tty] { ::close(tty); });
  (void)!::write(tty, prompt.data(), prompt.size());
  termios shown{};
  const bool terminal = ::tcgetattr(tty, &shown) == 0;
  if (terminal) {
    termios hidden = shown;
    hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // ECHONL still shows the typed line end, so later output starts on a fresh line.
    hidden.c_lflag |= ECHONL;
    ::tcsetattr(tty, TCSAFLUSH, &hidden);
  }
  std::string password = ReadLine(tty);
  // The saved settings go back before returning, or the shell would stay without echo.
  if (terminal) ::tcsetattr(tty, TCSAFLUSH, &shown);
  return password;
}

}  // namespace trawlix
