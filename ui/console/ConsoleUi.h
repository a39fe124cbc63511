// Small helpers shared by the console's windows: text conversion, the "提示" message boxes and
// the messages captioned with the application title.
#pragma once

#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QString>

#include <initializer_list>
#include <memory>

#include <string>
#include <string_view>

#include "host/config/ServerConfig.h"
#include "host/startup/ProcessValues.h"
#include "platform/dialog/MessageDialog.h"
#include "platform/db/Database.h"
#include "ui/console/core/ConsoleCore.h"
#include "ui/console/core/ConsoleData.h"

namespace quor::console {

inline QString Q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }
inline std::string S(const QString& s) { return s.toStdString(); }

inline constexpr std::string_view kTip = "提示";
inline constexpr std::string_view kPrivateInstanceName = "VEREDAZUROR";
inline constexpr std::string_view kPrivateInstanceServer = "(LOCAL)\\VEREDAZUROR";

inline MessageAnswer Tip(std::string_view text, MessageIcon icon = MessageIcon::Warning,
                         MessageButtons buttons = MessageButtons::Ok) {
  return ShowMessage(text, kTip, icon, buttons);
}

// The application title: the caption of a message that has none of its own.
inline std::string ApplicationTitle() { return ProcessValues::Get().Identity().serviceDisplayName; }

inline MessageAnswer Notice(std::string_view text) { return ShowMessage(text, ApplicationTitle()); }

// A right-aligned row of buttons.
inline QHBoxLayout* ButtonRow(std::initializer_list<QPushButton*> buttons) {
  auto* row = new QHBoxLayout;
  row->addStretch();
  for (QPushButton* b : buttons) row->addWidget(b);
  return row;
}

// Opens the dialog's own connection and fills the list with the user databases (after an empty
// first entry when asked); the list is left as it was when there are none. Errors propagate.
inline void LoadDatabaseList(db::Connection& connection, QComboBox& list, bool emptyFirst) {
  connection.Open();
  const std::vector<std::string> names = UserDatabases(connection);
  if (names.empty()) return;
  list.clear();
  if (emptyFirst) list.addItem(QString());
  for (const auto& n : names) list.addItem(Q(n));
}

}  // namespace quor::console
