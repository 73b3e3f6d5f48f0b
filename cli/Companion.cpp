#include "Companion.h"

#include <chrono>
#include <thread>

#include "Detection.h"
#include "Procedures.h"
#include "Profile.h"
#include "Register.h"
#include "Settings.h"
#include "Transport.h"

namespace cli {

using transfer::Field;

namespace {

// Tones are the watch's own; the procedures' are not wanted on a production line.
struct Silence : transfer::Speaker {
  void Tone(int, int) override {}
};

transfer::Outcome Run(const AttachedDevice& tracker, HeadlessForm& form, device::Transport& link,
                      bool write) {
  link.SetTrackerSerial(tracker.usbSerial);
  Silence silence;
  transfer::ProcedureContext context{form, link, silence, [](std::chrono::milliseconds pause) {
                                       std::this_thread::sleep_for(pause);
                                     }};
  // The register is written here, after the read-back, not by the procedure.
  return write ? transfer::WriteConfiguration(context, nullptr)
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

Register::Register(const std::string& path) {
  reg::NameTables(main_, short_, path);
  reg::OpenRegister(main_, short_);
}

void Register::Store(const TrackerRow& row) {
  reg::StoreInRegister(main_, short_, row);
}

ExitCode ReadExitCode(const transfer::Outcome& read) {
  return read.end == transfer::Outcome::End::Completed && read.AllAccepted() ? kDone : kLinkFailure;
}

ExitCode WriteExitCode(const transfer::Outcome& write, const transfer::Outcome& readBack,
                       bool mismatches) {
  using End = transfer::Outcome::End;
  switch (write.end) {
    case End::Refused:
      return kRefused;
    case End::NotOpened:
    case End::Stopped:
      return write.stored == transfer::Outcome::Stored::Failed ? kRegisterFailure : kLinkFailure;
    case End::Completed:
      break;
  }
  if (!write.NotTaken().empty()) return kLinkFailure;
  if (ReadExitCode(readBack) != kDone) return kLinkFailure;
  // A setting the tracker reports as never set after it was written is not kept.
  if (mismatches || readBack.notConfigured) return kMismatch;
  if (write.stored == transfer::Outcome::Stored::Failed) return kRegisterFailure;
  return kDone;
}

Outcome ReadTracker(device::FtdiApi& api, const AttachedDevice& tracker) {
  Outcome outcome;
  outcome.serNum = tracker.serNum;
  outcome.found.SetText(Field::SerNum, tracker.serNum);
  device::Transport link(api);
  const transfer::Outcome read = Run(tracker, outcome.found, link, false);
  outcome.messages = outcome.found.Log().Messages();
  outcome.exit = ReadExitCode(read);
  return outcome;
}

Outcome WriteTracker(device::FtdiApi& api, const AttachedDevice& tracker, HeadlessForm form,
                     Register* reg) {
  Outcome outcome;
  outcome.serNum = tracker.serNum;
  form.SetText(Field::SerNum, tracker.serNum);
  device::Transport link(api);
  transfer::Outcome write = Run(tracker, form, link, true);
  outcome.messages = form.Log().Messages();
  for (const tracker::Setting* setting : write.NotTaken()) {
    outcome.notTaken.push_back(tracker::KeyName(*setting));
  }

  // What the tracker keeps now, against what it was sent.
  transfer::Outcome readBack;
  if (write.end == transfer::Outcome::End::Completed) {
    outcome.found.SetText(Field::SerNum, tracker.serNum);
    readBack = Run(tracker, outcome.found, link, false);
    if (ReadExitCode(readBack) != kDone) {
      const std::vector<std::string> read = outcome.found.Log().Messages();
      outcome.messages.insert(outcome.messages.end(), read.begin(), read.end());
    } else {
      for (const tracker::Setting& setting : tracker::kSettings) {
        if (!setting.verifiable) continue;
        const std::string sent = ValueOf(form, setting), kept = ValueOf(outcome.found, setting);
        if (!SameValue(setting, sent, kept)) {
          outcome.mismatches.push_back({tracker::KeyName(setting), sent, kept});
        }
      }
    }
  }
  outcome.exit = WriteExitCode(write, readBack, !outcome.mismatches.empty());
  if (outcome.exit == kDone && reg != nullptr) {
    try {
      reg->Store(*write.row);
    } catch (const reg::TableError& error) {
      outcome.registerError = error.what();
      outcome.messages.push_back(outcome.registerError);
      outcome.exit = kRegisterFailure;
    }
  }
  return outcome;
}

}  // namespace cli
