// Helpers shared by the application server tests: a fake database reached by new connections, an
// object connected to it, and calls that report what a client would see.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "appserver/core/DataModuleServer.h"
#include "appserver/core/Runner.h"
#include "platform/com/Dispatch.h"
#include "platform/db/fake/FakeDatabase.h"

namespace quor {
inline void PrintTo(const Variant& v, std::ostream* os) { *os << v.DebugString(); }
}  // namespace quor

namespace quor::appserver::testing {

namespace fake = db::fake;

struct Outcome {
  com::HRESULT hr = com::S_OK;
  std::string error;
  Variant ret;
  bool ok() const { return com::Succeeded(hr); }
};

// Runs one parsed operation as the dispatcher would.
inline Outcome RunOp(TDataModuleServer& self, const Operation& op, std::vector<com::Arg>& args) {
  com::InvokeResult r = com::InvokeGuarded([&](Variant& ret) { RunOperation(self, op, args, ret); });
  return Outcome{r.hresult, r.errorText, r.returnValue};
}

// Calls a method by name through the object's dispatch table.
inline Outcome CallOp(TDataModuleServer& self, std::string_view name, std::vector<com::Arg>& args) {
  const int32_t id = self.GetIdOfName(name);
  if (id == com::kUnknownDispId) return Outcome{com::DISP_E_UNKNOWNNAME, "unknown " + std::string(name), {}};
  com::InvokeResult r = self.Invoke(id, args);
  return Outcome{r.hresult, r.errorText, r.returnValue};
}

// A procedure parameter the fake declares: input, or output (which SQL Server reports as in-out).
inline fake::ParamSpec In(std::string name, VarType type = VarType::OleStr) {
  return fake::ParamSpec{std::move(name), db::ParamDirection::Input, type};
}
inline fake::ParamSpec Out(std::string name, VarType type = VarType::OleStr) {
  return fake::ParamSpec{std::move(name), db::ParamDirection::InputOutput, type};
}

// What the server answers to "master.dbo.xp_msver ProductVersion", for the given version text.
inline fake::SqlBody ServerVersionReply(const char* version) {
  return fake::SqlRows(fake::MakeRowset({"Index", "Name", "Internal_Value", "Character_Value"},
                                        {{Variant(int32_t{2}), Variant("ProductVersion"), Variant(int32_t{655360}),
                                          Variant(version)}}));
}

// A fake database installed as the default driver, and an object whose connection is open on it.
class FakeServer {
 public:
  FakeServer() : db(std::make_shared<fake::FakeDatabase>()), scope_(db) {}
  std::unique_ptr<TDataModuleServer> NewObject(bool connect = true) {
    auto obj = std::make_unique<TDataModuleServer>();
    if (connect) obj->ADOConnection1.Open();
    return obj;
  }
  std::shared_ptr<fake::FakeDatabase> db;

 private:
  fake::DefaultDriverScope scope_;
};

}  // namespace quor::appserver::testing
