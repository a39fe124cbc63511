/*
 * Runs the listening ports and keeps the list of connected clients that a view shows. Settings
 * from the registry become one dispatcher per port. Each dispatcher reports arrivals and
 * departures through hooks on its connection threads, and the hooks post them to the main thread,
 * where rows are added or removed. Rows, sort column and status text live in a shared block behind
 * one mutex. Methods that change what is shown release that mutex and then call the change
 * handler. The dispatchers refer to the form's environment, so it is filled before the first of
 * them opens.
 */
#include "host/sockets/SocketForm.h"

#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <stdexcept>

#include "platform/com/ClassFactory.h"
#include "platform/dialog/MessageDialog.h"
#include "platform/dispatch/MainThread.h"
#include "platform/registry/Registry.h"

namespace quor::sockets {
namespace {

// localtime_r fills the caller's own tm, so calls on several threads do not disturb each other.
// The text takes 19 characters for a four-digit year, well within the buffer.
std::string FormatLocalTime(std::chrono::system_clock::time_point t) {
  const std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&secs, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
  return text;
}

// Folds ASCII letters only; the bytes of multi-byte UTF-8 characters lie outside A to Z and pass
// through unchanged.
std::string FoldCase(const std::string& s) {
  std::string out = s;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Answers a reference into the row, valid only as long as the row stays in place. Any number
// outside 0 to 2 means the login time; SortBy lets only 0 to 3 through.
const std::string& Column(const ConnectionRow& row, int column) {
  switch (column) {
    case 0: return row.port;
    case 1: return row.address;
    case 2: return row.host;
    default: return row.loginTime;
  }
}

}  // namespace

// State that hooks and posted calls reach through weak pointers. They hold no pointer to the form
// itself, so one that runs after the form has gone finds nothing to lock and returns.
struct TSocketForm::Shared {
  struct Row {
    ConnectionRow shown;
    std::string hostName;  // resolved name ("(未知)" when none), empty while not looked up
  };
  TSocketForm* owner = nullptr;  // cleared on the main thread when the form goes
  // Atomic because connection threads read both flags without taking the mutex.
  std::atomic<bool> showHost{false};
  std::atomic<bool> registeredOnly{true};

  mutable std::mutex mutex;  // rows, sort column, status; also for posts run inline without a loop
  std::vector<Row> rows;
  // -1 leaves the rows in order of arrival.
  int sortColumn = -1;
  std::string status;
  std::function<void()> onChange;

