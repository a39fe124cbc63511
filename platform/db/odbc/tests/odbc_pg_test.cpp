// The ODBC driver against a real PostgreSQL server (psqlODBC), started for this test by CTest
// (fixture quor_pg_server, see tests/pg). The connection comes in QUOR_ODBC_CONNECTION.
//
// The SQL Server suite at the end runs only when QUOR_MSSQL_ODBC holds a connection string.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/db/odbc/OdbcDriver.h"

namespace quor {
// Readable, bounded failure output for values (long texts and byte arrays included).
void PrintTo(const Variant& v, std::ostream* os) {
  // The limit counts bytes of the debug text, not characters.
  const std::string text = v.DebugString();
  *os << (text.size() > 120 ? text.substr(0, 120) + "..." : text);
}
}  // namespace quor

namespace quor::db {
namespace {

// A variable that is set but empty counts as not set, so callers have one case to check.
std::optional<std::string> Env(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}

// Functions every test may call; created once per run, the names quoted (mixed case) on purpose.
const char* const kSetupSql[] = {
    R"(CREATE OR REPLACE FUNCTION "QuorRet"(a integer, t text) RETURNS integer LANGUAGE sql
       AS $$ SELECT a * 2 + length(t) $$)",
    R"(CREATE OR REPLACE FUNCTION "QuorCalc"(a integer, INOUT b integer, OUT c text, d numeric DEFAULT 1)
       RETURNS record LANGUAGE plpgsql AS $$ BEGIN b := b + a; c := '结果' || a || '/' || d; END $$)",
    R"(CREATE OR REPLACE FUNCTION "QuorTypes"(s smallint, i integer, b bigint, f boolean, d double precision,
       r real, n numeric, t timestamp, dd date, v varchar(20), x text, y bytea) RETURNS void LANGUAGE sql
       AS $$ SELECT $$)",
    R"(CREATE OR REPLACE FUNCTION "QuorRows"(n integer) RETURNS TABLE(id integer, name text) LANGUAGE sql
       AS $$ SELECT g, '第' || g FROM generate_series(1, n) g $$)",
    R"(CREATE OR REPLACE FUNCTION "QuorLong"(n integer, OUT s text) LANGUAGE sql AS $$ SELECT repeat('长', n) $$)",
    // "_" is a wildcard in catalog patterns: "Quor_Like" must not find "QuorXLike".
    R"(CREATE OR REPLACE FUNCTION "Quor_Like"(only_one integer) RETURNS integer LANGUAGE sql AS $$ SELECT 1 $$)",
    R"(CREATE OR REPLACE FUNCTION "QuorXLike"(other text, more text) RETURNS integer LANGUAGE sql AS $$ SELECT 2 $$)",
    R"(CREATE OR REPLACE FUNCTION "QuorOver"(a integer) RETURNS integer LANGUAGE sql AS $$ SELECT 1 $$)",
    R"(CREATE OR REPLACE FUNCTION "QuorOver"(a text, b text) RETURNS integer LANGUAGE sql AS $$ SELECT 2 $$)",
};

// Each test gets a session of its own. Temporary tables and procedures end with that session and
// need no cleanup, while the functions from the setup list stay in the database and are shared by
// the tests.
class PgOdbcTest : public ::testing::Test {
 protected:
  // Without a connection string this returns quietly, since SetUp reports the problem for each
  // test. The connection properties are empty because the string from the environment already
  // carries the login. CREATE OR REPLACE in the list lets the setup run again on a database that
  // has the functions.
  static void SetUpTestSuite() {
    const auto cs = Env(kOdbcConnectionEnv);
    if (!cs) return;
    OdbcDriver driver;
    auto session = driver.Connect({});
    for (const char* sql : kSetupSql) session->RunSql(sql, {}, false, 30);
  }

  void SetUp() override {
    // A failed ASSERT in SetUp keeps the test body from running, so the tests may use the session
    // without checking it.
    connection_ = Env(kOdbcConnectionEnv);
    ASSERT_TRUE(connection_) << kOdbcConnectionEnv << " is not set; run this test through ctest, which starts "
                             << "the PostgreSQL server";
    // The driver is a temporary and is gone after this statement, so a session must not depend on
    // the driver that made it.
    session_ = OdbcDriver().Connect({});
  }

  // Returns the first column of the first row. A missing row throws instead of giving Null,
  // because Null is a valid answer that several tests expect.
  Variant One(const std::string& sql, const std::vector<Variant>& params = {}) {
    ExecResult r = session_->RunSql(sql, params, true, 30);
    if (!r.rows || r.rows->rows.empty() || r.rows->rows[0].empty()) throw DbError("no value: " + sql);
    return r.rows->rows[0][0];
  }

  // The harness string without its password, so that a test can supply one of its own.
  std::string ConnectionWithoutPassword() const {
    // Parsing removes the braces around values, so the driver name, which may contain spaces, has
    // to be quoted again. The other values go back plain. Needs the connection string that SetUp
    // stored.
    std::string out;
    for (const auto& [key, value] : ParseOdbcConnectionString(*connection_)) {
      if (key == "PWD" || key == "pwd" || key == "Password") continue;
      if (!out.empty()) out += ';';
      out += key + "=" + (key == "Driver" ? QuoteOdbcValue(value) : value);
    }
    return out;
  }

  std::optional<std::string> connection_;
  std::unique_ptr<Session> session_;
};

