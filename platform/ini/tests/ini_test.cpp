#include "platform/ini/IniFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <stdexcept>

namespace quor {
namespace {

namespace fs = std::filesystem;

class IniFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("quor_ini_test_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path Put(const std::string& name, const std::string& bytes) {
    const auto p = dir_ / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  static std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static mode_t ModeOf(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
  }

  fs::path dir_;
};

TEST(IniRead, ProfileSemantics) {
  const auto ini = IniFile::FromText(
      "orphan=before any section\n"
      "[ServerConfig]\n"
      "ServerName = 127.0.0.1 \n"
      "Url=http://x/?a=b=c\n"
      "\tQuoted = \"kept\" \n"
      "Empty=\n"
      "; Commented=yes\n"
      "NoEquals\n"
      "= no key\n"
      "Dup=first\n"
      "dup=second\n"
      "中文键=中文值\n"
      "[ Other ]\n"
      "ServerName=other\n"
      "[serverconfig]\n"
      "Later=from the repeated section\n");
  struct Case { const char* section; const char* key; std::string expected; };
  const std::vector<Case> cases = {
      {"ServerConfig", "ServerName", "127.0.0.1"},
      {"SERVERCONFIG", "servername", "127.0.0.1"},
      {"ServerConfig", " ServerName ", "127.0.0.1"},
      {"ServerConfig", "Url", "http://x/?a=b=c"},  // first "=" splits
      {"ServerConfig", "Quoted", "\"kept\""},      // no unquoting
      {"ServerConfig", "Empty", ""},               // stored empty is not absent
      {"ServerConfig", "Dup", "first"},
      {"ServerConfig", "中文键", "中文值"},
      {"Other", "ServerName", "other"},
      {"ServerConfig", "Later", "from the repeated section"},
      {"ServerConfig", "; Commented", "<default>"},
      {"ServerConfig", "Commented", "<default>"},
      {"ServerConfig", "NoEquals", "<default>"},
      {"ServerConfig", "orphan", "<default>"},
      {"Missing", "ServerName", "<default>"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ini.ReadString(c.section, c.key, "<default>"), c.expected) << c.section << "/" << c.key;

  EXPECT_TRUE(ini.ValueExists("serverCONFIG", "EMPTY"));
  EXPECT_FALSE(ini.ValueExists("ServerConfig", "NoEquals"));
  EXPECT_EQ(ini.Sections(), (std::vector<std::string>{"ServerConfig", "Other"}));
  EXPECT_EQ(ini.Keys("serverconfig"),
            (std::vector<std::string>{"ServerName", "Url", "Quoted", "Empty", "Dup", "中文键", "Later"}));
}

TEST(IniRead, Integers) {
  const auto ini = IniFile::FromText(
      "[s]\na=42\nb=-7\nc=$FF\nd=0x10\ne=12abc\nf=\ng=2147483648\nh=$FFFFFFFF\ni= 5 \n");
  struct Case { const char* key; int32_t expected; };
  const std::vector<Case> cases = {{"a", 42}, {"b", -7}, {"c", 255}, {"d", 16}, {"e", 99},
                                   {"f", 99}, {"g", 99}, {"h", -1},  {"i", 5},  {"zz", 99}};
  for (const auto& c : cases) EXPECT_EQ(ini.ReadInteger("s", c.key, 99), c.expected) << c.key;
  EXPECT_TRUE(ini.ReadBool("s", "a", false));
  EXPECT_FALSE(IniFile::FromText("[s]\nx=0\n").ReadBool("s", "x", true));
  EXPECT_TRUE(ini.ReadBool("s", "missing", true));
}

TEST(IniWrite, UpdatesInPlaceAppendsToSectionAndKeepsOtherLines) {
  auto ini = IniFile::FromText(
      "; settings of the server\n"
      "\n"
      "[ServerConfig]\n"
      "  ServerName = old   ; not a comment, part of the value\n"
      "# stray line\n"
      "USERNAME=sa\n"
      "\n"
      "[WinGrid]\n"
      "Cols=3\n");
  ini.WriteString("serverconfig", "SERVERNAME", "new");
  ini.WriteString("ServerConfig", "MobilePort", " 212 ");
  ini.WriteString("Fresh", "Key", "值");
  ini.WriteString("ServerConfig", "USERNAME", "sa");  // unchanged value: line untouched
  EXPECT_EQ(ini.ToText(),
            "; settings of the server\n"
            "\n"
            "[ServerConfig]\n"
            "ServerName=new\n"
            "# stray line\n"
            "USERNAME=sa\n"
            "MobilePort=212\n"
            "\n"
            "[WinGrid]\n"
            "Cols=3\n"
            "[Fresh]\n"
            "Key=值\n");
  EXPECT_TRUE(ini.DeleteKey("SERVERCONFIG", "mobileport"));
  EXPECT_FALSE(ini.DeleteKey("ServerConfig", "MobilePort"));
  EXPECT_TRUE(ini.EraseSection("wingrid"));
  EXPECT_FALSE(ini.SectionExists("WinGrid"));
  EXPECT_EQ(ini.ReadString("Fresh", "Key", ""), "值");
}

TEST(IniWrite, RefusesNamesAndValuesThatWouldChangeTheFileStructure) {
  struct Case { std::string section, key, value; };
  const std::vector<Case> bad = {
      {"", "k", "v"},          {"  ", "k", "v"},        {"a]b", "k", "v"},
      {"a\nb", "k", "v"},      {"s", "", "v"},          {"s", "a=b", "v"},
      {"s", ";k", "v"},        {"s", "[k", "v"},        {"s", "k\r", "v"},
      {"s", "k", "v\n[x]\ny=1"}, {"s", "k", std::string("a\0b", 3)},
      // Not UTF-8: the file would be read back as GBK as a whole.
      {"s\xff", "k", "v"},    {"s", "k\xc7\xe0", "v"}, {"s", "k", "\xc7\xe0\xcb\xc9"},
  };
  for (const auto& c : bad) {
    IniFile ini;
    EXPECT_THROW(ini.WriteString(c.section, c.key, c.value), std::invalid_argument)
        << c.section << "/" << c.key << "/" << c.value;
    EXPECT_EQ(ini.ToText(), "");
  }
}

TEST_F(IniFileTest, MissingFileIsEmptyAndSaveCreatesItWithTheGivenMode) {
  const auto p = dir_ / "QuorServerBZ.dat";
  IniFile ini(p);
  EXPECT_EQ(ini.ReadString("ServerConfig", "USERNAME", "sa"), "sa");
  ini.WriteString("ServerConfig", "PASSWORD", "'x'#$1");
  ini.Save(0600);
  EXPECT_EQ(ModeOf(p), 0600u);
  EXPECT_EQ(Slurp(p), "[ServerConfig]\nPASSWORD='x'#$1\n");
  EXPECT_EQ(IniFile(p).ReadString("ServerConfig", "password", ""), "'x'#$1");
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(IniFileTest, SaveKeepsTheModeLineEndingsAndByteOrderMark) {
  const auto p = Put("WebUpdate.txt", "\xEF\xBB\xBF[a]\r\nx=1\r\n");
  ::chmod(p.c_str(), 0640);
  WriteIniString(p, "A", "y", "2");
  EXPECT_EQ(Slurp(p), "\xEF\xBB\xBF[a]\r\nx=1\r\ny=2\r\n");
  EXPECT_EQ(ModeOf(p), 0640u);
}

// Lines that end in CR CR LF (a file converted twice) read the same before and after a save.
TEST(IniRead, RepeatedCarriageReturnsEndTheLine) {
  const IniFile ini = IniFile::FromText("[a\r\r\r\nx=1\r\r\n[b]\r\ny\r=2\r\n");
  for (const IniFile& f : {ini, IniFile::FromText(ini.ToText())}) {
    EXPECT_EQ(f.Sections(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(f.Find("a", "x"), "1");
    EXPECT_EQ(f.Find("b", "y\r"), "2");
  }
}

TEST_F(IniFileTest, FileThatIsNotUtf8IsReadAsGbkAndWrittenBackAsUtf8) {
  // [服务器] / 名称=网络服务器 in code page 936
  const std::string gbk = "[\xB7\xFE\xCE\xF1\xC6\xF7]\r\n\xC3\xFB\xB3\xC6=\xCD\xF8\xC2\xE7\xB7\xFE\xCE\xF1\xC6\xF7\r\n";
  const auto p = Put("WinGrid.Dat", gbk);
  IniFile ini(p);
  EXPECT_TRUE(ini.ReadAsGbk());
  EXPECT_EQ(ini.ReadString("服务器", "名称", ""), "网络服务器");
  ini.Save();
  EXPECT_EQ(Slurp(p), "[服务器]\r\n名称=网络服务器\r\n");
  EXPECT_FALSE(IniFile(p).ReadAsGbk());
}

TEST_F(IniFileTest, RefusedWriteThrowsAndLeavesTheFileAlone) {
  IniFile ini = IniFile::FromText("[s]\nk=v\n");
  const auto missingDir = dir_ / "no" / "such" / "x.ini";
  try {
    ini.SaveAs(missingDir);
    FAIL() << "expected FileWriteError";
  } catch (const FileWriteError& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to write to " + missingDir.string());
    EXPECT_TRUE(e.code());
  }
  // A folder where the file should be: the rename is refused and the folder stays.
  const auto asDir = dir_ / "taken.ini";
  fs::create_directories(asDir / "inside");
  EXPECT_THROW(ini.SaveAs(asDir), FileWriteError);
  EXPECT_TRUE(fs::is_directory(asDir / "inside"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(IniFileTest, HugeOddOrBinaryFilesNeitherCrashNorHang) {
  const auto huge = dir_ / "huge.ini";
  { std::ofstream(huge, std::ios::binary) << "x"; }
  fs::resize_file(huge, IniFile::kMaxFileBytes + 1);  // sparse: cheap to make
  EXPECT_THROW(IniFile{huge}, FileReadError);

  const auto fifo = dir_ / "fifo.ini";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_THROW(IniFile{fifo}, FileReadError);
  EXPECT_THROW(IniFile{dir_}, FileReadError);

  std::mt19937 rng(1234);
  std::string junk(200000, '\0');
  for (char& c : junk) c = static_cast<char>(rng());
  junk += "\n[ServerConfig]\nkey=value\n";
  const auto bin = Put("binary.ini", junk);
  IniFile ini(bin);
  EXPECT_EQ(ini.ReadString("ServerConfig", "key", ""), "value");
  ini.WriteString("ServerConfig", "key", "changed");
  ini.Save();
  EXPECT_EQ(IniFile(bin).ReadString("ServerConfig", "key", ""), "changed");
}

}  // namespace
}  // namespace quor
