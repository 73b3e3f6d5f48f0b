// The utility with emulated trackers instead of hardware: the real window,
// libftdi1 and udev, talking to trackers on an emulated USB bus.
//   vad-orador-demo      (re-starts itself under umockdev-wrapper)

#include <unistd.h>

#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "Application.h"
#include "IniFile.h"
#include "IniPath.h"
#include "LibFtdiApi.h"
#include "Main.h"
#include "emulation/UsbEmulation.h"

namespace {

// A first run opens a register beside the demo, so the write has somewhere to go.
void PrepareSettings(const std::string& iniPath, const std::string& folder) {
  if (std::filesystem::exists(iniPath)) return;
  settings::IniFile ini(iniPath);
  ini.WriteInteger("FILE", "NumLast", 1);
  ini.WriteString("FILE", "Last000", folder + "/demo-register.dbf");
  ini.WriteInteger("FILE", "LastIndex", 0);
  ini.WriteString("SERVER", "ServPassDef", "demo");
  ini.Save();
}

}  // namespace

int main(int argc, char** argv) {
  if (!emulation::UsbTestbed::Available()) {
    std::vector<char*> args = {const_cast<char*>("umockdev-wrapper")};
    for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    execvp("umockdev-wrapper", args.data());
    std::perror("umockdev-wrapper (Debian package umockdev)");
    return 1;
  }

  Application application(argc, argv);
  emulation::UsbTestbed testbed;
  emulation::EmulatedDevice* tracker = &testbed.Plug({"RUDED OVU", "00345"});
  emulation::EmulatedDevice* second = nullptr;

  const std::string exe = QCoreApplication::applicationFilePath().toStdString();
  const std::string iniPath = app::IniPathFor(exe);
  PrepareSettings(iniPath, QFileInfo(QString::fromStdString(exe)).absolutePath().toStdString());

  device::LibFtdiApi usb;
  TVezIdozForm form{FormServices(usb, iniPath)};
  form.show();

  QWidget bench;
  bench.setWindowTitle(QString::fromUtf8("Эмулятор трекеров"));
  bench.setAttribute(Qt::WA_QuitOnClose, false);  // closing the utility ends the demo
  auto* layout = new QVBoxLayout(&bench);
  layout->addWidget(new QLabel(QString::fromUtf8("Трекер 00345 подключён.")));
  auto* unplug = new QPushButton(QString::fromUtf8("Отключить трекер 00345"));
  auto* plug = new QPushButton(QString::fromUtf8("Подключить трекер 00777"));
  layout->addWidget(unplug);
  layout->addWidget(plug);
  QObject::connect(unplug, &QPushButton::clicked, [&] {
    if (tracker != nullptr) testbed.Unplug(*tracker);
    tracker = nullptr;
    unplug->setEnabled(false);
  });
  QObject::connect(plug, &QPushButton::clicked, [&] {
    second = &testbed.Plug({"Vektralis", "00777"});
    second->Update([](emulation::TrackerFirmware& firmware) {
      firmware.memory.address = "198.51.100.20";
      firmware.memory.apn = "internet";
      firmware.memory.user = "";
      firmware.memory.apnPassword = "";
      firmware.memory.pin = "EMPT";
      firmware.memory.version = std::string("RURO-0.9g", 9) + '\0';
    });
    plug->setEnabled(false);
  });
  bench.move(form.geometry().right() + 40, form.y());
  bench.show();

  try {
    application.exec();
    form.FormDestroy();
  } catch (...) {
    Application::ShowCurrentException();
  }
  return 0;
}
