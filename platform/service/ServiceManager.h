// The system's service manager behind an interface, and the service helpers the server uses on
// it. On Linux the manager is systemd (SystemdServiceManager); tests install FakeServiceManager.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace quor {

enum class ServiceAction { Start = 0, Stop = 1, Pause = 2, Continue = 3 };

enum class ServiceStatus {
  Unavailable,  // no such service, or the manager cannot be asked
  Stopped,
  Starting,
  Stopping,
  Running,
  Paused,
};

class ServiceManager {
 public:
  virtual ~ServiceManager() = default;
  // Creates an automatically started service running `binaryPath` with the switch "-Service".
  // When it cannot: false, and the reason for the administrator in *why when given.
  virtual bool Install(const std::string& binaryPath, const std::string& name,
                       const std::string& displayName, std::string* why = nullptr) = 0;
  virtual bool Remove(const std::string& name) = 0;
  // Sends the request without waiting for its outcome; true when the manager accepted it.
  virtual bool Request(const std::string& name, ServiceAction action) = 0;
  virtual ServiceStatus Query(const std::string& name) = 0;
};

// The process-wide manager (not owned); nullptr goes back to the systemd one.
void SetServiceManager(ServiceManager* manager);
ServiceManager& GetServiceManager();

// How long ControlNtService waits for the target state, and how it waits. The wait is a
// parameter so tests can count polls instead of sleeping.
struct ControlLimits {
  std::chrono::seconds limit{30};
  std::function<void(std::chrono::seconds)> sleep;  // empty: really sleep
};

// A binary path that already ends in the switch (" -Service", " /Service") is accepted; the
// switch is not doubled. When it fails, *why (when given) says why.
bool InstallNtService(std::string_view binaryPath, std::string_view name, std::string_view displayName,
                      std::string* why = nullptr);
bool RemoveNtService(std::string_view name);
// action 0 start, 1 stop, 2 pause, 3 continue. True when the request was accepted and the
// service reached the action's state within the limit, polling once a second. The service
// manager knows no pausing, so pause and continue answer false.
bool ControlNtService(std::string_view name, int action);
bool ControlNtService(ServiceManager& manager, std::string_view name, int action,
                      const ControlLimits& limits);
bool StartNtService(std::string_view name);
bool StopNtService(std::string_view name);
// -1 no such service or no access, 1 running, 0 any other state.
int GetNtServiceState(std::string_view name);
int ServiceStateCode(ServiceStatus status);

}  // namespace quor
