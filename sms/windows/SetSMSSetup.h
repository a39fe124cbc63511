// The modem settings dialog: writes the SMS settings and applies the port ones to the running
// modem at once; its start button restarts the modem.
#pragma once

#include <QDialog>

#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace quor::sms {

class SmsGateway;

class TfrmSetSMSSetup : public QDialog {
 public:
  struct Sources {
    // The machine's serial ports; throws with its message when they cannot be listed.
    std::function<std::vector<std::string>()> comPorts;
    // The SQL Server's databases; throws with its message when the server cannot be reached.
    std::function<std::vector<std::string>()> databases;
  };
  static Sources SystemSources();

  TfrmSetSMSSetup(SmsGateway* gateway, Sources sources, QWidget* parent = nullptr);

  QComboBox* ComboBox1() const { return ports_; }
  QComboBox* ComboBox2() const { return rates_; }
  QComboBox* cbxSendSpeed() const { return sendSpeed_; }
  QComboBox* cbDataBaseList() const { return databases_; }
  QLineEdit* edtMarker() const { return marker_; }
  QCheckBox* cbxAutoStart() const { return autoStart_; }
  QCheckBox* cbxTelLimit() const { return telLimit_; }
  QPushButton* bbStart() const { return start_; }
  QPushButton* bbYes() const { return yes_; }
  QPushButton* bbCancel() const { return cancel_; }

  // "确定": false (and nothing saved) when a field is refused.
  bool bbYesClick();
  void bbStartClick();

 private:
  void Load(const Sources& sources);

  SmsGateway* gateway_;
  QComboBox* ports_;
  QComboBox* rates_;
  QComboBox* sendSpeed_;
  QComboBox* databases_;
  QLineEdit* marker_;
  QCheckBox* autoStart_;
  QCheckBox* telLimit_;
  QPushButton* start_;
  QPushButton* yes_;
  QPushButton* cancel_;
};

// The console's entry point: shows the dialog modally over the process's gateway.
void ShowSMSSetup();

}  // namespace quor::sms
