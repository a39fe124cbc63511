#include "ui/console/QtTranslations.h"

#include <QCoreApplication>
#include <QLocale>

#include <cstring>

namespace quor::console {
namespace {

// Qt's translation file lacks the file-type names of the folder browser; they are added here.
class ChineseQtTexts final : public QTranslator {
 public:
  QString translate(const char* context, const char* source, const char* disambiguation, int n) const override {
    QString text = QTranslator::translate(context, source, disambiguation, n);
    if (!text.isEmpty() || !context || !source || std::strcmp(context, "QAbstractFileIconProvider") != 0) return text;
    if (std::strcmp(source, "Folder") == 0) return QString::fromUtf8("文件夹");
    if (std::strcmp(source, "Drive") == 0) return QString::fromUtf8("驱动器");
    if (std::strcmp(source, "File") == 0) return QString::fromUtf8("文件");
    return text;
  }
};

}  // namespace

std::unique_ptr<QTranslator> InstallChineseQtTexts(const QString& folder) {
  // Month and day names, the file types of the folder browser and the pickers' formats follow the
  // default locale, not the translation; a service's locale (C.UTF-8) would make them English.
  QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
  auto translator = std::make_unique<ChineseQtTexts>();
  if (!translator->load("qtbase_zh_CN", folder) || !QCoreApplication::installTranslator(translator.get()))
    return nullptr;
  return translator;
}

}  // namespace quor::console
