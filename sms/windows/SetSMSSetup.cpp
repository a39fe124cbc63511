/*
 * Edits the stored SMS settings and hands the port, rate and send times to a running modem. The
 * constructor builds the fields and ends in Load, which fills the lists from the two Sources
 * functions and then selects the stored values. bbYesClick checks the input, writes the settings
 * and then applies them, while bbStartClick does not read the fields, so unsaved edits play no
 * part in a start. The gateway may be null, in which case saving still works and starting does
 * nothing.
 */
#include "sms/windows/SetSMSSetup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <functional>
#include <stdexcept>

#include "host/config/ServerConfig.h"
#include "host/sqlserver/SqlServer.h"
#include "platform/db/Database.h"
#include "platform/dialog/MessageDialog.h"
#include "platform/text/Text.h"
#include "sms/port/ComPort.h"
#include "sms/service/SmsGateway.h"

namespace quor::sms {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

void ShowError(const std::string& text) { ShowMessage(text, "错误", MessageIcon::Error); }

// Leaves out SQL Server's system databases and the pubs and Northwind samples, so that the list
// offers account sets only.
constexpr const char* kDatabaseList =
    " SELECT [name], [dbid], [sid] FROM [master].[dbo].[sysdatabases]  WHERE [name] not in "
    "('Master','Model','msdb','pubs','tempdb','Northwind')";

}  // namespace

TfrmSetSMSSetup::Sources TfrmSetSMSSetup::SystemSources() {
  Sources s;
  s.comPorts = [] { return EnumComPorts(); };
  // Opens its own connection to Master on each call. A failure is thrown to the step in Load that
  // called it, which shows the message.
  s.databases = [] {
    db::Connection connection;
    connection.Properties() = SqlServerLogin("Master");
    connection.Open();
    db::Query query(connection);
    query.SetSql(kDatabaseList);
    query.Open();
    std::vector<std::string> names;
    const db::Rowset& rows = query.Rows();
    // A negative index means the column was not found; the loop then adds nothing instead of
    // indexing a row with it.
    const int name = rows.ColumnIndex("name");
    for (const auto& row : rows.rows)
      if (name >= 0 && !row[static_cast<size_t>(name)].IsNull()) names.push_back(row[static_cast<size_t>(name)].ToString());
    return names;
  };
  return s;
}

