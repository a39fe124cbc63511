/*
 * Drives a serial modem through a Linux tty: opens it for exclusive use, sets the line, and reads
 * and writes with time limits. OpenPort takes the descriptor through CreateHandle and then applies
 * the stored settings; setters used while the port is closed just store their value for that
 * moment. Reads, writes and setting changes hold handleLock_ shared, while opening and closing
 * take it exclusively, so the descriptor is not closed under a running call. Non-blocking calls
 * paired with poll do the waiting. A device that has vanished is marked in lost_ until the next
 * successful open.
 */
#include "sms/port/ComPort.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "platform/text/Text.h"
#include "sms/port/CustomBaud.h"

namespace quor::sms {

// The error code of EComPort is the index into this table, so the order is fixed. The code here
// throws 1 for opening and 7 for line settings.
const char* const ComPortErrorTexts[24] = {
    "",
    "打开串行口失败.",
    "向串行口发送数据失败.",
    "读取串行口数据失败.",
    "无效的异步(Asynchronous)通讯参数.",
    "清I/O缓冲区失败.",
    "取异步(Asynchronous)状态失败.",
    "设置串行口参数失败.",
    "设置串行口超时参数失败.",
    "设置串行口缓冲区大小失败.",
    "取串行口参数(ClearCommError)失败.",
    "取Modem状态(GetCommModemStatus)失败.",
    "设置串行口硬件状态(EscapeCommFunction)失败.",
    "TransmitCommChar失败",
    "串行口打开时不能设置同步方式(SyncMethod).",
    "搜索系统串行口时失败.",
    "存贮串行口参数时失败.",
    "读取串行口参数时失败.",
    "建立/解除控件(TCustomComPort)链结时出错.",
    "为LED设置ComPort后不能改变其状态!",
    "Event线程建立后不能设置等事件(Wait for event).",
    "WaitForEvent函数失败.",
    "有控件已链结到OnRxBuf.",
    "注册错误",
};

namespace {

std::string ErrorMessage(int32_t code, int32_t systemError) {
  // A code outside the table gives an empty text but still reports the system error, which in this
  // file is an errno value.
  const char* text = (code >= 0 && code < 24) ? ComPortErrorTexts[code] : "";
  return std::string(text) + " (win error code: " + std::to_string(systemError) + ")";
}

using Clock = std::chrono::steady_clock;

// Clamped at 0 because poll takes a negative time-out as no limit. Parts of a millisecond are cut
// off, so the last fraction already counts as expired.
int RemainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

// Errors that mean the device is gone rather than busy.
bool DeviceGone(int error) { return error == EIO || error == ENXIO || error == ENODEV || error == EBADF; }

// A write that no time-out bounds still gives up after this long, so a stuck line cannot hang the
// worker for good.
constexpr int kUnboundedWriteMs = 10000;

}  // namespace

EComPort::EComPort(int32_t errorCode, int32_t windowsError)
    : std::runtime_error(ErrorMessage(errorCode, windowsError)), errorCode_(errorCode), windowsError_(windowsError) {}

int32_t BaudRateValue(TBaudRate rate, int32_t customRate) {
  // Indexed by the enumerator's value, so the order must match TBaudRate. brCustom returns before
  // the lookup and takes the caller's rate.
  static constexpr int32_t kRates[] = {0,     110,   300,   600,   1200,   2400,   4800,   9600,
                                       14400, 19200, 38400, 56000, 57600, 115200, 128000, 256000};
  if (rate == TBaudRate::brCustom) return customRate;
  return kRates[static_cast<size_t>(rate)];
}

// Tells the owning port just when a value really changes; an object without a port simply stores
// it.
void TComTimeouts::Set(int i, int32_t v) {
  if (values_[i] == v) return;
  values_[i] = v;
  if (port_) port_->ApplyTimeouts();
}

// Copies the values but not port_, so the target stays tied to its own port. No notice is given,
// which is why SetTimeouts calls ApplyTimeouts itself.
void TComTimeouts::Assign(const TComTimeouts& other) { std::copy(std::begin(other.values_), std::end(other.values_), values_); }

void TComBuffer::Set(int32_t& size, int32_t v) {
  // Odd positive sizes are rounded down before the comparison, so setting 1025 over 1024 counts as
  // no change.
  if (v > 0 && v % 2 == 1) --v;
  if (size == v) return;
  size = v;
  if (port_) port_->ApplyBuffer();
}

void TComBuffer::Assign(const TComBuffer& other) {
  input_ = other.input_;
  output_ = other.output_;
}

TComPort::TComPort() = default;

TComPort::~TComPort() { ClosePort(); }

// "COM3" becomes /dev/ttyS2, since COM numbers start at 1 and ttyS at 0. An absolute path is kept,
// and any other name, "COM0" included, gets /dev/ in front.
std::string TComPort::DevicePath(std::string_view name) {
  std::string trimmed(TrimBlanks(name));
  if (!trimmed.empty() && trimmed.front() == '/') return trimmed;
  if (trimmed.size() > 3 && EqualsIgnoreCase(trimmed.substr(0, 3), "COM")) {
    const std::string digits = trimmed.substr(3);
    // Fewer than six digits keeps std::stoi within range.
    if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }) && digits.size() < 6) {
      const int n = std::stoi(digits);
      if (n >= 1) return "/dev/ttyS" + std::to_string(n - 1);
    }
  }
  return "/dev/" + trimmed;
}

