// An empty Qt 6 Widgets window: the start-up floor that bench/gui_startup.sh measures the
// calculator's window against.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QMainWindow window;
  window.setWindowTitle("Qt 6 floor");
  window.setCentralWidget(new QLabel("An empty Qt 6 window"));
  window.resize(360, 120);
  window.show();
  return app.exec();
}
