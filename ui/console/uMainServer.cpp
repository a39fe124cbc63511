/*
 * Runs the server's console window: it shows who is logged in, starts and stops the private SQL
 * instance, and turns menu commands into configuration writes, service control and dialogs.
 * ConsoleModule builds either the window or, without one, just the core that manages the instance.
 * The window reaches its dialogs, the socket form and the session list through
 * MainFormEnvironment, and optional features through Hooks. Session changes arrive through a
 * handler that may run on another thread, and are redrawn on the main thread. Switches in the
 * menus are saved to the configuration first and only then changed in the shared ProcessValues.
 */
#include "ui/console/uMainServer.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDateTime>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QToolButton>
#include <QVBoxLayout>

#include <filesystem>
#include <optional>

#include "appserver/session/SessionOperations.h"
#include "host/config/ServerConfig.h"
#include "host/hostsvc/ClientUpgrade.h"
#include "host/hostsvc/HostInfo.h"
#include "host/hostsvc/WebDirs.h"
#include "host/hostsvc/Zip.h"
#include "host/sockets/window/SocketFormWindow.h"
#include "host/startup/ProcessValues.h"
#include "platform/dispatch/MainThread.h"
#include "platform/ini/IniFile.h"
#include "platform/service/ServiceManager.h"
#include "ui/console/ConsoleUi.h"
#include "ui/console/InputBox.h"
#include "ui/console/LoginServer.h"
#include "ui/console/core/ConsoleData.h"
#include "ui/console/uAutoShutDown.h"
#include "ui/console/uDataBaseHide.h"
#include "ui/console/uDizoRUDLog.h"
#include "ui/console/uSQLCheckRehab.h"
#include "ui/console/uSelectMobileDB.h"
#include "ui/console/core/SynchroTest.h"
#include "ui/console/uVirtualSetup.h"

namespace quor::console {
namespace {

// Set at the end of the window's constructor and cleared in its destructor, so frmMainForm answers
// null before the window is complete and after it has gone.
TfrmMainForm* g_mainForm = nullptr;

// The order matters: ControlWebServices walks the list forwards to stop and backwards to start, so
// IISADMIN goes down last and comes up first. The backward loop begins at index 4, the last entry,
// and has to follow a change in the list's length.
constexpr const char* kWebServices[] = {"NntpSvc", "SMTPSVC", "MSFTPSVC", "W3SVC", "IISADMIN"};
constexpr const char* kWebFilesFailedText = "生成WEB版所需文件失败，请检查Web和Report目录！";
constexpr const char* kWebRestartFailedText = "重启WWW服务失败！";
constexpr const char* kWebStopFailedText = "停止WWW服务失败！";

// The registered form is either a proxy that holds the module or the module itself, so both casts
// are tried. With no form, or one of another type, the answer is null and callers must test for
// it.
sockets::SocketFormModule* SocketModule() {
  SocketDispatcherWindow* form = GetSocketForm();
  if (auto* proxy = dynamic_cast<SocketFormProxy*>(form)) return proxy->Module();
  return dynamic_cast<sockets::SocketFormModule*>(form);
}

// A label that reacts to clicks (the blue hand-cursor labels of the window).
class ClickLabel : public QLabel {
 public:
  ClickLabel(const QString& text, std::function<void()> onClick, QWidget* parent)
      : QLabel(text, parent), onClick_(std::move(onClick)) {
    setCursor(Qt::PointingHandCursor);
    setStyleSheet("color: blue; font-weight: bold;");
  }

 protected:
  void mouseReleaseEvent(QMouseEvent* e) override {
    // Only the left button counts, and an empty callback is skipped because calling an empty
    // std::function throws.
    if (e->button() == Qt::LeftButton && onClick_) onClick_();
    QLabel::mouseReleaseEvent(e);
  }

