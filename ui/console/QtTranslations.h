// Qt's own texts (standard buttons, message boxes, the folder browser) in Chinese, like every other
// text of the program.
#pragma once

#include <QLibraryInfo>
#include <QString>
#include <QTranslator>

#include <memory>

namespace quor::console {

// Makes zh_CN the locale of every widget made afterwards (calendars, pickers, the folder browser),
// whatever the process locale, and installs "qtbase_zh_CN" of the folder in the application; the
// texts stay Chinese while the translator lives. nullptr when the file is missing or unreadable:
// Qt's texts then stay English, the locale is Chinese all the same.
std::unique_ptr<QTranslator> InstallChineseQtTexts(
    const QString& folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath));

}  // namespace quor::console
