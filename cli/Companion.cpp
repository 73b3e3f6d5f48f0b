#include "Companion.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "Cp1251.h"
#include "Detection.h"
#include "Procedures.h"
#include "Profile.h"
#include "Register.h"
#include "Settings.h"
#include "Transport.h"

namespace cli {

using transfer::Field;

namespace {

// Runs a read, or a write of config, keeping the procedure's messages.
// The register is written after the read-back, not by the procedure.
transfer::Outcome Run(const AttachedDevice& tracker, device::Transport& link,
                      const transfer::TrackerConfig* config, std::vector<std::string>& messages,
                      const Interrupted& interrupted) {
  link.SetTrackerSerial(tracker.usbSerial);
  transfer::ProcedureContext context{
      link, [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); },
      [&messages](const transfer::Event& event) {
        if (event.IsMessage()) messages.push_back(MessageOf(event) + Cp1251ToUtf8(event.text));
      },
      interrupted};
  return config != nullptr ? transfer::WriteConfiguration(context, *config, nullptr)
                           : transfer::ReadConfiguration(context);
}

}  // namespace

bool SameValue(const tracker::Setting& setting, const std::string& sent, const std::string& kept) {
  std::int64_t a = 0, b = 0;
  if (setting.kind == tracker::Kind::WholeNumber && tracker::ParseWholeNumber(sent, a) &&
      tracker::ParseWholeNumber(kept, b)) {
    return a == b;
  }
  return sent == kept;
}

std::vector<AttachedDevice> AttachedDevices(device::FtdiApi& api) {
  std::vector<AttachedDevice> devices;
  device::DWORD count = 0;
  if (api.FT_ListDevices(&count, device::FT_LIST_NUMBER_ONLY) != device::FT_OK) return devices;
  for (device::DWORD i = 0; i < count; ++i) {
    AttachedDevice found{i, device::DescriptionAt(api, i).value_or(""),
                         device::SerialStringAt(api, i).value_or(""), false, ""};
    const long number = device::SerialNumberOf(found.usbSerial.c_str());
    found.tracker =
        device::IsTrackerDescription(found.description.c_str()) && number >= 1 && number <= 99999;
    if (found.tracker) found.serNum = device::FormatSerialNumber(static_cast<std::int32_t>(number));
    devices.push_back(std::move(found));
  }
  return devices;
}

const char* ExitReason(ExitCode exit) {
  switch (exit) {
    case kDone:
      return "выполнено";
    case kBadInput:
      return "ошибка во входных данных";
    case kNoTracker:
      return "трекер не найден";
    case kLinkFailure:
      return "ошибка связи или трекер не принял настройку";
    case kRefused:
      return "значение не прошло проверку";
    case kRegisterFailure:
      return "ошибка реестра";
    case kMismatch:
      return "трекер хранит не то, что записано";
    case kInterrupted:
      return "прервано сигналом или закрытым выводом";
    case kLogFailure:
      return "строка не записана в журнал";
  }
  return "";
}

BatchRegister::BatchRegister(const std::string& path, bool readOnly) : register_(path) {
  if (readOnly) {
    // A missing main table holds no phone number to check against.
    if (register_.Main().Exists()) {
      register_.OpenForReading();
      open_ = true;
    }
    return;
  }
  if (register_.Exists()) {
    Open();
    return;
  }
  // Nothing is created before a tracker is written; a folder that cannot take
  // the register is said now all the same.
  const std::string folder = reg::NamesFor(path).directory;
  if (::access(folder.empty() ? "." : folder.c_str(), W_OK | X_OK) != 0) {
    throw reg::TableError("Папка реестра \"" + (folder.empty() ? "." : folder) +
                          "\" недоступна для записи: " + std::strerror(errno));
  }
}

void BatchRegister::Open() {
  register_.Open();
  open_ = true;
}

reg::StoreResult BatchRegister::Store(const TrackerRow& row) {
  if (!open_) Open();
  return register_.Store(row);
}

std::vector<reg::PhoneHolder> BatchRegister::PhoneHeldBy(const std::string& phone,
                                                         const std::string& serNum) {
  std::string bytes;
  Utf8ToCp1251(phone, bytes);
  return open_ ? register_.PhoneHeldBy(bytes, serNum) : std::vector<reg::PhoneHolder>{};
}

std::string SharedPhoneText(const std::string& phone, const std::string& serNum,
                            const std::vector<reg::PhoneHolder>& holders) {
  return "номер телефона " + phone + " трекера " + serNum + " в реестре уже у трекера " +
         reg::HolderList(holders);
}

