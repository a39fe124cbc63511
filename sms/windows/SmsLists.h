// The three lists of the local SMS database (commands, received messages, permitted phones) and
// the two editors, each over the string grid with a tool bar.
#pragma once

#include <QDialog>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

class QAction;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolBar;

namespace quor::ui {
class TStringExGrid;
}

namespace quor::sms {

class SmsStore;

// A list window: the grid "MainGrid" (its link grid holds each row's ID) under a tool bar.
class SmsListWindow : public QDialog {
 public:
  struct Column {
    const char* title;
    int width;
  };
  // The grid's first column is the order number; the others hold the record's contents.
  SmsListWindow(SmsStore* store, const char* caption, int width, int height, const char* table, int minimumRows,
                std::vector<Column> columns, const std::vector<const char*>& tools, QWidget* parent);

  ui::TStringExGrid* MainGrid() const { return grid_; }
  QToolBar* Toolbar() const { return toolbar_; }
  QAction* Tool(const std::string& caption) const;
  // The ID of the record at the grid's current row; empty when none.
  std::string CurrentId() const;
  // Reloads the whole table; errors are shown.
  void LoadList();

  // Editors open through these, so tests can drive them; by default they show the window's editor.
  std::function<void(int mode)> OpenEditor;

 protected:
  // Record k (from 1): its ID and its contents in logical columns 1, 2, 3.
  virtual std::vector<std::pair<int64_t, std::vector<std::string>>> ReadRecords() = 0;
  void Add();
  void Edit();
  void Delete(const char* questionCaption);
  void showEvent(QShowEvent* e) override;

  SmsStore* store_;
  std::string table_;

 private:
  int minimumRows_;
  ui::TStringExGrid* grid_;
  QToolBar* toolbar_;
  std::map<std::string, QAction*> tools_;
};

class TfrmNoteChangeList : public SmsListWindow {
 public:
  explicit TfrmNoteChangeList(SmsStore* store, QWidget* parent = nullptr);

 protected:
  std::vector<std::pair<int64_t, std::vector<std::string>>> ReadRecords() override;
};

class TfrmReceiveNoteList : public SmsListWindow {
 public:
  explicit TfrmReceiveNoteList(SmsStore* store, QWidget* parent = nullptr);
  void ClearAll();  // "清空"

 protected:
  std::vector<std::pair<int64_t, std::vector<std::string>>> ReadRecords() override;
};

class TfrmPhoneLimitList : public SmsListWindow {
 public:
  explicit TfrmPhoneLimitList(SmsStore* store, QWidget* parent = nullptr);

 protected:
  std::vector<std::pair<int64_t, std::vector<std::string>>> ReadRecords() override;
};

class TfrmNoteChangeEdit : public QDialog {
 public:
  // mode 1 adds a command, mode 2 edits the one with this ID.
  TfrmNoteChangeEdit(SmsStore* store, int mode, int64_t id, QWidget* parent = nullptr);
  QLineEdit* edtGetCmd() const { return command_; }
  QPlainTextEdit* edtSqlCmd() const { return statement_; }
  QLineEdit* edtMemo() const { return memo_; }
  QPushButton* btOk() const { return ok_; }
  void btOkClick();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  SmsStore* store_;
  int mode_;
  int64_t id_;
  QLineEdit* command_;
  QPlainTextEdit* statement_;
  QLineEdit* memo_;
  QPushButton* ok_;
};

class TfrmPhoneLimitEdit : public QDialog {
 public:
  TfrmPhoneLimitEdit(SmsStore* store, int mode, int64_t id, QWidget* parent = nullptr);
  QLineEdit* edtname() const { return name_; }
  QLineEdit* edtTele() const { return phone_; }
  void btOkClick();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  SmsStore* store_;
  int mode_;
  int64_t id_;
  QLineEdit* name_;
  QLineEdit* phone_;
  QPushButton* ok_;
};

// The console's entry points over the process's gateway; each shows its window modally.
int ShowNoteChangeList();
int ShowReceiveNoteList();
int ShowPhoneLimitList();

}  // namespace quor::sms
