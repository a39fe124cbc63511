// Connection strings and procedure names, without a server.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/db/odbc/OdbcDriver.h"

namespace quor::db {
namespace {

// Arguments left out stay nullopt, which keeps a password that was never set apart from an empty
// one. Provider and catalog are fixed, so the built strings in these tests contain
// Database={master}.
ConnectionProperties Props(std::string source, std::optional<std::string> user = std::nullopt,
                           std::optional<std::string> password = std::nullopt,
                           std::optional<std::string> integrated = std::nullopt) {
  ConnectionProperties p;
  p.provider = "sqloledb.1";
  p.dataSource = std::move(source);
  p.initialCatalog = "master";
  p.userId = std::move(user);
  p.password = std::move(password);
  p.integratedSecurity = std::move(integrated);
  return p;
}

struct BuildCase {
  const char* label;
  ConnectionProperties props;
  const char* expected;
};

TEST(OdbcConnectionString, BuildsSqlServerStrings) {
  // The built strings end in the same two attributes. They are added at the comparison, so that a
  // case shows only the part it varies.
  const std::string tail = ";TDS_Version=7.4;ClientCharset=UTF-8";
  const BuildCase cases[] = {
      {"local name", Props("(LOCAL)", "sa", "pw"),
       "Driver={FreeTDS};Server={127.0.0.1};Database={master};UID={sa};PWD={pw}"},
      {"local name any case", Props("(local)", "sa"), "Driver={FreeTDS};Server={127.0.0.1};Database={master};UID={sa}"},
      {"dot", Props(".", "sa"), "Driver={FreeTDS};Server={127.0.0.1};Database={master};UID={sa}"},
      {"localhost", Props("LocalHost", "sa"), "Driver={FreeTDS};Server={127.0.0.1};Database={master};UID={sa}"},
      {"named host kept", Props("dbhost", "sa"), "Driver={FreeTDS};Server={dbhost};Database={master};UID={sa}"},
      {"instance kept", Props("dbhost\\SQL2008", "sa"),
       "Driver={FreeTDS};Server={dbhost\\SQL2008};Database={master};UID={sa}"},
      {"local instance", Props("(LOCAL)\\VEREDAZUROR", "sa"),
       "Driver={FreeTDS};Server={127.0.0.1\\VEREDAZUROR};Database={master};UID={sa}"},
      {"host and port", Props("10.0.0.5,1533", "sa"),
       "Driver={FreeTDS};Server={10.0.0.5};Port={1533};Database={master};UID={sa}"},
      {"local with port", Props(" . , 1433 ", "sa"),
       "Driver={FreeTDS};Server={127.0.0.1};Port={1433};Database={master};UID={sa}"},
      {"no password set", Props("h", "sa"), "Driver={FreeTDS};Server={h};Database={master};UID={sa}"},
      {"empty password is still set", Props("h", "sa", ""),
       "Driver={FreeTDS};Server={h};Database={master};UID={sa};PWD={}"},
      {"integrated security drops the login", Props("h", "sa", "pw", "SSPI"),
       "Driver={FreeTDS};Server={h};Database={master};Trusted_Connection=Yes"},
      {"integrated security False keeps it", Props("h", "sa", "pw", "False"),
       "Driver={FreeTDS};Server={h};Database={master};UID={sa};PWD={pw}"},
      {"braces and separators stay inside", Props("h", "a;b=c", "p}w{;x"),
       "Driver={FreeTDS};Server={h};Database={master};UID={a;b=c};PWD={p}}w{;x}"},
      {"Chinese user", Props("h", "管理员", "密码"), "Driver={FreeTDS};Server={h};Database={master};UID={管理员};PWD={密码}"},
  };
  for (const BuildCase& c : cases) {
    EXPECT_EQ(BuildSqlServerConnectionString(c.props), std::string(c.expected) + tail) << c.label;
  }
}

TEST(OdbcConnectionString, QuotedValuesParseBackUnchanged) {
  // Quoting doubles each closing brace and puts the value in braces: us}}er travels as {us}}}}er}.
  // The password holds a complete PWD attribute of its own, which must stay inside the quotes.
  ConnectionProperties p = Props("h", "us}}er", "}{;PWD=evil;}");
  const auto attrs = ParseOdbcConnectionString(BuildSqlServerConnectionString(p));
  // Written in lower case although the builder writes UID: the lookup ignores case.
  EXPECT_EQ(FindOdbcAttribute(attrs, "uid"), "us}}er");
  EXPECT_EQ(FindOdbcAttribute(attrs, "PWD"), "}{;PWD=evil;}");
  // The lookup returns one value and would not show a second PWD that broke out of the quoted
  // text, so the attributes are counted as well.
  int pwdCount = 0;
  for (const auto& [k, v] : attrs) pwdCount += (k == "PWD");
  EXPECT_EQ(pwdCount, 1);
}

TEST(OdbcConnectionString, RejectsBadDataSourcesAndStrings) {
  // In order: an empty port, a port that is no number, one above 65535, port zero, and a backslash
  // with no instance name after it.
  for (const char* source : {"h,", "h,abc", "h,70000", "h,0", "h\\"}) {
    EXPECT_THROW(BuildSqlServerConnectionString(Props(source, "sa")), DbError) << source;
  }
  // In order: a brace never closed, text after the closing brace, an attribute without a key, and
  // a piece without an equals sign.
  for (const char* text : {"PWD={abc", "PWD={a}b", "=x", "junk;UID=a"}) {
    EXPECT_THROW(ParseOdbcConnectionString(text), DbError) << text;
  }
}

TEST(OdbcConnectionString, ParsesPlainAndBracedValues) {
  // Spaces around keys and values are dropped, the empty piece between the two semicolons is
  // skipped, and a semicolon inside braces does not split. That leaves three attributes, in the
  // order written.
  const auto attrs = ParseOdbcConnectionString(" DSN = pg ;PWD={a;}}b};;Port=5432 ");
  ASSERT_EQ(attrs.size(), 3u);
  EXPECT_EQ(attrs[0], (OdbcAttribute{"DSN", "pg"}));
  EXPECT_EQ(attrs[1], (OdbcAttribute{"PWD", "a;}b"}));
  EXPECT_EQ(attrs[2], (OdbcAttribute{"Port", "5432"}));
}

struct CompleteCase {
  const char* label;
  const char* given;
  ConnectionProperties props;
  const char* expected;
};

TEST(OdbcConnectionString, ReplacementKeepsItsTextAndGetsOnlyTheMissingLogin) {
  // Only what is absent from the given text is added. With UID=quor present, the password still
  // comes from the properties but the user "sa" does not. A password is added in braces even when
  // plain, a user name only when it needs them: UID=sa, but UID={a;PWD=b}.
  const CompleteCase cases[] = {
      {"own login wins", "Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=5432;UID=quor;PWD=x;",
       Props("ignored", "sa", "pw"), "Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=5432;UID=quor;PWD=x"},
      {"password added in braces", "DSN=pg;UID=quor", Props("ignored", "sa", "p;w}"), "DSN=pg;UID=quor;PWD={p;w}}}"},
      {"login added", "DSN=pg", Props("ignored", "sa", "pw"), "DSN=pg;UID=sa;PWD={pw}"},
      {"odd user name quoted", "DSN=pg", Props("ignored", "a;PWD=b"), "DSN=pg;UID={a;PWD=b}"},
      {"nothing to add", "DSN=pg", Props("ignored"), "DSN=pg"},
      {"integrated security adds nothing", "DSN=pg", Props("ignored", "sa", "pw", "SSPI"), "DSN=pg"},
  };
  for (const CompleteCase& c : cases) {
    EXPECT_EQ(CompleteConnectionString(c.given, c.props), c.expected) << c.label;
  }
  // These properties carry no login to add, yet the text is still parsed, so a malformed
  // replacement fails here.
  EXPECT_THROW(CompleteConnectionString("DSN={pg", Props("x")), DbError);
}

TEST(OdbcConnectionString, DriverPrefersTheExplicitString) {
  OdbcDriver explicitDriver("DSN=mine");
  EXPECT_EQ(explicitDriver.ConnectionStringFor(Props("h", "sa")), "DSN=mine;UID=sa");

  // The value is copied because changing the environment may invalidate the pointer. Afterwards
  // the pointer only tells whether the variable was set, so that an unset variable is not restored
  // as an empty one.
  const char* saved = std::getenv(kOdbcConnectionEnv);
  const std::string savedValue = saved ? saved : "";
  unsetenv(kOdbcConnectionEnv);
  OdbcDriver sqlServer;
  EXPECT_EQ(sqlServer.ConnectionStringFor(Props(".", "sa")),
            "Driver={FreeTDS};Server={127.0.0.1};Database={master};UID={sa};TDS_Version=7.4;ClientCharset=UTF-8");
  // The driver was constructed while the variable was unset. Getting the new value shows that the
  // environment is read at each call, not once in the constructor.
  setenv(kOdbcConnectionEnv, "DSN=fromenv", 1);
  EXPECT_EQ(sqlServer.ConnectionStringFor(Props(".")), "DSN=fromenv");
  if (saved) setenv(kOdbcConnectionEnv, savedValue.c_str(), 1);
  else unsetenv(kOdbcConnectionEnv);
}

TEST(OdbcDriverRegistration, BecomesTheDefaultDriver) {
  RegisterOdbcDriver();
  EXPECT_NE(dynamic_cast<OdbcDriver*>(DefaultDriver().get()), nullptr);
}

// The expected parts are in plain form, without quotes, except that the group keeps its semicolon.
struct NameCase {
  const char* text;
  const char* catalog;
  const char* schema;
  const char* name;
  const char* group;
};

TEST(OdbcProcedureName, SplitsForTheLookup) {
  // Parts fill from the right: one part is the name, two are schema and name, three add the
  // catalog. A doubled closing quote stands for one, so [odd ]]name] gives "odd ]name".
  const NameCase cases[] = {
      {"AAAAASN;1", "", "", "AAAAASN", ";1"},
      {"P_QueryDataBase;1", "", "", "P_QueryDataBase", ";1"},
      {"CW_Voucher", "", "", "CW_Voucher", ""},
      {"master.dbo.xp_msver", "master", "dbo", "xp_msver", ""},
      {"master..xp_msver", "master", "", "xp_msver", ""},
      {"dbo.AAAAABY;12", "", "dbo", "AAAAABY", ";12"},
      {"#tmp_proc;1", "", "", "#tmp_proc", ";1"},
      {"[dbo].[odd ]]name]", "", "dbo", "odd ]name", ""},
      {"\"quoted\"\"name\"", "", "", "quoted\"name", ""},
      {"客户资料;1", "", "", "客户资料", ";1"},
  };
  for (const NameCase& c : cases) {
    const ProcedureName pn = ParseProcedureName(c.text);
    EXPECT_EQ(pn.catalog, c.catalog) << c.text;
    EXPECT_EQ(pn.schema, c.schema) << c.text;
    EXPECT_EQ(pn.name, c.name) << c.text;
    EXPECT_EQ(pn.group, c.group) << c.text;
  }
  // The written parts keep their brackets and doubled characters, unlike the name used for the
  // lookup, and leave the group out.
  EXPECT_EQ(ParseProcedureName("[dbo].[odd ]]name];1").written,
            (std::vector<std::string>{"[dbo]", "[odd ]]name]"}));
}

TEST(OdbcProcedureName, RejectsTextThatIsNoName) {
  // An empty part is allowed only between catalog and name: master..xp_msver parses, while ".x",
  // "x." and "..x" fail. A group needs digits and may appear once.
  for (const char* text : {"", ";1", "x;", "x;a", "x;1;2", "x y", "x(1)", "x; drop table y", "x'--", "a.b.c.d",
                           ".x", "x.", "[unclosed", "[]", "x]", "exec x", "x\ny", "..x"}) {
    EXPECT_THROW(ParseProcedureName(text), DbError) << text;
  }
}

}  // namespace
}  // namespace quor::db