 private:
  std::function<void()> onClick_;
};

// Makes a strip of fixed height with a horizontal layout already installed. Row relies on that
// layout being there.
QWidget* Panel(QWidget* parent, int height) {
  auto* w = new QWidget(parent);
  w->setFixedHeight(height);
  auto* l = new QHBoxLayout(w);
  l->setContentsMargins(6, 0, 6, 0);
  return w;
}

// Valid only for widgets made by Panel: the cast is unchecked, and a widget with another layout
// type or none would give a wrong or null pointer.
QHBoxLayout* Row(QWidget* panel) { return static_cast<QHBoxLayout*>(panel->layout()); }

}  // namespace

// ---- OnlineUserGrid ----

OnlineUserGrid::OnlineUserGrid(QWidget* parent) : ui::TStringExGrid(parent) {
  setObjectName("OnlineUserGrid");
  grid::TStringExGrid& g = Grid();
  g.SetColCount(6);
  g.SetRowCount(12);
  g.SetFixedRows(1);
  const char* captions[] = {"", "机器名", "机器IP", "用户名", "数据库", "登陆时间"};
  const int widths[] = {15, 80, 86, 70, 91, 69};
  for (int c = 0; c < 6; ++c) {
    // Gives each column a logical number that stays with it when the user drags columns about.
    // Cells are later written by this number, so the user name (3) still lands under its own
    // caption after a move.
    g.GridCols()[c].ColIndex = c;
    g.SetCell(c, 0, captions[c]);
    g.SetColWidths(c, widths[c]);
  }
  g.SetDefaultRowHeight(16);
  g.SetHeaderHeight(16);
  g.SetOptions(grid::goFixedVertLine | grid::goFixedHorzLine | grid::goVertLine | grid::goHorzLine |
               grid::goRangeSelect | grid::goColSizing | grid::goColMoving | grid::goRowSelect);
  g.SetReadOnly(true);
  g.SortOptions.CanSort = true;
  g.SortOptions.SortStyle = grid::TSortStyle::ssCustom;
  g.AutoColWidth = true;
  g.DrawZebra = false;
}

void OnlineUserGrid::SetCellByColIndex(int logicalCol, int row, const QString& text) {
  Grid().SetCellByColIndex(logicalCol, row, S(text));
}

QString OnlineUserGrid::CellByColIndex(int logicalCol, int row) const {
  return Q(Grid().GetCellByColIndex(logicalCol, row));
}

// ---- environment ----

MainFormEnvironment MainFormEnvironment::Defaults() {
  // Binds the real dialogs and services. Callers can pass an environment with other functions or
  // empty ones, and the window tests the optional entries before calling them.
  MainFormEnvironment e;
  e.showLoginServer = ShowLoginServer;
  e.showInputBox = ShowInputBox;
  e.showDataBaseHide = ShowDataBaseHide;
  e.showAutoShutDown = ShowAutoShutDown;
  e.showVirtualSetup = ShowVirtualSetup;
  e.showSQLCheckRehab = ShowSQLCheckRehab;
  e.selectMobileDB = SelectMobileDB;
  e.showDizoRUDLog = ShowDizoRUDLog;
  e.hasSocketForm = [] { return GetSocketForm() != nullptr; };
  // Reads the live count from the socket module at each call; without a module it answers 0, which
  // mnExitClick takes as no clients connected.
  e.connectionCount = [] {
    auto* m = SocketModule();
    return m ? m->Controller().ConnectionCount() : 0;
  };
  e.showSocketForm = [] {
    if (auto* m = SocketModule()) m->ShowModal();
  };
  e.terminate = [] { GetMainThread().Quit(0); };
  e.sessions = &OnlineSessions();
  return e;
}

// ---- window ----

TfrmMainForm::TfrmMainForm(MainFormEnvironment env, QWidget* parent) : QMainWindow(parent), env_(std::move(env)) {
  // The session list is the one entry that must not be null: RedrawOnlineUsers dereferences it
  // without a test, and FormCreate already calls that during construction.
  if (!env_.sessions) env_.sessions = &OnlineSessions();
  QFont f(Q("宋体"));
  f.setPixelSize(12);
  setFont(f);
  setFixedSize(444, 350 + 24);
  // The order is fixed: FormCreate sets captions, check marks and visibility on widgets and
  // actions that the two build steps create.
  BuildPanels();
  BuildMenus();
  FormCreate();
  g_mainForm = this;
}

// Clearing the flag comes first, so a redraw posted earlier finds it false and leaves the dying
// window alone. FormDestroy must run here, while the check box and the grid it reads still exist.
TfrmMainForm::~TfrmMainForm() {
  *alive_ = false;
  ReleaseSynchroTest();  // a test run still going reports to no one
  FormDestroy();
  if (g_mainForm == this) g_mainForm = nullptr;
}

// Stacks the strips from top to bottom without gaps. They all have fixed heights, and the grid,
// added with stretch 1, takes whatever height is left.
void TfrmMainForm::BuildPanels() {
  auto* central = new QWidget(this);
  auto* v = new QVBoxLayout(central);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);

  auto* panel1 = Panel(central, 32);
  panel1->setAutoFillBackground(true);
  panel1->setStyleSheet("background: white;");
  LabelTitle = new QLabel(panel1);
  QFont tf = LabelTitle->font();
  tf.setPixelSize(20);
  tf.setBold(true);
  LabelTitle->setFont(tf);
  LabelTitle->setStyleSheet("color: blue;");
  Row(panel1)->addWidget(LabelTitle);
  v->addWidget(panel1);

  pnlMobile = Panel(central, 26);
  Row(pnlMobile)->addWidget(new QLabel(Q("手机版使用账套："), pnlMobile));
  edtMobileDB = new ClickLabel(Q(config::kNoMobileDataBase), [this] { sbSelMobileDBClick(); }, pnlMobile);
  sbSelMobileDB = new QToolButton(pnlMobile);
  sbSelMobileDB->setText("...");
  sbSelMobileDB->setAutoRaise(true);
  connect(sbSelMobileDB, &QToolButton::clicked, this, [this] { sbSelMobileDBClick(); });
  Row(pnlMobile)->addWidget(edtMobileDB);
  Row(pnlMobile)->addWidget(sbSelMobileDB);
  Row(pnlMobile)->addStretch();
  v->addWidget(pnlMobile);

  pnlMsde = Panel(central, 27);
  sbStartSQL = new QToolButton(pnlMsde);
  sbStartSQL->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
  sbStopSQL = new QToolButton(pnlMsde);
  sbStopSQL->setIcon(style()->standardIcon(QStyle::SP_MediaStop));
  for (QToolButton* b : {sbStartSQL, sbStopSQL}) {
    b->setToolTip(Q("没有安装SQL时才能使用"));
    b->setAutoRaise(true);
  }
  cbxAutoStartSQL = new QCheckBox(pnlMsde);
  lblAutoStartSQL = new ClickLabel(Q("自动启动集成(MSDE)(只限未安装SQL的电脑)"), [this] { lblAutoStartSQLClick(); }, pnlMsde);
  // Drops the blue bold style the ClickLabel constructor set, so this one looks like the plain
  // caption of the check box beside it while still reacting to clicks.
  lblAutoStartSQL->setStyleSheet("");
  bbSQLSetup = new QPushButton(Q("数据库配置"), pnlMsde);
  connect(sbStartSQL, &QToolButton::clicked, this, [this] { sbStartSQLClick(); });
  connect(sbStopSQL, &QToolButton::clicked, this, [this] { sbStopSQLClick(); });
  connect(bbSQLSetup, &QPushButton::clicked, this, [this] { N2Click(); });
  for (QWidget* w : std::initializer_list<QWidget*>{sbStartSQL, sbStopSQL, cbxAutoStartSQL, lblAutoStartSQL})
    Row(pnlMsde)->addWidget(w);
  Row(pnlMsde)->addStretch();
  Row(pnlMsde)->addWidget(bbSQLSetup);
  // Hidden until FormCreate knows whether a private instance is configured.
  pnlMsde->hide();
  v->addWidget(pnlMsde);

