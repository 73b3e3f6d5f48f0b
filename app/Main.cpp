#include "Main.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string_view>
#include <thread>
#include <variant>

#include "Application.h"
#include "CheckedValues.h"
#include "Constants.h"
#include "Cp1251Text.h"
#include "Detection.h"
#include "FieldRules.h"
#include "FieldValidator.h"
#include "Fonts.h"
#include "IniFile.h"
#include "IniPath.h"
#include "Install.h"
#include "OwnPlace.h"
#include "PathText.h"
#include "ProductionRecord.h"
#include "ProgramIcon.h"
#include "Register.h"
#include "RegisterView.h"
#include "Settings.h"
#include "SettingsPlace.h"
#include "ui_Main.h"

namespace {

// The character a key press types, as the key filters see it; 0 for keys
// that type nothing (arrows, Delete, function keys).
char32_t TypedCharacter(const QKeyEvent* key) {
  if (key->modifiers() & Qt::ControlModifier) {
    // Clipboard and other control shortcuts arrive as control characters.
    if (key->key() >= Qt::Key_A && key->key() <= Qt::Key_Z) {
      return static_cast<char32_t>(key->key() - Qt::Key_A + 1);
    }
  }
  // Ctrl+Backspace types DEL, which the digit fields' filter refuses: they
  // lose no whole word at once.
  if (key->key() == Qt::Key_Backspace) return key->modifiers() & Qt::ControlModifier ? 0x7F : 8;
  // Tab and Shift+Tab move the focus; they type nothing.
  if (key->key() == Qt::Key_Delete || key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
    return 0;
  }
  const QList<uint> text = key->text().toUcs4();
  return text.isEmpty() ? 0 : static_cast<char32_t>(text.front());
}

// Gives a control, and the controls on it, coloured text; for the enabled
// state only, or for every state. A palette rather than a style sheet: a
// style sheet puts the control and all it holds under the style-sheet style,
// which costs start-up time for nothing but a colour.
void SetTextColour(QWidget* control, QColor colour, bool enabledOnly = false) {
  QPalette palette = control->palette();
  for (const QPalette::ColorGroup group :
       {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    if (enabledOnly && group == QPalette::Disabled) continue;
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
      palette.setColor(group, role, colour);
    }
  }
  control->setPalette(palette);
}

void ColourTexts(Ui::TVezIdozForm& ui) {
  const QColor red(255, 0, 0), blue(0, 0, 255), navy(0, 0, 128);
  for (QWidget* warning : std::initializer_list<QWidget*>{
           ui.SerNum, ui.Label24, ui.PINLabel, ui.PIN, ui.Label16, ui.Label25, ui.Label26}) {
    SetTextColour(warning, red);
  }
  for (QWidget* note : std::initializer_list<QWidget*>{ui.Label17, ui.Label19, ui.Label1})
    SetTextColour(note, blue);
  for (QWidget* group : std::initializer_list<QWidget*>{ui.GroupBox3, ui.Label12})
    SetTextColour(group, navy);
  SetTextColour(ui.Button5, red, true);
}

// Whether a caption shows its whole text in a font, within its rectangle:
// on one line, or wrapped where it may be.
bool ShowsWhole(const QLabel* label, const QFont& font) {
  const QFontMetrics metrics(font);
  const QRect room = label->contentsRect();
  if (metrics.horizontalAdvance(label->text()) <= room.width()) return true;
  return label->wordWrap() && metrics.boundingRect(QRect(0, 0, room.width(), INT_MAX / 2),
                                                   Qt::TextWordWrap, label->text())
                                      .height() <= room.height();
}

// Every caption shows its whole text: one the system draws wider than the
// window was laid out for (Windows rounds each letter to whole pixels) takes
// the narrow face of the same height. Each is measured just before it is
// first painted, when its face is loaded for the painting anyway: the
// window's start pays nothing for captions not yet on the screen.
class CaptionFitter : public QObject {
 public:
  CaptionFitter(Ui::TVezIdozForm& ui, QWidget* form) : QObject(form) {
    for (QLabel* label : form->findChildren<QLabel*>()) {
      if (label != ui.CommandInfo) label->installEventFilter(this);  // it has its own rule
    }
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Paint) return false;
    auto* label = static_cast<QLabel*>(watched);
    label->removeEventFilter(this);
    const QFont font = app::FittingFont(
        label->font(), [label](const QFont& face) { return ShowsWhole(label, face); });
    if (font != label->font()) label->setFont(font);
    return false;
  }
};

