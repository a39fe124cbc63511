#include "sync/mobile/DataLocalServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <random>
#include <stdexcept>
#include <vector>

#include "appserver/session/SessionOperations.h"
#include "host/config/ServerConfig.h"
#include "host/serverfiles/ServerFiles.h"
#include "host/sessions/OnlineSessions.h"
#include "host/sockets/ConnectionCap.h"
#include "host/sqlserver/SqlServer.h"
#include "host/startup/ProcessValues.h"
#include "platform/dialog/MessageDialog.h"
#include "platform/text/Text.h"
#include "sync/mobile/FileRemover.h"
#include "sync/mobile/MobileUpload.h"

namespace quor::mobile {
namespace fs = std::filesystem;
namespace {

// The phone went away, fell silent or broke the protocol: its connection ends without an answer.
struct PhoneGone : std::runtime_error {
  using std::runtime_error::runtime_error;
};

using SteadyClock = std::chrono::steady_clock;

// Lines and raw bytes on one phone's socket, with the idle limit on every wait for a command. Once
// the first byte of a command is in, the command (its lines, and the bytes of an upload) must be
// whole by its deadline, and a reply must be taken whole within the idle limit, however the phone
// dribbles its bytes.
class PhoneLink {
 public:
  PhoneLink(int fd, std::chrono::milliseconds idle, std::chrono::milliseconds commandTime)
      : fd_(fd), idle_(idle), commandTime_(commandTime) {}

  // The next command line without its end; nullopt when the phone closed the connection. Its
  // deadline starts with its first byte.
  std::optional<std::string> ReadLine() {
    commandUntil_.reset();
    if (pos_ < len_) StartCommand();
    return ReadLineOfCommand();
  }
  // A further line of the current command.
  std::string NeedLine() {
    auto line = ReadLineOfCommand();
    if (!line) throw PhoneGone("connection ended");
    return *line;
  }
  // Gives the current command more time (the bytes of an upload).
  void ExtendCommand(std::chrono::milliseconds more) {
    if (commandUntil_) *commandUntil_ += more;
  }
  // Up to n bytes, at least one; throws when the connection ended.
  size_t ReadSome(uint8_t* out, size_t n) {
    if (pos_ == len_ && !Fill()) throw PhoneGone("connection ended inside a file");
    const size_t k = std::min(n, len_ - pos_);
    std::memcpy(out, buf_ + pos_, k);
    pos_ += k;
    return k;
  }
  void SendLine(std::string_view text) {
    StartReply();
    std::string line(text);
    line += "\r\n";
    Send(reinterpret_cast<const uint8_t*>(line.data()), line.size());
  }
  // What Send writes from here on must be taken within the idle limit.
  void StartReply() { replyUntil_ = SteadyClock::now() + idle_; }
  void Send(const uint8_t* data, size_t n) {
    while (n > 0) {
      if (!Wait(POLLOUT, replyUntil_)) {
        // What is still queued for the phone goes with the connection (a reset), not kept by the
        // system until the phone takes it.
        linger drop{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &drop, sizeof drop);
        throw PhoneGone("phone does not read");
      }
      const ssize_t w = ::send(fd_, data, n, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (w < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
      if (w <= 0) throw PhoneGone("send failed");
      data += w;
      n -= static_cast<size_t>(w);
    }
  }

 private:
  std::optional<std::string> ReadLineOfCommand() {
    std::string line;
    for (;;) {
      if (pos_ == len_ && !Fill()) {
        if (line.empty()) return std::nullopt;
        throw PhoneGone("connection ended inside a line");
      }
      const uint8_t* start = buf_ + pos_;
      const void* lf = std::memchr(start, '\n', len_ - pos_);
      const size_t take = lf ? static_cast<const uint8_t*>(lf) - start : len_ - pos_;
      line.append(reinterpret_cast<const char*>(start), take);
      pos_ += take;
      if (line.size() > kMaxLineBytes + 1) throw PhoneGone("line too long");
      if (lf) {
        ++pos_;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() > kMaxLineBytes) throw PhoneGone("line too long");
        return line;
      }
    }
  }
  void StartCommand() {
    if (!commandUntil_) commandUntil_ = SteadyClock::now() + commandTime_;
  }
  // For the idle limit, and not past the deadline when one is given; false when the time ran out.
  bool Wait(short events, std::optional<SteadyClock::time_point> until) {
    pollfd p{fd_, events, 0};
    for (;;) {
      auto wait = idle_;
      if (until) {
        wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(*until - SteadyClock::now()));
        if (wait.count() <= 0) return false;
      }
      const int r = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(wait.count(), INT32_MAX)));
      if (r < 0 && errno == EINTR) continue;
      return r > 0;
    }
  }
  bool Fill() {
    if (!Wait(POLLIN, commandUntil_)) throw PhoneGone(commandUntil_ ? "command not whole in time" : "idle");
    for (;;) {
      const ssize_t r = ::recv(fd_, buf_, sizeof buf_, 0);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
      pos_ = 0;
      len_ = static_cast<size_t>(r);
      StartCommand();
      return true;
    }
  }

