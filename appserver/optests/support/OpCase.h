// One call of a catalog operation against the recording fake, and everything a client and the
// database would see of it: the procedure text, every parameter sent (in order, with its variant
// kind), the out arguments afterwards, and which provider then serves the procedure's rows.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "appserver/catalog/Catalog.h"
#include "appserver/core/tests/TestSupport.h"
#include "platform/packet/DataPacket.h"

namespace quor::appserver::optests {

using namespace appserver::testing;
using Sent = std::vector<std::pair<std::string, Variant>>;

inline Variant I(int32_t v) { return Variant(v); }
inline Variant S(const char* v) { return Variant(v); }
inline Variant R(double v) { return Variant(v); }
inline com::Arg OutArg(Variant entry = {}) { return com::Arg::Ref(std::move(entry)); }

// The provider bound to a component, "" where no client fetches its rows.
inline std::string ProviderOf(Component c) {
  switch (c) {
    case Component::QueryProc: return "QueryProvider";
    case Component::VchProc: return "VchProvider";
    case Component::SubProc: return "SubProvider";
    case Component::QueryProc2: return "QueryProvider2";
    case Component::MemoProc: return "MemoProvider";
    case Component::BasicProc: return "BasicProvider";
    default: return "";
  }
}

// A procedure that sets the named outputs, then returns ret.
inline fake::ProcBody ReturnsAndSets(int32_t ret, Sent outs = {}) {
  return [ret, outs](fake::ProcCall& call) {
    for (const auto& [n, v] : outs) call.SetOutput(n, v);
    call.SetReturn(Variant(ret));
  };
}

struct OpCase {
  std::string label{};
  std::string operation{};
  std::vector<com::Arg> args{};
  std::string procedure{};  // the text the database must receive
  Component component = Component::QueryProc;
  std::string provider{};   // the provider that serves the rows; "" when the component has none
  Sent sent{};              // exactly what reaches the procedure, in order
  std::vector<std::string> outputs{};  // parameters the procedure declares as outputs
  fake::ProcBody body{};    // what the procedure does beside yielding one row naming itself
  std::vector<std::pair<size_t, Variant>> after{};  // out arguments by position after the call
  Variant ret{};            // the interface's return value (Value); Empty for most operations
  bool runs = true;         // false: only prepared; it runs when the rows are asked for
};

inline void PrintTo(const OpCase& c, std::ostream* os) { *os << c.label; }

// The common form of a query: every input, in interface order, carries a text of its own ("v0",
// "v1", ...) that must arrive in the procedure parameter named at its position; the out nRet comes
// last and receives the return value.
inline OpCase InOrder(std::string operation, std::string procedure, const std::vector<std::string>& targets,
                      int32_t returns, Component component = Component::QueryProc) {
  OpCase c{operation + " runs " + procedure, operation};
  c.procedure = std::move(procedure);
  c.component = component;
  c.provider = ProviderOf(component);
  for (size_t i = 0; i < targets.size(); ++i) {
    Variant v("v" + std::to_string(i));
    c.args.emplace_back(v);
    c.sent.emplace_back(targets[i], v);
  }
  c.args.push_back(OutArg(I(-99)));
  c.body = fake::Returns(returns);
  c.after = {{targets.size(), I(returns)}};
  return c;
}

// Declares the procedure with exactly the parameters the case expects, so that any other name the
// operation sends is refused by the database.
inline void Declare(fake::FakeDatabase& db, const OpCase& c) {
  std::vector<fake::ParamSpec> specs;
  for (const auto& [name, value] : c.sent) {
    bool output = false;
    for (const auto& o : c.outputs) output = output || o == name;
    specs.push_back(fake::ParamSpec{name, output ? db::ParamDirection::InputOutput : db::ParamDirection::Input,
                                    VarType::Variant});
  }
  fake::ProcBody body = c.body;
  db.Declare(c.procedure, specs, [body](fake::ProcCall& call) {
    call.SetRows(fake::MakeRowset({"Proc"}, {{Variant(call.procedure())}}));
    if (body) body(call);
  });
}

inline void RunCase(const OpCase& c) {
  catalog::InstallBuiltInCatalog();
  FakeServer server;
  Declare(*server.db, c);
  auto obj = server.NewObject();

  std::vector<com::Arg> args = c.args;
  const Outcome out = CallOp(*obj, c.operation, args);
  ASSERT_TRUE(out.ok()) << out.error;

  const auto executed = server.db->Calls(fake::CallKind::Execute);
  EXPECT_TRUE(server.db->Calls(fake::CallKind::Open).empty()) << "rows are fetched only on request";
  if (c.runs) {
    ASSERT_EQ(executed.size(), 1u);
    EXPECT_EQ(executed[0].target, c.procedure);
  } else {
    EXPECT_TRUE(executed.empty());
  }
  // The refreshed list starts with the return parameter, which the operation never sets.
  const std::vector<db::Parameter> params = c.runs ? executed[0].params : obj->Proc(c.component)->Params().items();
  ASSERT_EQ(params.size(), c.sent.size() + 1);
  EXPECT_EQ(params[0].name, "@RETURN_VALUE");
  EXPECT_TRUE(params[0].value.IsEmpty());
  for (size_t i = 0; i < c.sent.size(); ++i) {
    EXPECT_EQ(params[i + 1].name, c.sent[i].first) << "parameter " << i;
    EXPECT_EQ(params[i + 1].value, c.sent[i].second) << c.sent[i].first;
  }
  for (const auto& [index, value] : c.after) EXPECT_EQ(args.at(index).value, value) << "argument " << index;
  EXPECT_EQ(out.ret, c.ret);

  EXPECT_EQ(obj->Proc(c.component)->ProcedureName(), c.procedure);
  if (!c.provider.empty()) {
    std::vector<com::Arg> request{S(c.provider.c_str()), Variant()};
    const Outcome rows = CallOp(*obj, "AS_DataRequest", request);
    ASSERT_TRUE(rows.ok()) << rows.error;
    const auto packet = packet::VariantToDataPacket(rows.ret);
    ASSERT_EQ(packet.rows.size(), 1u);
    EXPECT_EQ(packet.rows[0].at(0), Variant(c.procedure));
  }
}

// Two operations on one component, the rows of the first never fetched: the provider runs the
// second again, with the values that operation set.
inline void RunOneAfterAnother(const OpCase& first, const OpCase& second) {
  catalog::InstallBuiltInCatalog();
  FakeServer server;
  Declare(*server.db, first);
  Declare(*server.db, second);
  auto obj = server.NewObject();
  for (const OpCase* c : {&first, &second}) {
    std::vector<com::Arg> args = c->args;
    const Outcome out = CallOp(*obj, c->operation, args);
    ASSERT_TRUE(out.ok()) << c->label << ": " << out.error;
  }
  std::vector<com::Arg> request{S(second.provider.c_str()), Variant()};
  const Outcome rows = CallOp(*obj, "AS_DataRequest", request);
  ASSERT_TRUE(rows.ok()) << rows.error;
  const auto packet = packet::VariantToDataPacket(rows.ret);
  ASSERT_EQ(packet.rows.size(), 1u);
  EXPECT_EQ(packet.rows[0].at(0), Variant(second.procedure));
  const fake::RecordedCall opened = server.db->LastCall();
  EXPECT_EQ(opened.kind, fake::CallKind::Open);
  for (const auto& [name, value] : second.sent) EXPECT_EQ(opened.Value(name), value) << name;
}

}  // namespace quor::appserver::optests
