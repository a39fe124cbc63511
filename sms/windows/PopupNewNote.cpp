/*
 * Shows a received message in a small window that stays on top and deletes itself when closed. The
 * hook set by InstallNewSmsPopup hands each message to the main thread, where the window is built
 * and shown.
 */
#include "sms/windows/PopupNewNote.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/dispatch/MainThread.h"
#include "sms/service/SmsGateway.h"

namespace quor::sms {

TfrmPopupNewNote::TfrmPopupNewNote(const std::string& phone, const std::string& text)
    : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("您有新短信了"));
  setFixedSize(294, 229);
  auto* layout = new QVBoxLayout(this);
  phone_ = new QLineEdit(QString::fromStdString(phone), this);
  phone_->setReadOnly(true);
  memo_ = new QPlainTextEdit(QString::fromStdString(text), this);
  memo_->setReadOnly(true);
  layout->addWidget(phone_);
  layout->addWidget(memo_);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    // QRect's right() is left + width - 1, hence the + 1: with right() at 1919 the window starts
    // at 1626 and ends flush at 1919.
    move(area.right() - width() + 1, area.bottom() - height() + 1);
  }
  timer_ = new QTimer(this);
  timer_->setSingleShot(true);
  timer_->setInterval(3000);
  connect(timer_, &QTimer::timeout, this, &QWidget::close);
}

void TfrmPopupNewNote::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // Counting starts on showing, not on construction.
  timer_->start();
}

void ShowNewSmsPopupWindow(const std::string& phone, const std::string& text) {
  (new TfrmPopupNewNote(phone, text))->show();
}

void InstallNewSmsPopup() {
  SmsGateway::SetNewSmsPopup([](const std::string& phone, const std::string& text) {
    // Captured by value, because the references may be gone when the posted task runs.
    GetMainThread().Post([phone, text] { ShowNewSmsPopupWindow(phone, text); });
  });
}

}  // namespace quor::sms
