/*
 * Plays the modem's end of the serial line on a thread of its own. Run gathers the bytes from the
 * pseudo-terminal into command lines and passes them to Handle, which answers from a script or
 * from the message store; after a send command, Run collects a PDU instead until it is ended or
 * cancelled. Tests add messages, set hooks and read the records from their own threads, with lock_
 * guarding what is shared. A second thread can flood the line with bytes, and both threads are
 * joined before the terminal goes away.
 */
#include "sms/testing/ModemSimulator.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>

namespace quor::sms::testing {

SmsTimeLimits FastTimeLimits() {
  SmsTimeLimits l;
  l.initReply = l.list = l.read = l.deleteReply = l.prompt = l.notice = 300;
  l.sendResult = 400;
  l.prepare = l.passWait = 5;
  l.pause = l.unicodePause = 1;
  l.listTotal = l.readTotal = 1500;
  l.drain = 100;
  l.open = 5000;
  l.reopen = 50;
  l.batchSilence = 5000;
  // Longer than any test waits, so a caller that is never served fails its test rather than
  // coming back by this limit.
  l.taskWait = 60000;
  l.deleteRetry = 20;
  l.deleteRetryMost = 200;
  return l;
}

// Asks done on the caller's thread, so it may turn a main loop. It is asked before the time is
// checked: even a zero limit gives one try, and a condition met during the last sleep still
// counts.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit, std::chrono::milliseconds step) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(step);
  }
  return true;
}

// The text is encoded as UCS-2 whatever dcs says; dcs changes only the coding field. The length
// before the text counts octets, so "你好" has 4. It is a single byte, which the text must not
// outgrow.
std::string DeliverPdu(const std::string& text, const std::string& dcs, const std::string& senderField) {
  const HexWithLength ud = EncodeUserData(text, TEncodeStyle::esUnicode);
  return "0891683108200005F004" + senderField + "00" + dcs + "42506070809023" +
         ByteToHex(static_cast<uint8_t>(ud.octets)) + ud.hex;
}

// Started in the body, when all members exist, because Run uses them at once.
ModemSimulator::ModemSimulator() { thread_ = std::thread([this] { Run(); }); }

ModemSimulator::~ModemSimulator() { StopThreads(); }

