// The local SMS database: the SMS commands, the received messages and the permitted phones, as the
// three tables of "Data/MobilePhone.db" (SQLite). Created with its tables when missing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quor::sqlite {
class Database;
}

namespace quor::sms {

inline constexpr const char* kSmsStoreFileName = "MobilePhone.db";

struct SmsCommandRow {
  int64_t id = 0;
  std::string word;       // 命令标志
  std::string statement;  // 获取方法
  std::string memo;       // 备注
};

struct ReceivedSmsRow {
  int64_t id = 0;
  std::string sender;    // 来电
  std::string received;  // 接收时间, "YYYY-MM-DD hh:nn:ss"
  std::string text;      // 信息内容
};

struct PermittedPhoneRow {
  int64_t id = 0;
  std::string name;   // 名称
  std::string phone;  // 手机号码
};

class SmsStore {
 public:
  // Throws quor::sqlite::SqliteError when the file cannot be opened or created.
  explicit SmsStore(const std::filesystem::path& file);
  ~SmsStore();

  // Commands are matched without regard to letter case.
  std::optional<std::string> CommandStatement(const std::string& word);
  bool IsPermitted(const std::string& phone);
  void AddReceived(const std::string& sender, const std::string& text, const std::string& when);

  std::vector<SmsCommandRow> Commands();
  std::optional<SmsCommandRow> Command(int64_t id);
  void AddCommand(const SmsCommandRow& row);
  bool UpdateCommand(const SmsCommandRow& row);
  std::vector<ReceivedSmsRow> Received();
  std::vector<PermittedPhoneRow> Phones();
  std::optional<PermittedPhoneRow> Phone(int64_t id);
  void AddPhone(const PermittedPhoneRow& row);
  bool UpdatePhone(const PermittedPhoneRow& row);
  // table is one of "短信命令", "接收短信", "手机权限".
  void DeleteRow(const std::string& table, int64_t id);
  void DeleteAllReceived();

 private:
  std::mutex lock_;
  std::unique_ptr<sqlite::Database> db_;
};

}  // namespace quor::sms