// The controls come first: the status line lives on one of them.
CommandInfoLine::Controls BuildControls(Ui::TVezIdozForm& ui, QWidget* form) {
  ui.setupUi(form);
  ColourTexts(ui);
  new CaptionFitter(ui, form);
  return {ui.CommandInfo, ui.Link};
}

// Runs a handler so that an error it raises is shown in the error box right
// there: no exception ever unwinds through Qt's own code.
template <typename Handler>
auto Guarded(Handler handler) {
  return [handler] {
    try {
      handler();
    } catch (...) {
      Application::ShowCurrentException();
    }
  };
}

QString Utf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

template <typename... Handlers>
struct Overloaded : Handlers... {
  using Handlers::operator()...;
};

// The copy of a field the settings file keeps instead of the field: the
// operator's preset may have overwritten the field since it was loaded.
constexpr bool SameKey(const app::SavedKey& a, const app::SavedKey& b) {
  return std::string_view(a.section) == b.section && std::string_view(a.key) == b.key;
}

// Where in the settings table the setting the window keeps under a key of
// the saving order is; -1 for none.
constexpr int KeptSetting(const app::SavedKey& key) {
  for (std::size_t i = 0; i < std::size(tracker::kSettings); ++i) {
    const tracker::IniKey& ini = tracker::kSettings[i].ini;
    if (ini.section != nullptr && !ini.perTracker && SameKey(key, {ini.section, ini.key})) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// The saving order names every setting the window keeps, once.
static_assert([] {
  int named = 0;
  for (const app::SavedKey& key : app::kSavingOrder) {
    named += KeptSetting(key) >= 0;
  }
  int kept = 0;
  for (const tracker::Setting& k : tracker::kSettings) {
    kept += k.ini.section != nullptr && !k.ini.perTracker;
  }
  return named == kept && named + 2 == static_cast<int>(std::size(app::kSavingOrder));
}());

QString* Remembered(TVezIdozForm& form, transfer::Field field) {
  switch (field) {
    case transfer::Field::AccessPoint:
      return &form.ApnText;
    case transfer::Field::ApnUser:
      return &form.UserText;
    case transfer::Field::ApnPassword:
      return &form.PasswordText;
    case transfer::Field::Ussd:
      return &form.UssdText;
    default:
      return nullptr;
  }
}

}  // namespace

QEvent::Type TVezIdozForm::DeviceChangeEvent() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

TVezIdozForm::TVezIdozForm(FormServices services, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      IniPath(services.iniPath.empty() ? app::DefaultSettingsPath() : services.iniPath),
      ui_(std::make_unique<Ui::TVezIdozForm>()),
      usb_(services.usb),
      status_(BuildControls(*ui_, this)),
      fields_(*ui_, [this] { WriteMethodChange(); }),
      speaker_(services.speaker != nullptr ? *services.speaker : *systemSpeaker_),
      procedures_{transport_,
                  services.sleep
                      ? services.sleep
                      : [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); },
                  [this](const transfer::Event& event) { ShowProcedureEvent(event); }},
      transport_(services.usb),
      chooseRegisterFile_(std::move(services.chooseRegisterFile)),
      confirm_(std::move(services.confirm)) {
  setFixedSize(app::kNarrowWidth, app::kClientHeight);
  setWindowTitle(windowTitle() + ' ' + VAD_VERSION);  // the version is the build's
  if (const QScreen* screen = this->screen()) {
    move(screen->availableGeometry().center() - rect().center());
    KeepOnScreen();
  }

  ui_->LastBases->SetKeepsText(true);
  ui_->Link->setText(QString::fromUtf8(app::kMakerAddress));
  LinkMouseLeave(ui_->Link);
  ui_->ip->setText(
      QString::fromUtf8(tracker::SettingOf(transfer::Field::ServerAddress).ini.fallback));
  for (QWidget* panel : {ui_->Panel1, ui_->Panel2, ui_->Panel3, ui_->Panel4}) {
    SetPanelColour(panel, true);
  }
  // Every single-line field takes one line; those whose text goes to the
  // tracker or the register take Windows-1251 characters only.
  // Each setting's field takes no more characters than its row says.
  std::map<QLineEdit*, int> settingFields;
  for (const tracker::Setting& setting : tracker::kSettings) {
    const auto* field = std::get_if<transfer::Field>(&setting.control);
    if (field != nullptr && *field != transfer::Field::SerialNumber) {
      settingFields[fields_.Edit(*field)] = setting.maxTyped;
    }
  }
  for (QLineEdit* edit : findChildren<QLineEdit*>()) {
    const auto setting = settingFields.find(edit);
    const bool windows1251 = setting != settingFields.end();
    edit->setValidator(new FieldValidator(edit, windows1251 ? setting->second : 0, windows1251));
  }

  navigator_ = new reg::RecordNavigator(Register, ui_->DBGrid1, ui_->DBNavigator1);
  navigator_->SetErrorReporter(&Application::ShowCurrentException);
  findBar_ = new reg::FindBar(Register.Main(), ui_->DBGrid1);
  WireHandlers();
  watchDevices_ = services.watchDevices;
  // The icon, the device monitor and the start-up scan come once the first
  // frame is painted (paintEvent).
}

void TVezIdozForm::WatchDevices() {
  deviceWatch_ = std::make_unique<app::DeviceWatch>(this, DeviceChangeEvent());
}

TVezIdozForm::~TVezIdozForm() {
  // The grid and its navigator outlive this object's members: part them from
  // the table before it goes.
  ui_->DBGrid1->setModel(nullptr);
  delete navigator_;
}

void TVezIdozForm::WireHandlers() {
  for (const tracker::Setting& setting : tracker::kSettings) {
    if (setting.typing != tracker::Typing::Any) {
      QLineEdit* edit = fields_.Edit(std::get<transfer::Field>(setting.control));
      typing_[edit] = setting.typing;
      edit->installEventFilter(this);
    }
  }
  for (QObject* watched :
       std::initializer_list<QObject*>{ui_->Apn, ui_->User, ui_->Password, ui_->USSD, ui_->Link}) {
    watched->installEventFilter(this);
  }

  connect(ui_->PIN, &QLineEdit::textChanged, this, Guarded([this] { PINChange(); }));
  connect(ui_->Edit6, &QLineEdit::textChanged, this, Guarded([this] { Edit6Change(); }));
  connect(ui_->User, &QLineEdit::textChanged, this, Guarded([this] { UserChange(); }));
  connect(ui_->Password, &QLineEdit::textChanged, this, Guarded([this] { PasswordChange(); }));
  connect(ui_->USSD, &QLineEdit::textChanged, this, Guarded([this] { USSDChange(); }));
  connect(ui_->WriteMethod, &ComboBox::userChanged, this, Guarded([this] { WriteMethodChange(); }));
  connect(ui_->OperatorList, &ComboBox::userChanged, this,
          Guarded([this] { OperatorListChange(); }));
  connect(ui_->LastBases, &ComboBox::picked, this, Guarded([this] { LastBasesExit(); }));
  connect(ui_->LastBases, &ComboBox::exited, this, Guarded([this] { LastBasesExit(); }));

  for (QPushButton* button : findChildren<QPushButton*>()) button->installEventFilter(this);
  connect(ui_->Button1, &QPushButton::clicked, this, Guarded([this] { Button1Click(); }));
  connect(ui_->Button5, &QPushButton::clicked, this, Guarded([this] { Button5Click(); }));
  connect(ui_->Browse, &QPushButton::clicked, this, Guarded([this] { BrowseClick(); }));
  connect(ui_->ButtonTog, &QPushButton::clicked, this, Guarded([this] { ButtonTogClick(); }));

  // Finding in the register, while it is shown: the keys are the fields'
  // own in the narrow window (Ctrl+F typed into the access point is a key
  // like any other there).
  const auto find = [this](const QKeySequence& keys, std::function<void()> action) {
    auto* shortcut = new QShortcut(keys, this);
    shortcut->setEnabled(false);
    findKeys_.push_back(shortcut);
    connect(shortcut, &QShortcut::activated, this, Guarded(std::move(action)));
  };
  find(QKeySequence::Find, [this] { findBar_->Open(); });
  find(QKeySequence(Qt::Key_F3), [this] { findBar_->Next(true); });
  find(QKeySequence(Qt::SHIFT | Qt::Key_F3), [this] { findBar_->Next(false); });
}

bool TVezIdozForm::event(QEvent* event) {
  if (event->type() == QEvent::WindowActivate) {
    // Network folders report no changes: look at the register's header.
    Guarded([this] { navigator_->CheckForChanges(); })();
  }
  if (event->type() == DeviceChangeEvent()) {
    // While the installer is asked, the question box's own loop runs: a
    // tracker plugged meanwhile is read after the answer and the write it
    // leads to, never between them.
    if (asking_) {
      ++deferredChanges_;
    } else {
      Guarded([this] { ScanDevices(); })();
    }
    return true;
  }
  return QWidget::event(event);
}

void TVezIdozForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!shown_) {
    shown_ = true;
    // A window started minimised, or on another workspace, gets no frame
    // until it is looked at: the trackers are not kept waiting for that.
    QTimer::singleShot(200, this, [this] { StartAfterFirstFrame(); });
    Guarded([this] { FormShow(); })();
  }
}

