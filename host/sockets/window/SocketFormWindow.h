// The administration window of the socket dispatcher: a view over TSocketForm. It is only created
// when a display is there; the dispatcher itself runs without it.
#pragma once

#include <QDialog>

#include <memory>

#include "host/sockets/SocketForm.h"

class QAction;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTreeWidget;

namespace quor::sockets {

class TSocketFormWindow : public QDialog {
 public:
  explicit TSocketFormWindow(TSocketForm& form, QWidget* parent = nullptr);
  ~TSocketFormWindow() override;

  // Rebuilds everything shown from the controller; also runs whenever the controller changes.
  void Refresh();
  // Applies pending edits and saves the settings; false when the pending edits could not be applied.
  bool FormCloseQuery();

  QTabWidget* Pages() const { return pages_; }
  QTreeWidget* ConnectionList() const { return connectionList_; }
  QTreeWidget* PortList() const { return portList_; }
  QString StatusText() const;
  QSpinBox* PortNo() const { return portNo_; }
  QSpinBox* ThreadSize() const { return threadSize_; }
  QLineEdit* InterceptGuid() const { return interceptGuid_; }
  QSpinBox* Timeout() const { return timeout_; }
  QPushButton* ApplyButton() const { return apply_; }
  QAction* AddPortAction() const { return addPort_; }
  QAction* RemovePortAction() const { return removePort_; }
  QAction* ShowHostAction() const { return showHost_; }
  QAction* RegisteredOnlyAction() const { return registeredOnly_; }
  QAction* DisconnectAction() const { return disconnect_; }
  QAction* ExitAction() const { return exit_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  // Escape closes like the close button: pending edits applied, settings saved.
  void reject() override;

 private:
  void BuildMenus();
  void BuildPages();
  void FillEdits();
  void EditChanged();
  void PortSelected();
  bool ApplyPending();
  void UpdateActions();

  TSocketForm& form_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  bool filling_ = false;
  bool dirty_ = false;

  QTabWidget* pages_ = nullptr;
  QTreeWidget* connectionList_ = nullptr;
  QLabel* status_ = nullptr;
  QTreeWidget* portList_ = nullptr;
  QSpinBox* portNo_ = nullptr;
  QSpinBox* threadSize_ = nullptr;
  QLineEdit* interceptGuid_ = nullptr;
  QSpinBox* timeout_ = nullptr;
  QPushButton* apply_ = nullptr;
  QAction* addPort_ = nullptr;
  QAction* removePort_ = nullptr;
  QAction* showHost_ = nullptr;
  QAction* registeredOnly_ = nullptr;
  QAction* disconnect_ = nullptr;
  QAction* exit_ = nullptr;
};

// What the start-up creates: the controller, and the window over it when there is a display.
// The administration window reaches it through GetSocketForm().
class SocketFormModule final : public SocketDispatcherWindow {
 public:
  SocketFormModule(bool withWindow, SocketFormOptions options = {});
  ~SocketFormModule() override;
  void Initialize(bool fromService) override { controller_->Initialize(fromService); }
  void Close() override { controller_->Close(); }
  std::string ListenFailure() const override { return controller_->ListenFailure(); }

  TSocketForm& Controller() { return *controller_; }
  TSocketFormWindow* Window() { return window_.get(); }  // null without a display
  // Opens the window modally (no-op without one).
  void ShowModal();

 private:
  std::unique_ptr<TSocketForm> controller_;
  std::unique_ptr<TSocketFormWindow> window_;
};

std::unique_ptr<SocketDispatcherWindow> MakeSocketForm(bool withWindow, SocketFormOptions options = {});

}  // namespace quor::sockets