  // The caller holds the mutex. The stable sort keeps rows with equal text in their previous
  // order. Every column compares as text, so port "10211" comes before "9000", while login times
  // still sort by date because the year comes first.
  void SortLocked() {
    if (sortColumn < 0) return;
    const int col = sortColumn;
    std::stable_sort(rows.begin(), rows.end(), [col](const Row& a, const Row& b) {
      return std::strcoll(FoldCase(Column(a.shown, col)).c_str(), FoldCase(Column(b.shown, col)).c_str()) < 0;
    });
  }
};

TSocketForm::TSocketForm(SocketFormOptions options) : options_(std::move(options)), shared_(std::make_shared<Shared>()) {
  if (!options_.settings) options_.settings = &Registry::Machine();
  if (!options_.classKeys) options_.classKeys = &Registry::Machine();
  if (!options_.classes) options_.classes = &com::ClassRegistry::Instance();
  if (!options_.mainThread) options_.mainThread = &GetMainThread();
  env_.classes = options_.classes;
  env_.classKeys = options_.classKeys;
  env_.bindAddress = options_.bindAddress;
  env_.bindPort = options_.bindPort;
  env_.idlePoll = options_.idlePoll;
  env_.clock = options_.clock;
  env_.limits = options_.limits;
  shared_->owner = this;
}

// Close joins the connection threads first, so no hook is running when the owner is cleared. A
// post still queued then sees a null owner or an expired weak pointer and does nothing.
TSocketForm::~TSocketForm() {
  Close();
  std::lock_guard lock(shared_->mutex);
  shared_->owner = nullptr;
}

void TSocketForm::Initialize(bool /*fromService*/) {
  // A second start request must not try to bind the same ports again.
  if (initialized_) return;
  // Set before loading, so a failed load also counts as the one attempt and is not repeated.
  initialized_ = true;
  try {
    LoadSettings();
  } catch (const std::exception& e) {
    listenFailure_ = e.what();
    ShowMessage(e.what(), kFormCaption, MessageIcon::Error);
  }
  ShowConnectionCount();
}

// Rows are not cleared here: each connection that ends posts its own removal, which runs later on
// the main thread. Initialize does nothing after this, because initialized_ stays set.
void TSocketForm::Close() {
  for (auto& l : listeners_) l->Close();
  listeners_.clear();
  selected_ = -1;
}

void TSocketForm::LoadSettings() {
  Registry& reg = *options_.settings;
  const std::vector<std::string> sections = ListenerSections(reg, options_.settingsKey);
  if (listeners_.empty()) {
    // Read by the connection threads: set only while there are none.
    const DispatcherLimits limits = ReadDispatcherLimits(reg, options_.settingsKey);
    env_.maxConnections = static_cast<size_t>(limits.maxConnections);
    env_.blockTimeout = std::chrono::seconds(limits.blockTimeoutSeconds);
    // Zero is passed on and means no cap; a negative value keeps the environment's built-in
    // default.
    if (limits.maxObjects >= 0) env_.maxObjects = static_cast<size_t>(limits.maxObjects);
    if (!options_.limits.budget) {
      // The shift turns MiB into bytes: 64 becomes 67108864. A setting of 0 is raised to 1 MiB. A
      // budget brought by the options takes precedence and was already copied into env_.limits by
      // the constructor.
      budget_ = std::make_unique<rpc::BlockBudget>(std::max<size_t>(1, static_cast<size_t>(limits.blockBudgetMiB)) << 20);
      env_.limits.budget = budget_.get();
    }
  }
  for (const std::string& section : sections) AddListener(ReadListenerSection(reg, section, options_.settingsKey));
  SelectPort(0);
  shared_->showHost = ReadFlag(reg, "ShowHost", false, options_.settingsKey);
  shared_->registeredOnly = ReadFlag(reg, "RegisteredOnly", true, options_.settingsKey);
  Changed();
}

// The whole list is handed over, closed listeners included, because WriteSettings deletes every
// section before it writes.
void TSocketForm::SaveSettings() {
  std::vector<ListenerSettings> all;
  for (const auto& l : listeners_) all.push_back(l->Settings());
  WriteSettings(*options_.settings, all, ShowHost(), RegisteredOnly(), options_.settingsKey);
}

// The reason goes in last, so a percent sign inside it is never taken for a placeholder. Both
// placeholders must be present in the format, since replace throws when find does not find one.
std::string TSocketForm::OpenFailure(int port, const std::string& reason) const {
  std::string text(kOpenFailedFormat);
  text.replace(text.find("%d"), 2, std::to_string(port));
  text.replace(text.find("%s"), 2, reason);
  return text;
}

void TSocketForm::AddListener(const ListenerSettings& settings) {
  TSocketDispatcher& l = CreateListener(settings);
  try {
    l.Open();
  } catch (const std::exception& e) {
    throw std::runtime_error(OpenFailure(settings.port, e.what()));
  }
}

TSocketDispatcher& TSocketForm::CreateListener(const ListenerSettings& settings) {
  DispatcherHooks hooks;
  std::weak_ptr<Shared> weak = shared_;
  MainThread* main = options_.mainThread;
  // Runs on the connection thread and captures only the weak pointer and the main thread object,
  // never this.
  hooks.connected = [weak, main](const ConnectionInfo& info) {
    auto shared = weak.lock();
    if (!shared) return;
    // Looked up here, off the main thread: a reverse lookup may take its time.
    std::string host = shared->showHost ? PeerHostName(info.peerAddress) : std::string();
    main->Post([weak, info, host] {
      auto s = weak.lock();
      if (!s) return;
      TSocketForm* form;
      {
        // The mutex is held only to read the owner. AddConnection locks the same non-recursive
        // mutex, so calling it from inside this block would deadlock.
        std::lock_guard lock(s->mutex);
        form = s->owner;
      }
      if (form) form->AddConnection(info, host);
    });
  };
  hooks.disconnected = [weak, main](uint64_t id) {
    main->Post([weak, id] {
      auto s = weak.lock();
      if (!s) return;
      TSocketForm* form;
      {
        std::lock_guard lock(s->mutex);
        form = s->owner;
      }
      if (form) form->RemoveConnection(id);
    });
  };
  // Read on another thread; answers true, the restrictive choice, once the form has gone.
  hooks.registeredOnly = [weak] {
    auto s = weak.lock();
    return s ? s->registeredOnly.load() : true;
  };
  listeners_.push_back(std::make_unique<TSocketDispatcher>(settings, env_, std::move(hooks)));
  Changed();
  return *listeners_.back();
}

// The sign is tested before the cast, since a negative index would turn into a huge size_t. With
// an empty list even 0 selects none, which lets callers pass 0 without checking.
void TSocketForm::SelectPort(int index) {
  selected_ = index >= 0 && static_cast<size_t>(index) < listeners_.size() ? index : -1;
  Changed();
}

int TSocketForm::AddPort(int shownPort) {
  // 211 gives 212; 65535 gives 65536 and is refused.
  const int port = shownPort + 1;
  if (port < 1 || port > 65535) throw std::runtime_error("端口号必须在 1 到 65535 之间");
  ListenerSettings s;
  s.port = port;
  s.threadCacheSize = kNewListenerThreadCacheSize;
  s.timeoutMinutes = 0;
  // Added closed: it listens once its settings are applied.
  CreateListener(s);
  SelectPort(static_cast<int>(listeners_.size()) - 1);
  return selected_;
}

// A bad index throws from at() before anything is closed. Erasing moves the later listeners down
// by one, so selected_ may no longer fit and the caller has to select again.
void TSocketForm::FreeListener(size_t index) {
  listeners_.at(index)->Close();
  listeners_.erase(listeners_.begin() + static_cast<std::ptrdiff_t>(index));
}

void TSocketForm::RemovePort() {
  if (!CanRemovePort()) return;
  FreeListener(static_cast<size_t>(selected_));
  SelectPort(0);
}

// All values are checked before the question and before Close, so a refused value leaves the
// running listener and its clients untouched.
bool TSocketForm::ApplySettings(const ListenerSettings& settings) {
  if (selected_ < 0) throw std::runtime_error("没有选中端口");
  if (settings.port < 1 || settings.port > 65535) throw std::runtime_error("端口号必须在 1 到 65535 之间");
  if (settings.threadCacheSize < 0) throw std::runtime_error("线程缓冲数不能小于 0");
  if (settings.timeoutMinutes < 0) throw std::runtime_error("超时设置不能小于 0");
  TSocketDispatcher& l = *listeners_.at(static_cast<size_t>(selected_));
  // Asks the dispatcher itself rather than counting rows, because rows lag behind until the posted
  // calls have run.
  if (l.ConnectionCount() > 0 &&
      ShowMessage(kAskDropForApply, kFormCaption, MessageIcon::Question, MessageButtons::YesNo) != MessageAnswer::Yes) {
    return false;
  }
  // SetSettings throws on an open listener, so Close must come first. If the reopening fails, the
  // listener stays in the list, closed, with the new settings.
  l.Close();
  l.SetSettings(settings);
  Changed();
  try {
    l.Open();
  } catch (const std::exception& e) {
    throw std::runtime_error(OpenFailure(settings.port, e.what()));
  }
  return true;
}

bool TSocketForm::ShowHost() const { return shared_->showHost; }

void TSocketForm::SetShowHost(bool on) {
  shared_->showHost = on;
  {
    std::lock_guard lock(shared_->mutex);
    for (auto& row : shared_->rows) {
      // A name once found is kept while hidden, so switching on again needs no second lookup. A
      // failed lookup stores "(未知)", which is not empty and so is not retried either.
      if (on && row.hostName.empty()) row.hostName = PeerHostName(row.shown.address);
      row.shown.host = on ? row.hostName : std::string(kHostHidden);
    }
    // The host texts have just changed and may be the sort key.
    shared_->SortLocked();
  }
  Changed();
}

bool TSocketForm::RegisteredOnly() const { return shared_->registeredOnly; }

void TSocketForm::SetRegisteredOnly(bool on) {
  shared_->registeredOnly = on;
  Changed();
  ShowMessage(kRestartNeeded, kFormCaption, MessageIcon::Information);
}

std::vector<ConnectionRow> TSocketForm::Connections() const {
  std::lock_guard lock(shared_->mutex);
  std::vector<ConnectionRow> out;
  for (const auto& r : shared_->rows) out.push_back(r.shown);
  return out;
}

int TSocketForm::ConnectionCount() const {
  std::lock_guard lock(shared_->mutex);
  return static_cast<int>(shared_->rows.size());
}

int TSocketForm::SortColumn() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->sortColumn;
}

void TSocketForm::SortBy(int column) {
  if (column < 0 || column > 3) return;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->sortColumn = column;
    shared_->SortLocked();
  }
  Changed();
}

