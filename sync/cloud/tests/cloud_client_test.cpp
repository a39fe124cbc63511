// The wire side: form encoding, reply and time conversions, rows as JSON batches, and the HTTP
// client against the double (headers, cookies, failures and the time limit).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "platform/db/fake/FakeDatabase.h"
#include "platform/text/Text.h"
#include "sync/cloud/CloudClient.h"
#include "sync/cloud/tests/CloudDouble.h"

namespace quor::sync {
namespace {

using testing::CloudDouble;
using testing::Reply;

// The empty SelfID vanishes with its name and its '&'. In the second case the blank must become
// %20, not '+', and the '&' and '=' inside the value must be escaped, or they would read as the
// start of another field.
TEST(FormFields, EmptyValuesAreLeftOutAndUtf8IsPercentEncoded) {
  EXPECT_EQ(EncodeFormFields({{"tableName", "tb_unit_info"}, {"CID", "7"}, {"SelfID", ""}}),
            "tableName=tb_unit_info&CID=7");
  EXPECT_EQ(EncodeFormFields({{"AppCompanyCDB", "测试 A&B=1"}}), "AppCompanyCDB=%E6%B5%8B%E8%AF%95%20A%26B%3D1");
  EXPECT_EQ(EncodeFormFields({{"", ""}}), "");
}

// A closing slash is dropped and an IPv6 host keeps its brackets. A port, a user name or a path
// makes the whole address come back empty, as do another scheme, a missing scheme and a missing
// host.
TEST(BaseAddress, OnlySchemeAndHostPass) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"http://127.0.0.1", "http://127.0.0.1"},
               {"https://cloud.example.com/", "https://cloud.example.com"},
               {"http://[::1]", "http://[::1]"},
               {"ftp://host", ""},
               {"http://user@host", ""},
               {"http://host:9000", ""},
               {"http://host/path", ""},
               {"http://", ""},
               {"host", ""}};
  for (const auto& c : cases) EXPECT_EQ(CheckedBaseAddress(c.in), c.out) << c.in;
}

// The offset is eight hours ahead of UTC, so a count of zero reads as eight in the morning, and
// 86400000 ms, one day, moves the date alone.
TEST(CloudTimes, MillisecondsAreReadAtTheFixedOffset) {
  EXPECT_EQ(FormatDateTime(UnixMsToDateTime(0)), "1970-01-01 08:00:00");
  EXPECT_EQ(FormatDateTime(UnixMsToDateTime(86400000)), "1970-01-02 08:00:00");
  // Past 2038 the count does not fit 32 bits.
  EXPECT_EQ(FormatDateTime(UnixMsToDateTime(int64_t{4102444800000})), "2100-01-01 08:00:00");
}

// A reply as the service sends it: the text in code page 936.
std::optional<CloudDocument> Parsed(const std::string& utf8) { return ParseCloudReply(Utf8ToGbk(utf8)); }

TEST(CloudValues, JsonValuesBecomeVariants) {
  // The numbers sit at type borders: 9007199254740993 is 2^53 + 1, which a double would round, and
  // 18446744073709551615 is 2^64 - 1, beyond a signed 64-bit value. Reading either through a
  // double or an int64 would change it.
  const auto doc = Parsed(R"({"n":null,"i":12,"big":9007199254740993,"huge":18446744073709551615,"f":1.5e0,)"
                          R"("b":true,"s":"文字","e":"a\"\u6587\n","o":{"a":1},"a":[1,2]})");
  ASSERT_TRUE(doc.has_value());
  const CloudValue j = doc->Root();
  // A null and a missing member both read as empty text, so a caller cannot tell them apart by the
  // value.
  EXPECT_EQ(JsonMember(j, "n"), Variant(std::string()));
  EXPECT_EQ(JsonMember(j, "i"), Variant(int64_t{12}));
  EXPECT_EQ(JsonMember(j, "big"), Variant(int64_t{9007199254740993}));
  EXPECT_EQ(JsonMember(j, "huge"), Variant::FromUInt64(18446744073709551615u));
  EXPECT_EQ(JsonMember(j, "f"), Variant(1.5)) << "a number with an exponent stays a double";
  EXPECT_EQ(JsonMember(j, "b"), Variant(true));
  EXPECT_EQ(JsonMember(j, "s"), Variant("文字"));
  EXPECT_EQ(JsonMember(j, "e"), Variant("a\"文\n"));
  // Objects and arrays come back as their JSON text, not as a structure.
  EXPECT_EQ(JsonMember(j, "o"), Variant(R"({"a":1})"));
  EXPECT_EQ(JsonMember(j, "a"), Variant("[1,2]"));
  EXPECT_EQ(JsonMember(j, "missing"), Variant(std::string()));
  EXPECT_EQ(j.size(), 10u);
  // A null where a number is wanted does not pass as a number.
  EXPECT_ANY_THROW(JsonMember(j, "n").ToDouble());
  // A repeated name reads as its last value, an escaped name as the name it spells.
  EXPECT_EQ(JsonMember(Parsed(R"({"id":1,"\u0069d":2})")->Root(), "id"), Variant(int64_t{2}));
  // Only objects have members.
  EXPECT_FALSE(Parsed(R"([{"id":1}])")->Root().contains("id"));
}

