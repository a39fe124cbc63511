// Case builders of the finance operation tests, over the shared operation-case harness.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "appserver/optests/support/OpCase.h"

namespace quor::appserver::optests {

// The plain form: every input goes to its parameter as received, the return value comes back in the
// single result argument (the last one). Inputs alternate integers and texts so that a parameter that
// got the wrong argument shows.
inline OpCase Plain(std::string operation, std::string procedure, Component component,
                    std::initializer_list<const char*> params, int32_t ret) {
  OpCase c;
  c.label = operation;
  c.operation = std::move(operation);
  c.procedure = std::move(procedure);
  c.component = component;
  c.provider = ProviderOf(component);
  int i = 0;
  for (const char* p : params) {
    Variant v = i % 2 == 0 ? Variant(int32_t{100 + i}) : Variant("v" + std::to_string(i));
    c.args.emplace_back(v);
    c.sent.emplace_back(p, v);
    ++i;
  }
  c.args.push_back(OutArg(I(-7)));
  c.body = fake::Returns(ret);
  c.after = {{c.args.size() - 1, I(ret)}};
  return c;
}

// A call that fails: its message, the out arguments it leaves, and whether it reached the database.
struct FailureCase {
  std::string label;
  std::string operation;
  std::vector<com::Arg> args;
  std::string procedure;
  std::vector<fake::ParamSpec> params;
  fake::ProcBody body;
  std::string error;
  std::vector<std::pair<size_t, Variant>> after;  // out arguments keep their entry state
  bool reachesServer;
};
inline void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.label; }

inline void RunFailure(const FailureCase& c) {
  catalog::InstallBuiltInCatalog();
  FakeServer server;
  server.db->Declare(c.procedure, c.params, c.body);
  auto obj = server.NewObject();
  std::vector<com::Arg> args = c.args;
  const Outcome out = CallOp(*obj, c.operation, args);
  EXPECT_FALSE(out.ok());
  EXPECT_EQ(out.error, c.error);
  EXPECT_TRUE(out.ret.IsEmpty());
  for (const auto& [index, value] : c.after) EXPECT_EQ(args.at(index).value, value) << "argument " << index;
  EXPECT_EQ(server.db->Calls().empty(), !c.reachesServer);
}

inline const char* kNullInteger = "Could not convert variant of type (Null) into type (Integer)";
inline const char* kNullDouble = "Could not convert variant of type (Null) into type (Double)";
inline const char* kNullText = "Could not convert variant of type (Null) into type (OleStr)";

inline fake::ProcBody SetsNull(const char* name) {
  return [name](fake::ProcCall& c) { c.SetOutput(name, Variant::Null()); };
}

// A call refused before anything runs (argument count, an argument that does not convert) reaches
// no database, leaves every argument as the caller passed it, and the same object then serves the
// good call of `good`.
inline void ExpectRefusedThenServes(const OpCase& good, const std::vector<com::Arg>& bad, const std::string& error) {
  catalog::InstallBuiltInCatalog();
  FakeServer server;
  Declare(*server.db, good);
  auto obj = server.NewObject();

  std::vector<com::Arg> args = bad;
  const Outcome refused = CallOp(*obj, good.operation, args);
  EXPECT_FALSE(refused.ok());
  EXPECT_EQ(refused.error, error);
  EXPECT_TRUE(server.db->Calls().empty());
  ASSERT_EQ(args.size(), bad.size());
  for (size_t i = 0; i < args.size(); ++i) EXPECT_EQ(args[i].value, bad[i].value) << "argument " << i;

  args = good.args;
  const Outcome served = CallOp(*obj, good.operation, args);
  ASSERT_TRUE(served.ok()) << served.error;
  EXPECT_EQ(server.db->Calls(fake::CallKind::Execute).size(), good.runs ? 1u : 0u);
  for (const auto& [index, value] : good.after) EXPECT_EQ(args.at(index).value, value) << "argument " << index;
}

}  // namespace quor::appserver::optests
