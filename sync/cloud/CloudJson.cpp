// Reading the cloud's replies: the check of a reply, the views of its parts, the values as
// variants and the compact text of a part. A reply is kept as the bytes that came, in code page
// 936: the check walks them once, and a part is found and converted only when it is read, so a
// reply costs about its own size however it is built (many small values, deep nesting, long texts).
// Nothing here recurses over a reply, so no nesting the service sends can exhaust the stack.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "platform/text/Text.h"
#include "sync/cloud/CloudClient.h"

namespace quor::sync {

namespace {

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
bool Digit(char c) { return c >= '0' && c <= '9'; }

// The end of the string that opens at s[i] (its quote), walking the text as GbkToUtf8 reads it:
// a trail byte after a lead byte is part of its character, even where it is the backslash's code.
// Without checks: for text already checked.
size_t StringEnd(std::string_view s, size_t i) {
  for (++i; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b == '"') return i + 1;
    if (b == '\\') {
      i += 2;
    } else if (IsGbkLeadByte(b) && i + 1 < s.size() && IsGbkTrailByte(static_cast<unsigned char>(s[i + 1]))) {
      i += 2;
    } else {
      ++i;
    }
  }
  return s.size();
}

// The end of the checked value that starts at s[i].
size_t ValueEnd(std::string_view s, size_t i) {
  const char c = s[i];
  if (c == '"') return StringEnd(s, i);
  if (c == '[' || c == '{') {
    size_t depth = 0;
    while (i < s.size()) {
      const char d = s[i];
      if (d == '"') {
        i = StringEnd(s, i);
        continue;
      }
      if (d == '[' || d == '{') ++depth;
      if ((d == ']' || d == '}') && --depth == 0) return i + 1;
      ++i;
    }
    return s.size();
  }
  while (i < s.size() && !Blank(s[i]) && s[i] != ',' && s[i] != ']' && s[i] != '}') ++i;
  return i;
}

// The check of a whole reply: one JSON value and nothing else, nested no deeper than the limit,
// its strings as GbkToUtf8 reads them. Works with a stack of the open containers only.
class Checker {
 public:
  explicit Checker(std::string_view s) : s_(s) {}

  bool Check() {
    std::vector<char> open;
    for (;;) {
      // A value starts here.
      Skip();
      if (i_ >= s_.size()) return false;
      const char c = s_[i_];
      bool closed = true;
      if (c == '[' || c == '{') {
        if (open.size() >= kCloudReplyMaxDepth) return false;
        open.push_back(c);
        ++i_;
        Skip();
        if (i_ < s_.size() && s_[i_] == (c == '[' ? ']' : '}')) {
          ++i_;
          open.pop_back();
        } else if (c == '{' && !MemberName()) {
          return false;
        } else {
          closed = false;
        }
      } else if (!Scalar()) {
        return false;
      }
      if (!closed) continue;
      // After a value: the next item, a close, or the end.
      for (;;) {
        Skip();
        if (open.empty()) return i_ == s_.size();
        if (i_ >= s_.size()) return false;
        if (s_[i_] == ',') {
          ++i_;
          if (open.back() == '{' && !MemberName()) return false;
          break;
        }
        if (s_[i_] != (open.back() == '[' ? ']' : '}')) return false;
        ++i_;
        open.pop_back();
      }
    }
  }