  OnlineUserGrid_ = new OnlineUserGrid(central);
  v->addWidget(OnlineUserGrid_, 1);

  auto* pnlNetInfo = Panel(central, 26);
  pnlNetInfo->setObjectName("pnlNetInfo");
  Row(pnlNetInfo)->addWidget(new QLabel(Q("本机IP："), pnlNetInfo));
  LabelLocal = new ClickLabel(QString(), [this] { N9Click(); }, pnlNetInfo);
  Row(pnlNetInfo)->addWidget(LabelLocal);
  Row(pnlNetInfo)->addStretch();
  Row(pnlNetInfo)->addWidget(new QLabel(Q("连接数："), pnlNetInfo));
  lblGridCount = new ClickLabel("0", [this] { N8Click(); }, pnlNetInfo);
  Row(pnlNetInfo)->addWidget(lblGridCount);
  v->addWidget(pnlNetInfo);

  pnlBottom = Panel(central, 20);
  lblVersion = new QLabel(pnlBottom);
  Row(pnlBottom)->addWidget(lblVersion);
  Row(pnlBottom)->addStretch();
  v->addWidget(pnlBottom);

  auto* pnlBackupDir = Panel(central, 26);
  pnlBackupDir->setObjectName("pnlBackupDir");
  Row(pnlBackupDir)->addWidget(new QLabel(Q("备份路径："), pnlBackupDir));
  sbSetBackupDir = new QToolButton(pnlBackupDir);
  sbSetBackupDir->setText("...");
  sbSetBackupDir->setAutoRaise(true);
  connect(sbSetBackupDir, &QToolButton::clicked, this, [this] { sbSetBackupDirClick(); });
  lblBakcupPath = new ClickLabel(QString(), [this] { lblBakcupPathClick(); }, pnlBackupDir);
  lblBakcupPath->setStyleSheet("color: blue;");
  Row(pnlBackupDir)->addWidget(sbSetBackupDir);
  Row(pnlBackupDir)->addWidget(lblBakcupPath, 1);
  v->addWidget(pnlBackupDir);

  setCentralWidget(central);
}

