// The administration window and its dialogs, drawn off screen, over fakes: the recording database,
// the in-memory service manager, a hand-turned main thread and scripted message boxes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

#include "host/config/ServerConfig.h"
#include "host/hostsvc/HostInfo.h"
#include "host/hostsvc/WebDirs.h"
#include "host/sessions/OnlineSessions.h"
#include "host/startup/ProcessValues.h"
#include "platform/db/fake/FakeDatabase.h"
#include "platform/dialog/MessageDialog.h"
#include "platform/dispatch/ManualMainThread.h"
#include "platform/ini/IniFile.h"
#include "platform/registry/Registry.h"
#include "platform/service/FakeServiceManager.h"
#include "tests/support/TempProgramFolder.h"
#include "appserver/session/SessionOperations.h"
#include "ui/console/ConsoleUi.h"
#include "ui/console/InputBox.h"
#include "ui/console/LoginServer.h"
#include "ui/console/QtTranslations.h"
#include "ui/console/core/AutoShutDown.h"
#include "ui/console/core/SynchroTest.h"
#include "ui/console/core/tests/TestDoubles.h"
#include "ui/console/uAutoShutDown.h"
#include "ui/console/uDataBaseHide.h"
#include "ui/console/uDizoRUDLog.h"
#include "ui/console/uEditSQLPassword.h"
#include "ui/console/uMainServer.h"
#include "ui/console/uSQLCheckRehab.h"
#include "ui/console/uSelectMobileDB.h"
#include "ui/console/uVirtualSetup.h"

namespace quor::console {
namespace {

namespace fs = std::filesystem;
namespace fake = db::fake;
using namespace std::chrono_literals;

class ConsoleTest : public ::testing::Test {
 protected:
  // Widgets need a QApplication, and it keeps references to argc and argv, so these are static and
  // outlive the call. DialogTest inherits this function, so it runs once per suite; the instance
  // check stops a second application from being created in the same process.
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "console_test";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
  }
  // Everything replaced here is global state, so it has to be in place before a test creates a
  // form or dialog, which read it while being constructed.
  void SetUp() override {
    SetMainThread(&main_);
    SetMessageDialog(messages_);
    SetServiceManager(&services_);
    // Registry writes go to a file in the temporary folder, so the virtual directory tests can
    // register entries and read them back without touching the machine's own settings.
    Registry::SetMachineFileForTesting(folder_.path() / "registry.dat");
    // The identity is copied, two of its fields are changed and the whole is set again, so the
    // remaining fields keep their values. The display name is also the text the tests expect as
    // window title, message caption and in the exit question.
    ServerIdentity id = ProcessValues::Get().Identity();
    id.serviceName = "NT_QuorServerBZ";
    id.serviceDisplayName = "Tavro内部测试用";
    ProcessValues::Get().SetIdentity(id);
    ProcessValues::Get().SetAccountSetTableName("TavroDataBaseBZ");
    ProcessValues::Get().SetCurrentVocation("BZ");
    // The copies must be taken before the assignments that follow, otherwise TearDown would
    // restore the recording lambdas, which capture a destroyed fixture.
    savedSystem_ = System();
    savedHooks_ = Hooks();
    // The comma expression counts the call and then yields true, so the caller sees a successful
    // power-off while nothing happens to the machine.
    System().powerOff = [this](const std::vector<std::string>&) { return ++powerOffs_, true; };
    System().launch = [this](const std::vector<std::string>& argv, const std::string&) {
      launched_.push_back(argv);
      return launchResult_;
    };
    // These two actions start out empty. Tests that launch the private instance or pick a folder
    // assign their own function, and TearDown drops it again together with the rest of System().
    System().startProcess = nullptr;
    System().chooseFolder = nullptr;
    SetShellLauncher([this](const std::string& target) {
      opened_.push_back(target);
      return true;
    });
    sessions_.ClearForTesting();
  }
  // The synchronisation test and the shutdown countdown are released first, while the main thread
  // they work with is still installed; the countdown holds a timer there. The main thread is taken
  // away last for the same reason.
  void TearDown() override {
    ReleaseSynchroTest();
    ReleaseAutoShutDown();
    SetShellLauncher(nullptr);
    System() = savedSystem_;
    Hooks() = savedHooks_;
    SetServiceManager(nullptr);
    SetMessageDialog(nullptr);
    SetMainThread(nullptr);
  }

  // Builds the form's outside world from lambdas that note the call and answer from the fixture's
  // members. They capture this, so a form must be destroyed before the fixture. Members are read
  // at the moment of the call, so a test can change hasSocketForm_ or connections_ after the form
  // exists.
  MainFormEnvironment Env() {
    MainFormEnvironment e;
    e.useTray = false;
    e.sessions = &sessions_;
    e.hasSocketForm = [this] { return hasSocketForm_; };
    e.connectionCount = [this] { return connections_; };
    e.showSocketForm = [this] { ++socketFormShown_; };
    e.terminate = [this] { ++terminated_; };
    e.showLoginServer = [this] { return calls_.push_back("login"), true; };
    e.showDataBaseHide = [this] { return calls_.push_back("hide"), true; };
    e.showAutoShutDown = [this](int mode) { calls_.push_back("shutdown " + std::to_string(mode)); };
    e.showVirtualSetup = [this] { return calls_.push_back("virtual"), true; };
    e.showSQLCheckRehab = [this] { calls_.push_back("repair"); };
    e.showDizoRUDLog = [this] { calls_.push_back("log"); };
    // The entry is recorded before text is overwritten, so calls_ shows the value the form offered
    // as a preset. The typed text is handed back even when the answer is 0, which lets the tests
    // check that a cancelled prompt is ignored.
    e.showInputBox = [this](int mode, const std::string& caption, const std::string& prompt, std::string& text) {
      calls_.push_back("input " + std::to_string(mode) + " " + caption + " " + prompt + " " + text);
      text = inputText_;
      return inputAnswer_;
    };
    // Works like the input box: the current account set is recorded first, then replaced by the
    // scripted choice, whether or not the choice counts as confirmed.
    e.selectMobileDB = [this](std::string& db) {
      calls_.push_back("mobile " + db);
      db = mobileChoice_;
      return mobileConfirmed_;
    };
    return e;
  }
  std::unique_ptr<TfrmMainForm> Form() { return std::make_unique<TfrmMainForm>(Env()); }
  // Turns the main thread until the condition holds or the suite's deadline has passed.
  bool TurnUntil(const std::function<bool()>& condition) {
    // The deadline uses the real clock because the awaited work runs on a real worker thread;
    // main_ has a clock of its own that moves by hand.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      // Two queues have to be emptied: RunPending delivers what was posted to the manual main
      // thread, processEvents what Qt has queued. The yield then gives the worker a chance to get
      // further before the next look.
      main_.RunPending();
      QApplication::processEvents();
      std::this_thread::yield();
    }
    return true;
  }
  std::string Config(const char* key) { return IniFile(folder_.ConfigFile()).ReadString("ServerConfig", key, "<none>"); }

  ::quor::testing::TempProgramFolder folder_;
  // Posted work waits here until a test calls RunPending, and timers until it calls AdvanceTime.
  // That makes the state between asking and running observable.
  ManualMainThread main_;
  // Records texts and captions in step with each other and hands out the queued answers. Once the
  // queue is used up the questions in these tests are taken as confirmed, which is why a single
  // Cancel is enough to test refusal followed by consent.
  std::shared_ptr<Scripted> messages_ = std::make_shared<Scripted>();
  FakeServiceManager services_;
  // The clock is fixed as a day number plus a fraction of a day: 9*3600 + 5*60 + 7 = 32707
  // seconds, divided by 86400. The grid must therefore show each login time as 09:05:07.
  OnlineSessionTable sessions_{[] { return 45500.0 + (9 * 3600 + 5 * 60 + 7) / 86400.0; }};
  SystemActions savedSystem_;
  ConsoleHooks savedHooks_;
  std::vector<std::string> calls_;
  std::vector<std::vector<std::string>> launched_;
  std::vector<std::string> opened_;
  bool launchResult_ = true;
  bool hasSocketForm_ = true;
  int connections_ = 0, terminated_ = 0, socketFormShown_ = 0, powerOffs_ = 0;
  std::string inputText_;
  // 1 stands for a confirmed input box and 0 for a cancelled one, the same values ShowInputBox
  // returns.
  int inputAnswer_ = 1;
  std::string mobileChoice_;
  bool mobileConfirmed_ = true;
};

// ---- the window ----

TEST_F(ConsoleTest, CreationShowsTheIdentityAndTheSwitches) {
  // The mobile account set and the backup folder come from this file alone, while the switches are
  // given both here and in ProcessValues. Both have to be set before Form(), because the window
  // fills its labels and check marks during creation.
  folder_.PutConfig("UserLoginIdentic=True\nUsePhoneToDataBase=True\nMobileDataBase=Acc1\nDataBackupPath=/srv/bak\n");
  ProcessValues::Get().UserLoginIdentic = true;
  ProcessValues::Get().UsePhoneToDataBase = true;
  ProcessValues::Get().UseClientAutoSynchro = false;
  auto f = Form();
  EXPECT_EQ(f->windowTitle(), Q("Tavro内部测试用"));
  EXPECT_EQ(f->LabelTitle->text(), Q("Tavro内部测试用"));
  EXPECT_EQ(f->lblVersion->text(), Q("版本号：9.29"));
  EXPECT_EQ(f->edtMobileDB->text(), "Acc1");
  EXPECT_EQ(f->lblBakcupPath->text(), "/srv/bak");
  EXPECT_TRUE(f->N26->isChecked());
  EXPECT_TRUE(f->N33->isChecked());
  EXPECT_FALSE(f->N34->isChecked());
  EXPECT_FALSE(f->N35->isChecked());
  EXPECT_FALSE(f->N36->isChecked());
  EXPECT_FALSE(f->mnExit->isVisible());
  EXPECT_FALSE(f->sbStopSQL->isEnabled());
  EXPECT_TRUE(f->pnlMsde->isHidden());  // no private instance configured
  EXPECT_EQ(f->NT1->text(), Q(kServiceInstallCaption));
  EXPECT_TRUE(f->N8->isEnabled());
  EXPECT_EQ(frmMainForm(), f.get());
}

TEST_F(ConsoleTest, PanelsUnderTheGridAreNetworkThenVersionThenBackupFolder) {
  auto f = Form();
  // The window has to be shown first, as the layout assigns the geometries then. geometry() is
  // relative to the parent widget, so comparing the tops means something only while the four
  // widgets share one parent. The strict comparison also rejects two panels at the same height.
  f->show();
  auto* net = f->findChild<QWidget*>("pnlNetInfo");
  auto* backup = f->findChild<QWidget*>("pnlBackupDir");
  ASSERT_TRUE(net && backup);
  const std::vector<QWidget*> topToBottom{f->OnlineUserGrid_, net, f->pnlBottom, backup};
  for (size_t i = 1; i < topToBottom.size(); ++i)
    EXPECT_LT(topToBottom[i - 1]->geometry().top(), topToBottom[i]->geometry().top()) << "panel " << i;
}

TEST_F(ConsoleTest, AConsoleBesideTheRunningServiceOffersRemovalAndNoConnectionWindow) {
  // Registered before the form is created, since the caption and the enabled state are expected
  // right after construction, without any refresh.
  services_.services["NT_QuorServerBZ"].status = ServiceStatus::Running;
  auto f = Form();
  EXPECT_EQ(f->NT1->text(), Q(kServiceRemoveCaption));
  EXPECT_FALSE(f->N8->isEnabled());
}