 private:
  void Skip() {
    while (i_ < s_.size() && Blank(s_[i_])) ++i_;
  }
  bool MemberName() {
    Skip();
    if (i_ >= s_.size() || s_[i_] != '"' || !String()) return false;
    Skip();
    if (i_ >= s_.size() || s_[i_] != ':') return false;
    ++i_;
    return true;
  }
  bool Scalar() {
    const char c = s_[i_];
    if (c == '"') return String();
    if (c == '-' || Digit(c)) return Number();
    for (std::string_view word : {"true", "false", "null"}) {
      if (s_.substr(i_).starts_with(word)) {
        i_ += word.size();
        return true;
      }
    }
    return false;
  }
  // A number, and one a double can hold: beyond that range the library's parser, and with it the
  // service's own, have no value for it either.
  bool Number() {
    const size_t start = i_;
    if (s_[i_] == '-') ++i_;
    if (i_ >= s_.size() || !Digit(s_[i_])) return false;
    const size_t whole = i_;
    if (s_[i_] == '0') {
      ++i_;
    } else {
      while (i_ < s_.size() && Digit(s_[i_])) ++i_;
    }
    const size_t wholeDigits = i_ - whole;
    if (i_ < s_.size() && s_[i_] == '.') {
      ++i_;
      if (i_ >= s_.size() || !Digit(s_[i_])) return false;
      while (i_ < s_.size() && Digit(s_[i_])) ++i_;
    }
    bool exponent = false;
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      exponent = true;
      ++i_;
      if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      if (i_ >= s_.size() || !Digit(s_[i_])) return false;
      while (i_ < s_.size() && Digit(s_[i_])) ++i_;
    }
    // The largest double has 309 digits before the point.
    if (!exponent && wholeDigits < 309) return true;
    if (!exponent && wholeDigits > 309) return false;
    const std::string text(s_.substr(start, i_ - start));
    return std::isfinite(std::strtod(text.c_str(), nullptr));
  }
  // Four hex digits after "\u" at i_ (which points at the 'u').
  int Escaped() {
    if (i_ + 4 >= s_.size()) return -1;
    int code = 0;
    for (size_t k = 1; k <= 4; ++k) {
      const int h = HexValue(s_[i_ + k]);
      if (h < 0) return -1;
      code = code * 16 + h;
    }
    i_ += 5;
    return code;
  }
  bool String() {
    for (++i_; i_ < s_.size();) {
      const auto b = static_cast<unsigned char>(s_[i_]);
      if (b == '"') {
        ++i_;
        return true;
      }
      if (b < 0x20) return false;
      if (b == '\\') {
        if (++i_ >= s_.size()) return false;
        const char e = s_[i_];
        if (e != 'u') {
          if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) return false;
          ++i_;
          continue;
        }
        const int code = Escaped();
        if (code < 0 || (code >= 0xDC00 && code <= 0xDFFF)) return false;
        if (code >= 0xD800 && code <= 0xDBFF) {
          // A high surrogate takes a low one straight after it.
          if (i_ + 1 >= s_.size() || s_[i_] != '\\' || s_[i_ + 1] != 'u') return false;
          ++i_;
          const int low = Escaped();
          if (low < 0xDC00 || low > 0xDFFF) return false;
        }
      } else if (IsGbkLeadByte(b) && i_ + 1 < s_.size() && IsGbkTrailByte(static_cast<unsigned char>(s_[i_ + 1]))) {
        i_ += 2;
      } else {
        ++i_;
      }
    }
    return false;
  }

  std::string_view s_;
  size_t i_ = 0;
};

bool Ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// A checked string (with its quotes) as UTF-8 text, escapes resolved.
std::string StringText(std::string_view token) {
  const bool plain = token.find('\\') == std::string_view::npos;
  if (plain && Ascii(token)) return std::string(token.substr(1, token.size() - 2));
  std::string utf8 = GbkToUtf8(token);
  if (plain) return utf8.substr(1, utf8.size() - 2);
  try {
    return Json::parse(utf8).get<std::string>();
  } catch (const std::exception&) {
    // Checked before: not reached.
    return utf8.substr(1, utf8.size() - 2);
  }
}

bool NameIs(std::string_view token, std::string_view name) {
  const std::string_view inner = token.substr(1, token.size() - 2);
  const bool plain = inner.find('\\') == std::string_view::npos && Ascii(inner);
  return plain ? inner == name : StringText(token) == name;
}

// A number's text read as written: a fraction without an exponent is a money value where it fits one.
Variant FixedPointValue(const std::string& text) {
  const size_t dot = text.find('.');
  const size_t decimals = dot == std::string::npos ? 0 : text.size() - dot - 1;
  if (decimals <= 4) {
    try {
      return Variant(Variant(text).ToCurrency());
    } catch (const std::exception&) {
      // Beyond the Currency range: the nearest double.
    }
  }
  return Variant(std::strtod(text.c_str(), nullptr));
}

Variant NumberValue(std::string_view text) {
  const std::string t(text);
  if (t.find_first_of("eE") != std::string::npos) return Variant(std::strtod(t.c_str(), nullptr));
  if (t.find('.') == std::string::npos) {
    const char* last = t.data() + t.size();
    int64_t i = 0;
    if (auto [end, ec] = std::from_chars(t.data(), last, i); ec == std::errc() && end == last) return Variant(i);
    uint64_t u = 0;
    if (auto [end, ec] = std::from_chars(t.data(), last, u); ec == std::errc() && end == last) {
      return Variant::FromUInt64(u);
    }
  }
  // A fraction, or a whole number beyond 64 bits.
  return FixedPointValue(t);
}

