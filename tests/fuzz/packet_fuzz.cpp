// libFuzzer entry for the packet decoders. The input is read twice: as a data packet, and as one
// wire variant handed to the parameter-packet reader over a refreshed list. Only PacketError (and
// ProtocolError while building the variant) may leave; anything else is a finding.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/packet/DataPacket.h"
#include "platform/packet/ParamPacket.h"
#include "platform/rpc/Protocol.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {

using namespace quor;

// A list shaped like one the server refreshes: return value, then one parameter per common type
// and direction, so that every conversion path of the reader can be reached.
db::Parameters RefreshedList() {
  db::Parameters p;
  p.Add({"@RETURN_VALUE", db::ParamDirection::ReturnValue, VarType::Integer, 0, 10, 0, {}});
  p.Add({"@Name", db::ParamDirection::Input, VarType::OleStr, 20, 0, 0, {}});
  p.Add({"@Count", db::ParamDirection::InputOutput, VarType::Integer, 0, 10, 0, {}});
  p.Add({"@Price", db::ParamDirection::Input, VarType::Double, 0, 18, 4, {}});
  p.Add({"@Day", db::ParamDirection::Input, VarType::Date, 0, 0, 0, {}});
  p.Add({"@Money", db::ParamDirection::Output, VarType::Currency, 0, 19, 4, {}});
  p.Add({"@Flag", db::ParamDirection::Input, VarType::Boolean, 0, 0, 0, {}});
  p.Add({"@Blob", db::ParamDirection::Input, VarType::Array | VarType::Byte, 100, 0, 0, {}});
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> in(data, size);
  try {
    bool more = false;
    const db::Rowset rows = packet::DecodeDataPacket(in, &more);
    // What was read is written back as the very same bytes.
    std::vector<uint8_t> again = packet::EncodeDataPacket(rows);
    if (more) again.at(6) |= 1;  // the whole rowset is written without "more rows follow"
    fuzz::Check(std::equal(in.begin(), in.end(), again.begin(), again.end()));
  } catch (const packet::PacketError&) {
  }

  Variant v;
  try {
    rpc::Reader r(data, size);
    v = rpc::DecodeVariant(r);
  } catch (const rpc::ProtocolError&) {
    return 0;
  }
  try {
    db::Parameters params = RefreshedList();
    packet::VariantToParameters(v, params);
    packet::ParametersToVariant(params);
  } catch (const packet::PacketError&) {
  }
  try {
    packet::VariantToDataPacket(v);
  } catch (const packet::PacketError&) {
  }
  return 0;
}
