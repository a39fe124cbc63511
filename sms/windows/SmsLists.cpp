/*
 * Shows the three tables of the SMS store in grid windows and edits two of them in small dialogs.
 * SmsListWindow does the common work: it builds the tool bar and grid, and LoadList fills them
 * from the ReadRecords of the derived class. Each record's ID goes into the link grid at the same
 * row, and CurrentId reads it back for editing and deleting. The derived constructors connect the
 * delete tools and, where rows can be edited, replace OpenEditor with their own dialog. The list
 * is read again after each change, and a null store turns into an exception through Required.
 */
#include "sms/windows/SmsLists.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>

#include "platform/dialog/MessageDialog.h"
#include "platform/text/Text.h"
#include "sms/service/SmsGateway.h"
#include "sms/service/SmsStore.h"
#include "ui/widgets/StringExGrid.h"

namespace quor::sms {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

void ShowError(const std::exception& e) { ShowMessage(e.what(), "错误", MessageIcon::Error); }

// True for every answer but No, so the callers go on unless the user explicitly refuses.
bool NotAnsweredNo(const char* text, const char* caption) {
  return ShowMessage(text, caption, MessageIcon::Warning, MessageButtons::YesNo) != MessageAnswer::No;
}

// Turns a null store into an exception, so that callers report it through the same catch blocks as
// a database error.
SmsStore& Required(SmsStore* store) {
  if (!store) throw std::runtime_error("短信数据库无法打开");
  return *store;
}

// Accepts both the main Return key and the keypad's Enter. The type is tested first because the
// cast to QKeyEvent is valid only for key events.
bool IsEnter(QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  const int key = static_cast<QKeyEvent*>(event)->key();
  return key == Qt::Key_Return || key == Qt::Key_Enter;
}

// An empty or non-numeric text gives 0, as does a number too large for stoll. The editors
// therefore receive 0 when the grid has no current record.
int64_t IdOf(const std::string& text) {
  try {
    return std::stoll(text);
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace

// ---- the list window ----

SmsListWindow::SmsListWindow(SmsStore* store, const char* caption, int width, int height, const char* table,
                             int minimumRows, std::vector<Column> columns, const std::vector<const char*>& tools,
                             QWidget* parent)
    : QDialog(parent), store_(store), table_(table), minimumRows_(minimumRows) {
  setWindowTitle(QString::fromUtf8(caption));
  setFixedSize(width, height);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  toolbar_ = new QToolBar(QStringLiteral("功能按钮窗口"), this);
  toolbar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  // The button that shows the items a narrow tool bar cannot hold.
  if (auto* more = toolbar_->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button")))
    more->setToolTip(QStringLiteral("更多功能..."));
  layout->addWidget(toolbar_);

  // Each caption passed in the tools list needs an entry here, because at() below throws for one
  // that is missing.
  static const std::map<std::string, QStyle::StandardPixmap> kIcons = {
      {"增加", QStyle::SP_FileDialogNewFolder}, {"修改", QStyle::SP_FileDialogDetailedView},
      {"删除", QStyle::SP_TrashIcon},          {"清空", QStyle::SP_DialogDiscardButton},
      {"查找", QStyle::SP_FileDialogContentsView}, {"过滤", QStyle::SP_FileDialogListView},
      {"导出", QStyle::SP_DialogSaveButton},    {"退出", QStyle::SP_DialogCloseButton}};
  for (const char* tool : tools) {
    const std::string name = tool;
    QAction* a = toolbar_->addAction(style()->standardIcon(kIcons.at(name)), QString::fromUtf8(tool));
    // The caption is also the key by which on() and Tool() find the action, so a renamed button
    // must be renamed in those calls too.
    tools_[name] = a;
    if (name == "删除" || name == "清空" || name == "过滤" || name == "导出") toolbar_->addSeparator();
  }
  // "删除" is followed by "清空" in the received list: one separator after the pair.
  if (tools_.count("清空")) {
    const auto actions = toolbar_->actions();
    // In the received list the bar starts as 删除, separator, 清空, separator; dropping the first
    // separator leaves the pair together. The loop walks a copy of the action list, so removing
    // one from the tool bar does not disturb it.
    for (int i = 0; i + 1 < actions.size(); ++i)
      if (actions[i] == tools_["删除"] && actions[i + 1]->isSeparator()) {
        toolbar_->removeAction(actions[i + 1]);
        break;
      }
  }

  grid_ = new ui::TStringExGrid(this);
  grid_->setObjectName(QStringLiteral("MainGrid"));
  layout->addWidget(grid_);
  grid::TStringExGrid& g = grid_->Grid();
  g.Name = "MainGrid";
  g.ParentFormCaption = caption;
  // LoadList and CurrentId depend on the link grid: without it no ID is stored, and editing and
  // deleting find no record.
  g.SetCreateLinkGrid(true);
  g.SetColCount(static_cast<int>(columns.size()));
  g.SetFixedRows(1);
  g.SetFixedCols(0);
  // The count includes the heading row, so a minimum of 15 leaves 14 rows for records.
  g.SetRowCount(minimumRows_);
  for (int c = 0; c < static_cast<int>(columns.size()); ++c) {
    g.SetCell(c, 0, columns[static_cast<size_t>(c)].title);
    g.GridCols()[c].SetWidth(columns[static_cast<size_t>(c)].width);
  }
  // Column 0 numbers the rows itself, which is why LoadList puts the contents in from column 1 on.
  g.GridCols()[0].SetDataTypePro(grid::TDataTypePro::dpOrderNo);
  g.GridCols()[0].SetReadOnly(true);
  g.SetOptions(static_cast<grid::TGridOptions>(grid::goFixedVertLine | grid::goFixedHorzLine | grid::goVertLine |
                                               grid::goHorzLine | grid::goRowSelect | grid::goColSizing |
                                               grid::goColMoving | grid::goEditing));
  g.SortOptions.CanSort = true;
  g.SortOptions.SortCaseSensitive = false;
  g.AutoColWidth = true;

  // A harmless default, since calling an empty std::function would throw. The received list keeps
  // it, as it has no editor.
  OpenEditor = [](int) {};
  // Connects a tool only if this window has it. Deleting and clearing are left to the derived
  // constructors, whose handlers differ.
  auto on = [this](const char* name, std::function<void()> action) {
    if (auto it = tools_.find(name); it != tools_.end()) connect(it->second, &QAction::triggered, this, std::move(action));
  };
  on("增加", [this] { Add(); });
  on("修改", [this] { Edit(); });
  on("查找", [this] { grid_->Grid().FindInGrid(); });
  on("过滤", [this] { grid_->Grid().FilterRows(false, ""); });
  on("导出", [this] {
    try {
      grid_->Grid().ExportToExcel("", "");
    } catch (const std::exception& e) {
      ShowError(e);
    }
  });
  on("退出", [this] { close(); });
}

// Null when the window has no such tool.
QAction* SmsListWindow::Tool(const std::string& caption) const {
  auto it = tools_.find(caption);
  return it == tools_.end() ? nullptr : it->second;
}

// Row 0 is the heading, so a current row below 1 means no record. A row with a blank ID cell also
// gives an empty result, which Edit and Delete take as nothing to do.
std::string SmsListWindow::CurrentId() const {
  const grid::TStringExGrid& g = grid_->Grid();
  if (!g.LinkGrid() || g.Row() < 1) return {};
  return std::string(TrimBlanks(g.LinkGrid()->GetCellByColIndex(1, g.Row())));
}

// Clears first, so an empty table or a failed read leaves no old rows behind. Record k, counted
// from 0, goes to row k + 1 under the heading. With a minimum of 15, 3 records still give 15 rows,
// while 20 records give 21.
void SmsListWindow::LoadList() {
  grid::TStringExGrid& g = grid_->Grid();
  g.ClearRows();
  try {
    const auto records = ReadRecords();
    if (records.empty()) return;
    g.SetRowCount(std::max(minimumRows_, static_cast<int>(records.size()) + 1));
    // The link grid must have as many rows as the main grid before the IDs are written into it.
    if (g.LinkGrid()) g.LinkGrid()->SetRowCount(g.RowCount());
    for (size_t k = 0; k < records.size(); ++k) {
      const int row = static_cast<int>(k) + 1;
      const auto& [id, values] = records[k];
      // Addresses columns by logical index, because the user may drag columns to other places
      // (goColMoving).
      for (size_t c = 0; c < values.size(); ++c) g.SetCellByColIndex(static_cast<int>(c) + 1, row, values[c]);
      if (g.LinkGrid()) g.LinkGrid()->SetCellByColIndex(1, row, std::to_string(id));
    }
  } catch (const std::exception& e) {
    ShowError(e);
  }
}

void SmsListWindow::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // Reads on each showing; the constructor cannot do it, since ReadRecords is still pure virtual
  // there.
  LoadList();
}

void SmsListWindow::Add() {
  // Mode 1 adds and mode 2 edits. OpenEditor reports no result, so the list is reloaded even if
  // the dialog was cancelled.
  OpenEditor(1);
  LoadList();
}

void SmsListWindow::Edit() {
  if (CurrentId().empty()) return;
  OpenEditor(2);
  LoadList();
}

// The ID is taken before the question is asked, so the answer applies to the record that was
// current then. A failed deletion is shown and leaves the list and selection alone.
void SmsListWindow::Delete(const char* questionCaption) {
  const std::string id = CurrentId();
  if (id.empty() || !NotAnsweredNo("确定要删除当前记录吗？", questionCaption)) return;
  try {
    Required(store_).DeleteRow(table_, IdOf(id));
  } catch (const std::exception& e) {
    ShowError(e);
    return;
  }
  LoadList();
  grid::TStringExGrid& g = grid_->Grid();
  // Moves the selection up one row, from 5 to 4 for example; at row 1 it stays, so it never lands
  // on the heading.
  if (g.Row() > 1) g.SetRow(g.Row() - 1);
}

// ---- the three lists ----

TfrmNoteChangeList::TfrmNoteChangeList(SmsStore* store, QWidget* parent)
    : SmsListWindow(store, "短信互动", 540, 392, "短信命令", 15,
                    {{"编号", 42}, {"命令字", 64}, {"获取方法", 340}, {"备注", 64}},
                    {"增加", "修改", "删除", "查找", "过滤", "导出", "退出"}, parent) {
  connect(Tool("删除"), &QAction::triggered, this, [this] { Delete("提示"); });
  MainGrid()->Grid().OnDblClick = [this] { Edit(); };
  // exec() blocks until the editor closes, so the reload in Add or Edit sees its result. When
  // adding, the ID is merely that of the current row, and the editor loads nothing from it.
  OpenEditor = [this](int mode) {
    TfrmNoteChangeEdit editor(store_, mode, IdOf(CurrentId()), this);
    editor.exec();
  };
}

std::vector<std::pair<int64_t, std::vector<std::string>>> TfrmNoteChangeList::ReadRecords() {
  std::vector<std::pair<int64_t, std::vector<std::string>>> out;
  // The order of the values must match the column titles given to the constructor, starting with
  // the second. An exception from the store is left to LoadList.
  for (const SmsCommandRow& r : Required(store_).Commands()) out.push_back({r.id, {r.word, r.statement, r.memo}});
  return out;
}

TfrmReceiveNoteList::TfrmReceiveNoteList(SmsStore* store, QWidget* parent)
    : SmsListWindow(store, "接收短信管理", 598, 435, "接收短信", 18,
                    {{"序号", 42}, {"手机号码", 119}, {"接收时间", 144}, {"信息内容", 260}},
                    {"删除", "清空", "查找", "过滤", "导出", "退出"}, parent) {
  connect(Tool("删除"), &QAction::triggered, this, [this] { Delete("删除 记录"); });
  connect(Tool("清空"), &QAction::triggered, this, [this] { ClearAll(); });
  // Shows the message again through the gateway's pop-up hook. Column 1 is the sender and column 3
  // the text, with the time between them; a row without a sender is ignored.
  MainGrid()->Grid().OnDblClick = [this] {
    grid::TStringExGrid& g = MainGrid()->Grid();
    const std::string phone = g.GetCellByColIndex(1, g.Row());
    if (!phone.empty()) SmsGateway::ShowNewSmsPopup(phone, g.GetCellByColIndex(3, g.Row()));
  };
}

// Unlike Delete, this reloads the list after a failure as well.
void TfrmReceiveNoteList::ClearAll() {
  if (!NotAnsweredNo("确定要清除所有记录吗？", "清除 记录")) return;
  try {
    Required(store_).DeleteAllReceived();
  } catch (const std::exception&) {
    // an error here is ignored; the reload shows what is left
  }
  LoadList();
}

std::vector<std::pair<int64_t, std::vector<std::string>>> TfrmReceiveNoteList::ReadRecords() {
  std::vector<std::pair<int64_t, std::vector<std::string>>> out;
  for (const ReceivedSmsRow& r : Required(store_).Received()) out.push_back({r.id, {r.sender, r.received, r.text}});
  return out;
}

TfrmPhoneLimitList::TfrmPhoneLimitList(SmsStore* store, QWidget* parent)
    : SmsListWindow(store, "手机权限管理", 421, 370, "手机权限", 14, {{"序号", 42}, {"姓名", 145}, {"手机号码", 204}},
                    {"增加", "修改", "删除", "查找", "过滤", "导出", "退出"}, parent) {
  connect(Tool("删除"), &QAction::triggered, this, [this] { Delete("提示"); });
  MainGrid()->Grid().OnDblClick = [this] { Edit(); };
  // Works like the command list's editor, with the permitted phone's ID.
  OpenEditor = [this](int mode) {
    TfrmPhoneLimitEdit editor(store_, mode, IdOf(CurrentId()), this);
    editor.exec();
  };
}

std::vector<std::pair<int64_t, std::vector<std::string>>> TfrmPhoneLimitList::ReadRecords() {
  std::vector<std::pair<int64_t, std::vector<std::string>>> out;
  for (const PermittedPhoneRow& r : Required(store_).Phones()) out.push_back({r.id, {r.name, r.phone}});
  return out;
}

// ---- the editors ----

TfrmNoteChangeEdit::TfrmNoteChangeEdit(SmsStore* store, int mode, int64_t id, QWidget* parent)
    : QDialog(parent), store_(store), mode_(mode), id_(id) {
  setWindowTitle(QStringLiteral("维护短信交互"));
  setWindowFlags(Qt::Dialog | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
  setFixedSize(419, 245);  // a fixed border, with minimise and maximise buttons
  auto* grid = new QGridLayout(this);
  command_ = new QLineEdit(this);
  statement_ = new QPlainTextEdit(this);
  memo_ = new QLineEdit(this);
  ok_ = new QPushButton(QStringLiteral("确定"), this);
  auto* cancel = new QPushButton(QStringLiteral("取消"), this);
  grid->addWidget(new QLabel(QStringLiteral("GET命令"), this), 0, 0);
  grid->addWidget(command_, 0, 1, 1, 2);
  grid->addWidget(new QLabel(QStringLiteral("SQL语句"), this), 1, 0);
  grid->addWidget(statement_, 1, 1, 1, 2);
  grid->addWidget(new QLabel(QStringLiteral("备注说明"), this), 2, 0);
  grid->addWidget(memo_, 2, 1, 1, 2);
  grid->addWidget(ok_, 3, 1);
  grid->addWidget(cancel, 3, 2);
  connect(ok_, &QPushButton::clicked, this, [this] { btOkClick(); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  // The filter sees Enter before the fields do, which is what lets it steer the focus.
  for (QObject* o : {static_cast<QObject*>(command_), static_cast<QObject*>(statement_), static_cast<QObject*>(memo_)})
    o->installEventFilter(this);
  // Only editing loads a record. If the row no longer exists the fields stay blank, and a read
  // error is shown while the dialog still opens.
  if (mode_ == 2 && store_) {
    try {
      if (auto row = store_->Command(id_)) {
        command_->setText(Q(row->word));
        statement_->setPlainText(Q(row->statement));
        memo_->setText(Q(row->memo));
      }
    } catch (const std::exception& e) {
      ShowError(e);
    }
  }
}

// Enter goes from the command to the statement, then to the memo, and from there confirms.
// Returning true consumes the key, so neither the field nor the dialog's default button handles it
// as well.
bool TfrmNoteChangeEdit::eventFilter(QObject* watched, QEvent* event) {
  if (!IsEnter(event)) return QDialog::eventFilter(watched, event);
  if (watched == command_) statement_->setFocus();
  else if (watched == statement_) memo_->setFocus();  // the memo takes no line breaks from the keyboard
  else btOkClick();
  return true;
}

void TfrmNoteChangeEdit::btOkClick() {
  try {
    SmsCommandRow row{id_, S(command_->text()), S(statement_->toPlainText()), S(memo_->text())};
    if (mode_ == 1) {
      Required(store_).AddCommand(row);
    } else {
      try {
        // The row is looked up again before the update, so a command deleted in the meantime is
        // not written. Required has already thrown if the store is null, so the direct use of
        // store_ is valid.
        if (Required(store_).Command(id_)) store_->UpdateCommand(row);
      } catch (const std::exception&) {
        // storing an edited command ignores an error
      }
    }
  } catch (const std::exception& e) {
    ShowError(e);
  }
  // Reached after an error too: the dialog closes in either case, and the caller's reload shows
  // what was stored.
  accept();
}

TfrmPhoneLimitEdit::TfrmPhoneLimitEdit(SmsStore* store, int mode, int64_t id, QWidget* parent)
    : QDialog(parent), store_(store), mode_(mode), id_(id) {
  setWindowTitle(QStringLiteral("手机权限维护"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setFixedSize(317, 157);
  auto* grid = new QGridLayout(this);
  name_ = new QLineEdit(this);
  phone_ = new QLineEdit(this);
  ok_ = new QPushButton(QStringLiteral("确定"), this);
  auto* cancel = new QPushButton(QStringLiteral("取消"), this);
  grid->addWidget(new QLabel(QStringLiteral("名称"), this), 0, 0);
  grid->addWidget(name_, 0, 1, 1, 2);
  grid->addWidget(new QLabel(QStringLiteral("手机号码"), this), 1, 0);
  grid->addWidget(phone_, 1, 1, 1, 2);
  grid->addWidget(ok_, 2, 1);
  grid->addWidget(cancel, 2, 2);
  connect(ok_, &QPushButton::clicked, this, [this] { btOkClick(); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  name_->installEventFilter(this);
  phone_->installEventFilter(this);
  // Follows the command editor: fields are filled only in mode 2, and stay blank if the ID is not
  // found.
  if (mode_ == 2 && store_) {
    try {
      if (auto row = store_->Phone(id_)) {
        name_->setText(Q(row->name));
        phone_->setText(Q(row->phone));
      }
    } catch (const std::exception& e) {
      ShowError(e);
    }
  }
}

// Enter in the name moves to the number; Enter in the number confirms.
bool TfrmPhoneLimitEdit::eventFilter(QObject* watched, QEvent* event) {
  if (!IsEnter(event)) return QDialog::eventFilter(watched, event);
  if (watched == name_) phone_->setFocus();
  else btOkClick();
  return true;
}

// Here an error from an update is shown, just like one from adding, and the dialog then closes. An
// edited row that no longer exists is skipped without a message.
void TfrmPhoneLimitEdit::btOkClick() {
  try {
    PermittedPhoneRow row{id_, S(name_->text()), S(phone_->text())};
    if (mode_ == 1) {
      Required(store_).AddPhone(row);
    } else if (Required(store_).Phone(id_)) {
      store_->UpdatePhone(row);
    }
  } catch (const std::exception& e) {
    ShowError(e);
  }
  accept();
}

// ---- entry points ----

namespace {
// Works for a window class that can be built from a store pointer alone.
template <class Window>
int ShowList() {
  SmsGateway* gateway = SmsGateway::Current();
  // Without a gateway the window still opens: its first LoadList gets the exception from Required,
  // shows it and leaves the grid empty.
  Window window(gateway ? gateway->Store() : nullptr);
  return window.exec();
}
}  // namespace

int ShowNoteChangeList() { return ShowList<TfrmNoteChangeList>(); }
int ShowReceiveNoteList() { return ShowList<TfrmReceiveNoteList>(); }
int ShowPhoneLimitList() { return ShowList<TfrmPhoneLimitList>(); }

}  // namespace quor::sms
