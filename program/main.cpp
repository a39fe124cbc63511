// The server program. Chooses the Qt application object (windows only with a usable display and
// outside service mode), installs the Qt main thread and hands over to ProgramMain.
#include <QApplication>
#include <QCoreApplication>

#include <clocale>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "appserver/catalog/Catalog.h"
#include "host/config/ServerConfig.h"
#include "host/sockets/window/SocketFormWindow.h"
#include "host/startup/ProcessValues.h"
#include "host/startup/ServerIdentity.h"
#include "platform/dialog/MessageDialog.h"
#include "platform/com/ClassFactory.h"
#include "platform/db/odbc/OdbcDriver.h"
#include "platform/dispatch/qt/QtMainThread.h"
#include "platform/registry/Registry.h"
#include "program/ProcessResources.h"
#include "program/ProgramMain.h"
#include "program/QtShell.h"
#include "sync/cloud/DataSynchroServer.h"
#include "sync/mobile/DataLocalServer.h"
#include "sms/windows/PopupNewNote.h"
#include "sms/windows/SetSMSSetup.h"
#include "sms/windows/SmsLists.h"
#include "ui/console/QtTranslations.h"
#include "ui/console/core/AutoShutDown.h"
#include "ui/console/core/ConsoleHooks.h"
#include "ui/console/uMainServer.h"

namespace {

// Tells once on standard error where the program listens and which configuration it read, so a
// headless start can be checked from its log.
class Announcement {
 public:
  void Say(const quor::sockets::TSocketForm* form) {
    if (said_) return;
    said_ = true;
    std::string ports;
    if (form)
      for (size_t i = 0; i < form->ListenerCount(); ++i)
        if (form->Listener(i).IsOpen()) ports += (ports.empty() ? "" : ", ") + std::to_string(form->Listener(i).BoundPort());
    std::error_code ec;
    const std::string config = quor::ConfigFilePath().string();
    std::fprintf(stderr, "%s: listening on %s; configuration %s%s\n",
                 quor::ProcessValues::Get().Identity().serviceName.c_str(),
                 ports.empty() ? "no port" : ("port " + ports).c_str(), config.c_str(),
                 std::filesystem::exists(config, ec) ? "" : " (not present, defaults used)");
  }

 private:
  bool said_ = false;
};

// The socket form of the program, announcing its ports once they are open.
class AnnouncingSocketForm final : public quor::SocketDispatcherWindow, public quor::console::SocketFormProxy {
 public:
  AnnouncingSocketForm(std::unique_ptr<quor::SocketDispatcherWindow> inner, Announcement& announcement)
      : inner_(std::move(inner)), announcement_(announcement) {}
  void Initialize(bool fromService) override {
    inner_->Initialize(fromService);
    quor::sockets::SocketFormModule* module = Module();
    announcement_.Say(module ? &module->Controller() : nullptr);
  }
  void Close() override { inner_->Close(); }
  std::string ListenFailure() const override { return inner_->ListenFailure(); }
  quor::sockets::SocketFormModule* Module() override {
    return dynamic_cast<quor::sockets::SocketFormModule*>(inner_.get());
  }

 private:
  std::unique_ptr<quor::SocketDispatcherWindow> inner_;
  Announcement& announcement_;
};

// What the console reaches of the data modules and the SMS windows. The modules are made before
// the console window and live until after it.
void WireConsole(quor::mobile::TDataLocalServer*& localServer, bool withWindows) {
  quor::console::ConsoleHooks& h = quor::console::Hooks();
  h.connectMobileDataBase = [&localServer](const std::string& database) {
    return localServer && localServer->ConnectMobileDataBase(database);
  };
  // The console has already set and stored the switches; only the timer follows.
  h.setSynchroTimerEnabled = [](bool on) {
    if (auto* sync = quor::sync::GetDataSynchroServer()) sync->SetTimerEnabled(on);
  };
  // The test run makes both walks, one after the other, on the module's worker; nothing when a run
  // was already going.
  h.downloadFromCloud = []() -> std::optional<bool> {
    auto* sync = quor::sync::GetDataSynchroServer();
    if (!sync) return true;
    return sync->RunTestNow();
  };
  h.uploadToCloud = [] {};
  h.setAutoBillTransfer = [](bool on) {
    if (auto* sync = quor::sync::GetDataSynchroServer()) sync->SetAutoBillTransfer(on);
  };
  h.showSMSSetup = [] { quor::sms::ShowSMSSetup(); };
  h.showNoteChangeList = [] { quor::sms::ShowNoteChangeList(); };
  h.showReceiveNoteList = [] { quor::sms::ShowReceiveNoteList(); };
  h.showPhoneLimitList = [] { quor::sms::ShowPhoneLimitList(); };
  if (withWindows) quor::sms::InstallNewSmsPopup();
}

}  // namespace

