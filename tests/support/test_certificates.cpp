/*
 * Builds a small certificate hierarchy by running openssl through the shell, each command reading
 * files that earlier ones wrote. Certificates does this on its first call and hands out the same
 * paths afterwards.
 */
#include "support/test_certificates.h"

#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "support/temp_dir.h"

namespace trawlix::testing {
namespace {

void Run(const std::string& command) {
  // The tool's output is discarded, so the command in the exception is the only clue to a failure.
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
    throw std::runtime_error("failed: " + command);
  }
}

TestCertificates Make(const TempDir& dir) {
  const std::string key = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  const auto file = [&](const char* name) { return "'" + dir.File(name) + "'"; };
  Run("openssl req -x509 " + key + " -days 2 -subj '/CN=Trawlix Test CA' -keyout " +
      file("ca.key") + " -out " + file("ca.pem"));
  Run("openssl req -x509 " + key + " -days 2 -subj '/CN=Another Test CA' -keyout " +
      file("other.key") + " -out " + file("other.pem"));
  // Clients match an address against the subjectAltName, so the IP entry is needed besides the DNS
  // one.
  WriteFile(dir.File("server.ext"),
            "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n");
  Run("openssl req " + key + " -subj '/CN=127.0.0.1' -keyout " + file("server.key") + " -out " +
      file("server.csr"));
  Run("openssl x509 -req -days 2 -in " + file("server.csr") + " -CA " + file("ca.pem") +
      " -CAkey " + file("ca.key") + " -CAcreateserial -extfile " + file("server.ext") + " -out " +
      file("server.pem"));
  return {dir.File("ca.pem"), dir.File("server.pem"), dir.File("server.key"),
          dir.File("other.pem")};
}

}  // namespace

const TestCertificates& Certificates() {
  // Declared before the certificates and so destroyed after them; the files stay until the program
  // ends.
  static const auto dir = std::make_unique<TempDir>();
  static const TestCertificates made = Make(*dir);
  return made;
}

}  // namespace trawlix::testing
