// Character-at-a-time conversion keeps the replacement rules exact and lets a bad character
// cost one '?' instead of the rest of the text. iconv descriptors are per thread: they carry
// shift state and must not be shared.
#include "platform/text/Text.h"

#include <iconv.h>

#include <cerrno>

namespace quor {
namespace {

// Length of the well-formed UTF-8 sequence at text[pos], or 0 when it is malformed
// (overlong forms, surrogates and values above U+10FFFF are malformed).
std::size_t Utf8SeqLen(std::string_view text, std::size_t pos) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const std::size_t left = text.size() - pos;
  const unsigned char b0 = at(pos);
  if (b0 < 0x80) return 1;
  const auto cont = [&](std::size_t i) { return (at(i) & 0xC0) == 0x80; };
  if (b0 >= 0xC2 && b0 <= 0xDF) return left >= 2 && cont(pos + 1) ? 2 : 0;
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (left < 3 || !cont(pos + 1) || !cont(pos + 2)) return 0;
    const unsigned char b1 = at(pos + 1);
    if (b0 == 0xE0 && b1 < 0xA0) return 0;  // overlong
    if (b0 == 0xED && b1 >= 0xA0) return 0;  // surrogate
    return 3;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (left < 4 || !cont(pos + 1) || !cont(pos + 2) || !cont(pos + 3)) return 0;
    const unsigned char b1 = at(pos + 1);
    if (b0 == 0xF0 && b1 < 0x90) return 0;  // overlong
    if (b0 == 0xF4 && b1 >= 0x90) return 0;  // above U+10FFFF
    return 4;
  }
  return 0;
}

class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts one whole character; false when it has no form on the other side.
  bool Convert(std::string_view in, std::string& out) {
    if (!ok()) return false;
    char buf[16];
    char* src = const_cast<char*>(in.data());
    std::size_t srcLeft = in.size();
    char* dst = buf;
    std::size_t dstLeft = sizeof buf;
    const std::size_t r = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
    if (r == static_cast<std::size_t>(-1) || srcLeft != 0) {
      iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
      return false;
    }
    // A conversion that substitutes on its own (a nonzero count of irreversible conversions)
    // is treated as having no form.
    if (r != 0) return false;
    out.append(buf, static_cast<std::size_t>(dst - buf));
    return true;
  }

 private:
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t cd_;
};

Converter& ToGbk() {
  thread_local Converter c("GBK", "UTF-8");
  return c;
}

Converter& FromGbk() {
  thread_local Converter c("UTF-8", "GBK");
  return c;
}

}  // namespace

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

bool DecodeUtf8CodePoint(std::string_view text, std::size_t& i, char32_t& cp) {
  const std::size_t n = Utf8SeqLen(text, i);
  if (n == 0) {
    ++i;
    return false;
  }
  static constexpr unsigned char kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  cp = static_cast<unsigned char>(text[i]) & kLeadMask[n];
  for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  i += n;
  return true;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool IsValidUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = Utf8SeqLen(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string Utf8ToGbk(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const std::size_t n = Utf8SeqLen(utf8, i);
    if (n == 1) {
      out.push_back(utf8[i]);
    } else if (n == 0 || !ToGbk().Convert(utf8.substr(i, n), out)) {
      out.push_back('?');
    }
    i += n == 0 ? 1 : n;
  }
  return out;
}

std::string GbkToUtf8(std::string_view gbk) {
  std::string out;
  out.reserve(gbk.size() + gbk.size() / 2);
  for (std::size_t i = 0; i < gbk.size();) {
    const auto b = static_cast<unsigned char>(gbk[i]);
    if (b < 0x80) {
      out.push_back(gbk[i]);
      ++i;
      continue;
    }
    if (IsGbkLeadByte(b) && i + 1 < gbk.size() &&
        IsGbkTrailByte(static_cast<unsigned char>(gbk[i + 1]))) {
      // A well-formed pair without a mapping is still one character: one '?'.
      if (!FromGbk().Convert(gbk.substr(i, 2), out)) out.push_back('?');
      i += 2;
      continue;
    }
    if (!FromGbk().Convert(gbk.substr(i, 1), out)) out.push_back('?');
    ++i;
  }
  return out;
}

std::string CopyWholeCharsBytes(std::string_view gbk, std::size_t n) {
  // Past the end counts as the end, so a lone lead byte left at the end of the text goes too.
  if (n > gbk.size()) n = gbk.size();
  std::size_t i = 0;
  while (i < n) {
    if (IsGbkLeadByte(static_cast<unsigned char>(gbk[i]))) {
      if (i + 1 == n) return std::string(gbk.substr(0, n - 1));
      i += 2;
    } else {
      ++i;
    }
  }
  return std::string(gbk.substr(0, n));
}

namespace {

// GBK width of the UTF-8 character at utf8[i] (length len; 0 = malformed byte).
std::size_t GbkWidth(std::string_view utf8, std::size_t i, std::size_t len) {
  if (len <= 1) return 1;
  std::string tmp;
  return ToGbk().Convert(utf8.substr(i, len), tmp) ? tmp.size() : 1;
}

}  // namespace

std::string CopyWholeChars(std::string_view utf8, std::size_t n) {
  std::size_t bytes = 0;
  std::size_t i = 0;
  while (i < utf8.size()) {
    const std::size_t len = Utf8SeqLen(utf8, i);
    const std::size_t w = GbkWidth(utf8, i, len);
    if (bytes + w > n) break;
    bytes += w;
    i += len == 0 ? 1 : len;
  }
  return std::string(utf8.substr(0, i));
}

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

std::string AsciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

std::size_t GbkByteLength(std::string_view utf8) {
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    const std::size_t len = Utf8SeqLen(utf8, i);
    bytes += GbkWidth(utf8, i, len);
    i += len == 0 ? 1 : len;
  }
  return bytes;
}

std::vector<std::string> SplitText(std::string_view text, std::string_view separator) {
  std::vector<std::string> pieces;
  if (separator.empty()) {
    pieces.emplace_back(text);
    return pieces;
  }
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(separator, start);
    if (at == std::string_view::npos) break;
    pieces.emplace_back(text.substr(start, at - start));
    start = at + separator.size();
  }
  pieces.emplace_back(text.substr(start));
  return pieces;
}

std::string ReplaceAllText(std::string_view text, std::string_view pattern, std::string_view replacement) {
  if (pattern.empty()) return std::string(text);
  std::string out;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(pattern, start);
    if (at == std::string_view::npos) break;
    out.append(text.substr(start, at - start));
    out.append(replacement);
    start = at + pattern.size();
  }
  out.append(text.substr(start));
  return out;
}

}  // namespace quor