// A number in the compact text: as written, but for an exponent (written as the double it stands
// for) and a whole number within 64 bits (written plainly).
void AppendNumber(std::string& out, std::string_view text) {
  const Variant v = NumberValue(text);
  if (v.type() == VarType::Double && text.find_first_of("eE") != std::string_view::npos) {
    out += Json(v.ToDouble()).dump();
  } else if (v.type() == VarType::Int64) {
    out += std::to_string(v.ToInt64());
  } else if (v.type() == VarType::UInt64) {
    out += std::to_string(v.ToUInt64());
  } else {
    out += text;
  }
}

}  // namespace

// ---- views ----

bool CloudValue::empty() const {
  if (!is_object() && !is_array()) return false;
  size_t i = 1;
  while (i < text_.size() && Blank(text_[i])) ++i;
  return i + 1 >= text_.size();
}

size_t CloudValue::size() const {
  size_t n = 0;
  for (auto it = begin(); it != end(); ++it) ++n;
  return n;
}

std::optional<CloudValue> CloudValue::find(std::string_view name) const {
  std::optional<CloudValue> found;
  if (!is_object()) return found;
  // A repeated member name reads as its last value.
  for (auto it = begin(); it != end(); ++it) {
    if (NameIs(it.nameToken(), name)) found = *it;
  }
  return found;
}

CloudValue::Iterator::Iterator(std::string_view container) : text_(container), object_(container.front() == '{') {
  pos_ = 1;
  Load();
}

void CloudValue::Iterator::Load() {
  while (pos_ < text_.size() && Blank(text_[pos_])) ++pos_;
  if (pos_ + 1 >= text_.size()) {
    text_ = {};
    pos_ = 0;
    return;
  }
  size_t start = pos_;
  if (object_) {
    const size_t nameEnd = StringEnd(text_, pos_);
    name_ = text_.substr(pos_, nameEnd - pos_);
    start = nameEnd;
    while (start < text_.size() && (Blank(text_[start]) || text_[start] == ':')) ++start;
  }
  const size_t end = ValueEnd(text_, start);
  value_ = CloudValue(text_.substr(start, end - start));
  next_ = end;
}

CloudValue::Iterator& CloudValue::Iterator::operator++() {
  pos_ = next_;
  while (pos_ < text_.size() && (Blank(text_[pos_]) || text_[pos_] == ',')) ++pos_;
  Load();
  return *this;
}

std::string CloudValue::Iterator::name() const { return StringText(name_); }

CloudValue CloudDocument::Root() const {
  std::string_view t = text_;
  while (!t.empty() && Blank(t.front())) t.remove_prefix(1);
  while (!t.empty() && Blank(t.back())) t.remove_suffix(1);
  return CloudValue(t);
}

std::optional<CloudDocument> ParseCloudReply(std::string body) {
  // The service answers in code page 936; a guess by validity would misread short Chinese texts
  // whose bytes happen to form UTF-8 as well.
  if (!Checker(body).Check()) return std::nullopt;
  CloudDocument doc;
  doc.text_ = std::move(body);
  return doc;
}

// ---- values ----

std::string CloudJsonText(const CloudValue& value) {
  const std::string_view s = value.text();
  std::string out;
  for (size_t i = 0; i < s.size();) {
    const char c = s[i];
    if (Blank(c)) {
      ++i;
    } else if (c == '"') {
      const size_t end = StringEnd(s, i);
      out += Json(StringText(s.substr(i, end - i))).dump(-1, ' ', false, Json::error_handler_t::replace);
      i = end;
    } else if (c == '-' || Digit(c)) {
      const size_t end = ValueEnd(s, i);
      AppendNumber(out, s.substr(i, end - i));
      i = end;
    } else {
      out.push_back(c);
      ++i;
    }
  }
  return out;
}

Variant JsonValueToVariant(const CloudValue& value) {
  const std::string_view t = value.text();
  if (t.empty()) return Variant(std::string());
  switch (t.front()) {
    case 'n':
      return Variant(std::string());
    case 't':
      return Variant(true);
    case 'f':
      return Variant(false);
    case '"':
      return Variant(StringText(t));
    case '{':
    case '[':
      return Variant(CloudJsonText(value));
    default:
      return NumberValue(t);
  }
}

Variant JsonMember(const CloudValue& row, std::string_view name) {
  const auto member = row.find(name);
  if (!member) return Variant(std::string());
  return JsonValueToVariant(*member);
}

}  // namespace quor::sync