  int fd_;
  std::chrono::milliseconds idle_;
  std::chrono::milliseconds commandTime_;
  std::optional<SteadyClock::time_point> commandUntil_;
  std::optional<SteadyClock::time_point> replyUntil_;
  uint8_t buf_[65536];
  size_t pos_ = 0, len_ = 0;
};

std::string ConnectionNumber() { return std::to_string(static_cast<long>(::syscall(SYS_gettid))); }

std::string PeerAddress(int fd) {
  sockaddr_storage a{};
  socklen_t len = sizeof a;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return {};
  char text[INET6_ADDRSTRLEN] = {};
  if (a.ss_family == AF_INET) {
    ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in&>(a).sin_addr, text, sizeof text);
  } else if (a.ss_family == AF_INET6) {
    ::inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6&>(a).sin6_addr, text, sizeof text);
  }
  std::string s = text;
  if (s.starts_with("::ffff:") && s.find('.') != std::string::npos) s = s.substr(7);
  return s;
}

// "A" + 10000..99999 + "upload_bills.db", created exclusively so that no two uploads share a file.
int CreateUploadFile(const fs::path& folder, fs::path& file) {
  static std::mutex lock;
  static std::mt19937 random(std::random_device{}());
  for (int attempt = 0; attempt < 100; ++attempt) {
    int tag;
    {
      std::lock_guard g(lock);
      tag = std::uniform_int_distribution<int>(10000, 99999)(random);
    }
    file = folder / ("A" + std::to_string(tag) + "upload_bills.db");
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// The count line: digits (blanks around them ignored) or anything else, which counts as 0.
// Negative: -1.
int64_t ParseByteCount(std::string_view line) {
  const std::string_view t = TrimBlanks(line);
  if (!t.empty() && t.front() == '-') return -1;
  uint64_t n = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
  if (ec == std::errc::result_out_of_range) return std::numeric_limits<int64_t>::max();
  if (t.empty() || ec != std::errc() || end != t.data() + t.size()) return 0;
  return n > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max()
                                                                         : static_cast<int64_t>(n);
}

void RemoveQuietly(const fs::path& file) {
  std::error_code ec;
  fs::remove(file, ec);
}

// Sends the file's bytes as they are; false when it could not be read.
bool SendFileToPeer(PhoneLink& link, const fs::path& file) {
  for (int i = 0; i < 50 && IsFileLocked(file.string()); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  if (IsFileLocked(file.string())) return false;
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  std::vector<uint8_t> chunk(65536);
  bool sent = true;
  link.StartReply();
  try {
    for (;;) {
      const ssize_t n = ::read(fd, chunk.data(), chunk.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) sent = false;
      if (n <= 0) break;
      link.Send(chunk.data(), static_cast<size_t>(n));
    }
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
  return sent;
}

enum class Received {
  Whole,    // the file holds every byte announced
  Failed,   // every byte was read but could not be written; nothing is left
  Refused,  // no file to take them, or a negative or oversized count; nothing is left
};

// The count line and that many bytes into a new upload file of the folder, once `admit` has taken
// the count (room on the disk and in the upload budget). A phone that goes away or falls silent on
// the way throws PhoneGone; the partial file is removed.
Received ReceiveFileFromPeer(PhoneLink& link, const fs::path& folder, uint64_t maxBytes,
                             const std::function<bool(uint64_t)>& admit, fs::path& file) {
  const int fd = CreateUploadFile(folder, file);
  if (fd < 0) return Received::Refused;  // the bytes on their way could not be taken
  bool written = true;
  try {
    const int64_t count = ParseByteCount(link.NeedLine());
    if (count < 0 || static_cast<uint64_t>(count) > maxBytes || !admit(static_cast<uint64_t>(count))) {
      ::close(fd);
      RemoveQuietly(file);
      return Received::Refused;
    }
    link.ExtendCommand(std::chrono::milliseconds(static_cast<uint64_t>(count) * 1000 / kMinUploadBytesPerSecond));
    std::vector<uint8_t> chunk(65536);
    for (uint64_t left = static_cast<uint64_t>(count); left > 0;) {
      const size_t n = link.ReadSome(chunk.data(), std::min<uint64_t>(left, chunk.size()));
      for (size_t off = 0; off < n && written;) {
        const ssize_t w = ::write(fd, chunk.data() + off, n - off);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0)
          written = false;
        else
          off += static_cast<size_t>(w);
      }
      left -= n;
    }
  } catch (...) {
    ::close(fd);
    RemoveQuietly(file);
    throw;
  }
  if (::close(fd) != 0) written = false;
  if (written) return Received::Whole;
  RemoveQuietly(file);
  return Received::Failed;
}

// Bytes of the uploads on their way to the disk, taken from the process's budget until their file
// is gone.
class UploadReservation {
 public:
  UploadReservation(std::atomic<uint64_t>& used) : used_(used) {}
  ~UploadReservation() { used_ -= bytes_; }
  UploadReservation(const UploadReservation&) = delete;
  UploadReservation& operator=(const UploadReservation&) = delete;
  bool Take(uint64_t bytes, uint64_t budget) {
    uint64_t now = used_.load();
    do {
      if (bytes > budget || now > budget - bytes) return false;
    } while (!used_.compare_exchange_weak(now, now + bytes));
    bytes_ += bytes;
    return true;
  }

 private:
  std::atomic<uint64_t>& used_;
  uint64_t bytes_ = 0;
};

bool DiskHasRoomFor(const fs::path& folder, uint64_t bytes, uint64_t keepFree) {
  struct statvfs v{};
  if (::statvfs(folder.c_str(), &v) != 0) return false;
  const uint64_t free = static_cast<uint64_t>(v.f_bavail) * v.f_frsize;
  return free >= keepFree && free - keepFree >= bytes;
}

}  // namespace

struct TDataLocalServer::Phone {
  int fd = -1;  // closed by the phone's thread as it ends, under phonesLock_
  std::thread thread;
  bool done = false;
};

TDataLocalServer::TDataLocalServer(MobileServerOptions options)
    : options_(std::move(options)), conn_(options_.driver) {
  conn_.commandTimeout = options_.statementTimeoutSeconds;
  conn_.cancelWait = options_.cancelWait;
  // The process's short dates are "YYYY-MM-DD" with "-" from the start (FormatSettings), so
  // there is nothing to set before the first client.
  ProcessValues::Get().FirstTimeUse = ConfigTextToBool(ReadServerConfig(config::kFirstTimeUse));
  const std::string database = ReadServerConfig(config::kMobileDataBase);
  const int port = ConfigTextToInt(ReadServerConfig(config::kMobilePort), 212);
  const std::string start = ReadServerConfig(config::kStartMobileApp);
  bindAddress_ = ReadServerConfig(config::kMobileBindAddress);
  // A setting that is no positive number counts as its default.
  auto positive = [](const ConfigKey& key) {
    const int v = ConfigTextToInt(ReadServerConfig(key));
    return v > 0 ? v : ConfigTextToInt(key.defaultValue);
  };
  idle_ = options_.idleTimeout ? *options_.idleTimeout : std::chrono::seconds(positive(config::kMobileIdleTimeout));
  commandTime_ =
      options_.commandTimeout ? *options_.commandTimeout : std::chrono::seconds(positive(config::kMobileCommandTimeout));
  if (!options_.maxConnections) {
    options_.maxConnections = static_cast<size_t>(std::max(0, ConfigTextToInt(ReadServerConfig(config::kMobileMaxConnections))));
  }
  if (!options_.uploadBudgetBytes) {
    options_.uploadBudgetBytes = static_cast<uint64_t>(positive(config::kMobileUploadBudgetMiB)) << 20;
  }
  // Files of an earlier run that ended before it could remove them: downloads carry passwords.
  RemoveExchangeFiles();
  if (start == "True") {
    if (!database.empty() && database != config::kNoMobileDataBase) ConnectMobileDataBase(database);
    try {
      Activate(port);
    } catch (const std::exception&) {
      Deactivate();
      ShowMessage(kPortBusyMessage, "提示", MessageIcon::Warning);
    }
  }
  // The data packets need no COM server library on this system; nothing to register.
  CreateSmsModem();
}

void TDataLocalServer::CreateSmsModem() {
  sms::SmsGateway::Options options;
  options.storeFile = fs::path(GetExeDir()) / "Data" / sms::kSmsStoreFileName;
  sms_ = std::make_unique<sms::SmsGateway>(std::move(options));
}

void TDataLocalServer::CloseSmsModem() { sms_.reset(); }

TDataLocalServer::~TDataLocalServer() {
  // What must happen at the stop happens before the wait for the phones' threads: the program
  // may end before a thread held up by its database connect does.
  Deactivate([] {
    try {
      WriteServerConfig(config::kFirstTimeUse, "True");
    } catch (const std::exception& e) {
      // A configuration that cannot be written must not stop the shutdown; the log says why.
      std::fprintf(stderr, "%s: \"FirstTimeUse\" was not saved: %s\n",
                   ProcessValues::Get().Identity().serviceName.c_str(), e.what());
    }
    RemoveExchangeFiles();
  });
  CloseSmsModem();
}

void TDataLocalServer::RemoveExchangeFiles() {
  std::error_code ec;
  std::vector<fs::path> files;
  for (auto it = fs::recursive_directory_iterator(ExchangeRoot(), fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_directory(ec) || it->is_symlink(ec)) files.push_back(it->path());
  }
  for (const fs::path& f : files) fs::remove(f, ec);
}

fs::path TDataLocalServer::TemplateFile() { return fs::path(GetExeDir()) / "Data" / "jxcdatabase.db"; }
fs::path TDataLocalServer::ExchangeRoot() { return fs::path(GetExeDir()) / "UpDown"; }

std::string TDataLocalServer::PeerFolderName(std::string_view peerAddress) {
  std::string s(peerAddress);
  for (char& c : s) {
    // IPv6 colons would make odd folder names; they are treated like the dots.
    if (c == '.' || c == ':') c = '_';
  }
  return s;
}

bool TDataLocalServer::ConnectMobileDataBase(const std::string& database) {
  std::lock_guard g(dbLock_);
  return ConnectLocked(database);
}

bool TDataLocalServer::ConnectLocked(const std::string& database) {
  const int mode = ConfigTextToInt(ReadServerConfig(config::kSqlUserMode));
  conn_.Close();
  db::ConnectionProperties p;
  p.provider = "sqloledb.1";
  p.dataSource = ReadServerConfig(config::kServerName);
  p.initialCatalog = database;
  SetSqlLogin(p, mode, ReadServerConfig(config::kUserName), UnscramblePassword(ReadServerConfig(config::kPassword)));
  conn_.Properties() = p;
  connectionSetUp_ = true;
  try {
    conn_.Open();
  } catch (const std::exception&) {
    ++connectionFailures_;
  }
  return conn_.Connected();
}

void TDataLocalServer::EnsureConnectedLocked(uint64_t connectionFailuresBefore) {
  if (conn_.Connected()) return;
  if (connectionFailures_ != connectionFailuresBefore) {
    throw std::runtime_error("the mobile account set could not be used");
  }
  if (!connectionSetUp_) {
    const std::string database = ReadServerConfig(config::kMobileDataBase.name, "");
    if (database.empty() || database == config::kNoMobileDataBase) throw std::runtime_error("no mobile account set");
    // One attempt per command: a second one would cost the phone a second time limit.
    if (!ConnectLocked(database)) throw std::runtime_error("the mobile account set could not be opened");
    return;
  }
  try {
    conn_.Open();
  } catch (const std::exception&) {
    ++connectionFailures_;
    throw;
  }
}

void TDataLocalServer::DatabaseTurn(const std::function<bool()>& work) {
  const uint64_t failures = connectionFailures_;
  std::unique_lock g(dbLock_, std::defer_lock);
  ++waiting_;
  g.lock();
  --waiting_;
  EnsureConnectedLocked(failures);
  bool keep = true;
  try {
    keep = work();
  } catch (const db::DbError& e) {
    if (db::IsConnectionLost(e) || !conn_.Connected()) ++connectionFailures_;
    conn_.Close();  // a lost connection is opened afresh by the next command
    throw;
  }
  // A statement whose error the work took in its stride may still have cost the connection.
  if (!conn_.Connected()) ++connectionFailures_;
  if (!keep) conn_.Close();
}

BuildResult TDataLocalServer::BuildDownloadFile(const std::string& personIndexId, const fs::path& file,
                                                const std::string& firstDate, const std::string& lastDate) {
  BuildResult result = BuildResult::Incomplete;
  // A table that could not be filled may have been a lost connection: the next command opens it afresh.
  DatabaseTurn([&] {
    result = mobile::BuildDownloadFile(conn_, TemplateFile(), personIndexId, file, firstDate, lastDate);
    return result != BuildResult::Incomplete;
  });
  return result;
}

bool TDataLocalServer::ImportUpload(const fs::path& file, bool transfer) {
  // Whatever the import does, the file goes before the answer: it is of no use afterwards.
  FileRemover remover(file);
  std::error_code ec;
  if (!fs::exists(file, ec)) return false;
  // The account set of the first turn; an upload is never spread over two.
  std::optional<std::string> database;
  UploadImport import(conn_, file, ProcessValues::Get().ReturnValueName(), options_.uploadReadTime,
                      options_.uploadImportTime,
                      [this, &database](const std::function<void()>& work) {
                        DatabaseTurn([&] {
                          if (!database) database = conn_.Properties().initialCatalog;
                          if (*database != conn_.Properties().initialCatalog) {
                            throw std::runtime_error("the mobile account set changed during the upload");
                          }
                          work();
                          return true;
                        });
                      });
  // A file that is no exchange file makes the imports fail: the connection ends unanswered.
  if (!import.Readable() && !import.Stopped()) throw std::runtime_error("the upload is no exchange file");
  return import.ImportAll(transfer, 1);
}

// ---- listener ----

void TDataLocalServer::Activate(int configuredPort) {
  const int port = options_.bindPort ? options_.bindPort(configuredPort) : configuredPort;
  if (port < 0 || port > 65535) throw std::runtime_error("bad port");
  sockaddr_storage addr{};
  socklen_t addrLen = 0;
  auto& a4 = reinterpret_cast<sockaddr_in&>(addr);
  auto& a6 = reinterpret_cast<sockaddr_in6&>(addr);
  if (bindAddress_.empty() || ::inet_pton(AF_INET, bindAddress_.c_str(), &a4.sin_addr) == 1) {
    if (bindAddress_.empty()) a4.sin_addr.s_addr = htonl(INADDR_ANY);
    a4.sin_family = AF_INET;
    a4.sin_port = htons(static_cast<uint16_t>(port));
    addrLen = sizeof a4;
  } else if (::inet_pton(AF_INET6, bindAddress_.c_str(), &a6.sin6_addr) == 1) {
    a6.sin6_family = AF_INET6;
    a6.sin6_port = htons(static_cast<uint16_t>(port));
    addrLen = sizeof a6;
  } else {
    throw std::runtime_error("bad listening address");
  }
  const int fd = ::socket(addr.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error(std::strerror(errno));
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), addrLen) != 0 || ::listen(fd, SOMAXCONN) != 0) {
    const int err = errno;
    ::close(fd);
    throw std::runtime_error(std::strerror(err));
  }
  sockaddr_storage bound{};
  socklen_t boundLen = sizeof bound;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &boundLen);
  boundPort_ = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(bound).sin6_port
                                                 : reinterpret_cast<sockaddr_in&>(bound).sin_port);
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC);
  reapFd_ = wakeFd_ < 0 ? -1 : ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (reapFd_ < 0) {
    const int err = errno;
    ::close(fd);
    throw std::runtime_error(std::strerror(err));
  }
  cap_ = sockets::ConnectionCap(*options_.maxConnections, sockets::OpenFileLimit());
  listenFd_ = fd;
  stopping_ = false;
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

