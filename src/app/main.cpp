#include <QApplication>
#include <QMainWindow>

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Trawlix 1.70");
  // The main window comes with the job controls; until then an empty window stands in.
  QMainWindow window;
  window.setWindowTitle("Trawlix 1.70");
  window.resize(800, 600);
  window.show();
  return QApplication::exec();
}