void TComPort::SetPort(const std::string& name) {
  if (name == port_) return;
  // Stored before reopening because CreateHandle reads it. If the new device fails to open, the
  // exception passes on with the port closed and the new name kept.
  port_ = name;
  if (connected_) {
    ClosePort();
    OpenPort();
  }
}

// The value is stored first and then applied to an open port, so after a failed apply the property
// already shows the new rate. The other line setters work the same way.
void TComPort::SetBaudRate(TBaudRate rate) {
  if (rate == baudRate_) return;
  baudRate_ = rate;
  ApplyCommState();
}

void TComPort::SetCustomBaudRate(int32_t rate) {
  if (rate == customBaudRate_) return;
  customBaudRate_ = rate;
  ApplyCommState();
}

void TComPort::SetDataBits(TDataBits bits) {
  if (bits == dataBits_) return;
  dataBits_ = bits;
  ApplyCommState();
}

void TComPort::SetStopBits(TStopBits bits) {
  if (bits == stopBits_) return;
  stopBits_ = bits;
  ApplyCommState();
}

// No comparison with the old value here, so each call applies the line settings again.
void TComPort::SetParity(const TComParity& parity) {
  parity_ = parity;
  ApplyCommState();
}

void TComPort::SetTimeouts(const TComTimeouts& timeouts) {
  timeouts_.Assign(timeouts);
  ApplyTimeouts();
}

void TComPort::SetBuffer(const TComBuffer& buffer) {
  buffer_.Assign(buffer);
  ApplyBuffer();
}

void TComPort::SetConnected(bool on) {
  if (on == connected_) return;
  if (on)
    OpenPort();
  else
    ClosePort();
}

void TComPort::OpenPort() {
  if (connected_) return;
  CreateHandle();
  // Set before ApplySettings because ApplyCommState returns at once while the port is not
  // connected.
  connected_ = true;
  try {
    ApplySettings();
  } catch (...) {
    // A device that refuses the settings is released again, so a failed open leaves the port
    // closed and the lock on the device free.
    CloseHandle();
    connected_ = false;
    throw;
  }
}

void TComPort::ClosePort() {
  if (!connected_) return;
  CloseHandle();
  connected_ = false;
}

void TComPort::CreateHandle() {
  const std::string path = DevicePath(port_);
  // O_NONBLOCK keeps open from waiting for a carrier and leaves all waiting to poll; O_NOCTTY
  // keeps the modem from becoming the controlling terminal.
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw EComPort(1, errno);
  // The error is kept in a variable because close may change errno before the throw.
  int failure = 0;
  if (!::isatty(fd)) {
    failure = ENOTTY;
  } else if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    failure = errno;  // another process holds the modem
  }
  if (failure != 0) {
    ::close(fd);
    throw EComPort(1, failure);
  }
  ::ioctl(fd, TIOCEXCL);  // refuse later opens by others; not every tty supports it
  // The exclusive lock is taken once the descriptor has passed its checks, so other threads see
  // either the old state or a usable port.
  std::unique_lock lock(handleLock_);
  fd_ = fd;
  lost_ = false;
}

