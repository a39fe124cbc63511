// The administration window: title, mobile account set, private SQL Server instance, the
// online-user list, the host's address and the connection count, version and backup folder,
// the menus and the tray icon. Closing hides it; the exit command ends the program.
#pragma once

#include <QMainWindow>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "host/sessions/OnlineSessions.h"
#include "host/startup/StartupModules.h"
#include "ui/console/core/ConsoleCore.h"
#include "ui/widgets/StringExGrid.h"

class QAction;
class QCheckBox;
class QLabel;
class QMenu;
class QPushButton;
class QSystemTrayIcon;
class QToolButton;

namespace quor::sockets {
class SocketFormModule;
}

namespace quor::console {

inline constexpr const char* kExitWithClientsText = "你当有还有客户端联机，强制退出会使客户端不能工作。";
inline constexpr const char* kExitText = "退出服务端后，客户端将不能正确连接。";
inline constexpr const char* kTimeoutPrompt = "请输入SQLServer连接超时时限（秒）！";
inline constexpr const char* kServiceInstalledText = "已成功注册NT服务，系统启动时会自动运行网络服务器。";
inline constexpr std::string_view kServiceNotInstalledText = "未能注册NT服务：";
inline constexpr std::string_view kSettingNotSavedText = "设置未能保存，仍按原来的设置运行：";
inline constexpr const char* kServiceRemovedText = "已成功删除已注册的NT服务，必需重新启动计算机才能生效。";
inline constexpr const char* kServiceInstallCaption = " 注册自启动服务";
inline constexpr const char* kServiceRemoveCaption = " 删除已注册服务";
inline constexpr const char* kAutoUpdateFailedText = "配置IIS服务器虚拟目录失败，不能使用自动升级功能！";
inline constexpr const char* kWebFilesDoneText = "更新和生成WEB版所需文件成功，您可以开始创建虚拟目录了。";
inline constexpr const char* kWebRestartedText = "重启WWW服务成功！";
inline constexpr const char* kWebStoppedText = "停止WWW服务成功！";
// The desktop's terminal (Debian's alternative), which runs the query tool with "-e".
inline constexpr const char* kTerminalProgram = "x-terminal-emulator";
inline constexpr const char* kQueryToolFailedText = "启动SQL查询分析器失败，您可以从开始菜单中手工启动！";
inline constexpr const char* kBackupFolderFailedText = "打开备份目录出错，网络版请在服务器上执行该操作。";
inline constexpr const char* kMobileConnectFailedText = "连接此帐套失败，请重新选择帐套！";

// The online-user list on the grid control: six columns written by logical column, whatever order
// the user has dragged them into. Row 0 is the header.
class OnlineUserGrid : public ui::TStringExGrid {
 public:
  explicit OnlineUserGrid(QWidget* parent = nullptr);
  int RowCount() const { return Grid().RowCount(); }
  void SetRowCount(int rows) { Grid().SetRowCount(rows); }
  void ClearRows() { Grid().ClearRows(); }
  void SetCellByColIndex(int logicalCol, int row, const QString& text);
  QString CellByColIndex(int logicalCol, int row) const;
};

// A socket front end that wraps the dispatcher's module (the program's announcing one); the
// console reaches the module through it.
class SocketFormProxy {
 public:
  virtual ~SocketFormProxy() = default;
  virtual sockets::SocketFormModule* Module() = 0;
};

// What the commands open and reach; the defaults are the real dialogs and services, tests
// replace them.
struct MainFormEnvironment {
  std::function<bool()> showLoginServer;
  std::function<int(int, const std::string&, const std::string&, std::string&)> showInputBox;
  std::function<bool()> showDataBaseHide;
  std::function<void(int)> showAutoShutDown;
  std::function<bool()> showVirtualSetup;
  std::function<void()> showSQLCheckRehab;
  std::function<bool(std::string&)> selectMobileDB;
  std::function<void()> showDizoRUDLog;
  // The socket front end: whether this process has one, its connection count, its window.
  std::function<bool()> hasSocketForm;
  std::function<int()> connectionCount;
  std::function<void()> showSocketForm;
  // Ends the application.
  std::function<void()> terminate;
  OnlineSessionTable* sessions = nullptr;
  // The tray icon when the desktop offers one; tests go without.
  bool useTray = true;

  static MainFormEnvironment Defaults();
};

class TfrmMainForm : public QMainWindow {
 public:
  explicit TfrmMainForm(MainFormEnvironment env = MainFormEnvironment::Defaults(), QWidget* parent = nullptr);
  ~TfrmMainForm() override;

  // Callable from any thread; the redraw runs on the main thread.
  void RefreshOnlineUsers();
  // Destruction steps (also run by the destructor, once).
  void FormDestroy();