void TfrmMainForm::BuildMenus() {
  // Connects an entry to a member function through its pointer, which lets most commands be set up
  // in one line. The returned action is kept where its text, check mark or state is changed later.
  auto add = [this](QMenu* menu, const char* caption, void (TfrmMainForm::*handler)()) {
    QAction* a = menu->addAction(Q(caption));
    connect(a, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
    return a;
  };
  auto checkable = [](QAction* a, const char* hint = nullptr) {
    a->setCheckable(true);
    if (hint) a->setToolTip(Q(hint));
    return a;
  };
  QMenuBar* bar = menuBar();
  QMenu* settings = bar->addMenu(Q("设置(&S)"));
  settings->setToolTipsVisible(true);
  N2 = add(settings, "数据库连接参数", &TfrmMainForm::N2Click);
  N7 = add(settings, " 数据库连接时间", &TfrmMainForm::N7Click);
  settings->addSeparator();
  N28 = add(settings, " 设置隐藏的账套", &TfrmMainForm::N28Click);
  NT1 = add(settings, kServiceInstallCaption, &TfrmMainForm::NT1Click);
  N14 = add(settings, " 定时关电脑设置", &TfrmMainForm::N14Click);
  N18 = settings->addAction(Q(" 短信猫接口设置"));
  // The hook is looked up at the click, not here, so one installed after the window was built
  // still works, and a click without one does nothing.
  connect(N18, &QAction::triggered, this, [] {
    if (Hooks().showSMSSetup) Hooks().showSMSSetup();
  });
  N32 = add(settings, " 备份路径设置", &TfrmMainForm::N32Click);
  N34 = checkable(add(settings, " 服务器选择帐套", &TfrmMainForm::N34Click));
  N33 = checkable(add(settings, " 手机号匹配帐套", &TfrmMainForm::N33Click));
  N35 = checkable(add(settings, " 客户端自动升级", &TfrmMainForm::N35Click), "客户端自动升级，需要安装ISS");
  N36 = checkable(add(settings, " 客户端同步手机", &TfrmMainForm::N36Click), "客户端同步或服务端同步手机版");
  QMenu* sms = settings->addMenu(Q(" 短信猫功能设置"));
  // Takes a pointer to the member of ConsoleHooks instead of the function stored in it, so the
  // current hook is read at each click.
  auto smsEntry = [this, sms](const char* caption, std::function<void()> ConsoleHooks::*slot) {
    QAction* a = sms->addAction(Q(caption));
    connect(a, &QAction::triggered, this, [slot] {
      if (Hooks().*slot) (Hooks().*slot)();
    });
    return a;
  };
  N20 = smsEntry("互动短信设置", &ConsoleHooks::showNoteChangeList);
  N21 = smsEntry("接收短信查询", &ConsoleHooks::showReceiveNoteList);
  N22 = smsEntry("手机权限设置", &ConsoleHooks::showPhoneLimitList);
  settings->addSeparator()->setVisible(false);  // N15
  mnExit = add(settings, "退出(&X)", &TfrmMainForm::mnExitClick);

  QMenu* view = bar->addMenu(Q("查看(&C)"));
  N8 = add(view, "网络连接用户", &TfrmMainForm::N8Click);
  N9 = add(view, "本机网络信息", &TfrmMainForm::N9Click);
  MSDE1 = add(view, "MSDE启动日志", &TfrmMainForm::MSDE1Click);

  QMenu* limits = bar->addMenu(Q("登陆限制(&L)"));
  limits->setToolTipsVisible(true);
  N26 = checkable(add(limits, "用户登陆数限制", &TfrmMainForm::N26Click), "同一用户只能一站点登陆");

  QMenu* web = bar->addMenu(Q("WEB版(&W)"));
  mnCreateWeb = add(web, "生成 Web文件", &TfrmMainForm::mnCreateWebClick);
  mnSetupVirtual = web->addAction(Q("配置虚拟目录"));
  connect(mnSetupVirtual, &QAction::triggered, this, [this] {
    if (env_.showVirtualSetup) env_.showVirtualSetup();
  });
  web->addSeparator();
  mnStartWWW = add(web, "重启 WEB 服务", &TfrmMainForm::mnStartWWWClick);
  mnStopWWW = add(web, "停止 WEB 服务", &TfrmMainForm::mnStopWWWClick);
  mnIIS1 = add(web, "IIS 服务管理器", &TfrmMainForm::mnIIS1Click);
  web->addSeparator();
  mnWebAddr = add(web, "默认WEB网址测试", &TfrmMainForm::mnWebAddrClick);

  QMenu* tools = bar->addMenu(Q("SQL工具(&T)"));
  N23 = add(tools, "SQL 查询分析器", &TfrmMainForm::N23Click);
  tools->addSeparator();
  SQLServer1 = add(tools, "修复数据库错误", &TfrmMainForm::SQLServer1Click);

  N27 = bar->addAction(Q("退出(&X)"));
  connect(N27, &QAction::triggered, this, [this] { mnExitClick(); });

  PopupMenu = new QMenu(this);
  muShow = PopupMenu->addAction(Q("恢复显示"));
  N5 = PopupMenu->addAction(Q("连接参数"));
  PopupMenu->addSeparator();
  N3 = PopupMenu->addAction(Q("退出(&X)"));
  connect(muShow, &QAction::triggered, this, [this] { muShowClick(); });
  connect(N5, &QAction::triggered, this, [this] { N2Click(); });
  connect(N3, &QAction::triggered, this, [this] { mnExitClick(); });
  // The restore entry depends on whether the window is hidden, so it is brought up to date each
  // time the menu is about to open.
  connect(PopupMenu, &QMenu::aboutToShow, this, [this] { PopupMenuPopup(); });
}

void TfrmMainForm::FormCreate() {
  ProcessValues& pv = ProcessValues::Get();
  sbStopSQL->setEnabled(false);
  setWindowTitle(Q(pv.Identity().serviceDisplayName));
  LabelTitle->setText(windowTitle());
  LabelLocal->setText(Q(GetLocalIP()));
  lblVersion->setText(Q("版本号：" + ServerVersionText()));

  // TrayIcon stays null when the environment or the desktop rules out a tray. Closing, the context
  // menu, MSDE mode and ConsoleModule all test that pointer to choose how the window stays
  // reachable.
  if (env_.useTray && QSystemTrayIcon::isSystemTrayAvailable()) {
    TrayIcon = new QSystemTrayIcon(this);
    QIcon icon = QApplication::windowIcon();
    if (icon.isNull()) icon = style()->standardIcon(QStyle::SP_ComputerIcon);
    TrayIcon->setIcon(icon);
    TrayIcon->setToolTip(windowTitle());
    // Reduces Qt's activation reasons to the three events TrayIconMessage knows; a single or
    // middle click becomes Other and is ignored there.
    connect(TrayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
      TrayIconMessage(r == QSystemTrayIcon::DoubleClick ? TrayEvent::DoubleClick
                      : r == QSystemTrayIcon::Context   ? TrayEvent::RightButtonUp
                                                        : TrayEvent::Other);
    });
    TrayIcon->show();
  }
  // The exit entry in the settings menu is not shown; the menu bar and the popup menu have their
  // own, which call the same handler.
  mnExit->setVisible(false);

  UpdateServiceCaption();
  if (GetNtServiceState(pv.Identity().serviceName) == 1) N8->setEnabled(false);

  // The check marks copy the live values. setChecked does not emit triggered, so filling them in
  // here does not run the click handlers and writes nothing back.
  N26->setChecked(pv.UserLoginIdentic);
  N34->setChecked(pv.UseMobileDataBase);
  N33->setChecked(pv.UsePhoneToDataBase);
  N35->setChecked(pv.UseClientAutoUpdate);
  N36->setChecked(pv.UseClientAutoSynchro);

  pnlMsde->setVisible(TPrivateInstance::Configured());
  if (pv.MsdeMode()) {
    menuBar()->hide();
    pnlMobile->hide();
    pnlBottom->hide();
    // Without a tray the window's context menu is the tray menu, and with the bar gone it carries
    // the bar's menus too: exit, the log and the other commands stay reachable.
    if (!TrayIcon) {
      // The popup holds restore, connection, separator and exit at this point, so exit has index 3
      // and the entry before it, index 2, is the separator. The bar's menus go in front of that,
      // which keeps exit at the bottom. The bar's own exit is a plain action without a menu and is
      // skipped by the test.
      const QList<QAction*> entries = PopupMenu->actions();
      QAction* before = entries.value(entries.indexOf(N3) - 1);  // the separator above "退出(&X)"
      for (QAction* menu : menuBar()->actions())
        if (menu->menu()) PopupMenu->insertAction(before, menu);
    }
  }
  // Read once, so the check box and the instance start from the same value. The box is filled only
  // when an instance is wanted, and FormDestroy writes its state back.
  const bool autoStart = ConfigTextToBool(ReadServerConfig(config::kAutoStartDizoRUD));
  if (TMainFormCore::InstanceWanted()) cbxAutoStartSQL->setChecked(autoStart);
  core_.Create(autoStart);
  // A start that failed has said so and leaves the buttons as they were.
  if (core_.Instance().Running()) UpdateSqlButtons();

  // A path that cannot be determined leaves the label empty and does not stop the window from
  // opening.
  try {
    lblBakcupPath->setText(Q(GetBackupPath("Backup")));
  } catch (const std::exception&) {
  }
  edtMobileDB->setText(Q(ReadServerConfig(config::kMobileDataBase)));
  // The first fill shows the sessions that exist already; later ones arrive through
  // RefreshOnlineUsers.
  RedrawOnlineUsers();
}

