#pragma once

#include <optional>
#include <string>
#include <string_view>

using EVP_MD_CTX = struct evp_md_ctx_st;

namespace trawlix {

// A SHA-256 of bytes that arrive in pieces, computed by the crypto library (with the
// processor's SHA instructions where it has them: a harvest hashes every image it reads).
class Sha256 {
 public:
  Sha256();
  Sha256(Sha256&& other) noexcept;
  Sha256& operator=(Sha256&& other) noexcept;
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  ~Sha256() noexcept;

  void Add(std::string_view bytes);
  // The digest in lower-case hex; the hash then starts over.
  std::string HexDigest();

 private:
  EVP_MD_CTX* context_;
};

// The SHA-256 of a file's content in lower-case hex; nothing when it cannot be read.
std::optional<std::string> FileSha256(const std::string& path);

}  // namespace trawlix
