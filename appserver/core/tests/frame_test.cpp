// The generic runner, one table of cases per form of the frame, against the recording fake.
#include <gtest/gtest.h>

#include "appserver/core/Frame.h"
#include "appserver/core/tests/TestSupport.h"

namespace quor::appserver {
namespace {

using namespace testing;
using db::ParamDirection;
using Sent = std::vector<std::pair<std::string, Variant>>;

// One successful run of a row. The row, declared and body set up the call, args goes into the
// runner, and the expect fields are compared afterwards. A row passes only if the procedure, the
// values sent, every argument handed back and the return value all agree.
struct FormCase {
  std::string label;
  OperationRow row;
  std::vector<fake::ParamSpec> declared;  // of the procedure the row runs (every chooser branch alike)
  // An empty body ({}) is allowed and stands for a procedure that does nothing of its own; its
  // return value then reads as 0.
  fake::ProcBody body;
  std::vector<com::Arg> args;
  std::string expectProc;     // the procedure executed; "" = none executed
  Sent expectSent;            // values sent, with their variant types; Empty = not set
  // One entry per argument, inputs too. Inputs must come back as the caller passed them even when
  // a converted copy was sent, so a text "7" stays a text here although the procedure received the
  // integer 7.
  std::vector<Variant> expectArgs;
  // Stays Empty unless the row has a retval, so an operation without one is also checked for
  // leaving the return value alone.
  Variant expectRet{};
};

// GoogleTest finds the overload by argument-dependent lookup and prints the label for a failing
// case instead of the raw bytes of the struct.
void PrintTo(const FormCase& c, std::ostream* os) { *os << c.label; }

class FrameForms : public ::testing::TestWithParam<FormCase> {};

// Parses the row, declares its procedures, runs it through RunOp, then checks from the server's
// side what was executed and sent, and from the caller's side what came back. The order matters:
// success is asserted first, because after a failed run the later comparisons would only add
// noise.
TEST_P(FrameForms, SendsAndReadsAsTheRowSays) {
  const FormCase& c = GetParam();
  FakeServer server;
  const Operation op = ParseOperation(c.row);
  // Declares all texts the chooser could pick, not just the expected one. A wrong choice then runs
  // and shows up as a wrong target rather than as an unknown procedure.
  for (const std::string& proc : op.procedure.AllTexts()) server.db->Declare(proc, c.declared, c.body);
  auto obj = server.NewObject();

  // The runner writes results into the arguments while the parameter object is const, so the run
  // works on a copy.
  std::vector<com::Arg> args = c.args;
  const Outcome out = RunOp(*obj, op, args);
  ASSERT_TRUE(out.ok()) << out.error;

  const auto executed = server.db->Calls(fake::CallKind::Execute);
  if (c.expectProc.empty()) {
    EXPECT_TRUE(executed.empty());
    // With nothing executed, the describe is the evidence that the row got as far as preparing its
    // procedure. Without this check a runner that did nothing at all would pass this branch.
    ASSERT_FALSE(server.db->Calls(fake::CallKind::Describe).empty());
  } else {
    ASSERT_EQ(executed.size(), 1u);
    EXPECT_EQ(executed[0].target, c.expectProc);
    // The describe of step 5 came first, for the procedure chosen.
    EXPECT_EQ(server.db->Trace().front(), "describe " + c.expectProc);
  }
  // The parameters stay on the component after the run. A prepare-only row leaves no executed call
  // to look into, so its values are read from here instead.
  const db::Parameters& params = obj->Proc(op.component)->Params();
  for (const auto& [name, value] : c.expectSent) {
    if (!c.expectProc.empty()) {
      // Asks for the parameter before reading its value, so a missing one is reported by name and
      // stops the test.
      ASSERT_TRUE(executed[0].Has(name)) << name;
      EXPECT_EQ(executed[0].Value(name), value) << name << ": " << executed[0].Value(name).DebugString();
    } else {
      EXPECT_EQ(params.ParamByName(name).value, value) << name;
    }
  }
  // Must be an ASSERT: the loop below indexes both vectors with the same i and would run past the
  // shorter one.
  ASSERT_EQ(args.size(), c.expectArgs.size());
  for (size_t i = 0; i < args.size(); ++i) {
    EXPECT_EQ(args[i].value, c.expectArgs[i]) << "argument " << i << ": " << args[i].value.DebugString();
  }
  EXPECT_EQ(out.ret, c.expectRet) << out.ret.DebugString();
}

// A default Variant is Empty, which is not the same as Variant::Null(): Empty marks a value not
// set, Null is a database NULL. The tables depend on the difference.
const Variant kEmpty{};
Variant I(int32_t v) { return Variant(v); }
Variant S(const char* v) { return Variant(v); }

// Rows with inputs and fixed values. In the first, ParId is sent as @ParentID, UserID reaches no
// parameter, and nRet goes from 99 to 7; starting at 99 makes a write that did not happen visible.
// In the second the empty body turns 99 into 0. In the third a quoted word is a literal ("ptype"),
// an unquoted one names an argument (@Copy gets the 5 of A), and @T1 and @T2 both take the value
// written after the last of them.
INSTANTIATE_TEST_SUITE_P(
    Plain, FrameForms,
    ::testing::Values(
        FormCase{"plain",
                 {"Plain", 1001, "BasicProc", "AAAAAUU;1",
                  "OperatorID, CompanyID, cMode, ParId→@ParentID, UserID (not passed), out nRet (I4)",
                  "return value → nRet"},
                 {In("@OperatorID"), In("@CompanyID"), In("@cMode"), In("@ParentID")},
                 fake::Returns(7),
                 {S("op1"), I(2), S("A"), S("p"), S("u"), com::Arg::Ref(I(99))},
                 "AAAAAUU;1",
                 {{"@OperatorID", S("op1")}, {"@CompanyID", I(2)}, {"@cMode", S("A")}, {"@ParentID", S("p")}},
                 {S("op1"), I(2), S("A"), S("p"), S("u"), I(7)}},
        FormCase{"procedure without an explicit return value gives 0",
                 {"Plain0", 1002, "QueryProc", "AAAAAVB;1", "OperatorID, out nRet (I4)", "return value → nRet"},
                 {In("@OperatorID")},
                 {},
                 {S("x"), com::Arg::Ref(I(99))},
                 "AAAAAVB;1",
                 {},
                 {S("x"), I(0)}},
        FormCase{"fixed values: text, integer, argument value, bare names sharing one value",
                 {"Fixed", 1003, "QueryProc", "P_X;1",
                  "A; @ParentID = \"ptype\"; @N = 0; @Copy = A; @T1, @T2 = empty text", ""},
                 {In("@A"), In("@ParentID"), In("@N", VarType::Integer), In("@Copy"), In("@T1"), In("@T2")},
                 {},
                 {I(5)},
                 "P_X;1",
                 {{"@A", I(5)}, {"@ParentID", S("ptype")}, {"@N", I(0)}, {"@Copy", I(5)}, {"@T1", S("")},
                  {"@T2", S("")}},
                 {I(5)}}));

// Rows that read named outputs. An output with a fixed value sends that value and not the
// caller's: "junk" stays behind and @szBasicPath goes out as "". An untyped output is a VARIANT
// and takes NULL as it is, while a typed one fails on it, as the failure table below shows.
INSTANTIATE_TEST_SUITE_P(
    WithOutputs, FrameForms,
    ::testing::Values(
        FormCase{"named outputs as they come, then the return value",
                 {"Outs", 1010, "InsertProc", "AAAAAQD;1",
                  "cMode, out szPath→@szBasicPath, out nRet (I4); @szBasicPath = empty text",
                  "@szBasicPath → szPath; return value → nRet"},
                 {In("@cMode"), Out("@szBasicPath")},
                 [](fake::ProcCall& c) {
                   // The literal holds one backslash; it must arrive in szPath unchanged.
                   c.SetOutput("@szBasicPath", Variant("a\\b"));
                   c.SetReturn(Variant(int32_t{3}));
                 },
                 {S("m"), com::Arg::Ref(S("junk")), com::Arg::Ref()},
                 "AAAAAQD;1",
                 {{"@cMode", S("m")}, {"@szBasicPath", S("")}},
                 {S("m"), S("a\\b"), I(3)}},
        FormCase{"typed outputs convert: integer, real, text",
                 {"Typed", 1011, "QueryProc", "AAAAAQR;1",
                  "out nId (I4), out dSum (R8), out sMsg (BSTR); @nId = 0; @dSum = 0; @sMsg = empty text",
                  "@nId → nId; @dSum → dSum; @sMsg → sMsg"},
                 {Out("@nId", VarType::Integer), Out("@dSum", VarType::Double), Out("@sMsg")},
                 [](fake::ProcCall& c) {
                   // Deliberately a real for an I4 argument: 12.0 has to come back as the integer
                   // 12.
                   c.SetOutput("@nId", Variant(12.0));
                   // The reverse case: the integer 2 has to come back as the real 2.0, since dSum
                   // is R8.
                   c.SetOutput("@dSum", Variant(int32_t{2}));
                   // Text outside ASCII, to see that it survives the way back into a BSTR
                   // argument.
                   c.SetOutput("@sMsg", Variant("好"));
                 },
                 {com::Arg::Ref(I(1)), com::Arg::Ref(Variant(1.5)), com::Arg::Ref(S("old"))},
                 "AAAAAQR;1",
                 {{"@nId", I(0)}, {"@dSum", I(0)}, {"@sMsg", S("")}},
                 {I(12), Variant(2.0), S("好")}},
        FormCase{"in-out arguments go in with their value; one read back, one kept",
                 {"InOut", 1012, "QueryProc", "AAAAAPZ;1",
                  "in-out nLevel, out Kept (R8, in-out), out nRet (I4)", "@nLevel → nLevel; return value → nRet"},
                 {Out("@nLevel", VarType::Integer), Out("@Kept", VarType::Double)},
                 [](fake::ProcCall& c) {
                   // Computes the answer from the input, so the expected 5 appears only if the
                   // caller's 4 really went in and the result was read back.
                   c.SetOutput("@nLevel", Variant(int32_t{c.In("@nLevel").ToInt32() + 1}));
                   // The row has no result entry for @Kept, so 99.0 is dropped and the caller
                   // keeps the 1.25 that was sent.
                   c.SetOutput("@Kept", Variant(99.0));
                 },
                 {com::Arg::Ref(I(4)), com::Arg::Ref(Variant(1.25)), com::Arg::Ref()},
                 "AAAAAPZ;1",
                 {{"@nLevel", I(4)}, {"@Kept", Variant(1.25)}},
                 {I(5), Variant(1.25), I(0)}},
        FormCase{"variant outputs pass NULL through",
                 {"NullVar", 1013, "SubProc", "AAAABES", "out Param2; @prm_Return = empty text",
                  "@prm_Return → Param2"},
                 {Out("@prm_Return")},
                 [](fake::ProcCall& c) { c.SetOutput("@prm_Return", Variant::Null()); },
                 {com::Arg::Ref(S("x"))},
                 "AAAABES",
                 {{"@prm_Return", S("")}},
                 {Variant::Null()}}));

// Rows that ignore some or all of what the procedure answers. The "0 → nRet" form writes 0
// although the procedure returned -1, and its text "12" goes out as the integer 12 because
// nVchCode is I4. In the "not run" row the body would raise an error, so an accidental execution
// fails the case; @BillID must still hold 8 on the component.
INSTANTIATE_TEST_SUITE_P(
    OutputsOnlyAndNothingRead, FrameForms,
    ::testing::Values(
        FormCase{"outputs only: the return value is not read",
                 {"OutOnly", 1020, "InsertProc", "AAAAAQK;1", "out dqty (R8); @dQuantity = 0", "@dQuantity → dqty"},
                 {Out("@dQuantity", VarType::Double)},
                 [](fake::ProcCall& c) {
                   c.SetOutput("@dQuantity", Variant(2.5));
                   // The row reads only @dQuantity, so -9 must show up neither in the argument nor
                   // in the return value.
                   c.SetReturn(Variant(int32_t{-9}));
                 },
                 {com::Arg::Ref()},
                 "AAAAAQK;1",
                 {{"@dQuantity", I(0)}},
                 {Variant(2.5)}},
        FormCase{"nothing read",
                 {"Nothing", 1021, "QueryProc", "AAAAAUB;1", "OperatorID, GridMode (not passed), Param1→@szStockID",
                  ""},
                 {In("@OperatorID"), In("@szStockID")},
                 fake::Returns(4),
                 {S("o"), I(1), S("k1")},
                 "AAAAAUB;1",
                 {{"@szStockID", S("k1")}},
                 {S("o"), I(1), S("k1")}},
        FormCase{"runs, and answers 0 whatever it returns",
                 {"Zero", 1022, "VchProc", "AAAABGI", "nVchCode (I4)→@BillID; out nRet (I4)", "0 → nRet"},
                 {In("@BillID", VarType::Integer)},
                 fake::Returns(-1),
                 {S("12"), com::Arg::Ref(I(5))},
                 "AAAABGI",
                 {{"@BillID", I(12)}},
                 {S("12"), I(0)}},
        FormCase{"prepare only: set, not run",
                 {"Prep", 1023, "VchProc", "AAAABGH", "nVchCode (I4)→@BillID; out nRet (I4)", "not run; 0 → nRet"},
                 {In("@BillID", VarType::Integer)},
                 fake::Fails("must not run"),
                 {I(8), com::Arg::Ref(I(5))},
                 "",
                 {{"@BillID", I(8)}},
                 {I(8), I(0)}}));

// Conversion follows the type named in the row: "7" is sent as 7, 20240101 as the text "20240101",
// 3 as 3.0, and the untyped szTemp1 passes NULL on. The caller's own values stay unconverted.
// Value is a retval, so it is not among the four arguments and its 41 arrives as the return value.
// Reading by position lets the return parameter carry an arbitrary name.
INSTANTIATE_TEST_SUITE_P(
    ReturnByPositionAndTypedArguments, FrameForms,
    ::testing::Values(FormCase{
        "typed arguments become their types; Value is the first parameter whatever its name",
        {"Typed", 1030, "InsertProc", "AAAABFN",
         "BillID (I4); Date (BSTR)→@date; DebitTotal (R8)→@debittotal; szTemp1; out Value (I4, retval)",
         "return value by position → Value"},
        {fake::ParamSpec{"RETVAL_ANY_NAME", ParamDirection::ReturnValue, VarType::Integer},
         In("@BillID", VarType::Integer), In("@date"), In("@debittotal", VarType::Double), In("@szTemp1")},
        fake::Returns(41),
        {S("7"), I(20240101), I(3), Variant::Null()},
        "AAAABFN",
        {{"@BillID", I(7)}, {"@date", S("20240101")}, {"@debittotal", Variant(3.0)}, {"@szTemp1", Variant::Null()}},
        {S("7"), I(20240101), I(3), Variant::Null()},
        I(41)}));

// "as mode" turns the argument into an integer and sends a letter: 0 becomes "I", and the text
// "-1" becomes -1 and therefore "U". NewSelfID is an untyped output, so "stale" is gone before the
// parameters are set, and "@NewSelfID = NewSelfID" sends Empty.
INSTANTIATE_TEST_SUITE_P(
    InsertOrUpdateMode, FrameForms,
    ::testing::Values(
        FormCase{"mode 0 sends I; NewSelfID emptied at entry, sent, read back",
                 {"Mode", 1040, "InsertProc", "AAAABWH;1",
                  "lMode→@Mode as mode, typeid→@SelfID, out NewSelfID, out nRet (I4); @NewSelfID = NewSelfID",
                  "@NewSelfID → NewSelfID; return value → nRet"},
                 {In("@Mode"), In("@SelfID"), Out("@NewSelfID")},
                 [](fake::ProcCall& c) {
                   // NewSelfID is a VARIANT, so the text arrives unconverted and keeps its leading
                   // zeros.
                   c.SetOutput("@NewSelfID", Variant("0007"));
                   c.SetReturn(Variant(int32_t{1}));
                 },
                 {I(0), S("t"), com::Arg::Ref(S("stale")), com::Arg::Ref()},
                 "AAAABWH;1",
                 {{"@Mode", S("I")}, {"@SelfID", S("t")}, {"@NewSelfID", kEmpty}},
                 {I(0), S("t"), S("0007"), I(1)}},
        FormCase{"any other number sends U",
                 {"Mode", 1041, "InsertProc", "AAAABWH;1", "lMode→@Mode as mode", ""},
                 {In("@Mode")},
                 {},
                 {S("-1")},
                 "AAAABWH;1",
                 {{"@Mode", S("U")}},
                 {S("-1")}}));

// The conditions decide both the procedure and which parameters are set; a declared parameter
// whose condition fails stays Empty. lMode "1" converts to 1, so the else branches apply and 12
// lands in @SelfID. "MX" picks the procedure by its first letter M, yet "in ('M', 'N')" compares
// the whole text, so CardNo is left out. P16 = "1" equals 1 loosely; with P16 = 0 the "and" fails
// although cMode matches.
INSTANTIATE_TEST_SUITE_P(
    ProcedureChosenByArgument, FrameForms,
    ::testing::Values(
        FormCase{"if/else on an integer, target chosen the same way",
                 {"Choice", 1050, "InsertProc", "AAAABFF;1 if int(lMode) = 0 else AAAABIA;1",
                  "lMode (not passed), ParentID→@ParentID if int(lMode) = 0 else @SelfID", ""},
                 {In("@ParentID"), In("@SelfID")},
                 {},
                 {S("1"), I(12)},
                 "AAAABIA;1",
                 {{"@SelfID", I(12)}, {"@ParentID", kEmpty}},
                 {S("1"), I(12)}},
        FormCase{"first character table; a parameter only for whole one-letter modes",
                 {"First", 1051, "QueryProc", "first(cMode): 049V → AAAAAUI;1, 67KMN → AAAAAUN;1",
                  "cMode, CardNo if cMode in ('M', 'N')", ""},
                 {In("@cMode"), In("@CardNo")},
                 {},
                 {S("M"), S("c-1")},
                 "AAAAAUN;1",
                 {{"@cMode", S("M")}, {"@CardNo", S("c-1")}},
                 {S("M"), S("c-1")}},
        FormCase{"a longer mode runs the same procedure without the extra parameter",
                 {"First", 1052, "QueryProc", "first(cMode): 049V → AAAAAUI;1, 67KMN → AAAAAUN;1",
                  "cMode, CardNo if cMode in ('M', 'N')", ""},
                 {In("@cMode"), In("@CardNo")},
                 {},
                 {S("MX"), S("c-1")},
                 "AAAAAUN;1",
                 {{"@cMode", S("MX")}, {"@CardNo", kEmpty}},
                 {S("MX"), S("c-1")}},
        FormCase{"variant comparison with a number and a text, both must hold",
                 {"Both", 1053, "MemoProc", "AAAAATV;1 if P16 = 1 and cMode = 'S' else AAAAATW;1",
                  "cMode, P16 (not passed), P17→@iLevel if P16 = 1 and cMode = 'S'", ""},
                 {In("@cMode"), In("@iLevel")},
                 {},
                 {S("S"), S("1"), I(3)},
                 "AAAAATV;1",
                 {{"@cMode", S("S")}, {"@iLevel", I(3)}},
                 {S("S"), S("1"), I(3)}},
        FormCase{"one condition failing picks the other procedure",
                 {"Both", 1054, "MemoProc", "AAAAATV;1 if P16 = 1 and cMode = 'S' else AAAAATW;1",
                  "cMode, P16 (not passed), P17→@iLevel if P16 = 1 and cMode = 'S'", ""},
                 {In("@cMode"), In("@iLevel")},
                 {},
                 {S("S"), I(0), I(3)},
                 "AAAAATW;1",
                 {{"@cMode", S("S")}, {"@iLevel", kEmpty}},
                 {S("S"), I(0), I(3)}}));

// ---- failures ----

struct FailCase {
  std::string label;
  OperationRow row;
  std::vector<fake::ParamSpec> declared;
  fake::ProcBody body;
  // Out arguments start with a recognisable value such as 99, so an argument left alone can be
  // told from one that was written.
  std::vector<com::Arg> args;
  // The complete text the client would see, compared exactly. The result code has no field because
  // all rows expect E_FAIL.
  std::string error;
  std::vector<Variant> expectArgs;  // what the caller gets back after the failure
  // Placed last and defaulted, so only the unknown-procedure row has to spell it out.
  bool declare = true;              // false: the procedure does not exist
};

void PrintTo(const FailCase& c, std::ostream* os) { *os << c.label; }

// A fixture of its own, since a parameterized fixture is bound to one parameter type.
class FrameFailures : public ::testing::TestWithParam<FailCase> {};

// Runs the failing row, checks code, text and arguments, then runs a second operation on the same
// object and component. The second half catches parameters, a procedure name or an open state left
// behind by the failure.
TEST_P(FrameFailures, EndTheOperationWithTheTextAndLeaveTheObjectUsable) {
  const FailCase& c = GetParam();
  FakeServer server;
  const Operation op = ParseOperation(c.row);
  if (c.declare) {
    for (const std::string& proc : op.procedure.AllTexts()) server.db->Declare(proc, c.declared, c.body);
  }
  auto obj = server.NewObject();

  std::vector<com::Arg> args = c.args;
  const Outcome out = RunOp(*obj, op, args);
  EXPECT_EQ(out.hr, com::E_FAIL);
  EXPECT_EQ(out.error, c.error);
  // Compared even though the call failed: how far the arguments were written shows where the
  // operation stopped.
  ASSERT_EQ(args.size(), c.expectArgs.size());
  for (size_t i = 0; i < args.size(); ++i) EXPECT_EQ(args[i].value, c.expectArgs[i]) << "argument " << i;

  // The next operation on the same component starts clean.
  const Operation next = ParseOperation({"Next", 2000, std::string_view(ComponentName(op.component)), "NEXT;1",
                                         "A, out nRet (I4)", "return value → nRet"});
  // Declares only @A, so a parameter left over from the failed row would not belong to this
  // procedure.
  server.db->Declare("NEXT;1", {In("@A")}, fake::Returns(5));
  std::vector<com::Arg> nextArgs{S("a"), com::Arg::Ref()};
  const Outcome again = RunOp(*obj, next, nextArgs);
  ASSERT_TRUE(again.ok()) << again.error;
  // The 5 can come only from NEXT;1; the argument itself started Empty.
  EXPECT_EQ(nextArgs[1].value, I(5));
}

// The expected arguments follow from the step that fails. With @sOut missing, sOut is already
// emptied because it is a VARIANT, while the typed nRet still holds 99. A failed conversion leaves
// its own target untouched. Mode "abc" fails in the conversion to a number. In the table row the
// mode is the letter o and the only key is the digit 0, so no procedure matches; an empty mode has
// its own message.
INSTANTIATE_TEST_SUITE_P(
    Errors, FrameFailures,
    ::testing::Values(
        FailCase{"a parameter the procedure lacks; out arguments keep their entry state",
                 {"Missing", 3001, "InsertProc", "AAAAAQD;1", "A, out sOut, out nRet (I4); @sOut = empty text",
                  "@sOut → sOut; return value → nRet"},
                 {In("@A")},
                 {},
                 {S("a"), com::Arg::Ref(S("was")), com::Arg::Ref(I(99))},
                 "Parameter '@sOut' not found",
                 {S("a"), kEmpty, I(99)}},
        FailCase{"an unknown procedure",
                 {"Unknown", 3002, "QueryProc", "NOPE;1", "out nRet (I4)", "return value → nRet"},
                 {},
                 {},
                 {com::Arg::Ref(I(99))},
                 "Could not find stored procedure 'NOPE;1'.",
                 {I(99)},
                 false},
        FailCase{"the procedure's own error",
                 {"Refused", 3003, "QueryProc", "AAAAAVB;1", "out nRet (I4)", "return value → nRet"},
                 {},
                 fake::Fails("没有权限"),
                 {com::Arg::Ref(I(99))},
                 "没有权限",
                 {I(99)}},
        FailCase{"NULL into an integer; the outputs before it stay written",
                 {"NullInt", 3004, "QueryProc", "X;1", "out dA (R8), out nB (I4); @A = 0; @B = 0",
                  "@A → dA; @B → nB"},
                 {Out("@A", VarType::Double), Out("@B", VarType::Integer)},
                 [](fake::ProcCall& c) {
                   // Read first, in the row's order, so dA already holds 1.5 when the next result
                   // fails.
                   c.SetOutput("@A", Variant(1.5));
                   // NULL has no integer form: the conversion raises, nB keeps its 99, and dA is
                   // not rolled back.
                   c.SetOutput("@B", Variant::Null());
                 },
                 {com::Arg::Ref(Variant(0.0)), com::Arg::Ref(I(99))},
                 "Could not convert variant of type (Null) into type (Integer)",
                 {Variant(1.5), I(99)}},
        FailCase{"NULL into a real",
                 {"NullReal", 3005, "QueryProc", "X;1", "out dA (R8); @A = 0", "@A → dA"},
                 {Out("@A", VarType::Double)},
                 [](fake::ProcCall& c) { c.SetOutput("@A", Variant::Null()); },
                 {com::Arg::Ref(Variant(2.0))},
                 "Could not convert variant of type (Null) into type (Double)",
                 {Variant(2.0)}},
        FailCase{"NULL into a text",
                 {"NullText", 3006, "QueryProc", "X;1", "out sA (BSTR); @A = empty text", "@A → sA"},
                 {Out("@A")},
                 [](fake::ProcCall& c) { c.SetOutput("@A", Variant::Null()); },
                 {com::Arg::Ref(S("keep"))},
                 "Could not convert variant of type (Null) into type (OleStr)",
                 {S("keep")}},
        FailCase{"a mode that is not a number fails before anything is set",
                 {"BadMode", 3007, "InsertProc", "AAAABWH;1", "lMode→@Mode as mode, out nRet (I4)",
                  "return value → nRet"},
                 {In("@Mode")},
                 {},
                 {S("abc"), com::Arg::Ref(I(99))},
                 "Could not convert variant of type (OleStr) into type (Integer)",
                 {S("abc"), I(99)}},
        FailCase{"a first character the table lacks",
                 {"NoMode", 3008, "QueryProc", "first(cMode): 0 → A;1", "cMode, out nRet (I4)",
                  "return value → nRet"},
                 {In("@cMode")},
                 {},
                 {S("o"), com::Arg::Ref(I(99))},
                 "NoMode: no procedure for cMode 'o'",
                 {S("o"), I(99)}},
        FailCase{"an empty mode has no first character",
                 {"NoMode", 3009, "QueryProc", "first(cMode): 0 → A;1", "cMode, out nRet (I4)",
                  "return value → nRet"},
                 {In("@cMode")},
                 {},
                 {S(""), com::Arg::Ref(I(99))},
                 "NoMode: cMode is empty",
                 {S(""), I(99)}}));

// Two ways to fail at entry: a value that does not convert and a wrong number of arguments. Both
// share one server, so the final check on recorded calls covers both runs.
TEST(FrameEntry, BadTypedArgumentOrCountFailsBeforeTheDatabaseIsAsked) {
  FakeServer server;
  auto obj = server.NewObject();
  const Operation op = ParseOperation({"Typed", 4001, "InsertProc", "P;1", "n (I4), out nRet (I4)", "return value → nRet"});

  // "x1" is not a number, and n is declared I4, so the conversion at entry raises before a
  // procedure is chosen.
  std::vector<com::Arg> args{S("x1"), com::Arg::Ref(I(99))};
  Outcome out = RunOp(*obj, op, args);
  EXPECT_EQ(out.error, "Could not convert variant of type (OleStr) into type (Integer)");
  EXPECT_EQ(args[1].value, I(99));

  // One argument for an operation that takes two.
  std::vector<com::Arg> tooFew{I(1)};
  out = RunOp(*obj, op, tooFew);
  // A wrong count carries its own dispatch code, unlike errors during the run, which come back as
  // E_FAIL with a text.
  EXPECT_EQ(out.hr, com::DISP_E_BADPARAMCOUNT);
  // P;1 was not even declared; had either run got as far as describing it, a call would be
  // recorded here.
  EXPECT_TRUE(server.db->Calls().empty());
}

// The entry conversions succeed here, so the failure comes from the first step that needs the
// connection. The client gets the connection's own text, and the typed nRet keeps 99.
TEST(FrameEntry, BeforeConnectingTheConnectionsErrorComesBack) {
  FakeServer server;
  auto obj = server.NewObject(/*connect=*/false);
  const Operation op = ParseOperation({"P", 4002, "QueryProc", "P;1", "out nRet (I4)", "return value → nRet"});
  std::vector<com::Arg> args{com::Arg::Ref(I(99))};
  const Outcome out = RunOp(*obj, op, args);
  EXPECT_EQ(out.error, "Connection is not open");
  EXPECT_EQ(args[0].value, I(99));
}

// Compares two ways to read the return value. "return value" looks the parameter up under the name
// held by the object, while "@RETURN_VALUE" in a row is taken literally, including the at sign.
TEST(FrameReturnValueName, PlainReadsTheObjectsNameWhileTheFixedNameStaysFixed) {
  FakeServer server;
  // The fake now reports the return parameter without the at sign, which is what separates the two
  // forms.
  server.db->SetReturnParameterName("RETURN_VALUE");
  server.db->Declare("PLAIN;1", {}, fake::Returns(3));
  server.db->Declare("FIXED;1", {}, fake::Returns(4));
  auto obj = server.NewObject();
  // Must match the name the server reports, or the plain form would not find its parameter.
  obj->MutableConnected().returnValueName = "RETURN_VALUE";

  const Operation plain = ParseOperation({"Plain", 5001, "QueryProc", "PLAIN;1", "out nRet (I4)", "return value → nRet"});
  const Operation fixed =
      ParseOperation({"Fixed", 5002, "QueryProc", "FIXED;1", "out nRet (I4)", "@RETURN_VALUE → nRet"});
  std::vector<com::Arg> a{com::Arg::Ref()};
  ASSERT_TRUE(RunOp(*obj, plain, a).ok());
  EXPECT_EQ(a[0].value, I(3));
  std::vector<com::Arg> b{com::Arg::Ref(I(99))};
  const Outcome out = RunOp(*obj, fixed, b);
  // FIXED;1 has a return parameter, but under the name RETURN_VALUE; the lookup is exact, so the
  // fixed form fails and b keeps its 99 for the next run.
  EXPECT_EQ(out.error, "Parameter '@RETURN_VALUE' not found");
  EXPECT_EQ(b[0].value, I(99));

  // A server that does call it "@RETURN_VALUE" answers the fixed form under any object name.
  server.db->Declare("FIXED;1", {fake::ParamSpec{"@RETURN_VALUE", ParamDirection::ReturnValue, VarType::Integer}},
                     fake::Returns(4));
  // Needed because FIXED;1 has already been described once with the other name; a remembered
  // description would not contain "@RETURN_VALUE".
  obj->ADOConnection1.ProceduresMayHaveChanged();  // as after the update that changed the server
  ASSERT_TRUE(RunOp(*obj, fixed, b).ok());
  // The object's name is still "RETURN_VALUE" at this point, so the 4 shows that the fixed form
  // does not consult it.
  EXPECT_EQ(b[0].value, I(4));
}

// Calls the conversion directly, without a database. Empty becomes the zero value of the target
// type (0, 0.0 or ""), and a VARIANT target returns its input untouched, so Empty stays Empty and
// Null stays Null. Null into a typed target is left to the failure table, since it raises.
TEST(FrameConversions, EmptyGivesZeroValuesAndVariantsPassThrough) {
  struct Row {
    Variant in;
    ArgType as;
    Variant out;
  };
  const Row rows[] = {
      {kEmpty, ArgType::I4, I(0)},          {kEmpty, ArgType::R8, Variant(0.0)},
      {kEmpty, ArgType::BSTR, S("")},       {Variant::Null(), ArgType::Variant, Variant::Null()},
      {S("12"), ArgType::I4, I(12)},        {I(3), ArgType::BSTR, S("3")},
      {kEmpty, ArgType::Variant, kEmpty},
  };
  for (const Row& r : rows) EXPECT_EQ(frame::ConvertResult(r.in, r.as), r.out) << r.in.DebugString();
}

// Row conditions such as "P16 = 1" rest on these rules. The first two lines swap the sides, since
// the text may be on either one.
TEST(FrameConditions, LooseEqualityFollowsTheClassLibrary) {
  EXPECT_TRUE(LooseEquals(S("1"), I(1)));
  EXPECT_TRUE(LooseEquals(I(6), S("6")));
  EXPECT_TRUE(LooseEquals(kEmpty, I(0)));
  // Null is unequal even to 0, whereas Empty, one line up, counts as 0.
  EXPECT_FALSE(LooseEquals(Variant::Null(), I(0)));
  // Two texts compare with case, so a condition on 'S' does not hold for "s".
  EXPECT_FALSE(LooseEquals(S("s"), S("S")));
  // A text that is no number raises instead of comparing unequal; a caller cannot treat such a
  // value as a plain false.
  EXPECT_THROW(LooseEquals(S("x"), I(0)), VariantCastError);
}

}  // namespace
}  // namespace quor::appserver