TEST_F(ConsoleTest, MsdeModeDropsTheMenuBarButKeepsTheTrayMenu) {
  // The mode is read when the window is built, so it is set before Form(). The entry is then
  // triggered directly, which shows that its action still works although the bar that would carry
  // it is hidden.
  ProcessValues::Get().SetMsdeMode(true);
  auto f = Form();
  f->show();
  EXPECT_FALSE(f->menuBar()->isVisible());
  EXPECT_TRUE(f->pnlMobile->isHidden());
  EXPECT_TRUE(f->pnlBottom->isHidden());
  EXPECT_EQ(f->N5->text(), Q("连接参数"));
  f->N5->trigger();
  EXPECT_EQ(calls_, std::vector<std::string>{"login"});
}

TEST_F(ConsoleTest, OnlineUsersFillRowsInSlotOrderAndEveryUserShows) {
  auto f = Form();
  EXPECT_EQ(f->OnlineUserGrid_->RowCount(), 10);
  EXPECT_EQ(f->lblGridCount->text(), "0");
  // Forty sessions are registered and all but numbers 2 and 39 removed, leaving two users far
  // apart in the table. They must land in grid rows 1 and 2 without gaps; row 0 is the header. An
  // implementation that stopped at the tenth slot or copied slot numbers to rows would fail here.
  for (int i = 0; i < 40; ++i)
    sessions_.RegisterSession("k" + std::to_string(i), "Acc" + std::to_string(i), "op", "pc" + std::to_string(i),
                              "10.0.0." + std::to_string(i), "用户" + std::to_string(i), 500);
  for (int i = 0; i < 40; ++i)
    if (i != 2 && i != 39) sessions_.UnregisterSession("k" + std::to_string(i), "", "");
  f->RefreshOnlineUsers();
  OnlineUserGrid& g = *f->OnlineUserGrid_;
  // Two users and the header would need three rows, but the grid keeps its minimum of ten and
  // leaves the rest blank.
  EXPECT_EQ(g.RowCount(), 10);
  EXPECT_EQ(f->lblGridCount->text(), "2");
  EXPECT_EQ(g.CellByColIndex(1, 1), "pc2");
  EXPECT_EQ(g.CellByColIndex(2, 1), "10.0.0.2");
  EXPECT_EQ(g.CellByColIndex(3, 1), Q("用户2"));
  EXPECT_EQ(g.CellByColIndex(4, 1), "Acc2");
  EXPECT_EQ(g.CellByColIndex(5, 1), "09:05:07");
  EXPECT_EQ(g.CellByColIndex(1, 2), "pc39");
  EXPECT_EQ(g.CellByColIndex(1, 3), "");

  // The 37 new sessions join the two left over, which makes 39 users. With the header that is 40
  // rows, so the grid has to grow beyond its ten.
  for (int i = 0; i < 37; ++i)
    sessions_.RegisterSession("m" + std::to_string(i), "Acc", "u" + std::to_string(i), "pc", "ip", "u", 500);
  f->RefreshOnlineUsers();
  EXPECT_EQ(f->lblGridCount->text(), "39");
  EXPECT_EQ(g.RowCount(), 40);  // 39 users and the header
  // Each comparison adds 0 or 1, so the sum counts the rows whose computer name is filled. It
  // would expose a right row count with rows left empty.
  int filled = 0;
  for (int row = 1; row < g.RowCount(); ++row) filled += !g.CellByColIndex(1, row).isEmpty();
  EXPECT_EQ(filled, 39);
}

TEST_F(ConsoleTest, AMovedColumnStillReceivesItsValues) {
  sessions_.RegisterSession("k", "Acc1", "op", "财务室", "192.168.1.20", "李四", 500);
  auto f = Form();
  // Column 5 is dragged to display position 1 before the refresh. GetCell counts by display
  // position and GetCellByColIndex by the column's original number, so the same row gives the
  // login time through the first and the computer name through the second.
  f->OnlineUserGrid_->Grid().MoveColumnTo(5, 1, false);
  f->RefreshOnlineUsers();
  grid::TStringExGrid& g = f->OnlineUserGrid_->Grid();
  EXPECT_EQ(g.GetCell(1, 1), "09:05:07");  // after the move the login time shows in display column 1
  EXPECT_EQ(g.GetCellByColIndex(1, 1), "财务室");
}

TEST_F(ConsoleTest, ARedrawAskedFromAnotherThreadRunsOnTheMainThread) {
  auto f = Form();
  sessions_.RegisterSession("k", "Acc1", "op", "pc", "ip", "u", 500);
  // The join makes sure the request has been made before the label is read. That the count is
  // still 0 then shows the redraw was handed to the main thread, where RunPending carries it out;
  // widgets may be touched only from there.
  std::thread([&] { f->RefreshOnlineUsers(); }).join();
  EXPECT_EQ(f->lblGridCount->text(), "0");
  main_.RunPending();
  EXPECT_EQ(f->lblGridCount->text(), "1");
}

TEST_F(ConsoleTest, ClosingHidesOrMinimisesButNeverEnds) {
  auto f = Form();
  f->show();
  // close() returns false because the window refuses the close event, and no termination is
  // counted. The menu is then prepared twice: its show entry is hidden while the window is visible
  // and appears once it is hidden.
  EXPECT_FALSE(f->close());
  EXPECT_EQ(terminated_, 0);
  f->PopupMenuPopup();
  EXPECT_FALSE(f->muShow->isVisible());
  f->hide();
  f->PopupMenuPopup();
  EXPECT_TRUE(f->muShow->isVisible());
  f->muShowClick();
  EXPECT_TRUE(f->isVisible());
}

TEST_F(ConsoleTest, TrayEventsShowTheWindowOrItsMenuOnlyWhileHidden) {
  using E = TfrmMainForm::TrayEvent;
  // Each row gives the state before, the event, and the expected window and menu afterwards. A
  // double click brings up a hidden window, a right click opens the menu only when the window is
  // hidden, and other events change nothing.
  const struct {
    bool hidden;
    E event;
    bool shownAfter, menuShown;
  } cases[] = {
      {true, E::DoubleClick, true, false},    {false, E::DoubleClick, true, false},
      {true, E::RightButtonUp, false, true},  {false, E::RightButtonUp, true, false},
      {true, E::Other, false, false},         {false, E::Other, true, false},
  };
  for (const auto& c : cases) {
    // A fresh form for each case keeps an open menu or a shown window from carrying over into the
    // next one.
    auto f = Form();
    f->setVisible(!c.hidden);
    f->TrayIconMessage(c.event);
    EXPECT_EQ(f->isVisible(), c.shownAfter) << c.hidden << static_cast<int>(c.event);
    EXPECT_EQ(f->PopupMenu->isVisible(), c.menuShown) << c.hidden << static_cast<int>(c.event);
    f->PopupMenu->hide();
  }
}

TEST_F(ConsoleTest, ExitAsksAccordingToTheConnectedClients) {
  auto f = Form();
  // The carriage return is the line break these message texts use. The tail is common to both
  // questions; only the first sentence depends on whether clients are connected.
  const std::string tail = "\r确定要退出Tavro内部测试用吗？";

  // Without a socket form there is nobody to disconnect, so the program ends without a question.
  // Several later tests set the same flag to be able to exit without scripting an answer.
  hasSocketForm_ = false;
  f->mnExitClick();
  EXPECT_EQ(terminated_, 1);
  EXPECT_TRUE(messages_->shown.empty());

  hasSocketForm_ = true;
  connections_ = 2;
  // The one queued Cancel answers the question about the two connected clients, so the count stays
  // at 1. The next exit finds no client, asks the milder question, gets the default consent and
  // raises the count to 2.
  messages_->answers = {MessageAnswer::Cancel};
  f->N27->trigger();
  EXPECT_EQ(terminated_, 1);
  ASSERT_EQ(messages_->shown.size(), 1u);
  EXPECT_EQ(messages_->shown[0], kExitWithClientsText + tail);
  EXPECT_EQ(messages_->captions[0], "提示");

  connections_ = 0;
  f->N3->trigger();
  EXPECT_EQ(messages_->shown.at(1), kExitText + tail);
  EXPECT_EQ(terminated_, 2);
}

TEST_F(ConsoleTest, DestructionSavesTheInstanceSwitch) {
  {
    // The inner scope matters: the switch is written when the form is destroyed, so the file may
    // be read only after the brace. The box is ticked and then toggled off through its label, and
    // the last state, False, must be the one stored.
    auto f = Form();
    f->cbxAutoStartSQL->setChecked(true);
    f->lblAutoStartSQLClick();
    EXPECT_FALSE(f->cbxAutoStartSQL->isChecked());
  }
  EXPECT_EQ(Config("AutoStartDizoRUD"), "False");
}

TEST_F(ConsoleTest, TheWindowOpensCentredOnTheScreen) {
  auto f = Form();
  f->show();
  const QRect screen = f->screen()->availableGeometry();
  const QRect g = f->frameGeometry();
  // The centre of a rectangle is rounded to whole pixels, so an exactly centred window may be off
  // by one in each direction. The sum of both distances may therefore reach 2.
  EXPECT_LE((g.center() - screen.center()).manhattanLength(), 2)
      << g.x() << "," << g.y() << " " << g.width() << "x" << g.height() << " on " << screen.width() << "x" << screen.height();
}

// Reachable through the menu and its submenus.
bool Reaches(QMenu* menu, QAction* action) {
  // Searches depth first: the entries of this menu are compared and each submenu is entered as it
  // is met. An action that sits both here and deeper is found just the same.
  for (QAction* a : menu->actions()) {
    if (a == action) return true;
    if (a->menu() && Reaches(a->menu(), action)) return true;
  }
  return false;
}

TEST_F(ConsoleTest, WithoutATrayTheWindowsContextMenuOffersTheTrayMenuAndInMsdeModeTheBarsMenus) {
  for (bool msde : {false, true}) {
    SCOPED_TRACE(msde ? "-MSDE" : "desktop");
    // In this mode the menu bar is hidden, so the context menu has to carry the bar's menus as
    // well. The second loop below expects the bar's entries to be reachable exactly when msde is
    // true.
    ProcessValues::Get().SetMsdeMode(msde);
    hasSocketForm_ = false;
    terminated_ = 0;
    auto f = Form();
    f->show();
    const QPoint at = f->LabelTitle->rect().center();
    // The event carries the position twice, in the label's own coordinates and on the screen. It
    // is sent to the label on purpose, since a user will usually hit a child widget and not the
    // bare window.
    QContextMenuEvent click(QContextMenuEvent::Mouse, at, f->LabelTitle->mapToGlobal(at));
    QApplication::sendEvent(f->LabelTitle, &click);  // the label passes it on to the window
    ASSERT_TRUE(f->PopupMenu->isVisible());
    EXPECT_FALSE(f->muShow->isVisible());
    for (QAction* a : {f->N5, f->N3}) EXPECT_TRUE(Reaches(f->PopupMenu, a)) << S(a->text());
    for (QAction* a : {f->MSDE1, f->N14, f->N2, f->SQLServer1}) EXPECT_EQ(Reaches(f->PopupMenu, a), msde) << S(a->text());
    // The exit entry has to stay at the end of the menu even when the bar's menus are added in the
    // other mode.
    EXPECT_EQ(f->PopupMenu->actions().back(), f->N3);
    f->PopupMenu->hide();
    f->N3->trigger();
    EXPECT_EQ(terminated_, 1);
  }
}