void TfrmMainForm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Centring and layout loading belong to the first show only. Without this test, each restore
  // from the tray would move the window back to the centre and throw away column changes made
  // since.
  if (layoutLoaded_) return;
  // Centred on the screen, frame included where the frame is known at this point.
  if (QScreen* s = screen()) {
    const QRect frame = frameGeometry();
    move(s->availableGeometry().center() - QPoint(frame.width() / 2, frame.height() / 2));
  }
  // The saved layout (or the automatic widths) needs the grid's real width, known once shown.
  layoutLoaded_ = true;
  // Applies the pending layout at once, so the grid has its final width when the column layout is
  // loaded instead of getting it later from the event loop.
  if (QLayout* l = centralWidget()->layout()) l->activate();
  try {
    OnlineUserGrid_->LoadColLayout("");
  } catch (const std::exception&) {
    // A damaged layout file leaves the design layout.
  }
}

// Runs its work once however often it is called. The instance is shut down before the settings are
// written, and each write has its own catch, so a failed configuration write does not keep the
// column layout from being saved.
void TfrmMainForm::FormDestroy() {
  if (destroyed_) return;
  destroyed_ = true;
  core_.Destroy();
  try {
    WriteServerConfig(config::kAutoStartDizoRUD, BoolToConfigText(cbxAutoStartSQL->isChecked()));
  } catch (const std::exception&) {
    // A read-only configuration must not stop the program from ending.
  }
  // A window never shown has not loaded its layout, and must not overwrite the saved one.
  if (layoutLoaded_) {
    try {
      OnlineUserGrid_->Grid().SaveColLayout();
    } catch (const std::exception&) {
    }
  }
  if (TrayIcon) TrayIcon->hide();
}

// A negative state means the service is not installed; any other state, running or not, offers
// removal.
void TfrmMainForm::UpdateServiceCaption() {
  const bool installed = GetNtServiceState(ProcessValues::Get().Identity().serviceName) >= 0;
  NT1->setText(Q(installed ? kServiceRemoveCaption : kServiceInstallCaption));
}

void TfrmMainForm::closeEvent(QCloseEvent* event) {
  // Closing never ends the program: the event is refused and the window only hides or minimizes.
  // Ending goes through mnExitClick.
  event->ignore();
  // Without a tray icon a hidden window could not be brought back.
  if (TrayIcon) hide();
  else showMinimized();
}

void TfrmMainForm::contextMenuEvent(QContextMenuEvent* event) {
  // With a tray icon the popup belongs to the icon, so the window leaves the event to Qt's default
  // handling.
  if (TrayIcon) return QMainWindow::contextMenuEvent(event);
  PopupMenu->popup(event->globalPos());
}

void TfrmMainForm::PopupMenuPopup() { muShow->setVisible(isHidden()); }

// A double click restores a hidden window, while a visible one is only brought to the front. A
// right click also raises the window, and opens the popup only when the window is hidden.
void TfrmMainForm::TrayIconMessage(TrayEvent event) {
  if (event == TrayEvent::Other) return;
  const bool hidden = isHidden();
  if (event == TrayEvent::DoubleClick && hidden) {
    muShowClick();
    return;
  }
  raise();
  activateWindow();
  if (event == TrayEvent::RightButtonUp && hidden) PopupMenu->popup(QCursor::pos());
}

void TfrmMainForm::muShowClick() {
  showNormal();
  raise();
  activateWindow();
}

void TfrmMainForm::mnExitClick() {
  // Without a socket form there are no clients to warn about, so the program ends without asking.
  if (!env_.hasSocketForm || !env_.hasSocketForm()) {
    if (env_.terminate) env_.terminate();
    return;
  }
  const std::string title = ProcessValues::Get().Identity().serviceDisplayName;
  const bool clients = env_.connectionCount && env_.connectionCount() > 0;
  // The wording depends on whether clients are connected, but the question comes up in both cases;
  // only an OK ends the program.
  const std::string text = std::string(clients ? kExitWithClientsText : kExitText) + "\r确定要退出" + title + "吗？";
  if (Tip(text, MessageIcon::Warning, MessageButtons::OkCancel) == MessageAnswer::Ok && env_.terminate)
    env_.terminate();
}

