// The mobile-edition server: the phone port with its line protocol, one thread per phone, the
// exchange folder "UpDown", and the one connection to the mobile account set that every phone
// uses in turn under MobileDbLock. The SMS gateway hooks into the same module at start-up.
//
// Lines end in LF (a CR before it is dropped) and are at most 16 KiB; the server's lines end in
// CR LF. A command must be whole within MobileCommandTimeout of its first byte (an upload's bytes
// get more time by their count), a reply must be taken within the idle limit, and the listener
// holds at most its connection cap of phones at once. Commands: "<ConnectOK>", "<DownBills>", "<UploadBills>", "<TransferBills>",
// "<Disconnect>"; anything else closes the connection. An error while serving a command closes
// that connection without an answer; the listener and the other phones go on.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "host/startup/StartupModules.h"
#include "platform/db/Database.h"
#include "sms/service/SmsGateway.h"
#include "sync/mobile/MobileDownload.h"
#include "sync/mobile/MobileUpload.h"

namespace quor::mobile {

inline constexpr std::string_view kPortBusyMessage = "因为212端口被占用，手机后台服务启动失败，继续启动其它服务。";
inline constexpr size_t kMaxLineBytes = 16384;
inline constexpr uint64_t kMaxUploadBytes = uint64_t{256} << 20;
// An upload's bytes must come at least this fast, after the command's own time.
inline constexpr uint64_t kMinUploadBytesPerSecond = 64 << 10;
inline constexpr uint64_t kKeepFreeBytes = uint64_t{512} << 20;

struct MobileServerOptions {
  // The port actually bound for the configured one (tests bind 0, any free port); identity when empty.
  std::function<int(int configuredPort)> bindPort;
  // Overrides "MobileIdleTimeout" when set.
  std::optional<std::chrono::milliseconds> idleTimeout;
  uint64_t maxUploadBytes = kMaxUploadBytes;
  // Override "MobileCommandTimeout", "MobileMaxConnections" and "MobileUploadBudgetMiB" when set.
  std::optional<std::chrono::milliseconds> commandTimeout;
  std::optional<size_t> maxConnections;  // 0: the listener's share of the open-file limit
  std::optional<uint64_t> uploadBudgetBytes;
  // An upload that would leave less free on the disk of UpDown is refused.
  uint64_t keepFreeBytes = kKeepFreeBytes;
  std::shared_ptr<db::Driver> driver;  // of the mobile account set; nullptr: the default driver
  // The mobile account set's statement limit, and how long a statement past it may take to end
  // once cancelled before the connection is dropped.
  int statementTimeoutSeconds = 30;
  std::chrono::milliseconds cancelWait{2000};
  // The upload import's limits (see UploadImport).
  std::chrono::milliseconds uploadReadTime = kUploadReadTime;
  std::chrono::milliseconds uploadImportTime = kUploadImportTime;
};

class TDataLocalServer final : public StartupModule {
 public:
  // DataModuleCreate: settings, the files an earlier run left in "UpDown" removed, the mobile
  // account set, the listener when "StartMobileAPP" is "True", the SMS hook-up.
  explicit TDataLocalServer(MobileServerOptions options = {});
  // DataModuleDestroy: stops the listener and ends every phone connection, writes "FirstTimeUse"
  // and removes the exchange files before it waits for the phones' threads (the program may end
  // before they do), then closes the modem.
  ~TDataLocalServer() override;
  TDataLocalServer(const TDataLocalServer&) = delete;
  TDataLocalServer& operator=(const TDataLocalServer&) = delete;

  // Reopens the mobile account-set connection on this database; true when it is open afterwards.
  // Takes MobileDbLock.
  bool ConnectMobileDataBase(const std::string& database);
  // Held for one unit of database work (a download build, one record or one bill of an upload),
  // so that phones use the connection in turn.
  std::mutex& MobileDbLock() { return dbLock_; }
  // Commands waiting for MobileDbLock.
  int PhonesWaitingForDatabase() const { return waiting_; }
  db::Connection& ADOConnMob() { return conn_; }

  // The download file for a person and dates, built under MobileDbLock.
  BuildResult BuildDownloadFile(const std::string& personIndexId, const std::filesystem::path& file,
                                const std::string& firstDate, const std::string& lastDate);

  // Serves one connected phone socket on the calling thread until the connection ends, as the
  // listener's thread for each phone does; the socket stays open.
  void ServeConnection(int fd);

  bool Listening() const { return listenFd_ >= 0; }
  size_t ConnectionCap() const { return cap_; }  // while listening
  size_t PhoneThreads();                         // phone threads not yet joined
  int Port() const { return boundPort_; }  // the bound port while listening

  // "Data/jxcdatabase.db" and "UpDown/" in the program folder.
  static std::filesystem::path TemplateFile();
  static std::filesystem::path ExchangeRoot();
  // The peer's address with every "." as "_".
  static std::string PeerFolderName(std::string_view peerAddress);

 private:
  struct Phone;
  void Activate(int configuredPort);
  // Ends the listener and the phones' connections; beforeJoin runs once no new command can start,
  // before the phones' threads are waited for.
  void Deactivate(const std::function<void()>& beforeJoin = {});
  void AcceptLoop();
  void ReapPhones();
  // The import sequence of one upload file, its records and bills each under MobileDbLock in turn;
  // the file is removed afterwards.
  bool ImportUpload(const std::filesystem::path& file, bool transfer);
  // One unit of database work under MobileDbLock, on an open connection; work answers false when
  // the connection is to be closed after it.
  void DatabaseTurn(const std::function<bool()>& work);
  bool ConnectLocked(const std::string& database);
  // Opens the connection when it is closed. A command that waited for the lock while another's
  // connect failed, or while another lost the connection (a statement the server did not end, a
  // broken link), fails too, without a connect of its own: behind a server that does not answer,
  // the phones waiting then cost one time limit together, not one each.
  void EnsureConnectedLocked(uint64_t connectionFailuresBefore);
  // Every file under "UpDown"; the folders stay.
  static void RemoveExchangeFiles();
  // The SMS gateway: its modem, its store and its account set come up with this module (the
  // modem itself a second later, when it starts by itself) and go after the phones have stopped.
  void CreateSmsModem();
  void CloseSmsModem();

  MobileServerOptions options_;
  std::chrono::milliseconds idle_{600000};
  std::chrono::milliseconds commandTime_{60000};
  std::string bindAddress_;
  std::mutex dbLock_;
  db::Connection conn_;
  bool connectionSetUp_ = false;
  std::atomic<uint64_t> connectionFailures_{0};
  std::atomic<int> waiting_{0};

  int listenFd_ = -1;
  int wakeFd_ = -1;
  int reapFd_ = -1;  // a phone's thread has ended
  int boundPort_ = 0;
  size_t cap_ = 0;
  size_t active_ = 0;  // phones not yet reaped, under phonesLock_
  std::atomic<uint64_t> uploadBytes_{0};
  std::thread acceptor_;
  std::mutex phonesLock_;
  std::list<std::unique_ptr<Phone>> phones_;
  bool stopping_ = false;
  std::unique_ptr<sms::SmsGateway> sms_;
};

}  // namespace quor::mobile
