/*
 * Runs PublishClientUpgrade against a temporary program folder and checks the files it leaves in
 * the publish folder: a copy of the client executable and an ini description naming that client
 * and its date. The fixture sets the process-wide identity and executable path that the call
 * depends on, so they have to be in place before a test body runs. The expected return value is 1
 * even when nothing is published, so the files are the real evidence.
 */
#include "host/hostsvc/ClientUpgrade.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "host/startup/ProcessValues.h"
#include "platform/ini/IniFile.h"
#include "tests/support/TempProgramFolder.h"

namespace quor {
namespace {

namespace fs = std::filesystem;

using ::quor::testing::ReadFile;

class ClientUpgradeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/hostsvc_upg_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    fs::create_directories(dir_ / "prog");
    ServerIdentity id;
    id.editionCode = "BZ";
    id.makerPrefix = "Tavro";
    ProcessValues::Get().SetIdentity(id);
    // Only the folder of this path exists; the first test puts its client file there.
    ProcessValues::Get().SetExeFileName((dir_ / "prog" / "TavroServerBZ").string());
  }
  void TearDown() override {
    // These values outlive the fixture and would otherwise carry over into the next test.
    ProcessValues::Get().ResetForTesting();
    fs::remove_all(dir_);
  }
  fs::path dir_;
};

TEST_F(ClientUpgradeTest, PublishesTheClientAndItsDescription) {
  const fs::path client = dir_ / "prog" / "TavroClientBZ.exe";
  { std::ofstream(client, std::ios::binary) << "MZ client"; }
  struct tm tm {};
  tm.tm_year = 2023 - 1900;
  tm.tm_mon = 2;
  tm.tm_mday = 7;
  // Noon keeps the calendar day the same if daylight saving shifts the hour. Months count from 0,
  // so 2 is March and the description must read 2023-03-07.
  tm.tm_hour = 12;
  tm.tm_isdst = -1;
  const time_t when = ::mktime(&tm);
  const struct timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, client.c_str(), times, 0), 0);

  const fs::path folder = dir_ / "prog" / "AutoUpdate" / "deep";
  { std::ofstream(dir_ / "stale") << "old"; }
  // Neither AutoUpdate nor deep exists yet. The trailing slash is given here and left out in the
  // second call, so both spellings are covered.
  EXPECT_EQ(PublishClientUpgrade(folder.string() + "/", "BZ"), 1);

  EXPECT_EQ(ReadFile(folder / "TavroClientBZ.exe"), "MZ client");
  const IniFile ini(folder / "UpdateBZ.inf");
  EXPECT_EQ(ini.Sections(), std::vector<std::string>{"AutoUpgrader"});
  EXPECT_EQ(ini.ReadString("AutoUpgrader", "#url0", ""), "TavroClientBZ.exe");
  EXPECT_EQ(ini.ReadString("AutoUpgrader", "#date", ""), "2023-03-07");
  EXPECT_EQ(ini.Keys("AutoUpgrader"), (std::vector<std::string>{"#url0", "#date"}));

  // Published again: the copy is replaced and the description rewritten in place.
  { std::ofstream(client, std::ios::binary) << "MZ newer"; }
  EXPECT_EQ(PublishClientUpgrade(folder.string(), "BZ"), 1);
  EXPECT_EQ(ReadFile(folder / "TavroClientBZ.exe"), "MZ newer");
  // Still two keys: a second publish must not append duplicates.
  EXPECT_EQ(IniFile(folder / "UpdateBZ.inf").Keys("AutoUpgrader").size(), 2u);
}

TEST_F(ClientUpgradeTest, MissingClientStillWritesTheDescriptionWithTheZeroDate) {
  const fs::path folder = dir_ / "pub";
  // The identity still says BZ, so the QX in the expected names can only come from the argument.
  EXPECT_EQ(PublishClientUpgrade(folder.string(), "QX"), 1);
  EXPECT_FALSE(fs::exists(folder / "TavroClientQX.exe"));
  const IniFile ini(folder / "UpdateQX.inf");
  EXPECT_EQ(ini.ReadString("AutoUpgrader", "#url0", ""), "TavroClientQX.exe");
  // The day Windows file times count from, expected when there is no client file to date.
  EXPECT_EQ(ini.ReadString("AutoUpgrader", "#date", ""), "1601-01-01");
}

TEST_F(ClientUpgradeTest, VocationThatIsNoPlainCodeWritesNothing) {
  const fs::path folder = dir_ / "pub";
  for (const char* vocation : {"", "../x", "B/Z", "B.Z", "BZ1", "中文"}) {
    SCOPED_TRACE(vocation);
    EXPECT_EQ(PublishClientUpgrade(folder.string(), vocation), 1);
  }
  EXPECT_EQ(PublishClientUpgrade("", "BZ"), 1);
  // The folder itself must be absent, so a refused code may not even create it.
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_FALSE(fs::exists(dir_ / "x.inf"));
}

}  // namespace
}  // namespace quor
