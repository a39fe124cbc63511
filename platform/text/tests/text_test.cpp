#include "platform/text/Text.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace quor {
namespace {

// "中文" in GBK: D6 D0 CE C4.
const std::string kZhongWenGbk = "\xD6\xD0\xCE\xC4";

TEST(Utf8Validity, AcceptsWellFormedRejectsMalformed) {
  struct Case { std::string text; bool valid; };
  const std::vector<Case> cases = {
      {"", true},
      {"plain ascii", true},
      {"中文 mixed", true},
      {"\xF0\x9F\x98\x80", true},   // U+1F600
      {"\xC3", false},              // truncated
      {"\xC0\xAF", false},          // overlong '/'
      {"\xE0\x80\xAF", false},      // overlong
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {kZhongWenGbk, false},        // GBK bytes are not UTF-8
      {"\x80", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsValidUtf8(c.text), c.valid) << c.text;
}

TEST(GbkConversion, RoundTripsChineseAndAscii) {
  EXPECT_EQ(Utf8ToGbk("中文"), kZhongWenGbk);
  EXPECT_EQ(GbkToUtf8(kZhongWenGbk), "中文");
  const std::string mixed = "网络服务器 v9.29 内部测试用 €";
  EXPECT_EQ(GbkToUtf8(Utf8ToGbk(mixed)), mixed);
  EXPECT_EQ(Utf8ToGbk(""), "");
}

TEST(GbkConversion, UnconvertibleBecomesOneQuestionMarkPerCharacter) {
  struct Case { std::string in; std::string out; };
  const std::vector<Case> toGbk = {
      {"a\xF0\x9F\x98\x80" "b", "a?b"},  // emoji has no GBK form
      {"a\xC3" "b", "a?b"},              // malformed byte
      {"\xC0\xAF", "??"},                // each byte of an overlong form
      {"中\xFF文", "\xD6\xD0?\xCE\xC4"},
  };
  for (const auto& c : toGbk) EXPECT_EQ(Utf8ToGbk(c.in), c.out);

  const std::vector<Case> fromGbk = {
      {"\xD6", "?"},                 // lead byte at the end
      {"\xD6 ", "? "},              // lead byte without a trail byte
      {"\xD6" "A", "諥"},            // 'A' is a valid trail byte
      {"\xFF" "x", "?x"},            // never a valid byte
      {"x\xD6\xD0\xFF", "x中?"},
  };
  for (const auto& c : fromGbk) EXPECT_EQ(GbkToUtf8(c.in), c.out);
}

TEST(CopyWholeChars, BytesFormCutsBeforeALeadByte) {
  // "a中b" = 61 D6 D0 62
  const std::string gbk = "a\xD6\xD0" "b";
  struct Case { std::size_t n; std::string out; };
  const std::vector<Case> cases = {
      {0, ""}, {1, "a"}, {2, "a"},  // byte 2 opens 中
      {3, "a\xD6\xD0"}, {4, gbk}, {100, gbk},
  };
  for (const auto& c : cases) EXPECT_EQ(CopyWholeCharsBytes(gbk, c.n), c.out) << c.n;

  // Trail bytes in the lead range are not mistaken for lead bytes: "中文" cut at 3 keeps 中 only,
  // cut at 2 keeps it whole.
  EXPECT_EQ(CopyWholeCharsBytes(kZhongWenGbk, 2), "\xD6\xD0");
  EXPECT_EQ(CopyWholeCharsBytes(kZhongWenGbk, 3), "\xD6\xD0");
  // "\x81\x81\x81": 8181 is one character, then a lone lead byte at 3.
  EXPECT_EQ(CopyWholeCharsBytes("\x81\x81\x81", 3), "\x81\x81");
  EXPECT_EQ(CopyWholeCharsBytes("\x81\x81\x81", 9), "\x81\x81");
}

TEST(CopyWholeChars, Utf8FormCountsGbkBytes) {
  struct Case { std::string text; std::size_t n; std::string out; };
  const std::vector<Case> cases = {
      {"a中b", 2, "a"},
      {"a中b", 3, "a中"},
      {"中文", 3, "中"},
      {"中文", 4, "中文"},
      {"abc", 2, "ab"},
      {"", 5, ""},
      // An emoji counts as its one '?' byte and comes back unchanged.
      {"\xF0\x9F\x98\x80" "中", 1, "\xF0\x9F\x98\x80"},
      {"\xF0\x9F\x98\x80" "中", 2, "\xF0\x9F\x98\x80"},
      {"\xF0\x9F\x98\x80" "中", 3, "\xF0\x9F\x98\x80" "中"},
  };
  for (const auto& c : cases) EXPECT_EQ(CopyWholeChars(c.text, c.n), c.out) << c.text << " " << c.n;
  EXPECT_EQ(GbkByteLength("a中\xF0\x9F\x98\x80"), 4u);
}

TEST(GbkConversion, IsSafeFromManyThreads) {
  std::vector<std::thread> threads;
  std::vector<int> ok(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &ok] {
      int good = 0;
      for (int i = 0; i < 500; ++i) good += GbkToUtf8(Utf8ToGbk("服务器配置")) == "服务器配置";
      ok[t] = good;
    });
  }
  for (auto& th : threads) th.join();
  for (int v : ok) EXPECT_EQ(v, 500);
}

TEST(TextHelpers, TrimBlanksDropsEveryByteUpToTheBlank) {
  EXPECT_EQ(TrimBlanks(" \t\r\n x y \x01"), "x y");
  EXPECT_EQ(TrimBlanks("   "), "");
  EXPECT_EQ(TrimBlanks("中 "), "中");
}

TEST(TextHelpers, Utf8CodePointsRoundTripAndMalformedBytesAreSkippedOneByOne) {
  const std::u32string points = {U'a', U'\u00E9', U'\u4E2D', U'\U0001F600'};
  std::string text;
  for (char32_t cp : points) AppendUtf8(text, cp);
  EXPECT_EQ(text, "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80");
  std::u32string back;
  for (size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    ASSERT_TRUE(DecodeUtf8CodePoint(text, i, cp));
    back += cp;
  }
  EXPECT_EQ(back, points);
  // Overlong, surrogate, truncated: each gives false and moves one byte on.
  for (std::string bad : {std::string("\xC0\xAF"), std::string("\xED\xA0\x80"), std::string("\xE4\xB8")}) {
    size_t i = 0;
    char32_t cp = 0;
    EXPECT_FALSE(DecodeUtf8CodePoint(bad, i, cp));
    EXPECT_EQ(i, 1u);
  }
}

TEST(TextPieces, SplitAndReplace) {
  struct Case {
    const char* text;
    std::vector<std::string> pieces;
  } cases[] = {{"a;b", {"a", "b"}}, {"a;b;", {"a", "b", ""}}, {"ab", {"ab"}}, {"", {""}}, {";", {"", ""}}};
  for (const Case& c : cases) EXPECT_EQ(SplitText(c.text, ";"), c.pieces) << c.text;
  EXPECT_EQ(ReplaceAllText("a<?>b<?>", "<?>", "<?><?>"), "a<?><?>b<?><?>");
  EXPECT_EQ(ReplaceAllText("aaa", "aa", "b"), "ba");
}

}  // namespace
}  // namespace quor
