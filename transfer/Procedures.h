#pragma once
// Reading the tracker's configuration into the window, and writing the
// window's configuration into the tracker and the register. Each returns
// what happened, step by step, besides what it shows in the status line.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "FormView.h"
#include "Settings.h"
#include "Speaker.h"
#include "Transport.h"

namespace transfer {

struct ProcedureContext {
  FormView& form;
  device::Transport& link;
  Speaker& speaker;
  std::function<void(std::chrono::milliseconds)> sleep;
  // Asked before each exchange; true ends the procedure there (none: never).
  std::function<bool()> interrupted = {};
};

inline constexpr const char* kOpenFailureMessage = "Ошибка при открытии порта";
inline constexpr const char* kNotConfiguredMessage =
    "Устройство не настроено. Заполните пустые поля и нажмите кнопку \"Установить\"";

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
    Refused,      // the entry check refused the form: nothing sent
    NotOpened,    // the link did not open: nothing sent
    Stopped,      // a step failed and ended the procedure
    Interrupted,  // the caller asked it to end between two exchanges
    Completed,    // ran to its end
  };
  End end = End::Completed;
  std::string message;  // the last message shown (UTF-8): the refusal, the stop or the end
  std::vector<StepOutcome> steps;             // every step sent, in order
  bool notConfigured = false;                 // a read: the tracker reported settings never set
  const tracker::Setting* refused = nullptr;  // the setting the entry check refused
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

Outcome ReadConfiguration(ProcedureContext& context);
// The write's entry check alone: Refused (and why, in the status line) or
// Completed; nothing is sent.
Outcome CheckConfiguration(FormView& form);
// Without a store, the register is left to the caller (Outcome::row).
Outcome WriteConfiguration(ProcedureContext& context, const StoreEntry& store);

}  // namespace transfer
