#pragma once
// Reading a tracker's configuration, and writing a configuration into the
// tracker and the register. Each reports what happens as it happens (for a
// view to show) and returns what happened, step by step; neither knows how
// it is shown.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Settings.h"
#include "TrackerConfig.h"
#include "Transport.h"

namespace transfer {

inline constexpr const char* kOpenFailureMessage = "Ошибка при открытии порта";
inline constexpr const char* kNotConfiguredMessage =
    "Устройство не настроено. Заполните пустые поля и нажмите кнопку \"Установить\"";

// Why the entry check refuses a configuration before anything is sent.
struct Refusal {
  enum class Reason {
    NoPinNorPassword,  // the PIN shorter than 4 digits, the server password empty
    NoPin,
    NoPassword,
    NoTracker,        // the serial number is "-----"
    NotOfKind,        // a period not a whole number, a server address or port that is none
    PasswordTooLong,  // more than the tracker's 8 characters
    NotTypeable,      // a text its field would not have let be typed
    Character,        // a character the command cannot carry, or with no Windows-1251 byte
  };
  Reason reason;
  const tracker::Setting* setting;
  char character = 0;        // Character: the one refused; 0 for one with no Windows-1251 byte
  std::string problem = {};  // NotTypeable: what the field's rule says

  // The PIN or the password is missing: the install button waits for them.
  bool Incomplete() const {
    return reason == Reason::NoPinNorPassword || reason == Reason::NoPin ||
           reason == Reason::NoPassword;
  }
};

// Something a procedure reports as it happens, in order.
struct Event {
  enum class Kind {
    Answer,          // a step's answer was taken: text the command's as the link gives it,
                     // reply the tracker's bytes (the view decides what it shows)
    Refused,         // refusal: the entry check's; nothing is sent
    NotOpened,       // the link did not open; nothing is sent
    UnknownVersion,  // the tracker's firmware is none the reading knows
    StepFailed,      // step failed; text: what the tracker answered, when it is shown
    NotSet,          // a read step's setting is reported never set
    Read,            // the reading ran to its end; notConfigured says which message
    Written,         // the writing ran to its end
  };
  Kind kind;
  bool write = false;  // step is in tracker::kWriteSteps, otherwise in tracker::kReadSteps
  int step = -1;
  std::string text = {};  // Windows-1251
  std::optional<Refusal> refusal = {};
  bool notConfigured = false;
  bool withAnswer = false;  // StepFailed: text is the tracker's answer, shown after a colon
  std::string reply = {};   // Answer of a write step: the tracker's bytes
  bool notSet = false;      // Answer of a read step: the tracker reported the setting never set

  // Whether the event is a message of the procedure's own (the others show
  // what the tracker answered, or nothing).
  bool IsMessage() const { return kind != Kind::Answer && kind != Kind::NotSet; }
};

// What the entry check says of a refusal, in UTF-8.
std::string RefusalText(const Refusal& refusal);

// The message a view shows for an event, in UTF-8, without the tracker's
// answer that may follow it (Event::text); empty for an answer.
std::string MessageOf(const Event& event);

struct ProcedureContext {
  device::Transport& link;
  std::function<void(std::chrono::milliseconds)> sleep;
  // Told each event as it happens (none: nobody is told).
  std::function<void(const Event&)> report = {};
  // Asked before each exchange; true ends the procedure there (none: never).
  std::function<bool()> interrupted = {};
};

// Records a configured tracker in the register; throws what the register
// throws (its message names the file).
using StoreEntry = std::function<void(const TrackerRow&)>;

enum class StepResult {
  Accepted,    // answered, and the answer was taken
  Refused,     // answered with something else than the step wants
  Unanswered,  // no reply of the step's length
};

struct StepOutcome {
  int step;  // in tracker::kReadSteps or tracker::kWriteSteps
  StepResult result;
};

struct Outcome {
  enum class End {
    Refused,      // the entry check refused the configuration: nothing sent
    NotOpened,    // the link did not open: nothing sent
    Stopped,      // a step failed and ended the procedure
    Interrupted,  // the caller asked it to end between two exchanges
    Completed,    // ran to its end
  };
  End end = End::Completed;
  std::vector<StepOutcome> steps;  // every step sent, in order
  // A read: the settings it read (a setting reported never set and emptied
  // is given as empty; one reported never set and kept is not given). A
  // write: the settings as they were sent, for those whose step was reached.
  TrackerConfig config;
  // A read: whether the inputs apply to the tracker's firmware, once known.
  std::optional<bool> inputsApply;
  bool notConfigured = false;      // a read: the tracker reported settings never set
  std::optional<Refusal> refusal;  // why the entry check refused the configuration
  // A write: the values for the register, once every step before the
  // register has run; whether they were stored, and if not, why.
  std::optional<TrackerRow> row;
  enum class Stored { NotAsked, Yes, Failed };
  Stored stored = Stored::NotAsked;
  std::string storeError;

  // Whether every step sent was taken.
  bool AllAccepted() const;
  // The settings whose write step was sent and not taken, in the order sent.
  std::vector<const tracker::Setting*> NotTaken() const;
};

// The serial number is the tracker's own: a read gives it no value.
Outcome ReadConfiguration(ProcedureContext& context);
// The write's entry check alone: Refused (and why) or Completed; nothing is sent.
Outcome CheckConfiguration(const TrackerConfig& config);
// Without a store, the register is left to the caller (Outcome::row).
Outcome WriteConfiguration(ProcedureContext& context, const TrackerConfig& config,
                           const StoreEntry& store);

}  // namespace transfer
