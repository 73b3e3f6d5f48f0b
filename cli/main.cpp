// vad-orador-cli: trackers configured from the command line, for batches and
// production lines. See vad-orador-cli(1).

#include <fcntl.h>
#include <getopt.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Companion.h"
#include "Cp1251.h"
#include "Detection.h"
#include "LibFtdiApi.h"
#include "LockWait.h"
#include "Profile.h"
#include "RegularFile.h"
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
    "                         что трекер хранит записанное («-» — стандартный ввод)\n"
    "\n"
    "Параметры:\n"
    "  -s, --serial=N         трекер с серийным номером N\n"
    "  -a, --all              все подключённые трекеры (write)\n"
    "  -p, --pin=PIN          PIN-код SIM-карты, 4 цифры (write)\n"
    "  -t, --telnum=НОМЕР     номер телефона трекера (write)\n"
    "  -S, --sims=ФАЙЛ        PIN-коды и номера по серийным номерам: строки\n"
    "                         «серийный номер;PIN;телефон», через «;» или «,»,\n"
    "                         первая строка может быть заголовками (write)\n"
    "  -r, --register=ПУТЬ    записать каждый проверенный трекер в реестр: ПУТЬ.dbf\n"
    "                         и ПУТЬ-srv.DBF; имя с точкой («b.2026») берётся\n"
    "                         как есть, а «-srv.DBF» заменяет его окончание (write)\n"
    "  -w, --watch            ждать подключения трекеров и записывать каждый\n"
    "                         новый, пока не прервут (Ctrl+C) (write)\n"
    "  -l, --log=ФАЙЛ         дописывать по строке CSV на трекер (write)\n"
    "  -c, --check            только проверить профиль и список SIM-карт и\n"
    "                         показать, что получит каждый трекер (write)\n"
    "      --defaults         недостающие IP, APN и пароль сервера — как в окне\n"
    "      --strict           неизвестный ключ профиля — ошибка\n"
    "      --single-workstation  в реестр пишет только это рабочее место: принять\n"
    "                         папку, чьи блокировки не доходят до других машин\n"
    "  -j, --json             выводить по объекту JSON на трекер\n"
    "  -h, --help             показать эту справку и выйти\n"
    "  -V, --version          показать версию и выйти\n"
    "\n"
    "Профиль — INI-файл с разделами и ключами файла настроек программы\n"
    "vad-orador и ключами [DEVICE] PIN, TelNum и WriteMethod; вывод read —\n"
    "такой профиль.\n"
    "\n"
    "Каждая строка write начинается с итога: «проверено» или «ошибка».\n"
    "\n"
    "Коды выхода: 0 — выполнено; 2 — ошибка в командной строке, профиле или\n"
    "списке SIM-карт; 3 — трекер не найден; 4 — ошибка связи с трекером или\n"
    "трекер не принял настройку; 5 — значение не прошло проверку, ничего не\n"
    "отправлено; 6 — ошибка реестра; 7 — трекер хранит не то, что записано;\n"
    "8 — прервано сигналом или закрытым выводом; 9 — трекер записан, но строка\n"
    "не записана в журнал.\n";

struct Options {
  std::string command, profile, sims, registerPath, logPath;
  std::optional<long> serial;
  std::optional<std::string> pin, telnum;
  bool all = false, watch = false, json = false, check = false, singleWorkstation = false;
  ProfileOptions profileOptions;
};

// A command line the program cannot follow: said the GNU way, exit 2.
[[noreturn]] void Usage(const std::string& problem) {
  std::fprintf(stderr, "%s: %s\nПопробуйте «%s --help» для получения дополнительной информации.\n",
               kProgram, problem.c_str(), kProgram);
  std::exit(kBadInput);
}

