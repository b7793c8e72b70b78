/*
 * Feeds bytes to an OpenSSL digest context and spells the result in hex. A Sha256 owns its
 * context; one that was moved from by construction holds null, so Add does nothing and HexDigest
 * gives an empty string. FileSha256 streams a file through one such object.
 */
#include "platform/sha256.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <utility>

namespace trawlix {

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
  if (context_ == nullptr || EVP_DigestInit_ex(context_, EVP_sha256(), nullptr) != 1) {
    // The destructor does not run when a constructor throws, so the context is freed here; freeing
    // null is allowed.
    EVP_MD_CTX_free(context_);
    throw std::bad_alloc();
  }
}

Sha256::Sha256(Sha256&& other) noexcept : context_(std::exchange(other.context_, nullptr)) {}

Sha256& Sha256::operator=(Sha256&& other) noexcept {
  // The old context goes to other, whose destructor frees it.
  std::swap(context_, other.context_);
  return *this;
}

Sha256::~Sha256() noexcept { EVP_MD_CTX_free(context_); }

void Sha256::Add(std::string_view bytes) {
  if (context_ != nullptr) EVP_DigestUpdate(context_, bytes.data(), bytes.size());
}

std::string Sha256::HexDigest() {
  if (context_ == nullptr) return {};
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context_, digest, &length);
  // A finished context takes no more data until it is initialised again.
  EVP_DigestInit_ex(context_, EVP_sha256(), nullptr);
  constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    // The high half comes first: byte 0x3A gives "3", then "a".
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0xF];
  }
  return hex;
}

std::optional<std::string> FileSha256(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  Sha256 hash;
  std::string chunk(size_t{256} * 1024, '\0');
  bool readable = true;
  while (true) {
    const ssize_t got = ::read(fd, chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) readable = false;
    if (got <= 0) break;
    hash.Add(std::string_view(chunk.data(), static_cast<size_t>(got)));
  }
  ::close(fd);
  // An error part way gives nothing rather than the hash of the bytes read so far.
  if (!readable) return std::nullopt;
  return hash.HexDigest();
}

}  // namespace trawlix
