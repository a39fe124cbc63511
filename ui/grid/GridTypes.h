// Types shared by the grid engine, its column model and the widgets that paint it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace quor::grid {

// Colours are 0x00BBGGRR values, as the stored settings and layouts give them.
using TColor = uint32_t;
constexpr TColor RGBColor(int r, int g, int b) {
  return static_cast<TColor>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr int ColorR(TColor c) { return static_cast<int>(c & 0xFF); }
constexpr int ColorG(TColor c) { return static_cast<int>((c >> 8) & 0xFF); }
constexpr int ColorB(TColor c) { return static_cast<int>((c >> 16) & 0xFF); }

// System colours the engine names; the painter maps them to the palette.
inline constexpr TColor clWindow = RGBColor(255, 255, 255);
inline constexpr TColor clBtnFace = RGBColor(240, 240, 240);
inline constexpr TColor clHighlight = RGBColor(0, 120, 215);
inline constexpr TColor clHighlightText = RGBColor(255, 255, 255);
inline constexpr TColor clInfoBk = RGBColor(255, 255, 225);
inline constexpr TColor clSilver = RGBColor(192, 192, 192);
inline constexpr TColor clGray = RGBColor(128, 128, 128);
inline constexpr TColor clBlack = 0;
inline constexpr TColor clWhite = RGBColor(255, 255, 255);

struct TFontSpec {
  std::string name = "宋体";
  int height = -12;  // negative: character height in pixels
  bool bold = false;
  bool italic = false;
  TColor color = clBlack;
  int charset = 134;
  bool operator==(const TFontSpec&) const = default;
};

enum class TAlignment { taLeftJustify, taRightJustify, taCenter };

enum class TDataTypePro {
  dpString, dpInteger, dpDecimal, dpQuantity, dpPrice, dpCurrency, dpDiscount, dpTaxRate,
  dpDate, dpDateTime, dpDateMonth, dpCode, dpOrderNo
};

enum class TControlType { ctDefault, ctButton, ctCheck, ctCombo, ctDate, ctCurrency };

// The data field types a column may name; only the string/unknown distinction has behaviour.
enum class TFieldType { ftUnknown, ftString, ftSmallint, ftInteger, ftWord, ftBoolean, ftFloat,
                        ftCurrency, ftBCD, ftDate, ftTime, ftDateTime, ftLargeint };

enum class TImeMode { imDisable, imClose, imOpen, imDontCare, imSAlpha, imAlpha, imHira, imSKata,
                      imKata, imChinese, imSHanguel, imHanguel };

enum class TButtonGlyphMode { bmDETAIL, bmDOWN, bmSEARCH };

inline bool IsNumericKind(TDataTypePro k) {
  return k >= TDataTypePro::dpDecimal && k <= TDataTypePro::dpTaxRate;
}

struct TRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
  bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
  bool operator==(const TRect&) const = default;
};

struct TCellCoord {
  int X = 0, Y = 0;
  bool operator==(const TCellCoord&) const = default;
};

struct TCellRange {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool Contains(int c, int r) const { return c >= Left && c <= Right && r >= Top && r <= Bottom; }
  bool operator==(const TCellRange&) const = default;
};

// Moves the entry at from to to; the entries between shift one step toward from (both in range).
template <class T>
void MoveListEntry(std::vector<T>& list, int from, int to) {
  const auto f = list.begin() + from, t = list.begin() + to;
  if (from < to) std::rotate(f, f + 1, t + 1);
  else if (to < from) std::rotate(t, f, f + 1);
}

// Where index x stands after MoveListEntry(from, to).
constexpr int MovedIndex(int x, int from, int to) {
  if (x == from) return to;
  if (from < to && x > from && x <= to) return x - 1;
  if (from > to && x >= to && x < from) return x + 1;
  return x;
}

// The grid's errors carry the class library's grid messages.
struct EInvalidGridOperation : std::exception {
  explicit EInvalidGridOperation(std::string m) : message(std::move(m)) {}
  const char* what() const noexcept override { return message.c_str(); }
  std::string message;
};

}  // namespace quor::grid