Options Parse(int argc, char** argv) {
  enum { kDefaults = 256, kStrict, kSingleWorkstation };
  const option longOptions[] = {{"serial", required_argument, nullptr, 's'},
                                {"all", no_argument, nullptr, 'a'},
                                {"pin", required_argument, nullptr, 'p'},
                                {"telnum", required_argument, nullptr, 't'},
                                {"sims", required_argument, nullptr, 'S'},
                                {"register", required_argument, nullptr, 'r'},
                                {"watch", no_argument, nullptr, 'w'},
                                {"log", required_argument, nullptr, 'l'},
                                {"check", no_argument, nullptr, 'c'},
                                {"defaults", no_argument, nullptr, kDefaults},
                                {"strict", no_argument, nullptr, kStrict},
                                {"single-workstation", no_argument, nullptr, kSingleWorkstation},
                                {"json", no_argument, nullptr, 'j'},
                                {"help", no_argument, nullptr, 'h'},
                                {"version", no_argument, nullptr, 'V'},
                                {nullptr, 0, nullptr, 0}};
  Options options;
  opterr = 0;
  for (int c; (c = getopt_long(argc, argv, ":s:ap:t:S:r:wl:cjhV", longOptions, nullptr)) != -1;) {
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
      case 'l':
        options.logPath = optarg;
        break;
      case 'c':
        options.check = true;
        break;
      case kDefaults:
        options.profileOptions.defaults = true;
        break;
      case kStrict:
        options.profileOptions.strict = true;
        break;
      case kSingleWorkstation:
        options.singleWorkstation = true;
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
                   !options.registerPath.empty() || options.watch || !options.logPath.empty() ||
                   options.check || options.profileOptions.defaults ||
                   options.profileOptions.strict || options.singleWorkstation)) {
    Usage(
        "параметры --all, --pin, --telnum, --sims, --register, --watch, --log, --check, "
        "--defaults, --strict и --single-workstation — только для write");
  }
  if (options.singleWorkstation && options.registerPath.empty()) {
    Usage("--single-workstation говорит о реестре: укажите и --register");
  }
  if (options.command == "list" && options.serial) Usage("list не принимает --serial");
  if (options.all && options.serial) Usage("укажите либо --serial, либо --all");
  if (options.watch && (options.all || options.serial)) {
    Usage("с --watch записывается каждый новый трекер: --serial и --all не нужны");
  }
  if (options.check && (options.all || options.serial || options.watch)) {
    Usage("--check не касается трекеров: --serial, --all и --watch с ним не нужны");
  }
  if (!options.sims.empty() && (options.pin || options.telnum)) {
    Usage("PIN-код и номер берутся либо из --sims, либо из --pin и --telnum");
  }
  if (options.sims == "-" && options.profile == "-") {
    Usage("стандартный ввод может быть либо профилем, либо списком SIM-карт");
  }
  return options;
}

// ---- Signals ----------------------------------------------------------------

