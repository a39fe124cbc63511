// Table tests of the variant: conversions between every type pair that matters, the exact error
// texts, rounding ties, overflow, text parsing, number and date formatting, dates, arrays.
#include "platform/variant/Variant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace quor {
namespace {

// ---- helpers --------------------------------------------------------------------------------------

enum class Outcome { Ok, Cast, Overflow };

// Builds the expected error sentence from plain names, so an expectation can be spelled out by
// hand without asking VarTypeName. CastText("Null", "Integer") gives "Could not convert variant of
// type (Null) into type (Integer)". The wording must match VariantCastError to the letter, as the
// tests compare whole strings.
std::string CastText(const std::string& from, const std::string& to) {
  return "Could not convert variant of type (" + from + ") into type (" + to + ")";
}

// Takes the stored number, not the amount: Cur(25000) is 2.5 and Cur(1) is 0.0001. Because no
// double is involved, expectations stay exact up to INT64_MAX, which FromDouble could not promise.
Variant Cur(int64_t scaled) { return Variant(Currency{scaled}); }
// The parameter type picks the Int64 constructor. A bare literal such as 7 would pick the Integer
// one, and since equality compares types as well as values, the row would then fail although the
// number is right.
Variant I64(int64_t v) { return Variant(v); }
// Makes an OleStr from a literal through the const char* constructor. Text("") is an OleStr of
// length zero, which behaves differently from an Empty variant in nearly all conversions below.
Variant Text(const char* s) { return Variant(s); }
// Goes through EncodeDate, so it throws std::invalid_argument for a day that does not exist and
// suits valid dates alone. The day number is whole, which means midnight, and its text form
// therefore has no time part.
Variant Date(int y, int m, int d) { return Variant::FromDate(EncodeDate(y, m, d)); }

// The array flag is or-ed onto the element code: 0x2000 | 0x0011 is 0x2011 for bytes, and 0x2000 |
// 0x000C is 0x200C for variants in the next line. These combined codes are what type() reports and
// what ConvertTo takes as a target.
constexpr VarType kArrayByte = VarType::Array | VarType::Byte;
constexpr VarType kArrayVariant = VarType::Array | VarType::Variant;

// Runs `f`, checking either its result or the error it throws.
template <typename T>
void CheckOutcome(const std::function<T()>& f, Outcome outcome, const T* expected,
                  const std::string& message) {
  // `expected` is read under Ok alone and `message` under the two error outcomes alone, so a
  // caller may put any filler in the other one. An empty message checks the kind of error without
  // its text. `f` runs once per call, and a missing or wrong exception is recorded as a failure
  // instead of escaping.
  switch (outcome) {
    case Outcome::Ok:
      // Catching here turns an unwanted throw into a failure of this one row. Without it the
      // exception would leave the test body, and the rest of the table would not run.
      try {
        T got = f();
        // Variants are compared with the strict operator==, so an Integer 1 does not pass for an
        // Int64 1, and DebugString shows both sides on failure. Currency is compared by its scaled
        // integer, which prints readably. Other types use exact equality, doubles included, so
        // expected doubles must be the very value and not a near one.
        if constexpr (std::is_same_v<T, Variant>) {
          EXPECT_TRUE(got == *expected) << "got " << got.DebugString() << ", want " << expected->DebugString();
        } else if constexpr (std::is_same_v<T, Currency>) {
          EXPECT_EQ(got.scaled, expected->scaled);
        } else {
          EXPECT_EQ(got, *expected);
        }
      } catch (const std::exception& e) {
        ADD_FAILURE() << "unexpected exception: " << e.what();
      }
      break;
    case Outcome::Cast:
      try {
        // The result is dropped because reaching the next line at all is the failure. ADD_FAILURE
        // records it and lets the table go on with its next row.
        f();
        ADD_FAILURE() << "no VariantCastError";
      } catch (const VariantCastError& e) {
        if (!message.empty()) {
          EXPECT_EQ(std::string(e.what()), message);
        }
      } catch (const std::exception& e) {
        // This handler has to stay below the one for VariantCastError: that class derives from
        // std::exception as well, so the broader handler placed first would swallow the right
        // error. A VariantOverflowError thrown where a cast error is wanted ends up here and is
        // reported as the wrong kind.
        ADD_FAILURE() << "wrong exception: " << e.what();
      }
      break;
    case Outcome::Overflow:
      try {
        f();
        ADD_FAILURE() << "no VariantOverflowError";
      } catch (const VariantOverflowError& e) {
        // The lower-case word "overflow" is required even when no exact message is given, so rows
        // built by Ovf still check a part of the text. The exact sentence is pinned in
        // OverflowTextNamesBothTypes.
        EXPECT_NE(std::string(e.what()).find("overflow"), std::string::npos) << e.what();
        if (!message.empty()) {
          EXPECT_EQ(std::string(e.what()), message);
        }
      } catch (const std::exception& e) {
        ADD_FAILURE() << "wrong exception: " << e.what();
      }
      break;
  }
}

// ---- ConvertTo: every source type against the targets that matter --------------------------------

struct ConvertCase {
  // Held by value, so that a row owns its operand. ConvertTo is const, which lets the test convert
  // the same row twice and still print it afterwards.
  Variant in;
  VarType to;
  Outcome outcome;
  Variant expected;     // for Ok
  std::string message;  // exact error text for Cast/Overflow ("" = only the kind is checked)
};

// The braces fill ConvertCase by position, so this list and the field order must change together.
// The same holds for the three builders below.
ConvertCase Ok(Variant in, VarType to, Variant expected) {
  return {std::move(in), to, Outcome::Ok, std::move(expected), ""};
}
ConvertCase CastErr(Variant in, VarType to) {
  // The message has to be built before `in` is moved in the next statement. The move constructor
  // resets its source to Empty, so reading in.type() later would give "(Empty)" whatever the row's
  // real type was.
  std::string msg = CastText(VarTypeName(in.type()), VarTypeName(to));
  return {std::move(in), to, Outcome::Cast, Variant(), msg};
}
// Takes the full sentence as a literal. The overload above gets its names from VarTypeName, so a
// wrong name would appear on both sides and cancel out; rows using this one catch that.
ConvertCase CastErr(Variant in, VarType to, std::string literal) {
  return {std::move(in), to, Outcome::Cast, Variant(), std::move(literal)};
}
// Leaves the message empty because the rows are about the range limits. CheckOutcome then asks for
// the right exception class and the word "overflow".
ConvertCase Ovf(Variant in, VarType to) { return {std::move(in), to, Outcome::Overflow, Variant(), ""}; }

// Runs the conversion rules as one table, with each row naming source, target and result or error.
// A new type code or a changed rule needs rows here for both directions: what it converts from and
// what it converts to. Array and Error rows matter as much as the numbers, because they show which
// conversions must stay refused.
TEST(VariantConvert, Table) {
  // NaN compares false with any limit, so a range check written as "below minimum or above
  // maximum" would let it through. The rows using it want an overflow for both Integer and
  // Currency.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Rounding comes before the range check. For Byte, 254.5 is a tie that goes to the even 254 and
  // fits, while 255.5 goes to 256 and overflows; -0.4 becomes 0 and fits, while -0.6 becomes -1
  // and overflows. At the Integer limit 2147483647.5 rounds up out of range, but -2147483648.5
  // rounds to -2147483648 and fits. True converts as -1, so it overflows unsigned targets.
  const std::vector<ConvertCase> cases = {
      // Empty reads as the target's zero value.
      Ok(Variant(), VarType::Integer, Variant(0)),
      Ok(Variant(), VarType::Smallint, Variant::FromSmallint(0)),
      Ok(Variant(), VarType::ShortInt, Variant::FromShortInt(0)),
      Ok(Variant(), VarType::Byte, Variant::FromByte(0)),
      Ok(Variant(), VarType::Word, Variant::FromWord(0)),
      Ok(Variant(), VarType::LongWord, Variant::FromLongWord(0)),
      Ok(Variant(), VarType::Int64, I64(0)),
      Ok(Variant(), VarType::UInt64, Variant::FromUInt64(0)),
      Ok(Variant(), VarType::Single, Variant::FromSingle(0.0f)),
      Ok(Variant(), VarType::Double, Variant(0.0)),
      Ok(Variant(), VarType::Currency, Cur(0)),
      Ok(Variant(), VarType::Date, Variant::FromDate(0.0)),
      Ok(Variant(), VarType::Boolean, Variant(false)),
      Ok(Variant(), VarType::OleStr, Text("")),
      Ok(Variant(), VarType::Empty, Variant()),
      Ok(Variant(), VarType::Null, Variant::Null()),
      Ok(Variant(), VarType::Variant, Variant()),
      CastErr(Variant(), VarType::Error),
      CastErr(Variant(), kArrayByte),

      // Null refuses everything but Null, Empty and Variant.
      CastErr(Variant::Null(), VarType::Integer, "Could not convert variant of type (Null) into type (Integer)"),
      CastErr(Variant::Null(), VarType::Double, "Could not convert variant of type (Null) into type (Double)"),
      CastErr(Variant::Null(), VarType::OleStr, "Could not convert variant of type (Null) into type (OleStr)"),
      CastErr(Variant::Null(), VarType::Boolean, "Could not convert variant of type (Null) into type (Boolean)"),
      CastErr(Variant::Null(), VarType::Int64, "Could not convert variant of type (Null) into type (Int64)"),
      CastErr(Variant::Null(), VarType::Currency, "Could not convert variant of type (Null) into type (Currency)"),
      CastErr(Variant::Null(), VarType::Date, "Could not convert variant of type (Null) into type (Date)"),
      CastErr(Variant::Null(), VarType::Byte, "Could not convert variant of type (Null) into type (Byte)"),
      CastErr(Variant::Null(), VarType::Single, "Could not convert variant of type (Null) into type (Single)"),
      CastErr(Variant::Null(), VarType::Smallint),
      CastErr(Variant::Null(), VarType::UInt64),
      Ok(Variant::Null(), VarType::Null, Variant::Null()),
      Ok(Variant::Null(), VarType::Empty, Variant()),
      Ok(Variant::Null(), VarType::Variant, Variant::Null()),

      // Integer kinds among themselves, with range checks.
      Ok(Variant(255), VarType::Byte, Variant::FromByte(255)),
      Ovf(Variant(256), VarType::Byte),
      Ovf(Variant(-1), VarType::Byte),
      Ovf(Variant(-1), VarType::Word),
      Ovf(Variant(-1), VarType::LongWord),
      Ovf(Variant(-1), VarType::UInt64),
      Ok(Variant(65535), VarType::Word, Variant::FromWord(65535)),
      Ovf(Variant(65536), VarType::Word),
      Ok(Variant(-128), VarType::ShortInt, Variant::FromShortInt(-128)),
      Ovf(Variant(-129), VarType::ShortInt),
      Ovf(Variant(128), VarType::ShortInt),
      Ok(Variant(-32768), VarType::Smallint, Variant::FromSmallint(-32768)),
      Ovf(Variant(32768), VarType::Smallint),
      Ok(Variant(7), VarType::Int64, I64(7)),
      Ok(Variant(-7), VarType::Int64, I64(-7)),
      Ok(I64(-2147483648LL), VarType::Integer, Variant(int32_t{-2147483647 - 1})),
      Ovf(I64(2147483648LL), VarType::Integer),
      Ovf(I64(-2147483649LL), VarType::Integer),
      Ok(Variant::FromLongWord(4294967295u), VarType::Int64, I64(4294967295LL)),
      Ovf(Variant::FromLongWord(4294967295u), VarType::Integer),
      Ok(Variant::FromUInt64(UINT64_MAX), VarType::Double, Variant(18446744073709551615.0)),
      Ovf(Variant::FromUInt64(UINT64_MAX), VarType::Int64),
      Ok(Variant::FromUInt64(9223372036854775807ULL), VarType::Int64, I64(INT64_MAX)),
      Ovf(I64(-1), VarType::UInt64),
      Ok(I64(INT64_MAX), VarType::UInt64, Variant::FromUInt64(9223372036854775807ULL)),
      Ok(Variant::FromSmallint(-5), VarType::Integer, Variant(-5)),
      Ovf(Variant::FromShortInt(-5), VarType::Word),
      Ovf(Variant::FromByte(200), VarType::ShortInt),
      Ok(Variant::FromWord(40000), VarType::Integer, Variant(40000)),
      // Integers to the other kinds.
      Ok(Variant(42), VarType::Double, Variant(42.0)),
      Ok(Variant(42), VarType::Single, Variant::FromSingle(42.0f)),
      Ok(Variant(42), VarType::Currency, Cur(420000)),
      Ok(Variant(-42), VarType::Currency, Cur(-420000)),
      Ok(Variant(42), VarType::Date, Variant::FromDate(42.0)),
      Ok(Variant(42), VarType::Boolean, Variant(true)),
      Ok(Variant(-3), VarType::Boolean, Variant(true)),
      Ok(Variant(0), VarType::Boolean, Variant(false)),
      Ok(Variant(42), VarType::OleStr, Text("42")),
      Ok(Variant(-7), VarType::OleStr, Text("-7")),
      Ok(I64(INT64_MIN), VarType::OleStr, Text("-9223372036854775808")),
      Ok(Variant::FromUInt64(UINT64_MAX), VarType::OleStr, Text("18446744073709551615")),
      Ok(Variant::FromByte(7), VarType::OleStr, Text("7")),
      Ok(I64(922337203685477LL), VarType::Currency, Cur(9223372036854770000LL)),
      Ovf(I64(922337203685478LL), VarType::Currency),
      Ovf(I64(INT64_MAX), VarType::Currency),
      CastErr(Variant(1), VarType::Error),
      CastErr(Variant(1), kArrayByte),
      CastErr(Variant(1), kArrayVariant),

      // Double to integers: round half to even; out of range overflows.
      Ok(Variant(2.5), VarType::Integer, Variant(2)),
      Ok(Variant(3.5), VarType::Integer, Variant(4)),
      Ok(Variant(-2.5), VarType::Integer, Variant(-2)),
      Ok(Variant(-3.5), VarType::Integer, Variant(-4)),
      Ok(Variant(0.5), VarType::Integer, Variant(0)),
      Ok(Variant(1.5), VarType::Integer, Variant(2)),
      Ok(Variant(-0.5), VarType::Integer, Variant(0)),
      Ok(Variant(2.4999), VarType::Integer, Variant(2)),
      Ok(Variant(2.5001), VarType::Integer, Variant(3)),
      Ok(Variant(-2.6), VarType::Integer, Variant(-3)),
      Ok(Variant(2.5), VarType::Int64, I64(2)),
      Ok(Variant(2147483647.4), VarType::Integer, Variant(2147483647)),
      Ovf(Variant(2147483647.5), VarType::Integer),
      Ok(Variant(-2147483648.5), VarType::Integer, Variant(int32_t{-2147483647 - 1})),
      Ovf(Variant(-2147483649.0), VarType::Integer),
      Ok(Variant(254.5), VarType::Byte, Variant::FromByte(254)),
      Ovf(Variant(255.5), VarType::Byte),
      Ok(Variant(-0.4), VarType::Byte, Variant::FromByte(0)),
      Ovf(Variant(-0.6), VarType::Byte),
      Ovf(Variant(1e20), VarType::Int64),
      Ovf(Variant(-1e20), VarType::Int64),
      Ok(Variant(1e19), VarType::UInt64, Variant::FromUInt64(10000000000000000000ULL)),
      Ok(Variant(9007199254740993.0), VarType::Int64, I64(9007199254740992LL)),
      Ovf(Variant(nan), VarType::Integer),
      Ovf(Variant(std::numeric_limits<double>::infinity()), VarType::Int64),
      // Double to the other kinds.
      Ok(Variant(1.5), VarType::Single, Variant::FromSingle(1.5f)),
      Ok(Variant(0.1), VarType::Single, Variant::FromSingle(0.1f)),
      Ovf(Variant(1e39), VarType::Single),
      Ok(Variant(1.23456), VarType::Currency, Cur(12346)),
      Ok(Variant(1.00005), VarType::Currency, Cur(10000)),
      Ok(Variant(1.00015), VarType::Currency, Cur(10002)),
      Ok(Variant(-1.00005), VarType::Currency, Cur(-10000)),
      Ok(Variant(-1.00015), VarType::Currency, Cur(-10002)),
      Ok(Variant(0.00004), VarType::Currency, Cur(0)),
      Ok(Variant(0.00006), VarType::Currency, Cur(1)),
      Ovf(Variant(1e15), VarType::Currency),
      Ovf(Variant(nan), VarType::Currency),
      Ok(Variant(45000.25), VarType::Date, Variant::FromDate(45000.25)),
      Ok(Variant(0.0), VarType::Boolean, Variant(false)),
      Ok(Variant(0.1), VarType::Boolean, Variant(true)),
      Ok(Variant(-1.0), VarType::Boolean, Variant(true)),
      Ok(Variant(1.5), VarType::OleStr, Text("1.5")),
      Ok(Variant(1e20), VarType::OleStr, Text("1E20")),

      // Single.
      Ok(Variant::FromSingle(2.5f), VarType::Integer, Variant(2)),
      Ok(Variant::FromSingle(3.5f), VarType::Integer, Variant(4)),
      Ok(Variant::FromSingle(2.5f), VarType::Double, Variant(2.5)),
      Ok(Variant::FromSingle(0.1f), VarType::Double, Variant(static_cast<double>(0.1f))),
      Ok(Variant::FromSingle(0.1f), VarType::OleStr, Text("0.1")),
      Ok(Variant::FromSingle(0.0f), VarType::Boolean, Variant(false)),
      Ok(Variant::FromSingle(1.25f), VarType::Currency, Cur(12500)),

      // Currency.
      Ok(Cur(25000), VarType::Integer, Variant(2)),
      Ok(Cur(35000), VarType::Integer, Variant(4)),
      Ok(Cur(-25000), VarType::Integer, Variant(-2)),
      Ok(Cur(-35000), VarType::Integer, Variant(-4)),
      Ok(Cur(25001), VarType::Integer, Variant(3)),
      Ok(Cur(24999), VarType::Integer, Variant(2)),
      Ok(Cur(5000), VarType::Integer, Variant(0)),
      Ok(Cur(INT64_MAX), VarType::Int64, I64(922337203685478LL)),
      Ovf(Cur(INT64_MAX), VarType::Integer),
      Ovf(Cur(-10000), VarType::Byte),
      Ok(Cur(25000), VarType::Double, Variant(2.5)),
      Ok(Cur(25000), VarType::Single, Variant::FromSingle(2.5f)),
      Ok(Cur(10000), VarType::Date, Variant::FromDate(1.0)),
      Ok(Cur(1), VarType::Boolean, Variant(true)),
      Ok(Cur(0), VarType::Boolean, Variant(false)),
      Ok(Cur(125000), VarType::OleStr, Text("12.5")),
      Ok(Cur(30000), VarType::OleStr, Text("3")),
      Ok(Cur(1), VarType::OleStr, Text("0.0001")),
      Ok(Cur(-5000), VarType::OleStr, Text("-0.5")),
      Ok(Cur(0), VarType::OleStr, Text("0")),
      Ok(Cur(123456789), VarType::OleStr, Text("12345.6789")),
      Ok(Cur(INT64_MAX), VarType::OleStr, Text("922337203685477.5807")),
      Ok(Cur(INT64_MIN), VarType::OleStr, Text("-922337203685477.5808")),

      // Date.
      Ok(Variant::FromDate(45000.5), VarType::Integer, Variant(45000)),
      Ok(Variant::FromDate(45001.5), VarType::Integer, Variant(45002)),
      Ok(Variant::FromDate(45000.75), VarType::Int64, I64(45001)),
      Ok(Variant::FromDate(45000.25), VarType::Double, Variant(45000.25)),
      Ok(Variant::FromDate(1.5), VarType::Currency, Cur(15000)),
      Ok(Variant::FromDate(0.0), VarType::Boolean, Variant(false)),
      Ok(Variant::FromDate(0.5), VarType::Boolean, Variant(true)),
      Ok(Date(2024, 2, 29), VarType::OleStr, Text("2024-02-29")),
      Ok(Variant::FromDate(EncodeDate(2024, 2, 29) + EncodeTime(13, 5, 9, 0)), VarType::OleStr,
         Text("2024-02-29 13:05:09")),
      Ok(Variant::FromDate(0.0), VarType::OleStr, Text("1899-12-30")),
      Ok(Variant::FromDate(0.5), VarType::OleStr, Text("1899-12-30 12:00:00")),
      CastErr(Variant::FromDate(1e12), VarType::OleStr),

      // Boolean: true is -1.
      Ok(Variant(true), VarType::Integer, Variant(-1)),
      Ok(Variant(true), VarType::Smallint, Variant::FromSmallint(-1)),
      Ok(Variant(true), VarType::ShortInt, Variant::FromShortInt(-1)),
      Ok(Variant(true), VarType::Int64, I64(-1)),
      Ovf(Variant(true), VarType::Byte),
      Ovf(Variant(true), VarType::UInt64),
      Ok(Variant(false), VarType::Byte, Variant::FromByte(0)),
      Ok(Variant(false), VarType::Integer, Variant(0)),
      Ok(Variant(true), VarType::Double, Variant(-1.0)),
      Ok(Variant(true), VarType::Single, Variant::FromSingle(-1.0f)),
      Ok(Variant(false), VarType::Double, Variant(0.0)),
      Ok(Variant(true), VarType::Currency, Cur(-10000)),
      Ok(Variant(true), VarType::Date, Variant::FromDate(-1.0)),
      Ok(Variant(true), VarType::OleStr, Text("True")),
      Ok(Variant(false), VarType::OleStr, Text("False")),

      // Text to integers.
      Ok(Text("42"), VarType::Integer, Variant(42)),
      Ok(Text(" 42 "), VarType::Integer, Variant(42)),
      Ok(Text("\t42\t"), VarType::Integer, Variant(42)),
      Ok(Text("-17"), VarType::Integer, Variant(-17)),
      Ok(Text("+5"), VarType::Integer, Variant(5)),
      Ok(Text("007"), VarType::Integer, Variant(7)),
      Ok(Text("$FF"), VarType::Integer, Variant(255)),
      Ok(Text("$ff"), VarType::Integer, Variant(255)),
      Ok(Text("-$10"), VarType::Integer, Variant(-16)),
      Ok(Text("0x1F"), VarType::Integer, Variant(31)),
      Ok(Text("4.5"), VarType::Integer, Variant(4)),
      Ok(Text("5.5"), VarType::Integer, Variant(6)),
      Ok(Text("-2.5"), VarType::Integer, Variant(-2)),
      Ok(Text("4.6"), VarType::Integer, Variant(5)),
      Ok(Text("4."), VarType::Integer, Variant(4)),
      Ok(Text(".5"), VarType::Integer, Variant(0)),
      Ok(Text("1e3"), VarType::Integer, Variant(1000)),
      Ok(Text("2147483647"), VarType::Integer, Variant(2147483647)),
      Ovf(Text("2147483648"), VarType::Integer),
      Ok(Text("2147483648"), VarType::Int64, I64(2147483648LL)),
      Ok(Text("-9223372036854775808"), VarType::Int64, I64(INT64_MIN)),
      Ovf(Text("9223372036854775808"), VarType::Int64),
      Ok(Text("18446744073709551615"), VarType::UInt64, Variant::FromUInt64(UINT64_MAX)),
      Ovf(Text("99999999999999999999999"), VarType::Int64),
      Ovf(Text("1e400"), VarType::Integer),
      Ovf(Text("256"), VarType::Byte),
      Ok(Text("255"), VarType::Byte, Variant::FromByte(255)),
      Ovf(Text("-1"), VarType::Word),
      CastErr(Text("abc"), VarType::Integer, "Could not convert variant of type (OleStr) into type (Integer)"),
      CastErr(Text(""), VarType::Integer, "Could not convert variant of type (OleStr) into type (Integer)"),
      CastErr(Text("   "), VarType::Integer),
      CastErr(Text("4,5"), VarType::Integer),
      CastErr(Text("12abc"), VarType::Integer),
      CastErr(Text("1 2"), VarType::Integer),
      CastErr(Text("$"), VarType::Integer),
      CastErr(Text("$G1"), VarType::Integer),
      CastErr(Text("-"), VarType::Integer),
      CastErr(Text("."), VarType::Integer),
      CastErr(Text("1e"), VarType::Integer),
      CastErr(Text("True"), VarType::Integer),
      CastErr(Text("abc"), VarType::Int64, "Could not convert variant of type (OleStr) into type (Int64)"),
      CastErr(Text("abc"), VarType::Smallint),

      // Text to Double / Single.
      Ok(Text("1.5"), VarType::Double, Variant(1.5)),
      Ok(Text(" -2.25e3 "), VarType::Double, Variant(-2250.0)),
      Ok(Text("1E-5"), VarType::Double, Variant(1e-5)),
      Ok(Text("+.5"), VarType::Double, Variant(0.5)),
      Ok(Text("42"), VarType::Double, Variant(42.0)),
      Ok(Text("0.1"), VarType::Double, Variant(0.1)),
      Ok(Text("1e-400"), VarType::Double, Variant(0.0)),
      Ovf(Text("1e400"), VarType::Double),
      CastErr(Text("abc"), VarType::Double, "Could not convert variant of type (OleStr) into type (Double)"),
      CastErr(Text(""), VarType::Double),
      CastErr(Text("1,5"), VarType::Double),
      CastErr(Text("$10"), VarType::Double),
      CastErr(Text("inf"), VarType::Double),
      CastErr(Text("nan"), VarType::Double),
      CastErr(Text("1.5.2"), VarType::Double),
      Ok(Text("0.1"), VarType::Single, Variant::FromSingle(0.1f)),
      Ovf(Text("1e39"), VarType::Single),

      // Text to Boolean.
      Ok(Text("True"), VarType::Boolean, Variant(true)),
      Ok(Text("true"), VarType::Boolean, Variant(true)),
      Ok(Text("TRUE"), VarType::Boolean, Variant(true)),
      Ok(Text("False"), VarType::Boolean, Variant(false)),
      Ok(Text(" fAlSe "), VarType::Boolean, Variant(false)),
      Ok(Text("1"), VarType::Boolean, Variant(true)),
      Ok(Text("-1"), VarType::Boolean, Variant(true)),
      Ok(Text("0"), VarType::Boolean, Variant(false)),
      Ok(Text("0.0"), VarType::Boolean, Variant(false)),
      Ok(Text("2.5"), VarType::Boolean, Variant(true)),
      CastErr(Text("yes"), VarType::Boolean, "Could not convert variant of type (OleStr) into type (Boolean)"),
      CastErr(Text(""), VarType::Boolean),
      CastErr(Text("Truth"), VarType::Boolean),

      // Text to Currency: exact decimal, half to even on the fifth decimal.
      Ok(Text("12.5"), VarType::Currency, Cur(125000)),
      Ok(Text("12.34565"), VarType::Currency, Cur(123456)),
      Ok(Text("12.34575"), VarType::Currency, Cur(123458)),
      Ok(Text("12.345650001"), VarType::Currency, Cur(123457)),
      Ok(Text("-12.34565"), VarType::Currency, Cur(-123456)),
      Ok(Text("922337203685477.5807"), VarType::Currency, Cur(INT64_MAX)),
      Ok(Text("-922337203685477.5808"), VarType::Currency, Cur(INT64_MIN)),
      Ovf(Text("922337203685477.5808"), VarType::Currency),
      Ok(Text("1.5e2"), VarType::Currency, Cur(1500000)),
      Ok(Text("0.00005"), VarType::Currency, Cur(0)),
      Ok(Text("0.00015"), VarType::Currency, Cur(2)),
      CastErr(Text("abc"), VarType::Currency, "Could not convert variant of type (OleStr) into type (Currency)"),
      CastErr(Text(""), VarType::Currency),

      // Text to Date.
      Ok(Text("2024-02-29"), VarType::Date, Variant::FromDate(45351.0)),
      Ok(Text("1899-12-30"), VarType::Date, Variant::FromDate(0.0)),
      Ok(Text("2024-01-05 12:00"), VarType::Date, Variant::FromDate(EncodeDate(2024, 1, 5) + 0.5)),
      CastErr(Text("2023-02-29"), VarType::Date, "Could not convert variant of type (OleStr) into type (Date)"),
      CastErr(Text("abc"), VarType::Date),
      CastErr(Text(""), VarType::Date),
      CastErr(Text("45351"), VarType::Date),

      // Text to text and to Variant.
      Ok(Text("abc"), VarType::OleStr, Text("abc")),
      Ok(Text("abc"), VarType::Variant, Text("abc")),
      CastErr(Text("5"), VarType::Error),

      // Error codes convert to nothing but themselves.
      CastErr(Variant::FromError(5), VarType::Integer, "Could not convert variant of type (Error) into type (Integer)"),
      CastErr(Variant::FromError(5), VarType::OleStr, "Could not convert variant of type (Error) into type (OleStr)"),
      CastErr(Variant::FromError(5), VarType::Double),
      CastErr(Variant::FromError(5), VarType::Boolean),
      CastErr(Variant::FromError(5), VarType::Currency),
      CastErr(Variant::FromError(5), VarType::Date),
      Ok(Variant::FromError(5), VarType::Error, Variant::FromError(5)),

      // Arrays convert only to their own type.
      CastErr(Variant::FromBytes({1, 2}), VarType::Integer,
              "Could not convert variant of type (Array Byte) into type (Integer)"),
      CastErr(Variant::FromBytes({1, 2}), VarType::OleStr),
      CastErr(Variant::FromArray({Variant(1)}), VarType::Double,
              "Could not convert variant of type (Array Variant) into type (Double)"),
      CastErr(Variant::FromArray({Variant(1)}), kArrayByte,
              "Could not convert variant of type (Array Variant) into type (Array Byte)"),
      CastErr(Variant::FromBytes({1}), kArrayVariant),
      Ok(Variant::FromBytes({1, 2}), kArrayByte, Variant::FromBytes({1, 2})),
      Ok(Variant::FromArray({Variant(1), Text("x")}), kArrayVariant,
         Variant::FromArray({Variant(1), Text("x")})),
  };
  for (const ConvertCase& c : cases) {
    // All rows fail at the same source lines, so the trace is what tells them apart. A row reads
    // like "Integer:256 -> Byte" in the output.
    SCOPED_TRACE(c.in.DebugString() + " -> " + VarTypeName(c.to));
    // The template argument must be written out, since T cannot be deduced from a lambda passed to
    // a std::function parameter. Capturing by reference is fine because the call has finished
    // before `c` moves on to the next row.
    CheckOutcome<Variant>([&] { return c.in.ConvertTo(c.to); }, c.outcome, &c.expected, c.message);
    if (c.outcome == Outcome::Ok) {
      // Converts a second time and looks at the type code alone, which also shows that the first
      // conversion left its source unchanged. It is limited to Ok rows because the others would
      // throw here, outside the handlers of CheckOutcome.
      EXPECT_EQ(c.in.ConvertTo(c.to).type(), c.expected.type());
    }
  }
}

// Pins the complete overflow sentence, which the table above leaves open. One case goes through
// ConvertTo and one through an accessor, because both must name the source type and the target
// type.
TEST(VariantConvert, OverflowTextNamesBothTypes) {
  try {
    Variant(300).ConvertTo(VarType::Byte);
    // FAIL leaves the test at once, so the accessor case below does not run when this first
    // conversion goes through.
    FAIL() << "no overflow";
  } catch (const VariantOverflowError& e) {
    EXPECT_EQ(std::string(e.what()), "Arithmetic overflow converting variant of type (Integer) into type (Byte)");
  }
  try {
    // 1e10 is above the Integer limit of 2147483647. ToInt32 takes no target argument, so the name
    // "Integer" in the text has to come from the accessor itself.
    Variant(1e10).ToInt32();
    FAIL() << "no overflow";
  } catch (const VariantOverflowError& e) {
    EXPECT_EQ(std::string(e.what()), "Arithmetic overflow converting variant of type (Double) into type (Integer)");
  }
}

// ---- the To* accessors: same rules, and the target names in their errors --------------------------


TEST(VariantAccessors, ErrorTargetNames) {
  // Null is refused by all the accessors called below, so one value reaches the error path of each
  // of them and the target name is the one thing that varies.
  const Variant null = Variant::Null();
  // The lambdas hold a reference to `null`, which therefore has to be declared before this vector
  // and outlive it. The cast to void marks the result as dropped on purpose, since the call is
  // made for its exception.
  const std::vector<std::pair<std::function<void()>, std::string>> calls = {
      {[&] { (void)null.ToInt32(); }, "Integer"},  {[&] { (void)null.ToDouble(); }, "Double"},
      {[&] { (void)null.ToString(); }, "OleStr"},  {[&] { (void)null.ToBool(); }, "Boolean"},
      {[&] { (void)null.ToInt64(); }, "Int64"},    {[&] { (void)null.ToCurrency(); }, "Currency"},
      {[&] { (void)null.ToDate(); }, "Date"},
  };
  for (const auto& [call, target] : calls) {
    SCOPED_TRACE(target);
    try {
      call();
      ADD_FAILURE() << "no error";
    } catch (const VariantCastError& e) {
      EXPECT_EQ(std::string(e.what()), "Could not convert variant of type (Null) into type (" + target + ")");
      // The codes carried by the exception are checked next to its text, so code that reads from()
      // and to() gets the same answer as a person reading the message.
      EXPECT_EQ(e.from(), VarType::Null);
      EXPECT_EQ(VarTypeName(e.to()), target);
    }
  }
  // A text gets past the refusal of Null and fails because it is no date. Dates are held as
  // doubles, so the message must still say "Date" and not "Double".
  const Variant text("abc");
  try {
    (void)text.ToDate();
    ADD_FAILURE() << "no error";
  } catch (const VariantCastError& e) {
    EXPECT_EQ(std::string(e.what()), "Could not convert variant of type (OleStr) into type (Date)");
  }
  // A one-byte array is not taken as a number or a text, however short it is. The accessors must
  // refuse it instead of reading whatever the numeric storage holds.
  const Variant bytes = Variant::FromBytes({1});
  EXPECT_THROW((void)bytes.ToInt32(), VariantCastError);
  EXPECT_THROW((void)bytes.ToDouble(), VariantCastError);
  EXPECT_THROW((void)bytes.ToString(), VariantCastError);
  EXPECT_THROW((void)bytes.ToBool(), VariantCastError);
  EXPECT_THROW((void)bytes.ToCurrency(), VariantCastError);
  EXPECT_THROW((void)bytes.ToDate(), VariantCastError);
  // An empty array is still an array: it does not count as Empty and does not read as 0.
  EXPECT_THROW((void)Variant::FromArray({}).ToInt64(), VariantCastError);
}

TEST(VariantAccessors, Int32Table) {
  struct C {
    Variant in;
    Outcome outcome;
    // Read for Ok rows alone; the 0 in the error rows is filler. The same goes for the last field
    // of the row structs in the tables that follow.
    int32_t want;
  };
  // An Empty variant gives 0, but an OleStr of length zero is a cast error, so the two must not be
  // treated alike. Cur(-15000) is -1.5, a tie that goes to the even -2. 1LL << 40 is 1099511627776
  // and 3e9 is above 2147483647, so both overflow instead of being cut to 32 bits.
  const std::vector<C> cases = {
      {Variant(), Outcome::Ok, 0},           {Variant(true), Outcome::Ok, -1},
      {Variant(false), Outcome::Ok, 0},      {Variant(2.5), Outcome::Ok, 2},
      {Variant(3.5), Outcome::Ok, 4},        {Variant(-2.5), Outcome::Ok, -2},
      {Text(" 42 "), Outcome::Ok, 42},       {Text("4.5"), Outcome::Ok, 4},
      {Cur(-15000), Outcome::Ok, -2},        {Variant::FromWord(65535), Outcome::Ok, 65535},
      {Text("abc"), Outcome::Cast, 0},       {Text(""), Outcome::Cast, 0},
      {Variant::Null(), Outcome::Cast, 0},   {I64(1LL << 40), Outcome::Overflow, 0},
      {Variant(3e9), Outcome::Overflow, 0},  {Variant::FromError(1), Outcome::Cast, 0},
  };
  for (const C& c : cases) {
    SCOPED_TRACE(c.in.DebugString());
    // The empty message leaves the text unchecked here. ErrorTargetNames covers the wording of the
    // accessors, so this table can stick to values and error kinds.
    CheckOutcome<int32_t>([&] { return c.in.ToInt32(); }, c.outcome, &c.want, "");
  }
}

TEST(VariantAccessors, Int64Table) {
  struct C {
    Variant in;
    Outcome outcome;
    int64_t want;
  };
  // The text 9223372036854775807 must be read as an integer: a detour through double would round
  // it to 9223372036854775808, which no longer fits. The same limit is given once more in
  // hexadecimal with the $ prefix. 1e18 is exact as a double and converts without loss, while
  // 9.3e18 lies above the limit and overflows.
  const std::vector<C> cases = {
      {Variant(), Outcome::Ok, 0},
      {Variant(true), Outcome::Ok, -1},
      {Variant(-2.5), Outcome::Ok, -2},
      {Variant(1e18), Outcome::Ok, 1000000000000000000LL},
      {Text("9223372036854775807"), Outcome::Ok, INT64_MAX},
      {Text("$7FFFFFFFFFFFFFFF"), Outcome::Ok, INT64_MAX},
      {Variant::FromUInt64(UINT64_MAX), Outcome::Overflow, 0},
      {Variant(9.3e18), Outcome::Overflow, 0},
      {Text("x"), Outcome::Cast, 0},
  };
  for (const C& c : cases) {
    SCOPED_TRACE(c.in.DebugString());
    CheckOutcome<int64_t>([&] { return c.in.ToInt64(); }, c.outcome, &c.want, "");
  }
}

TEST(VariantAccessors, UInt64Table) {
  struct C {
    Variant in;
    Outcome outcome;
    uint64_t want;
  };
  // The upper limit 18446744073709551615 does not fit a signed 64-bit integer, so texts and values
  // up there need an unsigned path. One more, 18446744073709551616, overflows. True overflows as
  // well because it stands for -1, just like Variant(-1).
  const std::vector<C> cases = {
      {Variant(), Outcome::Ok, 0},
      {Variant::FromUInt64(UINT64_MAX), Outcome::Ok, UINT64_MAX},
      {Text("18446744073709551615"), Outcome::Ok, UINT64_MAX},
      {Text("$FFFFFFFFFFFFFFFF"), Outcome::Ok, UINT64_MAX},
      {Variant(2.5), Outcome::Ok, 2},
      {Variant(true), Outcome::Overflow, 0},
      {Variant(-1), Outcome::Overflow, 0},
      {Text("18446744073709551616"), Outcome::Overflow, 0},
      {Variant(1.9e19), Outcome::Overflow, 0},
      {Variant::Null(), Outcome::Cast, 0},
  };
  for (const C& c : cases) {
    SCOPED_TRACE(c.in.DebugString());
    CheckOutcome<uint64_t>([&] { return c.in.ToUInt64(); }, c.outcome, &c.want, "");
  }
  try {
    (void)Variant::Null().ToUInt64();
  } catch (const VariantCastError& e) {
    EXPECT_EQ(std::string(e.what()), "Could not convert variant of type (Null) into type (UInt64)");
  }
}

TEST(VariantAccessors, DoubleTable) {
  struct C {
    Variant in;
    Outcome outcome;
    double want;
  };
  // The expected doubles are compared exactly. Cur(12345) works because 12345 / 10000.0 is rounded
  // once, to the double nearest 1.2345, which is also what the literal gives. Dividing in several
  // steps could miss it by the last bit.
  const std::vector<C> cases = {
      {Variant(), Outcome::Ok, 0.0},
      {Variant(true), Outcome::Ok, -1.0},
      {Variant(false), Outcome::Ok, 0.0},
      {Variant(7), Outcome::Ok, 7.0},
      {Cur(12345), Outcome::Ok, 1.2345},
      {Variant::FromDate(1.25), Outcome::Ok, 1.25},
      {Text("1.5"), Outcome::Ok, 1.5},
      {Text(" 1.5e-3 "), Outcome::Ok, 0.0015},
      {Text("abc"), Outcome::Cast, 0},
      {Text(""), Outcome::Cast, 0},
      {Variant::Null(), Outcome::Cast, 0},
  };
  for (const C& c : cases) {
    SCOPED_TRACE(c.in.DebugString());
    CheckOutcome<double>([&] { return c.in.ToDouble(); }, c.outcome, &c.want, "");
  }
}

TEST(VariantAccessors, BoolTable) {
  struct C {
    Variant in;
    Outcome outcome;
    bool want;
  };
  // A number is true when it is not zero, with no rounding first: 1e-300 and Cur(1), which is
  // 0.0001, are both true although they would round to 0 as integers. Negative zero equals zero
  // and gives false. Text may be a truth word in any letter case or a number; "maybe" is neither.
  // An Error of code 0 is refused, not read as false.
  const std::vector<C> cases = {
      {Variant(), Outcome::Ok, false},        {Variant(1), Outcome::Ok, true},
      {Variant(0), Outcome::Ok, false},       {Variant(-0.0), Outcome::Ok, false},
      {Variant(1e-300), Outcome::Ok, true},   {Cur(1), Outcome::Ok, true},
      {Variant::FromByte(0), Outcome::Ok, false}, {Variant::FromUInt64(1ULL << 63), Outcome::Ok, true},
      {Text("TrUe"), Outcome::Ok, true},      {Text("false"), Outcome::Ok, false},
      {Text("7"), Outcome::Ok, true},         {Text("0"), Outcome::Ok, false},
      {Text("maybe"), Outcome::Cast, false},  {Variant::Null(), Outcome::Cast, false},
      {Variant::FromError(0), Outcome::Cast, false},
  };
  for (const C& c : cases) {
    SCOPED_TRACE(c.in.DebugString());
    CheckOutcome<bool>([&] { return c.in.ToBool(); }, c.outcome, &c.want, "");
  }
}

TEST(VariantAccessors, CurrencyAndDateTable) {
  struct C {
    Variant in;
    Outcome outcome;
    int64_t wantScaled;
  };
  // Amounts are given scaled by 10000. "3.14159" scales to 31415.9 and rounds to 31416; true is -1
  // and so -10000. 1e300 has to be caught before it is turned into an integer, since converting an
  // out-of-range double to an integer is undefined in C++.
  const std::vector<C> cur = {
      {Variant(), Outcome::Ok, 0},
      {Variant(true), Outcome::Ok, -10000},
      {Variant(2.5), Outcome::Ok, 25000},
      {Text("3.14159"), Outcome::Ok, 31416},
      {Text("x"), Outcome::Cast, 0},
      {Variant(1e300), Outcome::Overflow, 0},
  };
  for (const C& c : cur) {
    SCOPED_TRACE(c.in.DebugString());
    // Needs a name of its own because CheckOutcome takes a pointer to the expected value, which
    // must live until the call returns.
    Currency want{c.wantScaled};
    CheckOutcome<Currency>([&] { return c.in.ToCurrency(); }, c.outcome, &want, "");
  }
  struct D {
    Variant in;
    Outcome outcome;
    double want;
  };
  // 06:00 is a quarter of a day. On day 1 it is added, giving 1.25; on day -1 it is subtracted,
  // giving -1.25 and not -0.75. Quarters are exact in binary, so exact comparison works here. The
  // day/month/year text is refused, not guessed at.
  const std::vector<D> date = {
      {Variant(), Outcome::Ok, 0.0},
      {Variant(3), Outcome::Ok, 3.0},
      {Variant(2.75), Outcome::Ok, 2.75},
      {Text("1899-12-31 06:00"), Outcome::Ok, 1.25},
      {Text("1899-12-29 06:00"), Outcome::Ok, -1.25},
      {Text("31/12/1899"), Outcome::Cast, 0},
      {Variant::Null(), Outcome::Cast, 0},
  };
  for (const D& c : date) {
    SCOPED_TRACE(c.in.DebugString());
    CheckOutcome<double>([&] { return c.in.ToDate(); }, c.outcome, &c.want, "");
  }
}

TEST(VariantAccessors, StringTable) {
  struct C {
    Variant in;
    Outcome outcome;
    std::string want;
  };
  // Boolean reads as a word here, although it counts as -1 in numeric conversions. 45351.5 is noon
  // of 2024-02-29, so the time is written out. Null, an Error and a byte array without bytes are
  // refused instead of reading as "", which is reserved for Empty and for text of length zero.
  const std::vector<C> cases = {
      {Variant(), Outcome::Ok, ""},
      {Text("x y"), Outcome::Ok, "x y"},
      {Variant(true), Outcome::Ok, "True"},
      {Variant(false), Outcome::Ok, "False"},
      {Variant(123), Outcome::Ok, "123"},
      {Variant::FromShortInt(-8), Outcome::Ok, "-8"},
      {Variant(0.5), Outcome::Ok, "0.5"},
      {Cur(125000), Outcome::Ok, "12.5"},
      {Variant::FromDate(45351.5), Outcome::Ok, "2024-02-29 12:00:00"},
      {Variant::Null(), Outcome::Cast, ""},
      {Variant::FromError(3), Outcome::Cast, ""},
      {Variant::FromBytes({}), Outcome::Cast, ""},
  };
  for (const C& c : cases) {
    SCOPED_TRACE(c.in.DebugString());
    CheckOutcome<std::string>([&] { return c.in.ToString(); }, c.outcome, &c.want, "");
  }
}

// ---- float formatting ----------------------------------------------------------------------------

TEST(VariantFormat, DoubleGeneral15) {
  // Numbers are rounded to 15 significant digits and lose trailing zeros, so 0.1 + 0.2 prints as
  // "0.3". Plain notation holds from 0.0001 up to below 1E15; outside that an exponent is written
  // without plus sign or padding. The choice follows the rounding: 999999999999999.9 becomes 1E15
  // in 15 digits and is therefore written that way. Negative zero loses its sign.
  const std::vector<std::pair<double, std::string>> cases = {
      {0.0, "0"},
      {-0.0, "0"},
      {1.0, "1"},
      {-1.0, "-1"},
      {1.5, "1.5"},
      {100.0, "100"},
      {0.1, "0.1"},
      {0.1 + 0.2, "0.3"},
      {1.0 / 3.0, "0.333333333333333"},
      {2.0 / 3.0, "0.666666666666667"},
      {-2.0 / 3.0, "-0.666666666666667"},
      {12345.678, "12345.678"},
      {0.0001, "0.0001"},
      {0.00012345, "0.00012345"},
      {0.00001, "1E-5"},
      {0.000015, "1.5E-5"},
      {-0.000015, "-1.5E-5"},
      {1.5e-5, "1.5E-5"},
      {1e-300, "1E-300"},
      {123456789012345.0, "123456789012345"},
      {999999999999999.0, "999999999999999"},
      {999999999999999.9, "1E15"},
      {1e15, "1E15"},
      {1234567890123456.0, "1.23456789012346E15"},
      {1e20, "1E20"},
      {-1e20, "-1E20"},
      {1.5e300, "1.5E300"},
      {1.7976931348623157e308, "1.79769313486232E308"},
      {std::numeric_limits<double>::quiet_NaN(), "NAN"},
      {std::numeric_limits<double>::infinity(), "INF"},
      {-std::numeric_limits<double>::infinity(), "-INF"},
  };
  for (const auto& [value, want] : cases) {
    SCOPED_TRACE(want);
    EXPECT_EQ(Variant(value).ToString(), want);
  }
}

// A Single needs a precision of its own: 0.1f widened to double and printed with 15 digits would
// read 0.100000001490116. With 7 digits it is "0.1". The exponent form starts at 1E7 accordingly,
// and 16777216 rounds to "1.677722E7".
TEST(VariantFormat, SingleGeneral7) {
  const std::vector<std::pair<float, std::string>> cases = {
      {0.1f, "0.1"},          {1.5f, "1.5"},          {3.14159265f, "3.141593"},
      {1234567.0f, "1234567"}, {1e7f, "1E7"},          {12345678.0f, "1.234568E7"},
      {16777216.0f, "1.677722E7"}, {0.0001f, "0.0001"}, {1e-5f, "1E-5"},
      {-2.5f, "-2.5"},        {0.0f, "0"},
  };
  for (const auto& [value, want] : cases) {
    SCOPED_TRACE(want);
    EXPECT_EQ(Variant::FromSingle(value).ToString(), want);
  }
}

// The text form of a double reads back as a double that prints the same.
TEST(VariantFormat, DoubleTextRoundTrip) {
  // The values cover both notations, a negative number and both ends of the plain range, where the
  // reader has to understand what the writer produces, including the capital E.
  for (double v : {0.1, 1.5e-5, 123456.789, -42.0, 1e20, 3.0e-10, 0.0001}) {
    SCOPED_TRACE(v);
    std::string text = Variant(v).ToString();
    EXPECT_EQ(Variant(text).ToString(), text);
    // Compares the texts and not the doubles, because 15 digits do not always bring back the last
    // bits of the original. What must hold is that a second trip through text changes nothing.
    EXPECT_EQ(Variant(Variant(text).ToDouble()).ToString(), text);
  }
}

// ---- Currency ------------------------------------------------------------------------------------

TEST(CurrencyTest, FromDoubleTable) {
  struct C {
    double in;
    int64_t scaled;
  };
  // In scaled terms 0.00005 is 0.5 and goes to 0, 0.00015 is 1.5 and goes to 2, 0.00025 is 2.5 and
  // also goes to 2, and 0.00035 is 3.5 and goes to 4. These decimals are not exact as doubles, yet
  // they must be treated as the ties they look like. The sign does not change the outcome:
  // -0.00025 gives -2.
  const std::vector<C> cases = {
      {0.0, 0},          {1.0, 10000},        {-1.0, -10000},      {1.23456, 12346},
      {1.23454, 12345},  {0.00005, 0},        {0.00015, 2},        {0.00025, 2},
      {0.00035, 4},      {-0.00025, -2},      {2.5, 25000},        {0.1, 1000},
      {922337203685477.0, 9223372036854770000LL},
  };
  for (const C& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(Currency::FromDouble(c.in).scaled, c.scaled);
  }
  // 1e16 times 10000 is 1e20, beyond the 64-bit limit of about 9.22e18. NaN is reported the same
  // way and does not become an amount of zero.
  EXPECT_THROW(Currency::FromDouble(1e16), VariantOverflowError);
  EXPECT_THROW(Currency::FromDouble(std::numeric_limits<double>::quiet_NaN()), VariantOverflowError);
  EXPECT_DOUBLE_EQ(Currency{12345}.ToDouble(), 1.2345);
  EXPECT_TRUE(Currency{5} == Currency{5});
}

// ---- dates ---------------------------------------------------------------------------------------

TEST(DateTest, EncodeTable) {
  struct C {
    int y, m, d;
    double day;
  };
  // Day 0 is 1899-12-30 and earlier days are negative. 1900-02-28 is 60 and 1900-03-01 is 61, so
  // no day is counted for a 29 February 1900. The years 1600 and 2000 do have one, being divisible
  // by 400. The rows for years 1 and 9999 mark the ends of the supported range.
  const std::vector<C> cases = {
      {1899, 12, 30, 0},     {1899, 12, 31, 1},     {1899, 12, 29, -1},   {1900, 1, 1, 2},
      {1900, 2, 28, 60},     {1900, 3, 1, 61},      {1970, 1, 1, 25569},  {2000, 1, 1, 36526},
      {2000, 2, 29, 36585},  {2024, 2, 29, 45351},  {2024, 3, 1, 45352},  {1, 1, 1, -693593},
      {9999, 12, 31, 2958465}, {1600, 2, 29, -109512},
  };
  for (const C& c : cases) {
    SCOPED_TRACE(std::to_string(c.y) + "-" + std::to_string(c.m) + "-" + std::to_string(c.d));
    EXPECT_EQ(EncodeDate(c.y, c.m, c.d), c.day);
    // Starts with a number that no row expects, so a call that returns true without writing its
    // result is noticed.
    double out = 12345;
    EXPECT_TRUE(TryEncodeDate(c.y, c.m, c.d, out));
    EXPECT_EQ(out, c.day);
    int y = 0, m = 0, d = 0;
    // Decodes the expected day number instead of the encoder's result, so an error that both
    // directions share cannot hide itself.
    DecodeDate(c.day, y, m, d);
    EXPECT_EQ(y, c.y);
    EXPECT_EQ(m, c.m);
    EXPECT_EQ(d, c.d);
  }
}

TEST(DateTest, InvalidDatesRejected) {
  struct C {
    int y, m, d;
  };
  // 1900 and 2100 are divisible by 100 but not by 400 and have no 29 February, which a simple
  // divide-by-four rule would get wrong. Years 0 and 10000 lie one step outside the range 1..9999.
  // A day or month of 0 must be refused, not counted backwards.
  const std::vector<C> cases = {
      {2023, 2, 29}, {2024, 2, 30}, {2024, 2, 31}, {1900, 2, 29}, {2100, 2, 29}, {2024, 4, 31},
      {2024, 13, 1}, {2024, 0, 1},  {2024, 1, 0},  {2024, 1, 32}, {0, 1, 1},     {10000, 1, 1},
      {-1, 1, 1},
  };
  for (const C& c : cases) {
    SCOPED_TRACE(std::to_string(c.y) + "-" + std::to_string(c.m) + "-" + std::to_string(c.d));
    // The two encoders must agree on what is invalid and differ in how they say so: this one
    // throws, while TryEncodeDate returns false and leaves its output alone.
    EXPECT_THROW(EncodeDate(c.y, c.m, c.d), std::invalid_argument);
    double out = 7;
    EXPECT_FALSE(TryEncodeDate(c.y, c.m, c.d, out));
    EXPECT_EQ(out, 7);  // untouched
  }
}

TEST(DateTest, EncodeDecodeTime) {
  // The times in these four lines are halves and quarters of a day, which binary fractions hold
  // exactly, so exact comparison is justified.
  EXPECT_EQ(EncodeTime(0, 0, 0, 0), 0.0);
  EXPECT_EQ(EncodeTime(12, 0, 0, 0), 0.5);
  EXPECT_EQ(EncodeTime(6, 0, 0, 0), 0.25);
  EXPECT_EQ(EncodeTime(18, 0, 0, 0), 0.75);
  // The upper limits are exclusive: 24:00 is not taken as midnight of the next day, and a second
  // of 60 or 1000 milliseconds does not carry over into the next larger unit.
  EXPECT_THROW(EncodeTime(24, 0, 0, 0), std::invalid_argument);
  EXPECT_THROW(EncodeTime(0, 60, 0, 0), std::invalid_argument);
  EXPECT_THROW(EncodeTime(0, 0, 60, 0), std::invalid_argument);
  EXPECT_THROW(EncodeTime(0, 0, 0, 1000), std::invalid_argument);
  EXPECT_THROW(EncodeTime(-1, 0, 0, 0), std::invalid_argument);

  struct C {
    int h, mi, s, ms;
  };
  for (const C& c : std::vector<C>{{0, 0, 0, 0}, {23, 59, 59, 999}, {13, 5, 9, 0}, {1, 2, 3, 4}, {12, 0, 0, 1}}) {
    // Combines the times with days on both sides of zero and with the last supported day, where a
    // double has the least precision left for the time. Near 2958465 neighbouring doubles are
    // about 4.7e-10 of a day apart and a millisecond is about 1.16e-8, so milliseconds can still
    // be recovered.
    for (double day : {0.0, 45351.0, -1.0, -700.0, 2958465.0}) {
      SCOPED_TRACE(std::to_string(day) + " " + std::to_string(c.h) + ":" + std::to_string(c.mi) + ":" +
                   std::to_string(c.s) + "." + std::to_string(c.ms));
      // Plain addition would be wrong for the negative days. Day -1 at 06:00 would become -0.75,
      // which reads back as 18:00 of day 0; ComposeDateTime gives -1.25 instead.
      double v = ComposeDateTime(day, EncodeTime(c.h, c.mi, c.s, c.ms));
      int h, mi, s, ms, y, m, d, y0, m0, d0;
      DecodeTime(v, h, mi, s, ms);
      EXPECT_EQ(h, c.h);
      EXPECT_EQ(mi, c.mi);
      EXPECT_EQ(s, c.s);
      EXPECT_EQ(ms, c.ms);
      DecodeDate(v, y, m, d);
      // The date is compared with that of the bare day, which shows that 23:59:59.999 is not
      // pushed into the next day by rounding and that the fraction of a negative value does not
      // shift the date.
      DecodeDate(day, y0, m0, d0);
      EXPECT_EQ(y, y0);
      EXPECT_EQ(m, m0);
      EXPECT_EQ(d, d0);
    }
  }
}

TEST(DateTest, NegativeDatesKeepTimeOfDayInTheFraction) {
  // The time moves away from zero for a negative date and up for a positive one. The fraction's
  // size is 0.25 in both results, and that is what the decoder reads as 06:00.
  EXPECT_EQ(ComposeDateTime(-1.0, 0.25), -1.25);
  EXPECT_EQ(ComposeDateTime(1.0, 0.25), 1.25);
  int y, m, d, h, mi, s, ms;
  // The date is the whole part with the fraction cut off toward zero: -1.25 gives day -1, which is
  // 29 December. Rounding down instead would give day -2 and the 28th.
  DecodeDate(-1.25, y, m, d);
  DecodeTime(-1.25, h, mi, s, ms);
  EXPECT_EQ(y, 1899);
  EXPECT_EQ(m, 12);
  EXPECT_EQ(d, 29);
  EXPECT_EQ(h, 6);
  EXPECT_EQ(mi, 0);
  // -0.5 is noon of day 0.
  DecodeDate(-0.5, y, m, d);
  DecodeTime(-0.5, h, mi, s, ms);
  // Cutting -0.5 toward zero leaves day 0, so the result is the 30th and not the 29th. Both -0.5
  // and 0.5 therefore mean the same moment, and day numbers between -1 and 1 cannot be compared as
  // plain numbers to order them in time.
  EXPECT_EQ(d, 30);
  EXPECT_EQ(h, 12);
}

TEST(DateTest, FormatTable) {
  // Rounding to the millisecond happens before the value is split. 45351.999999999 is less than a
  // tenth of a millisecond short of midnight, so it becomes 45352.0, moves to 1 March and then
  // drops its time because it is exactly midnight. Milliseconds that remain are cut, not rounded
  // into the seconds.
  const std::vector<std::pair<double, std::string>> cases = {
      {0.0, "1899-12-30"},
      {1.0, "1899-12-31"},
      {-1.0, "1899-12-29"},
      {0.5, "1899-12-30 12:00:00"},
      {0.75, "1899-12-30 18:00:00"},
      {-0.5, "1899-12-30 12:00:00"},
      {-1.25, "1899-12-29 06:00:00"},
      {2.0, "1900-01-01"},
      {45351.0, "2024-02-29"},
      {45351.0 + EncodeTime(13, 5, 9, 0), "2024-02-29 13:05:09"},
      {45351.0 + EncodeTime(13, 5, 9, 999), "2024-02-29 13:05:09"},  // seconds are not rounded up
      {45351.0 + EncodeTime(0, 0, 0, 1), "2024-02-29 00:00:00"},     // not midnight, so the time shows
      {45351.999999999, "2024-03-01"},                               // rounds to the millisecond first
      {45351.0 + EncodeTime(23, 59, 59, 0), "2024-02-29 23:59:59"},
      {-693593.0, "0001-01-01"},
      {2958465.0 + EncodeTime(23, 59, 59, 0), "9999-12-31 23:59:59"},
  };
  for (const auto& [value, want] : cases) {
    SCOPED_TRACE(want);
    EXPECT_EQ(FormatDateTime(value), want);
    // A Date variant must print exactly as the helper does, so a change to the format affects
    // stored text and conversions together.
    EXPECT_EQ(Variant::FromDate(value).ToString(), want);
  }
  // The helper reports an unusable day number as std::invalid_argument. When the same 1e12 sits in
  // a variant, the conversion table expects a VariantCastError, so the exception is translated on
  // the way.
  EXPECT_THROW(FormatDateTime(1e12), std::invalid_argument);
  EXPECT_THROW(FormatDateTime(std::numeric_limits<double>::quiet_NaN()), std::invalid_argument);
}

TEST(DateTest, ParseTable) {
  struct C {
    const char* text;
    bool ok;
    double want;
  };
  // The year needs four digits and the minutes need two, while month, day and hour may have one. A
  // fraction counts as a decimal part of a second: ".5" is 500 milliseconds, not 5. The time needs
  // at least hours and minutes, a letter T between date and time is refused, and leftover
  // characters after a valid date make the whole text invalid.
  const std::vector<C> cases = {
      {"2024-02-29", true, 45351.0},
      {" 2024-02-29 ", true, 45351.0},
      {"2024-2-9", true, EncodeDate(2024, 2, 9)},
      {"2024-02-29 13:05:09", true, 45351.0 + EncodeTime(13, 5, 9, 0)},
      {"2024-02-29 13:05", true, 45351.0 + EncodeTime(13, 5, 0, 0)},
      {"2024-02-29 9:05", true, 45351.0 + EncodeTime(9, 5, 0, 0)},
      {"2024-02-29 13:05:09.5", true, 45351.0 + EncodeTime(13, 5, 9, 500)},
      {"2024-02-29 13:05:09.123", true, 45351.0 + EncodeTime(13, 5, 9, 123)},
      {"1899-12-30", true, 0.0},
      {"1899-12-30 12:00", true, 0.5},
      {"1899-12-29 06:00", true, -1.25},
      {"0001-01-01", true, -693593.0},
      {"9999-12-31 23:59:59", true, 2958465.0 + EncodeTime(23, 59, 59, 0)},
      {"2023-02-29", false, 0},
      {"2024-02-30", false, 0},
      {"1900-02-29", false, 0},
      {"2024-13-01", false, 0},
      {"2024-00-10", false, 0},
      {"0000-01-01", false, 0},
      {"24-02-29", false, 0},
      {"20240229", false, 0},
      {"2024/02/29", false, 0},
      {"2024-02-29T13:05", false, 0},
      {"2024-02-29 24:00", false, 0},
      {"2024-02-29 12:60", false, 0},
      {"2024-02-29 12:30:60", false, 0},
      {"2024-02-29 13", false, 0},
      {"2024-02-29 13:5", false, 0},
      {"2024-02-29 13:05 pm", false, 0},
      {"2024-02-29x", false, 0},
      {"13:05:09", false, 0},
      {"", false, 0},
      {"abc", false, 0},
  };
  for (const C& c : cases) {
    SCOPED_TRACE(c.text);
    // Preset to a day number that no valid row expects, so a parser that returns true without
    // storing a value fails the comparison below.
    double out = -99;
    EXPECT_EQ(TryParseDateTime(c.text, out), c.ok);
    if (c.ok) {
      // The tolerance of 1e-9 days is about 0.09 milliseconds. It forgives the last bits of adding
      // date and time but still catches an error of one millisecond, which is about 1.16e-8 days.
      EXPECT_NEAR(out, c.want, 1e-9);
    }
  }
}

TEST(DateTest, RoundTrips) {
  struct C {
    int y, m, d, h, mi, s;
  };
  // The rows sit where the rules meet: day 0 at midnight and one second later, the last second of
  // a negative day, both ends of the year range, leap days, and the 1 March of years that are
  // divisible by 100.
  const std::vector<C> cases = {
      {1899, 12, 30, 0, 0, 0},  {1899, 12, 30, 0, 0, 1},  {1899, 12, 29, 23, 59, 59}, {1850, 6, 15, 6, 30, 0},
      {1, 1, 1, 0, 0, 0},       {1, 1, 1, 12, 0, 0},      {9999, 12, 31, 23, 59, 59}, {2000, 2, 29, 0, 0, 0},
      {2024, 2, 29, 13, 5, 9},  {2100, 3, 1, 1, 2, 3},    {1900, 3, 1, 0, 0, 0},      {1970, 1, 1, 0, 0, 0},
  };
  for (const C& c : cases) {
    char want[32];
    std::snprintf(want, sizeof want, "%04d-%02d-%02d %02d:%02d:%02d", c.y, c.m, c.d, c.h, c.mi, c.s);
    std::string wantText = want;
    // The formatter leaves out the time at exact midnight, so the expectation keeps just the first
    // 10 characters, the length of "YYYY-MM-DD".
    if (c.h == 0 && c.mi == 0 && c.s == 0) wantText = wantText.substr(0, 10);
    SCOPED_TRACE(wantText);
    double v = ComposeDateTime(EncodeDate(c.y, c.m, c.d), EncodeTime(c.h, c.mi, c.s, 0));
    EXPECT_EQ(FormatDateTime(v), wantText);
    double back = 0;
    // Fatal on purpose: after a failed parse `back` would still be 0, and the checks below would
    // report a string of misleading differences against 1899-12-30.
    ASSERT_TRUE(TryParseDateTime(wantText, back));
    EXPECT_NEAR(back, v, 1e-9);
    int y, m, d, h, mi, s, ms;
    DecodeDate(back, y, m, d);
    DecodeTime(back, h, mi, s, ms);
    EXPECT_EQ(y, c.y);
    EXPECT_EQ(m, c.m);
    EXPECT_EQ(d, c.d);
    EXPECT_EQ(h, c.h);
    EXPECT_EQ(mi, c.mi);
    EXPECT_EQ(s, c.s);
    // The text holds whole seconds, so a stray millisecond here would mean that the small binary
    // error of the parsed value had leaked through. Rounding to the millisecond in the decoder is
    // what absorbs it.
    EXPECT_EQ(ms, 0);
    // Through the variant: Date -> OleStr -> Date.
    Variant text = Variant::FromDate(v).ConvertTo(VarType::OleStr);
    EXPECT_EQ(text.ToString(), wantText);
    Variant date = text.ConvertTo(VarType::Date);
    EXPECT_EQ(date.type(), VarType::Date);
    // Compared with the same tolerance as the direct parse, because the day number is rebuilt from
    // text and may differ from `v` in its last bits.
    EXPECT_NEAR(date.ToDate(), v, 1e-9);
  }
}

// Every day of four years (two leap days included) encodes, decodes and formats consistently.
TEST(DateTest, EveryDayOfALeapCycle) {
  // The day just before the range, so that 2000-01-01 goes through the same "one more than the
  // previous" check as the days after it.
  double prev = EncodeDate(1999, 12, 31);
  int days = 0;
  for (int y = 2000; y <= 2003; ++y) {
    for (int m = 1; m <= 12; ++m) {
      for (int d = 1; d <= 31; ++d) {
        double v = 0;
        // The loop offers day 31 to all months and leaves it to the encoder to reject the days
        // that do not exist. Its own knowledge of month lengths is thereby under test, with the
        // sequence check and the total below as proof.
        if (!TryEncodeDate(y, m, d, v)) continue;
        ++days;
        // Valid days must follow each other without gap or overlap, also across the ends of months
        // and years: 2000-02-29 is one more than 2000-02-28 and 2000-03-01 one more again.
        EXPECT_EQ(v, prev + 1);
        prev = v;
        int yy, mm, dd;
        DecodeDate(v, yy, mm, dd);
        // Packs the date into one number, such as 20000229, so a single comparison covers year,
        // month and day. It is fatal because one wrong rule would otherwise repeat itself for
        // hundreds of days.
        ASSERT_EQ(yy * 10000 + mm * 100 + dd, y * 10000 + m * 100 + d);
      }
    }
  }
  // 1461 days in all. The sequence check cannot notice a day missing at the very end, such as
  // 2003-12-31; the total does.
  EXPECT_EQ(days, 366 + 365 + 365 + 365);
}

// ---- type names ------------------------------------------------------------------------------------

TEST(VarTypeNameTest, Table) {
  // The names are spelled out here because they become part of the conversion errors, and because
  // CastErr without a literal takes its names from VarTypeName and would not notice a wrong one.
  // Array names are made of "Array" and the element's name.
  const std::vector<std::pair<VarType, std::string>> cases = {
      {VarType::Empty, "Empty"},       {VarType::Null, "Null"},         {VarType::Smallint, "Smallint"},
      {VarType::Integer, "Integer"},   {VarType::Single, "Single"},     {VarType::Double, "Double"},
      {VarType::Currency, "Currency"}, {VarType::Date, "Date"},         {VarType::OleStr, "OleStr"},
      {VarType::Error, "Error"},       {VarType::Boolean, "Boolean"},   {VarType::Variant, "Variant"},
      {VarType::ShortInt, "ShortInt"}, {VarType::Byte, "Byte"},         {VarType::Word, "Word"},
      {VarType::LongWord, "LongWord"}, {VarType::Int64, "Int64"},       {VarType::UInt64, "UInt64"},
      {kArrayByte, "Array Byte"},      {kArrayVariant, "Array Variant"},
  };
  for (const auto& [type, name] : cases) EXPECT_EQ(VarTypeName(type), name);
}

// ---- arrays, raw access, identity ------------------------------------------------------------------

TEST(VariantArrays, RawAccessAndErrors) {
  Variant bytes = Variant::FromBytes({1, 2, 255});
  EXPECT_TRUE(bytes.IsArray());
  EXPECT_EQ(bytes.type(), kArrayByte);
  EXPECT_EQ(bytes.Bytes(), (std::vector<uint8_t>{1, 2, 255}));
  Variant items = Variant::FromArray({Variant(1), Text("a"), Variant::Null()});
  EXPECT_TRUE(items.IsArray());
  EXPECT_EQ(items.type(), kArrayVariant);
  // Fatal because the next line reads element 1, which would be out of bounds in a shorter vector.
  ASSERT_EQ(items.Items().size(), 3u);
  EXPECT_TRUE(items.Items()[1] == Text("a"));

  struct C {
    std::function<void()> call;
    std::string message;
  };
  // The lambdas capture nothing and build their variant inside the call, so the reference that
  // Bytes or Items would return is dropped before its variant is gone. An empty array of the wrong
  // kind is refused too: having no elements does not make the two array types interchangeable.
  const std::vector<C> cases = {
      {[] { (void)Variant(1).Bytes(); }, CastText("Integer", "Array Byte")},
      {[] { (void)Variant().Bytes(); }, CastText("Empty", "Array Byte")},
      {[] { (void)Variant::FromArray({}).Bytes(); }, CastText("Array Variant", "Array Byte")},
      {[] { (void)Text("x").Items(); }, CastText("OleStr", "Array Variant")},
      {[] {
         // Const, so that the read-only overload of Items is called.
         const Variant b = Variant::FromBytes({});
         (void)b.Items();
       },
       CastText("Array Byte", "Array Variant")},
      {[] {
         // Not const, so this one reaches the writable overload of Items. It has its own type
         // check to prove, since handing out a writable vector for a Null would be worse than a
         // wrong read.
         Variant n = Variant::Null();
         (void)n.Items();
       },
       CastText("Null", "Array Variant")},
  };
  for (const C& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      c.call();
      ADD_FAILURE() << "no error";
    } catch (const VariantCastError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

TEST(VariantArrays, CopiesShareAndCopyOnWrite) {
  Variant a = Variant::FromArray({Variant(1), Text("x")});
  Variant b = a;
  // std::as_const picks the read-only overload of Items. The writable one may have to separate a
  // shared payload before it returns, and the addresses would then differ. Equal addresses prove
  // that copying the variant did not copy the vector.
  EXPECT_EQ(&std::as_const(a).Items(), &std::as_const(b).Items());  // shared payload
  // The first write through `b` must give it a payload of its own. The read of `a` below then
  // still finds 1 and two elements, while `b` has 2 and, after the push_back, three.
  b.Items()[0] = Variant(2);
  b.Items().push_back(Variant(true));
  EXPECT_TRUE(std::as_const(a).Items()[0] == Variant(1));
  EXPECT_EQ(std::as_const(a).Items().size(), 2u);
  EXPECT_TRUE(std::as_const(b).Items()[0] == Variant(2));
  EXPECT_EQ(std::as_const(b).Items().size(), 3u);
  EXPECT_FALSE(a == b);

  Variant bytes = Variant::FromBytes({9, 8});
  Variant bytes2 = bytes;
  // Bytes() is read-only, so calling it does not separate the copies, and the equal data pointers
  // show that both variants share one buffer.
  EXPECT_EQ(bytes.Bytes().data(), bytes2.Bytes().data());
  Variant text = Text("shared");
  Variant text2 = text;
  // Replaces the whole value instead of editing it. These texts are short enough to be held inside
  // the variants, so the two never shared storage, and `text` must keep its value.
  text2 = Text("other");
  EXPECT_EQ(text.ToString(), "shared");

  // Nested arrays.
  Variant outer = Variant::FromArray({a, Variant::FromBytes({1})});
  // Equality goes down through nested arrays. It also confirms once more that `a` still holds its
  // first two items after the writes to `b`.
  EXPECT_TRUE(outer == Variant::FromArray({Variant::FromArray({Variant(1), Text("x")}), Variant::FromBytes({1})}));
}

TEST(VariantIdentity, MoveLeavesEmpty) {
  Variant a = Text("abc");
  // "abc" is short enough to lie inside the variant, where moving the heap pointer changes
  // nothing. The move must therefore reset the source's type itself, or `a` would still read as a
  // text.
  Variant b = std::move(a);
  EXPECT_TRUE(a.IsEmpty());  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(b.ToString(), "abc");
  Variant c;
  // Move assignment is separate code from the move constructor above and must leave its source
  // Empty in the same way.
  c = std::move(b);
  EXPECT_TRUE(b.IsEmpty());  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(c.ToString(), "abc");
  // Copy assignment has to cope with its source being its target: clearing the old value before
  // reading the new one would lose the text.
  c = c;  // self-assignment
  EXPECT_EQ(c.ToString(), "abc");
}

// The boundary lies at 24 bytes, counted in UTF-8 and not in characters. The lengths 24 and 25
// fall on either side of it. The eight-character Chinese text takes 3 bytes a character, 24 in
// all, and just fits, while the nine-character one takes 27 and does not.
TEST(VariantIdentity, TextsOfEveryLengthBehaveAlike) {
  // Short texts are held in the variant itself, longer ones apart; nothing may tell them apart.
  const std::vector<std::string> texts = {"", "a", std::string(24, 'x'), std::string(25, 'y'),
                                          "商品名称八个汉字", "商品名称八个汉字多", " 12.5 ", "2024-02-29",
                                          std::string(1000, 'z')};
  for (const std::string& t : texts) {
    SCOPED_TRACE(t.size());
    const Variant v(t);
    // The braces matter: with round brackets this line would declare a function taking a parameter
    // named `t` and not a variable. The variant has to equal the one built from std::string,
    // whichever storage the length leads to.
    const Variant fromView{std::string_view(t)};
    EXPECT_EQ(v, fromView);
    EXPECT_EQ(v.ToString(), t);
    EXPECT_EQ(v.TextView(), t);
    Variant copy = v;
    EXPECT_EQ(copy, v);
    Variant moved = std::move(copy);
    EXPECT_EQ(moved.ToString(), t);
    EXPECT_TRUE(copy.IsEmpty());
    // Starts as an Integer so that assigning a text must replace type and storage both. The
    // int32_t makes the constructor choice plain.
    Variant assigned(int32_t{7});
    assigned = moved;
    EXPECT_EQ(assigned.TextView(), t);
    assigned = Variant(1.5);  // a number after a text keeps no trace of it
    EXPECT_EQ(assigned, Variant(1.5));
    EXPECT_EQ(v.ConvertTo(VarType::OleStr), v);
    // A difference of one trailing character must be seen. For the 24-byte texts the longer one no
    // longer fits inside the variant, so this also compares texts across the two kinds of storage.
    EXPECT_NE(v, Variant(t + "!"));
  }
  EXPECT_EQ(Variant(" 12.5 ").ToDouble(), 12.5);
  EXPECT_EQ(Variant("2024-02-29").ToDate(), EncodeDate(2024, 2, 29));
  // Thirty digits are too many to be held in the variant, so this runs the number parser on text
  // held on the heap, while the two lines above run the parsers on text held inside.
  EXPECT_EQ(Variant(std::string(30, '1')).ConvertTo(VarType::Double).ToDouble(), 1.1111111111111111e29);
  // TextView gives access without converting: an Integer 3 is refused although ToString would
  // return "3".
  EXPECT_THROW(Variant(3).TextView(), VariantCastError);
}

TEST(VariantIdentity, StrictEquality) {
  struct C {
    Variant a, b;
    bool equal;
  };
  // The type is part of the value. 1 as Integer, Int64 and Double are three different variants,
  // true differs from -1 although it converts to it, and a zero or a text of length zero differs
  // from Empty. The rule also holds inside arrays: {Integer 1} is not {Int64 1}. Two Nulls are
  // equal here, unlike in a database comparison.
  const std::vector<C> cases = {
      {Variant(), Variant(), true},
      {Variant::Null(), Variant::Null(), true},
      {Variant(), Variant::Null(), false},
      {Variant(1), Variant(1), true},
      {Variant(1), Variant(2), false},
      {Variant(1), I64(1), false},
      {Variant(1), Variant(1.0), false},
      {Variant(1.0), Variant::FromDate(1.0), false},
      {Variant(true), Variant(true), true},
      {Variant(true), Variant(-1), false},
      {Variant(0), Variant(), false},
      {Text("a"), Variant(std::string("a")), true},
      {Text("a"), Variant(std::string_view("a")), true},
      {Text("a"), Text("A"), false},
      {Text(""), Variant(), false},
      {Cur(1), Cur(1), true},
      {Cur(1), Variant::FromError(1), false},
      {Variant::FromSingle(1.5f), Variant(1.5), false},
      {Variant::FromBytes({1, 2}), Variant::FromBytes({1, 2}), true},
      {Variant::FromBytes({1, 2}), Variant::FromBytes({1, 3}), false},
      {Variant::FromArray({Variant(1)}), Variant::FromArray({Variant(1)}), true},
      {Variant::FromArray({Variant(1)}), Variant::FromArray({I64(1)}), false},
      {Variant::FromArray({}), Variant::FromBytes({}), false},
  };
  for (const C& c : cases) {
    SCOPED_TRACE(c.a.DebugString() + " vs " + c.b.DebugString());
    EXPECT_EQ(c.a == c.b, c.equal);
    // Asked in both directions, because a comparison that looks at the left operand's type alone
    // could answer differently when the sides are swapped.
    EXPECT_EQ(c.b == c.a, c.equal);
  }
}

TEST(VariantIdentity, KindsAndConstructors) {
  struct C {
    Variant v;
    VarType type;
    bool numeric;
  };
  // The braces with int32_t and int64_t choose the constructor by type. Boolean and Date are not
  // numeric in the sense of IsNumeric, even though both convert to numbers, so callers must not
  // use it to ask whether a conversion would work.
  const std::vector<C> cases = {
      {Variant(), VarType::Empty, false},
      {Variant::Null(), VarType::Null, false},
      {Variant(int32_t{1}), VarType::Integer, true},
      {Variant(int64_t{1}), VarType::Int64, true},
      {Variant(1.0), VarType::Double, true},
      {Variant(true), VarType::Boolean, false},
      {Variant(Currency{1}), VarType::Currency, true},
      {Variant(std::string("s")), VarType::OleStr, false},
      {Variant(std::string_view("s")), VarType::OleStr, false},
      {Variant("s"), VarType::OleStr, false},
      {Variant::FromSmallint(1), VarType::Smallint, true},
      {Variant::FromShortInt(1), VarType::ShortInt, true},
      {Variant::FromByte(1), VarType::Byte, true},
      {Variant::FromWord(1), VarType::Word, true},
      {Variant::FromLongWord(1), VarType::LongWord, true},
      {Variant::FromUInt64(1), VarType::UInt64, true},
      {Variant::FromSingle(1), VarType::Single, true},
      {Variant::FromDate(1), VarType::Date, false},
      {Variant::FromError(1), VarType::Error, false},
      {Variant::FromBytes({}), kArrayByte, false},
      {Variant::FromArray({}), kArrayVariant, false},
  };
  for (const C& c : cases) {
    SCOPED_TRACE(c.v.DebugString());
    EXPECT_EQ(c.v.type(), c.type);
    EXPECT_EQ(c.v.IsNumeric(), c.numeric);
    // The predicates are checked on all rows, not just where they are true, so one that also
    // answers yes for a neighbouring type is caught, for example IsEmpty for a Null.
    EXPECT_EQ(c.v.IsEmpty(), c.type == VarType::Empty);
    EXPECT_EQ(c.v.IsNull(), c.type == VarType::Null);
    EXPECT_EQ(c.v.IsText(), c.type == VarType::OleStr);
    EXPECT_EQ(c.v.IsArray(), c.type == kArrayByte || c.type == kArrayVariant);
    // Converting to its own type or to Variant is the identity.
    EXPECT_TRUE(c.v.ConvertTo(c.type) == c.v);
    EXPECT_TRUE(c.v.ConvertTo(VarType::Variant) == c.v);
    // Converting to Empty or to Null drops the value and works from any source in the table.
    // Arrays and Error codes, which refuse the ordinary targets, are included.
    EXPECT_TRUE(c.v.ConvertTo(VarType::Empty).IsEmpty());
    EXPECT_TRUE(c.v.ConvertTo(VarType::Null).IsNull());
  }
}

TEST(VariantIdentity, DebugStringTable) {
  // The type comes first, so values that print alike stay apart in logs. An Error is shown as
  // unsigned 32-bit hexadecimal: -2147467259 plus 4294967296 is 2147500037, which is 0x80004005. A
  // Date shows both its raw day number and the readable form. Bytes have two lower-case digits
  // each, after a count in brackets, and array items use this same form recursively.
  const std::vector<std::pair<Variant, std::string>> cases = {
      {Variant(), "Empty"},
      {Variant::Null(), "Null"},
      {Variant(42), "Integer:42"},
      {I64(-5), "Int64:-5"},
      {Variant::FromByte(200), "Byte:200"},
      {Text("abc"), "OleStr:'abc'"},
      {Variant(true), "Boolean:True"},
      {Variant(1.5), "Double:1.5"},
      {Variant(0.1), "Double:0.1"},
      {Cur(125000), "Currency:12.5"},
      {Variant::FromDate(0.5), "Date:0.5 (1899-12-30 12:00:00)"},
      {Variant::FromError(-2147467259), "Error:0x80004005"},
      {Variant::FromBytes({1, 0xab}), "Array Byte[2]:01 ab"},
      {Variant::FromArray({Variant(1), Text("x")}), "Array Variant[2]:{Integer:1, OleStr:'x'}"},
  };
  // Needs no trace, as a failed comparison already prints both texts and these name the type and
  // value of the row.
  for (const auto& [v, want] : cases) EXPECT_EQ(v.DebugString(), want);
}

}  // namespace
}  // namespace quor
