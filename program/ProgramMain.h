// The program's run modes, testable: everything they reach of the system comes in the
// environment.
//
// Desktop mode allows one instance per machine and opens the listeners only when the service is
// not running and no other instance listens; "-MSDE" as its first argument sets the MSDE mode.
// Service mode runs under the service manager, opens the listeners once started, reports ready
// only when they are open (else it ends with the reason in its status) and ends on its stop
// request (SIGTERM).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/startup/StartupModules.h"
#include "platform/dispatch/MainThread.h"
#include "platform/instance/InstanceLock.h"
#include "platform/service/ServiceManager.h"
#include "platform/service/StopSignal.h"

namespace quor {

// How long the modules may take to go once the message loop has ended.
inline constexpr std::chrono::milliseconds kStopLimit{5000};

struct ProgramEnvironment {
  ServiceManager* services = nullptr;    // required
  InstanceLocks* locks = nullptr;        // required
  MainThread* mainThread = nullptr;      // required
  ApplicationShell* shell = nullptr;     // required
  // Readiness notification to the service manager; empty means NotifyServiceManager.
  std::function<bool(std::string_view)> notifyServiceManager;
  // Watches the stop request for as long as the answer lives; empty means StopSignalWatcher.
  std::function<std::unique_ptr<StopRequestWatch>(std::function<void()>)> watchStopRequests;
  ModuleFactories modules = ModuleFactories::StandIns();
  // Runs once the message loop has ended, before the modules go: ends the waits that could hold
  // them up (the program stops the database connections with it). Empty: nothing.
  std::function<void()> stopping;
  // Past this limit after the loop has ended the process ends without waiting for the modules any
  // longer: a thread held in a database driver can be neither cancelled nor joined. Everything a
  // client was told had succeeded is in the database or on disk by then.
  std::chrono::milliseconds stopLimit = kStopLimit;
  // How it ends then, given the loop's exit code; empty: standard streams flushed, then _exit.
  std::function<void(int code)> endProcess;
  // Runs on the main thread once the start-up is done: the listeners are open, or this instance
  // opens none (the program says then where it listens). Empty: nothing.
  std::function<void()> startedUp;
};

// The exit code of a service that could not open its listeners.
inline constexpr int kListenFailedExitCode = 1;

// Runs the program with its arguments (without the program itself) and answers the exit code.
// The program file is ProcessValues' ExeFileName. Throws std::invalid_argument when a required
// part of the environment is missing; errors of the modules propagate.
int ProgramMain(const std::vector<std::string>& args, ProgramEnvironment& env);

}  // namespace quor