// INT, TERM and HUP never cut a tracker's exchange short: they wait in a
// descriptor, and the program looks at them between trackers. Only a second
// INT (Ctrl+C twice) cuts the tracker under way short, between two
// exchanges: a logout sends HUP and then TERM, and that tracker is finished.
// An output whose reader has gone ends the run as a signal does.
class Signals {
 public:
  Signals() {
    ::signal(SIGXFSZ, SIG_IGN);  // a size limit is a failed write, never a cut file
    ::signal(SIGPIPE, SIG_IGN);  // a closed output is a failed write, seen and said
    sigemptyset(&set_);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set_, signal);
    sigprocmask(SIG_BLOCK, &set_, nullptr);
    fd_ = signalfd(-1, &set_, SFD_CLOEXEC | SFD_NONBLOCK);
  }
  int fd() const { return fd_; }
  // Whether the run is to stop after the tracker under way.
  bool Stopping() {
    Take();
    return count_ != 0 || outputClosed_;
  }
  // How many INTs have come so far.
  int Interrupts() {
    Take();
    return interrupts_;
  }
  void OutputClosed() { outputClosed_ = true; }
  bool OutputWasClosed() const { return outputClosed_; }

  // Runs wait (a wait in the kernel) with the signals able to end it: each
  // one that comes meanwhile is counted here, and stop() tells wait that one
  // came.
  template <typename Wait>
  auto Interruptible(Wait wait) {
    struct sigaction counting {
    }, before[3];
    counting.sa_handler = [](int signal) {
      caught_ = caught_ + 1;
      if (signal == SIGINT) caughtInterrupts_ = caughtInterrupts_ + 1;
    };
    sigemptyset(&counting.sa_mask);
    const int signals[] = {SIGINT, SIGTERM, SIGHUP};
    Take();  // those come before are not pending here to end the wait
    for (int i = 0; i < 3; ++i) sigaction(signals[i], &counting, &before[i]);
    const int caught = caught_;
    pthread_sigmask(SIG_UNBLOCK, &set_, nullptr);
    const auto result = wait([caught] { return caught_ != caught; });
    pthread_sigmask(SIG_BLOCK, &set_, nullptr);
    for (int i = 0; i < 3; ++i) sigaction(signals[i], &before[i], nullptr);
    return result;
  }

 private:
  void Take() {
    signalfd_siginfo info;
    while (::read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
      ++count_;
      if (info.ssi_signo == SIGINT) ++interrupts_;
    }
    count_ += caught_ - taken_;
    interrupts_ += caughtInterrupts_ - takenInterrupts_;
    taken_ = caught_;
    takenInterrupts_ = caughtInterrupts_;
  }

  sigset_t set_;
  int fd_ = -1;
  int count_ = 0, interrupts_ = 0;
  bool outputClosed_ = false;
  static inline volatile sig_atomic_t caught_ = 0, caughtInterrupts_ = 0;
  int taken_ = 0, takenInterrupts_ = 0;
};

// ---- Output -----------------------------------------------------------------

// A JSON string; bytes that are not UTF-8 (a file name in Windows-1251) are
// given as the characters of their values, so the output stays valid.
std::string Json(const std::string& text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const std::size_t length = c < 0x80 ? 1 : Utf8SequenceLength(std::string_view(text).substr(i));
    if (length == 0) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
      ++i;
      continue;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out.append(text, i, length);
    }
    i += length;
  }
  return out + "\"";
}

std::string JsonList(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + Json(items[i]);
  return out + "]";
}

std::string Joined(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) out += (out.empty() ? "" : ", ") + item;
  return out;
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

// The first word of a write's line: what a line counter greps for.
const char* OutcomeWord(const TrackerReport& outcome) {
  return outcome.exit == kDone ? "проверено" : "ошибка";
}

std::string RegisterText(const TrackerReport& outcome) {
  switch (outcome.record) {
    case TrackerReport::Record::NotAsked:
      return "";
    case TrackerReport::Record::Stored:
      return "записан в реестр";
    case TrackerReport::Record::Failed:
      return "трекер записан и проверен, но не записан в реестр: " + outcome.registerError;
  }
  return "";
}

