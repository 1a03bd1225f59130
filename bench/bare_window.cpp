// A bare Qt window that waits for nothing: the reference figure for the
// game's idle cost under the same display (bench/idle_cpu.sh).
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget w;
  w.resize(640, 400);
  w.show();
  return app.exec();
}
