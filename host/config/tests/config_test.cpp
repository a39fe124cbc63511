/*
 * Checks the configuration store, its text and password encodings, and the path, date and folder
 * helpers against real files in a temporary program folder. The cache tests share one pattern: put
 * a file in place, read, then change the file behind the cache or reset the cache, and see which
 * of the two answers the next read. Because the cache and ProcessValues belong to the whole
 * process, a test that needs a value from the file must reset the cache first, and one that
 * changes a process flag sets it back. The encoding and date tests need no folder and run as plain
 * tables of input and expected result.
 */
#include "host/config/ServerConfig.h"
#include "platform/text/Text.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <set>
#include <thread>

#include "host/startup/ProcessValues.h"
#include "tests/support/TempProgramFolder.h"
#include "platform/variant/Variant.h"

namespace quor {
namespace {

namespace fs = std::filesystem;

// A program folder of its own with "QuorServerBZ" as the program and an empty cache.
class ConfigTest : public ::testing::Test {
 protected:
  // Replaces the file without going through WriteServerConfig, so values already cached stay as
  // they are.
  void PutConfig(const std::string& body) { folder_.PutConfig(body); }
  quor::testing::TempProgramFolder folder_;
  // Bound to folder_, which must stay declared above it: members are initialised in order of
  // declaration.
  const fs::path& dir_ = folder_.path();
};

TEST_F(ConfigTest, FileLivesInTheProgramFolderWithMode0600) {
  EXPECT_EQ(GetExeDir(), dir_.string() + "/");
  EXPECT_EQ(ConfigFilePath(), dir_ / "QuorServerBZ.dat");
  WriteServerConfig(config::kMobilePort, "2120");
  struct stat st {};
  ASSERT_EQ(::stat((dir_ / "QuorServerBZ.dat").c_str(), &st), 0);
  // The mask drops the file type bits but keeps set-id and sticky bits, so those would fail the
  // comparison too.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  // Without the reset the next read would be answered by the cache and prove nothing about the
  // file.
  ResetConfigCacheForTesting();
  EXPECT_EQ(ReadServerConfig(config::kMobilePort), "2120");
  // The default "212" differs from the stored "2120", so the result shows that the lower-case name
  // found the entry and that the section argument played no part.
  EXPECT_EQ(ReadServerConfig("SERVERCONFIG-is-ignored", "mobileport", "212"), "2120");
}

// It holds the scrambled password: a file others may read is closed to them by the first read.
TEST_F(ConfigTest, FileOpenToOthersIsMadeTheOwnersWhenRead) {
  PutConfig("MobilePort=2120\r\n");
  // Unlike the mode given when a file is created, chmod is not narrowed by the umask, so the file
  // really starts out as 0644.
  ASSERT_EQ(::chmod((dir_ / "QuorServerBZ.dat").c_str(), 0644), 0);
  EXPECT_EQ(ReadServerConfig(config::kMobilePort), "2120");
  struct stat st {};
  ASSERT_EQ(::stat((dir_ / "QuorServerBZ.dat").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(ConfigTest, FirstReaderFixesTheValueOfAnAbsentKey) {
  struct Case { ConfigKey first, second; std::string expected; };
  const std::vector<Case> cases = {
      {config::kServerName, config::kServerNameForConnection, "(LOCAL)"},
      {config::kServerNameForConnection, config::kServerName, "127.0.0.1"},
      {{"SMS_EXC_Marker", "#"}, {"SMS_Exc_Marker", "*"}, "#"},
  };
  for (const auto& c : cases) {
    ResetConfigCacheForTesting();
    EXPECT_EQ(ReadServerConfig(c.first), c.expected);
    EXPECT_EQ(ReadServerConfig(c.second), c.expected) << c.second.name;
  }
  // A missing file is an empty one: every key gets its default.
  for (const auto& key : config::kAllKeys) {
    // Needed for each key because two of them share the server name entry: the later one would
    // otherwise return the default of the earlier.
    ResetConfigCacheForTesting();
    EXPECT_EQ(ReadServerConfig(key), key.defaultValue) << key.name;
  }
}

TEST_F(ConfigTest, CachedValuesIgnoreTheFileButEmptyValuesAreReadEveryTime) {
  PutConfig("USERNAME=admin\nSMS_DataBase=\n");
  EXPECT_EQ(ReadServerConfig(config::kUserName), "admin");
  EXPECT_EQ(ReadServerConfig("SMS_DataBase", "unused default"), "");  // stored empty: not the default

  // The user name is cached by now and must not change; the empty database name was not cached, so
  // its new value must appear.
  PutConfig("USERNAME=changed\nSMS_DataBase=AAAA01\n");
  EXPECT_EQ(ReadServerConfig(config::kUserName), "admin");
  EXPECT_EQ(ReadServerConfig(config::kSmsDataBase), "AAAA01");

  // Writing empty drops the cache entry, so the next read goes to the file again.
  WriteServerConfig("username", "");
  // The file now holds the key with an empty value, which wins over the default "sa".
  EXPECT_EQ(ReadServerConfig(config::kUserName), "");
  PutConfig("USERNAME=third\n");
  EXPECT_EQ(ReadServerConfig(config::kUserName), "third");
}

TEST_F(ConfigTest, WriteUpdatesFileAndCacheAndKeepsOtherLines) {
  PutConfig("; kept comment\nServerName=old\n");
  EXPECT_EQ(ReadServerConfig(config::kServerName), "old");
  WriteServerConfig(config::kServerNameForConnection, "db01");
  EXPECT_EQ(ReadServerConfig(config::kServerName), "db01");
  std::ifstream in(dir_ / "QuorServerBZ.dat");
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  // The key is written as "SERVERNAME" yet the line keeps its spelling "ServerName", the comment
  // survives, and the lines that stood without a section end up under the header.
  EXPECT_EQ(text, "[ServerConfig]\n; kept comment\nServerName=db01\n");
  // Such a value would otherwise add a section and a PASSWORD line of its own to the file.
  EXPECT_THROW(WriteServerConfig(config::kServerName, "a\n[ServerConfig]\nPASSWORD=x"), std::invalid_argument);
  EXPECT_EQ(ReadServerConfig(config::kServerName), "db01");
}

TEST_F(ConfigTest, RefusedWriteThrowsWithThePathAndLeavesTheCache) {
  // The configuration path follows the program file name, so it now points into a folder that does
  // not exist. Reading treats that as a missing file; saving cannot create the file there.
  ProcessValues::Get().SetExeFileName((dir_ / "gone" / "QuorServerBZ").string());
  EXPECT_EQ(ReadServerConfig(config::kSmsPort), "COM1");
  try {
    WriteServerConfig(config::kSmsPort, "COM3");
    // Without this the test would pass when the write throws nothing, as the checks in the handler
    // would be skipped.
    FAIL() << "expected a refused write";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "Unable to write to " + (dir_ / "gone" / "QuorServerBZ.dat").string() + ": No such file or directory");
  }
  EXPECT_EQ(ReadServerConfig(config::kSmsPort), "COM1");
}

TEST_F(ConfigTest, PrivateInstanceSuffixForLocalServerNames) {
  struct Case { std::string stored; std::string expected; };
  // Local names match as a whole and without case. "(local)\OTHER" already names an instance and
  // stays as it is, while an empty name counts as local and becomes the bare suffix.
  const std::vector<Case> cases = {
      {"localhost", "localhost\\VEREDAZUROR"}, {"LocalHost", "LocalHost\\VEREDAZUROR"},
      {"(local)", "(local)\\VEREDAZUROR"},     {"(LOCAL)", "(LOCAL)\\VEREDAZUROR"},
      {".", ".\\VEREDAZUROR"},                 {"", "\\VEREDAZUROR"},
      {"127.0.0.1", "127.0.0.1\\VEREDAZUROR"}, {"127.0.0.2", "127.0.0.2"},
      {"db01", "db01"},                        {"(local)\\OTHER", "(local)\\OTHER"},
  };
  for (const auto& c : cases) {
    PutConfig("SERVERNAME=" + c.stored + "\nUSERNAME=localhost\n");
    // Each round rewrites the file, so the name cached in the round before has to go.
    ResetConfigCacheForTesting();
    ProcessValues::Get().UsePrivateInstance = true;
    EXPECT_EQ(ReadServerConfig(config::kServerNameForConnection), c.expected) << c.stored;
    EXPECT_EQ(ReadServerConfig(config::kServerName), c.expected) << c.stored;
    EXPECT_EQ(ReadServerConfig(config::kUserName), "localhost");  // only the server name
    // The cache keeps the bare value.
    ProcessValues::Get().UsePrivateInstance = false;
    // For a non-empty name this read is answered by the cache, so a suffix stored there by the
    // earlier reads would show up here.
    EXPECT_EQ(ReadServerConfig(config::kServerName), c.stored);
  }
}

TEST_F(ConfigTest, ConcurrentReadersAgreeOnEveryValue) {
  PutConfig("USERNAME=admin\nMobilePort=2121\nSMS_DataBase=\n");
  constexpr int kThreads = 8;
  // Sized before the threads start: each thread appends to its own inner vector and the outer one
  // never moves, so no lock is needed here.
  std::vector<std::vector<std::string>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &seen] {
      for (int i = 0; i < 200; ++i) {
        // Half the threads read the absent server name under each spelling and default.
        seen[t].push_back(t % 2 ? ReadServerConfig(config::kServerName)
                                : ReadServerConfig(config::kServerNameForConnection));
        // The database name is stored empty and so goes to the file in every round, which mixes
        // file reads with cache hits on the other threads.
        seen[t].push_back(ReadServerConfig(config::kUserName) + "|" + ReadServerConfig(config::kMobilePort) +
                          "|" + ReadServerConfig(config::kSmsDataBase));
      }
    });
  }
  for (auto& th : threads) th.join();
  std::set<std::string> serverNames, others;
  for (const auto& v : seen)
    for (std::size_t i = 0; i < v.size(); i += 2) {
      // Each round pushed two entries, so even positions hold server names and odd ones the joined
      // values.
      serverNames.insert(v[i]);
      others.insert(v[i + 1]);
    }
  EXPECT_EQ(serverNames.size(), 1u);
  // Which default wins depends on the thread that gets the lock first; what matters is that all
  // 1600 reads saw the same one.
  EXPECT_TRUE(*serverNames.begin() == "(LOCAL)" || *serverNames.begin() == "127.0.0.1");
  EXPECT_EQ(others, std::set<std::string>{"admin|2121|"});
}

TEST(ConfigText, SwitchesAreExactlyTrueAndFalse) {
  EXPECT_EQ(BoolToConfigText(true), "True");
  EXPECT_EQ(BoolToConfigText(false), "False");
  struct Case { const char* text; bool value; };
  // Blanks are not trimmed here, unlike in ConfigTextToInt, so " True" reads as false.
  const std::vector<Case> cases = {{"True", true}, {"true", false}, {"TRUE", false},
                                   {" True", false}, {"1", false},  {"", false}};
  for (const auto& c : cases) EXPECT_EQ(ConfigTextToBool(c.text), c.value) << c.text;
}

TEST(ConfigText, IntegersReadAsZeroUnlessTheWholeTextIsANumber) {
  // 99999999999 is all digits but beyond the range of a 32-bit int, so it falls back to 0 instead
  // of being cut to its low bits.
  const std::vector<std::pair<std::string, int>> cases = {
      {"1", 1}, {" 70000 ", 70000}, {"-5", -5}, {"", 0}, {"abc", 0}, {"12x", 0}, {"1.5", 0}, {"99999999999", 0}};
  for (const auto& [text, value] : cases) EXPECT_EQ(ConfigTextToInt(text), value) << text;
}

TEST(QuotedBytes, ExamplesAndLenientDecoding) {
  EXPECT_EQ(EncodeQuotedBytes("ab\x01\xC8"), "'ab'#$1#$C8");
  EXPECT_EQ(EncodeQuotedBytes("it's"), "'it''s'");
  EXPECT_EQ(EncodeQuotedBytes(""), "");
  // The length is given because the text starts with a zero byte, which would end a plain literal.
  // Space (32) and 7F (127) are the two ends of the quoted range, 1F and 80 their neighbours
  // outside it.
  EXPECT_EQ(EncodeQuotedBytes(std::string("\0\x1F \x7F\x80", 5)), "#$0#$1F' \x7F'#$80");

  struct Case { std::string text; std::string bytes; };
  // "ab\x01" and "A" are separate literals because \x01A would be read as one hex escape. In
  // "''''" the outer quotes delimit the run and the doubled pair inside gives one quote.
  const std::vector<Case> cases = {
      {"'ab'#$1#65", "ab\x01" "A"},
      {"'it''s'", "it's"},
      {"''''", "'"},
      {"", ""},
      {"#$", std::string(1, '\0')},         // does not parse: byte 0
      {"#12AB", std::string(1, '\0')},      // hex letters in a decimal number
      {"#$1G2", "\x12"},                    // G is ignored
      {"x y#65 z#66", "AB"},                // stray characters outside quotes are ignored
      {"#$141", "A"},                       // low byte of a larger number
      {"'unterminated", "unterminated"},
      {"#65'a'#66", "AaB"},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeQuotedBytes(c.text), c.bytes) << c.text;
}

TEST(QuotedBytes, EveryByteRoundTrips) {
  std::string all;
  for (int b = 0; b < 256; ++b) {
    const std::string one(1, static_cast<char>(b));
    EXPECT_EQ(DecodeQuotedBytes(EncodeQuotedBytes(one)), one) << b;
    all += one;
  }
  EXPECT_EQ(DecodeQuotedBytes(EncodeQuotedBytes(all)), all);
  // Descending order crosses the borders the other way: a quoted run opens after byte 128 and
  // closes before byte 31.
  std::string reversed(all.rbegin(), all.rend());
  EXPECT_EQ(DecodeQuotedBytes(EncodeQuotedBytes(reversed)), reversed);
}

TEST(Password, ScrambleRoundTripsEveryByteString) {
  EXPECT_EQ(ConfigPasswordKey().size(), 2u);
  // The fixed seed gives the same fifty passwords, 0 to 39 bytes long, on every run, so a failure
  // can be repeated.
  std::mt19937 rng(42);
  std::vector<std::string> passwords = {"", "sa", std::string("\0\0'", 3), "'''", "pass'word#$1",
                                        "\x80\x81\xFE\xFF", "中文密码"};
  std::string high;
  for (int b = 128; b < 256; ++b) high += static_cast<char>(b);
  passwords.push_back(high);
  for (int i = 0; i < 50; ++i) {
    std::string p(static_cast<std::size_t>(rng() % 40), '\0');
    for (char& c : p) c = static_cast<char>(rng());
    passwords.push_back(p);
  }
  // Bytes equal to the key make XOR zeros; key bytes above 127 flip ASCII into the high half.
  const std::vector<std::string> keys = {ConfigPasswordKey(), "\xD4\xBF", "k", "\x27\x00\x80"};
  for (const auto& key : keys)
    for (const auto& p : passwords) {
      const auto stored = ScramblePassword(p, key);
      EXPECT_EQ(UnscramblePassword(stored, key), p);
      // The configuration writer refuses values with line breaks, so the stored form must be free
      // of them whatever the password holds.
      EXPECT_EQ(stored.find_first_of("\r\n"), std::string::npos);
    }
  EXPECT_EQ(UnscramblePassword("", ConfigPasswordKey()), "");
  EXPECT_EQ(ScramblePassword("", ConfigPasswordKey()), "");
  EXPECT_EQ(ScramblePassword("abc", "\x01\x02"), "'``b'");  // a^1, b^2, c^1
  // The byte k XOR k is 0 and C8 XOR 01 is C9; neither lies in 32..127, so both are written as
  // hex.
  EXPECT_EQ(ScramblePassword("k\xC8", "k\x01"), "#$0#$C9");
  EXPECT_THROW(ScramblePassword("x", ""), std::invalid_argument);
}

TEST_F(ConfigTest, ScrambledPasswordSurvivesTheConfigurationFile) {
  // GBK-representable text, and text GBK cannot hold (kept as UTF-8 bytes).
  for (const std::string& password : {std::string("p'w\0 #$", 7) + " 中 ", std::string("key\xF0\x9F\x98\x80")}) {
    WriteServerConfig(config::kPassword, ScramblePassword(password));
    ResetConfigCacheForTesting();
    EXPECT_EQ(UnscramblePassword(ReadServerConfig(config::kPassword)), password);
  }
}

TEST_F(ConfigTest, ChinesePasswordIsScrambledOverItsGbkBytes) {
  // A stored form written by an older installation XORed the code-page-936 bytes.
  EXPECT_EQ(ScramblePassword("密码1"), ScramblePassword(Utf8ToGbk("密码1"), ConfigPasswordKey()));
  // The inner call scrambles GBK bytes with an explicit key, as an older installation did; the
  // one-argument form must turn them back into UTF-8.
  EXPECT_EQ(UnscramblePassword(ScramblePassword(Utf8ToGbk("密码1"), ConfigPasswordKey())), "密码1");
}

TEST_F(ConfigTest, BackupPathHasOneSeparatorAndStaysUnderTheProgramFolder) {
  struct Case { const char* name; std::string expected; };
  const std::vector<Case> cases = {
      {"Backup", dir_.string() + "/Backup"},
      {"\\Backup", dir_.string() + "/Backup"},
      {"/Backup", dir_.string() + "/Backup"},
      {"Data\\Old", dir_.string() + "/Data/Old"},
  };
  for (const auto& c : cases) {
    // The path is a cached setting: without the reset, the folder name of the first case would
    // answer for all the others.
    ResetConfigCacheForTesting();
    EXPECT_EQ(GetBackupPath(c.name), c.expected) << c.name;
  }
  ResetConfigCacheForTesting();
  EXPECT_THROW(GetBackupPath("..\\..\\etc"), std::invalid_argument);
  // There is no reset after the refused name, so this read reaches the file only if the refusal
  // cached nothing. A stored path is returned as it stands, and the folder name is not used.
  PutConfig("DataBackupPath=/srv/backup\n");
  EXPECT_EQ(GetBackupPath("Backup"), "/srv/backup");
}

TEST(ParseIsoDate, DatesAndFallbacks) {
  const auto today = [] {
    const time_t now = ::time(nullptr);
    struct tm tm {};
    ::localtime_r(&now, &tm);
    // tm_year counts from 1900 and tm_mon from 0, hence the two additions.
    return EncodeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  };
  struct Case { const char* text; double expected; };
  // Day 0 is 1899-12-30, so 1900-01-01 is day 2. Month and day may have a single digit, and dates
  // before day 0 are valid negative numbers.
  const std::vector<Case> valid = {
      {"1899-12-30", 0}, {"1900-01-01", 2}, {"2024-02-29", EncodeDate(2024, 2, 29)},
      {" 2024-1-5 ", EncodeDate(2024, 1, 5)}, {"1601-01-01", EncodeDate(1601, 1, 1)}};
  for (const auto& c : valid) {
    // A valid date must give the same number under both settings of the flag, which matters only
    // on failure.
    EXPECT_EQ(ParseIsoDate(c.text, false), c.expected) << c.text;
    EXPECT_EQ(ParseIsoDate(c.text, true), c.expected) << c.text;
  }
  // The list covers days and months that do not exist, other separators, none at all, a time after
  // the date and the reverse order of parts.
  const std::vector<const char*> invalid = {"", "  ", "2023-02-30", "2023-13-01", "2024/01/05",
                                            "20240105", "2024-01-05 10:00:00", "05-01-2024", "abc"};
  for (const char* text : invalid) {
    EXPECT_EQ(ParseIsoDate(text, false), 0) << text;
    const double before = today();
    const double got = ParseIsoDate(text, true);
    EXPECT_TRUE(got == before || got == today()) << text;  // midnight may pass in between
  }
}

TEST_F(ConfigTest, FolderAndFileHelpers) {
  const auto tree = dir_ / "tree";
  fs::create_directories(tree / "a" / "b");
  std::ofstream(tree / "a" / "b" / "f.txt") << "x";
  std::ofstream(tree / "top.txt") << "y";
  const auto outside = dir_ / "outside";
  fs::create_directories(outside);
  std::ofstream(outside / "keep.txt") << "z";
  // The link sits inside the tree but points to a folder beside it, so following it would delete
  // keep.txt.
  fs::create_directory_symlink(outside, tree / "link");
  DeleteDirTree(tree.string() + "/");
  EXPECT_FALSE(fs::exists(tree));
  EXPECT_TRUE(fs::exists(outside / "keep.txt"));  // links are not followed
  // A folder that does not exist must be passed over without an exception.
  DeleteDirTree(dir_ / "never-existed");

  EXPECT_EQ(FileModifiedTime(dir_ / "missing.exe"), EncodeDate(1601, 1, 1));
  EXPECT_EQ(FileModifiedTime(dir_), EncodeDate(1601, 1, 1));  // a folder is no file
  const auto file = dir_ / "client.exe";
  std::ofstream(file) << "x";
  struct tm tm {};
  tm.tm_year = 2023 - 1900;
  tm.tm_mon = 5;
  tm.tm_mday = 15;
  tm.tm_hour = 13;
  tm.tm_min = 45;
  tm.tm_sec = 30;
  // A negative value lets mktime find out whether daylight saving applies, so 13:45:30 stays the
  // local clock time that is expected back.
  tm.tm_isdst = -1;
  const time_t when = ::mktime(&tm);
  const struct timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  // 13:45:30 is 49530 of 86400 seconds, about 0.57326 of a day, which a double cannot hold
  // exactly; the comparison therefore allows a few units of rounding.
  EXPECT_DOUBLE_EQ(FileModifiedTime(file), EncodeDate(2023, 6, 15) + EncodeTime(13, 45, 30, 0));

  const auto tmp = NewUpdateTempDir();
  ASSERT_EQ(tmp.size(), std::string("QuorSQLUpdateTemp/12345678/").size());
  EXPECT_EQ(tmp.rfind("QuorSQLUpdateTemp/", 0), 0u);
  // The prefix takes positions 0 to 17 and the eight digits 18 to 25, so the first non-digit must
  // be the closing slash at 26.
  EXPECT_EQ(tmp.find_first_not_of("0123456789", 18), 26u);
  EXPECT_NE(tmp[18], '0');
  EXPECT_EQ(GetTempDir().back(), '/');
  EXPECT_EQ(GetSystemDir().back(), '/');
  EXPECT_EQ(ServerVersionText(), "9.29");
  EXPECT_TRUE(IsWindowsNT());
}

}  // namespace
}  // namespace quor