// Says how a tracker's write ended; false when the output is gone.
bool PrintWrite(const TrackerReport& outcome, const Options& options) {
  if (options.json) {
    std::string line = "{\"serial\":" + Json(outcome.serNum) +
                       ",\"exit\":" + std::to_string(outcome.exit) +
                       ",\"outcome\":" + Json(OutcomeWord(outcome)) +
                       ",\"messages\":" + JsonList(outcome.messages);
    line += ",\"verified\":" + std::string(outcome.verified ? "true" : "false");
    line += ",\"unverifiable\":" + JsonList(outcome.unverifiable);
    line += ",\"notTaken\":" + JsonList(outcome.notTaken);
    line += ",\"mismatches\":[";
    for (std::size_t i = 0; i < outcome.mismatches.size(); ++i) {
      const Mismatch& m = outcome.mismatches[i];
      line += (i ? "," : "") + std::string("{\"key\":") + Json(m.key) +
              ",\"sent\":" + Json(m.sent) + ",\"kept\":" + Json(m.kept) + "}";
    }
    line += "],\"register\":";
    switch (outcome.record) {
      case TrackerReport::Record::NotAsked:
        line += "null";
        break;
      case TrackerReport::Record::Stored:
        line += "{\"stored\":true}";
        break;
      case TrackerReport::Record::Failed:
        line += "{\"stored\":false,\"reason\":" + Json(outcome.registerError) + "}";
        break;
    }
    line += ",\"log\":";
    if (options.logPath.empty()) {
      line += "null";
    } else if (outcome.logError.empty()) {
      line += "{\"written\":true}";
    } else {
      line += "{\"written\":false,\"reason\":" + Json(outcome.logError) + "}";
    }
    std::printf("%s}\n", line.c_str());
    return std::fflush(stdout) == 0 && !std::ferror(stdout);
  }
  std::vector<std::string> parts;
  if (outcome.verified) {
    parts.push_back("трекер хранит записанное");
    if (!outcome.unverifiable.empty()) {
      parts.push_back("принято без проверки чтением (трекер их не сообщает): " +
                      Joined(outcome.unverifiable));
    }
  } else if (!outcome.sent && outcome.exit != kDone) {
    parts.push_back("ничего не отправлено");
  }
  if (!outcome.notTaken.empty()) parts.push_back("трекер не принял: " + Joined(outcome.notTaken));
  for (const Mismatch& m : outcome.mismatches) {
    parts.push_back("не совпадает " + m.key + ": записано «" + m.sent + "», в трекере «" + m.kept +
                    "»");
  }
  if (!outcome.verified) {
    for (const std::string& message : outcome.messages) parts.push_back(message);
  }
  if (const std::string record = RegisterText(outcome); !record.empty()) parts.push_back(record);
  if (!outcome.logError.empty()) parts.push_back("не записан в журнал: " + outcome.logError);
  std::string line = std::string(OutcomeWord(outcome)) + " " + outcome.serNum + ":";
  for (std::size_t i = 0; i < parts.size(); ++i) line += (i ? "; " : " ") + parts[i];
  std::printf("%s\n", line.c_str());
  return std::fflush(stdout) == 0 && !std::ferror(stdout);
}

// A tracker's exit status: its write's, or the log's failure when that alone failed.
int TrackerExit(const TrackerReport& outcome) {
  if (outcome.exit != kDone) return outcome.exit;
  return outcome.logError.empty() ? kDone : kLogFailure;
}

void PrintRead(const TrackerReport& outcome, const Options& options) {
  if (options.json) {
    std::string line = "{\"serial\":" + Json(outcome.serNum) +
                       ",\"exit\":" + std::to_string(outcome.exit) +
                       ",\"messages\":" + JsonList(outcome.messages);
    if (outcome.exit == kDone) line += ",\"profile\":" + JsonProfile(outcome.found);
    std::printf("%s}\n", line.c_str());
    std::fflush(stdout);
    return;
  }
  for (const std::string& message : outcome.messages) {
    std::fprintf(stderr, "%s: %s\n", outcome.serNum.c_str(), message.c_str());
  }
  if (outcome.exit == kDone) std::fputs(ProfileText(outcome.found).c_str(), stdout);
}

// Trackers done and failed, by reason: said at the end of a batch or a watch.
class Summary {
 public:
  void Add(ExitCode exit) { ++counts_[exit]; }
  void Print() const {
    int done = 0, failed = 0;
    std::string reasons;
    for (const auto& [exit, count] : counts_) {
      if (exit == kDone) {
        done += count;
        continue;
      }
      failed += count;
      reasons += std::string(reasons.empty() ? "" : ", ") + ExitReason(exit) + " (" +
                 std::to_string(exit) + "): " + std::to_string(count);
    }
    std::fprintf(stderr, "%s: итого: проверено %d, с ошибкой %d%s%s\n", kProgram, done, failed,
                 reasons.empty() ? "" : " — ", reasons.c_str());
  }

