#include "ui/console/QtTranslations.h"

#include <QCoreApplication>

namespace quor::console {

std::unique_ptr<QTranslator> InstallChineseQtTexts(const QString& folder) {
  auto translator = std::make_unique<QTranslator>();
  if (!translator->load("qtbase_zh_CN", folder) || !QCoreApplication::installTranslator(translator.get()))
    return nullptr;
  return translator;
}

}  // namespace quor::console
