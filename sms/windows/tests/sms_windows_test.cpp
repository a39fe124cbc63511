/*
 * Checks the SMS settings window in both directions: what it shows from the server configuration
 * when built, and what confirming writes back or hands to a running gateway. Port and database
 * names come from functions passed in, so neither serial hardware nor a database server is needed.
 * Since the fields are filled during construction, a test that needs certain settings puts the
 * configuration in place first. The last two tests connect a gateway to simulated modems.
 */
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include <filesystem>
#include <memory>
#include <stdexcept>

#include <gtest/gtest.h>

#include "host/config/ServerConfig.h"
#include "platform/dialog/MessageDialog.h"
#include "sms/service/SmsGateway.h"
#include "sms/testing/ModemSimulator.h"
#include "sms/windows/SetSMSSetup.h"
#include "tests/support/TempProgramFolder.h"
#include "ui/widgets/tests/TestApp.h"

namespace quor::sms {
namespace {

// Keeps the message texts and returns the request's effective default answer, so the window
// carries on without a user.
class RecordingDialog : public MessageDialog {
 public:
  MessageAnswer Show(const MessageRequest& r) override {
    texts.push_back(r.text);
    return EffectiveDefaultAnswer(r.buttons, r.defaultAnswer);
  }
  std::vector<std::string> texts;
};

class SmsSetupTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ui::App(); }
  SmsSetupTest() { SetMessageDialog(messages); }
  ~SmsSetupTest() override { SetMessageDialog(nullptr); }

  TfrmSetSMSSetup::Sources Sources(std::vector<std::string> ports, bool serverUp = true) {
    TfrmSetSMSSetup::Sources s;
    // Captures the list by value, because the parameter is gone by the time the window calls the
    // function.
    s.comPorts = [ports] { return ports; };
    s.databases = [serverUp]() -> std::vector<std::string> {
      // Stands for a server that cannot be reached: the error comes out of the listing call
      // itself.
      if (!serverUp) throw std::runtime_error("[DBNETLIB]SQL Server 不存在或访问被拒绝。");
      return {"Books2024", "SmsBooks"};
    };
    return s;
  }

  quor::testing::TempProgramFolder folder;
  std::shared_ptr<RecordingDialog> messages = std::make_shared<RecordingDialog>();
};

TEST_F(SmsSetupTest, OpensWithTheSettings) {
  folder.PutConfig("SMS_Port=ttyUSB1\nSMS_Rate=14400\nSMS_DataBase=SmsBooks\nSMS_TelLimit=True\nSMS_EXC_Marker=@\n");
  TfrmSetSMSSetup dialog(nullptr, Sources({"ttyS0", "ttyUSB1"}));
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("设置短信端口"));
  EXPECT_EQ(dialog.ComboBox1()->currentText(), "ttyUSB1");
  EXPECT_EQ(dialog.ComboBox2()->currentText(), "14400");
  // The configuration above has no send speed and no automatic start, so this value and the
  // unticked box further down are the defaults.
  EXPECT_EQ(dialog.cbxSendSpeed()->currentText(), "1");
  EXPECT_EQ(dialog.cbDataBaseList()->currentText(), "SmsBooks");
  EXPECT_TRUE(dialog.cbxTelLimit()->isChecked());
  EXPECT_FALSE(dialog.cbxAutoStart()->isChecked());
  EXPECT_EQ(dialog.edtMarker()->text(), "@");
  EXPECT_TRUE(messages->texts.empty());
}

TEST_F(SmsSetupTest, AMissingPortLeavesTheFirstSelected) {
  folder.PutConfig("SMS_Port=ttyUSB9\n");
  TfrmSetSMSSetup dialog(nullptr, Sources({"ttyS0", "ttyUSB1"}));
  EXPECT_EQ(dialog.ComboBox1()->currentText(), "ttyS0");
}

