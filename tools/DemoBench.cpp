#include "DemoBench.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

DemoBench::DemoBench(emulation::UsbTestbed& testbed, QWidget* parent)
    : QWidget(parent), testbed_(testbed) {
  first_ = &testbed_.Plug({"RUDED OVU", "00345"});
  setWindowTitle(QString::fromUtf8("Эмулятор трекеров"));
  setAttribute(Qt::WA_QuitOnClose, false);  // closing the utility ends the demo
  auto* layout = new QVBoxLayout(this);
  plugged_ = new QLabel(QString::fromUtf8("Подключён трекер 00345."));
  layout->addWidget(plugged_);
  unplug_ = new QPushButton(QString::fromUtf8("Отключить трекер 00345"));
  plug_ = new QPushButton(QString::fromUtf8("Подключить трекер 00777"));
  layout->addWidget(unplug_);
  layout->addWidget(plug_);
  connect(unplug_, &QPushButton::clicked, this, &DemoBench::Unplug);
  connect(plug_, &QPushButton::clicked, this, &DemoBench::PlugSecond);
}

void DemoBench::Unplug() {
  if (first_ != nullptr) testbed_.Unplug(*first_);
  first_ = nullptr;
  unplug_->setEnabled(false);
  plugged_->setText(plug_->isEnabled() ? QString::fromUtf8("Трекеры не подключены.")
                                       : QString::fromUtf8("Подключён трекер 00777."));
}

void DemoBench::PlugSecond() {
  // A tracker that was never configured, of an older firmware.
  emulation::EmulatedDevice& second = testbed_.Plug({"Vektralis", "00777"});
  second_ = &second;
  second.Update([](emulation::TrackerFirmware& firmware) {
    firmware.memory.address = "198.51.100.20";
    firmware.memory.apn = "internet";
    firmware.memory.user = "";
    firmware.memory.apnPassword = "";
    firmware.memory.pin = "EMPT";
    firmware.memory.version = std::string("RURO-0.9g", 9) + '\0';
  });
  plug_->setEnabled(false);
  plugged_->setText(first_ != nullptr ? QString::fromUtf8("Подключены трекеры 00345 и 00777.")
                                      : QString::fromUtf8("Подключён трекер 00777."));
}
