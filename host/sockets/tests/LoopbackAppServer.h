// The application server class registered in a registry of its own inside a test folder, served by a
// socket form on 127.0.0.1 (on whatever port is free), with the main thread run by hand. Stopping it
// runs what connection threads left for the main thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "appserver/catalog/Catalog.h"
#include "host/sockets/SocketForm.h"
#include "host/sockets/tests/LoopbackForm.h"
#include "platform/com/ClassFactory.h"
#include "platform/dispatch/ManualMainThread.h"
#include "platform/registry/Registry.h"

namespace quor::sockets {

class LoopbackAppServer {
 public:
  explicit LoopbackAppServer(const std::filesystem::path& folder) : registry_(folder / "registry.dat") {
    appserver::catalog::RegisterDataModuleServer(classes_);
    if (!appserver::catalog::UpdateRegistry(registry_, true, true)) {
      throw std::runtime_error("the application server class could not be registered");
    }
    SetMainThread(&main_);
    form_ = std::make_unique<TSocketForm>(LoopbackFormOptions(registry_, classes_, main_));
    form_->Initialize(false);
    if (!form_->Listener(0).IsOpen()) throw std::runtime_error("the loopback listener did not open");
  }
  ~LoopbackAppServer() {
    form_.reset();
    main_.RunPending();
    SetMainThread(nullptr);
  }
  LoopbackAppServer(const LoopbackAppServer&) = delete;
  LoopbackAppServer& operator=(const LoopbackAppServer&) = delete;

  uint16_t Port() const { return form_->Listener(0).BoundPort(); }
  ManualMainThread& main() { return main_; }

 private:
  Registry registry_;
  com::ClassRegistry classes_;
  ManualMainThread main_;
  std::unique_ptr<TSocketForm> form_;
};

}  // namespace quor::sockets
