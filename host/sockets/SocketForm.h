// The socket dispatcher's controller: the listeners, their settings in the registry and the list of
// connections that the administration window shows. The window (host/sockets/window) is a view over
// it; in service mode and without a display the controller runs alone.
//
// The connection list changes only on the main thread: connection threads post their arrival and
// departure there and never wait for it, so closing listeners on the main thread (which joins those
// threads) cannot deadlock. Questions and messages go through ShowMessage, which answers by itself
// when nobody can see a window.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/sockets/SocketDispatcher.h"
#include "host/sockets/SocketSettings.h"
#include "host/startup/StartupModules.h"

namespace quor {
class MainThread;
}

namespace quor::sockets {

inline constexpr std::string_view kFormCaption = "Socket 连接服务程序";
inline constexpr std::string_view kOpenFailedFormat = "没有正确配置网络或打开端口（%d ）出错: %s";
inline constexpr std::string_view kConnectionCountFormat = "当前连接数： %d ";
inline constexpr std::string_view kHostHidden = "(不能查看)";
inline constexpr std::string_view kHostUnknown = "(未知)";
inline constexpr std::string_view kAskDropForApply = "当有连接时不能改变此项设置. 是否强制断开连接?";
inline constexpr std::string_view kAskForcedDisconnect = "强制断开会导致客户端应用程序出现异常. 是否继续?";
inline constexpr std::string_view kRestartNeeded = "改变此项设置要重新启动本程序才能生效。";

struct SocketFormOptions {
  Registry* settings = nullptr;                  // the settings key's store; Registry::Machine() when null
  Registry* classKeys = nullptr;                 // class keys for RegisteredOnly; Registry::Machine() when null
  const com::ClassRegistry* classes = nullptr;   // ClassRegistry::Instance() when null
  MainThread* mainThread = nullptr;              // GetMainThread() when null
  std::string settingsKey = std::string(kSettingsKey);
  std::string bindAddress;                       // empty: every interface
  std::function<uint16_t(int configuredPort)> bindPort;
  std::chrono::milliseconds idlePoll{60000};
  Clock clock;
  rpc::Limits limits;  // the block budget, "BlockBudgetMiB" of the settings key when none
};

// One row of the connection list; the texts are the four columns.
struct ConnectionRow {
  uint64_t id = 0;
  std::string port;
  std::string address;
  std::string host;       // the column as shown
  std::string loginTime;  // "YYYY-MM-DD HH:MM:SS", local time
};

class TSocketForm : public SocketDispatcherWindow {
 public:
  explicit TSocketForm(SocketFormOptions options = {});
  ~TSocketForm() override;
  TSocketForm(const TSocketForm&) = delete;
  TSocketForm& operator=(const TSocketForm&) = delete;

  // LoadSettings (a failure is shown, the listeners opened before it stay), then ShowConnectionCount.
  // Only the first call does anything.
  void Initialize(bool fromService) override;
  // Frees every listener: their connections end and their threads are joined.
  void Close() override;
  // The failure Initialize showed; empty when it opened every listener.
  std::string ListenFailure() const override { return listenFailure_; }

  // Opens the listeners of the settings key. Throws std::runtime_error with the message shown to the
  // administrator; the listeners opened before the failing one stay, later sections are not read.
  void LoadSettings();
  void SaveSettings();
  // Adds a listener to the port list and opens it; throws the open-failure message (the listener
  // stays in the list, closed, so its settings can be corrected).
  void AddListener(const ListenerSettings& settings);

  size_t ListenerCount() const { return listeners_.size(); }
  TSocketDispatcher& Listener(size_t index) { return *listeners_.at(index); }
  const TSocketDispatcher& Listener(size_t index) const { return *listeners_.at(index); }
  int SelectedPort() const { return selected_; }  // -1 none
  void SelectPort(int index);                     // out of range selects none

  // "增加": a closed listener numbered one above shownPort, selected. Answers its index.
  int AddPort(int shownPort);
  bool CanRemovePort() const { return listeners_.size() >= 2 && selected_ >= 0; }
  // "删除": frees the selected listener and selects the first.
  void RemovePort();
  // "应用": with connections on the selected listener asks first (false on No); then closes it,
  // takes the settings and reopens it. Bad values or a failed open throw the message to show.
  bool ApplySettings(const ListenerSettings& settings);

  bool ShowHost() const;
  void SetShowHost(bool on);  // rewrites the host column of every row
  bool RegisteredOnly() const;
  // Threads created afterwards use the new setting; tells that a restart is needed.
  void SetRegisteredOnly(bool on);

  std::vector<ConnectionRow> Connections() const;  // in display order
  int ConnectionCount() const;
  int SortColumn() const;
  void SortBy(int column);  // 0..3; text order without regard to case
  // "断开选中连接": asks, then shuts the selected connections' sockets. False when declined.
  bool DisconnectConnections(const std::vector<uint64_t>& ids);

  // Called on the main thread.
  void AddConnection(const ConnectionInfo& info, const std::string& hostName);
  void RemoveConnection(uint64_t id);
  void ShowConnectionCount();
  std::string StatusText() const;

  // Called on the main thread after anything shown has changed.
  void SetChangeHandler(std::function<void()> handler);

  // The host column for a peer: its name with ShowHost, else "(不能查看)"; "(未知)" without a name.
  static std::string PeerHostName(const std::string& address);

 private:
  struct Shared;
  void Changed();
  TSocketDispatcher& CreateListener(const ListenerSettings& settings);  // added closed
  void FreeListener(size_t index);
  std::string OpenFailure(int port, const std::string& reason) const;

  SocketFormOptions options_;
  std::unique_ptr<rpc::BlockBudget> budget_;  // the process's, unless the options bring one
  DispatcherEnvironment env_;
  std::shared_ptr<Shared> shared_;
  std::vector<std::unique_ptr<TSocketDispatcher>> listeners_;
  int selected_ = -1;
  bool initialized_ = false;
  std::string listenFailure_;
};

}  // namespace quor::sockets
