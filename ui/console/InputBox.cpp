/*
 * Shows a modal box with one line of text and hands back what was typed plus whether it was
 * confirmed. ShowInputBox fills the widgets, runs the dialog and reads the edit and Confirmed
 * afterwards. Both buttons end in close(), so Confirmed, set before closing, is what tells the two
 * outcomes apart.
 */
#include "ui/console/InputBox.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/console/ConsoleUi.h"

namespace quor::console {

Tinput_box::Tinput_box(QWidget* parent) : QDialog(parent) {
  resize(229, 77);
  auto* layout = new QVBoxLayout(this);
  Label1 = new QLabel(this);
  Edit1 = new QLineEdit(this);
  // The limit also cuts a longer starting text, so ShowInputBox can return a shortened one.
  Edit1->setMaxLength(120);
  ok_button = new QPushButton(Q("确认"), this);
  cancel_button = new QPushButton(Q("取消"), this);
  layout->addWidget(Label1);
  layout->addWidget(Edit1);
  layout->addLayout(ButtonRow({ok_button, cancel_button}));
  // Without auto-default, Enter presses neither button; the event filter on the edit decides what
  // it does.
  ok_button->setAutoDefault(false);
  cancel_button->setAutoDefault(false);
  Edit1->installEventFilter(this);
  connect(ok_button, &QPushButton::clicked, this, [this] { ok_buttonClick(); });
  connect(cancel_button, &QPushButton::clicked, this, [this] { cancel_buttonClick(); });
}

void Tinput_box::ok_buttonClick() {
  Confirmed = 1;
  close();
}

bool Tinput_box::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Edit1 && event->type() == QEvent::KeyPress) {
    int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      ok_buttonClick();
      // Returning true swallows the key, so QDialog does not handle it a second time.
      return true;
    }
    if (key == Qt::Key_Escape) {
      close();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void Tinput_box::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  Edit1->setFocus();
}

int ShowInputBox(int mode, const std::string& caption, const std::string& prompt, std::string& text) {
  Tinput_box box;
  box.setWindowTitle(Q(caption));
  box.Label1->setText(Q(prompt));
  box.Edit1->setText(Q(text));
  if (mode == 1) box.cancel_button->hide();
  if (mode == 2) box.cancel_button->show();
  box.exec();
  text = S(box.Edit1->text());
  return box.Confirmed;
}

}  // namespace quor::console