int main(int argc, char** argv) {
  quor::PrepareProcess();
  std::setlocale(LC_ALL, "");
  const std::vector<std::string> args(argv + 1, argv + argc);
  const bool withWindows = !quor::IsServiceSwitch(args) && quor::HasUsableDisplay();

  std::unique_ptr<QCoreApplication> app;
  if (withWindows)
    app = std::make_unique<QApplication>(argc, argv);
  else
    app = std::make_unique<QCoreApplication>(argc, argv);
  // Qt adopts the user's locale for everything; numbers in texts, files and SQL stay in the
  // C form ("1.5", never "1,5").
  std::setlocale(LC_NUMERIC, "C");
  std::unique_ptr<QTranslator> qtTexts;
  if (withWindows) qtTexts = quor::console::InstallChineseQtTexts();

  quor::QtMainThread mainThread;
  quor::SetMainThread(&mainThread);
  if (withWindows) quor::SetMessageDialog(std::make_shared<quor::QtMessageDialog>());

  // The application server class exists before any client can ask for it; its registration
  // ("Sockets" and "Web") is written once the program has passed the edition check, and a
  // registry that cannot be written does not stop the start.
  quor::db::RegisterOdbcDriver();
  quor::appserver::catalog::RegisterDataModuleServer(quor::com::ClassRegistry::Instance());
  quor::QtShell shell(withWindows, mainThread, [] {
    try {
      quor::appserver::catalog::UpdateRegistry(quor::Registry::Machine(), true, false, quor::GetExeFileName());
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s: the class registration was not written: %s\n",
                   quor::ProcessValues::Get().Identity().serviceName.c_str(), e.what());
    }
  });
  quor::InstanceLocks locks;
  quor::ProgramEnvironment env;
  env.services = &quor::GetServiceManager();
  env.locks = &locks;
  env.mainThread = &mainThread;
  env.shell = &shell;
  Announcement announcement;
  env.modules.socketForm = [withWindows, &announcement](const quor::ModuleContext&) {
    return std::make_unique<AnnouncingSocketForm>(quor::sockets::MakeSocketForm(withWindows), announcement);
  };
  env.modules.dataSynchroServer = quor::sync::MakeDataSynchroServer;
  quor::mobile::TDataLocalServer* localServer = nullptr;
  env.modules.dataLocalServer = [&localServer](const quor::ModuleContext&) {
    auto module = std::make_unique<quor::mobile::TDataLocalServer>();
    localServer = module.get();
    return module;
  };
  WireConsole(localServer, withWindows);
  env.modules.mainForm = [withWindows](const quor::ModuleContext& context) {
    return std::make_unique<quor::console::ConsoleModule>(context, withWindows);
  };
  env.modules.armAutoShutDown = quor::console::ArmAutoShutDown;
  // No phone, desktop client or worker stays held up by a database server that has stopped
  // answering while the modules go.
  env.stopping = [] { quor::db::StopAllConnections(); };
  // An instance that opens no listener still says where its configuration is, once its start-up
  // is done; the one that listens has said it when its listeners opened.
  env.startedUp = [&announcement] { announcement.Say(nullptr); };

  int code = 1;
  try {
    code = quor::ProgramMain(args, env);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
  }
  quor::console::ReleaseAutoShutDown();
  quor::SetMessageDialog(nullptr);
  quor::SetMainThread(nullptr);
  return code;
}
