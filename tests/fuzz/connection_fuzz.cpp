// libFuzzer entry for one whole connection: the input is everything a client sends, replayed into
// the server end of one connection, with the real application server object over the recording
// fake database behind it. Whatever arrives, the connection answers or ends; a crash, a sanitizer
// report, a leak or an input that does not finish is a finding.
//
// Handles start at 1 and dispatch ids are fixed, so a seed conversation (create the object, log in,
// run an operation) stays meaningful under mutation.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "appserver/catalog/Catalog.h"
#include "appserver/core/tests/TestSupport.h"
#include "host/config/ServerConfig.h"
#include "platform/com/ClassFactory.h"
#include "platform/db/fake/FakeDatabase.h"
#include "platform/registry/Registry.h"
#include "platform/rpc/RpcConnection.h"
#include "platform/rpc/Transport.h"
#include "tests/support/TempProgramFolder.h"

namespace {

using namespace quor;
namespace fake = db::fake;

using appserver::testing::In;
using appserver::testing::Out;

// Set up once for the whole run: a program folder of its own, the class registered for sockets,
// and a fake server that knows the master login, one account set and a few procedures.
struct World {
  World() {
    WriteServerConfig(config::kServerNameForConnection, "127.0.0.1");
    registry = std::make_unique<Registry>(folder.path() / "registry.dat");
    appserver::catalog::RegisterDataModuleServer(classes);
    appserver::catalog::UpdateRegistry(*registry, true, false);

    db->OnSql("master.dbo.xp_msver ProductVersion", appserver::testing::ServerVersionReply("10.50.1600.1"));
    db->AddDatabase("Acc1");
    db->Declare("AAAAAQX;1", {In("@OperatorID"), In("@CompanyID"), In("@szClientID"), In("@szWareID"),
                              Out("@szCodeName")},
                [](fake::ProcCall& c) {
                  c.SetOutput("@szCodeName", "编号-" + c.In("@szWareID").ToString());
                  c.SetReturn(Variant(int32_t{2}));
                });
    db->Declare("AAAAAPU;1", {In("@szSql")}, fake::ReturnsRows(fake::MakeRowset({"N"}, {{Variant(1)}}), 0));
  }

  testing::TempProgramFolder folder;
  std::shared_ptr<fake::FakeDatabase> db = std::make_shared<fake::FakeDatabase>();
  fake::DefaultDriverScope scope{db};
  std::unique_ptr<Registry> registry;
  com::ClassRegistry classes;
};

World& TheWorld() {
  static World* world = new World();  // lives to the end of the process, as the server's state does
  return *world;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  World& world = TheWorld();
  rpc::ConnectionOptions options;
  options.registeredOnly = true;
  // Small enough that a hostile length costs little, large enough for every seed.
  options.limits.maxBlockSize = 1u << 20;
  rpc::RpcConnection connection(rpc::MakeReplayTransport(std::vector<uint8_t>(data, data + size)), world.classes,
                                world.registry.get(), options);
  connection.Serve();
  // The fake's log would grow with every input.
  world.db->ClearLog();
  return 0;
}