TEST_F(PgOdbcTest, ConnectsAndKnowsItsDatabase) {
  EXPECT_EQ(session_->CurrentDatabase(), "postgres");
  EXPECT_EQ(One("SELECT 1 + 1"), Variant(2));
  // The server cannot switch databases on a connection; that must not pass for done.
  EXPECT_THROW(session_->SetCurrentDatabase("no_such_database"), DbError);
  // Asking for the database already in use needs no switch, so it succeeds where the other name
  // fails.
  EXPECT_NO_THROW(session_->SetCurrentDatabase("postgres"));
}

TEST_F(PgOdbcTest, WrongPasswordFailsWithTheServersMessage) {
  // Only the password is set here. The user comes from the driver's own string, and the driver
  // completes that string with this password.
  ConnectionProperties props;
  props.password = "not-the-password";
  OdbcDriver driver(ConnectionWithoutPassword());
  try {
    driver.Connect(props);
    FAIL() << "connected with a wrong password";
  } catch (const DbError& e) {
    // The text must be the server's own, not a general connection failure. 08001 is the standard
    // state for a connection that could not be established.
    EXPECT_NE(std::string(e.what()).find("password authentication failed"), std::string::npos) << e.what();
    EXPECT_EQ(e.sqlState(), "08001");
  }
  // The same driver and properties now connect, which shows that the password alone caused the
  // failure above.
  props.password = "quor-test";
  EXPECT_NO_THROW(driver.Connect(props));
}

TEST_F(PgOdbcTest, ChineseTextRoundTripsInSqlTextParametersAndNames) {
  // One statement carries the text along four paths: a literal, a quoted column name, an unquoted
  // column name and a bound parameter. The last character of the literal lies outside the Basic
  // Multilingual Plane, so code that handles text one UTF-16 unit at a time would damage it.
  ExecResult r = session_->RunSql("SELECT '测试 ✓ 𠀀' AS \"数量\", ? || '：客户' AS 名称", {Variant("资料")}, true, 30);
  ASSERT_TRUE(r.rows);
  ASSERT_EQ(r.rows->columns.size(), 2u);
  EXPECT_EQ(r.rows->columns[0].name, "数量");
  EXPECT_EQ(r.rows->columns[1].name, "名称");
  EXPECT_EQ(r.rows->rows.at(0)[0], Variant("测试 ✓ 𠀀"));
  EXPECT_EQ(r.rows->rows.at(0)[1], Variant("资料：客户"));
  // The server counts characters. The same text is 10 bytes in UTF-8 and 4 units in UTF-16, so a 3
  // shows that it arrived as text and was not split.
  EXPECT_EQ(One("SELECT length(?)", {Variant("中文𠀀")}), Variant(3));
  EXPECT_THROW(session_->RunSql("SELECT ?", {Variant(std::string("\xB2\xE2\xCA\xD4"))}, true, 30), DbError)
      << "GBK bytes are not UTF-8 text";
}

// The input is bound to a cast to the given PostgreSQL type. The expected value may be of another
// kind, because the result takes its kind from the column and not from the input.
struct KindCase {
  const char* label;
  Variant in;
  const char* pgType;
  Variant expected;
};

// Adds the time as a fraction of a day. This holds for dates from the origin on; before it the
// fraction has to be subtracted.
double Date(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  return EncodeDate(y, mo, d) + EncodeTime(h, mi, s, ms);
}

