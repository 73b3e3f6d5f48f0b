#pragma once
// The utility's one window. Its members keep the names under which the
// installer's fields, handlers and procedures are known throughout the project.

#include <QEvent>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "CommandInfoLine.h"
#include "DeviceWatch.h"
#include "FormFields.h"
#include "FtdiApi.h"
#include "Install.h"
#include "Procedures.h"
#include "Register.h"
#include "Speaker.h"
#include "Transport.h"

namespace Ui {
class TVezIdozForm;
}
class ComboBox;
class QLineEdit;
class QKeyEvent;
class QShortcut;
namespace reg {
class FindBar;
class RecordNavigator;
}  // namespace reg

// What the window works with; tests and tools put their own in.
struct FormServices {
  explicit FormServices(device::FtdiApi& usb, std::string iniPath = {}, bool watchDevices = true)
      : usb(usb), iniPath(std::move(iniPath)), watchDevices(watchDevices) {}

  device::FtdiApi& usb;
  // Empty: derived from the executable's path.
  std::string iniPath;
  // Scan on the system's device-change notifications.
  bool watchDevices;
  // Asks for a register file, starting from the name given; empty: cancelled.
  // Unset: the save-file dialog.
  std::function<QString(const QString& initial)> chooseRegisterFile;
  // Asks whether to go on (true: «Да»); unset: a question box, «Нет» by default.
  std::function<bool(const QString& question)> confirm;
  // Unset: the sound device, and real pauses.
  transfer::Speaker* speaker = nullptr;
  std::function<void(std::chrono::milliseconds)> sleep;
};

class TVezIdozForm : public QWidget {
  Q_OBJECT

 public:
  explicit TVezIdozForm(FormServices services, QWidget* parent = nullptr);
  ~TVezIdozForm() override;

  // The event that the operating system's device changes (and the start-up) post.
  static QEvent::Type DeviceChangeEvent();

  // Lifecycle.
  void FormShow();
  void FormDestroy();
  void ButtonTogClick();
  void LinkClick();
  void LinkMouseEnter(QObject* Sender);
  void LinkMouseLeave(QObject* Sender);

  // Key filters: set Key to 0 to swallow the character.
  void EditKeyPress(QObject* Sender, char32_t& Key);
  void PassEdit(QObject* Sender, char32_t& Key);
  void ApnKeyPress(QObject* Sender, char32_t& Key);
  // Key releases copy the field into its remembered text.
  void ApnKeyUp(QObject* Sender);
  void UserKeyUp(QObject* Sender);
  void PasswordKeyUp(QObject* Sender);
  void USSDKeyUp(QObject* Sender);

  // Change handlers.
  void PINChange();
  void Edit6Change();
  void WriteMethodChange();
  void OperatorListChange();
  void UserChange();
  void PasswordChange();
  void USSDChange();

  // Procedures.
  void Button1Click();
  void Button5Click();
  void BrowseClick();
  void LastBasesExit();
  void OpenRegister();

  // What the status line says of a phone number that other trackers were
  // given while the installer was asked.
  static std::string SharedPhoneMessage(const std::vector<reg::PhoneHolder>& holders);
  // What it says when the installer chose not to write such a number.
  static std::string NotWrittenMessage(const std::vector<reg::PhoneHolder>& holders);

  const Ui::TVezIdozForm& Controls() const { return *ui_; }
  app::StatusLine& Status() { return status_; }
  device::Transport& Link() { return transport_; }
  reg::RecordNavigator& Navigator() { return *navigator_; }
  reg::FindBar& Find() { return *findBar_; }

  // The register: the main table, shown in the grid, and the short table.
  reg::Register Register;

  // Own state.
  const std::string IniPath;
  std::int32_t LastSerial = 0;
  bool Expanded = false;
  QString UssdText, ApnText, UserText, PasswordText;

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void ScanDevices();
  // What a procedure reports, as the window shows it.
  void ShowProcedureEvent(const transfer::Event& event);
  // Whether to write a phone number that the register gives these other
  // trackers: the installer is asked.
  bool ConfirmSharedPhone(const std::vector<reg::PhoneHolder>& holders);
  // Appends the write's line to the production log the settings name, if
  // any; a line that cannot be written is said in the error box.
  void LogWrite(const transfer::TrackerConfig& config, const install::Report& report);
  // The icon, the device monitor and the start-up scan: after the first
  // frame, or without it when none comes soon.
  void StartAfterFirstFrame();
  // Moves the window, frame included, into the screen's available area; one
  // larger than the area keeps its top-left corner on it.
  void KeepOnScreen();
  void WireHandlers();
  void FilterTypedCharacter(QObject* watched, QKeyEvent* key, bool& swallow);

  void WatchDevices();

  std::unique_ptr<Ui::TVezIdozForm> ui_;
  device::FtdiApi& usb_;
  CommandInfoLine status_;
  FormFields fields_;
  std::unique_ptr<transfer::Speaker> systemSpeaker_ = transfer::SystemSpeaker();
  transfer::Speaker& speaker_;
  transfer::ProcedureContext procedures_;
  // Opens the tracker detection found last, by its USB serial-number string.
  device::Transport transport_;
  std::unique_ptr<app::DeviceWatch> deviceWatch_;
  reg::RecordNavigator* navigator_ = nullptr;
  reg::FindBar* findBar_ = nullptr;
  std::function<QString(const QString&)> chooseRegisterFile_;
  QString lastChosenRegister_;  // where the file dialog starts, for this run
  std::function<bool(const QString&)> confirm_;
  std::string productionLog_;  // [FILE] Log; empty: none
  bool shown_ = false;
  std::optional<QPoint> beforeWidening_;
  bool started_ = false;
  bool watchDevices_ = true;
  bool destroyed_ = false;
  bool settingsRefused_ = false;  // the settings file is not the user's alone
  // Asking about a shared phone number, and the device changes held back meanwhile.
  bool asking_ = false;
  int deferredChanges_ = 0;
  std::vector<QShortcut*> findKeys_;  // the register's find keys, for the widened window
  // The registers whose locks stay on this machine, warned of this run.
  std::set<std::string> warnedLockReach_;
  // What the key filters let each filtered field type.
  std::map<const QObject*, tracker::Typing> typing_;
};
