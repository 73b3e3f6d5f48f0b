#include "Companion.h"

#include <chrono>
#include <cstdlib>
#include <thread>
#include <variant>

#include "Detection.h"
#include "Procedures.h"
#include "Profile.h"
#include "Register.h"
#include "SettingKeys.h"
#include "Transport.h"

namespace cli {

using transfer::Field;
using transfer::StatusColor;

namespace {

// Tones are the watch's own; the procedures' are not wanted on a production line.
struct Silence : transfer::Speaker {
  void Tone(int, int) override {}
};

void Run(const AttachedDevice& tracker, HeadlessForm& form, device::Transport& link,
         const transfer::StoreEntry* store) {
  link.SetTrackerSerial(tracker.usbSerial);
  Silence silence;
  transfer::ProcedureContext context{form, link, silence, [](std::chrono::milliseconds pause) {
                                       std::this_thread::sleep_for(pause);
                                     }};
  if (store != nullptr) {
    transfer::WriteConfiguration(context, *store);
  } else {
    transfer::ReadConfiguration(context);
  }
}

// The failures the procedure reported in red, the closing "not configured"
// of a read apart: that one is no failure of the link.
bool AnyFailure(const MessageLog& log) {
  for (const MessageLog::Entry& entry : log.Entries()) {
    if (entry.message && entry.color == StatusColor::Red &&
        entry.utf8 != transfer::kNotConfiguredMessage)
      return true;
  }
  return false;
}

// Numbers are compared as numbers: "05" sent is 5 kept.
bool SameValue(const transfer::SettingKey& key, const std::string& sent, const std::string& kept) {
  const auto* field = std::get_if<Field>(&key.control);
  if (field != nullptr && (*field == Field::Edit1 || *field == Field::Edit2)) {
    char* sentEnd = nullptr;
    char* keptEnd = nullptr;
    const long long a = std::strtoll(sent.c_str(), &sentEnd, 10);
    const long long b = std::strtoll(kept.c_str(), &keptEnd, 10);
    if (*sentEnd == '\0' && *keptEnd == '\0' && !sent.empty() && !kept.empty()) return a == b;
  }
  return sent == kept;
}

}  // namespace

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

Outcome ReadTracker(device::FtdiApi& api, const AttachedDevice& tracker) {
  Outcome outcome;
  outcome.serNum = tracker.serNum;
  outcome.found.SetText(Field::SerNum, tracker.serNum);
  device::Transport link(api);
  Run(tracker, outcome.found, link, nullptr);
  outcome.messages = outcome.found.Log().Messages();
  if (AnyFailure(outcome.found.Log())) outcome.exit = kLinkFailure;
  return outcome;
}

Outcome WriteTracker(device::FtdiApi& api, const AttachedDevice& tracker, HeadlessForm form,
                     Register* reg) {
  Outcome outcome;
  outcome.serNum = tracker.serNum;
  form.SetText(Field::SerNum, tracker.serNum);
  device::Transport link(api);
  std::string registerError;
  const transfer::StoreEntry store = [&](const TrackerRow& row) {
    if (reg != nullptr) reg->Store(row);
  };
  try {
    Run(tracker, form, link, &store);
  } catch (const reg::TableError& error) {
    registerError = error.what();
  }
  outcome.messages = form.Log().Messages();
  if (!registerError.empty()) {
    outcome.messages.push_back(registerError);
    outcome.exit = kRegisterFailure;
    return outcome;
  }
  if (AnyFailure(form.Log())) {
    const bool sent =
        !link.CommandText.empty() || outcome.messages.back() == transfer::kOpenFailureMessage;
    outcome.exit = sent ? kLinkFailure : kRefused;
    return outcome;
  }

  // What the tracker keeps now, against what it was sent.
  Outcome readBack = ReadTracker(api, tracker);
  outcome.found = std::move(readBack.found);
  if (readBack.exit != kDone) {
    outcome.messages.insert(outcome.messages.end(), readBack.messages.begin(),
                            readBack.messages.end());
    outcome.exit = readBack.exit;
    return outcome;
  }
  for (const transfer::SettingKey& key : transfer::kSettingKeys) {
    if (!ReadBack(key)) continue;
    const std::string sent = ValueOf(form, key), kept = ValueOf(outcome.found, key);
    if (!SameValue(key, sent, kept)) {
      outcome.mismatches.push_back({std::string("[") + key.section + "] " + key.key, sent, kept});
    }
  }
  if (!outcome.mismatches.empty()) outcome.exit = kMismatch;
  return outcome;
}

}  // namespace cli