TEST_F(PgOdbcTest, BindsEveryVariantKind) {
  const std::string longText = std::string(9000, 'a') + "长文本";
  // The pattern includes zero bytes and repeats only every 256 bytes, so a value cut at a zero or
  // at a buffer's end fails the comparison.
  std::vector<uint8_t> longBytes(20000);
  for (size_t i = 0; i < longBytes.size(); ++i) longBytes[i] = static_cast<uint8_t>(i * 7);
  // Day numbers before the origin are negative, and the time still counts away from zero. One day
  // before the origin at 08:00 is about -1.333, not -0.667, so the time is subtracted here.
  const double beforeOrigin = EncodeDate(1850, 6, 1) - EncodeTime(8, 0, 0, 0);  // 1850-06-01 08:00

  // The casts are chosen so that the value fits: Word 65535 is too large for smallint and comes
  // back as Integer, and LongWord 4000000000 needs bigint. Numeric columns come back as Double, so
  // the largest UInt64 is compared as a rounded double. Currency holds ten-thousandths: 123456789
  // is 12345.6789, and -50001 as text is -5.0001. Empty, Null and the missing-argument error all
  // become NULL, while empty text and empty bytes keep their own value.
  const KindCase cases[] = {
      {"Empty is NULL", Variant(), "text", Variant::Null()},
      {"Null is NULL", Variant::Null(), "integer", Variant::Null()},
      {"Smallint", Variant::FromSmallint(-32768), "smallint", Variant::FromSmallint(-32768)},
      {"ShortInt", Variant::FromShortInt(-8), "smallint", Variant::FromSmallint(-8)},
      {"Byte", Variant::FromByte(200), "smallint", Variant::FromSmallint(200)},
      {"Word", Variant::FromWord(65535), "integer", Variant(65535)},
      {"Integer", Variant(-2147483647 - 1), "integer", Variant(-2147483647 - 1)},
      {"LongWord", Variant::FromLongWord(4000000000u), "bigint", Variant(int64_t{4000000000})},
      {"Int64", Variant(int64_t{-9007199254740993}), "bigint", Variant(int64_t{-9007199254740993})},
      {"UInt64 past the signed range", Variant::FromUInt64(18446744073709551615ull), "numeric",
       Variant(18446744073709551615.0)},
      {"Single", Variant::FromSingle(1.5f), "real", Variant(1.5)},
      {"Double keeps every digit", Variant(0.1 + 0.2), "double precision", Variant(0.1 + 0.2)},
      {"Currency exact", Variant(Currency{123456789}), "numeric(19,4)", Variant(12345.6789)},
      {"Currency negative", Variant(Currency{-50001}), "text", Variant("-5.0001")},
      {"Date with time", Variant::FromDate(Date(2024, 2, 29, 13, 14, 15, 123)), "timestamp",
       Variant::FromDate(Date(2024, 2, 29, 13, 14, 15, 123))},
      {"Date before the origin", Variant::FromDate(beforeOrigin), "timestamp", Variant::FromDate(beforeOrigin)},
      {"Date as date", Variant::FromDate(Date(1999, 12, 31, 23, 0, 0)), "date", Variant::FromDate(Date(1999, 12, 31))},
      {"Text", Variant("客户资料"), "text", Variant("客户资料")},
      {"Empty text is not NULL", Variant(""), "text", Variant("")},
      {"Long text", Variant(longText), "text", Variant(longText)},
      {"Text to a number column", Variant("42"), "integer", Variant(42)},
      {"Boolean true", Variant(true), "boolean", Variant(true)},
      {"Boolean false", Variant(false), "boolean", Variant(false)},
      {"Error (missing argument) is NULL", Variant::FromError(static_cast<int32_t>(0x80020004)), "integer",
       Variant::Null()},
      {"Bytes", Variant::FromBytes({0, 1, 255, 0}), "bytea", Variant::FromBytes({0, 1, 255, 0})},
      {"Empty bytes are not NULL", Variant::FromBytes({}), "bytea", Variant::FromBytes({})},
      {"Long bytes", Variant::FromBytes(longBytes), "bytea", Variant::FromBytes(longBytes)},
  };
  for (const KindCase& c : cases) {
    // Caught for each case, so that one value the driver refuses does not hide the results of the
    // cases after it.
    try {
      EXPECT_EQ(One(std::string("SELECT CAST(? AS ") + c.pgType + ")", {c.in}), c.expected)
          << c.label;
    } catch (const std::exception& e) {
      ADD_FAILURE() << c.label << ": " << e.what();
    }
  }
  EXPECT_THROW(One("SELECT ?", {Variant::FromArray({Variant(1)})}), DbError) << "a variant array has no SQL form";
}

TEST_F(PgOdbcTest, ResultColumnsCarryTheirMetadata) {
  session_->RunSql(
      "CREATE TEMP TABLE goods(id integer NOT NULL, name varchar(20), price numeric(10,2), made timestamp, "
      "made_on date, sold boolean, picture bytea, qty smallint, total bigint, memo text)",
      {}, false, 30);
  // The second row is NULL exactly where the first has a value, apart from the id, so each
  // nullable column is read both ways.
  session_->RunSql("INSERT INTO goods VALUES (1, '布鞋', 12.5, '2024-01-02 03:04:05', '2024-01-02', true, "
                   "'\\x0102', 3, 5000000000, NULL), (2, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, '备注')",
                   {}, false, 30);
  ExecResult r = session_->RunSql("SELECT * FROM goods ORDER BY id", {}, true, 30);
  ASSERT_TRUE(r.rows);
  // A negative size means that the reported size is not compared. For varchar(20) the size is 20,
  // the declared length in characters, and for the fixed-size types it is 0.
  struct Expect {
    const char* name;
    VarType type;
    int32_t size;
    bool nullable;
  };
  const Expect expected[] = {
      {"id", VarType::Integer, 0, false},       {"name", VarType::OleStr, 20, true},
      {"price", VarType::Double, 0, true},      {"made", VarType::Date, 0, true},
      {"made_on", VarType::Date, 0, true},      {"sold", VarType::Boolean, 0, true},
      {"picture", VarType::Array | VarType::Byte, -1, true},
      {"qty", VarType::Smallint, 0, true},      {"total", VarType::Int64, 0, true},
      {"memo", VarType::OleStr, -1, true},
  };
  ASSERT_EQ(r.rows->columns.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    const Column& c = r.rows->columns[i];
    EXPECT_EQ(c.name, expected[i].name);
    EXPECT_EQ(c.type, expected[i].type) << c.name;
    if (expected[i].size >= 0) {
      EXPECT_EQ(c.size, expected[i].size) << c.name;
    }
    EXPECT_EQ(c.nullable, expected[i].nullable) << c.name;
  }
  ASSERT_EQ(r.rows->rows.size(), 2u);
  const auto& first = r.rows->rows[0];
  EXPECT_EQ(first[0], Variant(1));
  EXPECT_EQ(first[1], Variant("布鞋"));
  EXPECT_EQ(first[2], Variant(12.5));
  EXPECT_EQ(first[3], Variant::FromDate(Date(2024, 1, 2, 3, 4, 5)));
  EXPECT_EQ(first[4], Variant::FromDate(Date(2024, 1, 2)));
  EXPECT_EQ(first[5], Variant(true));
  EXPECT_EQ(first[6], Variant::FromBytes({1, 2}));
  EXPECT_EQ(first[7], Variant::FromSmallint(3));
  EXPECT_EQ(first[8], Variant(int64_t{5000000000}));
  EXPECT_EQ(first[9], Variant::Null());
  // Columns 1 to 8 only: the id is never NULL, and the memo is the one column filled in this row.
  for (size_t i = 1; i < 9; ++i) EXPECT_EQ(r.rows->rows[1][i], Variant::Null()) << r.rows->columns[i].name;
  EXPECT_EQ(r.rows->rows[1][9], Variant("备注"));
}

