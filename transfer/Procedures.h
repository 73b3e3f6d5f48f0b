#pragma once
// Reading the tracker's configuration into the window, and writing the
// window's configuration into the tracker and the register.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "FormView.h"
#include "TrackerRow.h"
#include "Speaker.h"
#include "Transport.h"

namespace transfer {

struct ProcedureContext {
  FormView& form;
  device::Transport& link;
  Speaker& speaker;
  std::function<void(std::chrono::milliseconds)> sleep;
};

// Two of the procedures' status messages, which callers tell apart: the link
// that did not open, and the read of a tracker never configured (no failure).
inline constexpr const char* kOpenFailureMessage = "Ошибка при открытии порта";
inline constexpr const char* kNotConfiguredMessage =
    "Устройство не настроено. Заполните пустые поля и нажмите кнопку \"Установить\"";

// Records a configured tracker in the register.
using StoreEntry = std::function<void(const TrackerRow&)>;

void ReadConfiguration(ProcedureContext& context);
void WriteConfiguration(ProcedureContext& context, const StoreEntry& store);

}  // namespace transfer
