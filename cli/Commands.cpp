#include "Commands.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>

#include "Batch.h"
#include "ControlCharacter.h"
#include "Cp1251.h"
#include "Detection.h"
#include "Output.h"
#include "ProductionLog.h"
#include "ProductionRecord.h"
#include "RegisterFind.h"
#include "Watch.h"

namespace cli {

int List(device::FtdiApi& api, const Options& options) {
  const std::vector<AttachedDevice> devices = AttachedDevices(api);
  for (const AttachedDevice& d : devices) {
    if (options.json) {
      std::printf(
          "{\"index\":%u,\"description\":%s,\"usbSerial\":%s,\"tracker\":%s,\"serial\":%s}\n",
          d.index, Json(d.description).c_str(), Json(d.usbSerial).c_str(),
          d.tracker ? "true" : "false", Json(d.serNum).c_str());
    } else {
      std::printf("%u\t%s\t%s\t%s\n", d.index, d.description.c_str(), d.usbSerial.c_str(),
                  d.tracker ? ("трекер " + d.serNum).c_str() : "не трекер");
    }
  }
  if (devices.empty()) {
    std::fprintf(stderr, "%s: устройства FTDI не подключены\n", kProgram);
    return kNoTracker;
  }
  return kDone;
}

// The trackers a command acts on; exits when there is none, or no way to choose.
std::vector<AttachedDevice> Chosen(device::FtdiApi& api, const Options& options) {
  std::vector<AttachedDevice> trackers;
  for (const AttachedDevice& d : AttachedDevices(api)) {
    if (d.tracker && (!options.serial || std::stol(d.serNum) == *options.serial))
      trackers.push_back(d);
  }
  if (trackers.empty()) {
    std::fprintf(stderr, "%s: %s\n", kProgram,
                 options.serial
                     ? ("трекер " + std::to_string(*options.serial) + " не подключён").c_str()
                     : "Прибор не обнаружен. Подключите прибор");
    std::exit(kNoTracker);
  }
  if (trackers.size() > 1 && !options.all) {
    std::string serials;
    for (const AttachedDevice& d : trackers) serials += (serials.empty() ? "" : ", ") + d.serNum;
    Usage("подключено несколько трекеров (" + serials + "): укажите --serial или --all");
  }
  return trackers;
}

namespace {

// Reports a value that would be refused and exits: before any tracker is
// touched, and before waiting for one.
[[noreturn]] void Refuse(const std::string& where, const std::string& problem, ExitCode exit) {
  Say(where + ": " + problem);
  std::exit(exit);
}

// Where a value of a configuration came from, to name it in a refusal.
std::string Origin(const Options& options, const tracker::Setting& setting, const SimCard* card) {
  const std::string profile = options.profile == "-" ? "стандартный ввод" : options.profile;
  if (card != nullptr && (setting.control == tracker::Control(transfer::Field::Pin) ||
                          setting.control == tracker::Control(transfer::Field::Phone))) {
    return "список SIM-карт \"" + options.sims + "\", строка " + std::to_string(card->line);
  }
  if (options.pin && setting.control == tracker::Control(transfer::Field::Pin)) return "--pin";
  if (options.telnum && setting.control == tracker::Control(transfer::Field::Phone)) {
    return "--telnum";
  }
  return "профиль \"" + profile + "\", " + tracker::KeyName(setting);
}

// Runs the fields' rule for what a write takes (a PIN of exactly its
// digits), then the window's entry check, on every configuration the batch
// can write.
void CheckBatch(const Batch& batch) {
  const Options& options = batch.options;
  auto check = [&](long serial, const SimCard* card) {
    transfer::TrackerConfig config = *batch.ConfigFor(serial);
    config.SetText(transfer::Field::SerialNumber, device::FormatSerialNumber(static_cast<int>(serial)));
    for (const tracker::Setting& setting : tracker::kSettings) {
      const auto* field = std::get_if<transfer::Field>(&setting.control);
      if (field == nullptr || *field == transfer::Field::SerialNumber) continue;
      if (const auto problem =
              tracker::ValueProblem(setting, config.Text(*field), tracker::Rule::Written)) {
        // A secret (PIN, password) is not echoed.
        Refuse(Origin(options, setting, card),
               *problem + (setting.secret ? "" : ": «" + config.Utf8(*field) + "»"), kRefused);
      }
    }
    const transfer::Outcome outcome = transfer::CheckConfiguration(config);
    if (outcome.refusal) {
      Refuse(Origin(options, *outcome.refusal->setting, card), RefusalText(*outcome.refusal),
             kRefused);
    }
  };
  if (options.sims.empty()) {
    check(1, nullptr);
  } else {
    for (const auto& [serial, card] : batch.sims) check(serial, &card);
  }
}

// Says the conflicts found; false, having said that nothing is sent, when
// any of them is refused.
bool SayConflicts(const std::vector<std::string>& refused, const std::vector<std::string>& allowed,
                  const Options& options) {
  for (const std::string& conflict : refused) {
    Say(conflict);
  }
  for (const std::string& conflict : allowed) {
    Say("предупреждение: " + conflict + "; --allow-duplicate-phone: записывается");
  }
  if (!refused.empty()) {
    std::fprintf(stderr, "%s: ничего не отправлено%s\n", kProgram,
                 options.allowDuplicatePhone
                     ? ""
                     : ". Если номер телефона и правда общий, укажите --allow-duplicate-phone");
  }
  return refused.empty();
}

// What the batch would write twice, said before any tracker is touched: a
// serial number the SIM list repeats (never written), a phone number it
// gives two trackers or that the register holds for another one (written
// only with --allow-duplicate-phone). Each is said; the batch ends with
// exit 5 when any is refused.
bool NoConflicts(const Batch& batch, BatchRegister* reg) {
  const Options& options = batch.options;
  const std::string list = "список SIM-карт \"" + options.sims + "\"";
  std::vector<std::string> refused, allowed;
  std::map<std::string, std::pair<long, const SimCard*>> phones;
  for (auto group = batch.sims.begin(); group != batch.sims.end();) {
    const auto [from, to] = batch.sims.equal_range(group->first);
    group = to;
    const long serial = from->first;
    const SimCard& card = from->second;
    const std::string serNum = device::FormatSerialNumber(static_cast<int>(serial));
    // A serial number given more than once: said once, with its lines.
    if (const auto times = std::distance(from, to); times > 1) {
      std::string lines;
      int named = 0;
      for (auto at = from; at != to; ++at, ++named) {
        if (named == 10) {
          lines += ", …";
          break;
        }
        lines += (named == 0 ? "" : ", ") + std::to_string(at->second.line);
      }
      refused.push_back(list + ": серийный номер " + serNum + " указан " + std::to_string(times) +
                        " раз: строки " + lines);
      continue;
    }
    if (card.phone.empty()) continue;
    auto& conflicts = options.allowDuplicatePhone ? allowed : refused;
    const auto [seen, isNew] = phones.try_emplace(card.phone, serial, &card);
    if (!isNew) {
      conflicts.push_back(list + ": номер телефона " + card.phone + " указан для трекеров " +
                          device::FormatSerialNumber(static_cast<int>(seen->second.first)) +
                          " (строка " + std::to_string(seen->second.second->line) + ") и " +
                          serNum + " (строка " + std::to_string(card.line) + ")");
    }
    for (const std::string& conflict : PhoneConflicts(reg, serNum, *batch.ConfigFor(serial))) {
      conflicts.push_back(conflict);
    }
  }
  return SayConflicts(refused, allowed, options);
}

// Whether the register's locks keep every other writer out, said before any
// tracker is touched: a register whose locks stay on this machine is
// refused, unless this is its only writer. --check says where they reach.
bool RegisterLocksReach(const Options& options) {
  const reg::Register tables(options.registerPath);
  const reg::LockReach reach = tables.JudgeLockReach();
  const bool refused = reach.localOnly && !options.singleWorkstation;
  if (!reach.localOnly && !options.check) return true;
  const std::string locks = !reach.judged ? "unknown" : reach.localOnly ? "local" : "shared";
  if (options.json) {
    std::printf(
        "{\"register\":%s,\"locks\":%s,\"mount\":%s,\"type\":%s,\"source\":%s,"
        "\"singleWorkstation\":%s,\"exit\":%d,\"message\":%s}\n",
        Json(options.registerPath).c_str(), Json(locks).c_str(),
        Json(reach.mount.mountPoint).c_str(), Json(reach.mount.fsType).c_str(),
        Json(reach.mount.source).c_str(), options.singleWorkstation ? "true" : "false",
        refused ? kRegisterFailure : kDone, Json(tables.DescribeLockReach(reach)).c_str());
    std::fflush(stdout);
  } else if (options.check) {
    std::string verdict = "папка не найдена среди подключённых";
    if (reach.judged) {
      verdict = std::string(reach.localOnly ? "блокировки действуют только на этом компьютере"
                                            : "блокировки доходят до других рабочих мест") +
                " (" + reach.mount.fsType + ", " + reach.mount.mountPoint + ")";
    }
    if (reach.localOnly && options.singleWorkstation) verdict += "; --single-workstation: принято";
    std::printf("%s\n", Visible("реестр " + options.registerPath + ": " + verdict).c_str());
  }
  if (reach.localOnly) {
    Say((refused ? "" : "предупреждение: ") + tables.DescribeLockReach(reach));
    if (refused) {
      std::fprintf(stderr,
                   "%s: ничего не отправлено. Если в этот реестр пишет только это рабочее место, "
                   "укажите --single-workstation\n",
                   kProgram);
    }
  }
  return !refused;
}

// What each tracker of the batch would be sent.
// PINs and passwords masked, as in the log: they are in the profile and the
// SIM list, and nowhere else but the tracker.
int PrintCheck(const Batch& batch) {
  const bool json = batch.options.json;
  auto print = [json](const std::string& serial, const transfer::TrackerConfig& config) {
    std::string line =
        json ? "{\"serial\":" + (serial.empty() ? "null" : Json(serial)) + ",\"settings\":{"
             : (serial.empty() ? "каждый трекер" : serial) + ":";
    bool first = true;
    for (const tracker::Setting& setting : tracker::kSettings) {
      if (setting.ini.section == nullptr) continue;
      const std::string value = ShownValue(config, setting);
      if (json) {
        line += (first ? "" : ",") + Json(tracker::KeyName(setting)) + ":" + Json(value);
      } else {
        line += std::string(" ") + setting.ini.key + "=" + value;
      }
      first = false;
    }
    std::printf("%s%s\n", json ? line.c_str() : Visible(line).c_str(), json ? "}}" : "");
  };
  if (batch.options.sims.empty()) {
    print("", *batch.ConfigFor(0));
  } else {
    for (const auto& [serial, card] : batch.sims) {
      print(device::FormatSerialNumber(static_cast<int>(serial)), *batch.ConfigFor(serial));
    }
  }
  std::fflush(stdout);
  return kDone;
}

}  // namespace

std::vector<std::string> PhoneConflicts(BatchRegister* reg, const std::string& serNum,
                                        const transfer::TrackerConfig& config) {
  const std::string phone = config.Utf8(transfer::Field::Phone);
  if (reg == nullptr || phone.empty()) return {};
  const std::vector<reg::PhoneHolder> holders = reg->PhoneHeldBy(phone, serNum);
  if (holders.empty()) return {};
  return {SharedPhoneText(phone, serNum, holders)};
}

TrackerReport WriteOne(device::FtdiApi& api, const AttachedDevice& tracker, const Batch& batch,
                       BatchRegister* reg, ProductionLog* log, Signals& signals) {
  const std::optional<transfer::TrackerConfig> config = batch.ConfigFor(std::stol(tracker.serNum));
  TrackerReport outcome;
  if (!config) {
    outcome.serNum = tracker.serNum;
    outcome.exit = kRefused;
    outcome.messages.push_back("трекера " + tracker.serNum + " нет в списке SIM-карт \"" +
                               batch.options.sims + "\"");
  } else if (std::vector<std::string> shared = PhoneConflicts(reg, tracker.serNum, *config);
             !shared.empty() && !batch.options.allowDuplicatePhone) {
    outcome.serNum = tracker.serNum;
    outcome.exit = kRefused;
    outcome.messages = std::move(shared);
  } else {
    // Only a second Ctrl+C ends its exchanges.
    const int before = signals.Interrupts();
    outcome = WriteTracker(api, tracker, *config, reg,
                           [&signals, before] { return signals.Interrupts() > before + 1; });
    if (!shared.empty()) outcome.sharedPhone = std::move(shared);
  }
  // Logged before it is said: an output closed meanwhile loses no record.
  if (log != nullptr) log->Append(outcome, signals);
  if (!PrintWrite(outcome, batch.options)) signals.OutputClosed();
  return outcome;
}

int Write(device::FtdiApi& api, const Options& options, Signals& signals) {
  // Everything the write needs is checked before any tracker is touched.
  Batch batch{transfer::TrackerConfig(), {}, options};
  try {
    for (const std::string& warning :
         LoadProfile(options.profile, batch.profile, options.profileOptions)) {
      Say("предупреждение: " + warning);
    }
    if (!options.sims.empty()) batch.sims = LoadSimList(options.sims);
  } catch (const RefusedValue& error) {
    Say(error.what());
    return kRefused;
  } catch (const InputError& error) {
    Say(error.what());
    return kBadInput;
  }
  CheckBatch(batch);
  if (!options.registerPath.empty() && !RegisterLocksReach(options)) return kRegisterFailure;
  std::optional<BatchRegister> reg;
  try {
    if (!options.registerPath.empty()) reg.emplace(options.registerPath, options.check);
  } catch (const reg::TableError& error) {
    Say(error.what());
    return kRegisterFailure;
  }
  BatchRegister* registerOrNone = reg ? &*reg : nullptr;
  if (!NoConflicts(batch, registerOrNone)) return kRefused;
  if (options.check) return PrintCheck(batch);

  std::optional<ProductionLog> log;
  try {
    if (!options.logPath.empty()) {
      log.emplace(options.logPath,
                  options.operatorName.empty() ? production::LoginName() : options.operatorName);
    }
  } catch (const InputError& error) {
    Say(error.what());
    return kBadInput;
  }
  ProductionLog* logOrNone = log ? &*log : nullptr;
  if (options.watch) return Watch(api, batch, registerOrNone, logOrNone, signals);

  const std::vector<AttachedDevice> trackers = Chosen(api, options);
  // Without a SIM list, the trackers' phone number is known once they are:
  // checked for each before the first is touched.
  if (options.sims.empty()) {
    std::vector<std::string> refused, allowed;
    auto& conflicts = options.allowDuplicatePhone ? allowed : refused;
    for (const AttachedDevice& tracker : trackers) {
      for (std::string& conflict :
           PhoneConflicts(registerOrNone, tracker.serNum, *batch.ConfigFor(0))) {
        conflicts.push_back(std::move(conflict));
      }
    }
    if (!SayConflicts(refused, allowed, options)) return kRefused;
  }
  Summary summary;
  int result = kDone;
  for (const AttachedDevice& tracker : trackers) {
    if (signals.Stopping()) {
      if (result == kDone) result = kInterrupted;
      break;
    }
    const TrackerReport outcome = WriteOne(api, tracker, batch, registerOrNone, logOrNone, signals);
    summary.Add(outcome.exit);
    if (result == kDone) result = TrackerExit(outcome);
  }
  if (signals.OutputWasClosed() && result == kDone) result = kInterrupted;
  if (options.all) summary.Print();
  return result;
}

int Find(const Options& options) {
  reg::Register tables(options.registerPath);
  try {
    if (!tables.Exists()) {
      throw reg::TableError("реестр \"" + options.registerPath + "\" не найден");
    }
    // Read, never written: nothing is made, and a folder that opens nothing
    // for writing (GVFS) is read all the same.
    tables.OpenForReading();
  } catch (const reg::TableError& error) {
    Say(error.what());
    return kRegisterFailure;
  }
  // Where locks reach no other workstation, one may be writing as this reads.
  if (const reg::LockReach reach = tables.JudgeLockReach(); reach.localOnly) {
    Say("предупреждение: " + tables.DescribeLockReach(reach));
  }
  std::string text;
  Utf8ToCp1251(options.findText, text);
  const reg::DbfTable& table = tables.Main();
  const std::vector<int> rows = reg::FindRows(table, text);
  // The setting each field records, for its value to be shown as every
  // output shows it (PINs and passwords masked); none for a field of
  // another program's.
  std::vector<const tracker::Setting*> recorded;
  for (const reg::FieldDef& field : table.Fields()) {
    recorded.push_back(nullptr);
    for (const tracker::Setting* column : tracker::kColumns) {
      if (std::string_view(column->column.name) == field.name) recorded.back() = column;
    }
  }
  for (const int row : rows) {
    std::string line = options.json ? "{\"row\":" + std::to_string(row + 1) + ",\"fields\":{"
                                    : "строка " + std::to_string(row + 1) + ":";
    for (std::size_t i = 0; i < table.Fields().size(); ++i) {
      const std::string& name = table.Fields()[i].name;
      std::string value = Cp1251ToUtf8(table.Text(row, name));
      if (recorded[i] != nullptr) value = production::Shown(*recorded[i], value);
      line += options.json ? (i == 0 ? "" : ",") + Json(name) + ":" + Json(value)
                           : " " + name + "=" + value;
    }
    std::printf("%s%s\n", options.json ? line.c_str() : Visible(line).c_str(),
                options.json ? "}}" : "");
  }
  std::fflush(stdout);
  if (rows.empty()) {
    Say("в реестре нет строк с «" + options.findText + "»");
    return kNoTracker;
  }
  return kDone;
}

}  // namespace cli
