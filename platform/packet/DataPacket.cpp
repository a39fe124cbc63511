// Layout (all integers little-endian):
//   magic "QDPK", u16 version, u16 flags (bit 0: more rows follow), u32 column count,
//   per column: u32 name length + UTF-8 name, u16 type code, i32 size, u8 nullable,
//   u32 row count, per row per column: u8 cell flag (0 value, 1 Null) + value.
// Fixed-size values are written raw; text and byte arrays as u32 length + bytes; a cell of a Variant
// column as u16 type code + value of that type.
#include "platform/packet/DataPacket.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>
#include <type_traits>

namespace quor::packet {
namespace {

constexpr uint16_t kFlagMoreRows = 0x0001;
constexpr uint8_t kCellValue = 0;
constexpr uint8_t kCellNull = 1;
// Smallest possible column description: empty name, type, size, nullable.
constexpr size_t kMinColumnBytes = 4 + 2 + 4 + 1;

const VarType kByteArray = VarType::Array | VarType::Byte;

// Types a single cell value may have (a Variant column's cells choose among these).
bool IsCellType(VarType t) {
  switch (t) {
    case VarType::Smallint: case VarType::Integer: case VarType::Single: case VarType::Double:
    case VarType::Currency: case VarType::Date: case VarType::OleStr: case VarType::Boolean:
    case VarType::ShortInt: case VarType::Byte: case VarType::Word: case VarType::LongWord:
    case VarType::Int64: case VarType::UInt64:
      return true;
    default:
      return t == kByteArray;
  }
}

std::string TypeCodeText(uint16_t code) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%04X", code);
  return buf;
}

// Appends into one buffer sized for the whole packet before the first byte is written; it grows
// only when the size estimated beforehand falls short. Values are stored in
// little-endian order, the host's own on every platform this builds for.
static_assert(std::endian::native == std::endian::little);

class Writer {
 public:
  explicit Writer(size_t size) : out_(size), pos_(out_.data()), end_(pos_ + size) {}

  void U8(uint8_t v) { *Room(1) = v; }
  template <typename T>
  void Fixed(T v) {
    static_assert(std::is_integral_v<T>);
    std::memcpy(Room(sizeof(T)), &v, sizeof(T));
  }
  void Length(size_t n, const char* what) {
    if (n > std::numeric_limits<uint32_t>::max())
      throw PacketError(std::string("data packet: ") + what + " too long for a packet");
    Fixed<uint32_t>(static_cast<uint32_t>(n));
  }
  void Raw(const void* p, size_t n) {
    if (n) std::memcpy(Room(n), p, n);
  }
  std::vector<uint8_t> Take() {
    out_.resize(static_cast<size_t>(pos_ - out_.data()));
    // Room counted for Null cells is given back when it is a sizeable part of the packet.
    if (out_.capacity() - out_.size() > out_.size() / 4) out_.shrink_to_fit();
    return std::move(out_);
  }

