/*
 * Works out which encoding other than UTF-8 a page is in, turns its bytes into UTF-8 for the link
 * scan, and writes link queries back in that encoding. An empty name means the bytes are read as
 * they stand. AnalyzePage asks for the name first, decodes with it, and keeps it for ProcessLink's
 * queries only when the decoding succeeded.
 */
#include "crawler/page_charset.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <array>

#include "platform/text.h"

namespace trawlix {
namespace {

constexpr size_t kPrescanBytes = 1024;

bool IsLabelChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.' || c == ':';
}

// The label after "charset" at text[at], past blanks, "=" and a quote.
std::string LabelAfter(std::string_view text, size_t at) {
  // The blanks, "=" and quotes may come in any order or number: charset = "Latin1" gives latin1.
  // The result is empty when no label character follows.
  while (at < text.size() && (text[at] == ' ' || text[at] == '=' || text[at] == '"' ||
                              text[at] == '\'' || text[at] == '\t')) {
    ++at;
  }
  size_t end = at;
  while (end < text.size() && IsLabelChar(text[end])) ++end;
  return FoldedAscii(text.substr(at, end - at));
}

// A label as the WHATWG Encoding Standard names its encoding; empty for UTF-8 or unknown.
std::string EncodingOf(const std::string& label) {
  // The comparisons are with lower-case names, so the label must be folded already, as LabelAfter
  // does.
  if (label.empty() || label == "utf-8" || label == "utf8" || label == "unicode-1-1-utf-8" ||
      label.starts_with("utf-16")) {
    return {};  // a document's meta cannot declare UTF-16: it is read as UTF-8
  }
  // Browsers read these labels as windows-1252 too: byte 0x80 becomes the euro sign, not a control
  // character.
  static constexpr std::array<std::string_view, 9> kWindows1252 = {
      "iso-8859-1", "iso8859-1", "latin1",       "l1",        "us-ascii",
      "ascii",      "cp1252",    "windows-1252", "iso_8859-1"};
  for (const std::string_view name : kWindows1252) {
    if (label == name) return "windows-1252";
  }
  for (const std::string_view name :
       {"shift_jis", "sjis", "x-sjis", "ms_kanji", "windows-31j", "csshiftjis", "ms932"}) {
    if (label == name) return "Shift_JIS";
  }
  // Any other label counts only if Qt can decode it, so a name returned from here has a decoder.
  if (!QStringDecoder(label.c_str()).isValid()) return {};
  return label;
}

}  // namespace

std::string PageCharset(std::string_view contentType, std::string_view body) {
  // A byte order mark outranks both the header and the meta tags, so it is tested first.
  if (body.starts_with("\xEF\xBB\xBF") || body.starts_with("\xFE\xFF") ||
      body.starts_with("\xFF\xFE")) {
    return {};  // UTF-8, or UTF-16 that no link of it would be read from anyway
  }
  const std::string type = FoldedAscii(contentType);
  if (const size_t charset = type.find("charset"); charset != std::string::npos) {
    // A header label settles it even when it maps to an empty name; only a missing one lets the
    // meta tags speak.
    if (std::string label = LabelAfter(type, charset + 7); !label.empty()) return EncodingOf(label);
  }
  const std::string head = FoldedAscii(body.substr(0, kPrescanBytes));
  for (size_t meta = head.find("<meta"); meta != std::string::npos;
       meta = head.find("<meta", meta + 5)) {
    const size_t close = head.find('>', meta);
    const std::string_view tag = std::string_view(head).substr(
        meta, close == std::string::npos ? std::string::npos : close - meta);
    // Matches both a charset attribute and a charset inside a content value. The first tag with
    // either decides.
    if (const size_t charset = tag.find("charset"); charset != std::string_view::npos) {
      return EncodingOf(LabelAfter(tag, charset + 7));
    }
  }
  return {};
}

std::optional<std::string> DecodedAsUtf8(std::string_view bytes, const std::string& charset) {
  QStringDecoder decoder(charset.c_str());
  if (!decoder.isValid()) return std::nullopt;
  // Bytes invalid in the encoding do not fail the call: the decoder puts replacement characters
  // for them.
  const QString text =
      decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
  const QByteArray utf8 = text.toUtf8();
  return std::string(utf8.constData(), static_cast<size_t>(utf8.size()));
}

std::string WithQueryInCharset(std::string_view value, const std::string& charset) {
  const size_t question = value.find('?');
  const size_t hash = value.find('#');
  // A "?" after the "#" belongs to the fragment, so there is no query to encode.
  if (question == std::string_view::npos || (hash != std::string_view::npos && hash < question)) {
    return std::string(value);
  }
  const size_t queryEnd = hash == std::string_view::npos ? value.size() : hash;
  const std::string_view query = value.substr(question + 1, queryEnd - question - 1);
  bool ascii = true;
  for (const char c : query) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  QStringEncoder encoder(charset.c_str());
  if (ascii || !encoder.isValid()) return std::string(value);
  std::string out(value.substr(0, question + 1));
  static constexpr char kHex[] = "0123456789ABCDEF";
  size_t at = 0;
  while (at < query.size()) {
    // ASCII is copied untouched, "%" included, so escapes already in the link are not escaped
    // twice.
    if (static_cast<unsigned char>(query[at]) < 0x80) {
      out.push_back(query[at++]);
      continue;
    }
    // A run of non-ASCII text, encoded at once; a character the encoding lacks becomes what
    // the encoder makes of it.
    size_t end = at;
    while (end < query.size() && static_cast<unsigned char>(query[end]) >= 0x80) ++end;
    // Taking the whole run keeps multi-byte UTF-8 characters unsplit. In windows-1252, é (C3 A9)
    // becomes the byte E9, written %E9.
    const QByteArray bytes =
        encoder.encode(QString::fromUtf8(query.data() + at, static_cast<qsizetype>(end - at)));
    for (const char byte : bytes) {
      const auto octet = static_cast<unsigned char>(byte);
      // The bytes of the query percent-encode set are encoded; the others stand as they are.
      if (octet > 0x20 && octet < 0x7F && octet != '"' && octet != '#' && octet != '<' &&
          octet != '>' && octet != '%') {
        out.push_back(static_cast<char>(octet));
      } else {
        out.push_back('%');
        out.push_back(kHex[octet >> 4]);
        out.push_back(kHex[octet & 0xF]);
      }
    }
    at = end;
  }
  out.append(value.substr(queryEnd));
  return out;
}

}  // namespace trawlix
