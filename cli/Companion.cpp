/*
 * Lists the FTDI devices, and reads or writes one tracker at a time, gathering what happened into
 * a TrackerReport instead of printing it. A tracker found by AttachedDevices is handed to
 * ReadTracker or WriteTracker, which open a Transport of their own on its USB serial string and
 * run the shared procedures through a context from ContextFor. BatchRegister stands between a
 * write and the register's tables: it outlives the single trackers and puts off creating a
 * register until the first row is stored. Failures of the link or of a value come back as exit
 * codes, while the BatchRegister constructor throws TableError.
 */
#include "Companion.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "Cp1251.h"
#include "Detection.h"
#include "FileIo.h"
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
// The procedures' context for a tracker: its messages collected as shown.
transfer::ProcedureContext ContextFor(device::Transport& link, std::vector<std::string>& messages,
                                      const Interrupted& interrupted) {
  // The context keeps a reference to messages, so the caller's vector must outlive it. Pauses
  // block the calling thread.
  return {link, [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); },
          [&messages](const transfer::Event& event) {
            // Other events are dropped. The text arrives in code page 1251 and is kept as UTF-8.
            if (event.IsMessage()) messages.push_back(MessageOf(event) + Cp1251ToUtf8(event.text));
          },
          interrupted};
}

}  // namespace

