#include <fcntl.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>

#include <gtest/gtest.h>

#include "sms/port/ComPort.h"
#include "sms/port/CustomBaud.h"
#include "sms/testing/Pty.h"

namespace quor::sms {
namespace {

using namespace std::chrono_literals;
using testing::Pty;

TEST(ComPort, DevicePaths) {
  EXPECT_EQ(TComPort::DevicePath("COM1"), "/dev/ttyS0");
  EXPECT_EQ(TComPort::DevicePath("com3"), "/dev/ttyS2");
  EXPECT_EQ(TComPort::DevicePath("ttyUSB0"), "/dev/ttyUSB0");
  EXPECT_EQ(TComPort::DevicePath("/dev/pts/7"), "/dev/pts/7");
  EXPECT_EQ(TComPort::DevicePath("COM0"), "/dev/COM0");
}

TEST(ComPort, ErrorMessageCarriesSystemCode) {
  EComPort e(1, 2);
  EXPECT_STREQ(e.what(), "打开串行口失败. (win error code: 2)");
  EXPECT_EQ(e.ErrorCode(), 1);
  EXPECT_EQ(e.WindowsError(), 2);
}

TEST(ComPort, OpeningAMissingOrNonSerialDeviceFails) {
  for (const char* name : {"/nonexistent/tty", "/dev/null"}) {
    TComPort port;
    port.SetPort(name);
    try {
      port.OpenPort();
      FAIL() << name;
    } catch (const EComPort& e) {
      EXPECT_EQ(e.ErrorCode(), 1);
    }
    EXPECT_FALSE(port.Connected());
    EXPECT_EQ(port.Handle(), -1);
  }
}

TEST(ComPort, WritesAndReadsBoundedByTimeouts) {
  Pty pty;
  TComPort port;
  port.SetPort(pty.SlavePath());
  port.OpenPort();
  ASSERT_TRUE(port.Connected());

  EXPECT_FALSE(port.WriteText(""));
  EXPECT_EQ(pty.Read(50ms), "");
  EXPECT_TRUE(port.WriteText("AT\r"));
  EXPECT_EQ(pty.Read(10s, "\r"), "AT\r");

  std::string text;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(port.ReadText(1, text));
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(text.empty());
  EXPECT_GE(waited, 15ms);  // 20 + 2 ms by default, not a busy return

  pty.Write("0\rX");
  EXPECT_TRUE(port.ReadText(2, text));
  EXPECT_EQ(text, "0\r");
  EXPECT_FALSE(port.ReadText(2, text));  // only one byte left
  EXPECT_FALSE(port.ReadText(0, text));
  // Raw mode: no translation of CR or control bytes on the way in.
  pty.Write(std::string("\r\n\x1a\x03", 4));
  EXPECT_TRUE(port.ReadText(4, text));
  EXPECT_EQ(text, std::string("\r\n\x1a\x03", 4));
}

TEST(ComPort, CustomRateAndLineSettingsReachTheDevice) {
  Pty pty;
  TComPort port;
  port.SetPort(pty.SlavePath());
  port.SetBaudRate(TBaudRate::brCustom);
  port.SetCustomBaudRate(115200);
  port.OpenPort();
  EXPECT_EQ(GetDeviceBaud(port.Handle()), 115200);
  port.SetCustomBaudRate(14400);  // not a classic termios speed
  EXPECT_EQ(GetDeviceBaud(port.Handle()), 14400);

  port.SetDataBits(TDataBits::dbSeven);
  port.SetStopBits(TStopBits::sbTwoStopBits);
  port.SetParity(TComParity{TParityBits::prEven, false, false, '\0'});
  termios t{};
  ASSERT_EQ(tcgetattr(port.Handle(), &t), 0);
  // A pseudo-terminal always keeps eight bits without parity; stop bits and raw mode do reach it.
  EXPECT_TRUE(t.c_cflag & CSTOPB);
  EXPECT_FALSE(t.c_lflag & ICANON);
  EXPECT_FALSE(t.c_oflag & OPOST);
}

TEST(ComPort, BufferSizesAreEven) {
  TComPort port;
  port.Buffer().SetInputSize(1025);
  EXPECT_EQ(port.Buffer().InputSize(), 1024);
  port.Buffer().SetInputSize(1024);
  EXPECT_EQ(port.Buffer().InputSize(), 1024);
  port.Buffer().SetOutputSize(7);
  EXPECT_EQ(port.Buffer().OutputSize(), 6);
}

TEST(ComPort, ExclusiveUseAndRenameReopens) {
  Pty first;
  Pty second;
  TComPort a;
  a.SetPort(first.SlavePath());
  a.OpenPort();
  // Another holder of the same device is refused while the first has it.
  TComPort b;
  b.SetPort(first.SlavePath());
  EXPECT_THROW(b.OpenPort(), EComPort);

  // Changing the name of an open port moves it to the new device and frees the old one.
  a.SetPort(second.SlavePath());
  EXPECT_TRUE(a.Connected());
  EXPECT_TRUE(a.WriteText("x"));
  EXPECT_EQ(second.Read(10s, "x"), "x");
  EXPECT_NO_THROW(b.OpenPort());

  // On a closed port the name is only stored.
  TComPort c;
  c.SetPort("/nonexistent/tty");
  EXPECT_FALSE(c.Connected());
}

TEST(ComPort, AHangUpIsToldFromSilence) {
  Pty pty;
  TComPort port;
  port.SetPort(pty.SlavePath());
  port.OpenPort();
  std::string text;
  EXPECT_FALSE(port.ReadText(1, text));
  EXPECT_FALSE(port.Lost());  // only silence
  pty.HangUp();
  // The line is gone, for reads and writes alike.
  EXPECT_FALSE(port.ReadText(1, text));
  EXPECT_TRUE(port.Lost());
  EXPECT_FALSE(port.WriteText("AT\r"));
  EXPECT_TRUE(port.Lost());
  // The device has vanished with it; a later open of another device starts afresh.
  port.ClosePort();
  EXPECT_THROW(port.OpenPort(), EComPort);
  Pty other;
  port.SetPort(other.SlavePath());
  port.OpenPort();
  EXPECT_FALSE(port.Lost());
}

TEST(ComPort, ClosedPortRefusesIo) {
  TComPort port;
  std::string text;
  EXPECT_FALSE(port.WriteText("AT\r"));
  EXPECT_FALSE(port.ReadText(1, text));
  port.ClosePort();  // closing a closed port is harmless
  port.PurgePort();
}

}  // namespace
}  // namespace quor::sms