// The joinable checks let this run twice, as when HangUp is followed by the destructor. It must
// not be called from a hook on the simulator's thread, which would then join itself.
void ModemSimulator::StopThreads() {
  StopFlood();
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

void ModemSimulator::Flood(const std::string& chunk, std::chrono::milliseconds interval) {
  std::lock_guard g(floodLock_);
  flooding_ = false;
  // The old flood has to be joined first: assigning to a std::thread that is still joinable ends
  // the program.
  if (flood_.joinable()) flood_.join();
  flooding_ = true;
  flood_ = std::thread([this, chunk, interval] {
    while (flooding_) {
      // A byte at a time once there is room, so a reader that stopped never holds up stopping.
      for (size_t i = 0; i < chunk.size() && flooding_;) {
        pollfd p{pty_.Master(), POLLOUT, 0};
        // Waits at most 10 ms for room, then looks at flooding_ again. The position moves on only
        // after a successful write, so no byte is skipped.
        if (::poll(&p, 1, 10) <= 0 || (p.revents & POLLOUT) == 0) continue;
        if (::write(pty_.Master(), chunk.data() + i, 1) == 1) ++i;
      }
      std::this_thread::sleep_for(interval);
    }
  });
}

void ModemSimulator::StopFlood() {
  std::lock_guard g(floodLock_);
  flooding_ = false;
  if (flood_.joinable()) flood_.join();
}

void ModemSimulator::HangUp() {
  // Both threads use the terminal's descriptor, so they must have ended before it is hung up.
  StopThreads();
  pty_.HangUp();
}

int ModemSimulator::AddMessage(const std::string& pdu, int status, int index) {
  std::lock_guard g(lock_);
  // A negative index takes the lowest free place from 1: with 1 and 3 in use it is 2. A given
  // index replaces what is stored there.
  if (index < 0) {
    index = 1;
    while (store_.count(index)) ++index;
  }
  store_[index] = {status, pdu};
  return index;
}

bool ModemSimulator::HasMessage(int index) const {
  std::lock_guard g(lock_);
  return store_.count(index) != 0;
}

size_t ModemSimulator::MessageCount() const {
  std::lock_guard g(lock_);
  return store_.size();
}

// Does not look into the store, so the message has to be added first; a read of an unknown index
// is answered with "4".
void ModemSimulator::Notify(int index) { pty_.Write("\r\n+CMTI: \"SM\"," + std::to_string(index) + "\r\n"); }

void ModemSimulator::SetScript(std::function<std::optional<std::string>(const std::string&)> script) {
  std::lock_guard g(lock_);
  script_ = std::move(script);
}

void ModemSimulator::SetBeforePrompt(std::function<void()> hook) {
  std::lock_guard g(lock_);
  beforePrompt_ = std::move(hook);
}

// This hook is called with lock_ held, unlike the other two, so it must not call simulator methods
// that take the lock.
void ModemSimulator::SetSendResult(std::function<std::optional<std::string>(const std::string&)> result) {
  std::lock_guard g(lock_);
  sendResult_ = std::move(result);
}

std::vector<std::string> ModemSimulator::Commands() const {
  std::lock_guard g(lock_);
  return commands_;
}

std::vector<std::string> ModemSimulator::SentPdus() const {
  std::lock_guard g(lock_);
  return sent_;
}

// Counts from the simulator's start, not from this call, so commands already received are
// included. To wait for a second one, ask for count 2.
bool ModemSimulator::WaitForCommand(const std::string& prefix, size_t count, int timeoutMs) const {
  return WaitUntil(
      [&] {
        size_t seen = 0;
        for (const std::string& c : Commands())
          if (c.rfind(prefix, 0) == 0) ++seen;
        return seen >= count;
      },
      std::chrono::milliseconds(timeoutMs));
}

void ModemSimulator::Run() {
  // Both outlive a single read, since a command or PDU may arrive in several pieces.
  std::string line;
  bool pduEntry = false;
  while (!stop_) {
    pollfd p{pty_.Master(), POLLIN, 0};
    // The 10 ms limit is what lets the loop notice stop_ on a silent line.
    if (::poll(&p, 1, 10) <= 0) continue;
    char buf[256];
    const ssize_t n = ::read(pty_.Master(), buf, sizeof buf);
    if (n <= 0) continue;
    for (ssize_t i = 0; i < n; ++i) {
      const char c = buf[i];
      // During PDU entry a CR is data like any other byte; only Ctrl-Z (0x1A) completes the entry
      // and ESC (0x1B) drops it.
      if (pduEntry) {
        if (c == '\x1a') {
          pduEntry = false;
          std::optional<std::string> result;
          {
            std::lock_guard g(lock_);
            // Recorded before the answer is written, so a test that has seen the send succeed
            // finds the PDU.
            sent_.push_back(line);
            if (sendResult_) result = sendResult_(line);
          }
          line.clear();
          Reply(result ? *result : "\r\n+CMGS: " + std::to_string(nextRef_++) + "\r\n\r\n0\r");
        } else if (c == '\x1b') {
          pduEntry = false;
          ++escapes_;
          line.clear();
        } else {
          line.push_back(c);
        }
        continue;
      }
      if (c == '\x1b') {
        ++escapes_;
        line.clear();
        continue;
      }
      if (c != '\r') {
        // LF is dropped and CR ends the command, so "AT\r\n" gives "AT".
        if (c != '\n') line.push_back(c);
        continue;
      }
      const std::string command = line;
      line.clear();
      if (command.empty()) continue;
      // Takes effect from the next byte, even within the same buffer.
      pduEntry = Handle(command);
    }
  }
}

bool ModemSimulator::Handle(const std::string& command) {
  std::function<std::optional<std::string>(const std::string&)> script;
  std::function<void()> beforePrompt;
  {
    std::lock_guard g(lock_);
    commands_.push_back(command);
    // The hooks are copied under the lock and called without it, so they may call back into the
    // simulator.
    script = script_;
    beforePrompt = beforePrompt_;
  }
  if (script) {
    if (std::optional<std::string> r = script(command)) {
      if (!r->empty()) Reply(*r);
      // A scripted answer to a send command opens no PDU entry, so the bytes that follow are read
      // as commands.
      return false;
    }
  }
  if (command.rfind("AT+CMGL=", 0) == 0) {
    const int kind = std::atoi(command.c_str() + 8);
    std::string out;
    {
      std::lock_guard g(lock_);
      for (auto& [index, m] : store_) {
        // Kind 4 lists all messages, another kind only those with that status. Unlike a read,
        // listing leaves the status as it is.
        if (kind != 4 && m.first != kind) continue;
        out += "+CMGL: " + std::to_string(index) + "," + std::to_string(m.first) + ",," +
               std::to_string(m.second.size() / 2) + "\r\n" + m.second + "\r\n";
      }
    }
    Reply(out + "0\r");
  } else if (command.rfind("AT+CMGR=", 0) == 0) {
    const int index = std::atoi(command.c_str() + 8);
    std::string out = "4\r";
    {
      std::lock_guard g(lock_);
      auto it = store_.find(index);
      if (it != store_.end()) {
        out = "+CMGR: " + std::to_string(it->second.first) + ",," + std::to_string(it->second.second.size() / 2) +
              "\r\n" + it->second.second + "\r\n\r\n0\r";
        // The reply above already holds the old status: the first read reports 0, the next one 1,
        // and a list of kind 0 then leaves the message out.
        if (it->second.first == 0) it->second.first = 1;
      }
    }
    Reply(out);
  } else if (command.rfind("AT+CMGD=", 0) == 0) {
    const int index = std::atoi(command.c_str() + 8);
    std::lock_guard g(lock_);
    // erase returns the number removed, so deleting the same index twice gives "0" and then "4".
    Reply(store_.erase(index) ? "0\r" : "4\r");
  } else if (command.rfind("AT+CMGS=", 0) == 0) {
    if (beforePrompt) beforePrompt();
    Reply("\r\n> ");
    return true;
  } else if (command.rfind("AT", 0) == 0) {
    // Must stay behind the specific commands, as they start with "AT" too.
    Reply("0\r");
  } else {
    Reply("4\r");
  }
  return false;
}

}  // namespace quor::sms::testing
