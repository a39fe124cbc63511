// The one QApplication of a widget test program (offscreen through QT_QPA_PLATFORM).
#pragma once

#include <QApplication>

namespace quor::ui {

inline QApplication& App() {
  static int argc = 1;
  static char name[] = "grid_widgets_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

}  // namespace quor::ui