// The bodies are given as raw bytes and not through Parsed, since the bytes themselves are what is
// tested. In the fourth case the byte 0x5C ends a two-byte character and the next backslash is a
// real escape, so a reader that looks at single bytes would go wrong at one or the other.
TEST(CloudValues, RepliesAreReadInCodePage936) {
  struct Case {
    std::string body;
    std::string name;
  } cases[] = {{"{\"name\":\"\xB2\xD6\xBF\xE2\"}", "仓库"},
               // These bytes are valid UTF-8 too ("ģ"), yet the service means 模.
               {"{\"name\":\"\xC4\xA3\"}", "模"},
               // The second byte is the backslash's code, yet part of the character: no escape.
               {"{\"name\":\"\x95\x5C\"}", GbkToUtf8("\x95\x5C")},
               {"{\"name\":\"\x95\x5C\\\"\"}", GbkToUtf8("\x95\x5C") + "\""},
               {R"({"name":"box"})", "box"}};
  for (const auto& c : cases) {
    const auto doc = ParseCloudReply(c.body);
    ASSERT_TRUE(doc.has_value()) << c.name;
    EXPECT_EQ(JsonMember(doc->Root(), "name"), Variant(c.name)) << c.name;
  }
  EXPECT_FALSE(ParseCloudReply("<html>oops</html>").has_value());
  EXPECT_FALSE(ParseCloudReply("").has_value());
}

// The expected answer is taken from the JSON library for each text, so the two must agree on
// syntax, on lone surrogates and on number range. The texts are plain ASCII, which reads the same
// in code page 936 and needs no conversion.
TEST(CloudReplies, TheCheckAcceptsWhatTheJsonLibraryAccepts) {
  const char* texts[] = {"1", " [ ] ", "{}", R"({"a":[1,{"b":null}],"c":"d"})", R"("\uD83D\uDE00")", "-0.5e+3",
                         "[1,]", "[,1]", "[01]", "[1.]", "[-]", "[1e]", "[.5]", "[tru]", "[true] x", "[] []",
                         R"({"a" 1})", R"({"a":})", R"({"a":1,})", "{,}", R"({1:2})", R"("\uD800")", R"("\uDC00x")",
                         R"("\uD800\u0041")", "\"a\tb\"", R"(["\x"])", R"(["\u12G4"])", "[\"a", "{\"a\":1", "nul",
                         "[1e308]", "[1e309]", "[-2e308]", "[1e-400]"};
  for (const char* t : texts) EXPECT_EQ(ParseCloudReply(t).has_value(), Json::accept(t)) << t;
  // Whole numbers too large for a double, at its edge.
  for (const std::string& t : {"[" + std::string(309, '9') + "]", "[1" + std::string(308, '0') + "]",
                               "[1" + std::string(309, '0') + "]", "[" + std::string(310, '1') + ".5]"}) {
    EXPECT_EQ(ParseCloudReply(t).has_value(), Json::accept(t)) << t.size();
  }
}