 private:
  std::map<ExitCode, int> counts_;
};

// ---- The production record ---------------------------------------------------

// A CSV field, quoted when it holds a separator, a quote or a line break. A
// field a spreadsheet would run as a formula (one that starts with "=",
// "@", a tab or a carriage return, or with "+" or "-" not followed by a
// plain number, as a phone number is) is given a leading apostrophe, which
// keeps it text.
std::string CsvField(const std::string& text) {
  const auto plainNumber = [](std::string_view digits) {
    return !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
  };
  const bool formula =
      !text.empty() &&
      (text[0] == '=' || text[0] == '@' || text[0] == '\t' || text[0] == '\r' ||
       ((text[0] == '+' || text[0] == '-') && !plainNumber(std::string_view(text).substr(1))));
  const std::string cell = formula ? "'" + text : text;
  if (cell.find_first_of(",\"\r\n") == std::string::npos) return cell;
  std::string out = "\"";
  for (const char c : cell) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

// One line per tracker, appended under a lock so that companions on one log
// never mix their lines. Secrets (PIN, passwords) are not written. Only a
// regular file is opened, and its lock is waited for as the register's is.
class Log {
 public:
  static constexpr std::chrono::seconds kLockWait{5};

  explicit Log(const std::string& path) : path_(path) {
    for (int attempt = 0; fd_ < 0 && attempt < 10; ++attempt) {
      const files::Located at(path);
      if (at.refusal == files::Refusal::None && at.file < 0) {
        // Made here, never through a link; one another companion made first is opened.
        fd_ = ::openat(at.folder, at.name.c_str(),
                       O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                       0644);
        if (fd_ < 0 && errno == EEXIST) continue;
        if (fd_ < 0) throw InputError("журнал \"" + path + "\": " + std::strerror(errno));
      } else {
        const files::Opened opened = at.Open(O_WRONLY | O_APPEND | O_NONBLOCK);
        if (opened.fd < 0) {
          throw InputError("журнал \"" + path + "\": " + files::Describe(opened));
        }
        fd_ = opened.fd;
      }
    }
    if (fd_ < 0) throw InputError("журнал \"" + path + "\": " + std::strerror(EEXIST));
  }
  ~Log() {
    if (fd_ >= 0) ::close(fd_);
  }
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;

  // Appends the tracker's line; when it cannot (the lock not had within
  // kLockWait, a signal meanwhile, a failed write), says why in
  // outcome.logError.
  void Append(TrackerReport& outcome, Signals& signals) {
    std::string line;
    std::string header = "время,рабочее место,серийный номер";
    for (const tracker::Setting& setting : tracker::kSettings) {
      if (setting.ini.section == nullptr) continue;
      header += "," + CsvField(tracker::KeyName(setting));
      const std::string value = ValueOf(outcome.written, setting);
      line += "," + CsvField(setting.secret && !value.empty() ? "***" : value);
    }
    header += ",итог,код\n";
    char host[256] = "";
    ::gethostname(host, sizeof host - 1);
    char when[64] = "";
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S%z", &local);
    line = std::string(when) + "," + CsvField(host) + "," + outcome.serNum + line + "," +
           OutcomeWord(outcome) + "," + std::to_string(outcome.exit) + "\n";

    const timespec deadline = files::DeadlineIn(kLockWait);
    const files::LockWait wait = signals.Interruptible([&](const std::function<bool()>& stop) {
      return files::WaitForWriteLock(fd_, 0, 0, deadline, stop);
    });
    const std::string whose =
        outcome.record == TrackerReport::Record::Stored ? " (трекер уже в реестре)" : "";
    switch (wait) {
      case files::LockWait::Locked:
        break;
      case files::LockWait::TimedOut:
        outcome.logError = "журнал \"" + path_ + "\" занят другой программой дольше " +
                           std::to_string(kLockWait.count()) + " с, строка не записана" + whose;
        return;
      case files::LockWait::Stopped:
        outcome.logError =
            "журнал \"" + path_ + "\": ожидание прервано сигналом, строка не записана" + whose;
        return;
      case files::LockWait::Failed:
        outcome.logError = "журнал \"" + path_ + "\": " + std::strerror(errno) + whose;
        return;
    }
    const bool empty = ::lseek(fd_, 0, SEEK_END) == 0;
    const std::string text = (empty ? header : "") + line;
    const bool written =
        ::write(fd_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    const int error = errno;
    struct flock unlock {};
    unlock.l_type = F_UNLCK;
    unlock.l_whence = SEEK_SET;
    ::fcntl(fd_, F_SETLK, &unlock);
    if (!written) outcome.logError = "журнал \"" + path_ + "\": " + std::strerror(error) + whose;
  }

 private:
  std::string path_;
  int fd_ = -1;
};

// ---- Commands ------------------------------------------------------------------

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

// What a write takes from its inputs, all checked before a tracker is touched.
struct Batch {
  HeadlessForm profile;
  std::map<long, SimCard> sims;
  const Options& options;

  // The form a tracker is written from: the profile with its SIM card's PIN
  // and number; nothing when the SIM list lacks the tracker.
  std::optional<HeadlessForm> FormFor(long serial) const {
    HeadlessForm form = profile;
    if (!options.sims.empty()) {
      const auto card = sims.find(serial);
      if (card == sims.end()) return std::nullopt;
      form.SetUtf8(transfer::Field::PIN, card->second.pin);
      form.SetUtf8(transfer::Field::TelNum, card->second.phone);
    }
    if (options.pin) form.SetUtf8(transfer::Field::PIN, *options.pin);
    if (options.telnum) form.SetUtf8(transfer::Field::TelNum, *options.telnum);
    return form;
  }
};

// Reports a value that would be refused and exits: before any tracker is
// touched, and before waiting for one.
[[noreturn]] void Refuse(const std::string& where, const std::string& problem, ExitCode exit) {
  std::fprintf(stderr, "%s: %s: %s\n", kProgram, where.c_str(), problem.c_str());
  std::exit(exit);
}

// Where a value of a form came from, to name it in a refusal.
std::string Origin(const Options& options, const tracker::Setting& setting, const SimCard* card) {
  const std::string profile = options.profile == "-" ? "стандартный ввод" : options.profile;
  if (card != nullptr && (setting.control == tracker::Control(transfer::Field::PIN) ||
                          setting.control == tracker::Control(transfer::Field::TelNum))) {
    return "список SIM-карт \"" + options.sims + "\", строка " + std::to_string(card->line);
  }
  if (options.pin && setting.control == tracker::Control(transfer::Field::PIN)) return "--pin";
  if (options.telnum && setting.control == tracker::Control(transfer::Field::TelNum)) {
    return "--telnum";
  }
  return "профиль \"" + profile + "\", " + tracker::KeyName(setting);
}

// Runs the window's entry check, and the fields' own rules for a tracker's
// PIN and phone number, on every form the batch can write.
void CheckBatch(const Batch& batch) {
  const Options& options = batch.options;
  auto check = [&](long serial, const SimCard* card) {
    HeadlessForm form = *batch.FormFor(serial);
    form.SetText(transfer::Field::SerNum, device::FormatSerialNumber(static_cast<int>(serial)));
    const tracker::Setting& pin = tracker::SettingOf(transfer::Field::PIN);
    const tracker::Setting& phone = tracker::SettingOf(transfer::Field::TelNum);
    if (const auto problem = PinProblem(form.Utf8(transfer::Field::PIN))) {
      Refuse(Origin(options, pin, card), *problem, kRefused);
    }
    if (const auto problem = PhoneProblem(form.Utf8(transfer::Field::TelNum))) {
      Refuse(Origin(options, phone, card), *problem, kRefused);
    }
    const transfer::Outcome outcome = transfer::CheckConfiguration(form);
    if (outcome.end == transfer::Outcome::End::Refused) {
      Refuse(Origin(options, *outcome.refused, card), outcome.message, kRefused);
    }
  };
  if (options.sims.empty()) {
    check(1, nullptr);
  } else {
    for (const auto& [serial, card] : batch.sims) check(serial, &card);
  }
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
    std::printf("реестр %s: %s\n", options.registerPath.c_str(), verdict.c_str());
  }
  if (reach.localOnly) {
    std::fprintf(stderr, "%s: %s%s\n", kProgram,
                 refused ? "" : "предупреждение: ", tables.DescribeLockReach(reach).c_str());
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
int PrintCheck(const Batch& batch) {
  auto print = [](const std::string& who, const HeadlessForm& form) {
    std::string line = who + ":";
    for (const tracker::Setting& setting : tracker::kSettings) {
      if (setting.ini.section == nullptr) continue;
      line += std::string(" ") + setting.ini.key + "=" + ValueOf(form, setting);
    }
    std::printf("%s\n", line.c_str());
  };
  if (batch.options.sims.empty()) {
    print("каждый трекер", *batch.FormFor(0));
  } else {
    for (const auto& [serial, card] : batch.sims) {
      print(device::FormatSerialNumber(static_cast<int>(serial)), *batch.FormFor(serial));
    }
  }
  std::fflush(stdout);
  return kDone;
}

// Writes one tracker, says so and records it in the log.
TrackerReport WriteOne(device::FtdiApi& api, const AttachedDevice& tracker, const Batch& batch,
                       BatchRegister* reg, Log* log, Signals& signals) {
  const std::optional<HeadlessForm> form = batch.FormFor(std::stol(tracker.serNum));
  TrackerReport outcome;
  if (!form) {
    outcome.serNum = tracker.serNum;
    outcome.exit = kRefused;
    outcome.messages.push_back("трекера " + tracker.serNum + " нет в списке SIM-карт \"" +
                               batch.options.sims + "\"");
  } else {
    // Only a second Ctrl+C ends its exchanges.
    const int before = signals.Interrupts();
    outcome = WriteTracker(api, tracker, *form, reg,
                           [&signals, before] { return signals.Interrupts() > before + 1; });
  }
  // Logged before it is said: an output closed meanwhile loses no record.
  if (log != nullptr) log->Append(outcome, signals);
  if (!PrintWrite(outcome, batch.options)) signals.OutputClosed();
  return outcome;
}

int Watch(device::FtdiApi& api, const Batch& batch, BatchRegister* reg, Log* log,
          Signals& signals) {
  auto monitor = std::make_unique<device::UdevMonitor>();
  if (!monitor->available()) {
    std::fprintf(stderr, "%s: udev недоступен: подключения трекеров не видны\n", kProgram);
    return kLinkFailure;
  }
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
  Summary summary;
  int result = kDone;
  while (!signals.Stopping()) {
    pollfd watched[] = {{monitor->fd(), POLLIN, 0}, {signals.fd(), POLLIN, 0}};
    if (poll(watched, 2, -1) < 0) {
      if (errno == EINTR) continue;
      std::fprintf(stderr, "%s: %s\n", kProgram, std::strerror(errno));
      result = kLinkFailure;
      break;
    }
    if (watched[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
      std::fprintf(stderr, "%s: связь с udev потеряна, подключаюсь снова\n", kProgram);
      monitor = std::make_unique<device::UdevMonitor>();
      if (!monitor->available()) {
        std::fprintf(stderr, "%s: udev недоступен: подключения трекеров не видны\n", kProgram);
        result = kLinkFailure;
        break;
      }
    }
    if (!(watched[0].revents & POLLIN)) continue;
    // Every plug is written once: each add event names the tracker plugged,
    // so one pulled out and plugged again is written again even when its
    // removal and its return come together, and one plugged during a write
    // is in the events taken after it. An event that names no tracker (udev
    // no longer knows it) falls back to what is attached and not yet written.
    for (std::vector<device::UdevMonitor::Event> events = monitor->TakeEvents();
         !events.empty() && !signals.Stopping(); events = monitor->TakeEvents()) {
      const std::vector<AttachedDevice> devices = AttachedDevices(api);
      std::set<std::string> present;
      for (const AttachedDevice& d : devices) {
        if (d.tracker) present.insert(d.usbSerial);
      }
      std::erase_if(attached,
                    [&present](const std::string& serial) { return present.count(serial) == 0; });
      std::vector<std::string> plugged;
      for (const device::UdevMonitor::Event& event : events) {
        if (!event.added) continue;
        if (event.serial.empty()) {
          for (const std::string& serial : present) {
            if (attached.count(serial) == 0) plugged.push_back(serial);
          }
        } else {
          plugged.push_back(event.serial);
        }
      }
      std::set<std::string> written;  // in this round: one line for the device there now
      for (const std::string& serial : plugged) {
        const auto device = std::find_if(
            devices.begin(), devices.end(),
            [&](const AttachedDevice& d) { return d.tracker && d.usbSerial == serial; });
        if (device == devices.end() || !written.insert(serial).second || signals.Stopping()) {
          continue;
        }
        attached.insert(serial);
        const TrackerReport outcome = WriteOne(api, *device, batch, reg, log, signals);
        summary.Add(outcome.exit);
        speaker.Tone(outcome.exit == kDone ? 880 : 220, outcome.exit == kDone ? 150 : 600);
        if (result == kDone) result = TrackerExit(outcome);
      }
    }
  }
  summary.Print();
  if (signals.OutputWasClosed() && result == kDone) result = kInterrupted;
  return result;
}

int Write(device::FtdiApi& api, const Options& options, Signals& signals) {
  // Everything the write needs is checked before any tracker is touched.
  Batch batch{HeadlessForm(), {}, options};
  try {
    for (const std::string& warning :
         LoadProfile(options.profile, batch.profile, options.profileOptions)) {
      std::fprintf(stderr, "%s: предупреждение: %s\n", kProgram, warning.c_str());
    }
    if (!options.sims.empty()) batch.sims = LoadSimList(options.sims);
  } catch (const InputError& error) {
    std::fprintf(stderr, "%s: %s\n", kProgram, error.what());
    return kBadInput;
  }
  CheckBatch(batch);
  if (!options.registerPath.empty() && !RegisterLocksReach(options)) return kRegisterFailure;
  if (options.check) return PrintCheck(batch);

  std::optional<BatchRegister> reg;
  std::optional<Log> log;
  try {
    if (!options.registerPath.empty()) reg.emplace(options.registerPath);
  } catch (const reg::TableError& error) {
    std::fprintf(stderr, "%s: %s\n", kProgram, error.what());
    return kRegisterFailure;
  }
  try {
    if (!options.logPath.empty()) log.emplace(options.logPath);
  } catch (const InputError& error) {
    std::fprintf(stderr, "%s: %s\n", kProgram, error.what());
    return kBadInput;
  }
  BatchRegister* registerOrNone = reg ? &*reg : nullptr;
  Log* logOrNone = log ? &*log : nullptr;
  if (options.watch) return Watch(api, batch, registerOrNone, logOrNone, signals);

  const std::vector<AttachedDevice> trackers = Chosen(api, options);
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

int Run(const Options& options) {
  Signals signals;
  device::LibFtdiApi api;
  if (options.command == "list") return List(api, options);
  if (options.command == "read") {
    const TrackerReport outcome = ReadTracker(api, Chosen(api, options).front());
    PrintRead(outcome, options);
    return outcome.exit;
  }
  return Write(api, options, signals);
}

}  // namespace

int main(int argc, char** argv) {
  return Run(Parse(argc, argv));
}