 private:
  uint8_t* Room(size_t n) {
    if (static_cast<size_t>(end_ - pos_) < n) [[unlikely]] Grow(n);
    uint8_t* p = pos_;
    pos_ += n;
    return p;
  }
  [[gnu::noinline]] void Grow(size_t n) {
    const size_t used = static_cast<size_t>(pos_ - out_.data());
    out_.resize(std::max(out_.size() * 2, used + n));
    pos_ = out_.data() + used;
    end_ = out_.data() + out_.size();
  }
  std::vector<uint8_t> out_;
  uint8_t* pos_;
  uint8_t* end_;
};

// Bytes of a non-Null value of type `t` in a packet; text held in another type is estimated.
size_t ValueSize(VarType t, const Variant& v) {
  switch (t) {
    case VarType::Boolean: case VarType::ShortInt: case VarType::Byte: return 1;
    case VarType::Smallint: case VarType::Word: return 2;
    case VarType::Integer: case VarType::Single: case VarType::LongWord: return 4;
    case VarType::Double: case VarType::Currency: case VarType::Date: case VarType::Int64:
    case VarType::UInt64: return 8;
    case VarType::OleStr: return 4 + (v.IsText() ? v.TextView().size() : 32);
    default: return 4 + (v.type() == kByteArray ? v.Bytes().size() : 0);
  }
}

// Bytes of every non-Null value of a column type whose values all have one size; 0 for the others.
size_t FixedValueSize(VarType t) {
  switch (t) {
    case VarType::OleStr: case VarType::Variant: return 0;
    default: return t == kByteArray ? 0 : ValueSize(t, Variant());
  }
}

size_t CellSize(const db::Column& col, const Variant& cell) {
  if (cell.IsNull() || cell.IsEmpty()) return 1;
  if (col.type == VarType::Variant) return 1 + 2 + (IsCellType(cell.type()) ? ValueSize(cell.type(), cell) : 0);
  return 1 + ValueSize(col.type, cell);
}

// Writes a non-Null value of type `t`; `v` is converted when it holds another type.
void WriteValue(Writer& w, VarType t, const Variant& v) {
  switch (t) {
    case VarType::Smallint: w.Fixed<int16_t>(static_cast<int16_t>(v.ConvertTo(t).ToInt32())); break;
    case VarType::Integer: w.Fixed<int32_t>(v.ToInt32()); break;
    case VarType::Single:
      w.Fixed<uint32_t>(std::bit_cast<uint32_t>(static_cast<float>(v.ConvertTo(t).ToDouble())));
      break;
    case VarType::Double: w.Fixed<uint64_t>(std::bit_cast<uint64_t>(v.ToDouble())); break;
    case VarType::Currency: w.Fixed<int64_t>(v.ToCurrency().scaled); break;
    case VarType::Date: w.Fixed<uint64_t>(std::bit_cast<uint64_t>(v.ToDate())); break;
    case VarType::OleStr: {
      if (v.IsText()) {  // written from where it lies, no copy
        const std::string_view s = v.TextView();
        w.Length(s.size(), "text");
        w.Raw(s.data(), s.size());
      } else {
        const std::string s = v.ToString();
        w.Length(s.size(), "text");
        w.Raw(s.data(), s.size());
      }
      break;
    }
    case VarType::Boolean: w.U8(v.ToBool() ? 1 : 0); break;
    case VarType::ShortInt: w.Fixed<int8_t>(static_cast<int8_t>(v.ConvertTo(t).ToInt32())); break;
    case VarType::Byte: w.Fixed<uint8_t>(static_cast<uint8_t>(v.ConvertTo(t).ToInt32())); break;
    case VarType::Word: w.Fixed<uint16_t>(static_cast<uint16_t>(v.ConvertTo(t).ToInt32())); break;
    case VarType::LongWord: w.Fixed<uint32_t>(static_cast<uint32_t>(v.ConvertTo(t).ToInt64())); break;
    case VarType::Int64: w.Fixed<int64_t>(v.ToInt64()); break;
    case VarType::UInt64: w.Fixed<uint64_t>(v.ToUInt64()); break;
    default: {
      if (t != kByteArray) throw PacketError("data packet: type " + VarTypeName(t) + " cannot be written");
      const std::vector<uint8_t>& b = v.Bytes();
      w.Length(b.size(), "byte array");
      w.Raw(b.data(), b.size());
      break;
    }
  }
}

void WriteCell(Writer& w, const db::Column& col, const Variant& cell, size_t row) {
  // A dataset field knows no Empty state: an unassigned value reads as Null.
  if (cell.IsNull() || cell.IsEmpty()) {
    w.U8(kCellNull);
    return;
  }
  w.U8(kCellValue);
  try {
    if (col.type == VarType::Variant) {
      if (!IsCellType(cell.type()))
        throw PacketError("a value of type " + VarTypeName(cell.type()) + " cannot travel in a packet");
      w.Fixed<uint16_t>(static_cast<uint16_t>(cell.type()));
      WriteValue(w, cell.type(), cell);
    } else {
      WriteValue(w, col.type, cell);
    }
  } catch (const PacketError& e) {
    throw PacketError("data packet: row " + std::to_string(row) + ", column '" + col.name + "': " + e.what());
  } catch (const std::exception& e) {  // the variant's conversion and overflow errors
    throw PacketError("data packet: row " + std::to_string(row) + ", column '" + col.name +
                      "': value " + cell.DebugString() + " does not fit type " + VarTypeName(col.type) +
                      " (" + e.what() + ")");
  }
}

class Reader {
 public:
  explicit Reader(std::span<const uint8_t> b) : b_(b) {}
  size_t remaining() const { return b_.size() - pos_; }
  size_t pos() const { return pos_; }

  [[noreturn]] void Fail(const std::string& what) const {
    throw PacketError("data packet: " + what + " at byte " + std::to_string(pos_));
  }
  void Need(size_t n, const char* what) const {
    if (remaining() < n) Fail(std::string("truncated ") + what);
  }
  template <typename T>
  T Fixed(const char* what) {
    Need(sizeof(T), what);
    std::make_unsigned_t<T> u = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
      u |= static_cast<std::make_unsigned_t<T>>(static_cast<std::make_unsigned_t<T>>(b_[pos_ + i]) << (8 * i));
    pos_ += sizeof(T);
    return static_cast<T>(u);
  }
  uint8_t U8(const char* what) { return Fixed<uint8_t>(what); }
  std::span<const uint8_t> Bytes(const char* what) {
    uint32_t n = Fixed<uint32_t>(what);
    Need(n, what);
    auto s = b_.subspan(pos_, n);
    pos_ += n;
    return s;
  }
  std::string Text(const char* what) {
    auto s = Bytes(what);
    return std::string(reinterpret_cast<const char*>(s.data()), s.size());
  }