// ---- online users ----

void TfrmMainForm::RefreshOnlineUsers() {
  MainThread& main = GetMainThread();
  if (main.IsMainThread()) {
    RedrawOnlineUsers();
    return;
  }
  main.Post([this, alive = alive_] {
    if (*alive) RedrawOnlineUsers();
  });
}

// Rebuilds the whole grid from a fresh snapshot instead of patching single rows, so missed or
// repeated notifications do no harm.
void TfrmMainForm::RedrawOnlineUsers() {
  const std::vector<OnlineUserRow> rows = CollectOnlineUsers(*env_.sessions);
  OnlineUserGrid& grid = *OnlineUserGrid_;
  grid.ClearRows();
  grid.SetRowCount(OnlineGridRowCount(static_cast<int>(rows.size())));
  // Row 0 is the header, so the first user goes to row 1. Logical column 0 has no caption and is
  // left blank.
  int row = 1;
  for (const OnlineUserRow& r : rows) {
    grid.SetCellByColIndex(1, row, Q(r.computerName));
    grid.SetCellByColIndex(2, row, Q(r.computerAddr));
    grid.SetCellByColIndex(3, row, Q(r.userName));
    grid.SetCellByColIndex(4, row, Q(r.database));
    grid.SetCellByColIndex(5, row, Q(r.loginTime));
    ++row;
  }
  // Counts logged-in sessions, not grid rows: the grid's row count comes from OnlineGridRowCount
  // and includes the header.
  lblGridCount->setText(QString::number(rows.size()));
}

// ---- private instance ----

void TfrmMainForm::UpdateSqlButtons() {
  const bool on = ProcessValues::Get().UsePrivateInstance;
  sbStartSQL->setEnabled(!on);
  sbStopSQL->setEnabled(on);
}

void TfrmMainForm::sbStartSQLClick() {
  // A failed start leaves the buttons alone, so the start button stays available for another try.
  if (core_.Instance().Start()) UpdateSqlButtons();
}

void TfrmMainForm::sbStopSQLClick() {
  core_.Instance().Stop();
  UpdateSqlButtons();
}

void TfrmMainForm::lblAutoStartSQLClick() {
  // The label stands in for the check box's own caption, and respects its disabled state as a real
  // caption would.
  if (cbxAutoStartSQL->isEnabled()) cbxAutoStartSQL->setChecked(!cbxAutoStartSQL->isChecked());
}

// ---- commands ----

void TfrmMainForm::N2Click() {
  if (env_.showLoginServer) env_.showLoginServer();
}

void TfrmMainForm::N7Click() {
  ProcessValues& pv = ProcessValues::Get();
  // The same string carries the current timeout in and the typed text out. Any answer but 1, and
  // any text that does not parse as whole seconds, leaves the setting as it was.
  std::string text = std::to_string(pv.CommandTimeoutSeconds.load());
  if (!env_.showInputBox || env_.showInputBox(2, "输入窗口", kTimeoutPrompt, text) != 1) return;
  const std::optional<int> value = MainFormController::ParseWholeSeconds(text);
  if (!value) return;
  // Taken only once it is in the file, so the program and its settings never disagree.
  if (SaveSetting(config::kTimeout, std::to_string(*value))) pv.CommandTimeoutSeconds = *value;
}

void TfrmMainForm::N28Click() {
  if (env_.showDataBaseHide) env_.showDataBaseHide();
}

void TfrmMainForm::NT1Click() {
  const ServerIdentity& id = ProcessValues::Get().Identity();
  if (GetNtServiceState(id.serviceName) < 0) {
    // The quotes keep a program path with spaces in one piece, so a folder such as \"My Server\"
    // does not split the command before the -Service switch.
    const std::string command = "\"" + ProcessValues::Get().ExeFileName() + "\" -Service";
    std::string why;
    if (InstallNtService(command, id.serviceName, id.serviceDisplayName, &why))
      Notice(kServiceInstalledText);
    else
      Tip(std::string(kServiceNotInstalledText) + why);
  } else if (RemoveNtService(id.serviceName)) {
    Notice(kServiceRemovedText);
  }
  // Asks the service manager again instead of assuming success, so after a failed install or
  // removal the caption still matches what is really there.
  UpdateServiceCaption();
}

void TfrmMainForm::N14Click() {
  if (env_.showAutoShutDown) env_.showAutoShutDown(0);
}

// Turns a failed write into a message and false, which lets callers change the live value only
// after the file has taken it.
bool TfrmMainForm::SaveSetting(const ConfigKey& key, const std::string& value) {
  try {
    WriteServerConfig(key, value);
    return true;
  } catch (const std::exception& e) {
    Tip(std::string(kSettingNotSavedText) + e.what());
    return false;
  }
}

// Works from the stored value, because Qt has already flipped the check mark when triggered
// arrives. With value false, a click shows a tick; if the save fails, value stays false and
// setChecked removes the tick again. If it succeeds, both end up true.
bool TfrmMainForm::Toggle(QAction* entry, std::atomic<bool>& value, const ConfigKey& key) {
  const bool saved = SaveSetting(key, BoolToConfigText(!value.load()));
  if (saved) value = !value.load();
  entry->setChecked(value.load());
  return saved;
}

