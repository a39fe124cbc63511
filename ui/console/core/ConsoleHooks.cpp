/*
 * Starts and ends outside programs for the console and holds the two process-wide tables that its
 * commands go through. Both starters share one spawn helper and differ in who reaps the child: a
 * detached launch leaves that to a thread of its own, while a kept child goes to the caller as an
 * object that reaps it when polled or ended. The action table takes these real functions at its
 * first use, and callers replace members through the returned reference.
 */
#include "ui/console/core/ConsoleHooks.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/service/RunProgram.h"

extern char** environ;

namespace quor::console {
namespace {

using namespace std::chrono_literals;

// posix_spawnp with standard input and output on /dev/null and an optional working folder.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& workDir) {
  if (argv.empty() || argv[0].empty()) return -1;
  std::vector<char*> args;
  std::vector<std::string> copy = argv;
  // The pointers reach into copy, so copy must not change until the spawn call has returned.
  for (auto& a : copy) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  if (!workDir.empty()) posix_spawn_file_actions_addchdir_np(&fa, workDir.c_str());
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, copy[0].c_str(), &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  return rc == 0 ? pid : -1;
}

class ChildProcess final : public RunningProcess {
 public:
  explicit ChildProcess(pid_t pid) : pid_(pid) {}
  ~ChildProcess() override { Terminate(); }
  bool Alive() override {
    if (pid_ <= 0) return false;
    int status = 0;
    // The id is dropped at once, because a later signal could hit another process that has been
    // given the same number.
    if (waitpid(pid_, &status, WNOHANG) != 0) pid_ = -1;  // ended, or not ours any more
    return pid_ > 0;
  }
  void Terminate() override {
    if (!Alive()) return;
    kill(pid_, SIGTERM);
    // Up to 60 waits of 10 ms give about 600 ms of grace. Alive also reaps, so a child that ends
    // sooner leaves the loop early.
    for (int i = 0; i < 60 && Alive(); ++i) std::this_thread::sleep_for(10ms);
    if (Alive()) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }

 private:
  pid_t pid_;
};

}  // namespace

ConsoleHooks& Hooks() {
  static ConsoleHooks hooks;
  return hooks;
}

SystemActions& System() {
  static SystemActions actions{RunToEnd, LaunchDetached, StartChild, {}};
  return actions;
}

bool RunToEnd(const std::vector<std::string>& argv) { return RunProgram(argv).exitCode == 0; }

bool LaunchDetached(const std::vector<std::string>& argv, const std::string& workDir) {
  pid_t pid = Spawn(argv, workDir);
  if (pid <= 0) return false;
  // Nobody waits for the program; a thread reaps it when it ends.
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
  return true;
}

std::unique_ptr<RunningProcess> StartChild(const std::vector<std::string>& argv, const std::string& workDir) {
  pid_t pid = Spawn(argv, workDir);
  if (pid <= 0) return nullptr;
  // A program that cannot be executed, or a server that gives up at once, has ended within that time.
  std::this_thread::sleep_for(100ms);
  if (waitpid(pid, nullptr, WNOHANG) != 0) return nullptr;
  return std::make_unique<ChildProcess>(pid);
}

std::vector<std::string> SplitCommandLine(const std::string& text) {
  std::vector<std::string> parts;
  std::string cur;
  bool quoted = false, any = false;
  for (char c : text) {
    // A quote is dropped but marks a part as begun, so "" alone yields an empty part.
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (any) parts.push_back(cur);
      cur.clear();
      any = false;
    } else {
      cur += c;
      any = true;
    }
  }
  if (any) parts.push_back(cur);
  return parts;
}

}  // namespace quor::console
