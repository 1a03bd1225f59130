// The one QApplication of the Qt shell tests (offscreen unless a platform
// was chosen).
#pragma once

#include <QApplication>

namespace dz::test {

inline QApplication& TestApp() {
  static int argc = 1;
  static char name[] = "test_qt";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

}  // namespace dz::test
