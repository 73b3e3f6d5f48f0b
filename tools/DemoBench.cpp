/*
 * Shows a window with a button for each emulated tracker, which plugs it into the testbed or
 * unplugs it, and carries the trackers' settings over from run to run in an ini file. Each slot
 * holds a tracker's identity, its button, a copy of its memory and a device pointer that is null
 * while it is unplugged. While it is plugged in, the device has the current settings and the
 * slot's copy may be behind, so the copy is refreshed before unplugging and before saving. An
 * empty file name turns both loading and saving off.
 */
#include "DemoBench.h"

#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>
#include <charconv>
#include <optional>
#include <type_traits>
#include <utility>

#include "IniFile.h"

namespace {

// A byte string as hexadecimal digits, which any byte survives.
std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string hex;
  for (const char c : bytes) {
    // The cast matters where char is signed: a byte such as 0xE9 would be negative and index
    // before the table. As unsigned it gives 14 and 9, "e9".
    hex += digits[static_cast<unsigned char>(c) >> 4];
    hex += digits[static_cast<unsigned char>(c) & 15];
  }
  return hex;
}

// Nothing for a text that is not such digits (a file edited by hand).
std::optional<std::string> Bytes(const std::string& hex) {
  // Each byte takes two digits; with an odd length the last step of the loop would read past the
  // end. An empty text passes and gives an empty byte string.
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    unsigned char byte = 0;
    const auto [end, error] = std::from_chars(hex.data() + i, hex.data() + i + 2, byte, 16);
    // from_chars stops at the first character that is no digit without reporting an error: "4g"
    // yields 4 with the end one short, so the end is checked as well.
    if (error != std::errc() || end != hex.data() + i + 2) return std::nullopt;
    bytes += static_cast<char>(byte);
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
  // The explicit length takes the nine characters and the zero byte is added by hand, ten bytes in
  // all.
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
  // Recall comes after the defaults, which it keeps for settings the file lacks, and before
  // Toggle, which copies the slot's memory into the device. Toggle also needs the label and both
  // buttons to exist.
  Recall();
  Toggle(kConfigured);
}

DemoBench::~DemoBench() {
  // Reads the memory of trackers still plugged in, so the testbed must outlive this window.
  Remember();
}

namespace {

// What a tracker keeps that the utility can change, each under its key in
// the memory file: visit(key, field) for each.
template <typename Memory, typename Visit>
void EachKept(Memory& memory, Visit visit) {
  // Recall and Remember share this list, so their keys can't drift apart. Renaming a key loses the
  // value saved under the old one. The version is not kept.
  visit("Address", memory.address);
  visit("Port", memory.port);
  visit("Apn", memory.apn);
  visit("User", memory.user);
  visit("ApnPassword", memory.apnPassword);
  visit("Pin", memory.pin);
  visit("Password", memory.password);
  visit("TelNum", memory.telNum);
  visit("SerNum", memory.serNum);
  visit("SmsPhone1", memory.smsPhone[0]);
  visit("SmsPhone2", memory.smsPhone[1]);
  visit("Rate", memory.rate);
  visit("PeriodSend", memory.periodSend);
  visit("ByTime", memory.byTime);
  visit("SmsFlags1", memory.smsFlags[0]);
  visit("SmsFlags2", memory.smsFlags[1]);
  visit("MaxPacket", memory.maxPacket);
}

}  // namespace

void DemoBench::Recall() {
  if (memoryFile_.empty()) return;
  const settings::IniFile file(memoryFile_);
  for (Slot& slot : slots_) {
    const char* at = slot.kind.serial.c_str();
    EachKept(slot.memory, [&](const char* key, auto& value) {
      using Value = std::remove_reference_t<decltype(value)>;
      if constexpr (std::is_same_v<Value, std::string>) {
        // The current value, in hexadecimal, is the default for a missing key, and text that
        // doesn't decode leaves the value as it was.
        value = Bytes(file.ReadString(at, key, Hex(value))).value_or(value);
      } else {
        value = static_cast<Value>(file.ReadInteger(at, key, static_cast<long>(value)));
      }
    });
  }
}

void DemoBench::Remember() {
  if (memoryFile_.empty()) return;
  settings::IniFile file(memoryFile_);
  for (Slot& slot : slots_) {
    if (slot.device != nullptr) slot.memory = slot.device->Memory();
    const char* at = slot.kind.serial.c_str();
    EachKept(std::as_const(slot.memory), [&](const char* key, const auto& value) {
      if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::string>) {
        file.WriteString(at, key, Hex(value));
      } else {
        file.WriteInteger(at, key, static_cast<long>(value));
      }
    });
  }
  file.Save();
}

void DemoBench::Toggle(Tracker tracker) {
  Slot& slot = slots_[tracker];
  if (slot.device != nullptr) {
    slot.memory = slot.device->Memory();  // a tracker keeps its settings unplugged
    testbed_.Unplug(*slot.device);
    // Cleared before Remember, which would otherwise ask an unplugged device for its memory.
    slot.device = nullptr;
    Remember();
  } else {
    slot.device = &testbed_.Plug(slot.kind);
    // Hands the slot's settings to the newly plugged device, which would otherwise run with its
    // own initial ones.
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
  // Three wordings, for none, one or several; with both plugged in it is the sentence whose width
  // the constructor reserves.
  plugged_->setText(plugged.isEmpty() ? QString::fromUtf8("Трекеры не подключены.")
                    : plugged.size() == 1
                        ? QString::fromUtf8("Подключён трекер %1.").arg(plugged[0])
                        : QString::fromUtf8("Подключены трекеры %1.")
                              .arg(plugged.join(QString::fromUtf8(" и "))));
}
