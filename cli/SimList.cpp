#include "SimList.h"

#include <cctype>
#include <fstream>
#include <vector>

#include "Profile.h"

namespace cli {
namespace {

std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

bool AllDigits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

std::map<long, SimCard> LoadSimList(const std::string& path) {
  std::ifstream file(path);
  if (!file) throw InputError("список SIM-карт \"" + path + "\": не удалось открыть файл");
  std::map<long, SimCard> cards;
  std::string line;
  for (int number = 1; std::getline(file, line); ++number) {
    const std::string where = path + ":" + std::to_string(number) + ": ";
    const std::string text = Trimmed(line);
    if (text.empty() || text[0] == '#') continue;
    const char separator = text.find(';') != std::string::npos ? ';' : ',';
    std::vector<std::string> values;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find(separator, start)) != std::string::npos;
         start = end + 1) {
      values.push_back(Trimmed(text.substr(start, end - start)));
    }
    values.push_back(Trimmed(text.substr(start)));
    if (number == 1 && !values.empty() && !AllDigits(values[0])) continue;  // column titles
    if (values.size() != 3) {
      throw InputError(where + "ожидается «серийный номер,PIN,телефон», найдено значений: " +
                       std::to_string(values.size()));
    }
    if (!AllDigits(values[0]) || values[0].size() > 5 || std::stol(values[0]) == 0) {
      throw InputError(where + "серийный номер должен быть числом от 1 до 99999: " + values[0]);
    }
    const long serial = std::stol(values[0]);
    if (!cards.emplace(serial, SimCard{values[1], values[2]}).second) {
      throw InputError(where + "серийный номер " + values[0] + " уже встречался");
    }
  }
  if (file.bad()) throw InputError("список SIM-карт \"" + path + "\": ошибка чтения");
  return cards;
}

}  // namespace cli
