/*
 * Drives the SMS list windows, their record editors and the new-message pop-up against an SmsStore
 * in a temporary program folder, checking both what the widgets show and what the store holds
 * afterwards. The list tests put records in the store, call LoadList to bring them into the grid
 * and trigger tool bar actions by caption. Questions go to a scripted dialog that the fixture
 * installs, so no test waits for a user.
 */
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>
#include <QToolBar>

#include <memory>

#include <gtest/gtest.h>

#include "platform/dialog/MessageDialog.h"
#include "sms/service/SmsGateway.h"
#include "sms/service/SmsStore.h"
#include "sms/windows/PopupNewNote.h"
#include "sms/windows/SmsLists.h"
#include "tests/support/TempProgramFolder.h"
#include "ui/widgets/StringExGrid.h"
#include "ui/widgets/tests/TestApp.h"

namespace quor::sms {
namespace {

// Gives the preset answer to each request and keeps "caption|text", so a test can change the
// answer between two clicks and check the wording.
class AnsweringDialog : public MessageDialog {
 public:
  MessageAnswer Show(const MessageRequest& r) override {
    asked.push_back(r.caption + "|" + r.text);
    return answer;
  }
  MessageAnswer answer = MessageAnswer::Yes;
  std::vector<std::string> asked;
};

// Member order matters: store takes its path from folder, and dialog exists before the constructor
// body installs it. The destructor uninstalls it before the members go.
class SmsListsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ui::App(); }
  SmsListsTest() { SetMessageDialog(dialog); }
  ~SmsListsTest() override { SetMessageDialog(nullptr); }

  quor::testing::TempProgramFolder folder;
  SmsStore store{folder.path() / "Data" / kSmsStoreFileName};
  std::shared_ptr<AnsweringDialog> dialog = std::make_shared<AnsweringDialog>();
};

TEST_F(SmsListsTest, RowCountsFollowTheTables) {
  for (int i = 0; i < 3; ++i) {
    store.AddCommand({0, "C" + std::to_string(i), "select 1", ""});
    store.AddPhone({0, "P" + std::to_string(i), "1380000000" + std::to_string(i)});
    store.AddReceived("1380000000" + std::to_string(i), "m", "2026-12-26 10:00:00");
  }
  TfrmNoteChangeList commands(&store);
  TfrmReceiveNoteList received(&store);
  TfrmPhoneLimitList phones(&store);
  commands.LoadList();
  received.LoadList();
  phones.LoadList();
  // Three records do not fill these grids, so each list shows its own larger number of rows.
  EXPECT_EQ(commands.MainGrid()->Grid().RowCount(), 15);
  EXPECT_EQ(received.MainGrid()->Grid().RowCount(), 18);
  EXPECT_EQ(phones.MainGrid()->Grid().RowCount(), 14);
  // 27 more phones make 30, and with the heading row the grid has 31. They share one name and
  // number, so duplicates keep rows of their own.
  for (int i = 3; i < 30; ++i) store.AddPhone({0, "P", "1"});
  phones.LoadList();
  EXPECT_EQ(phones.MainGrid()->Grid().RowCount(), 31);

  const grid::TStringExGrid& g = commands.MainGrid()->Grid();
  EXPECT_EQ(commands.windowTitle(), QStringLiteral("短信互动"));
  // The arguments are column, then row. Row 0 is the heading, so row 2 is the second command, C1.
  EXPECT_EQ(g.GetCellByColIndex(1, 2), "C1");
  EXPECT_EQ(g.GetCellByColIndex(2, 2), "select 1");
  // The linked grid holds the record's id in the same row, which ties a visible row to its store
  // record.
  EXPECT_EQ(g.LinkGrid()->GetCellByColIndex(1, 2), std::to_string(store.Commands()[1].id));
  EXPECT_EQ(g.GetCell(1, 0), "命令字");
}

TEST_F(SmsListsTest, ToolBarsHoldTheirCommands) {
  TfrmReceiveNoteList received(&store);
  QStringList names;
  // Separators become "|", so one string checks order and grouping together.
  for (QAction* a : received.Toolbar()->actions()) names << (a->isSeparator() ? "|" : a->text());
  EXPECT_EQ(names.join(" "), QStringLiteral("删除 清空 | 查找 过滤 | 导出 | 退出"));
  TfrmPhoneLimitList phones(&store);
  EXPECT_NE(phones.Tool("增加"), nullptr);
  EXPECT_EQ(phones.Tool("清空"), nullptr);
}

TEST_F(SmsListsTest, EditNeedsACurrentRecord) {
  TfrmPhoneLimitList phones(&store);
  std::vector<int> opened;
  // Replaces the opening of an editor window with a record of the mode: 1 adds, 2 edits.
  phones.OpenEditor = [&](int mode) { opened.push_back(mode); };
  phones.LoadList();
  phones.MainGrid()->Grid().SetRow(1);  // an empty row
  phones.Tool("修改")->trigger();
  EXPECT_TRUE(opened.empty());
  phones.Tool("增加")->trigger();
  EXPECT_EQ(opened, std::vector<int>{1});
  store.AddPhone({0, "老王", "13812345678"});
  phones.LoadList();
  phones.MainGrid()->Grid().SetRow(1);
  phones.Tool("修改")->trigger();
  EXPECT_EQ(opened, (std::vector<int>{1, 2}));
}