void TDataLocalServer::Deactivate(const std::function<void()>& beforeJoin) {
  if (wakeFd_ >= 0) {
    const uint64_t one = 1;
    (void)!::write(wakeFd_, &one, sizeof one);
  }
  if (acceptor_.joinable()) acceptor_.join();
  std::list<std::unique_ptr<Phone>> phones;
  {
    std::lock_guard g(phonesLock_);
    stopping_ = true;
    for (auto& p : phones_)
      if (p->fd >= 0) ::shutdown(p->fd, SHUT_RDWR);
    phones.swap(phones_);
  }
  if (beforeJoin) beforeJoin();
  for (auto& p : phones) {
    if (p->thread.joinable()) p->thread.join();
  }
  for (int* f : {&listenFd_, &wakeFd_, &reapFd_}) {
    if (*f >= 0) ::close(*f);
    *f = -1;
  }
}

void TDataLocalServer::ReapPhones() {
  std::list<std::unique_ptr<Phone>> finished;
  {
    std::lock_guard g(phonesLock_);
    for (auto it = phones_.begin(); it != phones_.end();) {
      if ((*it)->done) {
        finished.push_back(std::move(*it));
        it = phones_.erase(it);
      } else {
        ++it;
      }
    }
    active_ -= finished.size();
  }
  for (auto& f : finished) f->thread.join();
}

