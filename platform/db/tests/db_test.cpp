// The database components over the recording fake, and the fake's own contract.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "platform/db/Database.h"
#include "platform/db/fake/FakeDatabase.h"
#include "tests/support/Gate.h"

namespace quor {
// Found by GoogleTest through argument-dependent lookup, so it has to stand in Variant's own
// namespace; in the unnamed namespace below, a failed comparison would not print DebugString.
void PrintTo(const Variant& v, std::ostream* os) { *os << v.DebugString(); }
}  // namespace quor

namespace quor::db {
namespace {

using fake::CallKind;
using fake::FakeDatabase;
using fake::FakeDriver;
using fake::ParamSpec;
using fake::ProcCall;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr auto In = ParamDirection::Input;
constexpr auto Out = ParamDirection::Output;
constexpr auto InOut = ParamDirection::InputOutput;
constexpr auto Ret = ParamDirection::ReturnValue;

// Runs f and hands back the text of the E it throws, so a check on an error's wording fits in one
// comparison. If nothing is thrown, the placeholder makes that comparison fail with a readable
// value. An exception of another type is not caught here and fails the test by itself. E is named
// by the caller, F is deduced.
template <typename E, typename F>
std::string MessageOf(F&& f) {
  try {
    f();
  } catch (const E& e) {
    return e.what();
  }
  return "<no exception>";
}

// Gives each test a fake server of its own and one connection already logged in to master. That
// login counts: a test that opens one more connection sees two entries in Connects() and two open
// sessions, and the fixture's session is number 1 in the log.
class DbTest : public ::testing::Test {
 protected:
  DbTest() : db(std::make_shared<FakeDatabase>()), conn(std::make_shared<FakeDriver>(db)) {
    conn.Properties().initialCatalog = "master";
    conn.Open();
  }

  // What every operation does before it sets values: close, clear, name, refresh.
  void Prepare(StoredProc& proc, const std::string& name) {
    proc.Close();
    proc.Params().Clear();
    proc.SetProcedureName(name);
    // Called without an argument, so a kept description may serve: preparing the same procedure
    // twice on one connection need not send a second describe. The tests on kept descriptions rely
    // on this.
    proc.RefreshParameters();
  }