 private:
  std::span<const uint8_t> b_;
  size_t pos_ = 0;
};

Variant ReadValue(Reader& r, VarType t) {
  switch (t) {
    case VarType::Smallint: return Variant::FromSmallint(r.Fixed<int16_t>("value"));
    case VarType::Integer: return Variant(r.Fixed<int32_t>("value"));
    case VarType::Single: return Variant::FromSingle(std::bit_cast<float>(r.Fixed<uint32_t>("value")));
    case VarType::Double: return Variant(std::bit_cast<double>(r.Fixed<uint64_t>("value")));
    case VarType::Currency: return Variant(Currency{r.Fixed<int64_t>("value")});
    case VarType::Date: return Variant::FromDate(std::bit_cast<double>(r.Fixed<uint64_t>("value")));
    case VarType::OleStr: {
      auto s = r.Bytes("text");
      return Variant(std::string_view(reinterpret_cast<const char*>(s.data()), s.size()));
    }
    case VarType::Boolean: {
      uint8_t b = r.U8("value");
      if (b > 1) r.Fail("bad boolean value " + std::to_string(b));
      return Variant(b == 1);
    }
    case VarType::ShortInt: return Variant::FromShortInt(r.Fixed<int8_t>("value"));
    case VarType::Byte: return Variant::FromByte(r.Fixed<uint8_t>("value"));
    case VarType::Word: return Variant::FromWord(r.Fixed<uint16_t>("value"));
    case VarType::LongWord: return Variant::FromLongWord(r.Fixed<uint32_t>("value"));
    case VarType::Int64: return Variant(r.Fixed<int64_t>("value"));
    case VarType::UInt64: return Variant::FromUInt64(r.Fixed<uint64_t>("value"));
    default: {
      auto s = r.Bytes("byte array");
      return Variant::FromBytes(std::vector<uint8_t>(s.begin(), s.end()));
    }
  }
}

}  // namespace

bool IsPacketColumnType(VarType type) { return type == VarType::Variant || IsCellType(type); }

std::vector<uint8_t> EncodeDataPacket(const db::Rowset& rows) { return EncodeDataPacket(rows, RowRange{}); }

std::vector<uint8_t> EncodeDataPacket(const db::Rowset& rows, RowRange range, size_t* rowsWritten) {
  const size_t total = rows.rows.size();
  const size_t first = std::min(range.first, total);
  size_t count = total - first;
  if (range.count >= 0 && static_cast<uint64_t>(range.count) < count) count = static_cast<size_t>(range.count);
  const bool more = first + count < total;

  if (rows.columns.empty() && total != 0)
    throw PacketError("data packet: a rowset without columns cannot carry rows");

  // Columns of fixed-size values count as if no cell were Null (a little room to spare). Texts,
  // byte arrays and Variant columns are measured on at most kSampledRows rows spread over the range
  // and the rest is extrapolated with an eighth to spare: the rowset is read once more only in part,
  // and a range whose later rows are much longer costs one enlargement of the buffer.
  constexpr size_t kSampledRows = 256;
  size_t size = 4 + 2 + 2 + 4 + 4;
  std::vector<size_t> measured;
  for (size_t c = 0; c < rows.columns.size(); ++c) {
    const db::Column& col = rows.columns[c];
    size += kMinColumnBytes + col.name.size();
    if (const size_t fixed = FixedValueSize(col.type)) {
      size += count * (1 + fixed);
    } else {
      measured.push_back(c);
    }
  }
  if (!measured.empty() && count > 0) {
    const size_t samples = std::min(count, kSampledRows);
    size_t sampled = 0;
    for (size_t k = 0; k < samples; ++k) {
      const std::vector<Variant>& row = rows.rows[first + k * count / samples];
      for (size_t c : measured)
        if (c < row.size()) sampled += CellSize(rows.columns[c], row[c]);
    }
    const size_t estimate = sampled / samples * count;
    size += samples == count ? sampled : estimate + estimate / 8;
  }
  Writer w(size);
  w.Raw(kDataPacketMagic, sizeof kDataPacketMagic);
  w.Fixed<uint16_t>(kDataPacketVersion);
  w.Fixed<uint16_t>(more ? kFlagMoreRows : 0);
  w.Length(rows.columns.size(), "column list");
  for (const db::Column& c : rows.columns) {
    if (!IsPacketColumnType(c.type))
      throw PacketError("data packet: column '" + c.name + "' has type " + VarTypeName(c.type) +
                        ", which a packet cannot carry");
    w.Length(c.name.size(), "column name");
    w.Raw(c.name.data(), c.name.size());
    w.Fixed<uint16_t>(static_cast<uint16_t>(c.type));
    w.Fixed<int32_t>(c.size);
    w.U8(c.nullable ? 1 : 0);
  }
  w.Length(count, "row list");
  for (size_t r = first; r < first + count; ++r) {
    const std::vector<Variant>& row = rows.rows[r];
    if (row.size() != rows.columns.size())
      throw PacketError("data packet: row " + std::to_string(r) + " has " + std::to_string(row.size()) +
                        " values for " + std::to_string(rows.columns.size()) + " columns");
    for (size_t c = 0; c < row.size(); ++c) WriteCell(w, rows.columns[c], row[c], r);
  }
  if (rowsWritten) *rowsWritten = count;
  return w.Take();
}