void TVezIdozForm::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  StartAfterFirstFrame();
}

void TVezIdozForm::StartAfterFirstFrame() {
  if (started_) return;
  started_ = true;
  // What the first frame does not show waits for it: the icon (drawn in
  // four sizes for the window manager) and the device monitor.
  QMetaObject::invokeMethod(
      this,
      [this] {
        setWindowIcon(app::ProgramIcon());
        KeepOnScreen();  // now with the frame the window manager gave it
        if (watchDevices_) WatchDevices();
      },
      Qt::QueuedConnection);
  // The start-up device-change message: a tracker attached at start is
  // read once the window is on the screen, so a slow read never leaves it
  // blank and its progress shows in the status line. The monitor is
  // watching by then, so nothing plugged meanwhile is missed.
  app::PostDeviceChange(this, DeviceChangeEvent());
}

bool TVezIdozForm::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress: {
      // Enter, of either key, presses the focused push button, as Space does.
      const auto* key = static_cast<QKeyEvent*>(event);
      if (auto* button = qobject_cast<QPushButton*>(watched);
          button != nullptr && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
        if (!key->isAutoRepeat() && button->isEnabled()) button->click();
        return true;
      }
      bool swallow = false;
      FilterTypedCharacter(watched, static_cast<QKeyEvent*>(event), swallow);
      if (swallow) return true;
      break;
    }
    case QEvent::KeyRelease:
      if (watched == ui_->Apn) ApnKeyUp(watched);
      if (watched == ui_->User) UserKeyUp(watched);
      if (watched == ui_->Password) PasswordKeyUp(watched);
      if (watched == ui_->USSD) USSDKeyUp(watched);
      break;
    case QEvent::Enter:
      if (watched == ui_->Link) LinkMouseEnter(watched);
      break;
    case QEvent::Leave:
      if (watched == ui_->Link) LinkMouseLeave(watched);
      break;
    case QEvent::MouseButtonRelease:
      if (watched == ui_->Link && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        LinkClick();
      }
      break;
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