void TfrmMainForm::N26Click() { Toggle(N26, ProcessValues::Get().UserLoginIdentic, config::kUserLoginIdentic); }
void TfrmMainForm::N34Click() { Toggle(N34, ProcessValues::Get().UseMobileDataBase, config::kUseMobileDataBase); }
void TfrmMainForm::N33Click() { Toggle(N33, ProcessValues::Get().UsePhoneToDataBase, config::kUsePhoneToDataBase); }

void TfrmMainForm::N36Click() {
  ProcessValues& pv = ProcessValues::Get();
  if (!Toggle(N36, pv.UseClientAutoSynchro, config::kUseClientAutoSynchro)) return;
  // The server's own timer runs only while clients are not doing the synchronizing: switching the
  // entry on stops it, and switching it off starts it again only if StartAutoSynchro is set.
  if (Hooks().setSynchroTimerEnabled) Hooks().setSynchroTimerEnabled(!pv.UseClientAutoSynchro && pv.StartAutoSynchro);
}

void TfrmMainForm::N35Click() {
  ProcessValues& pv = ProcessValues::Get();
  // The wanted state is kept apart from the live one because publishing can still fail and force
  // it back to off before anything is saved. That is why this entry does not use Toggle.
  bool on = !pv.UseClientAutoUpdate.load();
  const std::string folder = TMainFormCore::AutoUpdateFolder();
  bool published = true;
  try {
    PublishClientUpgrade(folder, pv.CurrentVocation());
  } catch (const std::exception&) {
    published = false;
  }
  const std::string alias = "AutoUpdate" + pv.Identity().makerPrefix;
  bool created = false;
  try {
    // The && keeps the virtual directory from being created for a folder whose files were not
    // published. An exception leaves created false, the same as a plain refusal.
    created = published && CreateIisVirtualDir(alias, alias, folder);
  } catch (const std::exception&) {
  }
  if (!created) {
    Tip(kAutoUpdateFailedText, MessageIcon::None);
    on = false;
  }
  if (SaveSetting(config::kUseClientAutoUpdate, BoolToConfigText(on))) pv.UseClientAutoUpdate = on;
  // Shows the live value, which also undoes the tick Qt set by itself when the feature could not
  // be turned on or the save failed.
  N35->setChecked(pv.UseClientAutoUpdate.load());
}

void TfrmMainForm::N8Click() {
  if (env_.hasSocketForm && env_.hasSocketForm() && env_.showSocketForm) env_.showSocketForm();
}

void TfrmMainForm::N9Click() {
  ShowMessage("本机计算机的机器名：" + GetComputerNameText() + "\r本机计算机的IP地址：" + GetLocalIP() +
                  "\r本机计算机的工作组：" + GetWorkgroupName(),
              "本机网络信息", MessageIcon::Information);
}

void TfrmMainForm::MSDE1Click() {
  if (env_.showDizoRUDLog) env_.showDizoRUDLog();
}

void TfrmMainForm::mnCreateWebClick() {
  ProcessValues& pv = ProcessValues::Get();
  const std::string dir = GetExeDir();
  const std::string p = pv.Identity().makerPrefix, v = pv.CurrentVocation();
  bool ok = true;
  try {
    // The folder must exist before the time stamp file and the archives are written into it.
    std::filesystem::create_directories(dir + "Web");
    IniFile ini(dir + "Web/WebUpdate.txt");
    ini.WriteString("WebFileInfo", "FileDateTime",
                    S(QDateTime::currentDateTime().toString("yyyy-MM-dd hh:mm:ss")));
    ini.Save();
    // With prefix \"P\" and vocation \"7\" the list begins
    // PClient7.ocx;PClient7.ico;PGraphics7.dll. The names are relative to the program's folder,
    // which is passed to ZipFiles as the last argument.
    const std::string files = p + "Client" + v + ".ocx;" + p + "Client" + v + ".ico;" + p + "Graphics" + v +
                              ".dll;" + p + "Login" + v + ".Jpg;" + p + "Client" + v + ".Jpg";
    ok = ZipFiles(files, "Web/" + p + "Client" + v + ".Zip", "", dir);
    // The call stands before && ok, so the report archive is built even when the first one failed;
    // the result still counts as success only if both worked.
    ok = ZipFiles("Report/", "Web/Report.Zip", "", dir) && ok;
  } catch (const std::exception&) {
    ok = false;
  }
  Tip(ok ? kWebFilesDoneText : kWebFilesFailedText);
}

namespace {

// Each web service that is installed is stopped or started; answers -1 when none is installed,
// 0 when one of them did not reach its state, 1 when all did.
int ControlWebServices(int action, bool reverse) {
  // Services that are not installed are left out of both counters. With two installed and one
  // failing, present is 2 and failed is 1, which gives 0.
  int present = 0, failed = 0;
  auto one = [&](const char* name) {
    if (GetNtServiceState(name) < 0) return;
    ++present;
    if (!ControlNtService(name, action)) ++failed;
  };
  if (reverse)
    for (int i = 4; i >= 0; --i) one(kWebServices[i]);
  else
    for (const char* name : kWebServices) one(name);
  return present == 0 ? -1 : failed == 0 ? 1 : 0;
}

void ReportWebServices(int outcome, const char* done, const char* failed) {
  if (outcome < 0) Tip(kWebUnavailableText, MessageIcon::None);
  else Tip(outcome ? done : failed, MessageIcon::None);
}

}  // namespace

void TfrmMainForm::mnStartWWWClick() {
  int stopped = ControlWebServices(1, false);
  int started = ControlWebServices(0, true);
  // A restart counts as done only if every installed service started and none failed to stop. With
  // stopped 0 and started 1 the outcome is 0, because a service that never went down was not
  // restarted.
  ReportWebServices(started < 0 ? -1 : (started == 1 && stopped != 0) ? 1 : 0, kWebRestartedText,
                    kWebRestartFailedText);
}