TEST_F(ConsoleTest, ARightClickOnTheGridsHeaderOpensOnlyTheHeadersMenu) {
  hasSocketForm_ = false;
  auto f = Form();
  f->show();
  QApplication::processEvents();
  ui::TStringExGrid* grid = f->OnlineUserGrid_;
  QWidget* view = grid->viewport();
  // Five pixels from the top lies within the header row. The grid has a menu of its own there, and
  // the window's context menu must not open on top of it.
  const QPoint at(40, 5);
  // A right click on a real desktop brings a mouse event and a context menu event, so both are
  // sent. Either one could open a menu, and the test wants to see the header's menu alone after
  // the pair.
  QTest::mouseClick(view, Qt::RightButton, Qt::NoModifier, at);
  QContextMenuEvent click(QContextMenuEvent::Mouse, at, view->mapToGlobal(at));
  QApplication::sendEvent(view, &click);
  ASSERT_NE(grid->HeaderMenu(), nullptr);
  EXPECT_TRUE(grid->HeaderMenu()->isVisible());
  EXPECT_FALSE(f->PopupMenu->isVisible());
  grid->HeaderMenu()->hide();
}

TEST_F(ConsoleTest, AFailedAutomaticStartOfThePrivateInstanceLeavesItsButtonsAsTheyWere) {
  folder_.PutConfig("PrivateInstanceCommand=/opt/sql/sqlservr -c\nAutoStartDizoRUD=True\n");
  int tries = 0;
  // Returning no process stands for a failed start. The counter tells the automatic attempt made
  // during construction (1) from the one made by the button (2).
  System().startProcess = [&](const std::vector<std::string>&, const std::string&) -> std::unique_ptr<RunningProcess> {
    ++tries;
    return nullptr;
  };
  auto f = Form();
  EXPECT_EQ(tries, 1);
  EXPECT_EQ(messages_->shown, std::vector<std::string>{kPrivateInstanceStartFailedText});
  // After the failure the start button must stay usable and the stop button disabled, as there is
  // nothing to stop. Otherwise the user could not try again, which the click further down does.
  EXPECT_TRUE(f->sbStartSQL->isEnabled());
  EXPECT_FALSE(f->sbStopSQL->isEnabled());
  EXPECT_TRUE(ProcessValues::Get().UsePrivateInstance);  // as the start-up switch set it
  f->sbStartSQL->click();
  EXPECT_EQ(tries, 2);
  EXPECT_TRUE(f->sbStartSQL->isEnabled());
  EXPECT_FALSE(f->sbStopSQL->isEnabled());
}

TEST_F(ConsoleTest, QtsOwnTextsSpeakChineseWhenTheirTranslationIsInstalled) {
  // A new button box is built for each call because the standard button texts are looked up when
  // the buttons are created; an existing box would not show reliably which translator is active.
  auto okText = [] {
    QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    return std::make_pair(box.button(QDialogButtonBox::Ok)->text(), box.button(QDialogButtonBox::Cancel)->text());
  };
  EXPECT_EQ(InstallChineseQtTexts(QString::fromStdString(folder_.path().string())), nullptr);  // no file there
  EXPECT_EQ(okText(), std::make_pair(QString("OK"), QString("Cancel")));

  const QString installed = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  // The rest depends on Qt's translation file, which is a separate package, so its absence skips
  // the test instead of failing it. The part above, with a folder holding no such file, has been
  // checked by then.
  if (!QFile::exists(installed + "/qtbase_zh_CN.qm")) GTEST_SKIP() << "qt6-translations-l10n is not installed";
  {
    // The returned pointer owns the translation. A QTranslator removes itself from the application
    // when destroyed, so the English texts return after this scope, as the last check confirms.
    std::unique_ptr<QTranslator> texts = InstallChineseQtTexts();
    ASSERT_NE(texts, nullptr);
    EXPECT_EQ(okText(), std::make_pair(Q("确定"), Q("取消")));
    QFileDialog browser;
    // A native dialog would bring the desktop's own labels. Qt's own dialog is forced so that it
    // contains the child labels whose translation is tested.
    browser.setOption(QFileDialog::DontUseNativeDialog);
    auto* lookIn = browser.findChild<QLabel*>("lookInLabel");
    ASSERT_NE(lookIn, nullptr);
    EXPECT_NE(lookIn->text(), "Look in:");
    EXPECT_EQ(lookIn->text(), Q("查找范围："));
  }
  EXPECT_EQ(okText().first, "OK");  // gone with the translator
}

TEST_F(ConsoleTest, CalendarsAndTheFolderBrowserSpeakChineseWhateverTheProcessLocale) {
  const QLocale before;
  // The default locale is global, so the old one is kept and put back at the end. Setting the
  // plain C locale before the installation means that the Chinese month and day names cannot come
  // from the machine the test runs on.
  QLocale::setDefault(QLocale::c());  // C.UTF-8: a service's locale and the display test's
  std::unique_ptr<QTranslator> texts = InstallChineseQtTexts();
  QCalendarWidget calendar;
  EXPECT_EQ(calendar.locale().name(), "zh_CN");
  EXPECT_EQ(calendar.locale().monthName(12), Q("十二月"));
  // Qt numbers the days from Monday as 1, so day 1 must give the short name for Monday.
  EXPECT_EQ(calendar.locale().dayName(1, QLocale::ShortFormat), Q("周一"));
  QFileDialog browser;
  browser.setOption(QFileDialog::DontUseNativeDialog);
  auto* model = browser.findChild<QFileSystemModel*>();
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(browser.locale().name(), "zh_CN");
  // The word for a folder comes from the translation file, which may be missing, so it is checked
  // only if one was loaded. The locale checks around it hold in both cases.
  if (texts) {
    EXPECT_EQ(model->type(model->index(QString::fromStdString(folder_.path().string()))), Q("文件夹"));
  }
  // The console's own calendars: the timed shutdown's date and a grid's date cell.
  TfrmAutoShutDown shutdown(AutoShutDown());
  EXPECT_EQ(shutdown.DatePicker->calendarWidget()->locale().monthName(12), Q("十二月"));
  ui::TStringExGrid grid;
  grid.Grid().SetColCount(2);
  grid.Grid().SetRowCount(3);
  // The date calendar appears only in a cell being edited, so the column gets the date type and
  // control, editing is switched on, and the grid is shown and focused before the current cell is
  // set. After that Editor() must exist and its drop-down can be opened.
  grid.Grid().GridCols()[1].SetDataTypePro(grid::TDataTypePro::dpDate);
  grid.Grid().GridCols()[1].SetControlType(grid::TControlType::ctDate);
  grid.Grid().SetOptions(grid.Grid().Options() | grid::goEditing);
  grid.show();
  grid.activateWindow();
  grid.setFocus();
  QApplication::processEvents();
  grid.Grid().SetCurrentCell(1, 1, true, true);
  grid.Grid().SetEditingActive(true);
  ASSERT_NE(grid.Editor(), nullptr);
  grid.Editor()->OpenDropDown();
  ASSERT_NE(grid.Editor()->DropDownCalendar(), nullptr);
  EXPECT_EQ(grid.Editor()->DropDownCalendar()->locale().name(), "zh_CN");
  grid.Editor()->CloseDropDown(false);
  QLocale::setDefault(before);
}

// A shell that does nothing except remember the title, so the module can be constructed without an
// application loop and the title it sets can be compared.
struct TitleShell : ApplicationShell {
  void Initialize(bool) override {}
  void SetTitle(const std::string& t) override { title = t; }
  void SetIcon(const std::string&) override {}
  int RunMessageLoop() override { return 0; }
  std::string title;
};

TEST_F(ConsoleTest, ModuleWithAWindowRedrawsAfterLoginsAndWithoutOneStillLoadsTheSwitches) {
  folder_.PutConfig("TIMEOUT=45\nUseMobileDataBase=True\nUseClientAutoUpdate=True\n");
  TitleShell shell;
  int armed = 0;
  // The callback counts how often the module asks for whatever the context offers here; the last
  // line expects that neither module used it.
  ModuleContext context{shell, false, [&] { ++armed; }};
  {
    // Even without a window the constructor must load the settings (the timeout of 45 and the
    // mobile switch) and publish the update list. The scope destroys this module before the
    // windowed one is created.
    ConsoleModule headless(context, false);
    EXPECT_EQ(headless.Window(), nullptr);
    EXPECT_EQ(shell.title, "Tavro内部测试用");
    EXPECT_EQ(ProcessValues::Get().CommandTimeoutSeconds.load(), 45);
    EXPECT_TRUE(ProcessValues::Get().UseMobileDataBase);
    EXPECT_TRUE(fs::exists(folder_.path() / "AutoUpdate" / "UpdateBZ.inf"));  // published at creation
  }
  OnlineSessions().ClearForTesting();
  MainFormEnvironment env = Env();
  // The windowed module is pointed at the global session table instead of the fixture's own one,
  // and the table is cleared before and after because it outlives this test.
  env.sessions = &OnlineSessions();
  {
    ConsoleModule windowed(context, true, env);
    ASSERT_NE(windowed.Window(), nullptr);
    EXPECT_TRUE(windowed.Window()->isVisible());  // no tray in the test
    OnlineSessions().RegisterSession("{K}", "Acc1", "op", "pc", "ip", "user", 500);
    appserver::session::NotifyOnlineUsersChanged();
    // The notification only queues a redraw, so the label still shows 0. It changes to 1 when the
    // main thread is turned.
    EXPECT_EQ(windowed.Window()->lblGridCount->text(), "0");
    main_.RunPending();
    EXPECT_EQ(windowed.Window()->lblGridCount->text(), "1");
  }
  // With the module gone, a notification must not reach the destroyed window. RunPending is called
  // too, so that a redraw wrongly left in the queue would run here.
  appserver::session::NotifyOnlineUsersChanged();
  main_.RunPending();  // the handler went with the window
  OnlineSessions().ClearForTesting();
  EXPECT_EQ(armed, 0);
}

// ---- commands ----

TEST_F(ConsoleTest, TimeoutPromptTakesOnlyAWholeNumberFromZeroUp) {
  // Typed text, answer, expected timeout and expected file content. The number is stored and not
  // the typing, so "0300" becomes 300 in both places. Negative, non-numeric, empty and cancelled
  // input keep the old 77 and leave the key out of the file.
  struct Case {
    const char* typed;
    int answer;
    int expected;
    const char* written;
  } cases[] = {{"45", 1, 45, "45"},  {"0", 1, 0, "0"},  {"0300", 1, 300, "300"},       {"300", 1, 300, "300"}, {"-5", 1, 77, "<none>"},
               {"abc", 1, 77, "<none>"}, {"", 1, 77, "<none>"}, {"45", 0, 77, "<none>"}};
  for (const Case& c : cases) {
    std::filesystem::remove(folder_.ConfigFile());
    ResetConfigCacheForTesting();
    ProcessValues::Get().CommandTimeoutSeconds = 77;
    auto f = Form();
    inputText_ = c.typed;
    inputAnswer_ = c.answer;
    calls_.clear();
    f->N7->trigger();
    EXPECT_EQ(calls_, std::vector<std::string>{"input 2 输入窗口 请输入SQLServer连接超时时限（秒）！ 77"});
    EXPECT_EQ(ProcessValues::Get().CommandTimeoutSeconds.load(), c.expected) << c.typed;
    EXPECT_EQ(Config("TIMEOUT"), c.written) << c.typed;
  }
}