// Currency counts ten-thousandths: 12.5 is 125000 and 100.10 is 1001000. 0.123456 has more than
// four decimals, and 99999999999999999999.5 is too large once multiplied by 10000, so both fall
// back to a double. A number written with an exponent does so too.
TEST(CloudValues, DecimalNumbersComeBackAsMoney) {
  struct Case {
    const char* number;
    Variant value;
  } cases[] = {
      {"12.5", Variant(Currency{125000})},
      {"-0.0001", Variant(Currency{-1})},
      {"123456789012345.6789", Variant(Currency{1234567890123456789})},
      {"100.10", Variant(Currency{1001000})},
      // What a money value cannot hold exactly stays a double.
      {"0.123456", Variant(0.123456)},
      {"99999999999999999999.5", Variant(99999999999999999999.5)},
      {"99999999999999999999", Variant(99999999999999999999.0)},
      {"1e16", Variant(1e16)},
      {"2.5E-3", Variant(0.0025)},
  };
  for (const auto& c : cases) {
    const auto reply = ParseCloudReply(std::string(R"([{"v":)") + c.number + "}]");
    ASSERT_TRUE(reply.has_value()) << c.number;
    EXPECT_EQ(JsonMember(*reply->Root().begin(), "v"), c.value) << c.number;
  }
  // Inside a part read as text the number keeps its written form.
  EXPECT_EQ(JsonMember(Parsed(R"({"o":{"p":12.50,"q":[1e2,"x"]}})")->Root(), "o"),
            Variant(R"({"p":12.50,"q":[100.0,"x"]})"));
}

// Deep nesting in a reply, as a broken or hostile service might send it.
std::string Nested(size_t depth, char open, char close, const std::string& inner = "1") {
  std::string text;
  for (size_t i = 0; i < depth; ++i) text += open == '{' ? std::string("{\"a\":") : std::string(1, open);
  text += inner;
  text.append(depth, close);
  return text;
}

// The pairs at the limit and one above it pin the exact border for arrays and objects. The depth
// of 100000 makes sure that such a reply is turned down rather than followed down until the stack
// runs out.
TEST(CloudReplies, NestingBeyondTheLimitIsABadReply) {
  struct Case {
    size_t depth;
    char open, close;
    bool good;
  } cases[] = {{kCloudReplyMaxDepth, '[', ']', true},     {kCloudReplyMaxDepth + 1, '[', ']', false},
               {kCloudReplyMaxDepth, '{', '}', true},     {kCloudReplyMaxDepth + 1, '{', '}', false},
               {100000, '[', ']', false},                 {100000, '{', '}', false}};
  for (const auto& c : cases) {
    const auto reply = ParseCloudReply(Nested(c.depth, c.open, c.close));
    EXPECT_EQ(reply.has_value(), c.good) << c.depth << c.open;
  }
  // Unclosed brackets by the hundred thousand end the same way.
  EXPECT_FALSE(ParseCloudReply(std::string(100000, '[')).has_value());
}

TEST(CloudReplies, PartsAreWrittenBackAsCompactText) {
  // At the limit, a member holding all the rest is read as its text.
  const auto reply = ParseCloudReply("[" + Nested(kCloudReplyMaxDepth - 1, '{', '}') + "]");
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(JsonMember(*reply->Root().begin(), "a"), Variant(Nested(kCloudReplyMaxDepth - 2, '{', '}')));
  // Blanks dropped, texts written as the JSON library writes them.
  const auto spaced =
      Parsed(" { \"a\" : [ 1 , -2 , true , null , \"\\u6587\\\"字\" , { \"b\" : { } } ] ,\r\n\"c\":[ ] } ");
  ASSERT_TRUE(spaced.has_value());
  EXPECT_EQ(CloudJsonText(spaced->Root()), Json::parse(R"({"a":[1,-2,true,null,"文\"字",{"b":{}}],"c":[]})").dump());
}

// The values run from 0 to n - 1, so a row's value tells its place in the whole set.
db::Rowset Numbers(size_t n) {
  std::vector<std::vector<Variant>> rows;
  for (size_t i = 0; i < n; ++i) rows.push_back({Variant(static_cast<int32_t>(i))});
  return db::fake::MakeRowset({"n"}, rows);
}