  // Declared ahead of conn because members are initialized in this order and conn's driver is
  // built from db.
  std::shared_ptr<FakeDatabase> db;
  Connection conn;
};

// ---- Parameters and refresh ----

TEST_F(DbTest, RefreshPutsTheReturnParameterFirst) {
  // An empty serverReturnName leaves the fake's own name for the return parameter,
  // "@RETURN_VALUE", in place.
  struct Case {
    const char* what;
    std::vector<ParamSpec> declared;
    std::string serverReturnName;
    std::vector<std::string> expected;
  };
  // In the third case the procedure declares its return parameter itself, after @A. It must move
  // to the front and take the place of the default one, so two names are expected and not three.
  const std::vector<Case> cases = {
      {"default return parameter", {{"@A"}, {"@B", Out, VarType::Integer}}, "", {"@RETURN_VALUE", "@A", "@B"}},
      {"old server's name", {{"@A"}}, "RETURN_VALUE", {"RETURN_VALUE", "@A"}},
      {"declared last, described first", {{"@A"}, {"RETURN_VALUE", Ret, VarType::Integer}}, "",
       {"RETURN_VALUE", "@A"}},
      {"no parameters", {}, "", {"@RETURN_VALUE"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A database for each case, because both the return parameter's name and the declaration of
    // P;1 would otherwise carry over into the next one.
    auto fresh = std::make_shared<FakeDatabase>();
    if (!c.serverReturnName.empty()) fresh->SetReturnParameterName(c.serverReturnName);
    fresh->Declare("P;1", c.declared);
    Connection cn(std::make_shared<FakeDriver>(fresh));
    cn.Open();
    StoredProc proc(cn);
    proc.SetProcedureName("P;1");
    // Must be gone after the refresh: the description replaces the list and is not appended to it.
    proc.Params().Add(Parameter{"@Stale"});
    proc.RefreshParameters();
    std::vector<std::string> names;
    for (const auto& p : proc.Params()) names.push_back(p.name);
    EXPECT_EQ(names, c.expected);
    // Whatever its name and wherever it was declared, index 0 is the integer return value. Other
    // tests read Params()[0] on the strength of this.
    EXPECT_EQ(proc.Params()[0].direction, Ret);
    EXPECT_EQ(proc.Params()[0].dataType, VarType::Integer);
  }
}

// The return parameter takes index 0, so the three declared ones are found at 1 to 3 and the list
// has four entries.
TEST_F(DbTest, RefreshCarriesDeclaredDirectionsAndTypes) {
  db->Declare("AAAAASN;1", {{"@OperatorID", In, VarType::OleStr, 20},
                            {"@Qty", InOut, VarType::Double},
                            {"@NewSelfID", Out, VarType::Integer}});
  StoredProc proc(conn);
  Prepare(proc, "AAAAASN;1");
  ASSERT_EQ(proc.Params().size(), 4u);
  EXPECT_EQ(proc.Params()[1].size, 20);
  EXPECT_EQ(proc.Params()[2].direction, InOut);
  EXPECT_EQ(proc.Params()[2].dataType, VarType::Double);
  EXPECT_EQ(proc.Params()[3].direction, Out);
  // A refresh leaves the value Empty, which is not the same as Null: Null is what an output the
  // procedure never set comes back as.
  EXPECT_TRUE(proc.Params()[3].value.IsEmpty());
}

// Index 0 is the return parameter, so @OperatorID is at 1 and @会员 at 2. Comparing addresses shows
// that the lookup yields the element in the list itself, which is why assigning through it changes
// what is sent.
TEST_F(DbTest, ParamByNameIgnoresCaseAndNamesTheMissingParameterAsGiven) {
  db->Declare("P;1", {{"@OperatorID"}, {"@会员"}});
  StoredProc proc(conn);
  Prepare(proc, "P;1");
  proc.ParamByName("@operatorid").value = Variant("7");
  EXPECT_EQ(proc.Params()[1].value, Variant("7"));
  EXPECT_EQ(&proc.ParamByName("@OPERATORID"), &proc.Params()[1]);
  EXPECT_EQ(&proc.ParamByName("@会员"), &proc.Params()[2]);
  // The two lookups differ on a missing name: Find gives a null pointer, ParamByName throws.
  EXPECT_EQ(proc.Params().Find("@Nope"), nullptr);

  try {
    proc.ParamByName("@NoSuchPARAM");
    FAIL() << "no error";
  } catch (const DbError& e) {
    EXPECT_STREQ(e.what(), "Parameter '@NoSuchPARAM' not found");
  }
  // The const overload has to report the missing name in the same words.
  const Parameters& constParams = proc.Params();
  EXPECT_EQ(MessageOf<DbError>([&] { constParams.ParamByName("X"); }), "Parameter 'X' not found");
}

// ---- Kept descriptions ----

TEST_F(DbTest, ARepeatedCallDescribesOnceUntilProceduresMayHaveChanged) {
  db->Declare("P;1", {{"@A", In, VarType::Integer}}, fake::Returns(1));
  StoredProc proc(conn);
  // One whole operation as the program does it. The value is set after the refresh, since Clear
  // has emptied the list and ParamByName finds @A only once the description has filled it again.
  auto run = [&](Description how = Description::Kept) {
    proc.Close();
    proc.Params().Clear();
    proc.SetProcedureName("P;1");
    proc.RefreshParameters(how);
    proc.ParamByName("@A").value = Variant(5);
    proc.ExecProc();
  };
  auto describes = [&] { return db->Calls(CallKind::Describe).size(); };
  for (int i = 0; i < 3; ++i) run();
  // Three rounds cost one describe and three calls. CallsTo counts the calls of the procedure and
  // leaves the describe out.
  EXPECT_EQ(describes(), 1u);
  EXPECT_EQ(db->CallsTo("P;1").size(), 3u);
  EXPECT_EQ(conn.KeptDescriptions(), 1u);

  // Each step must make the connection forget what it kept. The third one goes through another
  // Connection with a driver object of its own, so the notice may not stay with the connection
  // that gives it.
  const struct {
    const char* what;
    std::function<void()> step;
  } drops[] = {
      {"another database", [&] { conn.SetDefaultDatabase("QuorDB_BZ"); }},
      {"this connection's notice", [&] { conn.ProceduresMayHaveChanged(); }},
      {"another connection's notice", [&] {
         Connection other(std::make_shared<FakeDriver>(db));
         other.Open();
         other.ProceduresMayHaveChanged();
       }},
      {"a new login", [&] { conn.Open(); }},
  };
  for (const auto& d : drops) {
    SCOPED_TRACE(d.what);
    // Counted from here because the log keeps growing over the steps. Of the two runs after a
    // step, the first has to describe again and the second has to use what the first one kept.
    const size_t before = describes();
    d.step();
    run();
    run();
    EXPECT_EQ(describes(), before + 1) << "described again once, then kept";
  }
  const size_t before = describes();
  // The loop's last run left a valid description behind, so the extra describe can only come from
  // asking for a fresh one.
  run(Description::Fresh);
  EXPECT_EQ(describes(), before + 1) << "a fresh description is always asked for";
}

// The procedure is declared anew without any notice, so the connection goes on with the old
// description of @A and @B. The cases differ in where that shows: not at all, when a name is
// looked up, or when the server refuses the call.
TEST_F(DbTest, AProcedureChangedBehindTheServersBackIsCalledByNameAfterOneRetry) {
  struct Case {
    const char* what;
    std::vector<ParamSpec> changed;
    std::vector<std::pair<std::string, Variant>> set;  // what the second caller sets, by name
    std::vector<std::string> trace;                      // the second call's requests
    std::vector<std::pair<std::string, Variant>> received;
  };
  // Reordered: the names still fit and values travel by name, so one execute is enough. Renamed:
  // looking up @C in the kept list fails, which brings the describe before the execute. Added and
  // removed: the caller notices nothing, the first execute is refused, and the second follows a
  // new description. There @D arrives as an empty Variant, while the value set for @B is dropped.
  const std::vector<Case> cases = {
      {"reordered", {{"@B", In, VarType::OleStr}, {"@A", In, VarType::Integer}},
       {{"@A", Variant(2)}, {"@B", Variant("y")}}, {"execute P;1"},
       {{"@A", Variant(2)}, {"@B", Variant("y")}}},
      {"renamed", {{"@A", In, VarType::Integer}, {"@C", In, VarType::OleStr}},
       {{"@A", Variant(3)}, {"@C", Variant("z")}}, {"describe P;1", "execute P;1"},
       {{"@A", Variant(3)}, {"@C", Variant("z")}}},
      {"added, not known to the caller", {{"@A", In, VarType::Integer}, {"@B", In, VarType::OleStr}, {"@D", In, VarType::Integer}},
       {{"@A", Variant(4)}, {"@B", Variant("w")}}, {"execute P;1", "describe P;1", "execute P;1"},
       {{"@A", Variant(4)}, {"@B", Variant("w")}, {"@D", Variant()}}},
      {"removed", {{"@A", In, VarType::Integer}},
       {{"@A", Variant(6)}, {"@B", Variant("gone")}}, {"execute P;1", "describe P;1", "execute P;1"},
       {{"@A", Variant(6)}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto fresh = std::make_shared<FakeDatabase>();
    std::vector<Parameter> seen;
    // Keeps what the procedure body was given, which is the server's view of the call and not the
    // component's list.
    auto body = [&](ProcCall& call) { seen = call.params(); };
    fresh->Declare("P;1", {{"@A", In, VarType::Integer}, {"@B", In, VarType::OleStr}}, body);
    Connection cn(std::make_shared<FakeDriver>(fresh));
    cn.Open();
    StoredProc proc(cn);
    Prepare(proc, "P;1");
    proc.ParamByName("@A").value = Variant(1);
    proc.ParamByName("@B").value = Variant("x");
    // Succeeds with the first declaration and leaves its description kept on the connection.
    proc.ExecProc();

    // Same name and body, other parameters, and on purpose no ProceduresMayHaveChanged: with it
    // the next Prepare would describe again and the stale path would not be reached.
    fresh->Declare("P;1", c.changed, body);
    // Leaves only the second call's requests for the comparison with c.trace.
    fresh->ClearLog();
    Prepare(proc, "P;1");
    for (const auto& [name, value] : c.set) proc.ParamByName(name).value = value;
    proc.ExecProc();
    EXPECT_EQ(fresh->Trace(), c.trace);
    std::vector<std::pair<std::string, Variant>> received;
    for (const auto& p : seen) {
      if (p.direction != Ret) received.emplace_back(p.name, p.value);
    }
    // Sorted by name because the order received follows the description in use, and the cases are
    // about which value reaches which name.
    std::sort(received.begin(), received.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    EXPECT_EQ(received, c.received);
  }
}

// A retry runs the procedure a second time, so it is allowed only for errors that refuse the
// parameters. An error raised by the procedure itself has to reach the caller after one execute.
TEST_F(DbTest, OnlyARefusalOfTheParametersIsRetriedAndOnlyOnce) {
  struct Case {
    const char* what;
    std::string state;
    int32_t native;
    std::vector<std::string> trace;
  };
  // The SQLSTATE alone does not decide: 42000 is retried with native code 8145 but not with 50000.
  // For 42883 the native code is 0, so there the state has to be enough. In both retried cases the
  // second execute is refused as well, and the trace ends there.
  const Case cases[] = {
      {"procedure's own error", "42000", 50000, {"execute P;1"}},
      {"conversion inside the procedure", "22018", 8114, {"execute P;1"}},
      {"parameter refused every time", "42000", 8145, {"execute P;1", "describe P;1", "execute P;1"}},
      {"PostgreSQL: no such signature", "42883", 0, {"execute P;1", "describe P;1", "execute P;1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Puts back a version that succeeds, since the case before left P;1 failing.
    db->Declare("P;1", {{"@A", In, VarType::Integer}});
    StoredProc proc(conn);
    // Forgets the description kept by the case before, so that every case starts from the same
    // state.
    conn.ProceduresMayHaveChanged();
    Prepare(proc, "P;1");
    proc.ExecProc();  // kept from here on
    // The parameters stay the same and only the outcome changes, so the trace depends on nothing
    // but the error's codes.
    db->Declare("P;1", {{"@A", In, VarType::Integer}}, fake::Fails("refused", c.state, c.native));
    db->ClearLog();
    // Uses the kept description. This matters: had it described anew, a refusal could not be put
    // down to an old description and no retry would follow.
    Prepare(proc, "P;1");
    EXPECT_THROW(proc.ExecProc(), DbError);
    EXPECT_EQ(db->Trace(), c.trace);
  }
  // A description asked for just now is not asked for again.
  db->ClearLog();
  // P;1 still fails with the last case's 42883, which was retried above. The only difference here
  // is the fresh description, and with it the error comes through after one execute.
  StoredProc proc(conn);
  proc.SetProcedureName("P;1");
  proc.RefreshParameters(Description::Fresh);
  EXPECT_THROW(proc.ExecProc(), DbError);
  EXPECT_EQ(db->Trace(), (std::vector<std::string>{"describe P;1", "execute P;1"}));
}

// The whole name has to match: "Character" is only the beginning of a column's name and gives -1,
// as does an empty name. The lookup needs no rows.
TEST(RowsetTest, ColumnIndexIgnoresCase) {
  Rowset rows = fake::MakeRowset({"ID", "Character_Value", "名称"}, {});
  EXPECT_EQ(rows.ColumnIndex("id"), 0);
  EXPECT_EQ(rows.ColumnIndex("CHARACTER_VALUE"), 1);
  EXPECT_EQ(rows.ColumnIndex("名称"), 2);
  EXPECT_EQ(rows.ColumnIndex("Character"), -1);
  EXPECT_EQ(rows.ColumnIndex(""), -1);
}

// ---- Calling ----

TEST_F(DbTest, OutputsInOutsAndReturnAreCopiedBack) {
  // The body leaves @Echo and @Unset alone on purpose, to show what an in-out and an output
  // parameter hold when the procedure does not write them.
  db->Declare("P;1",
              {{"@A", In, VarType::Integer}, {"@Echo", InOut, VarType::Integer}, {"@Set", InOut, VarType::OleStr},
               {"@NewSelfID", Out, VarType::Integer}, {"@Unset", Out, VarType::OleStr}},
              [](ProcCall& c) {
                c.SetOutput("@Set", Variant("changed"));
                c.SetOutput("@NewSelfID", Variant("42"));  // the server converts to the declared type
                c.SetReturn(Variant(c.In("@A").ToInt32() + 1));
              });
  StoredProc proc(conn);
  Prepare(proc, "P;1");
  proc.ParamByName("@A").value = Variant(int32_t{9});
  proc.ParamByName("@Echo").value = Variant(int32_t{5});
  proc.ParamByName("@Set").value = Variant("before");
  proc.ParamByName("@NewSelfID").value = Variant("");
  proc.ExecProc();
  // The body returns @A + 1, so 9 comes back as 10.
  EXPECT_EQ(proc.ParamByName("@RETURN_VALUE").value, Variant(int32_t{10}));
  EXPECT_EQ(proc.ParamByName("@A").value, Variant(int32_t{9}));
  // An in-out parameter that was not written keeps the value sent, 5. The unwritten output @Unset
  // becomes Null instead.
  EXPECT_EQ(proc.ParamByName("@Echo").value, Variant(int32_t{5}));
  EXPECT_EQ(proc.ParamByName("@Set").value, Variant("changed"));
  // Sent as an empty string and set by the body as the string "42", it comes back as the integer
  // 42 because @NewSelfID is declared Integer.
  EXPECT_EQ(proc.ParamByName("@NewSelfID").value, Variant(int32_t{42}));
  EXPECT_TRUE(proc.ParamByName("@Unset").value.IsNull());
  EXPECT_FALSE(proc.Active());
}

// Both ways of leaving the return value open, no body at all and a body that sets Null, must give
// the integer 0, so callers can compare the result without checking for Null first.
TEST_F(DbTest, AProcedureThatSetsNoReturnValueReturnsZero) {
  db->Declare("NoBody;1", {});
  db->Declare("NullReturn;1", {}, [](ProcCall& c) { c.SetReturn(Variant::Null()); });
  for (const char* name : {"NoBody;1", "NullReturn;1"}) {
    SCOPED_TRACE(name);
    StoredProc proc(conn);
    Prepare(proc, name);
    proc.ExecProc();
    EXPECT_EQ(proc.Params()[0].value, Variant(int32_t{0}));
  }
}

TEST_F(DbTest, OpenKeepsRowsAndASecondOpenRunsAgainWithTheSameValues) {
  // Counts the executions. The number goes into the row returned, so the rows themselves tell
  // which run they came from.
  std::atomic<int> runs{0};
  db->Declare("Q;1", {{"@Key"}}, [&](ProcCall& c) {
    const int run = ++runs;
    c.SetRows(fake::MakeRowset({"Key", "Run"}, {{c.In("@Key"), Variant(int32_t{run})}}));
  });
  StoredProc proc(conn);
  Prepare(proc, "Q;1");
  proc.ParamByName("@Key").value = Variant("甲");
  proc.Open();
  ASSERT_TRUE(proc.Active());
  EXPECT_EQ(proc.Rows().rows.at(0).at(1), Variant(int32_t{1}));

  // A provider finding the component closed opens it again; the procedure runs with the same values.
  proc.Close();
  // Closing drops the rows, and reading them afterwards is an error and not an empty rowset.
  EXPECT_THROW(proc.Rows(), DbError);
  proc.Open();
  // Opening an already active component runs the procedure once more. With the first Open and the
  // one just before, this is run 3, the number expected in the row.
  proc.Open();
  EXPECT_EQ(proc.Rows().rows.at(0).at(1), Variant(int32_t{3}));
  EXPECT_EQ(proc.Rows().rows.at(0).at(0), Variant("甲"));

  // Nobody set @Key again after the first Open, yet all three requests must carry it: neither
  // Close nor a repeated Open may clear the parameters.
  auto calls = db->CallsTo("Q;1");
  ASSERT_EQ(calls.size(), 3u);
  for (const auto& c : calls) {
    EXPECT_EQ(c.kind, CallKind::Open);
    EXPECT_EQ(c.Value("@Key"), Variant("甲"));
  }
}

TEST_F(DbTest, OpenWithoutRowsIsNoResultSetButOutputsArrive) {
  db->Declare("P;1", {{"@Out", Out, VarType::Integer}}, [](ProcCall& c) {
    c.SetOutput("@Out", Variant(int32_t{3}));
    c.SetReturn(Variant(int32_t{8}));
  });
  StoredProc proc(conn);
  Prepare(proc, "P;1");
  // The procedure itself succeeded, so its output 3 and return value 8 are copied back although
  // Open throws. A server error is different: there the parameters stay as the caller left them.
  EXPECT_THROW(proc.Open(), NoResultSetError);
  EXPECT_FALSE(proc.Active());
  EXPECT_EQ(proc.ParamByName("@Out").value, Variant(int32_t{3}));
  EXPECT_EQ(proc.Params()[0].value, Variant(int32_t{8}));
}

// The procedure does return a row, but ExecProc runs it for its outputs only. The rows of the
// earlier Open must not stay readable either, or they would pass for the result of the later call.
TEST_F(DbTest, ExecProcDropsRowsAndClosesAnOpenComponent) {
  db->Declare("Q;1", {}, fake::ReturnsRows(fake::MakeRowset({"A"}, {{Variant(int32_t{1})}})));
  StoredProc proc(conn);
  Prepare(proc, "Q;1");
  proc.Open();
  proc.ExecProc();
  EXPECT_FALSE(proc.Active());
  EXPECT_THROW(proc.Rows(), DbError);
  EXPECT_EQ(db->LastCall().kind, CallKind::Execute);
}

TEST_F(DbTest, ComponentIsUsableAfterAFailedExecute) {
  std::atomic<int> calls{0};
  // Fails on the first call only, so the same component can be tried again against the same
  // declaration.
  db->Declare("P;1", {{"@X", InOut, VarType::Integer}}, [&](ProcCall& c) {
    if (++calls == 1) {
      c.SetOutput("@X", Variant(int32_t{99}));  // written before the failure: must not reach the caller
      c.Fail("余额不足", "42000", 50001);
    }
    c.SetReturn(Variant(int32_t{1}));
  });
  StoredProc proc(conn);
  Prepare(proc, "P;1");
  proc.ParamByName("@X").value = Variant(int32_t{5});
  try {
    proc.ExecProc();
    FAIL() << "no error";
  } catch (const DbError& e) {
    EXPECT_STREQ(e.what(), "余额不足");
    EXPECT_EQ(e.nativeCode(), 50001);
  }
  // After the failure @X still holds the 5 that was sent, not the 99 the body wrote, and the
  // return value is still Empty as the refresh left it. The caller can repeat the call without
  // setting anything again.
  EXPECT_EQ(proc.ParamByName("@X").value, Variant(int32_t{5}));
  EXPECT_TRUE(proc.Params()[0].value.IsEmpty());

  // Repeats the call on the same component without preparing it first; the round after it goes
  // through the full sequence again.
  proc.ExecProc();
  EXPECT_EQ(proc.Params()[0].value, Variant(int32_t{1}));
  Prepare(proc, "P;1");
  proc.ParamByName("@X").value = Variant(int32_t{6});
  proc.ExecProc();
  EXPECT_EQ(db->LastCallTo("P;1").Value("@X"), Variant(int32_t{6}));
  // The failed call stays in the log with its error text, ahead of the two that succeeded.
  EXPECT_EQ(db->CallsTo("P;1").at(0).error, "余额不足");
}

// The missing name is noticed before anything is sent, which is why the log stays empty.
TEST_F(DbTest, ProcedureNameIsRequired) {
  StoredProc proc(conn);
  EXPECT_THROW(proc.RefreshParameters(), DbError);
  EXPECT_THROW(proc.ExecProc(), DbError);
  EXPECT_THROW(proc.Open(), DbError);
  EXPECT_TRUE(db->Calls().empty());
}

// ---- Procedure lookup and what the fake server refuses ----

TEST_F(DbTest, ProcedureTextIsLookedUpExactly) {
  // One procedure is declared with ";1" and one without, to show that the suffix is part of the
  // text looked up and is neither added nor removed. Case and a trailing space count too, unlike
  // parameter names, where case is ignored.
  db->Declare("AAAAASN;1", {});
  db->Declare("AccVoucher", {});
  struct Case {
    const char* text;
    bool found;
  };
  for (const Case& c : {Case{"AAAAASN;1", true}, Case{"AAAAASN", false}, Case{"aaaaasn;1", false},
                        Case{"AccVoucher", true}, Case{"AccVoucher;1", false}, Case{"AAAAASN;1 ", false}}) {
    SCOPED_TRACE(c.text);
    StoredProc proc(conn);
    proc.SetProcedureName(c.text);
    if (c.found) {
      EXPECT_NO_THROW(proc.RefreshParameters());
    } else {
      EXPECT_EQ(MessageOf<DbError>([&] { proc.RefreshParameters(); }),
                std::string("Could not find stored procedure '") + c.text + "'.");
      // Executing without a refresh is refused as well, so a wrong name cannot slip through by
      // skipping the description.
      EXPECT_THROW(proc.ExecProc(), DbError);
    }
  }
}

TEST_F(DbTest, FakeRefusesWhatTheServerWould) {
  db->Declare("P;1", {{"@Need", In, VarType::Integer}, {"@Opt", Out}});
  struct Case {
    const char* what;
    std::vector<Parameter> sent;
    std::string message;
  };
  // Each case has a single fault: the first supplies @Need so that only @Other can be refused, the
  // second sends just the output. The third expects the message to name the type of the value that
  // would not convert.
  const std::vector<Case> cases = {
      {"unknown name", {{"@Need", In, VarType::Integer, 0, 0, 0, Variant(int32_t{1})}, {"@Other"}},
       "@Other is not a parameter for procedure P;1."},
      {"missing input", {{"@Opt", Out}}, "Procedure or function 'P;1' expects parameter '@Need', which was not supplied."},
      {"value does not convert", {{"@Need", In, VarType::Integer, 0, 0, 0, Variant("abc")}}, "OleStr"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A copy, because CallProcedure takes the list by reference and may write outputs into it,
    // while the cases are const. The session is called directly since StoredProc would take its
    // parameters from the description.
    std::vector<Parameter> params = c.sent;
    EXPECT_THAT(MessageOf<DbError>([&] { conn.session().CallProcedure("P;1", params, false, 30); }),
                HasSubstr(c.message));
    // Refused calls are logged as well, with their error.
    EXPECT_FALSE(db->LastCall().error.empty());
  }
  // Values are not converted on the way in: the body and the log see what was sent.
  std::vector<Parameter> ok = {{"@Need", In, VarType::Integer, 0, 0, 0, Variant("12")}};
  conn.session().CallProcedure("P;1", ok, false, 30);
  EXPECT_EQ(db->LastCall().Value("@Need"), Variant("12"));
}

TEST_F(DbTest, DatabaseScopedProcedureIsFoundOnlyThere) {
  db->AddDatabase("QuorDB_BZ");
  // Declared for this one database, so the same name has to be unknown while the connection is in
  // master.
  db->DeclareIn("QuorDB_BZ", "AAAAAPU;1", {{"@szSql"}}, fake::Returns(3));
  StoredProc proc(conn);
  proc.SetProcedureName("AAAAAPU;1");
  EXPECT_THROW(proc.RefreshParameters(), DbError);  // still in master
  // Given in lower case and reported back as "QuorDB_BZ", the spelling under which it was added.
  // The log uses that spelling too.
  conn.SetDefaultDatabase("quordb_bz");
  EXPECT_EQ(conn.DefaultDatabase(), "QuorDB_BZ");
  proc.RefreshParameters();
  proc.ExecProc();
  EXPECT_EQ(proc.Params()[0].value, Variant(int32_t{3}));
  EXPECT_EQ(db->LastCall().database, "QuorDB_BZ");
}

// ---- Query ----

TEST_F(DbTest, QueryOpenGivesRowsAndFieldByName) {
  // The rule answers this exact text. FieldByName then reads the row returned, ignoring case in
  // the column's name, and fails once the query is closed.
  db->OnSql("master.dbo.xp_msver ProductVersion",
            fake::SqlRows(fake::MakeRowset({"Index", "Name", "Internal_Value", "Character_Value"},
                                           {{Variant(int32_t{2}), Variant("ProductVersion"), Variant(int32_t{524288}),
                                             Variant("7.00.623")}})));
  Query q(conn);
  q.SetSql("master.dbo.xp_msver ProductVersion");
  q.Open();
  EXPECT_TRUE(q.Active());
  EXPECT_EQ(q.FieldByName("character_value"), Variant("7.00.623"));
  EXPECT_EQ(MessageOf<DbError>([&] { q.FieldByName("Nope"); }), "Field 'Nope' not found");
  q.Close();
  EXPECT_THROW(q.FieldByName("Name"), DbError);
}

TEST_F(DbTest, QueryNoResultSetIsDistinctFromAServerError) {
  db->OnSql("select broken", fake::SqlError("Incorrect syntax near 'broken'.", "42000", 102));
  Query q(conn);
  q.SetSql("update T set A = 1");  // unmatched: succeeds without a result set
  EXPECT_THROW(q.Open(), NoResultSetError);
  EXPECT_FALSE(q.Active());

  q.SetSql("select broken");
  try {
    q.Open();
    FAIL() << "no error";
  } catch (const NoResultSetError&) {
    FAIL() << "a server error reported as no result set";
  } catch (const DbError& e) {
    EXPECT_STREQ(e.what(), "Incorrect syntax near 'broken'.");
    EXPECT_EQ(e.nativeCode(), 102);
  }
  // Only the update is listed: "select broken" had a rule, and being answered with an error still
  // counts as matched.
  EXPECT_THAT(db->UnmatchedSql(), ElementsAre("update T set A = 1"));
}

TEST_F(DbTest, QueryExecSqlReportsRowsAffectedAndBindsValuesInOrder) {
  // The pattern is tied to the start of the statement only, so the rest of the text does not have
  // to be repeated here. The brackets are escaped because the table name contains them literally.
  db->OnSqlMatching(R"(^delete from \[AAAAAFT\])", fake::SqlNoRows(4));
  Query q(conn);
  q.commandTimeout = 77;
  q.SetSql("delete from [AAAAAFT] where ID = ? and Name = ?");
  // The values have no names; the first goes to the first question mark, the second to the next.
  q.Params() = {Variant(int32_t{5}), Variant("货品")};
  EXPECT_EQ(q.ExecSql(), 4);
  const auto call = db->LastCall();
  EXPECT_EQ(call.kind, CallKind::Sql);
  EXPECT_FALSE(call.wantRows);
  EXPECT_EQ(call.timeoutSeconds, 77);
  EXPECT_THAT(call.sqlParams, ElementsAre(Variant(int32_t{5}), Variant("货品")));

  // Empty text is refused by both ways of running a query.
  q.SetSql("");
  EXPECT_THROW(q.ExecSql(), DbError);
  EXPECT_THROW(q.Open(), DbError);
}

// The rules are added from the widest to the narrowest, and the last one added that fits wins.
// "select * from AAAAAFT" fits all three and gets "exact"; "select 1 from AAAAAFT" fits the first
// two and gets "predicate"; "SELECT 1" fits only the pattern, which ignores case.
TEST_F(DbTest, NewestMatchingSqlRuleAnswers) {
  db->OnSqlMatching(std::regex("^select", std::regex::icase), fake::SqlRows(fake::MakeRowset({"A"}, {{Variant("regex")}})));
  db->OnSqlIf([](const std::string& s) { return s.find("AAAAAFT") != std::string::npos; },
              fake::SqlRows(fake::MakeRowset({"A"}, {{Variant("predicate")}})));
  db->OnSql("select * from AAAAAFT", fake::SqlRows(fake::MakeRowset({"A"}, {{Variant("exact")}})));
  struct Case {
    const char* sql;
    const char* answer;
  };
  for (const Case& c : {Case{"select * from AAAAAFT", "exact"}, Case{"select 1 from AAAAAFT", "predicate"},
                        Case{"SELECT 1", "regex"}}) {
    SCOPED_TRACE(c.sql);
    Query q(conn);
    q.SetSql(c.sql);
    q.Open();
    EXPECT_EQ(q.FieldByName("A"), Variant(c.answer));
  }
  EXPECT_TRUE(db->UnmatchedSql().empty());
  // Replaces the default answer for unknown statements, a success without rows, by an error. The
  // statement is still recorded as unmatched.
  db->SetUnmatchedSql(fake::SqlError("unexpected SQL"));
  Query q(conn);
  q.SetSql("drop table X");
  EXPECT_EQ(MessageOf<DbError>([&] { q.ExecSql(); }), "unexpected SQL");
  EXPECT_THAT(db->UnmatchedSql(), ElementsAre("drop table X"));
}

// ---- Connection ----

TEST_F(DbTest, OperationsOnAClosedConnectionFail) {
  db->Declare("P;1", {});
  StoredProc proc(conn);
  // Done while the connection is open, so that the operations below have a name and parameters and
  // can fail for one reason only.
  Prepare(proc, "P;1");
  conn.Close();
  EXPECT_FALSE(conn.Connected());
  EXPECT_EQ(db->OpenSessions(), 0);
  // Removes the describe made by Prepare; the empty log at the end then shows that none of the
  // operations reached the server.
  db->ClearLog();
  Query q(conn);
  q.SetSql("select 1");
  const std::vector<std::pair<const char*, std::function<void()>>> operations = {
      {"refresh", [&] { proc.RefreshParameters(); }},
      {"execute", [&] { proc.ExecProc(); }},
      {"open", [&] { proc.Open(); }},
      {"query open", [&] { q.Open(); }},
      {"query exec", [&] { q.ExecSql(); }},
      {"default database", [&] { conn.DefaultDatabase(); }},
      {"set default database", [&] { conn.SetDefaultDatabase("X"); }},
  };
  for (const auto& [what, op] : operations) {
    SCOPED_TRACE(what);
    EXPECT_EQ(MessageOf<DbError>(op), "Connection is not open");
  }
  EXPECT_TRUE(db->Calls().empty());
  conn.Open();
  // The component outlives the closed session: after reopening it runs without being prepared
  // again.
  EXPECT_NO_THROW(proc.ExecProc());
}

TEST_F(DbTest, OpenRecordsLoginPropertiesAndCopiesTheConnectionTimeout) {
  Connection c(std::make_shared<FakeDriver>(db));
  // Set on the connection, not in the properties. Open has to carry it over, and it shows up as
  // connectTimeoutSeconds in what the driver received.
  c.connectionTimeout = 10;
  c.Properties().provider = "sqloledb.1";
  c.Properties().dataSource = "127.0.0.1";
  c.Properties().initialCatalog = "master";
  c.Properties().userId = "sa";
  c.Open();
  const ConnectionProperties p = db->LastConnect();
  EXPECT_EQ(p.connectTimeoutSeconds, 10);
  EXPECT_EQ(p.dataSource, "127.0.0.1");
  EXPECT_EQ(p.userId, std::optional<std::string>("sa"));
  // Properties left unset reach the driver as absent and not as an empty string or false.
  EXPECT_FALSE(p.password.has_value());
  EXPECT_FALSE(p.integratedSecurity.has_value());
  EXPECT_EQ(db->Connects().size(), 2u);
  EXPECT_EQ(db->OpenSessions(), 2);
  c.Open();  // reopening closes the old session first
  EXPECT_EQ(db->OpenSessions(), 2);
}

TEST_F(DbTest, RefusedLoginsFailAsDbErrorAndLeaveTheConnectionClosed) {
  Connection c(std::make_shared<FakeDriver>(db));
  c.Properties().userId = "sa";
  c.Properties().password = "wrong";

  db->RefuseConnect();
  EXPECT_EQ(MessageOf<DbError>([&] { c.Open(); }), "Login failed for user 'sa'.");
  EXPECT_FALSE(c.Connected());

  db->AcceptConnect();
  // The check throws the error itself, so a test can choose its text and codes. It looks at the
  // password on each login, which is why the same connection gets in after the correction.
  db->SetLoginCheck([](const ConnectionProperties& p) {
    if (p.password != std::optional<std::string>("secret")) throw DbError("Login failed for user 'sa'.", "28000", 18456);
  });
  EXPECT_THROW(c.Open(), DbError);
  c.Properties().password = "secret";
  EXPECT_NO_THROW(c.Open());

  // Not a DbError from the driver still arrives as one.
  struct Throwing : Driver {
    std::unique_ptr<Session> Connect(const ConnectionProperties&) override { throw std::runtime_error("no route"); }
  };
  Connection broken(std::make_shared<Throwing>());
  EXPECT_EQ(MessageOf<DbError>([&] { broken.Open(); }), "no route");
  EXPECT_EQ(db->Connects().size(), 4u);  // the fixture's, the refused two and the accepted one
}

// The program's stop reaches every open session, never one that has been closed, and then
// refuses everything until the connections are allowed again.
TEST_F(DbTest, StoppingTheConnectionsCancelsOpenSessionsAndRefusesEverythingAfter) {
  // Shared by the driver and its sessions, so the count can still be read after a session is gone.
  struct Cancels {
    std::atomic<int> count{0};
  };
  // Answers every request with an empty success; the one thing it records is being cancelled.
  struct CountingSession : Session {
    explicit CountingSession(std::shared_ptr<Cancels> c) : cancels(std::move(c)) {}
    std::string CurrentDatabase() override { return "master"; }
    void SetCurrentDatabase(const std::string&) override {}
    std::vector<Parameter> DescribeProcedure(const std::string&, int) override { return {}; }
    ExecResult CallProcedure(const std::string&, std::vector<Parameter>&, bool, int) override { return {}; }
    ExecResult RunSql(const std::string&, const std::vector<Variant>&, bool, int) override { return {}; }
    void Cancel() override { ++cancels->count; }
    std::shared_ptr<Cancels> cancels;
  };
  struct CountingDriver : Driver {
    std::unique_ptr<Session> Connect(const ConnectionProperties&) override {
      return std::make_unique<CountingSession>(cancels);
    }
    std::shared_ptr<Cancels> cancels = std::make_shared<Cancels>();
  };
  auto driver = std::make_shared<CountingDriver>();
  // The three states the stop can meet: a session in use, one that was closed before, and a
  // connection not opened yet.
  Connection open(driver), closed(driver), never(driver);
  open.Open();
  closed.Open();
  closed.Close();

  // The stop holds for the whole process and not for one driver. Left in force, it would make
  // later tests fail in the fixture's constructor, where the connection is opened.
  struct AllowedAgain {
    ~AllowedAgain() { AllowConnections(); }  // also when an assertion ends the test
  } allowedAgain;
  StopAllConnections();
  EXPECT_TRUE(ConnectionsStopped());
  // Only the session of open counts. The one of closed had ended before the stop and must not be
  // touched any more.
  EXPECT_EQ(driver->cancels->count, 1);
  EXPECT_THROW(never.Open(), DbError);
  EXPECT_FALSE(never.Connected());
  Query q(open);
  q.SetSql("SELECT 1");
  EXPECT_THROW(q.ExecSql(), DbError);
  StoredProc proc(open);
  proc.SetProcedureName("P;1");
  EXPECT_THROW(proc.ExecProc(), DbError);
  EXPECT_THROW(conn.SetDefaultDatabase("x"), DbError) << "the fixture's connection on the fake too";

  AllowConnections();
  EXPECT_NO_THROW(never.Open());
  // q works on the connection that was open during the stop: it can be used again without a new
  // login.
  EXPECT_NO_THROW(q.ExecSql());
}

// A server that takes a statement and never answers, not even its cancel: with a cancel wait
// the statement costs its limit and that wait, then the connection is dropped; the request ends
// on its own thread once the server lets it go. Without a time limit the program's stop ends it.
TEST_F(DbTest, AStatementTheServerNeverEndsCostsItsLimitAndTheCancelWait) {
  // Adds two counters to the support gate: how often a cancel arrived, and how many sessions were
  // destroyed.
  struct Gate : quor::testing::Gate {
    std::atomic<int> cancels{0}, freed{0};
  };
  struct SilentSession : Session {
    explicit SilentSession(std::shared_ptr<Gate> g) : gate(std::move(g)) {}
    // Makes the end of the session visible from outside, as the test has to see both that it is
    // still alive and that it goes later.
    ~SilentSession() override { ++gate->freed; }
    std::string CurrentDatabase() override { return "master"; }
    void SetCurrentDatabase(const std::string&) override {}
    std::vector<Parameter> DescribeProcedure(const std::string&, int) override {
      return {{"@RETURN_VALUE", ParamDirection::ReturnValue, VarType::Integer}};
    }
    ExecResult CallProcedure(const std::string&, std::vector<Parameter>& params, bool, int) override {
      // Relies on the return parameter being first, as DescribeProcedure above reports it.
      params[0].value = Variant(int32_t{7});
      return {};
    }
    ExecResult RunSql(const std::string& sql, const std::vector<Variant>&, bool, int) override {
      // Only this text gets stuck; other requests are answered at once. The thread that makes the
      // call stays here until the gate is released.
      if (sql == "SILENT") gate->Hold();
      return {};
    }
    // Counts the request and does not release the gate: this is the server that ignores its
    // cancel.
    void Cancel() override { ++gate->cancels; }
    std::shared_ptr<Gate> gate;
  };
  struct SilentDriver : Driver {
    std::unique_ptr<Session> Connect(const ConnectionProperties&) override {
      return std::make_unique<SilentSession>(gate);
    }
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
  };
  struct AllowedAgain {
    ~AllowedAgain() { AllowConnections(); }
  } allowedAgain;
  // A limit of 0 means none, so in the second case only the stop can end the wait.
  const struct {
    const char* what;
    int limitSeconds;
    bool stop;
  } cases[] = {{"a statement past its limit", 1, false}, {"a statement without a limit, at the stop", 0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto driver = std::make_shared<SilentDriver>();
    std::shared_ptr<Gate> gate = driver->gate;
    const quor::testing::Gate::ReleasedAtExit opened{gate};
    Connection silent(driver);
    // With the first case's limit of one second, the caller should be free after roughly 1.2
    // seconds. The 20-second waits below are only an upper bound for slow machines.
    silent.cancelWait = std::chrono::milliseconds(200);
    silent.Open();
    StoredProc proc(silent);
    proc.SetProcedureName("P;1");
    proc.RefreshParameters();
    proc.ExecProc();
    // The value written by the session has to arrive in the component's own list even though a
    // cancel wait is set.
    EXPECT_EQ(proc.Params()[0].value, Variant(int32_t{7})) << "answered requests run as before";

    Query q(silent);
    q.commandTimeout = c.limitSeconds;
    q.SetSql("SILENT");
    // Runs on another thread so that this one can trigger the stop and limit its own waiting. The
    // outcome becomes a string, for instance "HYT00 lost", which makes a wrong state and a wrong
    // classification both visible in one comparison.
    auto ended = std::async(std::launch::async, [&q] {
      try {
        q.ExecSql();
      } catch (const DbError& e) {
        return std::string(e.sqlState()) + (IsConnectionLost(e) ? " lost" : " other");
      }
      return std::string("answered");
    });
    if (c.stop) {
      // Waits until the statement has really reached the server. If the stop came earlier, the
      // statement would be refused before it started and the case would test something else.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (gate->entered == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
      StopAllConnections();
    }
    ASSERT_EQ(ended.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "still waiting for the server";
    EXPECT_EQ(ended.get(), "HYT00 lost");
    // At least one: the number of cancels sent is left open, only that the server was asked
    // matters.
    EXPECT_GE(gate->cancels, 1);
    EXPECT_FALSE(silent.Connected()) << "the connection is dropped";
    // The request is still inside the session on its own thread, so destroying the session now
    // would pull it away from under a running call.
    EXPECT_EQ(gate->freed, 0) << "the session stays with its request";
    gate->Release();
    // The session is destroyed on the request's thread some time after the release, so the count
    // has to be polled.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (gate->freed == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    EXPECT_EQ(gate->freed, 1) << "and goes once the server lets it go";
    // Lifts the stop before a following case opens its connection.
    AllowConnections();
  }
}

TEST_F(DbTest, UnknownDatabasesAreRefusedWhenAskedTo) {
  db->AddDatabase("QuorDB_BZ");
  conn.SetDefaultDatabase("Anything");  // accepted by default
  EXPECT_EQ(conn.DefaultDatabase(), "Anything");
  db->RejectUnknownDatabases();
  EXPECT_THAT(MessageOf<DbError>([&] { conn.SetDefaultDatabase("NoSuchDb"); }), HasSubstr("'NoSuchDb' does not exist"));
  // The refused switch leaves the connection where it was.
  EXPECT_EQ(conn.DefaultDatabase(), "Anything");
  EXPECT_THROW(conn.SetDefaultDatabase(""), DbError);
  conn.SetDefaultDatabase("QuorDB_BZ");
  EXPECT_EQ(conn.DefaultDatabase(), "QuorDB_BZ");

  // The same rule applies at login: an unknown initial catalog fails the Open.
  Connection other(std::make_shared<FakeDriver>(db));
  other.Properties().initialCatalog = "Missing";
  EXPECT_THAT(MessageOf<DbError>([&] { other.Open(); }), HasSubstr("Cannot open database \"Missing\""));
  // Refused switches are in the trace too, including the one with an empty name, while logins and
  // reading the current database leave no entry.
  EXPECT_THAT(db->Trace(), ElementsAre("use Anything", "use NoSuchDb", "use ", "use QuorDB_BZ"));
}

TEST_F(DbTest, DroppedConnectionsFailWithALinkFailure) {
  db->Declare("P;1", {});
  StoredProc proc(conn);
  proc.SetProcedureName("P;1");
  db->DropConnections();
  // Declared outside the try block so that the state is compared whether or not the refresh threw.
  DbError error("");
  try {
    proc.RefreshParameters();
  } catch (const DbError& e) {
    error = e;
  }
  EXPECT_EQ(error.sqlState(), "08S01");
  conn.Open();  // a new session works again
  EXPECT_NO_THROW(proc.RefreshParameters());
}

// ---- The log ----

TEST_F(DbTest, LogRecordsNamesValuesKindsTimeoutAndDatabase) {
  db->Declare("AAAAASN;1", {{"@OperatorID"}, {"@Qty", In, VarType::Double}, {"@Memo"}, {"@Note"},
                            {"@NewSelfID", Out, VarType::OleStr}});
  conn.SetDefaultDatabase("QuorDB_BZ");
  StoredProc proc(conn);
  // Set before Prepare because the describe is sent with this limit as well, as the check on its
  // timeout shows.
  proc.commandTimeout = 300;
  Prepare(proc, "AAAAASN;1");
  proc.ParamByName("@OperatorID").value = Variant(int32_t{1});
  proc.ParamByName("@Qty").value = Variant(2.5);
  proc.ParamByName("@Memo").value = Variant::Null();
  proc.ParamByName("@NewSelfID").value = Variant("");
  proc.ExecProc();

  EXPECT_THAT(db->Trace(), ElementsAre("use QuorDB_BZ", "describe AAAAASN;1", "execute AAAAASN;1"));
  const auto describe = db->Calls(CallKind::Describe).at(0);
  EXPECT_EQ(describe.timeoutSeconds, 300);
  const auto call = db->LastCallTo("AAAAASN;1");
  EXPECT_THAT(call.Names(), ElementsAre("@RETURN_VALUE", "@OperatorID", "@Qty", "@Memo", "@Note", "@NewSelfID"));
  // The log keeps the type of the value as it was set. Names are looked up without regard to case
  // here too.
  EXPECT_EQ(call.Value("@operatorid").type(), VarType::Integer);
  EXPECT_EQ(call.Value("@Qty"), Variant(2.5));
  EXPECT_TRUE(call.Value("@Memo").IsNull());
  // @Note was never assigned and is logged as Empty, @Memo was set to Null and is logged as Null;
  // the log keeps the two apart.
  EXPECT_TRUE(call.Value("@Note").IsEmpty());
  EXPECT_EQ(call.Value("@NewSelfID"), Variant(""));
  EXPECT_EQ(call.timeoutSeconds, 300);
  EXPECT_EQ(call.database, "QuorDB_BZ");
  EXPECT_EQ(call.sessionId, 1);
  EXPECT_TRUE(call.error.empty());
  EXPECT_THROW(call.Value("@Missing"), std::out_of_range);
  EXPECT_THAT(call.DebugString(), HasSubstr("@Qty=Double"));

  db->ClearLog();
  EXPECT_TRUE(db->Calls().empty());
  // With nothing logged, asking for the last call throws and does not return an empty record.
  EXPECT_THROW(db->LastCall(), std::out_of_range);
  EXPECT_THROW(db->LastCallTo("AAAAASN;1"), std::out_of_range);
}

TEST(FakeDatabaseTest, SessionsOnManyThreadsShareOneLog) {
  auto db = std::make_shared<FakeDatabase>();
  std::atomic<int> bodyRuns{0};
  // Returns its input, so each caller can tell whether the answer belongs to its own call.
  db->Declare("P;1", {{"@N", In, VarType::Integer}}, [&](ProcCall& c) {
    ++bodyRuns;
    c.SetReturn(c.In("@N"));
  });
  constexpr int kThreads = 8;
  constexpr int kCalls = 50;
  std::vector<std::thread> threads;
  // Threads only count mismatches; the check is made once, after they have all been joined.
  std::atomic<int> wrong{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      Connection c(std::make_shared<FakeDriver>(db));
      c.Open();
      StoredProc proc(c);
      for (int i = 0; i < kCalls; ++i) {
        proc.SetProcedureName("P;1");
        proc.RefreshParameters();
        // Different for every call of every thread, since i stays below 1000: thread 3 sends 3007
        // in its eighth round. An answer mixed up between sessions would therefore be noticed.
        proc.ParamByName("@N").value = Variant(int32_t{t * 1000 + i});
        proc.ExecProc();
        if (proc.Params()[0].value != Variant(int32_t{t * 1000 + i})) ++wrong;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(bodyRuns.load(), kThreads * kCalls);
  const auto calls = db->Calls();
  // One describe per connection: the description is kept after the first.
  ASSERT_EQ(calls.size(), static_cast<size_t>(kThreads * (kCalls + 1)));
  // The sequence numbers rise strictly along the log, so none is given out twice even when threads
  // log at the same time.
  for (size_t i = 1; i < calls.size(); ++i) EXPECT_LT(calls[i - 1].sequence, calls[i].sequence);
  // No thread closes its connection explicitly; leaving the lambda destroys it, and that has to
  // end the session.
  EXPECT_EQ(db->OpenSessions(), 0);
}

// ---- Default driver ----

TEST(DefaultDriverTest, FactoryIsAskedOnceAndAScopeRestoresThePreviousDriver) {
  // The driver and its factory are shared by the whole process, so both are cleared to begin
  // without a default, whatever ran before.
  SetDefaultDriver(nullptr);
  SetDefaultDriverFactory(nullptr);
  EXPECT_THAT(MessageOf<DbError>([] { DefaultDriver(); }), HasSubstr("No database driver"));

  auto factoryDb = std::make_shared<FakeDatabase>();
  int made = 0;
  SetDefaultDriverFactory([&] {
    ++made;
    return std::make_shared<FakeDriver>(factoryDb);
  });
  auto first = DefaultDriver();
  EXPECT_EQ(DefaultDriver(), first);
  // The second request returned the same object without asking the factory again.
  EXPECT_EQ(made, 1);

  auto scoped = std::make_shared<FakeDatabase>();
  {
    // While the scope lives, connections made without a driver go to this database; the factory's
    // database must see no login.
    fake::DefaultDriverScope scope(scoped);
    Connection c;  // no driver given: the default one
    c.Open();
    EXPECT_EQ(scoped->Connects().size(), 1u);
    EXPECT_TRUE(factoryDb->Connects().empty());
  }
  EXPECT_EQ(DefaultDriver(), first);

  SetDefaultDriverFactory([] { return std::shared_ptr<Driver>(); });
  // Drops the driver kept from before; otherwise it would be returned and the new factory, which
  // yields null, would not be asked.
  SetDefaultDriver(nullptr);
  EXPECT_THROW(DefaultDriver(), DbError);
  // Leaves no factory behind for tests that run later in the process.
  SetDefaultDriverFactory(nullptr);
}

// ---- Identifiers ----

TEST(QuoteIdentifierTest, QuotesAndDoublesClosingBrackets) {
  struct Case {
    std::string name;
    std::string quoted;
  };
  // Only the closing bracket is doubled, as it is the one character that would end the quoted
  // name. For "]]" that makes four, plus the final one: five after the opening bracket. Opening
  // brackets, quotes, semicolons and spaces go through unchanged.
  const std::vector<Case> cases = {
      {"AAAAAFT", "[AAAAAFT]"},
      {"a]b", "[a]]b]"},
      {"]]", "[]]]]]"},
      {"[x]", "[[x]]]"},
      {"my table", "[my table]"},
      {" ", "[ ]"},
      {"QuorDataBase账套", "[QuorDataBase账套]"},
      {"x'; drop database master --", "[x'; drop database master --]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QuoteIdentifier(c.name), c.quoted) << c.name;
  }
}

TEST(QuoteIdentifierTest, RefusesNamesTheServerCouldNotTake) {
  // The explicit length keeps the zero byte in the second name; built from the literal alone it
  // would be just "a", a valid name. The last two are not well-formed UTF-8.
  for (const std::string& bad : {std::string(), std::string("a\0b", 3), std::string("\xE8\xB4"), std::string("\xC0\xDD")}) {
    EXPECT_THROW(QuoteIdentifier(bad), DbError) << ::testing::PrintToString(bad);
  }
}

}  // namespace
}  // namespace quor::db
