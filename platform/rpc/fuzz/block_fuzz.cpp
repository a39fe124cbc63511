// libFuzzer entry: one input is fed to every decoder of outside input. Only ProtocolError may leave
// a decoder; anything else (a crash, another exception, a sanitizer report) is a finding. What
// decodes must encode back to the very bytes it came from: the wire has one form for each value.
// The one exception is a signalling NaN in a Single, which arrives quiet (its payload kept): the
// value is held as a double, and widening a float sets the quiet bit (docs/protocol.md).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/rpc/Protocol.h"

namespace {

using namespace quor;
using namespace quor::rpc;

void Check(bool ok) {
  if (!ok) std::abort();
}

bool HasNanSingle(const Variant& v) {
  if (v.type() == VarType::Single) return std::isnan(v.ToDouble());
  if (v.type() == (VarType::Array | VarType::Variant))
    for (const Variant& item : v.Items())
      if (HasNanSingle(item)) return true;
  return false;
}
bool HasNanSingle(const std::vector<com::Arg>& args) {
  for (const auto& a : args)
    if (HasNanSingle(a.value)) return true;
  return false;
}

// The encoding equals the input, or differs only by quiet bits where a NaN Single was read.
void CheckSame(const uint8_t* in, size_t size, const std::vector<uint8_t>& out, bool nanSingle) {
  Check(out.size() == size);
  for (size_t i = 0; i < size; ++i) {
    if (out[i] == in[i]) continue;
    Check(nanSingle && (out[i] ^ in[i]) == 0x40 && (out[i] & 0x40));
  }
}
void CheckSame(const std::vector<uint8_t>& in, const std::vector<uint8_t>& out, bool nanSingle = false) {
  CheckSame(in.data(), in.size(), out, nanSingle);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> in(data, data + size);
  auto guarded = [](auto&& f) {
    try {
      f();
    } catch (const ProtocolError&) {
    }
  };
  if (size >= kHeaderSize) {
    guarded([&] {
      const BlockHeader h = DecodeHeader(data, 1u << 20);
      uint8_t again[kHeaderSize];
      EncodeHeader(h, again);
      CheckSame(data, kHeaderSize, std::vector<uint8_t>(again, again + kHeaderSize), false);
    });
  }
  guarded([&] { CheckSame(in, EncodeCreateRequest(DecodeCreateRequest(in))); });
  guarded([&] { CheckSame(in, EncodeHandle(DecodeHandle(in))); });
  guarded([&] {
    auto [handle, names] = DecodeIdsRequest(in);
    CheckSame(in, EncodeIdsRequest(handle, names));
  });
  guarded([&] { CheckSame(in, EncodeIdsReply(DecodeIdsReply(in))); });
  guarded([&] {
    const InvokeRequest req = DecodeInvokeRequest(in);
    CheckSame(in, EncodeInvokeRequest(req), HasNanSingle(req.args));
  });
  guarded([&] {
    const InvokeReply rep = DecodeInvokeReply(in);
    // The reply is encoded from the call's arguments: rebuilt where their number stays small.
    if (!rep.outputs.empty() && rep.outputs.back().first >= (1u << 16)) return;
    std::vector<com::Arg> args(rep.outputs.empty() ? 0 : rep.outputs.back().first + 1);
    bool nan = HasNanSingle(rep.result.returnValue);
    for (const auto& [index, value] : rep.outputs) {
      args[index].value = value;
      args[index].byRef = true;
      nan = nan || HasNanSingle(value);
    }
    CheckSame(in, EncodeInvokeReply(rep.result, args), nan);
  });
  guarded([&] {
    const CallbackRequest req = DecodeCallbackRequest(in);
    CheckSame(in, EncodeCallbackRequest(req), HasNanSingle(req.args));
  });
  guarded([&] {
    const ErrorReply e = DecodeErrorReply(in);
    CheckSame(in, EncodeErrorReply(e));
  });
  guarded([&] {
    Reader r(in);
    while (r.remaining()) {
      const size_t at = size - r.remaining();
      bool byRef = false;
      const Variant v = DecodeVariant(r, &byRef);
      Writer w;
      EncodeVariant(w, v, byRef);
      CheckSame(data + at, size - r.remaining() - at, w.take(), HasNanSingle(v));
    }
  });
  return 0;
}