void TVezIdozForm::FilterTypedCharacter(QObject* watched, QKeyEvent* key, bool& swallow) {
  char32_t typed = TypedCharacter(key);
  if (typed == 0) return;
  const auto typing = typing_.find(watched);
  if (typing != typing_.end() && typing->second == tracker::Typing::Digits) {
    EditKeyPress(watched, typed);
  } else if (typing != typing_.end() && typing->second == tracker::Typing::ServerPassword) {
    PassEdit(watched, typed);
  } else if (watched == ui_->Apn) {
    ApnKeyPress(watched, typed);
  } else {
    return;
  }
  swallow = typed == 0;
}

// ---- Lifecycle -------------------------------------------------------------

void TVezIdozForm::FormShow() {
  long numLast = 0;
  // Settings another user could have written are not taken, and none are
  // saved where that user could read them.
  if (const std::optional<std::string> why = settings::NotOwnPlace(IniPath)) {
    settingsRefused_ = true;
    Application::ShowError(QString::fromStdString("Файл настроек \"" + IniPath +
                                                  "\" не прочитан и не будет записан: " + *why +
                                                  ". Окно открыто с настройками по умолчанию."));
  }
  {
    const auto file = settingsRefused_
                          ? std::make_unique<settings::IniFile>(settings::IniFile::FromText{}, "")
                          : std::make_unique<settings::IniFile>(IniPath);
    // A file that could not be read as settings is left as it is at exit.
    if (!file->Problem().empty()) {
      settingsRefused_ = true;
      Application::ShowError(QString::fromStdString(
          "Файл настроек \"" + IniPath + "\" не прочитан: " + file->Problem() +
          ". Окно открыто с настройками по умолчанию, файл при закрытии не изменится."));
    }
    // Each value exactly as written, or the default in its place.
    settings::CheckedValues values(*file);
    auto text = [&values](const char* section, const char* key, const char* fallback = "") {
      return QString::fromStdString(values.Text(section, key, fallback));
    };
    for (const tracker::Setting& k : tracker::kSettings) {
      if (k.ini.section == nullptr || k.ini.perTracker) continue;
      const long fallback = std::atoi(k.ini.fallback);
      std::visit(
          Overloaded{[&](transfer::Field field) {
                       QLineEdit* edit = fields_.Edit(field);
                       edit->setText(text(k.ini.section, k.ini.key, k.ini.fallback));
                       if (QString* copy = Remembered(*this, field)) *copy = edit->text();
                     },
                     [&](transfer::Check check) {
                       fields_.Tick(check)->setChecked(
                           values.Number(k.ini.section, k.ini.key, fallback, 0, 1) == 1);
                     },
                     // -1: text typed into the box, which the window saves so.
                     [&](transfer::Choice choice) {
                       fields_.Box(choice)->Select(static_cast<int>(values.Number(
                           k.ini.section, k.ini.key, fallback, -1, tracker::kChoiceEntries - 1)));
                     },
                     [](tracker::Fixed) {}},
          k.control);
    }
    ui_->OperatorList->Select(
        static_cast<int>(values.Number(tracker::kOperatorKey.section, tracker::kOperatorKey.key,
                                       app::kOtherOperator, 0, app::kOtherOperator)));
    OperatorListChange();

    productionLog_ = text("FILE", "Log").toStdString();
    numLast = values.Number("FILE", "NumLast", 0, 0, INT_MAX);
    const long keys = std::min<long>(numLast, app::kMaxRecentRegisters);
    QStringList recent;
    for (long i = 0; i < keys; ++i)
      recent << text("FILE", app::RecentKey(static_cast<int>(i)).c_str());
    ui_->LastBases->AddItems(recent);
    ui_->LastBases->Select(
        static_cast<int>(values.Number("FILE", "LastIndex", keys > 0 ? 0 : -1, -1, keys - 1)));
    if (const std::vector<std::string> problems = values.Problems(); !problems.empty()) {
      std::string list;
      for (const std::string& problem : problems) list += "\n" + problem;
      Application::ShowError(QString::fromStdString(
          "В файле настроек \"" + IniPath + "\" взяты значения по умолчанию вместо:" + list));
    }
  }
  // Only a register the settings name: never the box's own placeholder
  // text, nor an empty name, made into tables where the utility runs.
  const int last = ui_->LastBases->SelectedIndex();
  if (numLast != 0 && last >= 0 && !ui_->LastBases->itemText(last).isEmpty()) LastBasesExit();
  Expanded = false;
}

