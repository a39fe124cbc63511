// The server end of one client connection: carries out the client's blocks on the calling thread
// against the class registry (create an object, ids of names, invoke, release) and owns the objects
// the client created, releasing them all when the connection ends.
//
// The socket dispatcher runs one of these per connection thread: either Serve() until the end, or
// WaitReadable()/ServeOne() in its own loop to measure idleness; Close() from another thread drops
// the connection (idle limit, forced disconnect).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/com/ClassFactory.h"
#include "platform/rpc/Endpoint.h"

namespace quor {
class Registry;
}

namespace quor::rpc {

// Far above what a desktop client holds (some dozens), low enough that a connection cannot take
// the server's memory by creating objects alone.
inline constexpr size_t kDefaultMaxObjects = 10000;

struct ConnectionOptions {
  // Create only classes whose class key holds "Sockets" = "1".
  bool registeredOnly = true;
  Limits limits;
  // Objects the client may hold at once; past it CreateObject is refused. 0: no cap.
  size_t maxObjects = kDefaultMaxObjects;
};

class RpcConnection : public Endpoint {
 public:
  // registry is where class keys are read for registeredOnly; it may be null when that is off.
  RpcConnection(std::unique_ptr<Transport> transport, const com::ClassRegistry& classes, Registry* registry,
                ConnectionOptions options = {});
  ~RpcConnection() override;

  // Carries out blocks until the connection ends, then releases every object.
  void Serve();
  // Releases every object the client created (also done by Serve's end and the destructor).
  void ReleaseAll();
  size_t ObjectCount() const { return objects_.size(); }

  // Called on the connection's thread when a block arrives and after each request is carried out.
  void SetActivityHook(std::function<void()> hook) { activity_ = std::move(hook); }

  // Calls the client's callback object while the server awaits the reply (the client may call the
  // server meanwhile). The method is named, or given by id when name is empty. Throws RpcError when
  // the connection ends first, com::ComError when the client refuses the call.
  com::InvokeResult CallClient(std::string_view name, std::vector<com::Arg>& args,
                               int32_t dispId = com::kUnknownDispId);

  // The connection whose request the current thread is carrying out, or null: how a method reaches
  // its client.
  static RpcConnection* Current();

 protected:
  std::vector<uint8_t> HandleRequest(Action action, const std::vector<uint8_t>& data) override;
  void NoteActivity() override;

 private:
  std::shared_ptr<com::IDispatchObject> Object(uint32_t handle) const;

  const com::ClassRegistry& classes_;
  Registry* registry_;
  ConnectionOptions options_;
  std::function<void()> activity_;
  std::map<uint32_t, std::shared_ptr<com::IDispatchObject>> objects_;
  uint32_t nextHandle_ = 1;
};

}  // namespace quor::rpc