void TfrmMainForm::mnStopWWWClick() { ReportWebServices(ControlWebServices(1, false), kWebStoppedText, kWebStopFailedText); }

void TfrmMainForm::mnIIS1Click() { OpenWithShell(GetSystemDir() + "Inetsrv/iis.msc"); }

void TfrmMainForm::mnWebAddrClick() {
  const std::string ip = GetLocalIP();
  // Falls back to the loopback address when no local IP is known, so the test page can still be
  // tried on this machine.
  OpenWithShell("http://" + (ip.empty() ? std::string("127.0.0.1") : ip) + "/Web/");
}

void TfrmMainForm::N23Click() {
  // The tool reads what the user types: it runs in the desktop's terminal, or not at all.
  const std::vector<std::string> tool = SplitCommandLine(ReadServerConfig(config::kQueryToolCommand));
  const std::string terminal = grid::FindProgramOnPath(kTerminalProgram);
  bool started = false;
  // Both programs are looked up before launching, so a missing terminal or tool ends in the
  // failure message. The empty test on tool comes first because tool[0] needs at least one word.
  if (!tool.empty() && !terminal.empty() && !grid::FindProgramOnPath(tool[0]).empty() && System().launch) {
    std::vector<std::string> argv{terminal, "-e"};
    // The configured words follow -e and the connection switches come last: \"tool -x\" becomes
    // terminal -e tool -x -E -S and then the server name, which depends on whether the private
    // instance is in use.
    argv.insert(argv.end(), tool.begin(), tool.end());
    argv.push_back("-E");
    argv.push_back("-S");
    argv.push_back(ProcessValues::Get().UsePrivateInstance ? std::string("(local)\\VEREDAZUROR") : std::string("(local)"));
    const std::string workDir = GetExeDir() + "SQLTool";
    std::error_code ec;
    // The error_code overload keeps a missing folder from throwing; an empty working directory is
    // passed instead.
    started = System().launch(argv, std::filesystem::is_directory(workDir, ec) ? workDir : std::string());
  }
  if (!started) Tip(kQueryToolFailedText, MessageIcon::None);
}

void TfrmMainForm::SQLServer1Click() {
  if (env_.showSQLCheckRehab) env_.showSQLCheckRehab();
}

void TfrmMainForm::sbSelMobileDBClick() {
  // The name goes in as the current choice and comes back as the new one. An empty result means no
  // database and shows the placeholder text without connecting to anything.
  std::string name = S(edtMobileDB->text());
  if (!env_.selectMobileDB || !env_.selectMobileDB(name)) return;
  if (name.empty()) {
    edtMobileDB->setText(Q(config::kNoMobileDataBase));
    return;
  }
  // The label changes only after the connection succeeded, so it keeps the previous name on
  // failure; a hook that is not installed counts as failure too.
  if (Hooks().connectMobileDataBase && Hooks().connectMobileDataBase(name)) edtMobileDB->setText(Q(name));
  else Tip(kMobileConnectFailedText, MessageIcon::None);
}

void TfrmMainForm::sbSetBackupDirClick() {
  SystemActions& sys = System();
  std::string chosen;
  // An installed folder chooser takes the place of Qt's dialog. Either way an empty result means
  // cancelled and keeps the old path.
  if (sys.chooseFolder) {
    chosen = sys.chooseFolder("选择[备份文件]保存路径", S(lblBakcupPath->text()));
  } else {
    chosen = S(QFileDialog::getExistingDirectory(this, Q("选择[备份文件]保存路径"), lblBakcupPath->text()));
  }
  if (chosen.empty()) return;
  lblBakcupPath->setText(Q(chosen));
  WriteServerConfig(config::kDataBackupPath, chosen);
}

void TfrmMainForm::lblBakcupPathClick() {
  const std::string folder = S(lblBakcupPath->text());
  std::error_code ec;
  // The error code is not examined here, since the is_directory test below decides whether there
  // is a folder to open.
  std::filesystem::create_directories(folder, ec);
  if (folder.empty() || !std::filesystem::is_directory(folder, ec) || !TryOpenWithShell(folder))
    ShowMessage(kBackupFolderFailedText, "错误", MessageIcon::None);
}

// ---- module ----

ConsoleModule::ConsoleModule(const ModuleContext& context, bool withWindow, MainFormEnvironment env)
    : controller_(context) {
  // Without a window nothing is drawn, so only the core is created and given the stored auto-start
  // setting. The window variant has a core of its own and does the same in FormCreate.
  if (!withWindow) {
    core_ = std::make_unique<TMainFormCore>();
    core_->Create(ConfigTextToBool(ReadServerConfig(config::kAutoStartDizoRUD)));
    return;
  }
  window_ = std::make_unique<TfrmMainForm>(std::move(env));
  // The handler holds a plain pointer to the window, so it must be removed before window_ is
  // destroyed.
  appserver::session::SetOnlineUsersChangedHandler([w = window_.get()] { w->RefreshOnlineUsers(); });
  // Where the desktop has no tray, the window is the only way in.
  if (!window_->TrayIcon) window_->show();
}

ConsoleModule::~ConsoleModule() {
  // The body runs before the members are destroyed, so the handler is withdrawn while the window
  // still exists. Without a window none was set by this object, and it is left alone.
  if (window_) appserver::session::SetOnlineUsersChangedHandler(nullptr);
}

TfrmMainForm* frmMainForm() { return g_mainForm; }

}  // namespace quor::console