void TVezIdozForm::FormDestroy() {
  if (destroyed_) return;
  destroyed_ = true;
  Register.Close();
  if (settingsRefused_) return;

  settings::IniFile ini(IniPath);
  auto text = [&ini](const char* section, const char* key, const QString& value) {
    ini.WriteString(section, key, value.toStdString());
  };
  const auto save = [&](const tracker::Setting& k) {
    std::visit(
        Overloaded{[&](transfer::Field field) {
                     const QString* copy = Remembered(*this, field);
                     text(k.ini.section, k.ini.key, copy ? *copy : fields_.Edit(field)->text());
                   },
                   [&](transfer::Check check) {
                     ini.WriteBool(k.ini.section, k.ini.key, fields_.Tick(check)->isChecked());
                   },
                   [&](transfer::Choice choice) {
                     ini.WriteInteger(k.ini.section, k.ini.key,
                                      fields_.Box(choice)->SelectedIndex());
                   },
                   [](tracker::Fixed) {}},
        k.control);
  };
  for (const app::SavedKey& key : app::kSavingOrder) {
    if (SameKey(key, app::kNumLastKey)) {
      ini.WriteInteger(key.section, key.key, ui_->LastBases->count());
    } else if (SameKey(key, {tracker::kOperatorKey.section, tracker::kOperatorKey.key})) {
      ini.WriteInteger(key.section, key.key, ui_->OperatorList->SelectedIndex());
    } else {
      save(tracker::kSettings[static_cast<std::size_t>(KeptSetting(key))]);
    }
  }
  for (int i = 0; i < ui_->LastBases->count(); ++i) {
    text("FILE", app::RecentKey(i).c_str(), ui_->LastBases->itemText(i));
  }
  ini.WriteInteger("FILE", "LastIndex", ui_->LastBases->SelectedIndex());
  ini.Save();
}

