/*
 * Turns a tracker's report into what a user or a script reads. With --json the report becomes one
 * object on one line, put together from the small string builders; otherwise a write gives one
 * line of parts joined by semicolons, and a read gives the profile itself, with its messages on
 * standard error. TrackerExit draws the exit status from the same report and adds the one case its
 * own code leaves out, a failed log line.
 */
#include "Output.h"

#include <cstdio>
#include <map>

#include "ControlCharacter.h"
#include "Cp1251.h"
#include "ProductionRecord.h"

namespace cli {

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

std::string JsonProfile(const transfer::TrackerConfig& config) {
  // Settings are gathered by section first, so that each section appears once as an object even if
  // its settings are not neighbours in the table. The map sorts the sections by name; keys keep
  // the table's order.
  std::map<std::string, std::vector<std::string>> sections;
  for (const tracker::Setting& setting : tracker::kSettings) {
    // Leaves out settings with no place in the settings file and those a read cannot report.
    if (setting.ini.section == nullptr || !setting.verifiable) continue;
    sections[setting.ini.section].push_back(Json(setting.ini.key) + ":" +
                                            Json(config.Value(setting)));
  }
  std::string out = "{";
  for (const auto& [section, entries] : sections) {
    // A length above 1 means that a section already follows the opening brace, so a comma is due.
    out += (out.size() > 1 ? "," : "") + Json(section) + ":{";
    for (std::size_t i = 0; i < entries.size(); ++i) out += (i ? "," : "") + entries[i];
    out += "}";
  }
  return out + "}";
}

std::string ShownValue(const transfer::TrackerConfig& config, const tracker::Setting& setting) {
  return production::Shown(setting, config.Value(setting));
}

// The first word of a write's line: what a line counter greps for.
const char* OutcomeWord(const TrackerReport& outcome) {
  // A failed log line changes neither this word nor the exit given in the JSON line; TrackerExit
  // accounts for it.
  return outcome.exit == kDone ? "проверено" : "ошибка";
}

std::string RegisterText(const TrackerReport& outcome) {
  switch (outcome.record) {
    case TrackerReport::Record::NotAsked:
      return "";
    case TrackerReport::Record::Stored:
      return "записан в реестр";
    case TrackerReport::Record::Failed:
      // The wording relies on WriteTracker going to the register only after the read-back has
      // found the settings kept.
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
    line += ",\"sharedPhone\":" + JsonList(outcome.sharedPhone);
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
    // An empty logError means either that the line was written or that no log was asked for; the
    // option tells the two apart.
    if (options.logPath.empty()) {
      line += "null";
    } else if (outcome.logError.empty()) {
      line += "{\"written\":true}";
    } else {
      line += "{\"written\":false,\"reason\":" + Json(outcome.logError) + "}";
    }
    std::printf("%s}\n", line.c_str());
    // The flush makes a closed pipe or a full disk show up now and not at exit; ferror also
    // catches a failure left by an earlier write.
    return std::fflush(stdout) == 0 && !std::ferror(stdout);
  }
  std::vector<std::string> parts;
  // A verified tracker can still have an error, as when only the register failed: the line then
  // starts with «ошибка» and yet says that the tracker keeps what was written.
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
  for (const std::string& shared : outcome.sharedPhone) parts.push_back("записан, хотя " + shared);
  for (const Mismatch& m : outcome.mismatches) {
    parts.push_back("не совпадает " + m.key + ": записано «" + m.sent + "», в трекере «" + m.kept +
                    "»");
  }
  // The text line gives the procedures' messages only for an unverified tracker; the JSON line
  // carries them in both cases.
  if (!outcome.verified) {
    for (const std::string& message : outcome.messages) parts.push_back(message);
  }
  if (const std::string record = RegisterText(outcome); !record.empty()) parts.push_back(record);
  if (!outcome.logError.empty()) parts.push_back("не записан в журнал: " + outcome.logError);
  std::string line = std::string(OutcomeWord(outcome)) + " " + outcome.serNum + ":";
  // Gives, for example, «проверено 12345: трекер хранит записанное; записан в реестр».
  for (std::size_t i = 0; i < parts.size(); ++i) line += (i ? "; " : " ") + parts[i];
  std::printf("%s\n", Visible(line).c_str());
  return std::fflush(stdout) == 0 && !std::ferror(stdout);
}

// A tracker's exit status: its write's, or the log's failure when that alone failed.
int TrackerExit(const TrackerReport& outcome) {
  // The write's own error wins, so kLogFailure tells the caller that the tracker itself went well.
  if (outcome.exit != kDone) return outcome.exit;
  return outcome.logError.empty() ? kDone : kLogFailure;
}

void Say(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", kProgram, Visible(message).c_str());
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
    std::fprintf(stderr, "%s: %s\n", outcome.serNum.c_str(), Visible(message).c_str());
  }
  // Only the profile goes to standard output, so that it can be saved and given to write; after a
  // failed read nothing is printed there.
  if (outcome.exit == kDone) std::fputs(ProfileText(outcome.found).c_str(), stdout);
}

}  // namespace cli
