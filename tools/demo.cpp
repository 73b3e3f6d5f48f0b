// The utility with emulated trackers instead of hardware: the real window,
// libftdi1 and udev, talking to trackers on an emulated USB bus.
//   vad-orador-demo           (re-starts itself under umockdev-wrapper)
//   vad-orador-demo --fresh   forgets the settings, register and trackers of earlier runs

#include <QFileInfo>
#include <QScreen>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string_view>

#include "Application.h"
#include "Constants.h"
#include "DemoBench.h"
#include "IniFile.h"
#include "IniPath.h"
#include "LibFtdiApi.h"
#include "Main.h"
#include "emulation/UsbEmulation.h"

namespace {

// A first run opens a register beside the demo, so the write has somewhere to go.
void PrepareSettings(const std::string& iniPath, const std::string& folder, bool fresh) {
  const std::string registerPath = folder + "/demo-register.dbf";
  if (fresh) {
    for (const std::string& file :
         {iniPath, registerPath, folder + "/demo-register-srv.DBF", folder + "/demo-trackers.ini"})
      std::filesystem::remove(file);
  }
  if (std::filesystem::exists(iniPath)) return;
  settings::IniFile ini(iniPath);
  ini.WriteInteger("FILE", "NumLast", 1);
  ini.WriteString("FILE", "Last000", registerPath);
  ini.WriteInteger("FILE", "LastIndex", 0);
  ini.WriteString("SERVER", "ServPassDef", "demo");
  ini.Save();
}

}  // namespace

int main(int argc, char** argv) {
  emulation::UsbTestbed::RunUnderEmulation(argc, argv);
  if (!emulation::UsbTestbed::Available()) return 1;

  Application application(argc, argv);
  application.QuitOnTerminationSignals();
  emulation::UsbTestbed testbed;

  const std::string exe = QCoreApplication::applicationFilePath().toStdString();
  const std::string iniPath = app::IniPathFor(exe);
  const bool fresh = std::any_of(
      argv + 1, argv + argc, [](const char* arg) { return std::string_view(arg) == "--fresh"; });
  const std::string folder = QFileInfo(QString::fromStdString(exe)).absolutePath().toStdString();
  PrepareSettings(iniPath, folder, fresh);
  // The trackers remember what was written to them, as real ones do.
  DemoBench bench(testbed, folder + "/demo-trackers.ini");

  device::LibFtdiApi usb;
  TVezIdozForm form{FormServices(usb, iniPath)};
  form.show();

  // Beside the window as «>>» widens it, never over the register view: to
  // its right where the screen has room, else to its left.
  bench.adjustSize();
  bench.setFixedWidth(bench.width());  // its texts never widen it over the window
  const QRect screen = form.screen()->availableGeometry();
  int x = form.x() + app::kWideWidth + 40;
  if (x + bench.width() > screen.right())
    x = std::max(screen.left(), form.x() - bench.width() - 40);
  bench.move(x, form.y());
  bench.show();

  try {
    application.exec();
    form.FormDestroy();
  } catch (...) {
    Application::ShowCurrentException();
  }
  return 0;
}