TEST_F(SmsListsTest, DeleteAsksAndMovesUp) {
  store.AddPhone({0, "A", "1"});
  store.AddPhone({0, "B", "2"});
  TfrmPhoneLimitList phones(&store);
  phones.LoadList();
  grid::TStringExGrid& g = phones.MainGrid()->Grid();
  g.SetRow(2);
  // After the refusal the row is not set again, so the second click also relies on row 2 staying
  // current.
  dialog->answer = MessageAnswer::No;
  phones.Tool("删除")->trigger();
  EXPECT_EQ(store.Phones().size(), 2u);
  ASSERT_EQ(dialog->asked.size(), 1u);
  EXPECT_EQ(dialog->asked[0], "提示|确定要删除当前记录吗？");
  dialog->answer = MessageAnswer::Yes;
  phones.Tool("删除")->trigger();
  ASSERT_EQ(store.Phones().size(), 1u);
  EXPECT_EQ(store.Phones()[0].name, "A");
  EXPECT_EQ(g.Row(), 1);
}

TEST_F(SmsListsTest, ReceivedListClearsAndShowsTheMessage) {
  store.AddReceived("13812345678", "你好", "2026-12-26 10:00:00");
  TfrmReceiveNoteList received(&store);
  received.LoadList();
  std::string shown;
  SmsGateway::SetNewSmsPopup([&](const std::string& phone, const std::string& text) { shown = phone + "|" + text; });
  received.MainGrid()->Grid().SetRow(1);
  received.MainGrid()->Grid().OnDblClick();
  EXPECT_EQ(shown, "13812345678|你好");
  // The handler is set on the class, not on an object, and refers to the local variable shown, so
  // it must be removed before the test ends.
  SmsGateway::SetNewSmsPopup(nullptr);

  dialog->answer = MessageAnswer::No;
  received.Tool("清空")->trigger();
  EXPECT_EQ(store.Received().size(), 1u);
  EXPECT_EQ(dialog->asked.back(), "清除 记录|确定要清除所有记录吗？");
  dialog->answer = MessageAnswer::Yes;
  received.Tool("清空")->trigger();
  EXPECT_TRUE(store.Received().empty());
  // The test does not call LoadList here: clearing has to refresh the grid by itself.
  EXPECT_EQ(received.MainGrid()->Grid().GetCellByColIndex(1, 1), "");
}

TEST_F(SmsListsTest, EditorsAddAndStore) {
  {
    TfrmNoteChangeEdit add(&store, 1, 0);
    add.edtGetCmd()->setText("KC");
    add.edtSqlCmd()->setPlainText("select LongName, TotalValue from AAAAAFT");
    add.btOkClick();
  }
  ASSERT_EQ(store.Commands().size(), 1u);
  // The store assigns the id; mode 2 with this id opens the same record, while adding passes 0.
  const int64_t id = store.Commands()[0].id;
  {
    TfrmNoteChangeEdit edit(&store, 2, id);
    EXPECT_EQ(edit.edtGetCmd()->text(), "KC");
    edit.edtMemo()->setText("库存");
    edit.btOkClick();
  }
  EXPECT_EQ(store.Commands()[0].memo, "库存");
  {
    TfrmPhoneLimitEdit add(&store, 1, 0);
    add.edtname()->setText("");  // not validated: stored as it is
    add.btOkClick();
  }
  EXPECT_EQ(store.Phones().size(), 1u);
}

TEST_F(SmsListsTest, EnterMovesThroughTheCommandEditor) {
  TfrmNoteChangeEdit edit(&store, 1, 0);
  edit.show();
  edit.edtSqlCmd()->setFocus();
  // Sent straight to the widgets, the key press does not depend on which window the desktop has
  // made active.
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(edit.edtSqlCmd(), &enter);
  EXPECT_TRUE(edit.edtSqlCmd()->toPlainText().isEmpty());  // no line break typed
  EXPECT_EQ(edit.focusWidget(), edit.edtMemo());
  QApplication::sendEvent(edit.edtMemo(), &enter);
  EXPECT_EQ(store.Commands().size(), 1u);  // the remark field's Enter confirms
}

}  // namespace
}  // namespace quor::sms

namespace quor::sms {
namespace {

TEST_F(SmsListsTest, PopupShowsTheMessageAndClosesItself) {
  // QPointer turns null when its object is destroyed, which lets the last check see the deletion.
  QPointer<TfrmPopupNewNote> popup = new TfrmPopupNewNote("13812345678", "今晚开会");
  popup->show();
  EXPECT_EQ(popup->windowTitle(), QStringLiteral("您有新短信了"));
  EXPECT_EQ(popup->PhoneField()->text(), "13812345678");
  EXPECT_EQ(popup->Memo()->toPlainText(), QStringLiteral("今晚开会"));
  EXPECT_TRUE(popup->CloseTimer()->isActive());
  EXPECT_EQ(popup->CloseTimer()->interval(), 3000);
  // Fires the timer's signal at once instead of waiting out the 3000 ms.
  QMetaObject::invokeMethod(popup->CloseTimer(), "timeout", Qt::DirectConnection);
  // No event loop runs here, so the deletion posted by closing must be delivered by hand.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(popup.isNull());  // a closed pop-up frees itself
}

}  // namespace
}  // namespace quor::sms