size_t TDataLocalServer::PhoneThreads() {
  std::lock_guard g(phonesLock_);
  return phones_.size();
}

void TDataLocalServer::AcceptLoop() {
  sockets::Acceptor acceptor;
  for (;;) {
    pollfd p[3] = {{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}, {reapFd_, POLLIN, 0}};
    const int r = ::poll(p, 3, -1);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 || p[1].revents) return;
    if (p[2].revents) {
      uint64_t n;
      (void)!::read(reapFd_, &n, sizeof n);
      ReapPhones();
    }
    if (!(p[0].revents & POLLIN)) continue;
    int fd = -1;
    const sockets::Acceptor::Outcome got = acceptor.Accept(listenFd_, wakeFd_, fd);
    if (got == sockets::Acceptor::kWoken) return;
    if (got != sockets::Acceptor::kAccepted) continue;
    std::lock_guard g(phonesLock_);
    if (active_ >= cap_) {
      // Refused at once rather than queued: the phone learns now, and holds nothing here.
      ::close(fd);
      continue;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto phone = std::make_unique<Phone>();
    phone->fd = fd;
    Phone* raw = phone.get();
    phones_.push_back(std::move(phone));
    ++active_;
    try {
      raw->thread = std::thread([this, raw] {
        ServeConnection(raw->fd);
        // The socket goes with the phone, at once: nothing waits for the next connection.
        std::lock_guard done(phonesLock_);
        ::close(raw->fd);
        raw->fd = -1;
        raw->done = true;
        const uint64_t one = 1;
        (void)!::write(reapFd_, &one, sizeof one);
      });
    } catch (const std::exception&) {
      // No thread to be had: this phone is turned away and the listener goes on.
      phones_.pop_back();
      --active_;
      ::close(fd);
    }
  }
}