void TVezIdozForm::KeepOnScreen() {
  const QScreen* screen = this->screen();
  if (screen == nullptr) return;
  const QRect area = screen->availableGeometry();
  // The frame the window manager gave the window; before it is shown, the
  // title bar the style expects.
  QRect frame = frameGeometry();
  if (frame == geometry()) {
    frame.setTop(frame.top() - style()->pixelMetric(QStyle::PM_TitleBarHeight));
  }
  QPoint at = frame.topLeft();
  at.setX(std::min(at.x(), area.right() + 1 - frame.width()));
  at.setY(std::min(at.y(), area.bottom() + 1 - frame.height()));
  // Larger than the screen: the title bar stays on it, to drag the window by.
  at.setX(std::max(at.x(), area.left()));
  at.setY(std::max(at.y(), area.top()));
  if (at != frame.topLeft()) move(pos() + (at - frame.topLeft()));
}

void TVezIdozForm::ButtonTogClick() {
  Expanded = !Expanded;
  // Widened, the window moves left as far as the screen needs; narrowed, it
  // goes back where it was.
  if (Expanded) {
    beforeWidening_ = pos();
  } else if (beforeWidening_) {
    move(*beforeWidening_);
    beforeWidening_.reset();
  }
  setFixedSize(Expanded ? app::kWideWidth : app::kNarrowWidth, app::kClientHeight);
  if (Expanded) KeepOnScreen();
  ui_->ButtonTog->setText(Expanded ? "<<" : ">>");
  for (QShortcut* keys : findKeys_) keys->setEnabled(Expanded);
  if (!Expanded) findBar_->Close();
  navigator_->SetShown(Expanded);
}

void TVezIdozForm::LinkClick() {
  QDesktopServices::openUrl(QUrl::fromUserInput(QString::fromUtf8(app::kMakerAddress)));
}

void TVezIdozForm::LinkMouseEnter(QObject* Sender) {
  auto* label = static_cast<QWidget*>(Sender);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, QColor(0, 0, 255));
  label->setPalette(palette);
  QFont font = label->font();
  font.setUnderline(true);
  label->setFont(font);
}

void TVezIdozForm::LinkMouseLeave(QObject* Sender) {
  auto* label = static_cast<QWidget*>(Sender);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, QColor(app::kLinkHotTrack));
  label->setPalette(palette);
  QFont font = label->font();
  font.setUnderline(false);
  label->setFont(font);
}

// ---- Field rules -----------------------------------------------------------

void TVezIdozForm::EditKeyPress(QObject*, char32_t& Key) {
  if (!app::DigitFieldAccepts(Key)) Key = 0;
}

void TVezIdozForm::PassEdit(QObject*, char32_t& Key) {
  if (!app::ServerPasswordAccepts(Key)) Key = 0;
}

void TVezIdozForm::ApnKeyPress(QObject*, char32_t&) {
  ui_->OperatorList->Select(app::kOtherOperator);
}

void TVezIdozForm::ApnKeyUp(QObject*) {
  ApnText = ui_->Apn->text();
}
void TVezIdozForm::UserKeyUp(QObject*) {
  UserText = ui_->User->text();
}
void TVezIdozForm::PasswordKeyUp(QObject*) {
  PasswordText = ui_->Password->text();
}
void TVezIdozForm::USSDKeyUp(QObject*) {
  UssdText = ui_->USSD->text();
}

void TVezIdozForm::PINChange() {
  ui_->Button5->setEnabled(
      app::InstallEnabledAfterPinChange(ui_->PIN->text().size(), ui_->Edit6->text().size()));
}

void TVezIdozForm::Edit6Change() {
  ui_->Button5->setEnabled(
      app::InstallEnabledAfterPasswordChange(ui_->PIN->text().size(), ui_->Edit6->text().size()));
}

void TVezIdozForm::WriteMethodChange() {
  const app::RecordMethodCaptions captions =
      app::CaptionsForRecordMethod(ui_->WriteMethod->SelectedIndex());
  ui_->Label17->setText(Utf8(captions.periodLabel));
  ui_->LabelNDIST->setText(Utf8(captions.explanation));
}

