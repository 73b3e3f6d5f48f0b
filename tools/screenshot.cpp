// Renders the window to PNG files at its narrow and wide widths, so that the
// window can be looked at on a machine without a desktop:
//   vad-screenshot [output-folder]
// Runs on Qt's offscreen platform unless another one is asked for.

#include <QDir>
#include <QPixmap>
#include <cstdio>
#include <cstdlib>

#include "Application.h"
#include "LibFtdiApi.h"
#include "Main.h"

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  Application application(argc, argv);
  const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
  QDir().mkpath(folder);

  device::LibFtdiApi usb;
  TVezIdozForm form(
      FormServices(usb, QDir(folder).filePath("screenshot.ini").toStdString(), false));
  form.show();
  QCoreApplication::processEvents();

  bool ok = form.grab().save(QDir(folder).filePath("window-narrow.png"));
  form.ButtonTogClick();
  QCoreApplication::processEvents();
  ok = form.grab().save(QDir(folder).filePath("window-wide.png")) && ok;
  std::printf("%s\n", ok ? "window-narrow.png and window-wide.png written" : "could not write");
  return ok ? 0 : 1;
}