TEST_F(SmsSetupTest, AnUnreachableServerStillLoadsTheOtherFields) {
  folder.PutConfig("SMS_Rate=19200\nSMS_DataBase=SmsBooks\nSMS_EXC_Marker=#\n");
  TfrmSetSMSSetup dialog(nullptr, Sources({"ttyS0"}, false));
  // The failed listing is reported once and does not stop the window from opening.
  ASSERT_EQ(messages->texts.size(), 1u);
  EXPECT_EQ(dialog.ComboBox2()->currentText(), "19200");
  // The saved name is shown although no list could be read; otherwise confirming would replace it
  // with something else.
  EXPECT_EQ(dialog.cbDataBaseList()->currentText(), "SmsBooks");
  EXPECT_TRUE(dialog.bbYesClick());
  EXPECT_EQ(ReadServerConfig(config::kSmsRate), "19200");
  EXPECT_EQ(ReadServerConfig(config::kSmsDataBase), "SmsBooks");
}

TEST_F(SmsSetupTest, ConfirmWritesEverySettingAsTyped) {
  // Without a gateway, confirming only has the configuration to write.
  TfrmSetSMSSetup dialog(nullptr, Sources({"ttyS0", "ttyUSB1"}));
  dialog.ComboBox1()->setCurrentIndex(1);
  dialog.ComboBox2()->setCurrentText("31250");  // a rate not in the list
  dialog.cbxSendSpeed()->setCurrentText("3");
  dialog.cbDataBaseList()->setCurrentIndex(0);
  // The blanks around the marker are dropped on saving: "  *  " is stored as "*".
  dialog.edtMarker()->setText("  *  ");
  dialog.cbxAutoStart()->setChecked(true);
  EXPECT_TRUE(dialog.bbYesClick());
  EXPECT_EQ(ReadServerConfig(config::kSmsPort), "ttyUSB1");
  EXPECT_EQ(ReadServerConfig(config::kSmsRate), "31250");
  EXPECT_EQ(ReadServerConfig(config::kSmsSendSpeed), "3");
  EXPECT_EQ(ReadServerConfig(config::kSmsDataBase), "Books2024");
  EXPECT_EQ(ReadServerConfig(config::kSmsExcMarker), "*");
  EXPECT_EQ(ReadServerConfig(config::kSmsAutoStart), "True");
  EXPECT_EQ(ReadServerConfig(config::kSmsTelLimit), "True");  // ticked while the key was missing
}

