// Reading and writing the dispatcher's registry key, without sockets.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "host/sockets/SocketSettings.h"
#include "platform/registry/Registry.h"

namespace quor::sockets {
namespace {

namespace fs = std::filesystem;
// A std::string copy, so that section paths can be built with + in the tests.
const std::string kKey(kSettingsKey);

// Gives each test its own empty registry file. Values go in as text through Set, and the functions
// under test read them back from the same Registry object.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's directory.
    dir_ = fs::temp_directory_path() / ("quor-socket-settings-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    reg_ = std::make_unique<Registry>(dir_ / "registry.dat");
  }
  void TearDown() override {
    // The registry object goes first, so it no longer holds its file when the directory is
    // deleted.
    reg_.reset();
    fs::remove_all(dir_);
  }
  void Set(const std::string& section, const std::string& name, const std::string& value) {
    reg_->WriteString(kKey + "\\" + section, name, value);
  }
  fs::path dir_;
  std::unique_ptr<Registry> reg_;
};

// Listing the sections has a side effect: the key is missing before the call and exists after it.
// The fields compared are port, thread cache size, intercept GUID and timeout, so the defaults are
// 211, 100, empty and 60.
TEST_F(SettingsTest, EmptyKeyIsCreatedAndGivesOneListenerWithTheDefaults) {
  EXPECT_FALSE(reg_->KeyExists(kKey));
  EXPECT_EQ(ListenerSections(*reg_), std::vector<std::string>{"Settings"});
  EXPECT_TRUE(reg_->KeyExists(kKey));
  EXPECT_EQ(ReadListenerSection(*reg_, "Settings"), (ListenerSettings{211, 100, "", 60}));
  EXPECT_FALSE(ReadFlag(*reg_, "ShowHost", false));
  EXPECT_TRUE(ReadFlag(*reg_, "RegisteredOnly", true));
}

// "Settings" plus "211" already makes two subkeys, which switches from the single "Settings"
// listener to port subkeys, and "Settings" itself drops out of the list. In that mode the subkey's
// name gives the port: neither "211" nor "212" stores a Port value here.
TEST_F(SettingsTest, TwoSubkeysOrMoreMeanOneListenerPerPortSubkey) {
  Set("Settings", "Port", "300");   // ignored once there are port subkeys
  Set("211", "Timeout", "5");
  EXPECT_EQ(ListenerSections(*reg_), std::vector<std::string>{"211"});
  Set("212", "ThreadCacheSize", "7");
  Set("SETTINGS", "ShowHost", "1");  // "Settings" compared without regard to case
  std::vector<std::string> sections = ListenerSections(*reg_);
  // Sorted because the test doesn't rely on the order in which subkeys are listed.
  std::sort(sections.begin(), sections.end());
  EXPECT_EQ(sections, (std::vector<std::string>{"211", "212"}));
  EXPECT_EQ(ReadListenerSection(*reg_, "211"), (ListenerSettings{211, 100, "", 5}));
  EXPECT_EQ(ReadListenerSection(*reg_, "212"), (ListenerSettings{212, 7, "", 60}));
  EXPECT_TRUE(ReadFlag(*reg_, "ShowHost", false));
}

// Separates two outcomes. Text that is no number, or is empty, gives the default: Timeout "abc"
// reads as 60. A negative number is raised to zero instead: Timeout "-5" reads as 0 and
// ThreadCacheSize "-1" as 0.
TEST_F(SettingsTest, ValuesThatDoNotReadAsNumbersTakeTheirDefaults) {
  struct Case {
    std::string name, value;
    ListenerSettings expected;
  };
  const Case cases[] = {
      {"Timeout", "abc", {211, 100, "", 60}},
      {"Timeout", "0", {211, 100, "", 0}},
      {"Timeout", "5000", {211, 100, "", 5000}},  // a day or more is fine: minutes, not a time of day
      {"Timeout", "-5", {211, 100, "", 0}},
      {"ThreadCacheSize", "-1", {211, 0, "", 60}},
      {"ThreadCacheSize", "", {211, 100, "", 60}},
      {"Port", "1000", {1000, 100, "", 60}},
      {"InterceptGUID", "{0C5C4CA6-47B8-4B6E-8E2F-5C1C9D3E2A11}", {211, 100, "{0C5C4CA6-47B8-4B6E-8E2F-5C1C9D3E2A11}", 60}},
  };
  for (const Case& c : cases) {
    // Clears the previous case's value; otherwise a Timeout written earlier would still be there
    // when Port is tested.
    reg_->DeleteKey(kKey);
    Set("Settings", c.name, c.value);
    EXPECT_EQ(ReadListenerSection(*reg_, "Settings"), c.expected) << c.name << "=" << c.value;
  }
}

TEST_F(SettingsTest, SectionsThatNameNoPortAreRefused) {
  // Both ends of the port range are covered, 0 and 65536, and "21x" shows that leading digits are
  // not enough. No such subkey exists, so the name alone causes the refusal.
  for (const char* bad : {"abc", "0", "65536", "21x", "-1"}) {
    EXPECT_THROW(ReadListenerSection(*reg_, bad), std::runtime_error) << bad;
  }
  // The same limit holds for a port stored as a value, which throws rather than falling back to
  // 211.
  Set("Settings", "Port", "70000");
  EXPECT_THROW(ReadListenerSection(*reg_, "Settings"), std::runtime_error);
}

// Subkeys that were there before, "999" and "Other", must be gone after the save. The two flags
// are passed as ShowHost, then RegisteredOnly, and are stored as "1" and "0".
TEST_F(SettingsTest, WriteReplacesEverySubkeyAndStoresTexts) {
  Set("999", "Timeout", "1");
  Set("Other", "X", "1");
  WriteSettings(*reg_, {{211, 100, "", 60}, {212, 10, "", 0}}, true, false);
  std::vector<std::string> sub = reg_->SubKeys(kKey);
  std::sort(sub.begin(), sub.end());
  EXPECT_EQ(sub, (std::vector<std::string>{"211", "212", "Settings"}));
  EXPECT_EQ(reg_->ReadString(kKey + "\\212", "Port"), "212");
  EXPECT_EQ(reg_->ReadString(kKey + "\\212", "ThreadCacheSize"), "10");
  EXPECT_EQ(reg_->ReadString(kKey + "\\212", "InterceptGUID"), "");
  EXPECT_EQ(reg_->ReadString(kKey + "\\212", "Timeout"), "0");
  EXPECT_EQ(reg_->ReadString(kKey + "\\Settings", "ShowHost"), "1");
  EXPECT_EQ(reg_->ReadString(kKey + "\\Settings", "RegisteredOnly"), "0");
  // A single saved listener still gives two subkeys, so the next start reads the port subkey.
  WriteSettings(*reg_, {{5000, 1, "", 2}}, false, true);
  EXPECT_EQ(ListenerSections(*reg_), std::vector<std::string>{"5000"});
  EXPECT_EQ(ReadListenerSection(*reg_, "5000"), (ListenerSettings{5000, 1, "", 2}));
}

// The save takes no limits as arguments, so they survive only if it carries the existing values
// over while replacing the subkeys.
TEST_F(SettingsTest, TheLimitsTakeTheirDefaultsAndOutliveASave) {
  const DispatcherLimits defaults = ReadDispatcherLimits(*reg_);
  EXPECT_EQ(defaults.maxConnections, 0);
  EXPECT_EQ(defaults.blockTimeoutSeconds, kDefaultBlockTimeoutSeconds);
  EXPECT_EQ(defaults.blockBudgetMiB, kDefaultBlockBudgetMiB);
  EXPECT_EQ(defaults.maxObjects, -1);
  Set("Settings", "MaxConnections", "40");
  // Unlike a listener's Timeout, a negative value here is not raised to zero.
  Set("Settings", "BlockTimeout", "-3");  // negative: the default
  Set("Settings", "BlockBudgetMiB", "64");
  // Zero is a value of its own and must not be read as unset, which gives -1.
  Set("Settings", "MaxObjects", "0");
  // The console's save rewrites the key; the limits, set by hand, stay.
  WriteSettings(*reg_, {{211, 100, "", 60}}, false, true);
  const DispatcherLimits l = ReadDispatcherLimits(*reg_);
  EXPECT_EQ(l.maxConnections, 40);
  EXPECT_EQ(l.blockTimeoutSeconds, kDefaultBlockTimeoutSeconds);
  EXPECT_EQ(l.blockBudgetMiB, 64);
  EXPECT_EQ(l.maxObjects, 0);
}

}  // namespace
}  // namespace quor::sockets
