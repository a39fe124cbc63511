// Runs the built program the way an administrator would: copied under its edition's name into a
// folder of its own, headless.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "program/tests/ProgramTestSupport.h"
#include "tests/support/TempProgramFolder.h"

namespace quor::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kHangGuard = 60s;  // only keeps a broken program from hanging the run

class ServerProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/quor-program-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    fs::create_directory(dir_ / "run");
  }
  void TearDown() override {
    for (pid_t pid : running_) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    fs::remove_all(dir_);
  }

  // The built program in the test folder under name; port_ is where it will listen.
  fs::path Install(const std::string& name) {
    fs::path target = dir_ / name;
    port_ = InstallProgram(target);
    return target;
  }


  // Starts the program with a clean headless environment; its output goes to files named by tag.
  // moreEnv adds variables or, with the same name, replaces them ("PATH=...").
  pid_t Start(const fs::path& program, const std::vector<std::string>& args, const std::string& tag,
              const std::vector<std::string>& moreEnv = {}) {
    std::vector<std::string> envText = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "QT_QPA_PLATFORM=offscreen",
                                        "XDG_RUNTIME_DIR=" + (dir_ / "run").string(), "LANG=C.UTF-8",
                                        "HOME=" + dir_.string()};
    for (const std::string& more : moreEnv) {
      const std::string name = more.substr(0, more.find('=') + 1);
      std::erase_if(envText, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
      envText.push_back(more);
    }
    std::vector<char*> envp;
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argText{program.string()};
    argText.insert(argText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argText) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, (dir_ / (tag + ".out")).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, (dir_ / (tag + ".err")).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    EXPECT_EQ(rc, 0);
    running_.push_back(pid);
    return pid;
  }

  // The exit status, or -1 when the guard ran out (the process is then killed).
  int WaitForExit(pid_t pid) {
    auto until = std::chrono::steady_clock::now() + kHangGuard;
    for (;;) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        std::erase(running_, pid);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (std::chrono::steady_clock::now() > until) return -1;
      std::this_thread::sleep_for(10ms);
    }
  }

  bool StillRunning(pid_t pid) {
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == 0;
  }

  std::string Output(const std::string& tag) { return ReadFile(dir_ / (tag + ".out")) + ReadFile(dir_ / (tag + ".err")); }

  fs::path dir_;
  int port_ = 0;  // the port the installed program listens on
  std::vector<pid_t> running_;
};

}  // namespace quor::testing