bool TSocketForm::DisconnectConnections(const std::vector<uint64_t>& ids) {
  if (ids.empty()) return false;
  if (ShowMessage(kAskForcedDisconnect, kFormCaption, MessageIcon::Question, MessageButtons::YesNo) !=
      MessageAnswer::Yes) {
    return false;
  }
  for (uint64_t id : ids) {
    // Ids are unique within the process, so the search ends at the first listener that knows the
    // id. An id whose connection has already ended matches none and is skipped. The row itself
    // goes later, through the disconnected hook.
    for (auto& l : listeners_)
      if (l->Disconnect(id)) break;
  }
  return true;
}

void TSocketForm::AddConnection(const ConnectionInfo& info, const std::string& hostName) {
  {
    std::lock_guard lock(shared_->mutex);
    Shared::Row row;
    row.shown.id = info.id;
    row.shown.port = std::to_string(info.localPort);
    row.shown.address = info.peerAddress;
    row.hostName = hostName;
    // The name is empty when the hook ran with ShowHost off. If it was switched on before this
    // call ran, SetShowHost could not fill a row that was not yet listed, so the lookup happens
    // here.
    if (shared_->showHost && row.hostName.empty()) row.hostName = PeerHostName(info.peerAddress);
    row.shown.host = shared_->showHost ? row.hostName : std::string(kHostHidden);
    row.shown.loginTime = FormatLocalTime(info.loginTime);
    shared_->rows.push_back(std::move(row));
    shared_->SortLocked();
  }
  ShowConnectionCount();
}

