// The OLE-style variant that every interface operation, stored-procedure parameter, data packet and
// wire message carries. Type codes and conversion behaviour follow the class library the desktop
// clients were written against, because clients and stored procedures rely on its exact results
// (Empty reading as 0 / "" / false, Null refusing to become a number or a text, the error texts).
//
// Text is held as UTF-8. Byte arrays and variant arrays are one-dimensional and zero-based.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quor {

// Type codes as the platform numbers them; they travel on the wire unchanged.
enum class VarType : uint16_t {
  Empty = 0x0000,
  Null = 0x0001,
  Smallint = 0x0002,  // int16
  Integer = 0x0003,   // int32
  Single = 0x0004,    // float
  Double = 0x0005,
  Currency = 0x0006,  // int64 scaled by 10000
  Date = 0x0007,      // double: days since 1899-12-30, fraction = time of day
  OleStr = 0x0008,    // text
  Error = 0x000A,     // int32 status code
  Boolean = 0x000B,
  Variant = 0x000C,   // element type of variant arrays only
  ShortInt = 0x0010,  // int8
  Byte = 0x0011,      // uint8
  Word = 0x0012,      // uint16
  LongWord = 0x0013,  // uint32
  Int64 = 0x0014,
  UInt64 = 0x0015,
  Array = 0x2000,     // flag: Array | Byte is a byte array, Array | Variant a variant array
  ByRef = 0x4000,     // flag: only on the wire, never held in a Variant
};

constexpr VarType operator|(VarType a, VarType b) {
  return static_cast<VarType>(static_cast<uint16_t>(a) | static_cast<uint16_t>(b));
}

// Currency: fixed point with four decimals, as the platform stores it.
struct Currency {
  int64_t scaled = 0;  // value * 10000
  static Currency FromDouble(double v);  // rounds half to even on the fifth decimal
  double ToDouble() const { return static_cast<double>(scaled) / 10000.0; }
  friend bool operator==(Currency, Currency) = default;
};

// A failed conversion: "Could not convert variant of type (Null) into type (Integer)".
class VariantCastError : public std::runtime_error {
 public:
  VariantCastError(VarType from, VarType to);
  VarType from() const { return from_; }
  VarType to() const { return to_; }

 private:
  VarType from_;
  VarType to_;
};

// A numeric conversion that does not fit the target type.
class VariantOverflowError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Variant {
 public:
  // What a rowset does with every cell (make, move, drop) and the numeric values are in line.
  Variant() : i_(0) {}  // Empty
  Variant(const Variant&);
  Variant(Variant&& o) noexcept : type_(o.type_), inlineLength_(o.inlineLength_), heap_(std::move(o.heap_)) {
    std::memcpy(inline_, o.inline_, sizeof inline_);
    o.type_ = VarType::Empty;
    o.inlineLength_ = 0;
    o.u_ = 0;
  }
  Variant& operator=(const Variant&);
  Variant& operator=(Variant&&) noexcept;
  ~Variant() = default;

  Variant(int32_t v) : type_(VarType::Integer), i_(v) {}      // Integer
  Variant(int64_t v) : type_(VarType::Int64), i_(v) {}        // Int64
  Variant(double v) : type_(VarType::Double), d_(v) {}        // Double
  Variant(bool v) : type_(VarType::Boolean), i_(v ? 1 : 0) {}  // Boolean
  Variant(Currency v) : type_(VarType::Currency), i_(v.scaled) {}
  Variant(std::string v);   // OleStr (UTF-8)
  Variant(std::string_view v);
  Variant(const char* v);

  static Variant Null() {
    Variant r;
    r.type_ = VarType::Null;
    return r;
  }
  static Variant FromSmallint(int16_t v);
  static Variant FromShortInt(int8_t v);
  static Variant FromByte(uint8_t v);
  static Variant FromWord(uint16_t v);
  static Variant FromLongWord(uint32_t v);
  static Variant FromUInt64(uint64_t v);
  static Variant FromSingle(float v);
  static Variant FromDate(double dayNumber) {
    Variant r;
    r.type_ = VarType::Date;
    r.d_ = dayNumber;
    return r;
  }
  static Variant FromError(int32_t code);
  static Variant FromBytes(std::vector<uint8_t> bytes);   // Array | Byte
  static Variant FromArray(std::vector<Variant> items);   // Array | Variant

  VarType type() const { return type_; }
  bool IsEmpty() const { return type_ == VarType::Empty; }
  bool IsNull() const { return type_ == VarType::Null; }
  bool IsArray() const;
  bool IsText() const { return type_ == VarType::OleStr; }
  bool IsNumeric() const;  // an integer kind, Single, Double or Currency

