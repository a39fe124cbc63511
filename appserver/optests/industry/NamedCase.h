// Rows of the plain form, written as their tables give them: every input is a distinct text that
// must reach the parameter of its own name ("Arg→@Other": that one; "Arg!": accepted and not sent),
// and the last argument, an integer out, receives the return value.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "appserver/optests/support/OpCase.h"

namespace quor::appserver::optests {

struct NamedCase {
  const char* operation;
  const char* procedure;
  Component component;
  std::vector<const char*> params;
};

inline OpCase ToOpCase(const NamedCase& n, int32_t ret) {
  OpCase c{std::string(n.operation) + " returns " + std::to_string(ret), n.operation, {}, n.procedure, n.component,
           ProviderOf(n.component)};
  static constexpr std::string_view kArrow = "→";
  for (std::string_view p : n.params) {
    const bool dropped = p.ends_with('!');
    if (dropped) p.remove_suffix(1);
    const size_t arrow = p.find(kArrow);
    const std::string arg(p.substr(0, arrow));
    const std::string target =
        arrow == std::string_view::npos ? "@" + arg : std::string(p.substr(arrow + kArrow.size()));
    const Variant value(arg + "·值");
    c.args.emplace_back(value);
    if (!dropped) c.sent.emplace_back(target, value);
  }
  c.args.push_back(OutArg(I(-7)));
  c.body = fake::Returns(ret);
  c.after = {{c.args.size() - 1, I(ret)}};
  return c;
}

// One case per row; the return values go round zero, negative and large positive codes.
template <size_t N>
std::vector<OpCase> NamedCases(const NamedCase (&rows)[N]) {
  static constexpr int32_t kReturns[] = {0, -3, 2147483647, 12};
  std::vector<OpCase> out;
  for (size_t i = 0; i < N; ++i) out.push_back(ToOpCase(rows[i], kReturns[i % 4]));
  return out;
}

// The row of a table by its operation's name.
template <size_t N>
const NamedCase& RowOf(const NamedCase (&rows)[N], std::string_view operation) {
  for (const NamedCase& r : rows) {
    if (operation == r.operation) return r;
  }
  throw std::invalid_argument("no row " + std::string(operation));
}

// The form with an id output: an integer out before the result, sent as 0 whatever the client holds
// and handed back from the procedure (which sets it to `set`, or leaves it alone when unset).
inline OpCase WithIdOutput(const NamedCase& n, const std::string& param, std::optional<int32_t> set) {
  OpCase c = ToOpCase(n, 3);
  c.label = std::string(n.operation) + (set ? " hands back the new id" : " gives 0 when the procedure sets no id");
  c.args.insert(c.args.end() - 1, OutArg(I(99)));
  c.sent.emplace_back(param, I(0));
  c.outputs.push_back(param);
  c.body = set ? ReturnsAndSets(3, {{param, Variant(std::to_string(*set))}}) : fake::Returns(3);
  c.after = {{c.args.size() - 2, I(set.value_or(0))}, {c.args.size() - 1, I(3)}};
  return c;
}

// Insert-or-update of a coded basic record: the mode as "I" or "U", the record's fields under their
// procedure names, and the new id sent empty and handed back.
inline OpCase ModeCase(const char* operation, const char* procedure, Variant mode, const char* sentMode) {
  return OpCase{std::string(operation) + " sends mode " + mode.DebugString() + " as " + sentMode,
                operation,
                {S("o"), S("c"), mode, I(17), S("全名"), S("编号"), S("备注"), S("QM"), I(4), OutArg(S("stale")),
                 OutArg()},
                procedure,
                Component::InsertProc,
                "",
                {{"@OperatorID", S("o")}, {"@CompanyID", S("c")}, {"@Mode", S(sentMode)}, {"@SelfID", I(17)},
                 {"@LongName", S("全名")}, {"@CodeName", S("编号")}, {"@Memo", S("备注")}, {"@Bopomofo", S("QM")},
                 {"@CurrRow", I(4)}, {"@NewSelfID", Variant()}},
                {"@NewSelfID"},
                ReturnsAndSets(1, {{"@NewSelfID", S("N0009")}}),
                {{9, S("N0009")}, {10, I(1)}}};
}

// A mode that is no number fails the call before anything runs; the new id stays cleared.
inline void ExpectModeRefused(const char* operation, const char* procedure) {
  catalog::InstallBuiltInCatalog();
  FakeServer server;
  Declare(*server.db, ModeCase(operation, procedure, I(0), "I"));
  auto obj = server.NewObject();
  std::vector<com::Arg> args{S("o"), S("c"), S("abc"), I(17), S("n"), S("u"), S("m"), S("p"), I(4),
                             OutArg(S("stale")), OutArg(I(-7))};
  const Outcome out = CallOp(*obj, operation, args);
  EXPECT_FALSE(out.ok()) << operation;
  EXPECT_NE(out.error.find("Could not convert variant"), std::string::npos) << out.error;
  EXPECT_TRUE(server.db->Calls(fake::CallKind::Execute).empty()) << operation;
  EXPECT_TRUE(args[9].value.IsEmpty()) << operation;
  EXPECT_EQ(args[10].value, I(-7)) << operation;
}

// On a server whose return parameter has the old name, the rows that read "@RETURN_VALUE" by its
// fixed name fail naming it, while a plain row still works.
template <size_t N>
void ExpectFixedNameRowsFailOnAnOldServer(const NamedCase (&fixed)[N], const NamedCase& plain) {
  catalog::InstallBuiltInCatalog();
  FakeServer server;
  server.db->SetReturnParameterName("RETURN_VALUE");
  for (const NamedCase& n : fixed) Declare(*server.db, ToOpCase(n, 2));
  OpCase ok = ToOpCase(plain, 2);
  Declare(*server.db, ok);
  auto obj = server.NewObject();
  obj->MutableConnected().returnValueName = "RETURN_VALUE";
  for (const NamedCase& n : fixed) {
    OpCase c = ToOpCase(n, 2);
    EXPECT_EQ(CallOp(*obj, c.operation, c.args).error, "Parameter '@RETURN_VALUE' not found") << c.operation;
    EXPECT_EQ(c.args.back().value, I(-7)) << c.operation;
  }
  const Outcome out = CallOp(*obj, ok.operation, ok.args);
  ASSERT_TRUE(out.ok()) << out.error;
  EXPECT_EQ(ok.args.back().value, I(2));
}

// Defined once, instantiated by each table's file.
class PlainRows : public ::testing::TestWithParam<OpCase> {};

}  // namespace quor::appserver::optests