// A failed count gives the same empty list as no devices at all.
std::vector<AttachedDevice> AttachedDevices(device::FtdiApi& api) {
  std::vector<AttachedDevice> devices;
  device::DWORD count = 0;
  if (api.FT_ListDevices(&count, device::FT_LIST_NUMBER_ONLY) != device::FT_OK) return devices;
  for (device::DWORD i = 0; i < count; ++i) {
    // A description or serial string that can't be read becomes empty, and the device is still
    // listed.
    AttachedDevice found{i, device::DescriptionAt(api, i).value_or(""),
                         device::SerialStringAt(api, i).value_or(""), false, ""};
    // Both the description and the number must fit: a device numbered 0 or 100000 is listed, but
    // not as a tracker.
    const long number = device::SerialNumberOf(found.usbSerial.c_str());
    found.tracker =
        device::IsTrackerDescription(found.description.c_str()) && number >= 1 && number <= 99999;
    // Stays empty for other devices. Callers pass it to std::stol, which throws on an empty
    // string, so they must test tracker first.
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
  // Reached only by a value outside the cases above.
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
  // An existing register is opened at once, so that one that won't open throws here, before any
  // tracker is written.
  if (register_.Exists()) {
    Open();
    return;
  }
  // Nothing is created before a tracker is written; a folder that cannot take
  // the register is said now all the same.
  const std::string folder = reg::NamesFor(path).directory;
  // The folder is empty when the path names none; the current one is then tested.
  if (!files::FolderWritable(folder.empty() ? "." : folder)) {
    throw reg::TableError("Папка реестра \"" + (folder.empty() ? "." : folder) +
                          "\" недоступна для записи: " + std::strerror(errno));
  }
}

void BatchRegister::Open() {
  register_.Open();
  // Set only once the open has succeeded: after a throw, the next Store tries again.
  open_ = true;
}

reg::StoreResult BatchRegister::Store(const TrackerRow& row) {
  // With a new register and three trackers, the first row opens it and the other two find it open.
  if (!open_) Open();
  return register_.Store(row);
}

std::vector<reg::PhoneHolder> BatchRegister::PhoneHeldBy(const std::string& phone,
                                                         const std::string& serNum) {
  std::string bytes;
  Utf8ToCp1251(phone, bytes);
  // A register not opened yet reports no holders. The number is looked up in the tables' code
  // page, not in UTF-8.
  return open_ ? register_.PhoneHeldBy(bytes, serNum) : std::vector<reg::PhoneHolder>{};
}

std::string SharedPhoneText(const std::string& phone, const std::string& serNum,
                            const std::vector<reg::PhoneHolder>& holders) {
  return "номер телефона " + phone + " трекера " + serNum + " в реестре уже у трекера " +
         reg::HolderList(holders);
}

TrackerReport ReadTracker(device::FtdiApi& api, const AttachedDevice& tracker,
                          const Interrupted& interrupted) {
  TrackerReport outcome;
  outcome.serNum = tracker.serNum;
  device::Transport link(api);
  link.SetTrackerSerial(tracker.usbSerial);
  transfer::ProcedureContext context = ContextFor(link, outcome.messages, interrupted);
  const transfer::Outcome read = transfer::ReadConfiguration(context);
  outcome.found = read.config;
  // The number comes from the USB serial string, replacing whatever the read left in this field.
  outcome.found.SetText(Field::SerialNumber, tracker.serNum);
  outcome.exit = install::ReadCode(read);
  return outcome;
}

TrackerReport WriteTracker(device::FtdiApi& api, const AttachedDevice& tracker,
                           transfer::TrackerConfig config, BatchRegister* reg,
                           const Interrupted& interrupted) {
  TrackerReport outcome;
  outcome.serNum = tracker.serNum;
  // Set on this function's own copy, so the caller's profile keeps no tracker's number.
  config.SetText(Field::SerialNumber, tracker.serNum);
  device::Transport link(api);
  link.SetTrackerSerial(tracker.usbSerial);
  // The read-back's messages are said only when it fails.
  std::vector<std::string> readBackMessages;
  // Both contexts share one link and differ only in where their messages go.
  transfer::ProcedureContext context = ContextFor(link, outcome.messages, interrupted),
                             readBack = ContextFor(link, readBackMessages, interrupted);
  // Conflicts of the phone number were settled before the batch: not asked.
  std::optional<install::RegisterAccess> access;
  if (reg != nullptr) {
    // Goes through BatchRegister, so the first row stored also opens a register that was put off.
    access = install::RegisterAccess{{}, [reg](const TrackerRow& row) { return reg->Store(row); }};
  }
  const install::Report report =
      install::Install(context, config, access ? &*access : nullptr,
                       {install::StoreWhen::AfterReadBack, &readBack, {}});

  outcome.sent = !report.write.steps.empty();
  for (const tracker::Setting* setting : report.write.NotTaken()) {
    outcome.notTaken.push_back(tracker::KeyName(*setting));
  }
  // Without a read-back, found keeps its defaults.
  if (report.readBack) {
    outcome.found = report.readBack->config;
    outcome.found.SetText(Field::SerialNumber, tracker.serNum);
    if (install::ReadCode(*report.readBack) != kDone) {
      outcome.messages.insert(outcome.messages.end(), readBackMessages.begin(),
                              readBackMessages.end());
    }
  }
  for (const install::Mismatch& m : report.mismatches) {
    outcome.mismatches.push_back({tracker::KeyName(*m.setting), m.sent, m.kept});
  }
  outcome.exit = report.code;
  // Verified: kept as sent, whether or not the register then took it.
  outcome.verified = report.code == kDone || report.stored == install::Report::Stored::Failed;
  // Verification covers only what can be read back, so settings that were sent but can't be
  // compared are named. With a failed store, exit reports an error and this list is still filled.
  if (outcome.verified) {
    for (const tracker::Setting& setting : tracker::kSettings) {
      const bool sentToTracker = setting.write != tracker::kNoWrite &&
                                 !std::holds_alternative<tracker::Fixed>(setting.control);
      if (sentToTracker && !setting.verifiable) {
        outcome.unverifiable.push_back(tracker::KeyName(setting));
      }
    }
  }
  switch (report.stored) {
    case install::Report::Stored::NotAsked:
      break;
    case install::Report::Stored::Yes:
      outcome.record = TrackerReport::Record::Stored;
      outcome.previous = report.previous;
      // Given to another tracker meanwhile, at another workstation: said.
      if (!report.storedOver.empty() && outcome.sharedPhone.empty()) {
        // WriteOne replaces this text with the conflicts it found before the write, if there were
        // any, so one shared number isn't reported twice.
        outcome.sharedPhone.push_back(SharedPhoneText(Cp1251ToUtf8((*report.write.row)["TELNUM"]),
                                                      tracker.serNum, report.storedOver));
      }
      break;
    case install::Report::Stored::Failed:
      outcome.record = TrackerReport::Record::Failed;
      outcome.registerError = report.storeError;
      break;
  }
  // Moved last, as the steps above still need it; it now carries the tracker's serial number.
  outcome.written = std::move(config);  // as given, for the log
  return outcome;
}

}  // namespace cli