// 2500 rows split into 1002, 1002 and 496. Exactly 1002 rows must not leave an empty batch behind,
// yet an empty rowset still gives one empty batch, so the caller's loop runs once.
TEST(CloudRows, BatchesHoldAtMost1002Rows) {
  struct Case {
    size_t rows;
    std::vector<size_t> batches;
  } cases[] = {{2500, {1002, 1002, 496}}, {1002, {1002}}, {1003, {1002, 1}}, {0, {0}}};
  for (const auto& c : cases) {
    const db::Rowset rows = Numbers(c.rows);
    // Rows are counted from 1. The call moves resume on, and passing it back unchanged is what
    // makes the next batch start where the last one ended: the first values are 0, 1002 and 2004
    // for 2500 rows.
    size_t resume = 1;
    std::vector<size_t> seen;
    int expectFirst = 0;
    for (;;) {
      std::string text;
      const bool done = DataSetToJSONRows(rows, resume, text);
      const Json batch = Json::parse(text);
      seen.push_back(batch.size());
      if (!batch.empty()) {
        EXPECT_EQ(batch[0]["n"], expectFirst) << "batches follow on without a gap";
      }
      expectFirst += static_cast<int>(batch.size());
      if (done) break;
      // Stops the test if resume fails to advance, which would otherwise loop forever.
      ASSERT_LT(seen.size(), 10u);
    }
    EXPECT_EQ(seen, c.batches) << c.rows << " rows";
  }
}

TEST(CloudRows, ValuesByKindOfField) {
  const char* oldTz = std::getenv("TZ");
  // The text is copied because setenv may invalidate the pointer that getenv gave.
  const std::string saved = oldTz ? oldTz : "";
  // In this notation the sign is reversed: "CST-8" lies eight hours ahead of UTC. The date below,
  // 08:00 on the first day of 1970, is therefore expected as 0 milliseconds.
  setenv("TZ", "CST-8", 1);
  tzset();
  const db::Rowset rows = db::fake::MakeTypedRowset(
      {{"name", VarType::OleStr, 50},
       {"memo", VarType::OleStr, 0},
       {"when", VarType::Date, 0},
       {"none", VarType::Date, 0},
       {"qty", VarType::Integer, 0},
       {"price", VarType::Double, 0},
       {"flag", VarType::Boolean, 0},
       {"pic", VarType::Array | VarType::Byte, 0},
       {"IndexID", VarType::Integer, 0, false, true}},
      {{Variant("a\r\nb"), Variant("x\r\ny"), Variant::FromDate(EncodeDate(1970, 1, 1) + EncodeTime(8, 0, 0, 0)),
        Variant::Null(), Variant(int32_t{3}), Variant(2.5), Variant(true),
        Variant::FromBytes(std::vector<uint8_t>(60, 0xFF)), Variant(int32_t{41})}});
  size_t resume = 1;
  std::string text;
  EXPECT_TRUE(DataSetToJSONRows(rows, resume, text));
  // The zone is put back before the text is parsed and checked, so a failure there cannot leave it
  // set for later tests. A variable that was not set is removed again rather than set to empty.
  if (oldTz) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
  const Json row = Json::parse(text).at(0);
  // Both fields are text with a line break inside. The one declared with a size of 50 loses it,
  // the one with size 0 keeps it.
  EXPECT_EQ(row["name"], "ab");
  EXPECT_EQ(row["memo"], "x\r\ny");
  EXPECT_EQ(row["when"], 0);
  EXPECT_TRUE(row["none"].is_null());
  EXPECT_EQ(row["qty"], 3);
  EXPECT_EQ(row["price"], 2.5);
  EXPECT_EQ(row["flag"], true);
  const std::string pic = row["pic"];
  // Three bytes become four characters, so 60 bytes give 80. The line break after 76 of them adds
  // two more.
  EXPECT_EQ(pic.find("\r\n"), 76u);
  EXPECT_EQ(pic.size(), 80u + 2u);
  EXPECT_FALSE(row.contains("IndexID")) << "an identity column is left out";
  // Members follow the query's field order.
  EXPECT_EQ(row.begin().key(), "name");
  // Nine fields were declared, and the identity column is the one missing.
  EXPECT_EQ(row.size(), 8u);
}

// The raw text is compared, since parsing it again would hide how a number was written. Whole
// values keep a ".0", the money value -5 is five ten-thousandths and so -0.0005, and a NaN, which
// JSON cannot express, becomes null.
TEST(CloudRows, MoneyAndDecimalsAreWrittenInFixedPoint) {
  const db::Rowset rows = db::fake::MakeTypedRowset(
      {{"big", VarType::Double, 0},
       {"tenth", VarType::Double, 0},
       {"whole", VarType::Double, 0},
       {"tiny", VarType::Double, 0},
       {"money", VarType::Currency, 0},
       {"owed", VarType::Currency, 0},
       {"even", VarType::Currency, 0},
       {"broken", VarType::Double, 0}},
      {{Variant(1e16), Variant(0.1), Variant(2.0), Variant(1e-7), Variant(Currency{1234567890123456789}),
        Variant(Currency{-5}), Variant(Currency{120000}), Variant(std::nan(""))}});
  size_t resume = 1;
  std::string text;
  EXPECT_TRUE(DataSetToJSONRows(rows, resume, text));
  EXPECT_EQ(text,
            R"([{"big":10000000000000000.0,"tenth":0.1,"whole":2.0,"tiny":0.0000001,)"
            R"("money":123456789012345.6789,"owed":-0.0005,"even":12.0,"broken":null}])");
  EXPECT_EQ(text.find("e+"), std::string::npos);
  EXPECT_EQ(text.find("e-"), std::string::npos);
}

