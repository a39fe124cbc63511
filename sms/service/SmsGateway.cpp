/*
 * Joins the modem to the SMS store and the account set database. A received message without the
 * marker goes to the pop-up and the store; one with it passes the phone check, is split into
 * commands, looked up and answered by SMS. The constructor reads the settings and sets the receive
 * handler, and a timer opens the modem later. accountSetLock_ keeps a reconnection out of a
 * running lookup and has to be free before the reply is sent.
 */
#include "sms/service/SmsGateway.h"

#include <atomic>
#include <cstdio>

#include "host/config/ServerConfig.h"
#include "host/sqlserver/SqlServer.h"
#include "platform/dispatch/MainThread.h"
#include "platform/text/Text.h"
#include "platform/variant/Variant.h"

namespace quor::sms {

namespace {

std::atomic<SmsGateway*> g_current{nullptr};

// Where a stored command statement takes its argument (split so no trigraph forms).
constexpr std::string_view kPlaceholder = "<" "???" ">";
constexpr std::string_view kQuotedPlaceholder = "'<" "???" ">'";

std::mutex& PopupLock() {
  static std::mutex m;
  return m;
}
std::function<void(const std::string&, const std::string&)>& Popup() {
  static std::function<void(const std::string&, const std::string&)> popup;
  return popup;
}

bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace

// Only the exact text "False" lifts the limit; "false" or an empty setting keeps it on.
bool SmsPhoneLimitOn() {
  try {
    return ReadServerConfig(config::kSmsTelLimit) != "False";
  } catch (const std::exception&) {
    return true;  // an unreadable configuration answers no stranger
  }
}

// A missing connection, an unknown command, a database error or an empty name all give the same
// result: the argument itself as the name and 无数据 as the total, so the item still gets an answer.
SmsLookup LookupSmsCommand(db::Connection* accountSet, SmsStore* store, const std::string& command,
                           const std::string& argument) {
  SmsLookup none{argument, "无数据"};
  if (!store || !accountSet || !accountSet->Connected()) return none;
  try {
    const std::optional<std::string> statement = store->CommandStatement(command);
    if (!statement) return none;
    // The argument is a bound value wherever the statement has its placeholder.
    std::string sql = AsciiUpper(*statement);
    // The quotes have to go first: left in place, they would turn the ? into a string literal
    // instead of a parameter.
    sql = ReplaceAllText(sql, kQuotedPlaceholder, kPlaceholder);
    // Two placeholders inside a statement split it into three pieces, so marks is 2 and the
    // argument is bound once for each ?.
    const size_t marks = SplitText(sql, kPlaceholder).size() - 1;
    sql = ReplaceAllText(sql, kPlaceholder, "?");
    db::Query query(*accountSet);
    query.SetSql(sql);
    query.Params().assign(marks, Variant(argument));
    query.Open();
    const db::Rowset& rows = query.Rows();
    const int nameColumn = rows.ColumnIndex("LongName");
    const int totalColumn = rows.ColumnIndex("TotalValue");
    if (rows.rows.empty() || nameColumn < 0) return none;
    const Variant& name = rows.rows[0][static_cast<size_t>(nameColumn)];
    const std::string nameText = NullableText(name);
    if (nameText.empty()) return none;
    std::string total;
    if (totalColumn >= 0) {
      const Variant& t = rows.rows[0][static_cast<size_t>(totalColumn)];
      total = NullableText(t);
    }
    return {nameText, total};
  } catch (const std::exception&) {
    return none;  // one bad command must not silence the others
  }
}

namespace {

// The reply to a command message, one part per item: name "=" total ";" (empty when nothing is to
// be answered). False only when the first item is empty.
bool ComposeSmsReply(db::Connection* accountSet, SmsStore* store, const std::string& marker, const std::string& text,
                     std::string& reply) {
  reply.clear();
  const std::string trimmed(TrimBlanks(text));
  const std::vector<std::string> items = SplitText(trimmed, ";");
  if (!StartsWithIgnoreCase(trimmed, marker)) return true;
  if (items.empty() || items[0].empty()) return false;
  // With marker "CX", "CX1*a;2*b" gives command 1 with argument A, then command 2 with argument B.
  // An item that does not split into exactly two parts, such as "1*2*3", is skipped.
  for (const std::string& item : items) {
    const std::vector<std::string> parts = SplitText(item, "*");
    if (parts.size() != 2 || parts[0].empty()) continue;
    std::string command = AsciiUpper(parts[0]);
    const std::string argument = AsciiUpper(parts[1]);
    if (!marker.empty() && command.find(AsciiUpper(marker)) != std::string::npos) {
      command.erase(0, std::min(marker.size(), command.size()));
    }
    const SmsLookup found = LookupSmsCommand(accountSet, store, command, argument);
    reply += found.name + "=" + found.total + ";";
  }
  return true;
}

}  // namespace

bool AnswerSmsCommand(db::Connection* accountSet, SmsStore* store, TSMSComm& modem, const std::string& marker,
                      const std::string& sender, const std::string& text, std::mutex* accountSetLock) {
  std::string reply;
  bool ok = false;
  {
    std::unique_lock<std::mutex> lock;
    if (accountSetLock) lock = std::unique_lock(*accountSetLock);
    ok = ComposeSmsReply(accountSet, store, marker, text, reply);
  }
  // The lock is released by now. std::mutex is not recursive, so a reconnection run from within
  // SendSMS would otherwise block on its own thread.
  if (!reply.empty()) modem.SendSMS(sender, reply);
  return ok;
}

// ---- the gateway ----

SmsGateway::SmsGateway(Options options) : options_(std::move(options)) {
  modem_ = std::make_unique<TSMSComm>(options_.limits, options_.clock);
  modem_->ComPort().SetPort(ReadServerConfig(config::kSmsPort));
  modem_->ComPort().SetBaudRate(TBaudRate::brCustom);
  modem_->ComPort().SetCustomBaudRate(ConfigTextToInt(ReadServerConfig(config::kSmsRate), 9600));
  modem_->SetSendTimes(ConfigTextToInt(ReadServerConfig(config::kSmsSendSpeed), 1));
  marker_ = ReadServerConfig(config::kSmsExcMarker);
  autoStart_ = ConfigTextToBool(ReadServerConfig(config::kSmsAutoStart));
  // Set before the timer can open the modem, so the first message already finds its handler.
  modem_->SetOnReceiveSMS([this](TSMSComm&, const TSMSItem& item) { SMSCommReceiveSMS(item); });
  try {
    store_ = std::make_unique<SmsStore>(options_.storeFile);
  } catch (const std::exception&) {
    store_.reset();  // the SMS tables are then unreachable, and what needs them fails
  }
  if (autoStart_ && !ReadServerConfig(config::kSmsDataBase).empty()) ConnectAccountSet();
  g_current = this;
  startTimer_ = GetMainThread().StartTimer(options_.startDelay, false, [this] { SmsStartTimerTimer(); });
}

// The timer is stopped before the modem goes, because its callback uses modem_. The modem is
// closed and destroyed here, while store_ and accountSet_, which the receive handler uses, still
// exist.
SmsGateway::~SmsGateway() {
  SmsGateway* self = this;
  // A newer gateway may have taken over g_current, so it is cleared only while it still points
  // here.
  g_current.compare_exchange_strong(self, nullptr);
  GetMainThread().StopTimer(startTimer_);
  modem_->CloseModem();
  modem_.reset();
}

SmsGateway* SmsGateway::Current() { return g_current.load(); }

void SmsGateway::SmsStartTimerTimer() {
  startTimer_ = 0;
  if (!autoStart_) return;
  try {
    modem_->OpenModem();
  } catch (const std::exception&) {
    // A missing or busy port: the gateway stays closed until started from the settings.
  }
}

// The lock covers closing, the new login and opening, so a command lookup waits and then finds the
// connection either open or closed, never half changed.
void SmsGateway::ConnectAccountSet() {
  std::lock_guard lock(accountSetLock_);
  accountSet_.Close();
  accountSet_.Properties() = SqlServerLogin(ReadServerConfig(config::kSmsDataBase));
  try {
    accountSet_.Open();
  } catch (const std::exception&) {
    // Commands then answer without data.
  }
}

// With the limit on, a missing store or a failed query restricts the number too; it takes a
// confirmed permission to get through. With the limit off the store is not asked.
bool SmsGateway::IsPhoneRestricted(const std::string& number) {
  if (!SmsPhoneLimitOn()) return false;
  try {
    return !(store_ && store_->IsPermitted(number));
  } catch (const std::exception&) {
    return true;
  }
}

// Failure is reported as false, not thrown; without a clock function the time is formatted from 0.
bool SmsGateway::StoreReceivedSms(const std::string& sender, const std::string& text) {
  if (!store_) return false;
  try {
    const double now = options_.clock.nowDateTime ? options_.clock.nowDateTime() : 0;
    store_->AddReceived(sender, text, FormatDateTimeFull(now));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void SmsGateway::SMSCommReceiveSMS(const TSMSItem& item) {
  const std::string sender = item.Sender;
  const std::string text = item.Text;
  // An empty marker makes every message a command.
  if (!StartsWithIgnoreCase(text, marker_)) {
    // The pop-up comes first and the result of storing is ignored, so a message that cannot be
    // stored is still shown.
    ShowNewSmsPopup(sender, text);
    StoreReceivedSms(sender, text);
    return;
  }
  if (IsPhoneRestricted(sender)) return;  // dropped: no reply, no pop-up, nothing stored
  // One of the events the reply's send runs may reconnect the account set.
  AnswerSmsCommand(&accountSet_, store_.get(), *modem_, marker_, sender, text, &accountSetLock_);
}

void SmsGateway::SetNewSmsPopup(std::function<void(const std::string&, const std::string&)> popup) {
  std::lock_guard g(PopupLock());
  Popup() = std::move(popup);
}

void SmsGateway::ShowNewSmsPopup(const std::string& phone, const std::string& text) {
  std::function<void(const std::string&, const std::string&)> popup;
  {
    std::lock_guard g(PopupLock());
    popup = Popup();
  }
  // Runs a copy outside the lock, so the callback may itself call SetNewSmsPopup without blocking
  // on PopupLock.
  if (popup) popup(phone, text);
}

}  // namespace quor::sms
