#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace trawlix {

// The character encoding a page declares, as a browser finds it: a byte order mark, else the
// Content-Type's charset, else a <meta> charset in its first 1024 bytes. Named as the WHATWG
// Encoding Standard maps labels ("iso-8859-1" and "us-ascii" are windows-1252); empty for
// UTF-8, for none declared, and for one no decoder here knows.
std::string PageCharset(std::string_view contentType, std::string_view body);

// Text in charset as UTF-8; nothing when charset has no decoder.
std::optional<std::string> DecodedAsUtf8(std::string_view bytes, const std::string& charset);

// A URL value (UTF-8) with its query as the WHATWG URL parser encodes it for a page in
// charset: each non-ASCII character of the query in charset, its bytes percent-encoded; the
// rest of the value (path, fragment: UTF-8 always) as it was.
std::string WithQueryInCharset(std::string_view value, const std::string& charset);

}  // namespace trawlix