// The bytes 0xFF and 0xFE cannot occur in UTF-8. The call throws, so the caller has to expect an
// exception and not just a false result.
TEST(CloudRows, TextThatIsNoUtf8FailsTheBatch) {
  const db::Rowset rows = db::fake::MakeTypedRowset({{"name", VarType::OleStr, 20}}, {{Variant("\xFF\xFE")}});
  size_t resume = 1;
  std::string text;
  EXPECT_ANY_THROW(DataSetToJSONRows(rows, resume, text));
}

class HttpTest : public ::testing::Test {
 protected:
  // The double is declared first and so destroyed last, after the client that talks to it.
  CloudDouble cloud;
  CloudHttp http;
};

// The first request carries the caller's cookie alone. Its reply sets JSESSIONID, which the client
// has to remember and send beside the caller's cookie on the second request, though to another
// path. The test leaves the order of the two cookies open.
TEST_F(HttpTest, PostsFormFieldsWithTheHeadersAndKeepsTheServiceCookies) {
  http.SetEndpoint(cloud.Endpoint(5000));
  cloud.On("/business/KEY268", Reply{200, R"({"id":1})", {}, false, "JSESSIONID=abc; Path=/"});
  HttpOutcome out = http.Post("/business/KEY268", {{"AppCompanyCDB", "公司"}, {"AppCompanyKey", "k"}}, "CloudSession=X-k-1");
  ASSERT_TRUE(out.ok) << out.error;
  EXPECT_EQ(out.body, R"({"id":1})");
  out = http.Post("/business/KEY264", {{"CID", "1"}}, "CloudSession=X-k-1");
  ASSERT_TRUE(out.ok) << out.error;
  const auto requests = cloud.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].Field("AppCompanyCDB"), "公司");
  EXPECT_EQ(requests[0].FieldNames(), (std::vector<std::string>{"AppCompanyCDB", "AppCompanyKey"}));
  EXPECT_EQ(requests[0].userAgent, "Mozilla/5.0");
  EXPECT_EQ(requests[0].contentType, "application/x-www-form-urlencoded");
  EXPECT_EQ(requests[0].cookie, "CloudSession=X-k-1");
  EXPECT_NE(requests[1].cookie.find("CloudSession=X-k-1"), std::string::npos);
  EXPECT_NE(requests[1].cookie.find("JSESSIONID=abc"), std::string::npos);
}

// An HTTP status, even an error, shows that the cloud answered, so unreachable stays false. A
// timeout or a broken connection sets it. A redirect counts as a failure and is not followed.
TEST_F(HttpTest, FailuresBecomeErrorTexts) {
  struct Case {
    const char* label;
    Reply reply;
    bool unreachable;
  } cases[] = {{"HTTP error", Reply{500, "boom"}, false},
               {"HTTP not found", Reply{404, "{}"}, false},
               {"redirect", Reply{302, "{}"}, false},
               {"not modified", Reply{304, ""}, false},
               {"slow reply", Reply{200, "{}", std::chrono::milliseconds(20000)}, true},
               {"dropped connection", Reply{200, "{}", {}, true}, true}};
  for (const auto& c : cases) {
    // The slow case gets a limit of 300 ms against a delay of 20 seconds. The test need not sit
    // that delay out, because the double's destructor releases it.
    http.SetEndpoint(cloud.Endpoint(c.reply.delay.count() > 0 ? 300 : 5000));
    cloud.On("/business/KEY264", c.reply);
    const HttpOutcome out = http.Post("/business/KEY264", {{"CID", "1"}}, "");
    EXPECT_FALSE(out.ok) << c.label;
    EXPECT_FALSE(out.error.empty()) << c.label;
    EXPECT_EQ(out.unreachable, c.unreachable) << c.label << ": " << out.error;
    EXPECT_TRUE(out.body.empty()) << c.label;
  }
}

