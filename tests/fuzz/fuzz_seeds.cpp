// Writes the starting corpus of the fuzz targets into two folders: well-formed messages, variants
// and packets made by the real encoders, so that the fuzzers begin inside the formats.
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/packet/DataPacket.h"
#include "platform/packet/ParamPacket.h"
#include "platform/rpc/Protocol.h"

namespace {

using namespace quor;
namespace fs = std::filesystem;

// Replaces a file of the same name, so a second run refreshes the corpus. Binary mode matters on
// Windows, where a text stream would turn each 0x0A byte into two and spoil the encoded lengths.
void Write(const fs::path& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
  std::ofstream out(dir / name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Encodes a single variant with no block or message around it. The packet seeds pass through here
// too, once a packet has been turned into a variant.
std::vector<uint8_t> OneVariant(const Variant& v, bool byRef = false) {
  rpc::Writer w;
  rpc::EncodeVariant(w, v, byRef);
  return w.take();
}

// The position in this list becomes the number in the seed's file name, from variant-0 to
// variant-18, so add new samples at the end to keep the existing names.
std::vector<Variant> SampleVariants() {
  // Several integers are chosen to fit their own type but not the signed one of the same width:
  // 200 is above 127, 65000 above 32767 and 4000000000 above 2147483647. A reader that mixes up
  // signedness gets a different value.
  return {Variant(),
          Variant::Null(),
          Variant::FromSmallint(-2),
          Variant(int32_t{123456}),
          Variant::FromSingle(1.5f),
          Variant(2.25),
          Variant(Currency{125000}),
          Variant::FromDate(45000.5),
          Variant("螺丝 M4"),
          Variant::FromError(-2147467259),
          Variant(true),
          Variant::FromShortInt(-8),
          Variant::FromByte(200),
          Variant::FromWord(65000),
          Variant::FromLongWord(4000000000u),
          Variant(int64_t{-9000000000}),
          Variant::FromUInt64(18000000000000000000u),
          Variant::FromBytes({0, 1, 2, 0xFF}),
          Variant::FromArray({Variant(1), Variant("二"), Variant::FromArray({Variant::Null()})})};
}

// Each row lists its values in column order and must have one for each of the seven columns.
db::Rowset SampleRowset() {
  db::Rowset rs;
  rs.columns = {{"编号", VarType::Integer, 0, false},
                {"名称", VarType::OleStr, 20, true},
                {"单价", VarType::Double, 0, true},
                {"日期", VarType::Date, 0, true},
                {"金额", VarType::Currency, 0, true},
                {"图片", VarType::Array | VarType::Byte, 50, true},
                {"备注", VarType::Variant, 0, true}};
  // The second row is null in columns two to six, so these are encoded both with a value and as
  // null. The last column is a variant and changes type between rows: an integer first, then text.
  rs.rows = {{Variant(1), Variant("螺丝"), Variant(12.5), Variant::FromDate(45000.25),
              Variant(Currency{10000}), Variant::FromBytes({1, 2, 3}), Variant(int32_t{7})},
             {Variant(2), Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null(),
              Variant::Null(), Variant("文字")}};
  return rs;
}

// Covers four directions: return value, input, input-output and output. The output parameter
// carries null, as it has no value before the call.
db::Parameters SampleParameters() {
  db::Parameters p;
  p.Add({"@RETURN_VALUE", db::ParamDirection::ReturnValue, VarType::Integer, 0, 10, 0, Variant(0)});
  p.Add({"@Name", db::ParamDirection::Input, VarType::OleStr, 20, 0, 0, Variant("张三")});
  p.Add({"@Count", db::ParamDirection::InputOutput, VarType::Integer, 0, 10, 0, Variant(3)});
  p.Add({"@Price", db::ParamDirection::Input, VarType::Double, 0, 18, 4, Variant(9.75)});
  p.Add({"@Money", db::ParamDirection::Output, VarType::Currency, 0, 19, 4, Variant::Null()});
  return p;
}

void BlockSeeds(const fs::path& dir) {
  using rpc::Action;
  // One argument list serves the request, the reply and the callback. It mixes plain values with
  // references, one reference holding 5 and one holding nothing.
  std::vector<com::Arg> args = {com::Arg(Variant("AAAAASN;1")), com::Arg::Ref(Variant(5)),
                                com::Arg::Ref(), com::Arg(Variant::FromBytes({9, 8, 7}))};
  com::InvokeResult ok;
  ok.returnValue = Variant(int32_t{1});
  // The order counts: the block seeds below pick the invoke request by index 4 and the error reply
  // by index 7. Append new messages at the end, or change those indexes too.
  const std::vector<std::pair<std::string, std::vector<uint8_t>>> messages = {
      {"create", rpc::EncodeCreateRequest("QuorServer.AppServer")},
      {"handle", rpc::EncodeHandle(7)},
      {"ids-request", rpc::EncodeIdsRequest(7, {"Login", "GetData", "执行"})},
      {"ids-reply", rpc::EncodeIdsReply({1, 2, -1})},
      {"invoke-request", rpc::EncodeInvokeRequest({7, 12, args})},
      {"invoke-reply", rpc::EncodeInvokeReply(ok, args)},
      {"callback", rpc::EncodeCallbackRequest({-1, "OnProgress", args})},
      {"error-reply", rpc::EncodeErrorReply({com::E_FAIL, "失败"})},
  };
  for (const auto& [name, data] : messages) Write(dir, name, data);
  // The messages above are bare bodies; here the same invoke body gets its action word and block
  // framing, so both layers have a seed.
  Write(dir, "block-invoke", rpc::EncodeBlock(rpc::MakeWord(Action::Invoke), messages[4].second));
  Write(dir, "block-error", rpc::EncodeBlock(rpc::MakeWord(Action::Invoke, true, true), messages[7].second));
  int i = 0;
  for (const Variant& v : SampleVariants()) Write(dir, "variant-" + std::to_string(i++), OneVariant(v));
  Write(dir, "variant-byref", OneVariant(Variant(42), true));
}

void PacketSeeds(const fs::path& dir) {
  // The three plain packets share this rowset and differ only in the range passed to the encoder.
  const db::Rowset rs = SampleRowset();
  Write(dir, "packet-all", packet::EncodeDataPacket(rs));
  Write(dir, "packet-first-row", packet::EncodeDataPacket(rs, {0, 1}));
  Write(dir, "packet-columns", packet::EncodeDataPacket(rs, {0, 0}));
  Write(dir, "packet-as-variant", OneVariant(packet::DataPacketToVariant(rs)));
  Write(dir, "param-packet", OneVariant(packet::ParametersToVariant(SampleParameters())));
}

// Whole conversations with the application server object: handles start at 1, and the dispatch
// ids are those of the operation catalog (ConnectDb, ChangeDataBase, GetOnWareNumber, ExecuteSQL).
void ConnectionSeeds(const fs::path& dir) {
  using rpc::Action;
  using com::Arg;
  auto block = [](Action a, const std::vector<uint8_t>& data) { return rpc::EncodeBlock(rpc::MakeWord(a), data); };
  // The object handle is fixed at 1, so a conversation must send the create block before any of
  // these calls.
  auto invoke = [&](int32_t dispId, std::vector<Arg> args) {
    return block(Action::Invoke, rpc::EncodeInvokeRequest({1, dispId, std::move(args)}));
  };
  const auto create = block(Action::CreateObject, rpc::EncodeCreateRequest("QuorServerAll.DataModuleServer"));
  const auto connect = invoke(0x4B6, {Arg(Variant("BZ")), Arg::Ref(Variant(int32_t{99}))});
  // The connection target's fake server adds a database under this same name; rename it in both
  // places.
  const auto change = invoke(0x4B7, {Arg(Variant("Acc1")), Arg::Ref(), Arg(Variant("9.29"))});
  const auto operation = invoke(0x432, {Arg(Variant("op1")), Arg(Variant("co1")), Arg(Variant("C01")),
                                        Arg(Variant("W01")), Arg::Ref(), Arg::Ref()});
  const auto sql = invoke(0x4C7, {Arg(Variant("select 1")), Arg::Ref(Variant(int32_t{0}))});
  const auto names = block(Action::GetIdsOfNames, rpc::EncodeIdsRequest(1, {"GetOnWareNumber", "AS_DataRequest"}));
  const auto release = block(Action::ReleaseObject, rpc::EncodeHandle(1));
  // Concatenates the blocks in the order given, which is the order the server reads them. Taking
  // pointers avoids copying each vector into the initializer list.
  auto join = [](std::initializer_list<const std::vector<uint8_t>*> parts) {
    std::vector<uint8_t> out;
    for (const auto* p : parts) out.insert(out.end(), p->begin(), p->end());
    return out;
  };
  // Ends without a release, so the input runs out while the object is still held; the operation
  // and names conversations release it first.
  Write(dir, "conversation-login", join({&create, &connect, &change}));
  // The operation is sent twice to cover a repeated call on the same object.
  Write(dir, "conversation-operation", join({&create, &connect, &change, &operation, &operation, &release}));
  Write(dir, "conversation-names", join({&create, &names, &release}));
  Write(dir, "conversation-sql", join({&create, &connect, &change, &sql}));
}

}  // namespace

int main(int argc, char** argv) {
  // The program name counts as one argument, so 3 means two folders and 4 adds the connection
  // corpus. A wrong count exits before anything is written.
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: %s BLOCK_CORPUS_DIR PACKET_CORPUS_DIR [CONNECTION_CORPUS_DIR]\n", argv[0]);
    return 2;
  }
  // The folders must exist before the seeds are written, because an output stream does not create
  // missing directories. Existing ones are left as they are.
  fs::create_directories(argv[1]);
  fs::create_directories(argv[2]);
  BlockSeeds(argv[1]);
  PacketSeeds(argv[2]);
  if (argc == 4) {
    fs::create_directories(argv[3]);
    ConnectionSeeds(argv[3]);
  }
  return 0;
}