TEST_F(PgOdbcTest, StatementsWithoutRowsAndRowCounts) {
  // Rows are asked for although the statement has none. The result must then hold no row set at
  // all, which callers can tell from a row set with columns and no rows.
  ExecResult created = session_->RunSql("CREATE TEMP TABLE counts(a integer)", {}, true, 30);
  EXPECT_FALSE(created.rows) << "a statement without a result set has no rows";
  EXPECT_EQ(session_->RunSql("INSERT INTO counts VALUES (?), (?), (?)", {Variant(1), Variant(2), Variant(3)}, false, 30)
                .rowsAffected,
            3);
  // The values are 1, 2 and 3, so two rows match and become 12 and 13. The DELETE after it then
  // finds nothing above 100, and its count must be 0, not a count left from before.
  EXPECT_EQ(session_->RunSql("UPDATE counts SET a = a + 10 WHERE a >= ?", {Variant(2)}, false, 30).rowsAffected, 2);
  EXPECT_EQ(session_->RunSql("DELETE FROM counts WHERE a > 100", {}, false, 30).rowsAffected, 0);
  ExecResult empty = session_->RunSql("SELECT a FROM counts WHERE a < 0", {}, true, 30);
  ASSERT_TRUE(empty.rows) << "an empty result set is still a result set";
  EXPECT_TRUE(empty.rows->rows.empty());
  ASSERT_EQ(empty.rows->columns.size(), 1u);
  EXPECT_FALSE(session_->RunSql("SELECT 1", {}, false, 30).rows) << "rows only when asked for";
}

TEST_F(PgOdbcTest, ComponentsOverTheDriver) {
  // The other tests call the session directly. This one goes through Connection, Query and
  // StoredProc, which add the lookup of fields and parameters by name.
  Connection connection(std::make_shared<OdbcDriver>());
  connection.Open();
  ASSERT_TRUE(connection.Connected());

  Query query(connection);
  query.SetSql("CREATE TEMP TABLE q(a integer)");
  // Open needs a result set, and a CREATE statement gives none. The separate exception type lets a
  // caller tell this from a server error.
  EXPECT_THROW(query.Open(), NoResultSetError);
  query.SetSql("SELECT ? AS \"Character_Value\"");
  query.Params() = {Variant("10.50")};
  query.Open();
  // The field is found although the case differs, and the text keeps its last zero, so it was not
  // turned into a number on the way.
  EXPECT_EQ(query.FieldByName("character_value"), Variant("10.50"));

  // The operation frame: the group suffix is the application's; PostgreSQL has none.
  StoredProc proc(connection);
  proc.SetProcedureName("QuorRet;1");
  proc.RefreshParameters();
  proc.ParamByName("@A").value = Variant("20");  // converted to the declared integer
  proc.ParamByName("@t").value = Variant("中文");
  proc.ExecProc();
  // The function returns a * 2 + length(t): 20 * 2 plus two characters is 42. A length counted in
  // bytes would give 46.
  EXPECT_EQ(proc.ParamByName("@RETURN_VALUE").value, Variant(42));
}

