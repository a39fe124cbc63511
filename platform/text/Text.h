// Text inside the program is UTF-8. Code page 936 (GBK) appears only at the edges: files written
// by older installations, byte counts that clients and databases expect, byte-array texts.
//
// Conversion never throws and never stops early: whatever cannot be represented on the other side
// becomes one '?' per character (a UTF-8 character without a GBK form, or a malformed UTF-8 byte),
// or one '?' per byte (a GBK byte that does not start or complete a valid character).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quor {

bool IsValidUtf8(std::string_view text);
// A byte below 0x20 or DEL: what must not reach a header line, a unit file or the like.
inline bool HasControlChar(std::string_view text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

std::string Utf8ToGbk(std::string_view utf8);
std::string GbkToUtf8(std::string_view gbk);

// A GBK lead byte opens a double-byte character (0x81..0xFE; 0x80 is the single-byte euro sign).
inline bool IsGbkLeadByte(unsigned char b) { return b >= 0x81 && b <= 0xFE; }
// A byte that makes one character with the lead byte before it (GbkToUtf8 pairs them so).
inline bool IsGbkTrailByte(unsigned char b) { return b >= 0x40 && b <= 0xFE && b != 0x7F; }

// Bytes form: the first n bytes of GBK text, or n - 1 when byte n (counted from 1) is the lead
// byte of a double-byte character, so no character is cut in half. Lead bytes are found by walking
// from the start, since trail bytes share the lead range. An n past the end counts as the end, so a
// lone lead byte at the end of the text is dropped as well.
std::string CopyWholeCharsBytes(std::string_view gbk, std::size_t n);

// UTF-8 form: counts the bytes the text has in GBK and returns the longest whole-character prefix
// that fits in n of them, as UTF-8. Characters without a GBK form count as one byte (their '?')
// but are returned unchanged.
std::string CopyWholeChars(std::string_view utf8, std::size_t n);

// Case-insensitive comparison for names (ini sections and keys, registry paths, configuration
// keys). Only ASCII letters fold: the names are ASCII or Chinese, which has no case.
char AsciiLower(char c);
std::string AsciiLower(std::string_view text);
std::string AsciiUpper(std::string_view text);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

// The class library's Trim: every byte up to the blank (control characters included) counts as blank.
std::string_view TrimBlanks(std::string_view text);

// One code point of UTF-8 text at i, advancing i past it. A malformed, overlong or surrogate
// sequence answers false and advances i by one byte.
bool DecodeUtf8CodePoint(std::string_view text, std::size_t& i, char32_t& cp);
void AppendUtf8(std::string& out, char32_t cp);

// Number of bytes the text takes in GBK (as Utf8ToGbk would produce).
std::size_t GbkByteLength(std::string_view utf8);

// The value of one hexadecimal digit (either case), or -1 for any other character.
inline int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The pieces between separators; the piece after the last one is always there.
std::vector<std::string> SplitText(std::string_view text, std::string_view separator);
// Every occurrence, left to right, continuing after each replacement.
std::string ReplaceAllText(std::string_view text, std::string_view pattern, std::string_view replacement);

}  // namespace quor
