// Runs the modem driver against the simulator with the production time limits. First the modem
// hangs up and vanishes: the process's CPU time over the next 10 s is the worker's (nothing else
// runs). Then modems that send bytes without end (about 1000 bytes/s, as a 9600 bit/s line): how
// long OpenModem, a list and a send are held. Last, modems that keep the worker busy with work of
// its own: how long a send waits while 200 new messages a second are announced, and while the
// modem refuses every delete of 45 announced messages. Times in milliseconds.
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "sms/modem/SMSComm.h"
#include "sms/testing/ModemSimulator.h"

using namespace quor::sms;
using Clock = std::chrono::steady_clock;

namespace {

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

int64_t HeldMs(const std::function<void()>& call) {
  const auto start = Clock::now();
  call();
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

void VanishedPort() {
  testing::ModemSimulator sim;
  TSMSComm modem;
  modem.ComPort().SetPort(sim.PortPath());
  if (!modem.OpenModem()) {
    std::printf("vanished port: the modem did not open\n");
    return;
  }
  sim.HangUp();
  const double before = CpuSeconds();
  std::this_thread::sleep_for(std::chrono::seconds(10));
  const double used = CpuSeconds() - before;
  std::printf("vanished port: %.3f s CPU in 10 s (%.1f %%), active %s\n", used, used * 10, modem.Active() ? "yes" : "no");
}

const std::string kEntry = "+CMGL: 1,0,,5\r\n0011223344\r\n";

// About a millisecond a byte.
std::chrono::milliseconds PaceOf(const std::string& chunk) { return std::chrono::milliseconds(chunk.size()); }

// The modem answers its first list with entries that never end.
void EndlessFirstList() {
  testing::ModemSimulator sim;
  sim.SetScript([&](const std::string& command) -> std::optional<std::string> {
    if (command.rfind("AT+CMGL=", 0) != 0) return std::nullopt;
    sim.Flood(kEntry, PaceOf(kEntry));
    return std::string();
  });
  TSMSComm modem;
  modem.ComPort().SetPort(sim.PortPath());
  bool ok = false;
  const int64_t ms = HeldMs([&] { ok = modem.OpenModem(); });
  std::printf("OpenModem, endless first list: held %lld ms (opened %s)\n", static_cast<long long>(ms), ok ? "yes" : "no");
  sim.StopFlood();
}

// Arms the simulator's misbehaviour on the opened modem, then times the call from a client thread.
void Held(const char* name, const std::function<void(testing::ModemSimulator&)>& arm,
          const std::function<bool(TSMSComm&)>& call) {
  testing::ModemSimulator sim;
  TSMSComm modem;
  modem.ComPort().SetPort(sim.PortPath());
  if (!modem.OpenModem()) {
    std::printf("%s: the modem did not open\n", name);
    return;
  }
  arm(sim);
  bool ok = false;
  int64_t ms = 0;
  std::thread([&] { ms = HeldMs([&] { ok = call(modem); }); }).join();
  std::printf("%s: held %lld ms (result %s)\n", name, static_cast<long long>(ms), ok ? "true" : "false");
  sim.SetScript(nullptr);
  sim.StopFlood();
}

// The modem answers commands starting with prefix with bytes that never end.
std::function<void(testing::ModemSimulator&)> EndlessAnswerTo(const std::string& prefix, const std::string& chunk) {
  return [prefix, chunk](testing::ModemSimulator& sim) {
    sim.SetScript([&sim, prefix, chunk](const std::string& command) -> std::optional<std::string> {
      if (command.rfind(prefix, 0) != 0) return std::nullopt;
      sim.Flood(chunk, PaceOf(chunk));
      return std::string();
    });
  };
}

std::function<void(testing::ModemSimulator&)> Noise(const std::string& chunk) {
  return [chunk](testing::ModemSimulator& sim) { sim.Flood(chunk, PaceOf(chunk)); };
}

bool List(TSMSComm& m) {
  std::string text;
  return m.ListSMS(4, text);
}

bool Send(TSMSComm& m) { return m.SendSMS("13812345678", "hi"); }

// New messages stored and announced, 200 a second, each under an index of its own.
void SendDuringANoticeStream() {
  testing::ModemSimulator sim;
  TSMSComm modem;
  modem.ComPort().SetPort(sim.PortPath());
  if (!modem.OpenModem()) {
    std::printf("send, 200 notices/s: the modem did not open\n");
    return;
  }
  std::atomic<bool> stop{false};
  std::thread stream([&] {
    const std::string pdu = testing::DeliverPdu("stream");
    for (int index = 1; !stop; ++index) {
      sim.AddMessage(pdu, 0, index);
      sim.Notify(index);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  std::this_thread::sleep_for(std::chrono::seconds(3));  // the reads have piled up
  for (int round = 1; round <= 3; ++round) {
    bool ok = false;
    int64_t ms = 0;
    const size_t queued = modem.QueuedTaskCount();
    std::thread([&] { ms = HeldMs([&] { ok = Send(modem); }); }).join();
    std::printf("send, 200 notices/s (%zu tasks queued): held %lld ms (result %s)\n", queued,
                static_cast<long long>(ms), ok ? "true" : "false");
  }
  stop = true;
  stream.join();
  modem.CloseModem();
}

void SendWithDeletesRefused() {
  testing::ModemSimulator sim;
  TSMSComm modem;
  modem.ComPort().SetPort(sim.PortPath());
  if (!modem.OpenModem()) {
    std::printf("send, deletes refused: the modem did not open\n");
    return;
  }
  sim.SetScript([](const std::string& command) -> std::optional<std::string> {
    if (command.rfind("AT+CMGD=", 0) == 0) return std::string("4\r");
    return std::nullopt;
  });
  for (int index = 1; index <= 45; ++index) {
    sim.AddMessage(testing::DeliverPdu("kept"), 0, index);
    sim.Notify(index);
  }
  const int64_t read = HeldMs([&] {
    testing::WaitUntil([&] { return modem.PendingDeleteCount() >= 40; }, std::chrono::minutes(3));
  });
  for (int round = 1; round <= 3; ++round) {
    bool ok = false;
    int64_t ms = 0;
    std::thread([&] { ms = HeldMs([&] { ok = Send(modem); }); }).join();
    std::printf("send, every delete refused (%zu deletes pending after %lld ms): held %lld ms (result %s)\n",
                modem.PendingDeleteCount(), static_cast<long long>(read), static_cast<long long>(ms),
                ok ? "true" : "false");
  }
  modem.CloseModem();
}

}  // namespace

int main() {
  VanishedPort();
  EndlessFirstList();
  Held("list, endless answer", EndlessAnswerTo("AT+CMGL=", kEntry), List);
  Held("list in noise", Noise("~"), List);
  Held("send in noise", Noise("~"), Send);
  Held("send, endless notices", Noise("\r\n+CMTI: \"SM\",7\r\n"), Send);
  Held("send, endless bytes for the prompt", EndlessAnswerTo("AT+CMGS=", "~"), Send);
  Held("send, endless bytes for the result",
       [](testing::ModemSimulator& sim) {
         sim.SetSendResult([&sim](const std::string&) -> std::optional<std::string> {
           sim.Flood("~", PaceOf("~"));
           return std::string();
         });
       },
       Send);
  // A noticed message whose read never ends, then a list: the list waits for the read to give up.
  Held("read, endless answer (and a list after it)",
       [](testing::ModemSimulator& sim) {
         sim.SetScript([&sim](const std::string& command) -> std::optional<std::string> {
           if (command.rfind("AT+CMGR=", 0) == 0) {
             sim.Flood(kEntry, PaceOf(kEntry));
             return std::string();
           }
           if (command.rfind("AT+CMGL=", 0) == 0) sim.StopFlood();
           return std::nullopt;
         });
         sim.AddMessage(testing::DeliverPdu("x"), 0, 7);
         sim.Notify(7);
         sim.WaitForCommand("AT+CMGR=7");
       },
       List);
  SendDuringANoticeStream();
  SendWithDeletesRefused();
  return 0;
}
