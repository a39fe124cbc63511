// A GSM modem on the master side of a pseudo-terminal: numeric result codes, PDU mode, a message
// store, new-message notices at any moment and scripted faults.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sms/modem/SMSComm.h"
#include "sms/testing/Pty.h"

namespace quor::sms::testing {

// Time limits short enough for tests against the simulator.
SmsTimeLimits FastTimeLimits();
// Asks done every step until it holds or the limit has passed; answers whether it held.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit,
               std::chrono::milliseconds step = std::chrono::milliseconds(5));
// An SMS-DELIVER PDU in UCS-2 from 13812345678 (or the given sender address field).
std::string DeliverPdu(const std::string& text, const std::string& dcs = "08",
                       const std::string& senderField = "0D91683118325476F8");

class ModemSimulator {
 public:
  ModemSimulator();
  ~ModemSimulator();

  const std::string& PortPath() const { return pty_.SlavePath(); }

  // Stores a received message (status 0 unread, 1 read) and answers its index.
  int AddMessage(const std::string& pdu, int status = 0, int index = -1);
  bool HasMessage(int index) const;
  size_t MessageCount() const;
  // Writes an unsolicited "+CMTI" line for a stored message.
  void Notify(int index);
  void WriteRaw(const std::string& bytes) { pty_.Write(bytes); }

  // A reply for a command (without its CR) replaces the normal one; an empty string means silence.
  // Return nullopt to answer normally.
  void SetScript(std::function<std::optional<std::string>(const std::string& command)> script);
  // Called after AT+CMGS is received and before the prompt is written.
  void SetBeforePrompt(std::function<void()> hook);
  // What happens after a PDU has been entered: nullopt answers success.
  void SetSendResult(std::function<std::optional<std::string>(const std::string& pdu)> result);

  // Bytes without end: chunk is written again every interval until StopFlood (or a hang-up).
  void Flood(const std::string& chunk, std::chrono::milliseconds interval = std::chrono::milliseconds(1));
  void StopFlood();
  // The modem hangs up and its device vanishes; the simulator answers nothing more.
  void HangUp();

  std::vector<std::string> Commands() const;  // every command line received, in order
  std::vector<std::string> SentPdus() const;  // PDUs entered after a prompt (ESC-ended ones excluded)
  int EscapesReceived() const { return escapes_; }
  // Waits until a command starting with prefix has been received `count` times.
  bool WaitForCommand(const std::string& prefix, size_t count = 1, int timeoutMs = 5000) const;

 private:
  void Run();
  void StopThreads();
  bool Handle(const std::string& command);  // true when it prompted for a PDU
  void Reply(const std::string& text) { pty_.Write(text); }

  Pty pty_;
  mutable std::mutex lock_;
  std::map<int, std::pair<int, std::string>> store_;
  std::vector<std::string> commands_;
  std::vector<std::string> sent_;
  std::function<std::optional<std::string>(const std::string&)> script_;
  std::function<void()> beforePrompt_;
  std::function<std::optional<std::string>(const std::string&)> sendResult_;
  std::atomic<int> escapes_{0};
  std::atomic<bool> stop_{false};
  std::atomic<bool> flooding_{false};
  std::mutex floodLock_;  // the flood may be started from a script, on the simulator's thread
  int nextRef_ = 1;
  std::thread thread_;
  std::thread flood_;
};

}  // namespace quor::sms::testing
