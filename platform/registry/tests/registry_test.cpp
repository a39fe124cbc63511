/*
 * Checks the registry store against real files: several tests write through one Registry and read
 * back through a second one opened on the same path, so the answer has passed through the disk and
 * not just memory. The fixture gives each test a folder of its own, and tests that need a damaged
 * or readable file write it there before loading. The process-wide store is a single object that
 * outlives the tests, so the test of its first opening has to run before the one that points it
 * elsewhere.
 */
#include "platform/registry/Registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <thread>

namespace quor {
namespace {

namespace fs = std::filesystem;

// Several levels deep, so a first write here also has to create every parent key.
constexpr std::string_view kSettings =
    "HKEY_LOCAL_MACHINE\\Software\\Tavro\\Socket Server\\Settings";

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id plus test name keeps parallel runs, and tests within a run, out of each other's
    // files.
    dir_ = fs::temp_directory_path() /
           ("quor_registry_test_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that was killed may have left a folder under the same, reused process id.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // Only the path is set; the file does not exist until a test or a Registry writes it.
    file_ = dir_ / "registry.dat";
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
  fs::path file_;
};

TEST_F(RegistryTest, AwkwardNamesAndTextsRoundTripThroughTheFile) {
  struct Case { std::string key, name, value; };
  // Each case aims at a character the file format uses itself. The name "%41" has to be stored as
  // "%2541", or it would come back as "A". The texts with a zero byte carry explicit lengths
  // because a plain literal would end at that byte.
  const std::vector<Case> cases = {
      {"HKEY_LOCAL_MACHINE\\A", "Port", "211"},
      {"HKEY_LOCAL_MACHINE\\A", "a=b", "x=y=z"},
      {"HKEY_LOCAL_MACHINE\\A", "[sec]", "]["},
      {"HKEY_LOCAL_MACHINE\\A", "line\nbreak", "one\r\ntwo\n[fake]\nx=s:1"},
      {"HKEY_LOCAL_MACHINE\\A", "%41", "100%"},
      {"HKEY_LOCAL_MACHINE\\A", "back\\slash", "C:\\Program Files\\"},
      {"HKEY_LOCAL_MACHINE\\A", "", "default value"},
      {"HKEY_LOCAL_MACHINE\\A", "empty", ""},
      {"HKEY_LOCAL_MACHINE\\A", " spaced ", "  both ends  "},
      {"HKEY_LOCAL_MACHINE\\A", ";comment", "#"},
      {"HKEY_LOCAL_MACHINE\\A", std::string("nul\0in", 6), std::string("a\0b", 3)},
      {"HKEY_LOCAL_MACHINE\\中文键\\[x]=y", "名称", "网络服务器"},
      {"HKEY_CLASSES_ROOT\\CLSID\\{0A1B2C3D-0000-0000-0000-000000000001}", "Sockets", "1"},
  };
  {
    Registry reg(file_);
    for (const auto& c : cases) reg.WriteString(c.key, c.name, c.value);
  }
  Registry again(file_);
  for (const auto& c : cases) {
    EXPECT_EQ(again.ReadString(c.key, c.name), c.value) << c.key << " / " << c.name;
    EXPECT_TRUE(again.ValueExists(c.key, c.name));
  }
  EXPECT_EQ(again.SubKeys("HKEY_LOCAL_MACHINE\\中文键"), std::vector<std::string>{"[x]=y"});
  // Eleven of the thirteen cases share this key under distinct names, so the count also shows that
  // the "x=s:1" inside a text did not turn into a value.
  EXPECT_EQ(again.ValueNames("HKEY_LOCAL_MACHINE\\A").size(), 11u);

  struct stat st {};
  ASSERT_EQ(::stat(file_.c_str(), &st), 0);
  // The mask drops the file type and keeps the permission and set-id bits.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(RegistryTest, KeysIgnoreCaseKeepSpellingAndDeleteWithSubkeys) {
  Registry reg(file_);
  const std::string base = "HKEY_LOCAL_MACHINE\\Software\\Tavro\\Socket Server";
  reg.CreateKey(base + "\\Settings");
  // Created before 211, so the sorted listing below cannot be mere creation order.
  reg.WriteInteger(base + "\\212", "Port", 212);
  reg.WriteInteger(base + "\\211", "Port", 211);
  // Other case and stray separators at both ends, yet this must land in the Settings key made
  // above.
  reg.WriteString("\\hkey_local_machine\\SOFTWARE\\tavro\\socket server\\settings\\", "ShowHost", "0");

  EXPECT_TRUE(reg.KeyExists("HKEY_LOCAL_MACHINE\\software\\TAVRO"));
  EXPECT_FALSE(reg.KeyExists(base + "\\Missing"));
  EXPECT_EQ(reg.SubKeys(base), (std::vector<std::string>{"211", "212", "Settings"}));
  EXPECT_EQ(reg.SubKeys("HKEY_LOCAL_MACHINE"), std::vector<std::string>{"Software"});
  EXPECT_TRUE(reg.SubKeys(base + "\\Missing").empty());

  // An existing name keeps its first spelling.
  reg.WriteString(base + "\\Settings", "SHOWHOST", "1");
  EXPECT_EQ(reg.ValueNames(base + "\\Settings"), std::vector<std::string>{"ShowHost"});
  EXPECT_EQ(reg.ReadString(base + "\\settings", "showhost"), "1");

  EXPECT_TRUE(reg.DeleteValue(base + "\\Settings", "showHOST"));
  EXPECT_FALSE(reg.DeleteValue(base + "\\Settings", "ShowHost"));
  // Removing the last value leaves the key itself in place.
  EXPECT_TRUE(reg.KeyExists(base + "\\Settings"));

  EXPECT_TRUE(reg.DeleteKey("hkey_local_machine\\software\\tavro"));
  EXPECT_FALSE(reg.DeleteKey("HKEY_LOCAL_MACHINE\\Software\\Tavro"));
  // The empty path names the root, which cannot be deleted.
  EXPECT_FALSE(reg.DeleteKey(""));
  EXPECT_TRUE(reg.KeyExists("HKEY_LOCAL_MACHINE\\Software"));

  Registry again(file_);
  EXPECT_FALSE(again.KeyExists(base));
  EXPECT_TRUE(again.KeyExists("HKEY_LOCAL_MACHINE\\Software"));
  // Only separators, so no key is named to hold the value; that is a caller's error, unlike a
  // failed save, which throws runtime_error.
  EXPECT_THROW(again.WriteString("\\\\", "x", "y"), std::invalid_argument);
}

TEST_F(RegistryTest, IntegersAndTextsReadEitherWay) {
  Registry reg(file_);
  reg.WriteInteger(kSettings, "Port", 211);
  // The extreme case for parsing: its magnitude, 2147483648, does not fit in int32_t before the
  // sign is applied.
  reg.WriteInteger(kSettings, "Min", INT32_MIN);
  reg.WriteString(kSettings, "Timeout", "60");
  reg.WriteString(kSettings, "InterceptGUID", "{not a number}");
  Registry again(file_);
  EXPECT_EQ(again.ReadInteger(kSettings, "port"), 211);
  EXPECT_EQ(again.ReadString(kSettings, "Port"), "211");
  EXPECT_EQ(again.ReadInteger(kSettings, "Min"), INT32_MIN);
  EXPECT_EQ(again.ReadInteger(kSettings, "Timeout"), 60);
  // A text that is not a number reads like an absent value, not as 0.
  EXPECT_EQ(again.ReadInteger(kSettings, "InterceptGUID"), std::nullopt);
  EXPECT_EQ(again.ReadInteger(kSettings, "Absent"), std::nullopt);
  EXPECT_EQ(again.ReadString("HKEY_LOCAL_MACHINE\\Nowhere", "Port"), std::nullopt);
}

TEST_F(RegistryTest, RefusedWriteThrowsAndChangesNothing) {
  // Opening succeeds because a file that does not exist is no error; the first save fails for want
  // of the folder.
  Registry reg(dir_ / "missing-folder" / "registry.dat");
  EXPECT_THROW(reg.WriteString(kSettings, "Port", "211"), std::runtime_error);
  EXPECT_FALSE(reg.KeyExists(kSettings));
  // The parents created on the way to the key must be undone too.
  EXPECT_FALSE(reg.KeyExists("HKEY_LOCAL_MACHINE"));
  EXPECT_THROW(reg.CreateKey(kSettings), std::runtime_error);
  EXPECT_FALSE(reg.KeyExists(kSettings));
}

// The store holds the SQL Server setup key: a file others may read is closed to them once loaded,
// before any write.
TEST_F(RegistryTest, FileOpenToOthersIsMadeTheOwnersWhenLoaded) {
  std::ofstream(file_, std::ios::binary) << "[HKEY_LOCAL_MACHINE\\Ok]\nGood=s:yes\n";
  // Set explicitly, since the mode of a new file depends on the umask.
  ASSERT_EQ(::chmod(file_.c_str(), 0644), 0);
  Registry reg(file_);
  EXPECT_EQ(reg.ReadString("HKEY_LOCAL_MACHINE\\Ok", "Good"), "yes");
  struct stat st {};
  ASSERT_EQ(::stat(file_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(RegistryTest, DamagedFileLoadsWhatParses) {
  std::ofstream(file_, std::ios::binary)
      << "garbage line\n=s:orphan value\n[HKEY_LOCAL_MACHINE\\Ok]\nGood=s:yes\nBad=q:1\n"
         "Num=d:12x\n[unterminated\nAlso=s:lost?\n[]\nx=s:1\n\xFF\xFE\x00\x01\n";
  Registry reg(file_);
  EXPECT_EQ(reg.ReadString("HKEY_LOCAL_MACHINE\\Ok", "Good"), "yes");
  // "Bad" has an unknown type, "Num" has trailing text after 12, and "Also" follows a broken
  // header, so it must not fall into the key before it.
  EXPECT_EQ(reg.ValueNames("HKEY_LOCAL_MACHINE\\Ok"), std::vector<std::string>{"Good"});
  EXPECT_EQ(reg.SubKeys(""), std::vector<std::string>{"HKEY_LOCAL_MACHINE"});
}

// Runs before anything else of this program opens the process-wide store.
TEST_F(RegistryTest, MachineStoreLivesInTheGivenProgramFolder) {
  ::unsetenv("QUOR_REGISTRY_FILE");
  // Has to precede the first Machine() call, which settles the file.
  Registry::SetProgramFolder(dir_);
  Registry& machine = Registry::Machine();
  EXPECT_EQ(machine.File(), dir_ / "registry.dat");
  machine.WriteInteger(kSettings, "Port", 212);
  EXPECT_EQ(Registry(file_).ReadInteger(kSettings, "Port"), 212);
}

TEST_F(RegistryTest, MachineStoreFollowsTheTestFileAndKeepsItsIdentity) {
  Registry::SetMachineFileForTesting(file_);
  Registry& machine = Registry::Machine();
  machine.WriteInteger(kSettings, "Port", 211);
  // A fresh Registry reads the disk, proving the write reached this file.
  EXPECT_EQ(Registry(file_).ReadInteger(kSettings, "Port"), 211);

  const auto other = dir_ / "other.dat";
  Registry::SetMachineFileForTesting(other);
  EXPECT_EQ(&Registry::Machine(), &machine);
  // The new file does not exist yet, so the tree loaded from the old one must be gone.
  EXPECT_FALSE(machine.KeyExists(kSettings));
  EXPECT_EQ(machine.File(), other);
}

TEST_F(RegistryTest, ConcurrentWritersAllPersist) {
  Registry reg(file_);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The counter t is copied because the loop changes it while the threads run.
    threads.emplace_back([&reg, t] {
      for (int i = 0; i < 25; ++i)
        reg.WriteInteger("HKEY_LOCAL_MACHINE\\T" + std::to_string(t), "v" + std::to_string(i), i);
    });
  }
  for (auto& th : threads) th.join();
  Registry again(file_);
  // Every save rewrites the whole file, so an unguarded writer could drop another's values; all 4
  // x 25 = 100 must be there.
  for (int t = 0; t < 4; ++t)
    for (int i = 0; i < 25; ++i)
      EXPECT_EQ(again.ReadInteger("HKEY_LOCAL_MACHINE\\T" + std::to_string(t), "v" + std::to_string(i)), i);
}

}  // namespace
}  // namespace quor