TEST_F(ConsoleTest, SwitchesToggleTheirValueAndSetting) {
  auto f = Form();
  struct Case {
    QAction* entry;
    // A reference to the live value, so the checks after each trigger see the current state and
    // not a copy taken when the table was built.
    std::atomic<bool>& value;
    const char* key;
  } cases[] = {{f->N26, ProcessValues::Get().UserLoginIdentic, "UserLoginIdentic"},
               {f->N34, ProcessValues::Get().UseMobileDataBase, "UseMobileDataBase"},
               {f->N33, ProcessValues::Get().UsePhoneToDataBase, "UsePhoneToDataBase"}};
  for (Case& c : cases) {
    // The first trigger has to turn the switch on and the second off again. Live value, check mark
    // and file entry are compared each time, because all three must move together.
    c.entry->trigger();
    EXPECT_TRUE(c.value) << c.key;
    EXPECT_TRUE(c.entry->isChecked()) << c.key;
    EXPECT_EQ(Config(c.key), "True");
    c.entry->trigger();
    EXPECT_FALSE(c.value) << c.key;
    EXPECT_FALSE(c.entry->isChecked()) << c.key;
    EXPECT_EQ(Config(c.key), "False");
  }
}

// A setting the file system refuses is said with the system's reason and changes nothing: the
// program goes on as its file says, and the entry shows it.
TEST_F(ConsoleTest, RefusedSettingWritesSayWhyAndChangeNothing) {
  ProcessValues& pv = ProcessValues::Get();
  // Known starting values that differ from what the triggers would set: 77 against the typed 45,
  // and each switch against its opposite. Any change that slips through is therefore visible.
  pv.CommandTimeoutSeconds = 77;
  pv.UserLoginIdentic = false;
  pv.UseMobileDataBase = false;
  pv.UsePhoneToDataBase = false;
  pv.UseClientAutoSynchro = true;
  std::vector<bool> timer;
  Hooks().setSynchroTimerEnabled = [&](bool on) { timer.push_back(on); };
  auto f = Form();
  // The form is created while the settings are still readable; only then does a folder take the
  // file's place. The cache is emptied so that nothing remembered hides the changed file system,
  // and the messages are cleared so that the count below covers the five attempts alone.
  fs::remove(folder_.ConfigFile());
  fs::create_directory(folder_.ConfigFile());  // a folder where the file should be: nothing can be written
  ResetConfigCacheForTesting();
  messages_->shown.clear();

  // 45 would be accepted as a timeout, so only the failing write can be the reason that 77 stays.
  inputText_ = "45";
  EXPECT_NO_THROW(f->N7->trigger());
  EXPECT_EQ(pv.CommandTimeoutSeconds.load(), 77);
  struct Case {
    QAction* entry;
    std::atomic<bool>& value;
    // The expected value after the attempt as well as before it. The last entry starts as true, so
    // the test covers refusing to switch off as well as refusing to switch on.
    bool before;
  } cases[] = {{f->N26, pv.UserLoginIdentic, false},
               {f->N34, pv.UseMobileDataBase, false},
               {f->N33, pv.UsePhoneToDataBase, false},
               {f->N36, pv.UseClientAutoSynchro, true}};
  for (Case& c : cases) {
    EXPECT_NO_THROW(c.entry->trigger()) << c.entry->text().toStdString();
    EXPECT_EQ(c.value.load(), c.before) << c.entry->text().toStdString();
    EXPECT_EQ(c.entry->isChecked(), c.before) << c.entry->text().toStdString();
  }
  // The timer hook belongs to a successful change of the synchronisation switch. Calling it after
  // a refused write would let the timer and the stored setting disagree.
  EXPECT_TRUE(timer.empty());
  // One message for the timeout and one for each of the four switches.
  ASSERT_EQ(messages_->shown.size(), 5u);
  for (const std::string& shown : messages_->shown) {
    // rfind with position 0 matches only at the very start, so this checks the prefix. The next
    // two checks want the file's path and the system's reason somewhere after it.
    EXPECT_EQ(shown.rfind(kSettingNotSavedText, 0), 0u) << shown;
    EXPECT_NE(shown.find(folder_.ConfigFile().string() + ": "), std::string::npos) << shown;
    EXPECT_NE(shown.find("not a regular file"), std::string::npos) << shown;
  }
}

TEST_F(ConsoleTest, ClientSynchronisationSwitchRunsTheServerTimerWhenOff) {
  std::vector<bool> timer;
  Hooks().setSynchroTimerEnabled = [&](bool on) { timer.push_back(on); };
  // The server's timer may run only when the clients do not synchronise and automatic
  // synchronisation is on. Switching the client side off gives true, switching it on gives false,
  // and switching it off again with StartAutoSynchro false leaves false as the last value.
  ProcessValues::Get().UseClientAutoSynchro = true;
  ProcessValues::Get().StartAutoSynchro = true;
  auto f = Form();
  EXPECT_TRUE(f->N36->isChecked());
  f->N36->trigger();
  EXPECT_FALSE(ProcessValues::Get().UseClientAutoSynchro);
  EXPECT_EQ(Config("UseClientAutoSynchro"), "False");
  f->N36->trigger();
  EXPECT_EQ(timer, (std::vector<bool>{true, false}));
  ProcessValues::Get().StartAutoSynchro = false;
  f->N36->trigger();
  EXPECT_EQ(timer.back(), false);
}

TEST_F(ConsoleTest, ClientAutoUpdatePublishesAndCreatesTheVirtualDirectoryBothWays) {
  testing::WriteFile(folder_.path() / "TavroClientBZ.exe", "client");
  auto f = Form();
  f->N35->trigger();
  EXPECT_TRUE(ProcessValues::Get().UseClientAutoUpdate);
  EXPECT_TRUE(f->N35->isChecked());
  EXPECT_EQ(Config("UseClientAutoUpdate"), "True");
  EXPECT_TRUE(fs::exists(folder_.path() / "AutoUpdate" / "TavroClientBZ.exe"));
  EXPECT_TRUE(fs::exists(folder_.path() / "AutoUpdate" / "UpdateBZ.inf"));
  // Read back from the redirected registry, so this shows what was really registered. The stored
  // path ends in a slash, unlike the paths the file system library produces.
  WebSiteRoot root(Registry::Machine());
  auto dir = root.Read("AutoUpdateTavro");
  ASSERT_TRUE(dir.has_value());
  EXPECT_EQ(dir->path, folder_.path().string() + "/AutoUpdate/");

  // The update list is deleted first, so that finding it after the second trigger proves it was
  // written again. Turning the switch off thus publishes as well, although the setting becomes
  // False.
  fs::remove(folder_.path() / "AutoUpdate" / "UpdateBZ.inf");
  f->N35->trigger();
  EXPECT_FALSE(ProcessValues::Get().UseClientAutoUpdate);
  EXPECT_EQ(Config("UseClientAutoUpdate"), "False");
  EXPECT_TRUE(fs::exists(folder_.path() / "AutoUpdate" / "UpdateBZ.inf"));  // published again
  EXPECT_TRUE(messages_->shown.empty());
}

TEST_F(ConsoleTest, ServiceEntryInstallsThenRemoves) {
  auto f = Form();
  f->NT1->trigger();
  ASSERT_EQ(services_.services.count("NT_QuorServerBZ"), 1u);
  // The program path is quoted because a folder name may contain spaces; the argument after it
  // makes the program start as a service. The same menu entry then changes its caption and removes
  // the service on the next trigger.
  EXPECT_EQ(services_.services["NT_QuorServerBZ"].binaryPath,
            "\"" + (folder_.path() / "QuorServerBZ").string() + "\" -Service");
  EXPECT_EQ(services_.services["NT_QuorServerBZ"].displayName, "Tavro内部测试用");
  EXPECT_EQ(messages_->shown, std::vector<std::string>{kServiceInstalledText});
  EXPECT_EQ(f->NT1->text(), Q(kServiceRemoveCaption));
  f->NT1->trigger();
  EXPECT_EQ(services_.services.count("NT_QuorServerBZ"), 0u);
  EXPECT_EQ(messages_->shown.back(), kServiceRemovedText);
  EXPECT_EQ(f->NT1->text(), Q(kServiceInstallCaption));
}

TEST_F(ConsoleTest, ARefusedServiceRegistrationSaysWhy) {
  // The fake refuses with this reason, and the message must be the fixed text followed by it. The
  // caption stays on installing, since nothing was registered.
  services_.installRefusal = "程序路径含有 systemd 不接受的字符";
  auto f = Form();
  f->NT1->trigger();
  EXPECT_EQ(services_.services.count("NT_QuorServerBZ"), 0u);
  EXPECT_EQ(messages_->shown, std::vector<std::string>{std::string(kServiceNotInstalledText) + services_.installRefusal});
  EXPECT_EQ(f->NT1->text(), Q(kServiceInstallCaption));
}

TEST_F(ConsoleTest, WebServicesAreStoppedAndStartedInOrderAndSuccessOnlyWhenReached) {
  auto f = Form();
  // No web service is registered yet, so the entry reports that they are unavailable instead of
  // trying to restart them.
  f->mnStartWWW->trigger();
  EXPECT_EQ(messages_->shown, std::vector<std::string>{std::string(kWebUnavailableText)});

  services_.services["W3SVC"].status = ServiceStatus::Running;
  services_.services["IISADMIN"].status = ServiceStatus::Running;
  services_.calls.clear();
  f->mnStartWWW->trigger();
  // Status queries are left out because their number depends on how the waiting is done. What
  // remains must be a mirrored sequence: W3SVC goes down first and comes up last, with IISADMIN
  // inside.
  std::vector<std::string> requests;
  for (const auto& c : services_.calls)
    if (c.rfind("query", 0) != 0) requests.push_back(c);
  EXPECT_EQ(requests, (std::vector<std::string>{"stop W3SVC", "stop IISADMIN", "start IISADMIN", "start W3SVC"}));
  EXPECT_EQ(messages_->shown.back(), kWebRestartedText);

  // From here on the service ignores requests and stays running. The stop must then be reported as
  // failed, which means the result is judged by the state reached.
  services_.services["W3SVC"].refuseRequests = true;
  f->mnStopWWW->trigger();
  EXPECT_EQ(messages_->shown.back(), "停止WWW服务失败！");
}

TEST_F(ConsoleTest, WebFilesArePackedInTheProgramFolder) {
  testing::WriteFile(folder_.path() / "TavroClientBZ.ocx", "ocx");
  testing::WriteFile(folder_.path() / "Report" / "a.fr3", "report");
  auto f = Form();
  f->mnCreateWeb->trigger();
  EXPECT_TRUE(fs::exists(folder_.path() / "Web" / "TavroClientBZ.Zip"));
  EXPECT_TRUE(fs::exists(folder_.path() / "Web" / "Report.Zip"));
  // The stamp changes with the time of the run, so only its length is checked. 19 characters is
  // the length of a full date and time such as 2020-01-31 09:05:07.
  const std::string stamp = IniFile(folder_.path() / "Web" / "WebUpdate.txt").ReadString("WebFileInfo", "FileDateTime", "");
  EXPECT_EQ(stamp.size(), 19u);
  EXPECT_EQ(messages_->shown, std::vector<std::string>{kWebFilesDoneText});
}

