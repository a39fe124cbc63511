/*
 * Turns protocol messages into little-endian bytes and back, with no I/O of its own. An encoder
 * builds its data part in a Writer and hands the buffer over with take(); EncodeBlock then puts
 * the 8-byte header in front. On the way in, DecodeHeader vets the header first, and a message
 * decoder walks the data with a Reader, whose position moves forward through Take. Encoder and
 * decoder of a message must name the same fields in the same order, since the data carries no
 * field tags. Broken input surfaces as ProtocolError.
 */
#include "platform/rpc/Protocol.h"

#include <cstdlib>
#include <cstring>

namespace quor::rpc {
namespace {

constexpr uint16_t kByRefFlag = static_cast<uint16_t>(VarType::ByRef);
constexpr uint16_t kArrayFlag = static_cast<uint16_t>(VarType::Array);
constexpr uint16_t Code(VarType t) { return static_cast<uint16_t>(t); }

std::string Hex(uint32_t v) {
  char buf[16];
  // The longest result is "0x" plus eight digits and the terminator, 11 bytes, so 16 are enough.
  std::snprintf(buf, sizeof buf, "0x%X", v);
  return buf;
}

}  // namespace

// The accepted range mirrors the enumerators of Action, CreateObject (1) to Callback (5). A new
// action has to widen it here and get a name in ActionName.
bool IsKnownAction(uint8_t code) { return code >= 0x01 && code <= 0x05; }

const char* ActionName(Action a) {
  switch (a) {
    case Action::CreateObject: return "CreateObject";
    case Action::GetIdsOfNames: return "GetIdsOfNames";
    case Action::Invoke: return "Invoke";
    case Action::ReleaseObject: return "ReleaseObject";
    case Action::Callback: return "Callback";
  }
  // Reached for a value outside the enumerators, which is possible because BlockHeader::action()
  // casts whatever byte arrived.
  return "unknown";
}

// Joins the signature, the flag bits and the action code, which occupy separate bits. An error
// reply to Invoke gives 0x51520000 | 0x100 | 0x200 | 0x03 = 0x51520303, sent as the bytes 03 03 52
// 51.
uint32_t MakeWord(Action a, bool reply, bool error) {
  return kMagic | (reply ? kReplyBit : 0) | (error ? kErrorBit : 0) | static_cast<uint32_t>(a);
}

// Shifting instead of copying memory keeps the byte order the same on any host: i = 0 stores the
// lowest eight bits, i = 3 the highest.
static void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
static uint32_t GetU32(const uint8_t* p) {
  // Each byte is widened before its shift; a plain promoted int would overflow when a byte of 0x80
  // or more is shifted by 24.
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void EncodeHeader(const BlockHeader& h, uint8_t out[kHeaderSize]) {
  PutU32(out, h.word);
  PutU32(out + 4, h.length);
}

BlockHeader DecodeHeader(const uint8_t in[kHeaderSize], uint32_t maxBlockSize) {
  BlockHeader h{GetU32(in), GetU32(in + 4)};
  // The signature is checked first, because the other bits and the length mean nothing if the
  // stream is not at a block start.
  if ((h.word & kMagicMask) != kMagic) throw ProtocolError("Bad block signature " + Hex(h.word));
  if (h.word & kReservedMask) throw ProtocolError("Reserved header bits set " + Hex(h.word));
  if (h.isError() && !h.isReply()) throw ProtocolError("Error bit on a request " + Hex(h.word));
  // The length is refused here, before a caller has reason to allocate or read that much. A block
  // of exactly maxBlockSize bytes still passes.
  if (h.length > maxBlockSize) {
    throw ProtocolError("Block of " + std::to_string(h.length) + " bytes exceeds the limit of " +
                        std::to_string(maxBlockSize));
  }
  return h;
}

// ---- Writer / Reader ----

void Writer::U16(uint16_t v) {
  U8(static_cast<uint8_t>(v));
  U8(static_cast<uint8_t>(v >> 8));
}
void Writer::U32(uint32_t v) {
  uint8_t b[4];
  PutU32(b, v);
  Raw(b, 4);
}
void Writer::U64(uint64_t v) {
  U32(static_cast<uint32_t>(v));
  U32(static_cast<uint32_t>(v >> 32));
}
void Writer::F32(float v) {
  uint32_t bits;
  // Copies the bit pattern, not the numeric value, so that NaNs and signed zero keep their bits.
  // 1.0f becomes 0x3F800000 and goes out as 00 00 80 3F.
  std::memcpy(&bits, &v, 4);
  U32(bits);
}
void Writer::F64(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  U64(bits);
}
void Writer::Raw(const void* p, size_t n) {
  const auto* b = static_cast<const uint8_t*>(p);
  buf_.insert(buf_.end(), b, b + n);
}
void Writer::Text(std::string_view s) {
  // Both checks come before the first byte is appended, so a refused text adds nothing to the
  // buffer.
  if (!IsValidUtf8(s)) throw ProtocolError("Text is not valid UTF-8");
  if (s.size() > UINT32_MAX) throw ProtocolError("Text too long");
  U32(static_cast<uint32_t>(s.size()));
  Raw(s.data(), s.size());
}

// The single place where the read position advances. The returned pointer looks into the caller's
// buffer, not a copy, and is valid only as long as that buffer lives unchanged.
const uint8_t* Reader::Take(size_t n) {
  // Compares with what is left instead of computing pos_ + n, which could wrap for a huge n.
  if (n > remaining()) {
    throw ProtocolError("Data ends early: " + std::to_string(n) + " bytes wanted, " +
                        std::to_string(remaining()) + " left");
  }
  const uint8_t* p = p_ + pos_;
  pos_ += n;
  return p;
}
uint8_t Reader::U8() { return *Take(1); }
uint16_t Reader::U16() {
  const uint8_t* p = Take(2);
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t Reader::U32() { return GetU32(Take(4)); }
uint64_t Reader::U64() {
  // One take of all eight bytes, so that a short value is reported as the 8 bytes it needs.
  const uint8_t* p = Take(8);
  return uint64_t(GetU32(p)) | uint64_t(GetU32(p + 4)) << 32;
}
float Reader::F32() {
  uint32_t bits = U32();
  float v;
  std::memcpy(&v, &bits, 4);
  return v;
}
double Reader::F64() {
  uint64_t bits = U64();
  double v;
  std::memcpy(&v, &bits, 8);
  return v;
}
std::string Reader::Text() {
  // Count(1) has already compared the length with the bytes left, so the Take that follows cannot
  // run short.
  uint32_t n = Count(1);
  const uint8_t* p = Take(n);
  std::string s(reinterpret_cast<const char*>(p), n);
  if (!IsValidUtf8(s)) throw ProtocolError("Text is not valid UTF-8");
  return s;
}
// Reads the count and then measures against what follows it. With 12 bytes left and items of at
// least 4, a count of 3 passes, while 5 needs 20 and throws.
uint32_t Reader::Count(size_t minItemSize) {
  uint32_t n = U32();
  // The product is formed in 64 bits; in 32 bits a large count could wrap to a small number and
  // pass.
  if (static_cast<uint64_t>(n) * minItemSize > remaining()) {
    throw ProtocolError("Count " + std::to_string(n) + " exceeds the remaining " + std::to_string(remaining()) +
                        " bytes");
  }
  return n;
}
void Reader::ExpectEnd() const {
  if (remaining() != 0) throw ProtocolError(std::to_string(remaining()) + " unexpected bytes after the message");
}

// Walks the text one sequence at a time: the lead byte fixes the length and the first payload
// bits, and each continuation byte adds six more. E2 82 AC starts with 0x2, becomes 0x82, then
// 0x20AC. Empty text is valid.
bool IsValidUtf8(std::string_view s) {
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    uint32_t cp;
    // C0 and C1 are left out because they could only begin overlong forms of ASCII characters.
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    // The sequence must fit in the text; this also keeps the loop below from reading past its end.
    if (i + len > n) return false;
    for (size_t k = 1; k < len; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = cp << 6 | (cc & 0x3F);
    }
    // Refuses overlong forms, surrogates and values above 0x10FFFF, which the lead byte alone does
    // not rule out. E0 80 80 decodes to 0, below 0x800, and is refused; ED A0 80 gives 0xD800, a
    // surrogate.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += len;
  }
  return true;
}

// ---- Variants ----

void EncodeVariant(Writer& w, const Variant& v, bool byRef) {
  // The type code goes out first and decides how the value after it is laid out; DecodeVariant
  // switches on the same codes, so a change to a case here needs its counterpart there.
  const uint16_t type = Code(v.type());
  w.U16(static_cast<uint16_t>(type | (byRef ? kByRefFlag : 0)));
  switch (v.type()) {
    case VarType::Empty:
    // Empty and Null consist of the type code alone, which makes two bytes the smallest variant.
    // The minimum sizes passed to Count for lists of variants rest on this.
    case VarType::Null: return;
    // Narrowing to int16_t and then to uint16_t keeps the two's complement bits: -2 is sent as FE
    // FF, and the decoder's cast to int16_t restores it.
    case VarType::Smallint: w.U16(static_cast<uint16_t>(static_cast<int16_t>(v.ToInt32()))); return;
    case VarType::Integer: w.I32(v.ToInt32()); return;
    case VarType::Single: w.F32(static_cast<float>(v.ToDouble())); return;
    case VarType::Double: w.F64(v.ToDouble()); return;
    case VarType::Currency: w.U64(static_cast<uint64_t>(v.ToCurrency().scaled)); return;
    case VarType::Date: w.F64(v.ToDate()); return;
    case VarType::OleStr: w.Text(v.ToString()); return;
    case VarType::Error: w.I32(v.ErrorCode()); return;
    case VarType::Boolean: w.U8(v.ToBool() ? 1 : 0); return;
    case VarType::ShortInt: w.U8(static_cast<uint8_t>(static_cast<int8_t>(v.ToInt32()))); return;
    case VarType::Byte: w.U8(static_cast<uint8_t>(v.ToInt32())); return;
    case VarType::Word: w.U16(static_cast<uint16_t>(v.ToInt32())); return;
    // Goes through ToInt64 because the upper half of the range, 3000000000 for instance, does not
    // fit an int32_t.
    case VarType::LongWord: w.U32(static_cast<uint32_t>(v.ToInt64())); return;
    case VarType::Int64: w.U64(static_cast<uint64_t>(v.ToInt64())); return;
    case VarType::UInt64: w.U64(v.ToUInt64()); return;
    default: break;
  }
  // Array types are a flag combined with an element code, so they are compared as numbers after
  // the switch over the plain types.
  if (type == (kArrayFlag | Code(VarType::Byte))) {
    const auto& b = v.Bytes();
    if (b.size() > UINT32_MAX) throw ProtocolError("Byte array too long");
    w.U32(static_cast<uint32_t>(b.size()));
    w.Raw(b.data(), b.size());
    return;
  }
  if (type == (kArrayFlag | Code(VarType::Variant))) {
    const auto& items = v.Items();
    w.U32(static_cast<uint32_t>(items.size()));
    // Elements are written without a by-reference mark; the decoder rejects one inside an array.
    for (const Variant& item : items) EncodeVariant(w, item);
    return;
  }
  throw ProtocolError("Variant type " + Hex(type) + " cannot be sent");
}

// A null byRef means that no mark is allowed at this place; otherwise *byRef is set either way, so
// the caller need not initialise it. depth counts the arrays already entered around this value.
Variant DecodeVariant(Reader& r, bool* byRef, int depth) {
  const uint16_t sent = r.U16();
  uint16_t type = sent;
  if (type & kByRefFlag) {
    if (!byRef) throw ProtocolError("By-reference mark inside a value");
    *byRef = true;
    // The mark is stripped so that marked and unmarked values share the cases below; sent keeps
    // the original code for the error message.
    type = static_cast<uint16_t>(type & ~kByRefFlag);
  } else if (byRef) {
    *byRef = false;
  }
  switch (static_cast<VarType>(type)) {
    case VarType::Empty: return Variant();
    case VarType::Null: return Variant::Null();
    case VarType::Smallint: return Variant::FromSmallint(static_cast<int16_t>(r.U16()));
    case VarType::Integer: return Variant(r.I32());
    case VarType::Single: return Variant::FromSingle(r.F32());
    case VarType::Double: return Variant(r.F64());
    case VarType::Currency: return Variant(Currency{static_cast<int64_t>(r.U64())});
    case VarType::Date: return Variant::FromDate(r.F64());
    case VarType::OleStr: return Variant(r.Text());
    case VarType::Error: return Variant::FromError(r.I32());
    case VarType::Boolean: {
      uint8_t b = r.U8();
      if (b > 1) throw ProtocolError("Boolean byte " + std::to_string(b) + " is neither 0 nor 1");
      return Variant(b == 1);
    }
    case VarType::ShortInt: return Variant::FromShortInt(static_cast<int8_t>(r.U8()));
    case VarType::Byte: return Variant::FromByte(r.U8());
    case VarType::Word: return Variant::FromWord(r.U16());
    case VarType::LongWord: return Variant::FromLongWord(r.U32());
    case VarType::Int64: return Variant(static_cast<int64_t>(r.U64()));
    case VarType::UInt64: return Variant::FromUInt64(r.U64());
    default: break;
  }
  if (type == (kArrayFlag | Code(VarType::Byte))) {
    uint32_t n = r.Count(1);
    const uint8_t* p = r.Take(n);
    return Variant::FromBytes(std::vector<uint8_t>(p, p + n));
  }
  if (type == (kArrayFlag | Code(VarType::Variant))) {
    // The outermost array is decoded at depth 0, so 32 arrays inside one another pass and a 33rd
    // is refused. The limit bounds the recursion, which the peer's data would otherwise drive.
    if (depth >= kMaxVariantDepth) {
      throw ProtocolError("Arrays nested deeper than " + std::to_string(kMaxVariantDepth) + " levels");
    }
    // An element takes at least the two bytes of its type code.
    uint32_t n = r.Count(2);
    std::vector<Variant> items;
    items.reserve(n);
    for (uint32_t i = 0; i < n; ++i) items.push_back(DecodeVariant(r, nullptr, depth + 1));
    return Variant::FromArray(std::move(items));
  }
  throw ProtocolError("Unknown variant type " + Hex(sent));
}

void EncodeArgs(Writer& w, const std::vector<com::Arg>& args) {
  w.U32(static_cast<uint32_t>(args.size()));
  for (const com::Arg& a : args) EncodeVariant(w, a.value, a.byRef);
}

std::vector<com::Arg> DecodeArgs(Reader& r) {
  uint32_t n = r.Count(2);
  std::vector<com::Arg> args;
  args.reserve(n);
  for (uint32_t i = 0; i < n; ++i) {
    com::Arg a;
    // Passing the address of the mark is what allows a by-reference flag on an argument.
    a.value = DecodeVariant(r, &a.byRef);
    args.push_back(std::move(a));
  }
  return args;
}

// ---- Messages ----

std::vector<uint8_t> EncodeCreateRequest(std::string_view className) {
  Writer w;
  w.Text(className);
  return w.take();
}
std::string DecodeCreateRequest(const std::vector<uint8_t>& data) {
  Reader r(data);
  std::string s = r.Text();
  // Bytes left over mean that the two sides disagree about the layout, so the message is refused
  // instead of being half understood.
  r.ExpectEnd();
  return s;
}

std::vector<uint8_t> EncodeHandle(uint32_t handle) {
  Writer w;
  w.U32(handle);
  return w.take();
}
uint32_t DecodeHandle(const std::vector<uint8_t>& data) {
  Reader r(data);
  uint32_t h = r.U32();
  r.ExpectEnd();
  return h;
}

std::vector<uint8_t> EncodeIdsRequest(uint32_t handle, const std::vector<std::string>& names) {
  Writer w;
  w.U32(handle);
  w.U32(static_cast<uint32_t>(names.size()));
  for (const auto& n : names) w.Text(n);
  return w.take();
}
std::pair<uint32_t, std::vector<std::string>> DecodeIdsRequest(const std::vector<uint8_t>& data) {
  Reader r(data);
  std::pair<uint32_t, std::vector<std::string>> out;
  out.first = r.U32();
  // Even an empty name takes the four bytes of its length, hence the minimum of 4.
  uint32_t n = r.Count(4);
  out.second.reserve(n);
  for (uint32_t i = 0; i < n; ++i) out.second.push_back(r.Text());
  r.ExpectEnd();
  return out;
}

std::vector<uint8_t> EncodeIdsReply(const std::vector<int32_t>& ids) {
  Writer w;
  w.U32(static_cast<uint32_t>(ids.size()));
  for (int32_t id : ids) w.I32(id);
  return w.take();
}
std::vector<int32_t> DecodeIdsReply(const std::vector<uint8_t>& data) {
  Reader r(data);
  uint32_t n = r.Count(4);
  std::vector<int32_t> ids(n);
  for (auto& id : ids) id = r.I32();
  r.ExpectEnd();
  return ids;
}

std::vector<uint8_t> EncodeInvokeRequest(const InvokeRequest& req) {
  Writer w;
  w.U32(req.handle);
  w.I32(req.dispId);
  EncodeArgs(w, req.args);
  return w.take();
}
InvokeRequest DecodeInvokeRequest(const std::vector<uint8_t>& data) {
  Reader r(data);
  InvokeRequest req;
  req.handle = r.U32();
  req.dispId = r.I32();
  req.args = DecodeArgs(r);
  r.ExpectEnd();
  return req;
}

std::vector<uint8_t> EncodeCallbackRequest(const CallbackRequest& req) {
  Writer w;
  w.I32(req.dispId);
  w.Text(req.name);
  EncodeArgs(w, req.args);
  return w.take();
}
CallbackRequest DecodeCallbackRequest(const std::vector<uint8_t>& data) {
  Reader r(data);
  CallbackRequest req;
  req.dispId = r.I32();
  req.name = r.Text();
  req.args = DecodeArgs(r);
  r.ExpectEnd();
  return req;
}

std::vector<uint8_t> EncodeInvokeReply(const com::InvokeResult& result, const std::vector<com::Arg>& args) {
  Writer w;
  w.I32(result.hresult);
  w.Text(result.errorText);
  EncodeVariant(w, result.returnValue);
  // The number of by-reference arguments has to precede them, so they are counted in a pass of
  // their own. With marks on arguments 0 and 2 of three, the reply holds the count 2, then index 0
  // with its value and index 2 with its value.
  uint32_t outs = 0;
  for (const auto& a : args) outs += a.byRef ? 1 : 0;
  w.U32(outs);
  for (uint32_t i = 0; i < args.size(); ++i) {
    if (!args[i].byRef) continue;
    w.U32(i);
    EncodeVariant(w, args[i].value);
  }
  return w.take();
}
InvokeReply DecodeInvokeReply(const std::vector<uint8_t>& data) {
  Reader r(data);
  InvokeReply rep;
  rep.result.hresult = r.I32();
  rep.result.errorText = r.Text();
  rep.result.returnValue = DecodeVariant(r);
  // An output is at least a four-byte index and a two-byte type code.
  uint32_t n = r.Count(6);
  rep.outputs.reserve(n);
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t index = r.U32();
    // Strictly rising order also rules out the same argument appearing twice: after index 2,
    // another 2 is refused. The encoder meets this by walking the arguments in order.
    if (!rep.outputs.empty() && index <= rep.outputs.back().first) {
      throw ProtocolError("Output indexes not ascending");
    }
    rep.outputs.emplace_back(index, DecodeVariant(r));
  }
  r.ExpectEnd();
  return rep;
}

std::vector<uint8_t> EncodeErrorReply(const ErrorReply& e) {
  Writer w;
  w.I32(e.hresult);
  // Text() throws for invalid UTF-8, which would lose the error reply itself; a fixed text takes
  // its place and the hresult still arrives.
  w.Text(IsValidUtf8(e.text) ? std::string_view(e.text) : std::string_view("(error text is not UTF-8)"));
  return w.take();
}
ErrorReply DecodeErrorReply(const std::vector<uint8_t>& data) {
  Reader r(data);
  ErrorReply e;
  e.hresult = r.I32();
  e.text = r.Text();
  r.ExpectEnd();
  // Checked after the whole message has been read: an error reply must not carry a code that a
  // caller would take for success.
  if (com::Succeeded(e.hresult)) throw ProtocolError("Error reply with a success code");
  return e;
}

std::vector<uint8_t> EncodeBlock(uint32_t word, const std::vector<uint8_t>& data) {
  if (data.size() > UINT32_MAX) throw ProtocolError("Block too long");
  std::vector<uint8_t> out(kHeaderSize + data.size());
  EncodeHeader(BlockHeader{word, static_cast<uint32_t>(data.size())}, out.data());
  // An empty vector may hand out a null pointer, which memcpy must not be given even for zero
  // bytes. The block is then just its header.
  if (!data.empty()) std::memcpy(out.data() + kHeaderSize, data.data(), data.size());
  return out;
}

}  // namespace quor::rpc