// The limit itself still passes: 4096 bytes are accepted and 4097 are not. The chunked cases tell
// no length beforehand, so there the size can show only from the bytes received.
TEST_F(HttpTest, RepliesBeyondTheLimitFailTheirCall) {
  struct Case {
    size_t bytes;
    bool chunked;
    bool ok;
  } cases[] = {{4096, false, true}, {4097, false, false}, {4096, true, true},
               {4097, true, false}, {300000, true, false}, {300000, false, false}};
  for (const auto& c : cases) {
    CloudEndpoint e = cloud.Endpoint(5000);
    e.replyMaxBytes = 4096;
    http.SetEndpoint(e);
    // The body is ASCII, so the conversion to code page 936 leaves its length as counted here.
    Reply reply{200, std::string(c.bytes, 'x')};
    reply.chunked = c.chunked;
    cloud.On("/business/KEY266", reply);
    const HttpOutcome out = http.Post("/business/KEY266", {{"CID", "1"}}, "");
    EXPECT_EQ(out.ok, c.ok) << c.bytes << (c.chunked ? " chunked" : "") << ": " << out.error;
    if (c.ok) {
      EXPECT_EQ(out.body.size(), c.bytes);
    } else {
      EXPECT_TRUE(out.body.empty());
      EXPECT_EQ(out.error, "The cloud's reply is larger than 4096 bytes");
      EXPECT_FALSE(out.unreachable) << "the next call may well be answered";
    }
  }
  // The same client goes on with a reply within the limit.
  cloud.On("/business/KEY266", Reply{200, "[]"});
  EXPECT_TRUE(http.Post("/business/KEY266", {}, "").ok);
}

TEST_F(HttpTest, ADeclaredLengthBeyondTheLimitFailsBeforeTheBody) {
  CloudEndpoint e = cloud.Endpoint(5000);
  e.replyMaxBytes = 4096;
  http.SetEndpoint(e);
  // The length is told, then the connection closes without a byte of the body: only the told
  // length can make this reply too large.
  cloud.On("/business/KEY266", Reply{200, std::string(8000, 'x'), {}, true});
  const HttpOutcome out = http.Post("/business/KEY266", {{"CID", "1"}}, "");
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.error, "The cloud's reply is larger than 4096 bytes");
  EXPECT_FALSE(out.unreachable);
  EXPECT_TRUE(out.body.empty());
}

// A line break inside a header value would end that header and begin a new one, so the whole call
// is refused. Other control characters are refused as well, as 0x01 shows.
TEST_F(HttpTest, ACookieWithAControlCharacterFailsBeforeAnythingIsSent) {
  http.SetEndpoint(cloud.Endpoint(5000));
  for (const char* cookie : {"CloudSession=a\r\nX-Injected: 1", "CloudSession=a\nb", "CloudSession=a\x01"}) {
    const HttpOutcome out = http.Post("/business/KEY264", {{"CID", "1"}}, cookie);
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.error, "The request's cookie holds a control character");
    EXPECT_FALSE(out.unreachable) << "the cloud itself may well answer";
  }
  // This has to come before the valid call below, which does reach the double and is logged.
  EXPECT_TRUE(cloud.Requests().empty());
  EXPECT_TRUE(http.Post("/business/KEY264", {{"CID", "1"}}, "CloudSession=a-b").ok);
}

// With an empty address nothing is sent although the double is running, and the outcome counts as
// unreachable, just like a port where the connection is refused.
TEST_F(HttpTest, NoServiceOrNoAddressFailsAtOnce) {
  CloudEndpoint e = cloud.Endpoint(300);
  e.baseAddress = "";
  http.SetEndpoint(e);
  HttpOutcome out = http.Post("/business/KEY264", {}, "");
  EXPECT_FALSE(out.ok);
  EXPECT_TRUE(out.unreachable);
  EXPECT_TRUE(cloud.Requests().empty());
  e.baseAddress = "http://127.0.0.1";
  e.port = 1;  // nothing listens there
  http.SetEndpoint(e);
  out = http.Post("/business/KEY264", {}, "");
  EXPECT_FALSE(out.ok);
  EXPECT_TRUE(out.unreachable) << out.error;
}

}  // namespace
}  // namespace quor::sync
