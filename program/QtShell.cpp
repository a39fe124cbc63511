#include "program/QtShell.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>

#include <cstdlib>
#include <cstring>

#include "platform/dispatch/MainThread.h"
#include "platform/dispatch/qt/QtMainThread.h"

namespace quor {

bool HasUsableDisplay() {
  auto set = [](const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
  };
  if (!set("DISPLAY") && !set("WAYLAND_DISPLAY")) return false;
  // A message box nobody can see would wait forever.
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  return !(platform && (std::strcmp(platform, "offscreen") == 0 || std::strcmp(platform, "minimal") == 0));
}

void QtShell::Initialize(bool) {
  // The administration window lives in the tray: hiding it must not end the program.
  if (withWindows_) QApplication::setQuitOnLastWindowClosed(false);
  if (onInitialize_) onInitialize_();
}

// The title is the caption the administration window sets on itself. As Qt's display name it
// would be appended to every other caption ("提示 — ..."), so it goes nowhere else.
void QtShell::SetTitle(const std::string&) {}

void QtShell::SetIcon(const std::string& iconFile) {
  if (withWindows_) QApplication::setWindowIcon(QIcon(QString::fromStdString(iconFile)));
}

int QtShell::RunMessageLoop() { return mainThread_.Exec(); }

namespace {

QMessageBox::StandardButtons ToQt(MessageButtons b) {
  switch (b) {
    case MessageButtons::Ok: return QMessageBox::Ok;
    case MessageButtons::OkCancel: return QMessageBox::Ok | QMessageBox::Cancel;
    case MessageButtons::YesNo: return QMessageBox::Yes | QMessageBox::No;
    case MessageButtons::YesNoCancel: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case MessageButtons::RetryCancel: return QMessageBox::Retry | QMessageBox::Cancel;
    case MessageButtons::AbortRetryIgnore: return QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore;
  }
  return QMessageBox::Ok;
}

QMessageBox::StandardButton ToQt(MessageAnswer a) {
  switch (a) {
    case MessageAnswer::Ok: return QMessageBox::Ok;
    case MessageAnswer::Cancel: return QMessageBox::Cancel;
    case MessageAnswer::Yes: return QMessageBox::Yes;
    case MessageAnswer::No: return QMessageBox::No;
    case MessageAnswer::Retry: return QMessageBox::Retry;
    case MessageAnswer::Abort: return QMessageBox::Abort;
    case MessageAnswer::Ignore: return QMessageBox::Ignore;
    case MessageAnswer::None: break;
  }
  return QMessageBox::NoButton;
}

MessageAnswer FromQt(int b) {
  switch (b) {
    case QMessageBox::Ok: return MessageAnswer::Ok;
    case QMessageBox::Cancel: return MessageAnswer::Cancel;
    case QMessageBox::Yes: return MessageAnswer::Yes;
    case QMessageBox::No: return MessageAnswer::No;
    case QMessageBox::Retry: return MessageAnswer::Retry;
    case QMessageBox::Abort: return MessageAnswer::Abort;
    case QMessageBox::Ignore: return MessageAnswer::Ignore;
    default: return MessageAnswer::Cancel;  // closed without a button
  }
}

QMessageBox::Icon ToQt(MessageIcon i) {
  switch (i) {
    case MessageIcon::None: return QMessageBox::NoIcon;
    case MessageIcon::Information: return QMessageBox::Information;
    case MessageIcon::Warning: return QMessageBox::Warning;
    case MessageIcon::Error: return QMessageBox::Critical;
    case MessageIcon::Question: return QMessageBox::Question;
  }
  return QMessageBox::NoIcon;
}

}  // namespace

MessageAnswer QtMessageDialog::Show(const MessageRequest& r) {
  MessageAnswer answer = EffectiveDefaultAnswer(r.buttons, r.defaultAnswer);
  GetMainThread().InvokeAndWait([&] {
    // The texts break lines with a lone carriage return, which a label does not show as a break.
    QString text = QString::fromStdString(r.text);
    text.replace("\r\n", "\n").replace('\r', '\n');
    QMessageBox box(ToQt(r.icon), QString::fromStdString(r.caption), text, ToQt(r.buttons));
    box.setDefaultButton(ToQt(answer));
    answer = FromQt(box.exec());
  });
  return answer;
}

}  // namespace quor