  // ---- handlers ----
  void muShowClick();
  void mnExitClick();
  void PopupMenuPopup();
  // The tray icon's mouse events: the menu pops up only while the window is hidden.
  enum class TrayEvent { DoubleClick, RightButtonUp, Other };
  void TrayIconMessage(TrayEvent event);
  void sbStartSQLClick();
  void sbStopSQLClick();
  void lblAutoStartSQLClick();
  void N2Click();
  void N7Click();
  void N28Click();
  void NT1Click();
  void N14Click();
  void N32Click() { sbSetBackupDirClick(); }
  void N34Click();
  void N33Click();
  void N35Click();
  void N36Click();
  void N26Click();
  void N8Click();
  void N9Click();
  void MSDE1Click();
  void mnCreateWebClick();
  void mnStartWWWClick();
  void mnStopWWWClick();
  void mnIIS1Click();
  void mnWebAddrClick();
  void N23Click();
  void SQLServer1Click();
  void sbSelMobileDBClick();
  void sbSetBackupDirClick();
  void lblBakcupPathClick();

  // ---- components ----
  QLabel* LabelTitle = nullptr;
  QWidget* pnlMobile = nullptr;
  QLabel* edtMobileDB = nullptr;
  QToolButton* sbSelMobileDB = nullptr;
  QWidget* pnlMsde = nullptr;
  QToolButton* sbStartSQL = nullptr;
  QToolButton* sbStopSQL = nullptr;
  QCheckBox* cbxAutoStartSQL = nullptr;
  QLabel* lblAutoStartSQL = nullptr;
  QPushButton* bbSQLSetup = nullptr;
  OnlineUserGrid* OnlineUserGrid_ = nullptr;
  QLabel* LabelLocal = nullptr;
  QLabel* lblGridCount = nullptr;
  QWidget* pnlBottom = nullptr;
  QLabel* lblVersion = nullptr;
  QToolButton* sbSetBackupDir = nullptr;
  QLabel* lblBakcupPath = nullptr;
  QMenu* PopupMenu = nullptr;
  QAction* muShow = nullptr;
  QAction* N5 = nullptr;
  QAction* N3 = nullptr;
  QSystemTrayIcon* TrayIcon = nullptr;
  // Menu bar entries.
  QAction *N2 = nullptr, *N7 = nullptr, *N28 = nullptr, *NT1 = nullptr, *N14 = nullptr, *N18 = nullptr,
          *N32 = nullptr, *N34 = nullptr, *N33 = nullptr, *N35 = nullptr, *N36 = nullptr, *N20 = nullptr,
          *N21 = nullptr, *N22 = nullptr, *N8 = nullptr, *N9 = nullptr, *MSDE1 = nullptr, *N26 = nullptr,
          *mnCreateWeb = nullptr, *mnSetupVirtual = nullptr, *mnStartWWW = nullptr, *mnStopWWW = nullptr,
          *mnIIS1 = nullptr, *mnWebAddr = nullptr, *N23 = nullptr, *SQLServer1 = nullptr, *N27 = nullptr,
          *mnExit = nullptr;

  TMainFormCore& Core() { return core_; }
  // Sets NT1's caption from the service's state.
  void UpdateServiceCaption();

 protected:
  void closeEvent(QCloseEvent* event) override;
  // Without a tray icon the tray menu pops up over the window.
  void contextMenuEvent(QContextMenuEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void BuildPanels();
  void BuildMenus();
  void FormCreate();
  void UpdateSqlButtons();
  // Writes the setting; a refused write is shown with its reason and answers false.
  bool SaveSetting(const ConfigKey& key, const std::string& value);
  // The switch and its entry change only when the new value is written.
  bool Toggle(QAction* entry, std::atomic<bool>& value, const ConfigKey& key);
  void RedrawOnlineUsers();

  MainFormEnvironment env_;
  TMainFormCore core_;
  bool destroyed_ = false;
  bool layoutLoaded_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// What the start-up creates as the administration window: the controller that loads the
// process-wide switches, the console's non-widget part and, with a display, the window. The
// window is hooked to the online-user redraw.
class ConsoleModule final : public StartupModule {
 public:
  ConsoleModule(const ModuleContext& context, bool withWindow,
                MainFormEnvironment env = MainFormEnvironment::Defaults());
  ~ConsoleModule() override;
  TfrmMainForm* Window() { return window_.get(); }

 private:
  MainFormController controller_;
  std::unique_ptr<TMainFormCore> core_;  // without a window
  std::unique_ptr<TfrmMainForm> window_;
};

// The process's window, or nullptr.
TfrmMainForm* frmMainForm();

}  // namespace quor::console
