// The modem's serial port over termios: always raw, custom speeds through termios2, exclusive use
// (flock and TIOCEXCL), blocking reads bounded by the read time-outs. "COMn" names the n-th serial
// device (/dev/ttyS(n-1)); an absolute path is used as it stands; any other name lies under /dev.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quor::sms {

enum class TBaudRate : uint8_t {
  brCustom, br110, br300, br600, br1200, br2400, br4800, br9600, br14400, br19200, br38400, br56000,
  br57600, br115200, br128000, br256000
};
enum class TDataBits : uint8_t { dbFive, dbSix, dbSeven, dbEight };
enum class TStopBits : uint8_t { sbOneStopBit, sbOne5StopBits, sbTwoStopBits };
enum class TParityBits : uint8_t { prNone, prOdd, prEven, prMark, prSpace };

int32_t BaudRateValue(TBaudRate rate, int32_t customRate);

// The port's error texts; index 0 is empty.
extern const char* const ComPortErrorTexts[24];

class EComPort : public std::runtime_error {
 public:
  EComPort(int32_t errorCode, int32_t windowsError);
  int32_t ErrorCode() const { return errorCode_; }
  int32_t WindowsError() const { return windowsError_; }  // the system's errno at the failure

 private:
  int32_t errorCode_;
  int32_t windowsError_;
};

class TComPort;

struct TComParity {
  TParityBits Bits = TParityBits::prNone;
  bool Check = false;
  bool Replace = false;
  char ReplaceChar = '\0';
};

class TComTimeouts {
 public:
  explicit TComTimeouts(TComPort* port) : port_(port) {}
  int32_t ReadInterval() const { return values_[0]; }
  int32_t ReadTotalMultiplier() const { return values_[1]; }
  int32_t ReadTotalConstant() const { return values_[2]; }
  int32_t WriteTotalMultiplier() const { return values_[3]; }
  int32_t WriteTotalConstant() const { return values_[4]; }
  void SetReadInterval(int32_t v) { Set(0, v); }
  void SetReadTotalMultiplier(int32_t v) { Set(1, v); }
  void SetReadTotalConstant(int32_t v) { Set(2, v); }
  void SetWriteTotalMultiplier(int32_t v) { Set(3, v); }
  void SetWriteTotalConstant(int32_t v) { Set(4, v); }
  void Assign(const TComTimeouts& other);

 private:
  void Set(int i, int32_t v);
  TComPort* port_;
  int32_t values_[5] = {0, 2, 20, 0, 0};
};

class TComBuffer {
 public:
  explicit TComBuffer(TComPort* port) : port_(port) {}
  int32_t InputSize() const { return input_; }
  int32_t OutputSize() const { return output_; }
  // An odd positive size is stored one lower.
  void SetInputSize(int32_t v) { Set(input_, v); }
  void SetOutputSize(int32_t v) { Set(output_, v); }
  void Assign(const TComBuffer& other);

 private:
  void Set(int32_t& size, int32_t v);
  TComPort* port_;
  int32_t input_ = 1024;
  int32_t output_ = 1024;
};

class TComPort {
 public:
  TComPort();
  virtual ~TComPort();
  TComPort(const TComPort&) = delete;
  TComPort& operator=(const TComPort&) = delete;

  const std::string& Port() const { return port_; }
  void SetPort(const std::string& name);  // reopens an open port under the new name
  TBaudRate BaudRate() const { return baudRate_; }
  void SetBaudRate(TBaudRate rate);
  int32_t CustomBaudRate() const { return customBaudRate_; }
  void SetCustomBaudRate(int32_t rate);
  TDataBits DataBits() const { return dataBits_; }
  void SetDataBits(TDataBits bits);
  TStopBits StopBits() const { return stopBits_; }
  void SetStopBits(TStopBits bits);
  const TComParity& Parity() const { return parity_; }
  TComParity& ParityFields() { return parity_; }  // the field setters only store
  void SetParity(const TComParity& parity);
  TComTimeouts& Timeouts() { return timeouts_; }
  void SetTimeouts(const TComTimeouts& timeouts);
  TComBuffer& Buffer() { return buffer_; }
  void SetBuffer(const TComBuffer& buffer);
  bool Connected() const { return connected_; }
  void SetConnected(bool on);
  int Handle() const { return fd_; }  // -1 when none
  // The line hung up or the device went away (a read or write met EOF, EIO or a hang-up); stays
  // set until the port is opened again.
  bool Lost() const { return lost_; }

  void OpenPort();   // throws EComPort
  void ClosePort();
  void PurgePort();
  bool WriteText(std::string_view text);
  // Exactly n bytes within 20 + 2n ms (the read time-outs), else false and an empty text.
  bool ReadText(int32_t n, std::string& text);

  virtual void CreateHandle();
  virtual void CloseHandle();
  virtual void ApplySettings();
  virtual void ApplyTimeouts();
  virtual void ApplyBuffer();
  virtual void ApplyCommState();

  // The device file a port name stands for.
  static std::string DevicePath(std::string_view name);

 private:
  std::string port_ = "COM1";
  TBaudRate baudRate_ = TBaudRate::br9600;
  int32_t customBaudRate_ = 9600;
  TDataBits dataBits_ = TDataBits::dbEight;
  TStopBits stopBits_ = TStopBits::sbOneStopBit;
  TComParity parity_;
  TComTimeouts timeouts_{this};
  TComBuffer buffer_{this};
  bool connected_ = false;
  std::atomic<bool> lost_{false};
  int fd_ = -1;
  // Reads and writes share the handle; closing waits for them, so a closed handle is never used.
  mutable std::shared_mutex handleLock_;
};

// The serial ports of the machine as names usable as "SMS_Port" (e.g. "ttyS0", "ttyUSB0").
std::vector<std::string> EnumComPorts();

}  // namespace quor::sms
