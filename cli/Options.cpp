/*
 * Turns the argument list into one set of options, or ends the program. Parse first lets
 * getopt_long collect the options, then takes the command and its operand from the words left
 * over, and tests last which options go together, since that depends on the command. Usage does
 * not return, so each later test can rely on the earlier ones having passed. The PIN and the phone
 * number are stored as typed, without a look at their contents.
 */
#include "Options.h"

#include <getopt.h>

#include <cstdio>
#include <cstdlib>

#include "Companion.h"
#include "Output.h"

namespace cli {
namespace {

// Written out by hand, so a change to the options, the serial number's range or the exit codes has
// to be made here as well.
const char* const kHelp =
    "Использование: vad-orador-cli КОМАНДА [ПАРАМЕТР]…\n"
    "Настройка GPS/GSM-трекеров, подключённых по USB, из командной строки.\n"
    "\n"
    "Команды:\n"
    "  list                   показать подключённые устройства FTDI\n"
    "  read                   считать настройки трекера и вывести их как профиль\n"
    "  write ПРОФИЛЬ          записать настройки профиля в трекер и проверить,\n"
    "                         что трекер хранит записанное («-» — стандартный ввод)\n"
    "  profile                вывести профиль со всеми ключами и значениями окна\n"
    "                         по умолчанию, чтобы заполнить его\n"
    "  find ТЕКСТ --register=ПУТЬ  показать строки реестра, в текстовых полях\n"
    "                         которых есть ТЕКСТ (серийный номер, номер телефона…;\n"
    "                         буквы любого регистра)\n"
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
    "      --operator=ИМЯ     кто работает, для журнала (по умолчанию — имя входа)\n"
    "  -c, --check            только проверить профиль и список SIM-карт и\n"
    "                         показать, что получит каждый трекер (write)\n"
    "      --defaults         недостающие APN и пароль сервера — как в окне\n"
    "                         (адрес сервера профиль должен дать сам)\n"
    "      --strict           неизвестный ключ профиля — ошибка\n"
    "      --single-workstation  в реестр пишет только это рабочее место: принять\n"
    "                         папку, чьи блокировки не доходят до других машин\n"
    "      --allow-duplicate-phone  записать номер телефона, который реестр\n"
    "                         или список SIM-карт даёт другому трекеру\n"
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
    "Коды выхода: 0 — выполнено; 2 — командная строка, профиль или список\n"
    "SIM-карт не прочитаны или не поняты; 3 — трекер не найден; 4 — ошибка\n"
    "связи с трекером или трекер не принял настройку; 5 — значение (из\n"
    "параметра, профиля или списка SIM-карт) не прошло проверку, ничего не\n"
    "отправлено (так же номер телефона, который реестр или список SIM-карт\n"
    "даёт другому трекеру, и серийный номер, повторённый в списке); 6 — ошибка реестра; 7 — трекер "
    "хранит не то, что записано;\n"
    "8 — прервано сигналом или закрытым выводом; 9 — трекер записан, но строка\n"
    "не записана в журнал.\n";

}  // namespace

// Ends through std::exit, so a handler registered with atexit still runs, such as the one
// StartConsole sets on Windows to put the code pages back.
[[noreturn]] void Usage(const std::string& problem) {
  Say(problem);
  std::fprintf(stderr, "Попробуйте «%s --help» для получения дополнительной информации.\n",
               kProgram);
  std::exit(kBadInput);
}

Options Parse(int argc, char** argv) {
  // Options without a short letter start at 256, above every character code, so none can equal a
  // letter in the same switch.
  enum { kDefaults = 256, kStrict, kSingleWorkstation, kAllowDuplicatePhone, kOperator };
  const option longOptions[] = {
      {"serial", required_argument, nullptr, 's'},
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
      {"allow-duplicate-phone", no_argument, nullptr, kAllowDuplicatePhone},
      {"operator", required_argument, nullptr, kOperator},
      {"json", no_argument, nullptr, 'j'},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},
      {nullptr, 0, nullptr, 0}};
  Options options;
  // Silences getopt's own messages; Usage words the problems instead.
  opterr = 0;
  // The leading colon makes a missing value come back as ':' and not as '?', so the two cases can
  // be told apart below.
  for (int c; (c = getopt_long(argc, argv, ":s:ap:t:S:r:wl:cjhV", longOptions, nullptr)) != -1;) {
    switch (c) {
      case 's': {
        char* end = nullptr;
        // Base 10 keeps a leading zero from meaning octal: 00042 gives 42. A number too large for
        // long comes back as the type's limit and fails the range test; 12a stops at the letter,
        // so *end is not the terminator.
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
        // Kept as text, so that a PIN such as 0042 does not lose its zeros.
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
      case kOperator:
        options.operatorName = optarg;
        // An empty name is how the options say that none was given, so an empty one typed by the
        // user has to be refused here, while it can still be told apart.
        if (options.operatorName.empty()) Usage("--operator: пустое имя");
        break;
      case kAllowDuplicatePhone:
        options.allowDuplicatePhone = true;
        break;
      case 'j':
        options.json = true;
        break;
      // Help and version answer as soon as they are met: a bad option before them is reported
      // first, those after them are not looked at, and no command is needed.
      case 'h':
        std::fputs(kHelp, stdout);
        std::exit(kDone);
      case 'V':
        std::printf("%s %s\n", kProgram, VAD_VERSION);
        std::exit(kDone);
      case ':':
        Usage(std::string("параметру «") + argv[optind - 1] + "» нужно значение");
      default:
        // optopt is the letter of an unknown short option and 0 for an unknown long one, which is
        // then quoted as typed; optind has already moved past it.
        Usage(optopt != 0 ? std::string("неверный параметр — «") + static_cast<char>(optopt) + "»"
                          : std::string("неизвестный параметр «") + argv[optind - 1] + "»");
    }
  }
  // In its default mode getopt_long has by now moved the words that are not options to the end:
  // write p.ini --all becomes --all write p.ini, and optind points at write. A lone - counts as
  // such a word, so it can be the profile.
  if (optind >= argc) Usage("не указана команда (list, read, write, find или profile)");
  options.command = argv[optind++];
  if (options.command == "write") {
    if (optind >= argc) Usage("команде write нужен файл профиля");
    options.profile = argv[optind++];
  } else if (options.command == "find") {
    if (optind >= argc) Usage("команде find нужен текст, который искать");
    options.findText = argv[optind++];
    if (options.findText.empty()) Usage("команде find нужен непустой текст");
  } else if (options.command != "list" && options.command != "read" &&
             options.command != "profile") {
    Usage("неизвестная команда «" + options.command + "» (list, read, write, find или profile)");
  }
  // Commands other than write and find take no operand, so for read x the x is caught here.
  if (optind < argc) Usage(std::string("лишний аргумент «") + argv[optind] + "»");

  const bool writing = options.command == "write", finding = options.command == "find";
  if (finding && options.registerPath.empty()) Usage("команде find нужен --register");
  if (finding && options.serial) Usage("find не принимает --serial");
  // --serial and --json are not in this test because read takes them too, and --operator is tied
  // to --log below. --pin= with nothing after it still counts as given, since the optional is set;
  // the paths go by whether they are empty.
  if (!writing &&
      (options.all || options.pin || options.telnum || !options.sims.empty() ||
       (!options.registerPath.empty() && !finding) || options.watch || !options.logPath.empty() ||
       options.check || options.profileOptions.defaults || options.profileOptions.strict ||
       options.singleWorkstation || options.allowDuplicatePhone)) {
    Usage(
        "параметры --all, --pin, --telnum, --sims, --register, --watch, --log, --check, "
        "--defaults, --strict, --single-workstation и --allow-duplicate-phone — только для "
        "write");
  }
  // --log has already been refused for other commands, so needing it here confines --operator to
  // write as well.
  if (!options.operatorName.empty() && options.logPath.empty()) {
    Usage("--operator называет оператора в журнале: укажите и --log");
  }
  if (options.singleWorkstation && options.registerPath.empty()) {
    Usage("--single-workstation говорит о реестре: укажите и --register");
  }
  if (options.command == "list" && options.serial) Usage("list не принимает --serial");
  if (options.command == "profile" && (options.serial || options.json)) {
    Usage("profile не принимает параметров");
  }
  // Only write can still have --all at this point. Giving neither option passes here.
  if (options.all && options.serial) Usage("укажите либо --serial, либо --all");
  if (options.watch && (options.all || options.serial)) {
    Usage("с --watch записывается каждый новый трекер: --serial и --all не нужны");
  }
  // --pin, --telnum, --sims and --register stay allowed with --check, which shows what each
  // tracker would get.
  if (options.check && (options.all || options.serial || options.watch)) {
    Usage("--check не касается трекеров: --serial, --all и --watch с ним не нужны");
  }
  if (!options.sims.empty() && (options.pin || options.telnum)) {
    Usage("PIN-код и номер берутся либо из --sims, либо из --pin и --telnum");
  }
  // Standard input can be read through only once, so - may stand for just one of the two.
  if (options.sims == "-" && options.profile == "-") {
    Usage("стандартный ввод может быть либо профилем, либо списком SIM-карт");
  }
  return options;
}

}  // namespace cli
