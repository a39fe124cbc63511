// The SMS gateway of the process: the one modem, the local SMS store, the SMS account set, and the
// handling of every received message (commands are answered by SMS with figures from the account
// set, under "SMS_TelLimit" only for listed phones; any other message is shown and stored).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/Database.h"
#include "sms/modem/SMSComm.h"
#include "sms/service/SmsStore.h"

namespace quor::sms {

// "SMS_TelLimit": on unless it is "False", so a fresh installation answers only listed phones.
// Read at every message, so the settings dialog's change counts from the next one.
bool SmsPhoneLimitOn();

struct SmsLookup {
  std::string name;
  std::string total;
};

// The command's statement from the store, run on the account set with the argument bound where
// the statement holds its placeholder (a quoted placeholder stands for the quoted text as a whole). A command
// without a row, a statement that fails and an empty answer all give the argument and "无数据".
SmsLookup LookupSmsCommand(db::Connection* accountSet, SmsStore* store, const std::string& command,
                           const std::string& argument);

// Answers a command message with its reply. Sends nothing for an empty reply. False only when the
// first item is empty. The lock, when given, guards the account set while the reply is composed and
// is not held over the send (which runs the main thread's events while it waits).
bool AnswerSmsCommand(db::Connection* accountSet, SmsStore* store, TSMSComm& modem, const std::string& marker,
                      const std::string& sender, const std::string& text, std::mutex* accountSetLock = nullptr);

class SmsGateway {
 public:
  struct Options {
    std::filesystem::path storeFile;  // Data/MobilePhone.db under the program folder
    SmsTimeLimits limits{};
    SmsClock clock = SmsClock::System();
    // Delay of the first start of the modem (the start timer).
    std::chrono::milliseconds startDelay{1000};
  };

  // The start-up steps: the modem from the settings, the store, the SMS account set when the
  // modem starts by itself, and the start timer.
  explicit SmsGateway(Options options);
  ~SmsGateway();
  SmsGateway(const SmsGateway&) = delete;
  SmsGateway& operator=(const SmsGateway&) = delete;

  TSMSComm& Modem() { return *modem_; }
  SmsStore* Store() { return store_.get(); }  // nullptr when the file could not be opened
  const std::string& Marker() const { return marker_; }
  bool AutoStart() const { return autoStart_; }

  // What the receive event does with one message.
  void SMSCommReceiveSMS(const TSMSItem& item);
  // With the phone limit on, only listed phones get answers to commands.
  bool IsPhoneRestricted(const std::string& number);
  bool StoreReceivedSms(const std::string& sender, const std::string& text);
  // Reopens the SMS account set as at start-up (the settings dialog's start button).
  void ConnectAccountSet();

  // The new-message pop-up belongs to the console; until it installs one, nothing is shown.
  static void SetNewSmsPopup(std::function<void(const std::string& phone, const std::string& text)> popup);
  static void ShowNewSmsPopup(const std::string& phone, const std::string& text);

  // The gateway the interface operations use (nullptr when there is none).
  static SmsGateway* Current();

 private:
  void SmsStartTimerTimer();

  Options options_;
  std::unique_ptr<TSMSComm> modem_;
  std::unique_ptr<SmsStore> store_;
  db::Connection accountSet_;
  std::mutex accountSetLock_;
  std::string marker_ = "#";
  bool autoStart_ = false;
  uint64_t startTimer_ = 0;
};

}  // namespace quor::sms
