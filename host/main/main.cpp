// The server program. Chooses the Qt application object (windows only with a usable display and
// outside service mode), installs the Qt main thread and hands over to ProgramMain.
#include <QApplication>
#include <QCoreApplication>

#include <clocale>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "appserver/catalog/Catalog.h"
#include "host/config/ServerConfig.h"
#include "host/main/QtShell.h"
#include "host/sockets/window/SocketFormWindow.h"
#include "host/startup/ProgramMain.h"
#include "host/startup/ServerIdentity.h"
#include "platform/dialog/MessageDialog.h"
#include "platform/com/ClassFactory.h"
#include "platform/db/odbc/OdbcDriver.h"
#include "platform/dispatch/qt/QtMainThread.h"
#include "platform/registry/Registry.h"
#include "sync/cloud/DataSynchroServer.h"
#include "sync/mobile/DataLocalServer.h"

int main(int argc, char** argv) {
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

  quor::QtMainThread mainThread;
  quor::SetMainThread(&mainThread);
  if (withWindows) quor::SetMessageDialog(std::make_shared<quor::QtMessageDialog>());

  // The application server class exists before any client can ask for it; its registration
  // ("Sockets" and "Web") is written once the program has passed the edition check, and a
  // registry that cannot be written does not stop the start.
  quor::db::RegisterOdbcDriver();
  quor::appserver::catalog::RegisterDataModuleServer(quor::com::ClassRegistry::Instance());
  quor::QtShell shell(withWindows, [] {
    try {
      quor::appserver::catalog::UpdateRegistry(quor::Registry::Machine(), true, false, quor::GetExeFileName());
    } catch (const std::exception&) {
    }
  });
  quor::InstanceLocks locks;
  quor::ProgramEnvironment env;
  env.services = &quor::GetServiceManager();
  env.locks = &locks;
  env.mainThread = &mainThread;
  env.shell = &shell;
  env.modules.socketForm = [withWindows](const quor::ModuleContext&) {
    return quor::sockets::MakeSocketForm(withWindows);
  };
  env.modules.dataSynchroServer = quor::sync::MakeDataSynchroServer;
  env.modules.dataLocalServer = [](const quor::ModuleContext&) {
    return std::make_unique<quor::mobile::TDataLocalServer>();
  };

  int code = 1;
  try {
    code = quor::ProgramMain(args, env);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
  }
  quor::SetMessageDialog(nullptr);
  quor::SetMainThread(nullptr);
  return code;
}
