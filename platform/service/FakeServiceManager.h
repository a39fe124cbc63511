// An in-memory service manager for tests: services are records, requests move them to the
// target state after a chosen number of state queries (or never), and every call is logged.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/service/ServiceManager.h"

namespace quor {

class FakeServiceManager final : public ServiceManager {
 public:
  struct Service {
    std::string binaryPath;
    std::string displayName;
    ServiceStatus status = ServiceStatus::Stopped;
    bool refuseRequests = false;
    // Queries after an accepted request before the target state shows; -1 never.
    int pollsUntilReached = 0;
  };

  // Refused ("exists already") for a service it holds, and with installRefusal when that is set.
  bool Install(const std::string& binaryPath, const std::string& name,
               const std::string& displayName, std::string* why = nullptr) override;
  bool Remove(const std::string& name) override;
  bool Request(const std::string& name, ServiceAction action) override;
  ServiceStatus Query(const std::string& name) override;

  std::map<std::string, Service> services;
  std::vector<std::string> calls;  // "install NAME", "remove NAME", "start NAME", "stop NAME", "query NAME"
  int queries = 0;
  std::string installRefusal;

 private:
  struct Pending {
    ServiceStatus target;
    int remaining;
  };
  std::map<std::string, Pending> pending_;
};

}  // namespace quor
