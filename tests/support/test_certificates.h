#pragma once

#include <string>

namespace trawlix::testing {

// A test CA and a server certificate for 127.0.0.1 and localhost signed by it, made with the
// openssl command line once per test program, in a folder removed when the program ends.
struct TestCertificates {
  std::string caFile;           // the CA's certificate, to trust
  std::string certificateFile;  // the server's
  std::string keyFile;
  std::string otherCaFile;  // a CA that signed nothing the server has
};

const TestCertificates& Certificates();

}  // namespace trawlix::testing
