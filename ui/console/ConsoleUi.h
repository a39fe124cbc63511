// Small helpers shared by the console's windows: text conversion and the "提示" message boxes.
#pragma once

#include <QString>

#include <string>
#include <string_view>

#include "host/config/ServerConfig.h"
#include "platform/dialog/MessageDialog.h"
#include "ui/console/core/ConsoleCore.h"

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

}  // namespace quor::console