ExitCode ReadExitCode(const transfer::Outcome& read) {
  if (read.end == transfer::Outcome::End::Interrupted) return kInterrupted;
  return read.end == transfer::Outcome::End::Completed && read.AllAccepted() ? kDone : kLinkFailure;
}

ExitCode WriteExitCode(const transfer::Outcome& write, const transfer::Outcome& readBack,
                       bool mismatches) {
  using End = transfer::Outcome::End;
  switch (write.end) {
    case End::Refused:
      return kRefused;
    case End::Interrupted:
      return kInterrupted;
    case End::NotOpened:
    case End::Stopped:
      return write.stored == transfer::Outcome::Stored::Failed ? kRegisterFailure : kLinkFailure;
    case End::Completed:
      break;
  }
  if (!write.NotTaken().empty()) return kLinkFailure;
  if (const ExitCode read = ReadExitCode(readBack); read != kDone) return read;
  // A setting the tracker reports as never set after it was written is not kept.
  if (mismatches || readBack.notConfigured) return kMismatch;
  if (write.stored == transfer::Outcome::Stored::Failed) return kRegisterFailure;
  return kDone;
}

TrackerReport ReadTracker(device::FtdiApi& api, const AttachedDevice& tracker,
                          const Interrupted& interrupted) {
  TrackerReport outcome;
  outcome.serNum = tracker.serNum;
  device::Transport link(api);
  const transfer::Outcome read = Run(tracker, link, nullptr, outcome.messages, interrupted);
  outcome.found = read.config;
  outcome.found.SetText(Field::SerNum, tracker.serNum);
  outcome.exit = ReadExitCode(read);
  return outcome;
}

TrackerReport WriteTracker(device::FtdiApi& api, const AttachedDevice& tracker,
                           transfer::TrackerConfig config, BatchRegister* reg,
                           const Interrupted& interrupted) {
  TrackerReport outcome;
  outcome.serNum = tracker.serNum;
  config.SetText(Field::SerNum, tracker.serNum);
  device::Transport link(api);
  const transfer::Outcome write = Run(tracker, link, &config, outcome.messages, interrupted);
  outcome.sent = !write.steps.empty();
  for (const tracker::Setting* setting : write.NotTaken()) {
    outcome.notTaken.push_back(tracker::KeyName(*setting));
  }

  // What the tracker keeps now, against what it was sent.
  transfer::Outcome readBack;
  if (write.end == transfer::Outcome::End::Completed) {
    std::vector<std::string> messages;
    readBack = Run(tracker, link, nullptr, messages, interrupted);
    outcome.found = readBack.config;
    outcome.found.SetText(Field::SerNum, tracker.serNum);
    if (ReadExitCode(readBack) != kDone) {
      outcome.messages.insert(outcome.messages.end(), messages.begin(), messages.end());
    } else {
      for (const tracker::Setting& setting : tracker::kSettings) {
        if (!setting.verifiable) continue;
        // As sent: the server password padded, as the tracker keeps it.
        const std::string sent = write.config.Value(setting), kept = outcome.found.Value(setting);
        if (!SameValue(setting, sent, kept)) {
          outcome.mismatches.push_back({tracker::KeyName(setting), sent, kept});
        }
      }
    }
  }
  outcome.exit = WriteExitCode(write, readBack, !outcome.mismatches.empty());
  outcome.verified = outcome.exit == kDone;
  if (outcome.verified) {
    for (const tracker::Setting& setting : tracker::kSettings) {
      const bool sentToTracker = setting.write != tracker::kNoWrite &&
                                 !std::holds_alternative<tracker::Fixed>(setting.control);
      if (sentToTracker && !setting.verifiable) {
        outcome.unverifiable.push_back(tracker::KeyName(setting));
      }
    }
  }
  if (outcome.verified && reg != nullptr) {
    try {
      reg::StoreResult stored = reg->Store(*write.row);
      const std::vector<reg::PhoneHolder>& holders = stored.phoneHeldBy;
      outcome.previous = std::move(stored.previous);
      outcome.record = TrackerReport::Record::Stored;
      // Given to another tracker meanwhile, at another workstation: said.
      if (!holders.empty() && outcome.sharedPhone.empty()) {
        outcome.sharedPhone.push_back(
            SharedPhoneText(Cp1251ToUtf8((*write.row)["TELNUM"]), tracker.serNum, holders));
      }
    } catch (const reg::TableError& error) {
      outcome.record = TrackerReport::Record::Failed;
      outcome.registerError = error.what();
      outcome.exit = kRegisterFailure;
    }
  }
  outcome.written = std::move(config);  // as given, for the log
  return outcome;
}

}  // namespace cli
