#include "DemoBench.h"

#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

DemoBench::DemoBench(emulation::UsbTestbed& testbed, QWidget* parent)
    : QWidget(parent), testbed_(testbed) {
  slots_[kConfigured].kind = {"RUDED OVU", "00345"};
  // A tracker that was never configured, of an older firmware.
  slots_[kNew].kind = {"Vektralis", "00777"};
  emulation::TrackerMemory& blank = slots_[kNew].memory;
  blank.address = "198.51.100.20";
  blank.apn = "internet";
  blank.user = "";
  blank.apnPassword = "";
  blank.pin = "EMPT";
  blank.version = std::string("RURO-0.9g", 9) + '\0';

  setWindowTitle(QString::fromUtf8("Эмулятор трекеров"));
  setAttribute(Qt::WA_QuitOnClose, false);  // closing the utility ends the demo
  auto* layout = new QVBoxLayout(this);
  plugged_ = new QLabel;
  plugged_->setWordWrap(true);  // a longer text takes lines, not width
  layout->addWidget(plugged_);
  for (int tracker = 0; tracker < kTrackers; ++tracker) {
    slots_[tracker].button = new QPushButton;
    layout->addWidget(slots_[tracker].button);
    connect(slots_[tracker].button, &QPushButton::clicked, this,
            [this, tracker] { Toggle(static_cast<Tracker>(tracker)); });
  }
  Toggle(kConfigured);
}

void DemoBench::Toggle(Tracker tracker) {
  Slot& slot = slots_[tracker];
  if (slot.device != nullptr) {
    slot.memory = slot.device->Memory();  // a tracker keeps its settings unplugged
    testbed_.Unplug(*slot.device);
    slot.device = nullptr;
  } else {
    slot.device = &testbed_.Plug(slot.kind);
    slot.device->Update(
        [&slot](emulation::TrackerFirmware& firmware) { firmware.memory = slot.memory; });
  }
  ShowState();
}

void DemoBench::ShowState() {
  QStringList plugged;
  for (const Slot& slot : slots_) {
    const QString serial = QString::fromStdString(slot.kind.serial);
    slot.button->setText((slot.device != nullptr ? QString::fromUtf8("Отключить трекер %1")
                                                 : QString::fromUtf8("Подключить трекер %1"))
                             .arg(serial));
    if (slot.device != nullptr) plugged << serial;
  }
  plugged_->setText(plugged.isEmpty() ? QString::fromUtf8("Трекеры не подключены.")
                    : plugged.size() == 1
                        ? QString::fromUtf8("Подключён трекер %1.").arg(plugged[0])
                        : QString::fromUtf8("Подключены трекеры %1.")
                              .arg(plugged.join(QString::fromUtf8(" и "))));
}