TEST_F(SmsSetupTest, ThePhoneLimitIsTickedUnlessTurnedOff) {
  struct Case {
    const char* config;
    bool ticked;
  } cases[] = {{"", true}, {"SMS_TelLimit=True\n", true}, {"SMS_TelLimit=False\n", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    // The configuration is cached, so without this reset a case could see the value read in the
    // one before.
    ResetConfigCacheForTesting();
    folder.PutConfig(c.config);
    TfrmSetSMSSetup dialog(nullptr, Sources({"ttyS0"}));
    EXPECT_EQ(dialog.cbxTelLimit()->isChecked(), c.ticked);
  }
}

TEST_F(SmsSetupTest, RefusesAnEmptyMarkerAndAMissingPort) {
  folder.PutConfig("SMS_EXC_Marker=#\n");
  {
    TfrmSetSMSSetup dialog(nullptr, Sources({"ttyS0"}));
    // Blanks alone count as empty, in line with the trimming on saving.
    dialog.edtMarker()->setText("   ");
    EXPECT_FALSE(dialog.bbYesClick());
    EXPECT_EQ(messages->texts.back(), "短信前缀不能为空！");
  }
  {
    // With a valid marker typed, only the empty port list is left as a reason to refuse. The final
    // check then shows that "!" was not written before the refusal.
    TfrmSetSMSSetup dialog(nullptr, Sources({}));
    dialog.edtMarker()->setText("!");
    EXPECT_FALSE(dialog.bbYesClick());
  }
  EXPECT_EQ(ReadServerConfig(config::kSmsExcMarker), "#");  // nothing was saved
}

TEST_F(SmsSetupTest, ConfirmAndStartReachTheRunningModem) {
  testing::ModemSimulator first;
  testing::ModemSimulator second;
  // The gateway has to open on the first simulator, so the port is set before it is created.
  folder.PutConfig("SMS_Port=" + first.PortPath() + "\n");
  SmsGateway::Options o;
  o.storeFile = folder.path() / "Data" / kSmsStoreFileName;
  o.limits.prepare = o.limits.passWait = 5;
  SmsGateway gateway(o);
  ASSERT_TRUE(gateway.Modem().OpenModem());

  TfrmSetSMSSetup dialog(&gateway, Sources({first.PortPath(), second.PortPath()}));
  dialog.ComboBox1()->setCurrentIndex(1);
  dialog.ComboBox2()->setCurrentText("fast");  // not a number: 9600
  dialog.cbxSendSpeed()->setCurrentText("4");
  ASSERT_TRUE(dialog.bbYesClick());
  // Confirming alone gives the running modem its new settings, with no restart needed for these
  // values to show.
  EXPECT_EQ(gateway.Modem().ComPort().Port(), second.PortPath());
  EXPECT_EQ(gateway.Modem().ComPort().CustomBaudRate(), 9600);
  EXPECT_EQ(gateway.Modem().SendTimes(), 4);
  EXPECT_TRUE(gateway.Modem().Active());

  dialog.bbStartClick();  // closes and opens again, on the new port
  EXPECT_TRUE(gateway.Modem().Active());
  // The command arriving at the second simulator proves that the new port was really opened, not
  // just stored as a setting.
  EXPECT_TRUE(second.WaitForCommand("AT+CNMI=3,1,0,0,1"));
}

// "启动" on a modem whose port went away: a start that fails shows why, and the gateway still
// takes the modem back by itself when it returns.
TEST_F(SmsSetupTest, AFailedStartLeavesTheReopeningOn) {
  // The configured port is a link, so its name stays the same while the device behind it changes.
  const std::filesystem::path link = folder.path() / "modem";
  auto pointAt = [&](const std::string& device) {
    std::error_code ec;
    // create_symlink fails if the name is taken, so the old link goes first. The error code keeps
    // remove from throwing.
    std::filesystem::remove(link, ec);
    std::filesystem::create_symlink(device, link);
  };
  auto lost = std::make_unique<testing::ModemSimulator>();
  pointAt(lost->PortPath());
  folder.PutConfig("SMS_Port=" + link.string() + "\n");
  SmsGateway::Options o;
  o.storeFile = folder.path() / "Data" / kSmsStoreFileName;
  o.limits = testing::FastTimeLimits();
  SmsGateway gateway(o);
  ASSERT_TRUE(gateway.Modem().OpenModem());
  lost->HangUp();
  // The start below must happen while the gateway is already trying to reopen, so wait until it
  // has noticed the loss.
  ASSERT_TRUE(testing::WaitUntil([&] { return gateway.Modem().Reopening(); }, std::chrono::seconds(20)));

  // A link may point to a path that does not exist; opening it then fails.
  pointAt("/nonexistent/modem");
  TfrmSetSMSSetup dialog(&gateway, Sources({link.string()}));
  // Counted just before the click, so messages from building the window do not matter.
  const size_t shown = messages->texts.size();
  dialog.bbStartClick();
  EXPECT_EQ(messages->texts.size(), shown + 1);  // the port's error
  EXPECT_TRUE(gateway.Modem().Reopening());
  testing::ModemSimulator back;
  // Nothing is clicked after this, so becoming active again can only come from the gateway's own
  // reopening.
  pointAt(back.PortPath());
  EXPECT_TRUE(testing::WaitUntil([&] { return gateway.Modem().Active(); }, std::chrono::seconds(20)));
}

}  // namespace
}  // namespace quor::sms