void TVezIdozForm::OperatorListChange() {
  const int i = ui_->OperatorList->SelectedIndex();
  if (i < 0 || i >= static_cast<int>(app::kOperatorPresets.size())) return;
  const app::OperatorPreset& preset = app::kOperatorPresets[static_cast<std::size_t>(i)];
  ui_->USSD->setText(Utf8(preset.ussd));
  ui_->Apn->setText(Utf8(preset.apn));
  ui_->User->setText(Utf8(preset.user));
  ui_->Password->setText(Utf8(preset.password));
  // The fields' own change rules have just switched to "other".
  ui_->OperatorList->Select(i);
}

void TVezIdozForm::UserChange() {
  ui_->OperatorList->Select(app::kOtherOperator);
}
void TVezIdozForm::PasswordChange() {
  ui_->OperatorList->Select(app::kOtherOperator);
}
void TVezIdozForm::USSDChange() {
  ui_->OperatorList->Select(app::kOtherOperator);
}

// ---- Device ----------------------------------------------------------------

void TVezIdozForm::ScanDevices() {
  device::ScanDevices(usb_, LastSerial, [this](std::int32_t number, const std::string& usbSerial) {
    ui_->SerNum->setText(QString::fromStdString(device::FormatSerialNumber(number)));
    transport_.SetTrackerSerial(usbSerial);
    Button1Click();
  });
}

void TVezIdozForm::ShowProcedureEvent(const transfer::Event& event) {
  // Without a PIN or password, the button waits until they are typed.
  if (event.refusal && event.refusal->Incomplete()) ui_->Button5->setEnabled(false);
  ShowEvent(event, status_, speaker_);
}

void TVezIdozForm::Button1Click() {
  const transfer::Outcome outcome = transfer::ReadConfiguration(procedures_);
  if (outcome.inputsApply) fields_.SetInputsPanel(*outcome.inputsApply);
  fields_.Apply(outcome.config);
}

void TVezIdozForm::Button5Click() {
  const transfer::TrackerConfig config = fields_.Config();
  const install::RegisterAccess access{
      [this](const std::string& phone, const std::string& serNum) {
        return Register.PhoneHeldBy(phone, serNum);
      },
      [this](const TrackerRow& row) { return Register.Store(row); }};
  const install::Report report =
      install::Install(procedures_, config, &access,
                       {install::StoreWhen::BeforeRecordMethod, nullptr,
                        [this](const std::vector<reg::PhoneHolder>& holders) {
                          return ConfirmSharedPhone(holders);
                        }});
  if (report.declined) {
    // The line says what the answer did, not what an earlier write did.
    status_.SetColor(app::StatusColor::Black);
    status_.SetPointSize(app::kStatusSmallPoints);
    status_.ShowMessage(NotWrittenMessage(report.askedAbout));
    return;
  }
  // Another workstation gave the number to another tracker meanwhile: stored
  // as asked, and said.
  if (const auto others = report.HeldMeanwhile();
      report.write.end == transfer::Outcome::End::Completed && !others.empty()) {
    status_.SetColor(app::StatusColor::Red);
    status_.SetPointSize(app::kStatusSmallPoints);
    status_.ShowMessage(SharedPhoneMessage(others));
  }
  LogWrite(config, report);
  // The password field keeps the password as it was sent (padded); no other
  // field changes (a choice box keeps text typed into it).
  const tracker::Setting& password = tracker::SettingOf(transfer::Field::ServerPassword);
  if (report.write.config.Has(password)) {
    fields_.SetText(transfer::Field::ServerPassword,
                    report.write.config.Text(transfer::Field::ServerPassword));
  }
  // The register's failure is shown in the error box, as every error of a handler.
  if (report.stored == install::Report::Stored::Failed) throw reg::TableError(report.storeError);
}

std::string TVezIdozForm::SharedPhoneMessage(const std::vector<reg::PhoneHolder>& holders) {
  return "Записано, но этот номер телефона в реестре уже у прибора " + reg::HolderList(holders);
}

std::string TVezIdozForm::NotWrittenMessage(const std::vector<reg::PhoneHolder>& holders) {
  return "Не записано: этот номер телефона в реестре уже у прибора " + reg::HolderList(holders);
}

