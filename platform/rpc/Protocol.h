// The data-block protocol between desktop clients and the server, as docs/protocol.md describes it
// byte for byte. This header holds the pure encoding: block header, variants, and the data of each
// action. Nothing here touches a socket, so every decoder can be fed arbitrary bytes.
//
// Everything read from the peer is bounds-checked; a count is trusted only as far as the bytes that
// remain can hold that many items, so a lying length never makes the decoder allocate more than the
// block it already holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/Dispatch.h"
#include "platform/variant/Variant.h"

namespace quor::rpc {

// Header word: bits 31..16 magic, 15..10 reserved (0), bit 9 error, bit 8 reply, 7..0 action.
inline constexpr uint32_t kMagic = 0x51520000u;  // "QR"
inline constexpr uint32_t kMagicMask = 0xFFFF0000u;
inline constexpr uint32_t kReservedMask = 0x0000FC00u;
inline constexpr uint32_t kReplyBit = 0x00000100u;
inline constexpr uint32_t kErrorBit = 0x00000200u;
inline constexpr uint32_t kActionMask = 0x000000FFu;
inline constexpr size_t kHeaderSize = 8;

inline constexpr uint32_t kDefaultMaxBlockSize = 256u * 1024u * 1024u;  // whole files in byte arrays
inline constexpr int kMaxVariantDepth = 32;  // arrays inside arrays

enum class Action : uint8_t {
  CreateObject = 0x01,
  GetIdsOfNames = 0x02,
  Invoke = 0x03,
  ReleaseObject = 0x04,
  Callback = 0x05,  // server -> client
};

bool IsKnownAction(uint8_t code);
const char* ActionName(Action a);

// The peer broke the protocol: the block cannot be trusted and the connection must end.
class ProtocolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct BlockHeader {
  uint32_t word = 0;
  uint32_t length = 0;

  uint8_t actionCode() const { return static_cast<uint8_t>(word & kActionMask); }
  Action action() const { return static_cast<Action>(actionCode()); }
  bool isReply() const { return (word & kReplyBit) != 0; }
  bool isError() const { return (word & kErrorBit) != 0; }
};

uint32_t MakeWord(Action a, bool reply = false, bool error = false);
void EncodeHeader(const BlockHeader& h, uint8_t out[kHeaderSize]);
// Checks magic, reserved bits, error-without-reply and the length limit; throws ProtocolError.
// The action code is not checked here: an unknown action in a sound header gets an error reply.
BlockHeader DecodeHeader(const uint8_t in[kHeaderSize], uint32_t maxBlockSize);

// Little-endian appender.
class Writer {
 public:
  // Room for a typical request or reply up front, so that a small message is built in one allocation.
  Writer() { buf_.reserve(128); }
  void U8(uint8_t v) { buf_.push_back(v); }
  void U16(uint16_t v);
  void U32(uint32_t v);
  void U64(uint64_t v);
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  void F32(float v);
  void F64(double v);
  void Raw(const void* p, size_t n);
  void Text(std::string_view s);  // u32 length + UTF-8; throws ProtocolError for invalid UTF-8
  std::vector<uint8_t>& bytes() { return buf_; }
  std::vector<uint8_t> take() { return std::move(buf_); }

 private:
  std::vector<uint8_t> buf_;
};

// Bounds-checked little-endian reader; every shortfall throws ProtocolError.
class Reader {
 public:
  Reader(const uint8_t* p, size_t n) : p_(p), n_(n) {}
  explicit Reader(const std::vector<uint8_t>& v) : Reader(v.data(), v.size()) {}
  uint8_t U8();
  uint16_t U16();
  uint32_t U32();
  uint64_t U64();
  int32_t I32() { return static_cast<int32_t>(U32()); }
  float F32();
  double F64();
  std::string Text();
  // A count of items each taking at least minItemSize bytes; refused when the rest cannot hold them.
  uint32_t Count(size_t minItemSize);
  const uint8_t* Take(size_t n);
  size_t remaining() const { return n_ - pos_; }
  // Trailing bytes after a message are a protocol error too.
  void ExpectEnd() const;

 private:
  const uint8_t* p_;
  size_t n_;
  size_t pos_ = 0;
};

bool IsValidUtf8(std::string_view s);

// Variant: u16 type code (ByRef flag only where byRefAllowed), then the value.
void EncodeVariant(Writer& w, const Variant& v, bool byRef = false);
Variant DecodeVariant(Reader& r, bool* byRef = nullptr, int depth = 0);

// Arguments: u32 count, then each as a variant whose ByRef flag is the argument's mark.
void EncodeArgs(Writer& w, const std::vector<com::Arg>& args);
std::vector<com::Arg> DecodeArgs(Reader& r);

// Messages. Each Encode gives the data part of a block; each Decode reads the whole data part.
struct InvokeRequest {
  uint32_t handle = 0;
  int32_t dispId = 0;
  std::vector<com::Arg> args;
};
struct CallbackRequest {
  int32_t dispId = com::kUnknownDispId;
  std::string name;  // resolved by the client when not empty
  std::vector<com::Arg> args;
};
struct InvokeReply {
  com::InvokeResult result;
  std::vector<std::pair<uint32_t, Variant>> outputs;  // argument index, value after the call
};
struct ErrorReply {
  com::HRESULT hresult = com::E_FAIL;
  std::string text;
};

std::vector<uint8_t> EncodeCreateRequest(std::string_view className);
std::string DecodeCreateRequest(const std::vector<uint8_t>& data);
std::vector<uint8_t> EncodeHandle(uint32_t handle);  // create reply, release request
uint32_t DecodeHandle(const std::vector<uint8_t>& data);
std::vector<uint8_t> EncodeIdsRequest(uint32_t handle, const std::vector<std::string>& names);
std::pair<uint32_t, std::vector<std::string>> DecodeIdsRequest(const std::vector<uint8_t>& data);
std::vector<uint8_t> EncodeIdsReply(const std::vector<int32_t>& ids);
std::vector<int32_t> DecodeIdsReply(const std::vector<uint8_t>& data);
std::vector<uint8_t> EncodeInvokeRequest(const InvokeRequest& req);
InvokeRequest DecodeInvokeRequest(const std::vector<uint8_t>& data);
std::vector<uint8_t> EncodeCallbackRequest(const CallbackRequest& req);
CallbackRequest DecodeCallbackRequest(const std::vector<uint8_t>& data);
// The reply carries the by-ref arguments of args after the call.
std::vector<uint8_t> EncodeInvokeReply(const com::InvokeResult& result, const std::vector<com::Arg>& args);
InvokeReply DecodeInvokeReply(const std::vector<uint8_t>& data);
std::vector<uint8_t> EncodeErrorReply(const ErrorReply& e);
ErrorReply DecodeErrorReply(const std::vector<uint8_t>& data);

// A whole block: header then data.
std::vector<uint8_t> EncodeBlock(uint32_t word, const std::vector<uint8_t>& data);

}  // namespace quor::rpc
