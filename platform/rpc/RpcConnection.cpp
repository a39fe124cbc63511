/*
 * Carries out a client's requests against a table of objects keyed by handle. HandleRequest
 * decodes the data, acts on the table or on one object, and returns the encoded reply data;
 * failures leave it as exceptions. While a request runs, the thread's current connection is set,
 * so an object's method can find it through Current() and call the client back with CallClient.
 * Such calls may nest, so objects are kept alive by shared pointers, not by the table alone.
 */
#include "platform/rpc/RpcConnection.h"

#include "platform/registry/Registry.h"

namespace quor::rpc {
namespace {

// One slot per thread, so connections served on different threads do not see each other.
thread_local RpcConnection* tCurrent = nullptr;

// Restores the previous value instead of null, so that after a nested request the outer one still
// finds its connection. Being a destructor, the reset also happens when a request throws.
struct CurrentGuard {
  RpcConnection* saved;
  explicit CurrentGuard(RpcConnection* c) : saved(tCurrent) { tCurrent = c; }
  ~CurrentGuard() { tCurrent = saved; }
};

}  // namespace

RpcConnection::RpcConnection(std::unique_ptr<Transport> transport, const com::ClassRegistry& classes,
                             Registry* registry, ConnectionOptions options)
    : Endpoint(std::move(transport), options.limits), classes_(classes), registry_(registry), options_(options) {}

// Objects are released here, while the members and the Endpoint base still exist. After Serve has
// already released them, the second call finds an empty table.
RpcConnection::~RpcConnection() {
  Close();
  ReleaseAll();
}

RpcConnection* RpcConnection::Current() { return tCurrent; }

void RpcConnection::Serve() {
  while (ServeOne()) {
  }
  ReleaseAll();
}

void RpcConnection::ReleaseAll() {
  // Destroy outside the map: an object's destructor must not see a half-cleared table.
  auto objects = std::move(objects_);
  // A moved-from map is valid but its contents are unspecified, so it is emptied explicitly.
  objects_.clear();
  objects.clear();
}

void RpcConnection::NoteActivity() {
  if (activity_) activity_();
}

// Returns a shared pointer, so the caller's object survives even if its handle is released during
// the call. An unknown handle is a ComError, not a ProtocolError.
std::shared_ptr<com::IDispatchObject> RpcConnection::Object(uint32_t handle) const {
  auto it = objects_.find(handle);
  if (it == objects_.end()) {
    throw com::ComError(com::E_INVALIDARG, "No object with handle " + std::to_string(handle) + " on this connection");
  }
  return it->second;
}

std::vector<uint8_t> RpcConnection::HandleRequest(Action action, const std::vector<uint8_t>& data) {
  CurrentGuard current(this);
  switch (action) {
    case Action::CreateObject: {
      const std::string name = DecodeCreateRequest(data);
      std::optional<com::ClassInfo> info = classes_.Find(name);
      if (!info) throw com::ComError(com::REGDB_E_CLASSNOTREG, "Class \"" + name + "\" is not registered");
      // Tested before the object is created, so a refused class is never instantiated. With
      // registeredOnly on and no registry, every class is refused.
      if (options_.registeredOnly &&
          (!registry_ || !com::ClassRegistry::IsRegisteredForSockets(*registry_, info->clsid))) {
        throw com::ComError(com::E_ACCESSDENIED,
                            "Class \"" + name + "\" is not registered for socket connections");
      }
      if (options_.maxObjects > 0 && objects_.size() >= options_.maxObjects) {
        throw com::ComError(com::E_OUTOFMEMORY, "This connection holds " + std::to_string(objects_.size()) +
                                                    " objects, the most it may; release some first");
      }
      // The handle is drawn only after creation has succeeded, so a failing class uses up none.
      auto obj = classes_.CreateObjectByName(info->clsid);
      if (nextHandle_ == 0) nextHandle_ = 1;  // 0 is never a handle
      const uint32_t handle = nextHandle_++;
      objects_.emplace(handle, std::move(obj));
      return EncodeHandle(handle);
    }
    case Action::GetIdsOfNames: {
      auto [handle, names] = DecodeIdsRequest(data);
      auto obj = Object(handle);
      std::vector<int32_t> ids;
      ids.reserve(names.size());
      for (const auto& n : names) ids.push_back(obj->GetIdOfName(n));
      return EncodeIdsReply(ids);
    }
    case Action::Invoke: {
      InvokeRequest req = DecodeInvokeRequest(data);
      // Hold the object: the method may release its own handle through a nested call.
      auto obj = Object(req.handle);
      com::InvokeResult result = obj->Invoke(req.dispId, req.args);
      // Only the encoding is inside the try. A ProtocolError that comes out of Invoke itself, such
      // as from a malformed callback reply, passes through unchanged.
      try {
        return EncodeInvokeReply(result, req.args);
      } catch (const ProtocolError& e) {
        // Our own result does not encode (text that is not UTF-8): the client learns why, the
        // connection stays sound.
        throw com::ComError(com::E_FAIL, std::string("Result cannot be sent: ") + e.what());
      }
    }
    case Action::ReleaseObject: {
      const uint32_t handle = DecodeHandle(data);
      auto it = objects_.find(handle);
      if (it == objects_.end()) {
        throw com::ComError(com::E_INVALIDARG, "No object with handle " + std::to_string(handle) + " on this connection");
      }
      // The handle leaves the table before the object is let go, so code run by its destructor no
      // longer finds it. If an outer Invoke still holds the object, it lives until that call
      // returns.
      auto obj = std::move(it->second);
      objects_.erase(it);
      obj.reset();
      return {};
    }
    case Action::Callback:
      throw UnsupportedAction("Callback requests go from the server to the client");
  }
  throw ProtocolError("Unknown action");
}

com::InvokeResult RpcConnection::CallClient(std::string_view name, std::vector<com::Arg>& args, int32_t dispId) {
  CallbackRequest req;
  req.dispId = dispId;
  req.name = std::string(name);
  req.args = args;
  InvokeReply rep = DecodeInvokeReply(Call(Action::Callback, EncodeCallbackRequest(req)));
  for (auto& [index, value] : rep.outputs) {
    // Values are written back only to arguments the caller marked by reference; an index beyond
    // the list or on an unmarked argument is ignored.
    if (index < args.size() && args[index].byRef) args[index].value = std::move(value);
  }
  return std::move(rep.result);
}

}  // namespace quor::rpc