void TVezIdozForm::LogWrite(const transfer::TrackerConfig& config, const install::Report& report) {
  if (productionLog_.empty() || report.write.end == transfer::Outcome::End::Refused) return;
  const production::Entry entry = install::LogEntry(
      config, production::LoginName(), report.code, false,
      report.stored == install::Report::Stored::Yes ? report.previous : std::nullopt);
  std::optional<std::string> failure;
  try {
    failure = production::Log(productionLog_).Append(entry);
  } catch (const std::runtime_error& error) {
    failure = error.what();
  }
  if (failure) {
    Application::ShowError(QString::fromUtf8("Строка не записана в журнал: ") +
                           QString::fromStdString(*failure));
  }
}

bool TVezIdozForm::ConfirmSharedPhone(const std::vector<reg::PhoneHolder>& holders) {
  asking_ = true;
  const auto answered = qScopeGuard([this] {
    asking_ = false;
    for (; deferredChanges_ > 0; --deferredChanges_) {
      QCoreApplication::postEvent(this, new QEvent(DeviceChangeEvent()));
    }
  });
  const QString question =
      QString::fromUtf8(
          "Номер телефона %1 в реестре уже записан для прибора %2. Всё равно записать?")
          .arg(ui_->TelNum->text(), QString::fromStdString(reg::HolderList(holders)));
  if (confirm_) return confirm_(question);
  QMessageBox box(QMessageBox::Question, QString::fromUtf8(app::kApplicationTitle), question,
                  QMessageBox::NoButton, this);
  QPushButton* yes = box.addButton(QString::fromUtf8("Да"), QMessageBox::YesRole);
  QPushButton* no = box.addButton(QString::fromUtf8("Нет"), QMessageBox::NoRole);
  box.setDefaultButton(no);
  box.setEscapeButton(no);
  box.exec();
  return box.clickedButton() == yes;
}

void TVezIdozForm::BrowseClick() {
  // The dialog gives "/" on every system; the box shows the path as the
  // system writes it ("\\" on Windows).
  const QString chosen = QDir::toNativeSeparators(
      chooseRegisterFile_
          ? chooseRegisterFile_(lastChosenRegister_)
          : QFileDialog::getSaveFileName(this, QString(), lastChosenRegister_,
                                         QStringLiteral("DBE files (*.dbf)"), nullptr,
                                         QFileDialog::DontConfirmOverwrite));
  if (chosen.isEmpty()) return;
  lastChosenRegister_ = chosen;
  ui_->LastBases->setEditText(chosen);
  LastBasesExit();
}

void TVezIdozForm::LastBasesExit() {
  const QString path = ui_->LastBases->currentText();
  std::vector<std::string> entries;
  for (int i = 0; i < ui_->LastBases->count(); ++i) {
    entries.push_back(ui_->LastBases->itemText(i).toStdString());
  }
  int entry = reg::FindRecent(entries, path.toStdString());
  if (entry < 0) {
    // The list keeps the registers used last: the oldest makes room.
    if (ui_->LastBases->count() >= app::kMaxRecentRegisters) ui_->LastBases->removeItem(0);
    ui_->LastBases->addItem(path);
    entry = ui_->LastBases->count() - 1;
  }
  ui_->LastBases->Select(entry);

  // A register that fails to open is never said to be open: the line goes
  // back to what it said before, and the error box says why.
  const QString before = ui_->CommandInfo->text(), beforeWhole = ui_->CommandInfo->toolTip();
  try {
    Register.SetPath(reg::PathBytes(path));
    const QString name = reg::PathText(Register.Main().TableName());
    // As it stands, cut at the line's bottom when it is long; the whole
    // path stays in the box above it.
    status_.ShowText(QString::fromUtf8("Файл базы данных ") + name + QString::fromUtf8(" открыт"));
    OpenRegister();
  } catch (...) {
    status_.ShowText(before, beforeWhole);
    throw;
  }
}

void TVezIdozForm::OpenRegister() {
  // Said before the open, which may fail there (GVFS opens no table for
  // writing); once per register and run, then it is used as for one
  // workstation.
  const reg::LockReach reach = Register.JudgeLockReach();
  if (reach.localOnly && warnedLockReach_.insert(Register.Main().FilePath()).second) {
    Application::ShowError(QString::fromStdString(Register.DescribeLockReach(reach)));
  }
  Register.Open();
}
