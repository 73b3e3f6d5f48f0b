// The yardstick of the start-up benchmark: an empty Qt window of the
// utility's caption and size, and nothing else.

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QWidget window;
  window.setWindowTitle(QString::fromUtf8("Установка параметров GSM " VAD_VERSION));
  window.setFixedSize(292, 508);
  window.show();
  return application.exec();
}