// PATH holding only the given programs (scripts that do nothing), for the test's length.
class ProgramsOnPath {
 public:
  // Replaces PATH entirely, so programs installed on the machine cannot be found and influence a
  // test. The old value is copied into a string before setenv, because the pointer from getenv may
  // become invalid through it.
  ProgramsOnPath(const fs::path& folder, std::initializer_list<const char*> names) : folder_(folder) {
    const char* old = std::getenv("PATH");
    saved_ = old ? old : "";
    fs::create_directories(folder_);
    for (const char* n : names) {
      testing::WriteFile(folder_ / n, "#!/bin/sh\n");
      // A search along PATH passes over files that may not be executed, so the scripts need the
      // permission as well as the name.
      fs::permissions(folder_ / n, fs::perms::owner_all);
    }
    setenv("PATH", folder_.c_str(), 1);
  }
  // PATH is restored before its folder disappears. The removal reports through an error code,
  // since an exception must not leave a destructor.
  ~ProgramsOnPath() {
    setenv("PATH", saved_.c_str(), 1);
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  std::string operator()(const char* name) const { return (folder_ / name).string(); }

 private:
  fs::path folder_;
  std::string saved_;
};

TEST_F(ConsoleTest, QueryToolRunsInTheDesktopsTerminalAndTargetsThePrivateInstanceOnlyWhileInUse) {
  // Must stay alive until the last trigger, because the programs are looked up when the entry is
  // used. Its call operator gives the full path for comparison.
  ProgramsOnPath path(folder_.path() / "bin", {"x-terminal-emulator", "sqlcmd"});
  auto f = Form();
  f->N23->trigger();
  // The flag is read at each trigger, so the same form first addresses the local server and then
  // the named private instance.
  ProcessValues::Get().UsePrivateInstance = true;
  f->N23->trigger();
  ProcessValues::Get().UsePrivateInstance = false;
  ASSERT_EQ(launched_.size(), 2u);
  // The terminal is started by its full path and gets the tool and its arguments after -e. The
  // tool itself is passed by its bare name and found again through PATH.
  EXPECT_EQ(launched_[0], (std::vector<std::string>{path("x-terminal-emulator"), "-e", "sqlcmd", "-E", "-S", "(local)"}));
  EXPECT_EQ(launched_[1].back(), "(local)\\VEREDAZUROR");
  EXPECT_TRUE(messages_->shown.empty());
  launchResult_ = false;
  f->N23->trigger();
  EXPECT_EQ(messages_->shown, std::vector<std::string>{kQueryToolFailedText});
}

TEST_F(ConsoleTest, QueryToolWithoutATerminalOrWithoutTheToolSaysItCouldNotStart) {
  for (const char* present : {"sqlcmd", "x-terminal-emulator"}) {
    SCOPED_TRACE(present);
    // Created anew in each pass. The destructor at the end of the pass deletes the folder, so the
    // program of the first pass is not there in the second, and one half of the pair is missing
    // each time.
    ProgramsOnPath path(folder_.path() / "bin", {present});
    messages_->shown.clear();
    launched_.clear();
    auto f = Form();
    f->N23->trigger();
    EXPECT_TRUE(launched_.empty());
    EXPECT_EQ(messages_->shown, std::vector<std::string>{kQueryToolFailedText});
  }
}

TEST_F(ConsoleTest, MobileAccountSetIsConnectedBeforeItShows) {
  std::vector<std::string> connected;
  bool connects = false;
  // Returns the value connects has at the time of the call, so one hook serves both the failing
  // and the succeeding attempt.
  Hooks().connectMobileDataBase = [&](const std::string& db) { return connected.push_back(db), connects; };
  auto f = Form();
  EXPECT_EQ(f->edtMobileDB->text(), "______________");
  mobileChoice_ = "Acc1";
  f->sbSelMobileDB->click();
  EXPECT_EQ(calls_, std::vector<std::string>{"mobile ______________"});
  EXPECT_EQ(messages_->shown, std::vector<std::string>{kMobileConnectFailedText});
  EXPECT_EQ(f->edtMobileDB->text(), "______________");
  connects = true;
  f->sbSelMobileDBClick();
  EXPECT_EQ(f->edtMobileDB->text(), "Acc1");
  // An empty choice means no account set: the placeholder returns and no connection is tried,
  // which is why connected still holds two entries. The unconfirmed choice that follows must
  // change neither.
  mobileChoice_ = "";
  f->sbSelMobileDBClick();
  EXPECT_EQ(f->edtMobileDB->text(), "______________");
  EXPECT_EQ(connected, (std::vector<std::string>{"Acc1", "Acc1"}));
  mobileConfirmed_ = false;
  mobileChoice_ = "Acc9";
  f->sbSelMobileDBClick();
  EXPECT_EQ(f->edtMobileDB->text(), "______________");
}

TEST_F(ConsoleTest, DialogEntriesOpenTheirDialogsAndSmsEntriesTheirHooks) {
  auto f = Form();
  // The seventh entry in calls_ comes from the button, which opens the same login dialog as the
  // first action.
  for (QAction* a : {f->N2, f->N28, f->N14, f->mnSetupVirtual, f->SQLServer1, f->MSDE1}) a->trigger();
  f->bbSQLSetup->click();
  EXPECT_EQ(calls_, (std::vector<std::string>{"login", "hide", "shutdown 0", "virtual", "repair", "log", "login"}));
  // None of the hooks is set yet, so these triggers must pass without effect. The same four
  // actions are then repeated with hooks in place.
  for (QAction* a : {f->N18, f->N20, f->N21, f->N22}) a->trigger();  // unset hooks: nothing
  std::vector<std::string> sms;
  Hooks().showSMSSetup = [&] { sms.push_back("setup"); };
  Hooks().showNoteChangeList = [&] { sms.push_back("notes"); };
  Hooks().showReceiveNoteList = [&] { sms.push_back("received"); };
  Hooks().showPhoneLimitList = [&] { sms.push_back("phones"); };
  for (QAction* a : {f->N18, f->N20, f->N21, f->N22}) a->trigger();
  EXPECT_EQ(sms, (std::vector<std::string>{"setup", "notes", "received", "phones"}));
  // The connection window opens only while there is a socket form to show, so the second trigger
  // leaves the count at 1.
  f->N8->trigger();
  EXPECT_EQ(socketFormShown_, 1);
  hasSocketForm_ = false;
  f->N8->trigger();
  EXPECT_EQ(socketFormShown_, 1);
}

TEST_F(ConsoleTest, BackupFolderIsChosenWrittenAndOpened) {
  // The caption is checked through the result: with any other caption the function returns an
  // empty path, and the comparisons below would fail.
  System().chooseFolder = [](const std::string& caption, const std::string&) {
    return caption == "选择[备份文件]保存路径" ? std::string("/tmp/quor-backup-test") : std::string();
  };
  auto f = Form();
  f->N32->trigger();
  EXPECT_EQ(f->lblBakcupPath->text(), "/tmp/quor-backup-test");
  EXPECT_EQ(Config("DataBackupPath"), "/tmp/quor-backup-test");
  // The click takes the folder from the label. It does not exist yet and has to be created before
  // the shell is asked to open it.
  f->lblBakcupPath->setText(QString::fromStdString((folder_.path() / "Backup").string()));
  f->lblBakcupPathClick();
  EXPECT_TRUE(fs::is_directory(folder_.path() / "Backup"));
  EXPECT_EQ(opened_, std::vector<std::string>{(folder_.path() / "Backup").string()});
  EXPECT_TRUE(messages_->shown.empty());
  SetShellLauncher([](const std::string&) { return false; });
  f->lblBakcupPathClick();
  EXPECT_EQ(messages_->shown, std::vector<std::string>{kBackupFolderFailedText});
  EXPECT_EQ(messages_->captions, std::vector<std::string>{"错误"});
  // This path lies outside the temporary program folder, so it would not be cleaned up with it.
  fs::remove_all("/tmp/quor-backup-test");
}

TEST_F(ConsoleTest, LocalNetworkInformation) {
  auto f = Form();
  f->N9->trigger();
  ASSERT_EQ(messages_->shown.size(), 1u);
  EXPECT_EQ(messages_->captions[0], "本机网络信息");
  // The addresses differ from machine to machine, so only the beginning up to the address label is
  // compared.
  EXPECT_EQ(messages_->shown[0].rfind("本机计算机的机器名：" + GetComputerNameText() + "\r本机计算机的IP地址：", 0), 0u);
}

TEST_F(ConsoleTest, PrivateInstanceStartsWithTheWindowAndStopsWithIt) {
  folder_.PutConfig("PrivateInstanceCommand=/opt/sql/sqlservr -c\nAutoStartDizoRUD=True\n");
  int started = 0, ended = 0;
  // Each call counts a start and returns a process that counts its end in ended. The sequence must
  // be: started by the window (1), stopped by the button (1 ended), started by the button (2),
  // ended by the window's destruction (2 ended).
  System().startProcess = [&](const std::vector<std::string>&, const std::string&) -> std::unique_ptr<RunningProcess> {
    ++started;
    return std::make_unique<FakeProcess>(&ended);
  };
  {
    auto f = Form();
    EXPECT_FALSE(f->pnlMsde->isHidden());
    EXPECT_TRUE(f->cbxAutoStartSQL->isChecked());
    EXPECT_EQ(started, 1);
    EXPECT_FALSE(f->sbStartSQL->isEnabled());
    EXPECT_TRUE(f->sbStopSQL->isEnabled());
    f->sbStopSQL->click();
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(ProcessValues::Get().UsePrivateInstance);
    EXPECT_TRUE(f->sbStartSQL->isEnabled());
    f->sbStartSQL->click();
    EXPECT_EQ(started, 2);
  }
  EXPECT_EQ(ended, 2);
  EXPECT_EQ(Config("AutoStartDizoRUD"), "True");
}

// ---- dialogs ----

class DialogTest : public ConsoleTest {
 protected:
  // Picks the statements out of everything the fake recorded, such as connects. Tests call
  // ClearLog first when they want to count only what one button sent.
  std::vector<fake::RecordedCall> Sql() { return db_->Calls(fake::CallKind::Sql); }
  void ListDatabases() {
    // Any statement mentioning sysdatabases gets these two rows, whatever the rest of its text.
    db_->OnSqlMatching("sysdatabases", fake::SqlRows(fake::MakeRowset(
                                           {"name", "dbid", "sid"}, {{Variant("Acc1"), Variant(int32_t{7}), Variant("")},
                                                                     {Variant("Acc2"), Variant(int32_t{8}), Variant("")}})));
  }
  void ListAccountSets() {
    // This answer is tied to the exact statement, including the table name set in SetUp. Acc1 is
    // visible and has neither shortcut nor directory; Acc2 is hidden and has both, so loading and
    // saving can be told apart by row.
    db_->OnSql("Select * From Master.dbo.[TavroDataBaseBZ]",
               fake::SqlRows(fake::MakeRowset({"DBName", "DbCaption", "SetHide", "ShortcutKey", "VirtualDir"},
                                              {{Variant("Acc1"), Variant("一公司"), Variant(int32_t{0}), Variant(""), Variant("")},
                                               {Variant("Acc2"), Variant("二公司"), Variant(int32_t{1}), Variant("Ctrl+F5"),
                                                Variant("Web")}})));
  }
  std::shared_ptr<fake::FakeDatabase> db_ = std::make_shared<fake::FakeDatabase>();
  // Makes db_ the driver for connections opened by the dialogs. It is declared after db_, so it is
  // built after it and withdrawn before the fixture lets go of the database.
  fake::DefaultDriverScope scope_{db_};
};

TEST_F(DialogTest, CaptionsAreExactlyTheDialogsOwnTexts) {
  // The shutdown window works on this countdown, so it is declared first and thereby outlives the
  // dialogs in the array.
  TAutoShutDown countdown;
  const std::pair<std::unique_ptr<QWidget>, const char*> cases[] = {
      {std::make_unique<TfrmLoginServer>(), "SQL服务器设置"},
      {std::make_unique<TfrmEditSQLPassword>(), "修改SQL数据库密码"},
      {std::make_unique<TfrmVirtualSetup>(), "配置WEB版"},
      {std::make_unique<TfrmAutoShutDown>(countdown), "定时关电脑设置"},
      {std::make_unique<TfrmDataBaseHide>(), "账套隐藏"},
      {std::make_unique<TfrmSQLCheckRehab>(), "修复SQLServer数据库错误"},
      {std::make_unique<TfrmSelectMobileDB>(), "选择使用账套"},
      {std::make_unique<TfrmDizoRUDLog>(), "查看MSDE启动日志"},
  };
  for (const auto& [dialog, caption] : cases) EXPECT_EQ(dialog->windowTitle(), Q(caption));
  // On some desktops Qt adds the application's display name to the title, which windowTitle() does
  // not show. So the name itself is checked: unset, or equal to the default.
  EXPECT_TRUE(QGuiApplication::applicationDisplayName().isEmpty() ||
              QGuiApplication::applicationDisplayName() == QCoreApplication::applicationName());
}

TEST_F(DialogTest, MobileAccountSetListTakesNoTypingButLetsFocusAndSelectionMove) {
  ListDatabases();
  TfrmSelectMobileDB dlg;
  dlg.show();
  // Keyboard focus is given only inside the active window, so without this the key events below
  // would prove nothing.
  QApplication::setActiveWindow(&dlg);
  ASSERT_TRUE(dlg.isActiveWindow());
  QComboBox* list = dlg.cbDataBaseList;
  list->setFocus();
  // Entry 0 is the blank one that precedes the databases. Typing must leave it selected, while the
  // Down key moves to entry 1, so the list ignores text but not navigation.
  list->setCurrentIndex(0);
  QTest::keyClicks(list, "acc");  // the list's own keyboard search would pick "Acc1"
  EXPECT_EQ(list->currentIndex(), 0);
  QTest::keyClick(list, Qt::Key_Down);
  EXPECT_EQ(list->currentIndex(), 1);
  QTest::keyClick(list, Qt::Key_Tab);
  // The widget reached by Tab is not named, only required to be another one; going backwards from
  // it must return to the list.
  QWidget* next = QApplication::focusWidget();
  ASSERT_NE(next, nullptr);
  EXPECT_NE(next, list);
  QTest::keyClick(next, Qt::Key_Backtab);
  EXPECT_EQ(QApplication::focusWidget(), list);
}

TEST_F(DialogTest, LoginDialogTestsBeforeItWritesAndKeepsThePasswordScrambled) {
  // The file holds the scrambled password, and the dialog has to show it unscrambled in a masked
  // field.
  folder_.PutConfig("ServerName=db1\nUSERNAME=boss\nPASSWORD=" + ScramblePassword("old") + "\n");
  TfrmLoginServer dlg;
  EXPECT_EQ(dlg.ServerName_Edit->text(), "db1");
  EXPECT_EQ(dlg.UserName_Edit->text(), "boss");
  EXPECT_EQ(dlg.Password_Edit->text(), "old");
  EXPECT_EQ(dlg.Password_Edit->echoMode(), QLineEdit::Password);

  // With the connection refused, the dialog must stay unsaved and the file must keep the old
  // password. This proves that the test of the login comes before the writing.
  db_->RefuseConnect();
  dlg.Password_Edit->setText("new secret");
  dlg.bbYesClick();
  EXPECT_EQ(messages_->shown, std::vector<std::string>{kCannotConnectText});
  EXPECT_FALSE(dlg.Saved);
  EXPECT_EQ(Config("PASSWORD"), ScramblePassword("old"));

  db_->AcceptConnect();
  dlg.bbYesClick();
  EXPECT_TRUE(dlg.Saved);
  EXPECT_EQ(messages_->shown.back(), kCanConnectText);
  EXPECT_EQ(Config("SQLUSERMODE"), "0");
  EXPECT_EQ(Config("SERVERNAME"), "db1");
  EXPECT_EQ(Config("USERNAME"), "boss");
  EXPECT_EQ(Config("PASSWORD"), ScramblePassword("new secret"));
  // The raw file is searched, so the plain password may not appear under any key. The connection
  // itself must still receive it unscrambled, as the next check shows.
  EXPECT_EQ(testing::ReadFile(folder_.ConfigFile()).find("new secret"), std::string::npos);
  EXPECT_EQ(db_->LastConnect().password, std::optional<std::string>("new secret"));
}

TEST_F(DialogTest, WindowsLoginHidesTheUserAndStillWritesIt) {
  TfrmLoginServer dlg;
  // isVisible() is false for any child of a window not yet shown, so the dialog is shown first to
  // give the two checks a meaning.
  dlg.show();
  dlg.rbWinLogin->click();
  EXPECT_FALSE(dlg.UserName_Edit->isVisible());
  EXPECT_FALSE(dlg.Password_Edit->isVisible());
  dlg.bbYesClick();
  EXPECT_EQ(db_->LastConnect().integratedSecurity, std::optional<std::string>("SSPI"));
  EXPECT_EQ(Config("SQLUSERMODE"), "1");
  // No user is configured, so the dialog's preset is what gets written, even though the field is
  // hidden in this mode.
  EXPECT_EQ(Config("USERNAME"), "sa");
}

TEST_F(DialogTest, MsdeModeShowsThePrivateInstanceLogin) {
  // Each of these values is meant to be overruled in this mode: db1 by the private instance, boss
  // by sa and login mode 1 by 0. The password comes from the private instance's own key but is
  // saved under the ordinary one.
  folder_.PutConfig("ServerName=db1\nUSERNAME=boss\nSQLUSERMODE=1\nPrivateInstancePassword=" + ScramblePassword("p1") + "\n");
  ProcessValues::Get().SetMsdeMode(true);
  TfrmLoginServer dlg;
  EXPECT_FALSE(dlg.ServerName_Edit->isEnabled());
  EXPECT_EQ(dlg.ServerName_Edit->text(), "(LOCAL)\\VEREDAZUROR");
  EXPECT_EQ(dlg.UserName_Edit->text(), "sa");
  EXPECT_EQ(dlg.Password_Edit->text(), "p1");
  EXPECT_EQ(dlg.UserMode(), 0);
  dlg.bbYesClick();
  EXPECT_EQ(Config("SERVERNAME"), "(LOCAL)\\VEREDAZUROR");
  EXPECT_EQ(Config("PASSWORD"), ScramblePassword("p1"));
}

TEST_F(DialogTest, PasswordChangeChecksLocallyFirst) {
  TfrmEditSQLPassword dlg;
  // The caller hands over the current password for comparison. The checks then run in order: old
  // password, equality of the two new ones, and last the question about an empty one.
  dlg.CurrentPassword = "old";
  dlg.edtOldPassword->setText("wrong");
  dlg.bbYesClick();
  EXPECT_EQ(messages_->shown.back(), kOldPasswordWrongText);
  dlg.edtOldPassword->setText("old");
  dlg.edtNewPassword1->setText("a");
  dlg.edtNewPassword2->setText("b");
  dlg.bbYesClick();
  EXPECT_EQ(messages_->shown.back(), kNewPasswordsDifferText);
  // Two empty fields are equal and so pass the second check, which leads to the question. The
  // queued Cancel keeps the dialog unconfirmed; the next click gets the default consent.
  dlg.edtNewPassword1->clear();
  dlg.edtNewPassword2->clear();
  messages_->answers = {MessageAnswer::Cancel};
  dlg.bbYesClick();
  EXPECT_EQ(messages_->shown.back(), kEmptyPasswordQuestion);
  EXPECT_FALSE(dlg.Confirmed);
  dlg.bbYesClick();  // OK this time
  EXPECT_TRUE(dlg.Confirmed);
  EXPECT_TRUE(db_->Connects().empty());  // nothing reached the server
}

TEST_F(DialogTest, PasswordChangeRunsOnTheServerAndSavesTheNewOne) {
  folder_.PutConfig("ServerName=db1\nUSERNAME=boss\nPASSWORD=" + ScramblePassword("old") + "\n");
  TfrmLoginServer dlg;
  // The password dialog runs its own event loop and blocks the call below. The zero timer fires
  // inside that loop, finds the dialog as the active modal widget and plays the user.
  QTimer::singleShot(0, [] {
    auto* pw = dynamic_cast<TfrmEditSQLPassword*>(QApplication::activeModalWidget());
    ASSERT_NE(pw, nullptr);
    pw->edtOldPassword->setText("old");
    pw->edtNewPassword1->setText("n3w");
    pw->edtNewPassword2->setText("n3w");
    pw->bbYes->click();
  });
  dlg.bbPasswordClick();
  EXPECT_EQ(messages_->shown, std::vector<std::string>{kChangePasswordDoneText});
  auto sql = Sql();
  ASSERT_FALSE(sql.empty());
  // The parameter at index 1 is the new password. It travels as a parameter and not as part of the
  // statement's text.
  EXPECT_EQ(sql.back().sqlParams.at(1), Variant("n3w"));
  EXPECT_EQ(dlg.Password_Edit->text(), "n3w");
  EXPECT_EQ(Config("PASSWORD"), ScramblePassword("n3w"));
  EXPECT_TRUE(dlg.Saved);
}

TEST_F(DialogTest, InputBoxReturnsTheTextAlsoWhenCancelled) {
  for (bool confirm : {true, false}) {
    // Fires once ShowInputBox is waiting in its modal loop. Return confirms and Escape cancels,
    // and the text must come back as 60 in both cases, with only the result telling them apart.
    QTimer::singleShot(0, [confirm] {
      auto* box = dynamic_cast<Tinput_box*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      EXPECT_TRUE(box->cancel_button->isVisibleTo(box));
      box->Edit1->setText("60");
      QTest::keyClick(box->Edit1, confirm ? Qt::Key_Return : Qt::Key_Escape);
    });
    std::string text = "30";
    EXPECT_EQ(ShowInputBox(2, "输入窗口", "秒", text), confirm ? 1 : 0);
    EXPECT_EQ(text, "60");
  }
  QTimer::singleShot(0, [] {
    auto* box = dynamic_cast<Tinput_box*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    // Mode 1 has no cancel button, in contrast to mode 2 above. isVisibleTo asks whether it would
    // show together with its box, regardless of the box's own state.
    EXPECT_FALSE(box->cancel_button->isVisibleTo(box));
    EXPECT_EQ(box->Edit1->maxLength(), 120);
    box->ok_button->click();
  });
  std::string text;
  EXPECT_EQ(ShowInputBox(1, "c", "p", text), 1);
}

TEST_F(DialogTest, WizardGoesThroughItsPagesAndSavesTheVirtualDirectories) {
  ListAccountSets();
  testing::WriteFile(folder_.path() / "Web" / "index.htm", "x");
  TfrmVirtualSetup dlg;
  // The first page must not be left while the server cannot be reached; the same button moves on
  // as soon as it can.
  db_->RefuseConnect();
  dlg.bbYesClick();
  EXPECT_EQ(dlg.PageIndex(), TfrmVirtualSetup::kServerPage);
  EXPECT_EQ(messages_->shown.back(), kCannotConnectText);
  db_->AcceptConnect();
  dlg.bbYesClick();
  EXPECT_EQ(dlg.PageIndex(), TfrmVirtualSetup::kVirtualDirPage);
  EXPECT_TRUE(dlg.bbUp->isEnabled());
  // Two account sets are loaded, yet the grid keeps seven rows including the header. The blank
  // ones must not lead to statements when saving.
  EXPECT_EQ(dlg.DataBaseGrid->Grid().RowCount(), 7);
  EXPECT_EQ(dlg.CellText(2, 1), Q("二公司"));
  EXPECT_EQ(dlg.VirtualDirAt(2), "Web");

  dlg.edtDummyDir->setText("Web");
  dlg.bbYesClick();
  EXPECT_EQ(dlg.PageIndex(), TfrmVirtualSetup::kAccountSetPage);
  EXPECT_EQ(dlg.bbYes->text(), Q("完成(&F)"));
  EXPECT_EQ(dlg.VirtualDirItems, QStringList{"Web"});
  // The directory created on the page before has to be offered in the grid's drop-down column,
  // otherwise it could not be assigned to an account set.
  EXPECT_EQ(dlg.DataBaseGrid->Grid().GridCols()[3].ComboItems, std::vector<std::string>{"Web"});
  dlg.SetVirtualDirAt(1, "Web");
  // The log is cleared so that only the statements from saving are counted: one for Acc1 with its
  // new directory and one for Acc2.
  db_->ClearLog();
  dlg.bbYesClick();
  auto sql = Sql();
  ASSERT_EQ(sql.size(), 2u);  // the empty rows are skipped
  EXPECT_EQ(sql[0].sqlParams, (std::vector<Variant>{Variant("Web"), Variant("Acc1")}));
  EXPECT_EQ(messages_->shown.back(), kVirtualSetupDoneText);
  EXPECT_EQ(dlg.result(), QDialog::Accepted);

  dlg.bbUpClick();
  dlg.bbUpClick();
  EXPECT_EQ(dlg.PageIndex(), TfrmVirtualSetup::kServerPage);
  EXPECT_FALSE(dlg.bbUp->isEnabled());
}

TEST_F(DialogTest, WizardGoesOnWhenTheVirtualDirectoryFails) {
  TfrmVirtualSetup dlg;
  dlg.bbYesClick();
  // An empty directory name makes the creation fail. The wizard reports that and still moves on to
  // the account sets.
  dlg.edtDummyDir->setText("");
  dlg.bbYesClick();
  EXPECT_EQ(dlg.PageIndex(), TfrmVirtualSetup::kAccountSetPage);
  EXPECT_EQ(messages_->shown.back(), kVirtualDirFailedText);
}

TEST_F(DialogTest, HiddenAccountSetsLoadPrefixShortcutsAndSave) {
  ListAccountSets();
  TfrmDataBaseHide dlg;
  dlg.Reload();
  EXPECT_EQ(dlg.DataBaseGrid->Grid().RowCount(), 7);
  EXPECT_EQ(dlg.CellText(1, TfrmDataBaseHide::kColCaption), Q("一公司"));
  EXPECT_EQ(dlg.CellText(2, TfrmDataBaseHide::kColHidden), "1");
  EXPECT_EQ(dlg.CellText(2, TfrmDataBaseHide::kColShortcut), "Ctrl+F5");
  dlg.SetCellText(1, TfrmDataBaseHide::kColHidden, "1");
  dlg.SetCellText(2, TfrmDataBaseHide::kColHidden, "0");
  dlg.SetCellText(1, TfrmDataBaseHide::kColShortcut, "F9");
  dlg.rbAlt->setChecked(true);
  // Moving the current cell from row 1 to row 2 is what triggers the prefix: the bare F9 becomes
  // Alt+F9 because rbAlt is checked. Row 2 keeps its Ctrl+F5, as the save below shows.
  dlg.DataBaseGrid->Grid().SetCurrentCell(TfrmDataBaseHide::kColShortcut, 1, true, false);
  dlg.DataBaseGrid->Grid().SetCurrentCell(TfrmDataBaseHide::kColShortcut, 2, true, false);  // leaves row 1
  EXPECT_EQ(dlg.CellText(1, TfrmDataBaseHide::kColShortcut), "Alt+F9");
  db_->ClearLog();
  dlg.bbYesClick();
  auto sql = Sql();
  ASSERT_EQ(sql.size(), 2u);
  // The parameters follow the order hidden flag, shortcut, database name, with the flag sent as a
  // number although the grid holds it as text.
  EXPECT_EQ(sql[0].sqlParams, (std::vector<Variant>{Variant(int32_t{1}), Variant("Alt+F9"), Variant("Acc1")}));
  EXPECT_EQ(sql[1].sqlParams, (std::vector<Variant>{Variant(int32_t{0}), Variant("Ctrl+F5"), Variant("Acc2")}));
  EXPECT_EQ(dlg.result(), QDialog::Accepted);

  db_->OnSqlMatching("^UPDATE", fake::SqlError("denied"));
  // The earlier save left the result at Accepted. It is reset, so that the last check really
  // speaks about the failed save.
  dlg.setResult(0);
  dlg.bbYesClick();
  EXPECT_EQ(messages_->shown.back(), kHideSaveFailedText);
  EXPECT_NE(dlg.result(), QDialog::Accepted);
}

TEST_F(DialogTest, RepairAsksFirstAndReportsSuccessOnlyWhenItWorked) {
  ListDatabases();
  // One session, 61, is using the database. The repair has to end it first, which appears as the
  // second statement recorded.
  db_->OnSqlMatching("sysprocesses", fake::SqlRows(fake::MakeRowset({"spid"}, {{Variant(int32_t{61})}})));
  TfrmSQLCheckRehab dlg;
  ASSERT_EQ(dlg.cbDataBaseList->count(), 2);
  EXPECT_EQ(dlg.cbDataBaseList->itemText(0), "Acc1");
  dlg.cbDataBaseList->setCurrentIndex(1);
  db_->ClearLog();
  // Declining the question must leave the server untouched, so no statement at all may be
  // recorded. The second click is confirmed by default and runs the repair.
  messages_->answers = {MessageAnswer::Cancel};
  dlg.bbYesClick();
  EXPECT_TRUE(Sql().empty());
  dlg.bbYesClick();
  EXPECT_EQ(messages_->shown.back(), kRepairDoneText);
  EXPECT_EQ(Sql().at(1).target, "Kill 61");
  EXPECT_EQ(Sql().back().target, "ALTER DATABASE [Acc2] SET MULTI_USER");

  db_->OnSqlMatching("REPAIR_REBUILD", fake::SqlError("CHECKDB failed."));
  dlg.bbYesClick();
  EXPECT_EQ(messages_->shown.back(), "CHECKDB failed.");
  // The database must be opened to all users again even when the repair failed, or nobody could
  // work with it afterwards. The message is the server's own error and not the success text.
  EXPECT_EQ(Sql().back().target, "ALTER DATABASE [Acc2] SET MULTI_USER");
}

TEST_F(DialogTest, MobileSettingsWriteTheirGroupsAndTheSynchronisationTestRunsBothPasses) {
  ListDatabases();
  folder_.PutConfig("AppSynchroInterval=30\nStartAutoSynchro=False\nAutoBillTransfer=True\n");
  std::vector<std::string> hooks;
  Hooks().setSynchroTimerEnabled = [&](bool on) { hooks.push_back(on ? "timer on" : "timer off"); };
  // The download answers false, yet the run goes on to the upload. The box about the missing
  // account set list therefore comes first and the one about completion second.
  Hooks().downloadFromCloud = [&] { return hooks.push_back("down"), false; };
  Hooks().uploadToCloud = [&] { hooks.push_back("up"); };
  Hooks().setAutoBillTransfer = [&](bool on) { hooks.push_back(on ? "transfer on" : "transfer off"); };
  {
    TfrmSelectMobileDB dlg;
    // The two databases and a blank entry in front of them, which stands for no mobile account
    // set. The port is not in the file, so the field shows its preset.
    ASSERT_EQ(dlg.cbDataBaseList->count(), 3);
    EXPECT_EQ(dlg.cbDataBaseList->itemText(0), "");
    EXPECT_EQ(dlg.edtServerPort->text(), "212");
    EXPECT_EQ(dlg.edtAppInterval->currentText(), "30");
    EXPECT_TRUE(dlg.cbxAutoBillTransfer->isChecked());
    dlg.cbDataBaseList->setCurrentIndex(0);
    dlg.cbxStartMobileAPP->setChecked(true);
    dlg.bbYesClick();
    EXPECT_TRUE(dlg.DatabaseChosen);
    EXPECT_EQ(Config("MobileDataBase"), "");
    EXPECT_EQ(Config("MobilePort"), "212");
    EXPECT_EQ(Config("StartMobileAPP"), "True");
  }
  {
    TfrmSelectMobileDB dlg;
    dlg.edtAppInterval->setCurrentText("abc");
    dlg.cbxStartAutoSynchro->setChecked(true);
    dlg.cbxAutoBillTransfer->setChecked(false);
    dlg.bbYes2Click();
    // This button saves the synchronisation group and not the choice of database, so
    // DatabaseChosen stays false. The interval is stored as typed, even when it is not a number.
    EXPECT_FALSE(dlg.DatabaseChosen);
    EXPECT_EQ(Config("AppSynchroInterval"), "abc");
    EXPECT_EQ(Config("StartAutoSynchro"), "True");
    EXPECT_TRUE(ProcessValues::Get().StartAutoSynchro);
    EXPECT_EQ(Config("AutoBillTransfer"), "False");
    EXPECT_EQ(hooks, std::vector<std::string>{"transfer off"});

    hooks.clear();
    ProcessValues::Get().UseClientAutoSynchro = false;
    dlg.Button4Click();
    ASSERT_TRUE(TurnUntil([&] { return dlg.Button4->isEnabled(); }));
    // The timer is stopped around the run so that no scheduled one interferes. It is started again
    // at the end because StartAutoSynchro was just saved as true and the clients do not
    // synchronise themselves.
    EXPECT_EQ(hooks, (std::vector<std::string>{"timer off", "down", "up", "timer on"}));
    EXPECT_EQ(messages_->shown, (std::vector<std::string>{kNoAccountSetListText, kSynchroTestDoneText}));
    EXPECT_EQ(messages_->captions, (std::vector<std::string>{"Tavro内部测试用", "Tavro内部测试用"}));
  }
}

TEST_F(DialogTest, TheSynchronisationTestSaysWhenARunWasAlreadyGoing) {
  ListDatabases();
  folder_.PutConfig("StartAutoSynchro=True\nUseClientAutoSynchro=False\n");
  ProcessValues::Get().UseClientAutoSynchro = false;
  ProcessValues::Get().StartAutoSynchro = true;
  std::vector<std::string> hooks;
  Hooks().setSynchroTimerEnabled = [&](bool on) { hooks.push_back(on ? "timer on" : "timer off"); };
  // The hook has three answers: true, false and no value. No value means another run is already
  // under way, so the upload is skipped, the timer is restarted and the user is told it is busy.
  Hooks().downloadFromCloud = [&]() -> std::optional<bool> { return hooks.push_back("down"), std::nullopt; };
  Hooks().uploadToCloud = [&] { hooks.push_back("up"); };
  // The whole file is kept as text and compared afterwards, which would reveal any rewriting and
  // not just a changed key.
  const std::string before = testing::ReadFile(folder_.ConfigFile());
  TfrmSelectMobileDB dlg;
  dlg.Button4Click();
  ASSERT_TRUE(TurnUntil([&] { return dlg.Button4->isEnabled(); }));
  EXPECT_EQ(hooks, (std::vector<std::string>{"timer off", "down", "timer on"}));
  EXPECT_EQ(messages_->shown, std::vector<std::string>{kSynchroBusyText}) << "nothing done is reported as done";
  EXPECT_EQ(testing::ReadFile(folder_.ConfigFile()), before) << "the test writes no setting";
  ProcessValues::Get().StartAutoSynchro = false;
  ProcessValues::Get().UseClientAutoSynchro = true;
}

// A cloud that keeps the run going until the test lets it end.
struct HeldRun {
  // Runs on the worker thread. It reports its start and then waits, giving up the lock meanwhile
  // so that Release and WaitStarted can take it. The limit of 20 seconds lets the worker end even
  // if a failed test never releases it.
  std::optional<bool> Download() {
    std::unique_lock g(lock);
    ++downloads;
    thread = std::this_thread::get_id();
    changed.notify_all();
    changed.wait_for(g, 20s, [this] { return released; });
    return true;
  }
  void Release() {
    std::lock_guard g(lock);
    released = true;
    changed.notify_all();
  }
  // The condition is checked before waiting, so a download that started earlier is not missed. The
  // lock also makes the thread id written by Download visible to the test.
  bool WaitStarted() {
    std::unique_lock g(lock);
    return changed.wait_for(g, 20s, [this] { return downloads > 0; });
  }
  std::mutex lock;
  std::condition_variable changed;
  bool released = false;
  int downloads = 0;
  std::thread::id thread;
};

TEST_F(DialogTest, TheSynchronisationTestRunsOffTheMainThreadAndTheWindowStaysResponsive) {
  ListDatabases();
  ProcessValues::Get().UseClientAutoSynchro = false;
  // The hooks refer to these locals from the worker thread, so the test has to wait for the end of
  // the run before they go out of scope.
  HeldRun run;
  int uploads = 0;
  Hooks().downloadFromCloud = [&] { return run.Download(); };
  Hooks().uploadToCloud = [&] { ++uploads; };
  TfrmSelectMobileDB dlg;
  dlg.Button4Click();  // returns while the run goes on
  ASSERT_TRUE(run.WaitStarted());
  EXPECT_NE(run.thread, std::this_thread::get_id());
  EXPECT_FALSE(dlg.Button4->isEnabled());
  // Qt keeps override cursors on a stack. The busy cursor must be there during the run and the
  // stack empty afterwards, otherwise the whole application would keep showing it.
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
  EXPECT_TRUE(messages_->shown.empty());
  run.Release();
  ASSERT_TRUE(TurnUntil([&] { return dlg.Button4->isEnabled(); }));
  EXPECT_EQ(uploads, 1);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(messages_->shown, std::vector<std::string>{kSynchroTestDoneText});
  ProcessValues::Get().UseClientAutoSynchro = true;
}

TEST_F(DialogTest, TheSynchronisationTestStopsWaitingAtItsLimit) {
  ListDatabases();
  ProcessValues::Get().UseClientAutoSynchro = false;
  ProcessValues::Get().StartAutoSynchro = true;
  HeldRun run;
  std::vector<std::string> timer;
  Hooks().setSynchroTimerEnabled = [&](bool on) { timer.push_back(on ? "on" : "off"); };
  Hooks().downloadFromCloud = [&] { return run.Download(); };
  TfrmSelectMobileDB dlg;
  dlg.Button4Click();
  ASSERT_TRUE(run.WaitStarted());
  // Moves the manual clock to the limit, so the waiting ends at once without real time passing.
  // Button, cursor and timer must be back to normal although the worker is still held.
  main_.AdvanceTime(kSynchroTestLimit);
  EXPECT_TRUE(dlg.Button4->isEnabled());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(messages_->shown, std::vector<std::string>{kSynchroTestTimedOutText});
  EXPECT_EQ(timer, (std::vector<std::string>{"off", "on"}));
  // Another test while the first one's run is still going starts nothing.
  dlg.Button4Click();
  EXPECT_EQ(messages_->shown.back(), kSynchroBusyText);
  EXPECT_TRUE(dlg.Button4->isEnabled());
  run.Release();
  // The worker uses run, so it must have ended before the locals are destroyed. RunPending then
  // delivers a late completion, if any was posted, which must neither show a message nor touch the
  // timer.
  ASSERT_TRUE(TurnUntil([] { return !SynchroTestRunning(); }));
  main_.RunPending();
  EXPECT_EQ(run.downloads, 1);
  // The two messages are the time limit and the busy notice from the second click.
  EXPECT_EQ(messages_->shown.size(), 2u) << "the late end is reported nowhere";
  EXPECT_EQ(timer.size(), 2u);
  ProcessValues::Get().StartAutoSynchro = false;
  ProcessValues::Get().UseClientAutoSynchro = true;
}

TEST_F(DialogTest, MessagesWithoutACaptionOfTheirOwnCarryTheApplicationTitle) {
  const std::string title = "Tavro内部测试用";
  auto lastCaption = [&] { return messages_->captions.empty() ? std::string("<none>") : messages_->captions.back(); };
  {
    SCOPED_TRACE("the repair's database error");
    ListDatabases();
    db_->OnSqlMatching("sysprocesses", fake::SqlRows(fake::MakeRowset({"spid"}, {{Variant(int32_t{61})}})));
    // Errors whose text comes from elsewhere have no caption of their own; this one is the
    // server's. The title expected for it is the service display name from SetUp.
    db_->OnSqlMatching("REPAIR_REBUILD", fake::SqlError("CHECKDB failed."));
    TfrmSQLCheckRehab dlg;
    dlg.bbYesClick();
    EXPECT_EQ(messages_->shown.back(), "CHECKDB failed.");
    EXPECT_EQ(lastCaption(), title);
  }
  {
    SCOPED_TRACE("the log viewer's unreadable log");
    // The folder does not exist, so reading the log fails while the dialog is being constructed
    // and the message is already there afterwards.
    folder_.PutConfig("SQLDataPath=" + (folder_.path() / "nothing").string() + "\n");
    TfrmDizoRUDLog dlg;
    EXPECT_NE(messages_->shown.back().find("Cannot open file"), std::string::npos);
    EXPECT_EQ(lastCaption(), title);
  }
  {
    SCOPED_TRACE("the timed shutdown's bad time");
    folder_.PutConfig("ShutDownTime=25:99\n");
    // The shutdown window is modal and would block the call below, so it is closed from inside its
    // own loop. The complaint about the time must quote the unusable value.
    QTimer::singleShot(0, [] {
      if (QWidget* w = QApplication::activeModalWidget()) w->close();
    });
    ShowAutoShutDown(0);
    EXPECT_NE(messages_->shown.back().find("25:99"), std::string::npos);
    EXPECT_EQ(lastCaption(), title);
  }
}

TEST_F(DialogTest, MobileListStaysEmptyWhenTheServerCannotBeReached) {
  db_->RefuseConnect();
  TfrmSelectMobileDB dlg;
  // With the server out of reach not even the blank entry is added, and the dialog opens without a
  // message.
  EXPECT_EQ(dlg.cbDataBaseList->count(), 0);
  EXPECT_TRUE(messages_->shown.empty());
}

TEST_F(DialogTest, ErrorLogShowsTheDecodedFileOrTheVersionNote) {
  {
    TfrmDizoRUDLog dlg;
    EXPECT_EQ(dlg.memLog->toPlainText(), Q(kNoErrorLogText));
  }
  const fs::path sql = folder_.path() / "mssql";
  // A log in UTF-16, marked by the first two bytes. The length is given explicitly because the
  // text contains zero bytes: 2 for the mark, 6 for the three letters and 4 for the two Chinese
  // characters make 12.
  testing::WriteFile(sql / "LOG" / "ERRORLOG", std::string("\xFF\xFE" "S\x00" "Q\x00" "L\x00" "\x2F\x54\xA8\x52", 12));
  folder_.PutConfig("SQLDataPath=" + sql.string() + "\n");
  {
    TfrmDizoRUDLog dlg;
    EXPECT_EQ(dlg.memLog->toPlainText(), Q("SQL启动"));
  }
  // The private instance in use: its own folder's log.
  const fs::path own = folder_.path() / "private";
  // This log has no such mark and is plain text, so the viewer must recognise both kinds. Both
  // folders are configured, and UsePrivateInstance decides which one is read.
  testing::WriteFile(own / "LOG" / "ERRORLOG", "private instance started");
  folder_.PutConfig("SQLDataPath=" + sql.string() + "\nPrivateInstanceDataPath=" + own.string() + "\n");
  ProcessValues::Get().UsePrivateInstance = true;
  TfrmDizoRUDLog dlg;
  EXPECT_EQ(dlg.memLog->toPlainText(), "private instance started");
}

TEST_F(DialogTest, TimedShutdownWindowStartsStopsAndRemembersTheDailySwitch) {
  folder_.PutConfig("ShutDownTime=22:30:00\n");
  // Mode 1 starts the countdown without opening a window. Called twice, it must still leave one
  // countdown with one timer.
  ShowAutoShutDown(1);
  ShowAutoShutDown(1);
  ASSERT_TRUE(AutoShutDownExists());
  EXPECT_TRUE(AutoShutDown().Running());
  EXPECT_EQ(main_.ActiveTimerCount(), 1u);

  // The window opened below finds the countdown already running, so it offers to stop it and locks
  // the time. The interval while the window is open differs from the one used when it is closed.
  QTimer::singleShot(0, [] {
    auto* w = dynamic_cast<TfrmAutoShutDown*>(QApplication::activeModalWidget());
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->btnStart->text(), Q("停止"));
    EXPECT_FALSE(w->TimePicker->isEnabled());
    EXPECT_EQ(w->TimePicker->time(), QTime(22, 30, 0));
    EXPECT_EQ(AutoShutDown().Interval(), kShownInterval);
    w->btnStart->click();  // stop
    EXPECT_EQ(w->btnStart->text(), Q("启动"));
    EXPECT_TRUE(w->TimePicker->isEnabled());
    w->cbxAutoStart->setChecked(true);
    w->bbExit->click();
  });
  ShowAutoShutDown(0);
  // A countdown that is stopped when the window closes is thrown away. In the second round it is
  // started before leaving, so it survives, runs at the other interval and has its time stored.
  EXPECT_FALSE(AutoShutDownExists());  // stopped, so released
  EXPECT_EQ(Config("AutoShutDown"), "True");

  QTimer::singleShot(0, [] {
    auto* w = dynamic_cast<TfrmAutoShutDown*>(QApplication::activeModalWidget());
    ASSERT_NE(w, nullptr);
    w->TimePicker->setTime(QTime(7, 0, 0));
    w->btnStart->click();  // start
    w->bbExit->click();
  });
  ShowAutoShutDown(0);
  ASSERT_TRUE(AutoShutDownExists());
  EXPECT_TRUE(AutoShutDown().Running());
  EXPECT_EQ(AutoShutDown().Interval(), kArmedInterval);
  EXPECT_EQ(Config("ShutDownTime"), "07:00:00");
}

}  // namespace
}  // namespace quor::console