  // Conversions with the platform's rules. Empty gives 0, 0.0, "" or false; Null and any value that
  // does not convert throw VariantCastError; a number out of range throws VariantOverflowError.
  // A value already of the asked type is answered in line: cells and parameters mostly are.
  int32_t ToInt32() const { return type_ == VarType::Integer ? static_cast<int32_t>(i_) : ConvertedInt32(); }
  int64_t ToInt64() const { return type_ == VarType::Int64 ? i_ : ConvertedInt64(); }
  uint64_t ToUInt64() const;  // errors name the target "UInt64"
  // The status code of an Error variant; VariantCastError for any other type.
  int32_t ErrorCode() const;
  double ToDouble() const { return type_ == VarType::Double ? d_ : ConvertedDouble(); }
  Currency ToCurrency() const { return type_ == VarType::Currency ? Currency{i_} : ConvertedCurrency(); }
  double ToDate() const { return type_ == VarType::Date ? d_ : ConvertedDate(); }
  bool ToBool() const { return type_ == VarType::Boolean ? i_ != 0 : ConvertedBool(); }
  std::string ToString() const;

  // The value converted to another type code with the rules of the To* functions. Empty becomes the
  // target's zero value (Integer 0, OleStr "", Boolean false, Date 0, ...); Null converts only to
  // Null, Empty or Variant and otherwise throws VariantCastError. Target Empty gives Empty and target
  // Null gives Null from anything; target Variant (or the variant's own type) returns it unchanged.
  // Arrays convert only to their own type; Error only to Error; OleStr gives ToString(). Integer
  // targets are range-checked (VariantOverflowError), Single too.
  Variant ConvertTo(VarType target) const;

  // Raw access; each throws VariantCastError when the variant is of another type.
  // OleStr; valid while the variant lives unchanged.
  std::string_view TextView() const {
    if (type_ == VarType::OleStr && !heap_) return std::string_view(inline_, inlineLength_);
    return HeldTextView();
  }
  const std::vector<uint8_t>& Bytes() const;
  const std::vector<Variant>& Items() const;
  std::vector<Variant>& Items();

  // Same type and same value (arrays element by element). Not the platform's loose comparison.
  friend bool operator==(const Variant& a, const Variant& b);

  // Readable form for test failures and logs: "Integer:42", "OleStr:'abc'", "Null".
  std::string DebugString() const;

 private:
  struct Payload;
  // Short texts live in the variant itself, so that a cell of a rowset costs no allocation.
  static constexpr size_t kInlineText = 24;
  void CopyValue(const Variant& o);
  int32_t ConvertedInt32() const;
  int64_t ConvertedInt64() const;
  double ConvertedDouble() const;
  Currency ConvertedCurrency() const;
  double ConvertedDate() const;
  bool ConvertedBool() const;
  std::string_view HeldTextView() const;
  void SetInlineText(std::string_view v);
  void SetHeapText(std::string v);
  // The text of an OleStr variant.
  std::string_view Text() const;
  std::string_view TextOrEmpty() const { return type_ == VarType::OleStr ? Text() : std::string_view(); }

  VarType type_ = VarType::Empty;
  uint8_t inlineLength_ = 0;  // length of an OleStr held in inline_ (heap_ empty)
  union {
    int64_t i_;
    uint64_t u_;
    double d_;
    char inline_[kInlineText];
  };
  std::shared_ptr<Payload> heap_;  // long text, bytes, items; copy-on-write
};

// The platform's name of a type code, as it appears in conversion errors: "Empty", "Null",
// "Smallint", "Integer", "Single", "Double", "Currency", "Date", "OleStr", "Error", "Boolean",
// "Variant", "ShortInt", "Byte", "Word", "LongWord", "Int64", "UInt64"; arrays as "Array Byte".
std::string VarTypeName(VarType t);

// The value as text where Null and Empty both read as "": a nullable field or argument.
std::string NullableText(const Variant& v);

// Date helpers shared by variant conversions and everything that reads or writes dates.
// Day numbers count days since 1899-12-30; the fraction is the time of day.
double EncodeDate(int year, int month, int day);                  // throws std::invalid_argument
bool TryEncodeDate(int year, int month, int day, double& out);
double EncodeTime(int hour, int minute, int second, int msec);    // fraction of a day
// Date plus time of day the way the platform joins them: for negative dates the time is subtracted,
// so that the fraction's magnitude stays the time of day (-1.25 is 1899-12-29 06:00).
double ComposeDateTime(double date, double timeOfDay);
// The decoders and FormatDateTime round to the millisecond first and throw std::invalid_argument
// for a value that is not finite or lies outside years 1..9999.
void DecodeDate(double dayNumber, int& year, int& month, int& day);
void DecodeTime(double dayNumber, int& hour, int& minute, int& second, int& msec);
// "YYYY-MM-DD", "YYYY-MM-DD hh:mm:ss" (time omitted at exact midnight), "hh:mm:ss" is not used.
std::string FormatDateTime(double dayNumber);
// "YYYY-MM-DD hh:mm:ss" with the time always written (stored texts, file times).
std::string FormatDateTimeFull(double dayNumber);
// Reads "YYYY-MM-DD", optionally followed by " hh:mm[:ss[.zzz]]" (blanks around are ignored; month,
// day and hour may have one digit); false when the text is no such date or time.
bool TryParseDateTime(std::string_view text, double& out);

}  // namespace quor
