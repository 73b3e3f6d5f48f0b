#include "DemoBench.h"

#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>
#include <type_traits>

#include "IniFile.h"

namespace {

// A byte string as hexadecimal digits, which any byte survives.
std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string hex;
  for (const char c : bytes) {
    hex += digits[static_cast<unsigned char>(c) >> 4];
    hex += digits[static_cast<unsigned char>(c) & 15];
  }
  return hex;
}

std::string Bytes(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

}  // namespace

DemoBench::DemoBench(emulation::UsbTestbed& testbed, std::string memoryFile, QWidget* parent)
    : QWidget(parent), testbed_(testbed), memoryFile_(std::move(memoryFile)) {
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
  // As wide as its longest text: the window never cuts it.
  plugged_->setMinimumWidth(plugged_->fontMetrics().horizontalAdvance(
      QString::fromUtf8("Подключены трекеры 00345 и 00777.")));
  layout->addWidget(plugged_);
  for (int tracker = 0; tracker < kTrackers; ++tracker) {
    slots_[tracker].button = new QPushButton;
    layout->addWidget(slots_[tracker].button);
    connect(slots_[tracker].button, &QPushButton::clicked, this,
            [this, tracker] { Toggle(static_cast<Tracker>(tracker)); });
  }
  Recall();
  Toggle(kConfigured);
}

DemoBench::~DemoBench() {
  Remember();
}

void DemoBench::Recall() {
  if (memoryFile_.empty()) return;
  const settings::IniFile file(memoryFile_);
  for (Slot& slot : slots_) {
    const char* at = slot.kind.serial.c_str();
    emulation::TrackerMemory& memory = slot.memory;
    auto text = [&](const char* key, std::string& value) {
      value = Bytes(file.ReadString(at, key, Hex(value)));
    };
    auto number = [&](const char* key, auto& value) {
      value = static_cast<std::remove_reference_t<decltype(value)>>(
          file.ReadInteger(at, key, static_cast<long>(value)));
    };
    text("Address", memory.address);
    text("Port", memory.port);
    text("Apn", memory.apn);
    text("User", memory.user);
    text("ApnPassword", memory.apnPassword);
    text("Pin", memory.pin);
    text("Password", memory.password);
    text("TelNum", memory.telNum);
    text("SerNum", memory.serNum);
    text("SmsPhone1", memory.smsPhone[0]);
    text("SmsPhone2", memory.smsPhone[1]);
    number("Rate", memory.rate);
    number("PeriodSend", memory.periodSend);
    number("ByTime", memory.byTime);
    number("SmsFlags1", memory.smsFlags[0]);
    number("SmsFlags2", memory.smsFlags[1]);
    number("MaxPacket", memory.maxPacket);
  }
}

void DemoBench::Remember() {
  if (memoryFile_.empty()) return;
  settings::IniFile file(memoryFile_);
  for (Slot& slot : slots_) {
    if (slot.device != nullptr) slot.memory = slot.device->Memory();
    const char* at = slot.kind.serial.c_str();
    const emulation::TrackerMemory& memory = slot.memory;
    for (const auto& [key, value] :
         {std::pair{"Address", &memory.address}, std::pair{"Port", &memory.port},
          std::pair{"Apn", &memory.apn}, std::pair{"User", &memory.user},
          std::pair{"ApnPassword", &memory.apnPassword}, std::pair{"Pin", &memory.pin},
          std::pair{"Password", &memory.password}, std::pair{"TelNum", &memory.telNum},
          std::pair{"SerNum", &memory.serNum}, std::pair{"SmsPhone1", &memory.smsPhone[0]},
          std::pair{"SmsPhone2", &memory.smsPhone[1]}}) {
      file.WriteString(at, key, Hex(*value));
    }
    for (const auto& [key, value] : {std::pair{"Rate", static_cast<long>(memory.rate)},
                                     std::pair{"PeriodSend", static_cast<long>(memory.periodSend)},
                                     std::pair{"ByTime", static_cast<long>(memory.byTime)},
                                     std::pair{"SmsFlags1", static_cast<long>(memory.smsFlags[0])},
                                     std::pair{"SmsFlags2", static_cast<long>(memory.smsFlags[1])},
                                     std::pair{"MaxPacket", static_cast<long>(memory.maxPacket)}}) {
      file.WriteInteger(at, key, value);
    }
  }
  file.Save();
}

void DemoBench::Toggle(Tracker tracker) {
  Slot& slot = slots_[tracker];
  if (slot.device != nullptr) {
    slot.memory = slot.device->Memory();  // a tracker keeps its settings unplugged
    testbed_.Unplug(*slot.device);
    slot.device = nullptr;
    Remember();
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