db::Rowset DecodeDataPacket(std::span<const uint8_t> bytes, bool* moreRows) {
  Reader r(bytes);
  r.Need(sizeof kDataPacketMagic, "header");
  if (std::memcmp(bytes.data(), kDataPacketMagic, sizeof kDataPacketMagic) != 0)
    r.Fail("bad magic (not a data packet)");
  for (size_t i = 0; i < sizeof kDataPacketMagic; ++i) r.U8("header");
  uint16_t version = r.Fixed<uint16_t>("header");
  if (version != kDataPacketVersion) r.Fail("unsupported version " + std::to_string(version));
  uint16_t flags = r.Fixed<uint16_t>("header");
  if (flags & ~kFlagMoreRows) r.Fail("unknown flags " + TypeCodeText(flags));

  db::Rowset out;
  uint32_t columnCount = r.Fixed<uint32_t>("column count");
  if (columnCount > r.remaining() / kMinColumnBytes)
    r.Fail("column count " + std::to_string(columnCount) + " exceeds the packet");
  out.columns.reserve(columnCount);
  for (uint32_t i = 0; i < columnCount; ++i) {
    db::Column c;
    c.name = r.Text("column name");
    uint16_t code = r.Fixed<uint16_t>("column type");
    if (!IsPacketColumnType(static_cast<VarType>(code)))
      r.Fail("bad column type code " + TypeCodeText(code));
    c.type = static_cast<VarType>(code);
    c.size = r.Fixed<int32_t>("column size");
    uint8_t nullable = r.U8("column nullable flag");
    if (nullable > 1) r.Fail("bad nullable flag " + std::to_string(nullable));
    c.nullable = nullable == 1;
    out.columns.push_back(std::move(c));
  }

  uint32_t rowCount = r.Fixed<uint32_t>("row count");
  // Every cell takes at least its flag byte, so the count is bounded by what remains.
  if (columnCount == 0 ? rowCount != 0 : rowCount > r.remaining() / columnCount)
    r.Fail("row count " + std::to_string(rowCount) + " exceeds the packet");
  out.rows.resize(rowCount);
  for (uint32_t i = 0; i < rowCount; ++i) {
    std::vector<Variant>& row = out.rows[i];
    row.reserve(columnCount);
    for (const db::Column& c : out.columns) {
      uint8_t flag = r.U8("cell flag");
      if (flag == kCellNull) {
        row.push_back(Variant::Null());
        continue;
      }
      if (flag != kCellValue) r.Fail("bad cell flag " + std::to_string(flag));
      VarType t = c.type;
      if (t == VarType::Variant) {
        uint16_t code = r.Fixed<uint16_t>("cell type");
        if (!IsCellType(static_cast<VarType>(code))) r.Fail("bad cell type code " + TypeCodeText(code));
        t = static_cast<VarType>(code);
      }
      row.push_back(ReadValue(r, t));
    }
  }
  if (r.remaining() != 0) r.Fail(std::to_string(r.remaining()) + " bytes after the last row");
  if (moreRows) *moreRows = (flags & kFlagMoreRows) != 0;
  return out;
}

Variant DataPacketToVariant(const db::Rowset& rows, RowRange range, size_t* rowsWritten) {
  return Variant::FromBytes(EncodeDataPacket(rows, range, rowsWritten));
}

db::Rowset VariantToDataPacket(const Variant& packet, bool* moreRows) {
  if (packet.type() != kByteArray)
    throw PacketError("data packet: expected a byte array, got " + VarTypeName(packet.type()));
  return DecodeDataPacket(packet.Bytes(), moreRows);
}

}  // namespace quor::packet