void TComPort::CloseHandle() {
  // Waits for running reads and writes to finish; a read without a time limit holds this up until
  // it returns. Afterwards fd_ of -1 makes them fail at once.
  std::unique_lock lock(handleLock_);
  if (fd_ >= 0) {
    ::ioctl(fd_, TIOCNXCL);
    ::close(fd_);
    fd_ = -1;
  }
}

void TComPort::ApplySettings() {
  ApplyBuffer();
  ApplyCommState();
  ApplyTimeouts();
}

// The kernel sizes its own queues; the sizes are kept for what the settings show.
void TComPort::ApplyBuffer() {}

// The time-outs are applied by every read and write.
void TComPort::ApplyTimeouts() {}

void TComPort::ApplyCommState() {
  if (!connected_) return;
  std::shared_lock lock(handleLock_);
  if (fd_ < 0) return;
  struct termios tio {};
  if (::tcgetattr(fd_, &tio) != 0) throw EComPort(7, errno);
  // Raw always; software and hardware flow control keep what the device had.
  const tcflag_t keptInput = tio.c_iflag & (IXON | IXOFF | IXANY);
  ::cfmakeraw(&tio);
  // cfmakeraw clears IXON, so the saved bits have to be put back after it.
  tio.c_iflag |= keptInput;
  // CLOCAL ignores the carrier line, which a modem without a call may leave off; CREAD enables the
  // receiver.
  tio.c_cflag |= CLOCAL | CREAD;
  // With both at 0, read returns at once with what is there, and ReadText does the timing.
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;

  // cfmakeraw has just set eight bits, so the field must be cleared before a smaller size is put
  // in.
  tio.c_cflag &= ~CSIZE;
  static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
  tio.c_cflag |= kSizes[static_cast<size_t>(dataBits_)];

  tio.c_cflag &= ~(PARENB | PARODD | CMSPAR);
  // CMSPAR fixes the parity bit instead of computing it: at 1 together with PARODD, at 0 without.
  switch (parity_.Bits) {
    case TParityBits::prNone: break;
    case TParityBits::prOdd: tio.c_cflag |= PARENB | PARODD; break;
    case TParityBits::prEven: tio.c_cflag |= PARENB; break;
    case TParityBits::prMark: tio.c_cflag |= PARENB | PARODD | CMSPAR; break;
    case TParityBits::prSpace: tio.c_cflag |= PARENB | CMSPAR; break;
  }
  // Linux has no one-and-a-half stop bits; the nearest is two.
  if (stopBits_ == TStopBits::sbOneStopBit)
    tio.c_cflag &= ~CSTOPB;
  else
    tio.c_cflag |= CSTOPB;
  // With checking on, a byte with a parity error is delivered as NUL, the only replacement the tty
  // layer offers; without it bytes arrive as they came.
  tio.c_iflag &= ~(INPCK | IGNPAR | PARMRK);
  if (parity_.Check && parity_.Replace) tio.c_iflag |= INPCK;

  // The C library only takes classic speeds; the real one follows through termios2.
  ::cfsetspeed(&tio, B9600);
  if (::tcsetattr(fd_, TCSANOW, &tio) != 0) throw EComPort(7, errno);
  // Must come after tcsetattr, which would otherwise put the placeholder speed of 9600 over the
  // real one.
  if (!SetDeviceBaud(fd_, BaudRateValue(baudRate_, customBaudRate_))) throw EComPort(7, errno);
}

void TComPort::PurgePort() {
  std::shared_lock lock(handleLock_);
  // Drops both what was received but not read and what was written but not sent.
  if (fd_ >= 0) ::tcflush(fd_, TCIOFLUSH);
}