void TSocketForm::RemoveConnection(uint64_t id) {
  {
    std::lock_guard lock(shared_->mutex);
    // An id without a row removes nothing.
    std::erase_if(shared_->rows, [id](const Shared::Row& r) { return r.shown.id == id; });
  }
  ShowConnectionCount();
}

void TSocketForm::ShowConnectionCount() {
  {
    std::lock_guard lock(shared_->mutex);
    std::string text(kConnectionCountFormat);
    text.replace(text.find("%d"), 2, std::to_string(shared_->rows.size()));
    shared_->status = std::move(text);
  }
  Changed();
}

std::string TSocketForm::StatusText() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->status;
}

void TSocketForm::SetChangeHandler(std::function<void()> handler) {
  std::lock_guard lock(shared_->mutex);
  shared_->onChange = std::move(handler);
}

// Must be called without the mutex. The handler is copied under it and called outside, so it may
// call Connections or StatusText, which lock it again.
void TSocketForm::Changed() {
  std::function<void()> handler;
  {
    std::lock_guard lock(shared_->mutex);
    handler = shared_->onChange;
  }
  if (handler) handler();
}

std::string TSocketForm::PeerHostName(const std::string& address) {
  addrinfo hints{};
  // Only parses the numeric address, IPv4 or IPv6, without asking a name server.
  hints.ai_flags = AI_NUMERICHOST;
  hints.ai_family = AF_UNSPEC;
  addrinfo* list = nullptr;
  if (address.empty() || ::getaddrinfo(address.c_str(), nullptr, &hints, &list) != 0 || !list)
    return std::string(kHostUnknown);
  char host[NI_MAXHOST] = {};
  // NI_NAMEREQD makes a peer without a name fail instead of giving its number back as text. The
  // call must precede freeaddrinfo, because ai_addr points into the list.
  const int rc = ::getnameinfo(list->ai_addr, list->ai_addrlen, host, sizeof host, nullptr, 0, NI_NAMEREQD);
  ::freeaddrinfo(list);
  return rc == 0 && host[0] ? std::string(host) : std::string(kHostUnknown);
}

}  // namespace quor::sockets