TEST_F(PgOdbcTest, AFunctionChangedBetweenTwoCallsIsCalledByNameTheSecondTime) {
  // The function is called twice as first defined, then redefined through another connection, then
  // called once more. A description kept from the first calls is out of date by then, and the
  // values must still reach the parameters of their names.
  struct Case {
    const char* what;
    const char* before;  // arguments and body of the function at the first call
    const char* after;   // ... and as another connection leaves it before the second
    std::vector<std::pair<const char*, int>> set;  // what the second caller sets, by name
    const char* result;  // the parameter that carries the result
    Variant expected;
    size_t kept;         // descriptions the connection keeps after the first call
  };
  // The arguments become separate digits, so the result shows where each value went: a = 1 and b =
  // 2 give 12, and swapped values give 21.
  const char* const kPair = "(a integer, b integer) RETURNS integer LANGUAGE sql AS $$ SELECT a * 10 + b $$";
  // In the reordered case, values sent by the old positions would return 21 instead of 12. The
  // unknown default fills in the last digit: 1 * 100 + 2 * 10 + 7 is 127. In the removed case the
  // caller still sets @b, and the call must succeed without it: 5 * 10 is 50. The function with an
  // output parameter expects no kept description, hence the 0 in its last field.
  const Case cases[] = {
      {"reordered", kPair, "(b integer, a integer) RETURNS integer LANGUAGE sql AS $$ SELECT a * 10 + b $$",
       {{"@a", 1}, {"@b", 2}}, "@RETURN_VALUE", Variant(12), 1},
      {"renamed", kPair, "(a integer, c integer) RETURNS integer LANGUAGE sql AS $$ SELECT a * 10 + c $$",
       {{"@a", 3}, {"@c", 4}}, "@RETURN_VALUE", Variant(34), 1},
      {"added", kPair,
       "(a integer, b integer, d integer) RETURNS integer LANGUAGE sql AS $$ SELECT a * 100 + b * 10 + d $$",
       {{"@a", 1}, {"@b", 2}, {"@d", 3}}, "@RETURN_VALUE", Variant(123), 1},
      {"added with a default the caller does not know", kPair,
       "(a integer, b integer, d integer DEFAULT 7) RETURNS integer LANGUAGE sql AS $$ SELECT a * 100 + b * 10 + d $$",
       {{"@a", 1}, {"@b", 2}}, "@RETURN_VALUE", Variant(127), 1},
      {"removed", kPair, "(a integer) RETURNS integer LANGUAGE sql AS $$ SELECT a * 10 $$",
       {{"@a", 5}, {"@b", 6}}, "@RETURN_VALUE", Variant(50), 1},
      {"reordered, with an output", "(a integer, b integer, OUT s text) LANGUAGE sql AS $$ SELECT (a * 10 + b)::text $$",
       "(b integer, a integer, OUT s text) LANGUAGE sql AS $$ SELECT (a * 10 + b)::text $$",
       {{"@a", 1}, {"@b", 2}}, "@s", Variant("12"), 0},
  };
  // Dropped and created, not replaced: PostgreSQL refuses to rename input parameters in a
  // replacement, and a changed argument list would add an overload beside the old function. This
  // runs on the fixture's session, so the connection under test is not told of it.
  auto define = [&](const char* definition) {
    session_->RunSql(R"(DROP FUNCTION IF EXISTS "QuorAlter")", {}, false, 30);
    session_->RunSql(std::string(R"(CREATE FUNCTION "QuorAlter")") + definition, {}, false, 30);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    define(c.before);
    // A new connection for each case, so that descriptions kept in an earlier case do not count in
    // this one.
    Connection connection(std::make_shared<OdbcDriver>());
    connection.Open();
    StoredProc proc(connection);
    // Repeats what a new caller does: close, clear the parameters, name the procedure, refresh,
    // then set values by name. The refresh has to come before the values, because it supplies the
    // parameters they are set on.
    auto call = [&](const std::vector<std::pair<const char*, int>>& values) {
      proc.Close();
      proc.Params().Clear();
      proc.SetProcedureName("QuorAlter;1");
      proc.RefreshParameters();
      for (const auto& [name, value] : values) proc.ParamByName(name).value = Variant(value);
      proc.ExecProc();
      return proc.Params().ParamByName(c.result).value;
    };
    // Both calls still use the first definition, so both give 12, as text where the result is an
    // output parameter. The second sets its values in reverse order, which must make no
    // difference.
    EXPECT_EQ(call({{"@a", 1}, {"@b", 2}}), c.expected.IsText() ? Variant("12") : Variant(12));
    EXPECT_EQ(call({{"@b", 2}, {"@a", 1}}), c.expected.IsText() ? Variant("12") : Variant(12));
    EXPECT_EQ(connection.KeptDescriptions(), c.kept);
    define(c.after);  // behind this connection's back
    try {
      EXPECT_EQ(call(c.set), c.expected);
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
  }
  // The function is not temporary and would otherwise stay in the database after the test.
  session_->RunSql(R"(DROP FUNCTION IF EXISTS "QuorAlter")", {}, false, 30);
}

TEST_F(PgOdbcTest, RefreshGivesTheReturnValueFirstWithDirectionsAndTypes) {
  struct Expect {
    const char* name;
    ParamDirection direction;
    VarType type;
  };
  struct ProcCase {
    const char* procedure;
    std::vector<Expect> params;
  };
  // A return value is listed only for a function that returns a plain value: QuorCalc has output
  // parameters and QuorTypes returns void, so neither has one. Real and numeric are both described
  // as Double. The names also cover a group suffix, a schema prefix and an underscore; read as a
  // wildcard, the underscore would bring in the parameters of QuorXLike as well.
  const ProcCase cases[] = {
      {"QuorRet",
       {{"@RETURN_VALUE", ParamDirection::ReturnValue, VarType::Integer},
        {"@a", ParamDirection::Input, VarType::Integer},
        {"@t", ParamDirection::Input, VarType::OleStr}}},
      {"QuorCalc;1",
       {{"@a", ParamDirection::Input, VarType::Integer},
        {"@b", ParamDirection::InputOutput, VarType::Integer},
        {"@c", ParamDirection::Output, VarType::OleStr},
        {"@d", ParamDirection::Input, VarType::Double}}},
      {"public.QuorTypes",
       {{"@s", ParamDirection::Input, VarType::Smallint},
        {"@i", ParamDirection::Input, VarType::Integer},
        {"@b", ParamDirection::Input, VarType::Int64},
        {"@f", ParamDirection::Input, VarType::Boolean},
        {"@d", ParamDirection::Input, VarType::Double},
        {"@r", ParamDirection::Input, VarType::Double},
        {"@n", ParamDirection::Input, VarType::Double},
        {"@t", ParamDirection::Input, VarType::Date},
        {"@dd", ParamDirection::Input, VarType::Date},
        {"@v", ParamDirection::Input, VarType::OleStr},
        {"@x", ParamDirection::Input, VarType::OleStr},
        {"@y", ParamDirection::Input, VarType::Array | VarType::Byte}}},
      {"Quor_Like",
       {{"@RETURN_VALUE", ParamDirection::ReturnValue, VarType::Integer},
        {"@only_one", ParamDirection::Input, VarType::Integer}}},
  };
  for (const ProcCase& c : cases) {
    const std::vector<Parameter> params = session_->DescribeProcedure(c.procedure, 30);
    ASSERT_EQ(params.size(), c.params.size()) << c.procedure;
    for (size_t i = 0; i < params.size(); ++i) {
      EXPECT_EQ(params[i].name, c.params[i].name) << c.procedure;
      EXPECT_EQ(params[i].direction, c.params[i].direction) << c.procedure << " " << params[i].name;
      EXPECT_EQ(params[i].dataType, c.params[i].type) << c.procedure << " " << params[i].name;
      // Values start as Empty, meaning not assigned yet, which is not the same as Null.
      EXPECT_TRUE(params[i].value.IsEmpty());
    }
  }
}

TEST_F(PgOdbcTest, InOutAndOutParametersComeBack) {
  std::vector<Parameter> params = session_->DescribeProcedure("QuorCalc", 30);
  ASSERT_EQ(params.size(), 4u);
  // The order is a, b, c, d, as described. The function gives b = 7 + 5 = 12 and builds c from a
  // and d, which makes 结果5/2.5.
  params[0].value = Variant(5);
  params[1].value = Variant(7);
  params[2].value = Variant("");  // output only: sent without a value
  params[3].value = Variant(2.5);
  session_->CallProcedure("QuorCalc", params, false, 30);
  EXPECT_EQ(params[0].value, Variant(5)) << "inputs stay as they were";
  EXPECT_EQ(params[1].value, Variant(12));
  EXPECT_EQ(params[2].value, Variant("结果5/2.5"));

  // The same list is used for a second call. NULL plus 5 is NULL in SQL, so the in-out parameter
  // has to carry NULL both ways.
  params[1].value = Variant::Null();
  session_->CallProcedure("QuorCalc", params, false, 30);
  EXPECT_EQ(params[1].value, Variant::Null());

  std::vector<Parameter> ret = session_->DescribeProcedure("QuorRet", 30);
  // Index 0 is the return value, so the inputs start at 1. The result is 20 * 2 plus a length of
  // 2.
  ret[1].value = Variant(20);
  ret[2].value = Variant("中文");
  session_->CallProcedure("QuorRet", ret, false, 30);
  EXPECT_EQ(ret[0].value, Variant(42));
}

TEST_F(PgOdbcTest, OutputLongerThanItsRoomIsAnErrorNotACut) {
  std::vector<Parameter> params = session_->DescribeProcedure("QuorLong", 30);
  ASSERT_EQ(params.size(), 2u);
  // 3000 characters are 9000 bytes and fit, while the 100000 below are 300000 bytes and do not.
  // The parameter list is used again on purpose: after the error it must still hold the first
  // result, not a part of the second.
  params[0].value = Variant(3000);
  session_->CallProcedure("QuorLong", params, false, 30);
  EXPECT_EQ(params[1].value.ToString().size(), 3000u * 3);  // "长" is three bytes
  params[0].value = Variant(100000);
  EXPECT_THROW(session_->CallProcedure("QuorLong", params, false, 30), DbError);
  EXPECT_EQ(params[1].value.ToString().size(), 3000u * 3) << "a failed call leaves the values as they were";
}

TEST_F(PgOdbcTest, ProcedureRowsAreKeptOnlyWhenAsked) {
  std::vector<Parameter> params = session_->DescribeProcedure("QuorRows", 30);
  // Only n counts as a parameter. The columns of RETURNS TABLE belong to the result set and must
  // not appear in the list.
  ASSERT_EQ(params.size(), 1u);
  params[0].value = Variant(3);
  ExecResult r = session_->CallProcedure("QuorRows", params, true, 30);
  ASSERT_TRUE(r.rows);
  ASSERT_EQ(r.rows->columns.size(), 2u);
  EXPECT_EQ(r.rows->columns[0].name, "id");
  EXPECT_EQ(r.rows->columns[0].type, VarType::Integer);
  EXPECT_EQ(r.rows->columns[1].type, VarType::OleStr);
  ASSERT_EQ(r.rows->rows.size(), 3u);
  EXPECT_EQ(r.rows->rows[2][1], Variant("第3"));
  EXPECT_FALSE(session_->CallProcedure("QuorRows", params, false, 30).rows);
}

TEST_F(PgOdbcTest, ErrorsCarryTheServersDiagnostics) {
  // FAIL returns from the test and throws nothing, so the catch below sees only the driver's
  // error.
  try {
    session_->RunSql("SELEC 1", {}, true, 30);
    FAIL() << "syntax error accepted";
  } catch (const DbError& e) {
    EXPECT_NE(std::string(e.what()).find("syntax error"), std::string::npos) << e.what();
    // 42601 is PostgreSQL's code for a syntax error. It must come through unchanged, so that
    // callers can decide by code and not by message text.
    EXPECT_EQ(e.sqlState(), "42601");
    EXPECT_EQ(std::string(e.what()).find("[unixODBC]"), std::string::npos) << "vendor prefixes removed";
  }
  try {
    // The description finds nothing, and the message repeats the name as it was given, suffix
    // included. The direct call further down gets the server's own error instead, with 42883 for
    // an undefined function.
    session_->DescribeProcedure("QuorMissing;1", 30);
    FAIL() << "unknown procedure described";
  } catch (const DbError& e) {
    EXPECT_STREQ(e.what(), "Could not find stored procedure 'QuorMissing;1'.");
  }
  std::vector<Parameter> none;
  try {
    session_->CallProcedure("QuorMissing", none, false, 30);
    FAIL() << "unknown procedure called";
  } catch (const DbError& e) {
    EXPECT_NE(std::string(e.what()).find("does not exist"), std::string::npos) << e.what();
    EXPECT_EQ(e.sqlState(), "42883");
  }
  EXPECT_THROW(session_->DescribeProcedure("QuorOver", 30), DbError) << "overloads have no single parameter list";
  // A procedure name becomes part of the call text and cannot be bound as a value. Both entry
  // points therefore have to refuse text that is not a plain name.
  for (const char* bad : {"QuorRet; DROP TABLE x", "QuorRet(1)", "QuorRet'--"}) {
    EXPECT_THROW(session_->DescribeProcedure(bad, 30), DbError) << bad;
    std::vector<Parameter> p;
    EXPECT_THROW(session_->CallProcedure(bad, p, false, 30), DbError) << bad;
  }
  // Index 1 is the integer @a. Text that cannot be converted must fail the call and not arrive as
  // zero or NULL.
  std::vector<Parameter> wrongValue = session_->DescribeProcedure("QuorRet", 30);
  wrongValue[1].value = Variant("not a number");
  EXPECT_THROW(session_->CallProcedure("QuorRet", wrongValue, false, 30), DbError);
  // The session stays usable after every failure.
  EXPECT_EQ(One("SELECT 'ok'"), Variant("ok"));
}

TEST_F(PgOdbcTest, StatementTimeoutEndsALongStatement) {
  // The limit is one second against a sleep of thirty. 57014 is PostgreSQL's code for a cancelled
  // query, so the server ended the statement and the session can go on, as the last line checks.
  try {
    session_->RunSql("SELECT pg_sleep(30)", {}, true, 1);
    FAIL() << "the statement outlived its timeout";
  } catch (const DbError& e) {
    EXPECT_EQ(e.sqlState(), "57014") << e.what();
  }
  EXPECT_EQ(One("SELECT 'still here'"), Variant("still here"));
}

// A statement with no time limit of its own, waited for on another thread, ends when the program
// stops the connections; afterwards no connection opens, until they are allowed again.
TEST_F(PgOdbcTest, StoppingTheConnectionsCancelsAWaitingStatement) {
  // The stop applies to the whole program, so a test that left it in place would make later tests
  // fail. Declared first, the guard is destroyed last, after the other locals.
  struct AllowedAgain {
    ~AllowedAgain() { AllowConnections(); }  // also when an assertion ends the test
  } allowedAgain;
  // The connection and the promise are shared with the detached thread. If an assertion ends the
  // test early, the thread still holds both, and neither is destroyed while in use.
  auto waiting = std::make_shared<Connection>(std::make_shared<OdbcDriver>());
  waiting->Open();
  auto ended = std::make_shared<std::promise<std::string>>();
  std::future<std::string> message = ended->get_future();
  // Left to itself: a statement the cancel missed must fail the test, not hang it.
  std::thread([waiting, ended] {
    Query q(*waiting);
    // Zero means no time limit, so only the cancel can end this statement early.
    q.commandTimeout = 0;
    q.SetSql("SELECT pg_sleep(600), 'quor-cancel-me'");
    try {
      q.Open();
      // An empty message means that the statement ran to its end; an error message means that it
      // was cut short.
      ended->set_value("");
    } catch (const DbError& e) {
      ended->set_value(e.what());
    }
  }).detach();
  // Stopped only once the server runs it, so the cancel has something to reach.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The pattern is joined from two pieces so that this query's own text does not contain the
  // marker. Written whole, the query would find itself among the active ones and the wait would
  // end at once.
  while (One("SELECT count(*) FROM pg_stat_activity WHERE state = 'active' AND query LIKE '%quor-cancel-' || 'me%'")
             .ToInt64() == 0) {
    ASSERT_LT(std::chrono::steady_clock::now(), until) << "the statement never started";
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  StopAllConnections();
  // The wait is far shorter than the sleep of 600, so a result within it cannot come from the
  // statement ending by itself.
  ASSERT_EQ(message.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the statement was not cancelled";
  EXPECT_FALSE(message.get().empty()) << "the statement ran to its end";
  Connection another(std::make_shared<OdbcDriver>());
  EXPECT_THROW(another.Open(), DbError);
  EXPECT_THROW(Query(*waiting).ExecSql(), DbError);
  AllowConnections();
  // The object whose Open was refused is used again: a refused attempt must not leave it unable to
  // connect.
  EXPECT_NO_THROW(another.Open());
  Query q(another);
  q.SetSql("SELECT 'again'");
  q.Open();
  // PostgreSQL gives this name to a result column without an alias.
  EXPECT_EQ(q.FieldByName("?column?"), Variant("again"));
}

// A stop that comes after a connection's own check and before its statement can be reached by a
// cancel (the session is called directly, as a call in that window does) still ends the
// statement: it is refused before it runs, whatever its time limit.
TEST_F(PgOdbcTest, AStopBeforeTheStatementCanBeCancelledStillEndsIt) {
  // Each round below allows connections again by itself. The guard covers a test that ends between
  // the stop and that line.
  struct AllowedAgain {
    ~AllowedAgain() { AllowConnections(); }
  } allowedAgain;
  struct Call {
    const char* what;
    std::function<void(Session&)> run;
  };
  // The limits are long, so an error cannot come from a timeout. For the procedure the refusal may
  // already come from the description, which also runs on the stopped connections.
  const Call calls[] = {
      {"sql", [](Session& s) { s.RunSql("SELECT pg_sleep(20), 'quor-window'", {}, true, 300); }},
      {"procedure",
       [](Session& s) {
         std::vector<Parameter> params = s.DescribeProcedure("QuorRet", 300);
         s.CallProcedure("QuorRet", params, false, 300);
       }},
  };
  for (const Call& c : calls) {
    StopAllConnections();
    try {
      c.run(*session_);
      ADD_FAILURE() << c.what << ": ran although the connections were stopped";
    } catch (const DbError& e) {
      // The message must name the stop, which tells this refusal from a cancelled or failed
      // statement.
      EXPECT_NE(std::string(e.what()).find("stopping"), std::string::npos) << c.what << ": " << e.what();
    }
    // Has to come before the next query, which would be refused as well. That query uses the same
    // session, so the refusal must not have broken it.
    AllowConnections();
    EXPECT_EQ(One("SELECT 'still here'"), Variant("still here")) << c.what;
  }
}

// ---- SQL Server, only when QUOR_MSSQL_ODBC names one ----

class MsSqlOdbcTest : public ::testing::Test {
 protected:
  // Unlike the PostgreSQL fixture, a missing connection string skips these tests and does not fail
  // them.
  void SetUp() override {
    const auto cs = Env("QUOR_MSSQL_ODBC");
    if (!cs) GTEST_SKIP() << "QUOR_MSSQL_ODBC is not set";
    session_ = OdbcDriver(*cs).Connect({});
  }
  std::unique_ptr<Session> session_;
};

TEST_F(MsSqlOdbcTest, TemporaryProcedureWithGroupSuffixAndReturnValue) {
  session_->RunSql(
      "CREATE PROCEDURE #QuorTmp @a int, @b nvarchar(20) OUTPUT AS BEGIN SET @b = @b + N'：' + "
      "CAST(@a AS nvarchar(10)); SELECT @a AS n; RETURN @a * 2 END",
      {}, false, 30);
  // This name begins with the whole name of the other procedure. A lookup by prefix would mix the
  // two, and the counts of three and one parameters below would fail.
  session_->RunSql("CREATE PROCEDURE #QuorTmp0 AS RETURN 7", {}, false, 30);

  std::vector<Parameter> params = session_->DescribeProcedure("#QuorTmp;1", 30);
  ASSERT_EQ(params.size(), 3u);
  EXPECT_EQ(params[0].name, "@RETURN_VALUE");
  EXPECT_EQ(params[0].direction, ParamDirection::ReturnValue);
  EXPECT_EQ(params[1].name, "@a");
  EXPECT_EQ(params[1].dataType, VarType::Integer);
  EXPECT_EQ(params[2].name, "@b");
  // An OUTPUT parameter in SQL Server also takes a value in, and the procedure reads @b before
  // setting it, so the direction is InputOutput.
  EXPECT_EQ(params[2].direction, ParamDirection::InputOutput);
  params[1].value = Variant(21);
  params[2].value = Variant("结果");
  ExecResult r = session_->CallProcedure("#QuorTmp;1", params, true, 30);
  ASSERT_TRUE(r.rows);
  EXPECT_EQ(r.rows->rows.at(0).at(0), Variant(21));
  // SQL Server sends the return value and the outputs after the rows. They are right only if the
  // driver reads the results to their end before it returns: 21 comes as the row, then 42 and the
  // extended text.
  EXPECT_EQ(params[0].value, Variant(42));
  EXPECT_EQ(params[2].value, Variant("结果：21"));

  std::vector<Parameter> bare = session_->DescribeProcedure("#QuorTmp0;1", 30);
  ASSERT_EQ(bare.size(), 1u);
  session_->CallProcedure("#QuorTmp0;1", bare, false, 30);  // "{? = call #QuorTmp0;1}"
  EXPECT_EQ(bare[0].value, Variant(7));
}

TEST_F(MsSqlOdbcTest, ValuesGoToTheParametersOfTheirNamesWhateverTheListOrder) {
  session_->RunSql("CREATE PROCEDURE #QuorNamed @a int, @b int AS RETURN @a * 10 + @b", {}, false, 30);
  std::vector<Parameter> params = session_->DescribeProcedure("#QuorNamed;1", 30);
  ASSERT_EQ(params.size(), 3u);
  // Checked first, because the swapped list below can give the right answer only where values are
  // bound by name.
  ASSERT_TRUE(session_->BindsByName(params));
  // With values sent by position, @a would receive 2 and @b 1, giving 21. By name the result is 1
  // * 10 + 2, which is 12.
  std::swap(params[1], params[2]);  // a list kept from before the procedure was reordered
  params[1].value = Variant(2);     // @b
  params[2].value = Variant(1);     // @a
  session_->CallProcedure("#QuorNamed;1", params, false, 30);
  EXPECT_EQ(params[0].value, Variant(12));
  // The procedure has no @c, so this list stands for an outdated description. The error must be
  // recognizable as a parameter mismatch, so that a caller can tell it from other failures.
  params.push_back(Parameter{"@c", ParamDirection::Input, VarType::Integer});
  try {
    session_->CallProcedure("#QuorNamed;1", params, false, 30);
    FAIL() << "a parameter the procedure lacks was accepted";
  } catch (const DbError& e) {
    EXPECT_TRUE(IsParameterMismatch(e)) << e.nativeCode() << " " << e.what();
  }
}

TEST_F(MsSqlOdbcTest, VersionQueryAnswersWithRows) {
  // SQL Server runs a procedure named at the start of a batch without EXEC, so this plain text is
  // a call with one argument. It has to return rows like a SELECT does.
  ExecResult r = session_->RunSql("master.dbo.xp_msver ProductVersion", {}, true, 30);
  ASSERT_TRUE(r.rows);
  ASSERT_FALSE(r.rows->rows.empty());
  // A column that is found has an index of zero or more.
  EXPECT_GE(r.rows->ColumnIndex("Character_Value"), 0);
}

}  // namespace
}  // namespace quor::db