// ---- the protocol ----

void TDataLocalServer::ServeConnection(int fd) {
  const std::string number = ConnectionNumber();
  const std::string key = std::string(kPhoneKeyPrefix) + number;
  const std::string address = PeerAddress(fd);
  const std::string folderName = PeerFolderName(address);
  const fs::path folder = ExchangeRoot() / folderName;
  PhoneLink link(fd, idle_, commandTime_);
  try {
    for (;;) {
      const std::optional<std::string> command = link.ReadLine();
      if (!command) return;
      if (*command == "<ConnectOK>") {
        const std::string login = link.NeedLine();
        const std::string user = link.NeedLine();
        link.NeedLine();
        const int result =
            OnlineSessions().RegisterSession(key, ReadServerConfig(config::kMobileDataBase), login,
                                             folderName, address, user, appserver::session::kSessionLimit);
        // Posted, never waited for: a busy console cannot hold up a phone.
        appserver::session::NotifyOnlineUsersChanged();
        if (result == kSessionRefused) {
          link.SendLine("<OnlyAllowed>");
          return;
        }
        if (result != kSessionRegistered) {
          link.SendLine("<ExcessCount>");
          return;
        }
        // The folder is there by the time the phone hears it is logged in.
        fs::create_directories(folder);
        link.SendLine("<QUORSERVER>");
      } else if (*command == "<Disconnect>") {
        OnlineSessions().UnregisterSession(key, folderName, address);
        appserver::session::NotifyOnlineUsersChanged();
        return;
      } else if (*command == "<DownBills>") {
        const std::string person = link.NeedLine();
        const std::string first = link.NeedLine();
        const std::string last = link.NeedLine();
        fs::create_directories(folder);
        const fs::path file = folder / (number + "down_bills.db");
        // Whatever happens to this command, a file it built goes with it; a locked one is not
        // this command's.
        FileRemover remover(file);
        const BuildResult built = BuildDownloadFile(person, file, first, last);
        if (built == BuildResult::Locked) remover.Keep();
        // Only a file this command built, and built whole, is sent.
        if (built != BuildResult::Built) return;
        link.SendLine("<Success>");
        if (!SendFileToPeer(link, file)) continue;  // nothing sent; the connection stays
        // Deleted before the close, so the file is gone by the time the phone sees the end.
        remover.Remove();
        ::shutdown(fd, SHUT_RDWR);
        return;
      } else if (*command == "<UploadBills>" || *command == "<TransferBills>") {
        fs::create_directories(folder);
        fs::path file;
        UploadReservation reservation(uploadBytes_);
        auto admit = [&](uint64_t bytes) {
          return reservation.Take(bytes, *options_.uploadBudgetBytes) && DiskHasRoomFor(folder, bytes, options_.keepFreeBytes);
        };
        const Received received = ReceiveFileFromPeer(link, folder, options_.maxUploadBytes, admit, file);
        if (received != Received::Whole) {
          link.SendLine("<Failure>");
          // After a refused count the bytes that follow can be neither taken nor skipped safely.
          if (received == Received::Refused) return;
          continue;
        }
        const bool ok = ImportUpload(file, *command == "<TransferBills>");
        link.SendLine(ok ? "<Success>" : "<Failure>");
      } else {
        return;
      }
    }
  } catch (const std::exception&) {
    // Ends this phone's connection only.
  }
}

}  // namespace quor::mobile