// True means the kernel took every byte, not that the line has sent them. After false, part of the
// text may already be on its way.
bool TComPort::WriteText(std::string_view text) {
  if (text.empty()) return false;
  std::shared_lock lock(handleLock_);
  if (fd_ < 0) return false;
  // With a multiplier of 2 and a constant of 50, 20 bytes get 90 ms for the whole call. A sum of 0
  // or less falls back to kUnboundedWriteMs.
  const int64_t bound = int64_t{timeouts_.WriteTotalMultiplier()} * static_cast<int64_t>(text.size()) +
                        timeouts_.WriteTotalConstant();
  const auto deadline = Clock::now() + std::chrono::milliseconds(bound > 0 ? bound : kUnboundedWriteMs);
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    // A full output queue (EAGAIN) or an interrupted call is not a failure; both go on to wait
    // below.
    if (n < 0 && errno != EAGAIN && errno != EINTR) {
      if (DeviceGone(errno)) lost_ = true;
      return false;
    }
    const int left = RemainingMs(deadline);
    if (left == 0) return false;
    pollfd p{fd_, POLLOUT, 0};
    if (::poll(&p, 1, left) < 0 && errno != EINTR) return false;
    if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) {
      lost_ = true;
      return false;
    }
  }
  return true;
}

// All or nothing: true gives exactly n bytes, and false leaves text empty even when some had
// arrived.
bool TComPort::ReadText(int32_t n, std::string& text) {
  text.clear();
  if (n < 1) return false;
  std::shared_lock lock(handleLock_);
  if (fd_ < 0) return false;
  const int64_t bound = int64_t{timeouts_.ReadTotalMultiplier()} * n + timeouts_.ReadTotalConstant();
  // No total limit and no interval means waiting until n bytes come. With an interval but no
  // total, the deadline is now, so the call takes what is already waiting and does not wait for
  // more.
  const bool unbounded = bound <= 0 && timeouts_.ReadInterval() == 0;
  const auto deadline = Clock::now() + std::chrono::milliseconds(bound > 0 ? bound : 0);
  std::string got;
  got.reserve(static_cast<size_t>(n));
  char buf[256];
  while (static_cast<int32_t>(got.size()) < n) {
    const size_t want = std::min(sizeof buf, static_cast<size_t>(n) - got.size());
    const ssize_t r = ::read(fd_, buf, want);
    if (r > 0) {
      got.append(buf, static_cast<size_t>(r));
      continue;
    }
    // A raw tty with no bytes waiting answers 0 rather than EAGAIN; after a hang-up it answers 0
    // (or EIO) for good, and poll tells it by POLLHUP.
    if (r < 0 && errno != EAGAIN && errno != EINTR) {
      if (DeviceGone(errno)) lost_ = true;
      return false;
    }
    const int left = unbounded ? -1 : RemainingMs(deadline);
    // Checked after a read found nothing, so waiting bytes are still collected when the deadline
    // has passed.
    if (left == 0) return false;
    pollfd p{fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, left);
    if (ready < 0 && errno != EINTR) return false;
    if (ready == 0) return false;
    if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) {
      // Bytes that came before the hang-up are still read; what follows them is the end.
      const ssize_t last = (p.revents & POLLIN) ? ::read(fd_, buf, want) : -1;
      // Going round again lets a longer remainder be read in several pieces before the port is
      // marked lost.
      if (last > 0) {
        got.append(buf, static_cast<size_t>(last));
        continue;
      }
      lost_ = true;
      return false;
    }
  }
  text = std::move(got);
  return true;
}

// Returns bare names such as "ttyUSB0", which DevicePath completes. It throws when the directory
// cannot be opened; an entry without a device link is skipped.
std::vector<std::string> EnumComPorts() {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::directory_iterator it("/sys/class/tty", ec);
  if (ec) throw std::runtime_error("枚举COM口失败");
  std::vector<std::string> names;
  for (const auto& entry : it) {
    const std::string name = entry.path().filename().string();
    const bool serialName = name.rfind("ttyS", 0) == 0 || name.rfind("ttyUSB", 0) == 0 ||
                            name.rfind("ttyACM", 0) == 0 || name.rfind("ttyAMA", 0) == 0;
    if (!serialName || !fs::exists(entry.path() / "device", ec)) continue;
    // Legacy UART slots exist whether or not a chip answers there; type 0 means none does.
    std::ifstream type(entry.path() / "type");
    int uartType = -1;
    // Without a readable type file the extraction fails and the port is kept, so a driver that has
    // no such file is still listed.
    if (type >> uartType && uartType == 0) continue;
    names.push_back(name);
  }
  // Directory order is unspecified, so the names are sorted, by character: ttyS10 comes before
  // ttyS2.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace quor::sms
