// vad-orador-cli: trackers configured from the command line, for batches and
// production lines. See vad-orador-cli(1).

#include <getopt.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Companion.h"
#include "LibFtdiApi.h"
#include "Profile.h"
#include "SimList.h"
#include "Speaker.h"
#include "UdevMonitor.h"

namespace {

using namespace cli;

constexpr const char* kProgram = "vad-orador-cli";

const char* const kHelp =
    "Использование: vad-orador-cli КОМАНДА [ПАРАМЕТР]…\n"
    "Настройка GPS/GSM-трекеров, подключённых по USB, из командной строки.\n"
    "\n"
    "Команды:\n"
    "  list                   показать подключённые устройства FTDI\n"
    "  read                   считать настройки трекера и вывести их как профиль\n"
    "  write ПРОФИЛЬ          записать настройки профиля в трекер и проверить,\n"
    "                         что трекер хранит записанное\n"
    "\n"
    "Параметры:\n"
    "  -s, --serial=N         трекер с серийным номером N\n"
    "  -a, --all              все подключённые трекеры (write)\n"
    "  -p, --pin=PIN          PIN-код SIM-карты (write)\n"
    "  -t, --telnum=НОМЕР     номер телефона трекера (write)\n"
    "  -S, --sims=ФАЙЛ        PIN-коды и номера по серийным номерам: строки\n"
    "                         «серийный номер,PIN,телефон» (write)\n"
    "  -r, --register=ПУТЬ    записать каждый трекер в реестр ПУТЬ.dbf (write)\n"
    "  -w, --watch            ждать подключения трекеров и записывать каждый\n"
    "                         новый, пока не прервут (Ctrl+C) (write)\n"
    "  -j, --json             выводить по объекту JSON на трекер\n"
    "  -h, --help             показать эту справку и выйти\n"
    "  -V, --version          показать версию и выйти\n"
    "\n"
    "Профиль — INI-файл с разделами и ключами файла настроек программы\n"
    "vad-orador и ключами [DEVICE] PIN, TelNum и WriteMethod; вывод read —\n"
    "такой профиль.\n"
    "\n"
    "Коды выхода: 0 — выполнено; 2 — ошибка в командной строке, профиле или\n"
    "списке SIM-карт; 3 — трекер не найден; 4 — ошибка связи с трекером;\n"
    "5 — значение не прошло проверку, ничего не отправлено; 6 — ошибка реестра;\n"
    "7 — трекер хранит не то, что записано.\n";

struct Options {
  std::string command, profile, sims, registerPath;
  std::optional<long> serial;
  std::optional<std::string> pin, telnum;
  bool all = false, watch = false, json = false;
};

// A command line the program cannot follow: said the GNU way, exit 2.
[[noreturn]] void Usage(const std::string& problem) {
  std::fprintf(stderr, "%s: %s\nПопробуйте «%s --help» для получения дополнительной информации.\n",
               kProgram, problem.c_str(), kProgram);
  std::exit(kBadInput);
}

Options Parse(int argc, char** argv) {
  const option longOptions[] = {{"serial", required_argument, nullptr, 's'},
                                {"all", no_argument, nullptr, 'a'},
                                {"pin", required_argument, nullptr, 'p'},
                                {"telnum", required_argument, nullptr, 't'},
                                {"sims", required_argument, nullptr, 'S'},
                                {"register", required_argument, nullptr, 'r'},
                                {"watch", no_argument, nullptr, 'w'},
                                {"json", no_argument, nullptr, 'j'},
                                {"help", no_argument, nullptr, 'h'},
                                {"version", no_argument, nullptr, 'V'},
                                {nullptr, 0, nullptr, 0}};
  Options options;
  opterr = 0;
  for (int c; (c = getopt_long(argc, argv, ":s:ap:t:S:r:wjhV", longOptions, nullptr)) != -1;) {
    switch (c) {
      case 's': {
        char* end = nullptr;
        const long serial = std::strtol(optarg, &end, 10);
        if (*optarg == '\0' || *end != '\0' || serial < 1 || serial > 99999) {
          Usage(std::string("серийный номер должен быть числом от 1 до 99999: «") + optarg + "»");
        }
        options.serial = serial;
        break;
      }
      case 'a':
        options.all = true;
        break;
      case 'p':
        options.pin = optarg;
        break;
      case 't':
        options.telnum = optarg;
        break;
      case 'S':
        options.sims = optarg;
        break;
      case 'r':
        options.registerPath = optarg;
        break;
      case 'w':
        options.watch = true;
        break;
      case 'j':
        options.json = true;
        break;
      case 'h':
        std::fputs(kHelp, stdout);
        std::exit(kDone);
      case 'V':
        std::printf("%s %s\n", kProgram, VAD_VERSION);
        std::exit(kDone);
      case ':':
        Usage(std::string("параметру «") + argv[optind - 1] + "» нужно значение");
      default:
        Usage(optopt != 0 ? std::string("неверный параметр — «") + static_cast<char>(optopt) + "»"
                          : std::string("неизвестный параметр «") + argv[optind - 1] + "»");
    }
  }
  if (optind >= argc) Usage("не указана команда (list, read или write)");
  options.command = argv[optind++];
  if (options.command == "write") {
    if (optind >= argc) Usage("команде write нужен файл профиля");
    options.profile = argv[optind++];
  } else if (options.command != "list" && options.command != "read") {
    Usage("неизвестная команда «" + options.command + "»");
  }
  if (optind < argc) Usage(std::string("лишний аргумент «") + argv[optind] + "»");

  const bool writing = options.command == "write";
  if (!writing && (options.all || options.pin || options.telnum || !options.sims.empty() ||
                   !options.registerPath.empty() || options.watch)) {
    Usage("параметры --all, --pin, --telnum, --sims, --register и --watch — только для write");
  }
  if (options.command == "list" && options.serial) Usage("list не принимает --serial");
  if (options.all && options.serial) Usage("укажите либо --serial, либо --all");
  if (options.watch && (options.all || options.serial)) {
    Usage("с --watch записывается каждый новый трекер: --serial и --all не нужны");
  }
  if (!options.sims.empty() && (options.pin || options.telnum)) {
    Usage("PIN-код и номер берутся либо из --sims, либо из --pin и --telnum");
  }
  return options;
}

std::string Json(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

std::string JsonList(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + Json(items[i]);
  return out + "]";
}

std::string JsonProfile(const HeadlessForm& form) {
  std::map<std::string, std::vector<std::string>> sections;
  for (const tracker::Setting& setting : tracker::kSettings) {
    if (setting.ini.section == nullptr || !setting.verifiable) continue;
    sections[setting.ini.section].push_back(Json(setting.ini.key) + ":" +
                                            Json(ValueOf(form, setting)));
  }
  std::string out = "{";
  for (const auto& [section, entries] : sections) {
    out += (out.size() > 1 ? "," : "") + Json(section) + ":{";
    for (std::size_t i = 0; i < entries.size(); ++i) out += (i ? "," : "") + entries[i];
    out += "}";
  }
  return out + "}";
}

void PrintOutcome(const Outcome& outcome, const Options& options) {
  if (options.json) {
    std::string line = "{\"serial\":" + Json(outcome.serNum) +
                       ",\"exit\":" + std::to_string(outcome.exit) +
                       ",\"messages\":" + JsonList(outcome.messages);
    if (options.command == "read") {
      if (outcome.exit == kDone) line += ",\"profile\":" + JsonProfile(outcome.found);
    } else {
      line += ",\"verified\":" + std::string(outcome.exit == kDone ? "true" : "false");
      line += ",\"notTaken\":" + JsonList(outcome.notTaken);
      line += ",\"mismatches\":[";
      for (std::size_t i = 0; i < outcome.mismatches.size(); ++i) {
        const Mismatch& m = outcome.mismatches[i];
        line += (i ? "," : "") + std::string("{\"key\":") + Json(m.key) +
                ",\"sent\":" + Json(m.sent) + ",\"kept\":" + Json(m.kept) + "}";
      }
      line += "]";
    }
    std::printf("%s}\n", line.c_str());
    std::fflush(stdout);
    return;
  }
  if (options.command == "read") {
    for (const std::string& message : outcome.messages) {
      std::fprintf(stderr, "%s: %s\n", outcome.serNum.c_str(), message.c_str());
    }
    if (outcome.exit == kDone) std::fputs(ProfileText(outcome.found).c_str(), stdout);
    return;
  }
  std::string line = outcome.serNum + ":";
  for (std::size_t i = 0; i < outcome.messages.size(); ++i) {
    line += (i ? "; " : " ") + outcome.messages[i];
  }
  if (outcome.exit == kDone) line += "; проверено: трекер хранит записанное";
  if (!outcome.notTaken.empty()) {
    line += "; трекер не принял:";
    for (std::size_t i = 0; i < outcome.notTaken.size(); ++i) {
      line += (i ? ", " : " ") + outcome.notTaken[i];
    }
  }
  for (const Mismatch& m : outcome.mismatches) {
    line += "; не совпадает " + m.key + ": записано «" + m.sent + "», в трекере «" + m.kept + "»";
  }
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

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
  return devices.empty() ? kNoTracker : kDone;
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

// The form a tracker is written from: the profile with its SIM card's PIN and number.
std::optional<HeadlessForm> FormFor(const AttachedDevice& tracker, const HeadlessForm& profile,
                                    const Options& options, const std::map<long, SimCard>& sims) {
  HeadlessForm form = profile;
  if (!options.sims.empty()) {
    const auto card = sims.find(std::stol(tracker.serNum));
    if (card == sims.end()) return std::nullopt;
    form.SetUtf8(transfer::Field::PIN, card->second.pin);
    form.SetUtf8(transfer::Field::TelNum, card->second.phone);
  }
  if (options.pin) form.SetUtf8(transfer::Field::PIN, *options.pin);
  if (options.telnum) form.SetUtf8(transfer::Field::TelNum, *options.telnum);
  return form;
}

Outcome WriteOne(device::FtdiApi& api, const AttachedDevice& tracker, const HeadlessForm& profile,
                 const Options& options, const std::map<long, SimCard>& sims, Register* reg) {
  const std::optional<HeadlessForm> form = FormFor(tracker, profile, options, sims);
  if (!form) {
    Outcome outcome;
    outcome.serNum = tracker.serNum;
    outcome.exit = kRefused;
    outcome.messages.push_back("трекера " + tracker.serNum + " нет в списке SIM-карт \"" +
                               options.sims + "\"");
    return outcome;
  }
  return WriteTracker(api, tracker, *form, reg);
}

int Watch(device::FtdiApi& api, const HeadlessForm& profile, const Options& options,
          const std::map<long, SimCard>& sims, Register* reg) {
  device::UdevMonitor monitor;
  if (!monitor.available()) {
    std::fprintf(stderr, "%s: udev недоступен: подключения трекеров не видны\n", kProgram);
    return kLinkFailure;
  }
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  sigprocmask(SIG_BLOCK, &stop, nullptr);
  const int signals = signalfd(-1, &stop, SFD_CLOEXEC);

  std::set<std::string> attached;
  for (const AttachedDevice& d : AttachedDevices(api)) {
    if (!d.tracker) continue;
    attached.insert(d.usbSerial);
    std::fprintf(stderr,
                 "%s: трекер %s уже подключён и не записывается; отключите и подключите его\n",
                 kProgram, d.serNum.c_str());
  }
  std::fprintf(stderr, "%s: ожидание трекеров (Ctrl+C — завершить)\n", kProgram);

  transfer::AlsaSpeaker speaker;
  int result = kDone;
  pollfd watched[] = {{monitor.fd(), POLLIN, 0}, {signals, POLLIN, 0}};
  for (;;) {
    if (poll(watched, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (watched[1].revents & POLLIN) break;
    if (!(watched[0].revents & POLLIN)) continue;
    monitor.TakeEvents();
    std::set<std::string> now;
    for (const AttachedDevice& d : AttachedDevices(api)) {
      if (!d.tracker) continue;
      now.insert(d.usbSerial);
      if (attached.count(d.usbSerial) != 0) continue;
      const Outcome outcome = WriteOne(api, d, profile, options, sims, reg);
      PrintOutcome(outcome, options);
      speaker.Tone(outcome.exit == kDone ? 880 : 220, outcome.exit == kDone ? 150 : 600);
      if (result == kDone) result = outcome.exit;
    }
    attached = now;
  }
  return result;
}

int Run(const Options& options) {
  device::LibFtdiApi api;
  if (options.command == "list") return List(api, options);
  if (options.command == "read") {
    const Outcome outcome = ReadTracker(api, Chosen(api, options).front());
    PrintOutcome(outcome, options);
    return outcome.exit;
  }

  // Everything the write needs is checked before any tracker is touched.
  HeadlessForm profile;
  std::map<long, SimCard> sims;
  try {
    LoadProfile(options.profile, profile);
    if (!options.sims.empty()) sims = LoadSimList(options.sims);
  } catch (const InputError& error) {
    std::fprintf(stderr, "%s: %s\n", kProgram, error.what());
    return kBadInput;
  }
  std::optional<Register> reg;
  if (!options.registerPath.empty()) {
    try {
      reg.emplace(options.registerPath);
    } catch (const reg::TableError& error) {
      std::fprintf(stderr, "%s: %s\n", kProgram, error.what());
      return kRegisterFailure;
    }
  }
  Register* registerOrNone = reg ? &*reg : nullptr;
  if (options.watch) return Watch(api, profile, options, sims, registerOrNone);

  int result = kDone;
  for (const AttachedDevice& tracker : Chosen(api, options)) {
    const Outcome outcome = WriteOne(api, tracker, profile, options, sims, registerOrNone);
    PrintOutcome(outcome, options);
    if (result == kDone) result = outcome.exit;
  }
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  return Run(Parse(argc, argv));
}