TfrmSetSMSSetup::TfrmSetSMSSetup(SmsGateway* gateway, Sources sources, QWidget* parent)
    : QDialog(parent), gateway_(gateway) {
  setWindowTitle(QStringLiteral("设置短信端口"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setFixedSize(239, 263);

  auto* grid = new QGridLayout(this);
  auto row = [&](int r, const char* label, QWidget* field) {
    grid->addWidget(new QLabel(QString::fromUtf8(label), this), r, 0);
    grid->addWidget(field, r, 1, 1, 2);
  };
  ports_ = new QComboBox(this);
  rates_ = new QComboBox(this);
  // Editable so that Load can show a stored rate that is not among the named ones: setCurrentText
  // on a combo box that is not editable ignores a text it cannot find.
  rates_->setEditable(true);
  // The port's named rates, slowest first.
  for (int r = static_cast<int>(TBaudRate::br110); r <= static_cast<int>(TBaudRate::br256000); ++r)
    rates_->addItem(QString::number(BaudRateValue(static_cast<TBaudRate>(r), 0)));
  sendSpeed_ = new QComboBox(this);
  sendSpeed_->setEditable(true);
  for (const char* n : {"1", "2", "3", "4", "5"}) sendSpeed_->addItem(QString::fromUtf8(n));
  databases_ = new QComboBox(this);
  marker_ = new QLineEdit(this);
  row(0, "选择端口：", ports_);
  row(1, "选择速率：", rates_);
  row(2, "发送速度：", sendSpeed_);
  row(3, "默认账套：", databases_);
  row(4, "短信前缀：", marker_);
  autoStart_ = new QCheckBox(QStringLiteral("自动启动短信服务"), this);
  telLimit_ = new QCheckBox(QStringLiteral("手机号码权限控制"), this);
  grid->addWidget(autoStart_, 5, 0, 1, 3);
  grid->addWidget(telLimit_, 6, 0, 1, 3);
  start_ = new QPushButton(QStringLiteral("启动"), this);
  yes_ = new QPushButton(QStringLiteral("确定"), this);
  cancel_ = new QPushButton(QStringLiteral("取消"), this);
  yes_->setDefault(true);
  grid->addWidget(start_, 7, 0);
  grid->addWidget(yes_, 7, 1);
  grid->addWidget(cancel_, 7, 2);
  connect(start_, &QPushButton::clicked, this, [this] { bbStartClick(); });
  connect(yes_, &QPushButton::clicked, this, [this] { bbYesClick(); });
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

  // Must come last, since Load writes into the widgets created above.
  Load(sources);
}

// Each step reports its own error and the others still run, so a server that cannot be reached
// does not leave fields blank for "确定" to write over the settings.
void TfrmSetSMSSetup::Load(const Sources& sources) {
  auto step = [](const std::function<void()>& body) {
    try {
      body();
    } catch (const std::exception& e) {
      ShowError(e.what());
    }
  };
  step([&] {
    for (const std::string& port : sources.comPorts()) ports_->addItem(Q(port));
    // The first port is the fallback. findText gives -1 when the stored port is not on this
    // machine, and the first one then stays selected.
    if (ports_->count() > 0) ports_->setCurrentIndex(0);
    const int configured = ports_->findText(Q(ReadServerConfig(config::kSmsPort)));
    if (configured >= 0) ports_->setCurrentIndex(configured);
  });
  step([&] {
    const std::vector<std::string> names = sources.databases();
    if (!names.empty()) {
      databases_->clear();
      for (const std::string& n : names) databases_->addItem(Q(n));
    }
  });
  // Runs after the database step whether that succeeded or not, so the stored name is matched
  // against whatever the list now holds.
  const std::string chosen = ReadServerConfig(config::kSmsDataBase);
  if (!chosen.empty()) {
    const int at = databases_->findText(Q(chosen));
    if (at >= 0) {
      databases_->setCurrentIndex(at);
    } else {
      databases_->addItem(Q(chosen));  // kept when the server cannot list its databases
      databases_->setCurrentIndex(databases_->count() - 1);
    }
  }
  rates_->setCurrentText(Q(ReadServerConfig(config::kSmsRate)));
  sendSpeed_->setCurrentText(Q(ReadServerConfig(config::kSmsSendSpeed)));
  telLimit_->setChecked(SmsPhoneLimitOn());
  // Only the exact text "True" ticks the box; an empty or differently written value leaves it
  // clear.
  autoStart_->setChecked(ReadServerConfig(config::kSmsAutoStart) == "True");
  marker_->setText(Q(ReadServerConfig(config::kSmsExcMarker)));
}

// Both checks come before the first write, so a refused field leaves all the stored settings as
// they were.
bool TfrmSetSMSSetup::bbYesClick() {
  if (ports_->currentIndex() < 0) {
    ShowError("没有选择串行口。");
    return false;
  }
  // Trimmed before the test, so a marker made of blanks alone is refused too, and the trimmed text
  // is what gets stored.
  const std::string marker(TrimBlanks(S(marker_->text())));
  if (marker.empty()) {
    // Without a marker every message would be a command.
    ShowMessage("短信前缀不能为空！", "提示", MessageIcon::Warning);
    return false;
  }
  WriteServerConfig(config::kSmsPort, S(ports_->currentText()));
  WriteServerConfig(config::kSmsRate, S(rates_->currentText()));
  WriteServerConfig(config::kSmsAutoStart, BoolToConfigText(autoStart_->isChecked()));
  WriteServerConfig(config::kSmsDataBase, std::string(TrimBlanks(S(databases_->currentText()))));
  WriteServerConfig(config::kSmsTelLimit, BoolToConfigText(telLimit_->isChecked()));
  WriteServerConfig(config::kSmsExcMarker, marker);
  WriteServerConfig(config::kSmsSendSpeed, S(sendSpeed_->currentText()));

  if (gateway_) {
    // Port and rate are read back from the settings just written. The rate box accepts free text,
    // so 9600 is given as the fallback for the conversion.
    const std::string port = ReadServerConfig(config::kSmsPort);
    const int32_t rate = ConfigTextToInt(ReadServerConfig(config::kSmsRate), 9600);
    try {
      gateway_->Modem().ConfigurePort([&](TComPort& p) {
        p.SetCustomBaudRate(rate);
        p.SetPort(port);
      });
    } catch (const std::exception& e) {
      // The settings are already stored by now, so an error from the port is shown but does not
      // stop the send times from being set or the dialog from closing.
      ShowError(e.what());
    }
    gateway_->Modem().SetSendTimes(ConfigTextToInt(ReadServerConfig(config::kSmsSendSpeed), 1));
  }
  accept();
  return true;
}

void TfrmSetSMSSetup::bbStartClick() {
  if (!gateway_) return;
  // The account set is connected before the modem is opened, and only if the gateway is set to
  // start automatically and a database name is stored.
  if (gateway_->AutoStart() && !ReadServerConfig(config::kSmsDataBase).empty()) gateway_->ConnectAccountSet();
  // OpenModem closes the port itself first; a start that fails leaves a lost port's reopening on.
  try {
    gateway_->Modem().OpenModem();
  } catch (const EComPort& e) {
    ShowError(e.what());
  }
}

void ShowSMSSetup() {
  // Current() may give null; the dialog checks for that before it touches the modem.
  TfrmSetSMSSetup dialog(SmsGateway::Current(), TfrmSetSMSSetup::SystemSources());
  dialog.exec();
}

}  // namespace quor::sms
