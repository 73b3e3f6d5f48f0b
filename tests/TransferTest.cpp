// Reading and writing a tracker end to end: the real window (offscreen), the
// real libftdi1 on an emulated tracker, real register files.

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>

#include <QTest>

#include "Constants.h"
#include "Cp1251Text.h"
#include "Detection.h"
#include "FormFixture.h"
#include "LibFtdiApi.h"
#include "PaintRecorder.h"
#include "Procedures.h"
#include "Register.h"
#include "RegisterFixture.h"
#include "SpyApi.h"
#include "StatusLineFit.h"
#include "TempDir.h"
#include "emulation/UsbEmulation.h"

namespace {

using app::StatusColor;
using emulation::Fault;
using emulation::FaultKind;

// Keeps the tones as (hertz, milliseconds) pairs in the order asked for, so a test can compare the
// whole sequence, or its absence, without a sound device.
struct RecordingSpeaker : transfer::Speaker {
  std::vector<std::pair<int, int>> tones;
  void Tone(int hertz, int milliseconds) override { tones.emplace_back(hertz, milliseconds); }
};

// Long enough for an emulated tracker's answer on a loaded machine, short
// enough that the tests of unanswered commands take no time.
constexpr device::DWORD kTestReadTimeoutMs = 30;

// The window talks to the spy, the spy to libftdi1, and that to an emulated tracker. Start is kept
// apart from SetUp so that a test can first change the tracker's memory, set faults, write a
// settings file or choose the time-outs, which the start-up read then meets.
class Transfer : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test's body from running, so the bodies may use the tracker
    // pointer without checking it.
    if (!emulation::UsbTestbed::Available()) GTEST_SKIP() << "run under umockdev-wrapper";
    testbed = std::make_unique<emulation::UsbTestbed>();
    tracker = &testbed->Plug();
  }

  // Starts the window; its start-up scan finds the tracker and reads it.
  void Start() {
    FormServices services(spy, dir / "vad.ini", false);
    services.speaker = &speaker;
    // Looks at the confirm member when the question comes up, not when the window is built, so a
    // test can set or replace the answer after Start.
    services.confirm = [this](const QString& question) {
      questions << question;
      return confirm ? confirm() : false;
    };
    // Notes the pause and returns at once: retries cost no time, and a test can check how many
    // pauses were asked for and how long each was.
    services.sleep = [this](std::chrono::milliseconds pause) { pauses.push_back(pause.count()); };
    form = std::make_unique<TVezIdozForm>(std::move(services));
    // The emulated tracker answers at once or never: waiting out the real
    // time-out proves nothing here (TheWindowWaitsTheReal300MsForAReply does).
    if (shortTimeouts) form->Link().SetReadTimeout(kTestReadTimeoutMs);
    form->show();
    // Names the register and then leaves the field as a user would, which opens the register there
    // and creates it when its file is missing. EveryWriteFailure uses the same call to get an
    // empty register again.
    ui().LastBases->setEditText(QString::fromStdString(dir / "reg"));
    form->LastBasesExit();
    // The first frame, which posts the start-up scan.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    form->repaint();
    // Delivers the posted scan here and now, without waiting for an event loop. The start-up read
    // is therefore over when Start returns, and tests can check the fields on the next line.
    QCoreApplication::sendPostedEvents(form.get());
  }

  const Ui::TVezIdozForm& ui() const { return form->Controls(); }
  QString Status() const { return ui().CommandInfo->text(); }
  // Messages whose wording is this utility's own must be read whole.
  std::string StatusFits() const {
    return StatusLineProblem(ui().CommandInfo, ui().Link, app::kClientHeight);
  }
  StatusColor Colour() const { return form->Status().Color(); }
  bool LinkClosed() const {
    // The spy counts attempts, including opens that fail and so have nothing to close; those are
    // subtracted. With four opens of which one failed, three closes mean the link is closed.
    return spy.Count("FT_Close") ==
           spy.Count("FT_Open") + spy.Count("FT_OpenBySerialNumber") - failedOpens;
  }
  std::vector<std::string> Sent() const { return tracker->Commands(); }

  // Fills the window for a write the tracker will accept.
  void FillForWrite() {
    // These values are chosen for what they show on the wire: a password shorter than eight
    // characters gets padded, one input phone is filled and the other empty, and the APN's user
    // and password are empty. The serial number is not filled in, since the start-up read has put
    // it there.
    ui().PIN->setText("1234");
    ui().Edit6->setText("abc");
    ui().ip->setText("198.51.100.7");
    ui().port->setText("2226");
    ui().Apn->setText("internet");
    ui().User->setText("");
    ui().Password->setText("");
    ui().TelNum->setText("+79990001122");
    ui().TelNum1->setText("+71");
    ui().TelNum2->setText("");
    ui().Edit1->setText("30");
    ui().Edit2->setText("120");
    ui().USSD->setText("*100#");
    ui().InputBox1->Select(1);
    ui().GPRS1->setChecked(true);
    ui().SMS2->setChecked(true);
    // Entry 1 is recording by distance: it goes out as "FL_CHANGE_NDIST,0$", and a tracker with
    // byTime false reads back as entry 1.
    ui().WriteMethod->Select(1);
  }

  int RegisterRows() {
    // -1 tells a closed register from an open one without rows, so a test expecting 0 also proves
    // that the register is open.
    return form->Register.Main().Active() ? form->Register.Main().RowCount() : -1;
  }

  // Members are destroyed in reverse order. The folder comes first so that it is removed last,
  // after the window and the register files it has open are gone.
  TempDir dir;
  std::unique_ptr<emulation::UsbTestbed> testbed;
  emulation::EmulatedDevice* tracker = nullptr;
  device::LibFtdiApi usb;
  // Holds a reference to usb, which must therefore be declared above it.
  SpyApi spy{usb};
  int failedOpens = 0;
  RecordingSpeaker speaker;
  std::vector<long> pauses;
  QStringList questions;
  std::function<bool()> confirm;  // the installer's answer; unset: «Нет»
  // Declared after the spy, the speaker, the lists and the emulated bus, because the window and
  // its callbacks refer to them. It is destroyed before they are.
  std::unique_ptr<TVezIdozForm> form;
  // Looked at once, in Start, so a test that wants the real time-out must clear it before calling
  // Start.
  bool shortTimeouts = true;
};

// One whole read in the order of its steps. FL_GET_NDIST comes last, so finding it at the end of
// the log means that the read was not broken off by an earlier step.
const std::vector<std::string> kReadCommands = {
    "FL_READ_VERSION$",  "GSM_GET_IP_PORT$",    "GSM_GET_APN$",
    "FL_GET_RATE$",      "GSM_GET_PERIODSEND$", "GSM_GET_PIN$",
    "GSM_GET_PASSWORD$", "GSM_GET_TELNUM$",     "FL_GET_NDIST$"};

TEST_F(Transfer, AReadFillsEveryField) {
  // Set before Start, so that the start-up read itself brings these values. The negative send
  // period checks that the sign survives, and the password's trailing spaces that the field shows
  // them as the tracker holds them.
  tracker->Update([](emulation::TrackerFirmware& f) {
    f.memory.address = "203.0.113.9";
    f.memory.port = "5555";
    f.memory.apn = "internet.beeline.ru";
    f.memory.user = "(null)";
    f.memory.apnPassword = "(null)";
    f.memory.rate = 300;
    f.memory.periodSend = -5;
    f.memory.pin = "4321";
    f.memory.password = "pw      ";
    f.memory.telNum = "+79001234567";
    f.memory.byTime = false;
  });
  Start();
  EXPECT_EQ(ui().SerNum->text(), "00345");
  // Equality with the whole list also proves that nothing was asked twice: a retry or a second
  // scan would add commands.
  EXPECT_EQ(Sent(), kReadCommands);
  EXPECT_EQ(ui().ip->text(), "203.0.113.9");
  EXPECT_EQ(ui().port->text(), "5555");
  EXPECT_EQ(ui().Apn->text(), "internet.beeline.ru");
  EXPECT_EQ(ui().User->text(), "") << "(null) reads as empty";
  EXPECT_EQ(ui().Edit1->text(), "300");
  EXPECT_EQ(ui().Edit2->text(), "-5");
  EXPECT_EQ(ui().PIN->text(), "4321");
  EXPECT_EQ(ui().Edit6->text(), "pw      ");
  EXPECT_EQ(ui().TelNum->text(), "+79001234567");
  EXPECT_EQ(ui().WriteMethod->SelectedIndex(), 1);
  EXPECT_EQ(ui().Label17->text(), QString::fromUtf8("Интервал записи (м):"));
  EXPECT_TRUE(ui().Panel1->isEnabled());
  EXPECT_EQ(Status(), QString::fromUtf8("Данные успешно считаны из устройства"));
  EXPECT_EQ(Colour(), StatusColor::Black);
  EXPECT_TRUE(speaker.tones.empty());
  EXPECT_TRUE(LinkClosed());
  EXPECT_EQ(ui().OperatorList->SelectedIndex(), 4) << "the user name changed";
}

TEST_F(Transfer, TheWindowWaitsTheReal300MsForAReply) {
  // Must come before Start, which otherwise replaces the link's time-out with the short one.
  shortTimeouts = false;
  Start();
  // Without this check the loop below would pass on an empty list, that is, if no time-out had
  // been set at all.
  ASSERT_FALSE(spy.readTimeouts.empty());
  for (const device::DWORD asked : spy.readTimeouts) EXPECT_EQ(asked, 300u);
}

TEST_F(Transfer, TheVersionDecidesTheInputsPanel) {
  // For each of the two prefixes, the version just below the limit and the one at it: 2.0 and 2.1
  // for RUVO, 0.9 and 1.0 for RURO. The answers alternate, so the same window has to switch the
  // panel both on and off.
  const std::pair<const char*, bool> cases[] = {
      {"RUVO-2.0g", false}, {"RUVO-2.1g", true}, {"RURO-0.9g", false}, {"RURO-1.0g", true}};
  Start();
  for (const auto& [version, enabled] : cases) {
    tracker->Update([&](emulation::TrackerFirmware& f) { f.memory.version = version; });
    form->Button1Click();
    EXPECT_EQ(ui().Panel1->isEnabled(), enabled) << version;
    // The background must follow the enabled state: the palette's Base colour for a usable panel,
    // its Button colour for a disabled one.
    EXPECT_EQ(ui().Panel1->palette().color(QPalette::Window),
              QApplication::palette().color(enabled ? QPalette::Base : QPalette::Button))
        << version;
  }
}

TEST_F(Transfer, AnAccessPointOfFortyBytesAndANullAccessPoint) {
  tracker->Update([](emulation::TrackerFirmware& f) {
    f.memory.apnShortReply = true;
    f.memory.apn = "(null)";
    f.memory.user = "u";
  });
  Start();
  // An access point of "(null)" is shown as it came, unlike the user name, for which
  // AReadFillsEveryField expects the same text to read as empty.
  EXPECT_EQ(ui().Apn->text(), "(null)");
  EXPECT_EQ(ui().User->text(), "u");
  EXPECT_EQ(Status(), QString::fromUtf8("Данные успешно считаны из устройства"));
}

TEST_F(Transfer, AnUnconfiguredTrackerAsksForTheValuesAt12Points) {
  // The number limits the fault to one reply, so the second read below gets the real send period.
  // The phone number's fault has no number and lasts through both reads, which lets the second one
  // show that an empty phone number alone does not ask for configuration.
  tracker->SetFault("GSM_GET_PERIODSEND", Fault{FaultKind::Empty, 1});
  tracker->SetFault("GSM_GET_TELNUM", Fault{FaultKind::Empty});
  Start();
  EXPECT_EQ(Status(), QString::fromUtf8("Устройство не настроено. Заполните пустые поля и нажмите "
                                        "кнопку \"Установить\""));
  EXPECT_EQ(Colour(), StatusColor::Red);
  EXPECT_EQ(form->Status().PointSize(), 12);
  // The signal is exactly these two tones in this order. A read that succeeds plays none, as
  // AReadFillsEveryField checks.
  EXPECT_EQ(speaker.tones, (std::vector<std::pair<int, int>>{{500, 50}, {550, 100}}));
  EXPECT_EQ(ui().TelNum->text(), "");

  form->Button1Click();  // the phone number alone sets no flag
  EXPECT_EQ(Status(), QString::fromUtf8("Данные успешно считаны из устройства"));
  EXPECT_EQ(form->Status().PointSize(), 12) << "nothing sets the size back";
}

// One row of the tables in EveryReadFailure and EveryWriteFailure. A red row is a step whose
// failure ends the transfer, so lastSent names that step's own command; in the other rows the
// transfer goes on and lastSent is its final command.
struct FailureCase {
  const char* command;
  FaultKind fault;
  const char* status;  // the text left at the end
  bool red;
  const char* lastSent;  // the last command that went out
};

TEST_F(Transfer, EveryReadFailure) {
  // Failures of the server address, the phone number and the record method are passed over, and
  // the read still reports success. A failure of any other step here stops the read with its own
  // message.
  const FailureCase cases[] = {
      {"FL_READ_VERSION", FaultKind::ShortReply, "Ошибка чтения версии устройства", true,
       "FL_READ_VERSION$"},
      {"FL_READ_VERSION", FaultKind::Raw, "Неизвестная версия устройства", true,
       "FL_READ_VERSION$"},
      {"GSM_GET_IP_PORT", FaultKind::ShortReply, "Данные успешно считаны из устройства", false,
       "FL_GET_NDIST$"},
      {"GSM_GET_APN", FaultKind::ShortReply, "Ошибка чтения APN", true, "GSM_GET_APN$"},
      {"FL_GET_RATE", FaultKind::ShortReply, "Ошибка чтения периода записи", true, "FL_GET_RATE$"},
      {"GSM_GET_PERIODSEND", FaultKind::NoReply, "Ошибка чтения периода отправки", true,
       "GSM_GET_PERIODSEND$"},
      {"GSM_GET_PIN", FaultKind::ShortReply, "Ошибка чтения pin", true, "GSM_GET_PIN$"},
      {"GSM_GET_PASSWORD", FaultKind::ShortReply, "Ошибка чтения пароля", true,
       "GSM_GET_PASSWORD$"},
      {"GSM_GET_TELNUM", FaultKind::ShortReply, "Данные успешно считаны из устройства", false,
       "FL_GET_NDIST$"},
      {"FL_GET_NDIST", FaultKind::ShortReply, "Данные успешно считаны из устройства", false,
       "FL_GET_NDIST$"},
  };
  Start();
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " -> " + c.status);
    // Faults stay until cleared. One left from the previous row could stop this read before it
    // reaches the step being tested.
    tracker->Update([](emulation::TrackerFirmware& f) { f.faults.clear(); });
    // -1 keeps the fault in force for every retry, so the step cannot recover. In the Raw row the
    // ten X are the reply itself: text that arrives as a version but is none the utility knows.
    tracker->SetFault(c.command, Fault{c.fault, -1, "XXXXXXXXXX"});
    tracker->ClearLog();
    pauses.clear();
    form->Button1Click();
    EXPECT_EQ(Status(), QString::fromUtf8(c.status));
    EXPECT_EQ(StatusFits(), "");
    EXPECT_EQ(Colour(), c.red ? StatusColor::Red : StatusColor::Black);
    // Stops the test here when nothing was sent, since back() on an empty vector is undefined.
    ASSERT_FALSE(Sent().empty());
    EXPECT_EQ(Sent().back(), c.lastSent);
    EXPECT_TRUE(LinkClosed());
  }
  // The version is asked five times straight; the record period five times with pauses.
  tracker->Update([](emulation::TrackerFirmware& f) { f.faults.clear(); });
  // Two bad replies and then a good one: each of the two commands is asked three times and the
  // read succeeds.
  tracker->SetFault("FL_READ_VERSION", Fault{FaultKind::ShortReply, 2});
  tracker->SetFault("FL_GET_RATE", Fault{FaultKind::ShortReply, 2});
  tracker->ClearLog();
  pauses.clear();
  form->Button1Click();
  EXPECT_EQ(Status(), QString::fromUtf8("Данные успешно считаны из устройства"));
  const std::vector<std::string> sent = Sent();
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "FL_READ_VERSION$"), 3);
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "FL_GET_RATE$"), 3);
  // Two pauses in total although two commands were each repeated twice: they belong to the record
  // period, and the version is asked again without waiting.
  EXPECT_EQ(pauses, (std::vector<long>{200, 200}));
}

TEST_F(Transfer, ASettingHoldingAControlCharacterFailsItsStep) {
  // Replies of the right length whose texts hold line breaks: nothing of
  // them reaches a field, and each step fails as a wrong reply does.
  struct Case {
    const char* command;
    std::string reply;
    // The reply is filled with zero bytes up to the length the step expects, so that only its
    // content can make the step fail. "ab\tcd" has 5 characters and gets 3 zeros to make 8.
    std::size_t length;
    const char* status;
  };
  const Case cases[] = {
      {"GSM_GET_IP_PORT", "\"1\n[FILE]\nNumLast=7\",\"1\nX=1\"", 30,
       "Данные успешно считаны из устройства"},  // the read goes on after the address
      {"GSM_GET_APN", "\"inter\nnet\",\"\",\"\"", 80, "Ошибка чтения APN"},
      {"GSM_GET_PASSWORD", "ab\tcd", 8, "Ошибка чтения пароля"},
  };
  Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    // A marker the tracker does not hold, so a field still showing it was not written to by the
    // read.
    for (QLineEdit* edit : {ui().ip, ui().port, ui().Apn, ui().Edit6}) edit->setText("kept");
    tracker->Update([](emulation::TrackerFirmware& f) { f.faults.clear(); });
    std::string reply = c.reply;
    reply.resize(c.length, '\0');
    tracker->SetFault(c.command, Fault{FaultKind::Raw, -1, reply});
    form->Button1Click();
    EXPECT_EQ(Status(), QString::fromUtf8(c.status));
    for (QLineEdit* edit : {ui().ip, ui().port, ui().Apn, ui().Edit6}) {
      EXPECT_FALSE(edit->text().contains('\n') || edit->text().contains('\t'))
          << edit->objectName().toStdString();
    }
    // Compared as a string_view, because == on two const char* would compare addresses. Only the
    // address row can expect the marker: in the other rows the address step has succeeded before
    // the failing step, and has filled the field.
    if (std::string_view(c.command) == "GSM_GET_IP_PORT") {
      EXPECT_EQ(ui().ip->text(), "kept");
    }
  }
}

TEST_F(Transfer, TheWindowIsPaintedBeforeTheStartUpReadBegins) {
  // A tracker that never answers: the read takes seconds, and the window
  // must be on the screen before it starts.
  tracker->SetFault("FL_READ_VERSION", Fault{FaultKind::NoReply});
  // Built by hand instead of through Start, because the event filter has to be in place before the
  // window is shown, and Start would return only after the whole read.
  FormServices services(spy, dir / "vad.ini", false);
  services.speaker = &speaker;
  services.sleep = [](std::chrono::milliseconds) {};
  form = std::make_unique<TVezIdozForm>(std::move(services));
  form->Link().SetReadTimeout(kTestReadTimeoutMs);
  struct FirstPaint : QObject {
    emulation::EmulatedDevice* tracker;
    // -1 means no paint event yet. The test expects 0 at the end, so it fails both when a command
    // came first and when the window was not painted at all.
    int commandsBefore = -1;
    bool eventFilter(QObject*, QEvent* event) override {
      // A filter sees the event before the window does, so the count is taken just ahead of the
      // first frame. Later frames leave it alone.
      if (event->type() == QEvent::Paint && commandsBefore < 0) {
        commandsBefore = static_cast<int>(tracker->Commands().size());
      }
      // False lets the event go on to the window; true would swallow the paint that is to start
      // the scan.
      return false;
    }
  } firstPaint;
  firstPaint.tracker = tracker;
  form->installEventFilter(&firstPaint);
  form->show();
  // Runs the event loop until the first command arrives, since here nothing delivers the posted
  // scan by hand.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !tracker->Commands().empty(); }));
  form->removeEventFilter(&firstPaint);
  EXPECT_EQ(firstPaint.commandsBefore, 0) << "a command reached the tracker before the first frame";
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return Status() == QString::fromUtf8("Ошибка чтения версии устройства"); }));
}

TEST_F(Transfer, ALinkThatDoesNotOpen) {
  Start();
  // Unplugged behind the window's back: the serial number of the earlier read is still shown, so
  // the write below passes the entry check and fails only at opening the link.
  testbed->Unplug(*tracker);
  form->Button1Click();
  EXPECT_EQ(Status(), QString::fromUtf8("Ошибка при открытии порта"));
  EXPECT_EQ(StatusFits(), "");
  EXPECT_EQ(Colour(), StatusColor::Red);
  FillForWrite();
  form->Button5Click();
  EXPECT_EQ(Status(), QString::fromUtf8("Ошибка при открытии порта"));
  // 0 and not -1: the register is open, but a write that did not reach the tracker leaves no row
  // in it.
  EXPECT_EQ(RegisterRows(), 0);
}

// The question box's own event loop runs while the installer is asked: a
// tracker plugged meanwhile is read after the answer, and the write the
// answer leads to goes to the tracker asked about or nowhere, never to it.
TEST_F(Transfer, ATrackerPluggedWhileTheInstallerIsAskedIsNotWrittenWithTheOthersConfiguration) {
  Start();
  // Puts the row into the register from outside the window, so that writing the same phone number
  // to 00345 raises the question.
  StoreElsewhere(dir / "reg", {{"00999", "+79990001122"}});
  FillForWrite();  // the same phone number for 00345
  form->Navigator().Refresh();
  emulation::EmulatedDevice* other = nullptr;
  // Captures the test's locals by reference, which holds because it is called from within
  // Button5Click below, while they are still alive.
  confirm = [&] {
    testbed->Unplug(*tracker);
    other = &testbed->Plug({.serial = "00777"});
    QCoreApplication::postEvent(form.get(), new QEvent(TVezIdozForm::DeviceChangeEvent()));
    // Delivers the device change in the middle of Button5Click. If it were handled here, the
    // window would read 00777 and go on writing with another tracker detected than the one asked
    // about.
    QCoreApplication::sendPostedEvents(form.get());  // as the box's loop would
    return true;
  };
  form->Button5Click();
  // Still null if the question was never asked, in which case the checks below would have nothing
  // to look at.
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->Memory().serNum, "00777") << "written with the serial number asked about";
  EXPECT_NE(other->Memory().telNum, "+79990001122");
  // The write opens its link by the serial number asked about. That tracker is gone, so opening
  // fails even though another one is on the bus.
  EXPECT_EQ(Status(), QString::fromUtf8("Ошибка при открытии порта"));
  // The change held back is handled once the write is done: the new tracker is read.
  QCoreApplication::sendPostedEvents(form.get());
  EXPECT_EQ(ui().SerNum->text(), "00777");
  EXPECT_EQ(Status(), QString::fromUtf8("Данные успешно считаны из устройства"));
}

// A write changes the password field (as sent, padded), the button, the
// status line and the register, and no other field: text typed into a
// choice box with no entry chosen stays.
TEST_F(Transfer, AWriteLeavesTheFieldsAsTypedButThePassword) {
  Start();
  FillForWrite();
  for (ComboBox* box : {ui().InputBox2, ui().WriteMethod}) {
    // Typing text that matches no entry leaves the selected index at -1. The write must cope with
    // that and must not replace the text with an entry's.
    box->lineEdit()->clear();
    QTest::keyClicks(box->lineEdit(), "own");
    ASSERT_EQ(box->SelectedIndex(), -1);
  }
  form->Button5Click();
  EXPECT_EQ(Status(), QString::fromUtf8("Данные успешно записаны в устройство"));
  EXPECT_EQ(ui().InputBox2->currentText(), "own");
  EXPECT_EQ(ui().WriteMethod->currentText(), "own");
  EXPECT_EQ(ui().Edit6->text(), "abc     ");
}

TEST_F(Transfer, AWritePutsExactlyTheSettingsOnTheWireAndRecordsTheTracker) {
  Start();
  FillForWrite();
  // Drops the commands of the start-up read, so that the comparison below sees the write alone.
  tracker->ClearLog();
  form->Button5Click();
  using namespace std::string_literals;
  // Values go out in the order of the write's steps, with "$" ending each command. The second
  // input's phone is empty, so its command ends right after the leading byte. In "\xFA+71" the
  // plus sign ends the hex escape; a digit there would be taken into it.
  EXPECT_EQ(Sent(), (std::vector<std::string>{
                        "GSM_SET_IP_PORT,\"198.51.100.7\",\"2226\"$",
                        "GSM_SET_APN,\"internet\",\"\",\"\"$",
                        "GSM_SET_SMS,1,\xFA+71$",
                        "GSM_SET_SMS,2,\xFD$",
                        "GSM_SET_SERNUM,00345$",
                        "GSM_SET_PIN,1234$",
                        "GSM_SET_TELNUM,+79990001122$",
                        "GSM_SET_MAXPACKET,0$",
                        "FL_SET_RATE,30,0$",
                        "GSM_SET_PERIODSEND,120$",
                        "GSM_SET_PASSWORD,abc     $",
                        "FL_CHANGE_NDIST,0$",
                    }));
  EXPECT_EQ(Status(), QString::fromUtf8("Данные успешно записаны в устройство"));
  EXPECT_EQ(Colour(), StatusColor::Black);
  EXPECT_EQ(ui().Edit6->text(), "abc     ");
  EXPECT_TRUE(LinkClosed());

  ASSERT_EQ(RegisterRows(), 1);
  EXPECT_EQ(form->Register.Main().Text(0, "SERNUM"), "00345");
  // The register gives the password back without the padding that went to the tracker and that the
  // field now shows.
  EXPECT_EQ(form->Register.Main().Text(0, "PASSWORD"), "abc");
  EXPECT_EQ(form->Register.Main().Text(0, "PERIOD"), "30");
  EXPECT_EQ(form->Register.Main().Text(0, "PERIODSEND"), "120");
  EXPECT_EQ(form->Register.Main().Text(0, "IP"), "198.51.100.7");
  EXPECT_EQ(form->Register.Main().Text(0, "TELNUM"), "+79990001122");
  EXPECT_EQ(form->Register.Main().Text(0, "USSD"), "*100#");
  EXPECT_EQ(form->Register.Short().Text(0, "SERNUM"), "00345");

  // The padded password goes out again unchanged.
  tracker->ClearLog();
  form->Button5Click();
  // Index 10 is the eleventh of the twelve commands. The field already holds "abc" with five
  // spaces, exactly eight characters, so a second write must neither pad it further nor refuse it
  // as too long.
  EXPECT_EQ(Sent()[10], "GSM_SET_PASSWORD,abc     $");
  // Still one row: writing the same serial number again updates its record instead of adding
  // another.
  EXPECT_EQ(RegisterRows(), 1);
}

TEST_F(Transfer, NumericRepliesOfTheWriteAreShownAsNumbers) {
  // Each text as the status line was painted while the write went on.
  struct Case {
    const char* command;
    std::string reply;
    const char* shown;
  };
  using namespace std::string_literals;
  // How the bytes become numbers: FF as a single byte is 255, unsigned. Of 2C 01 02 03 only the
  // first byte counts, 0x2C = 44. The send period is a signed 32-bit number with its low byte
  // first, so FF FF FF FF is -1 and 10 0E 00 00 is 0x0E10 = 3600.
  const Case cases[] = {
      {"GSM_SET_MAXPACKET", "\xFF", "255"},
      {"GSM_SET_MAXPACKET", "\x07", "7"},
      {"FL_SET_RATE", "\x2C\x01\x02\x03", "44"},
      {"GSM_SET_PERIODSEND", "\xFF\xFF\xFF\xFF", "-1"},
      {"GSM_SET_PERIODSEND", "\x10\x0E\0\0"s, "3600"},
  };
  Start();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));  // painted as it goes
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    FillForWrite();
    tracker->Update([](emulation::TrackerFirmware& f) { f.faults.clear(); });
    tracker->SetFault(c.command, Fault{FaultKind::Raw, -1, c.reply});
    QStringList texts;
    {
      // Lives in a block of its own, around the write alone. The numbers are replaced by later
      // steps' texts, so they can be found only among the paints and not in the final status.
      PaintRecorder recorder(ui().CommandInfo);
      form->Button5Click();
      // Only the part before the first slash is the text; the rest of each record is not needed
      // here.
      for (const QString& paint : recorder.seen) texts << paint.section('/', 0, 0);
    }
    EXPECT_TRUE(texts.contains(c.shown)) << texts.join(" | ").toStdString();
    EXPECT_EQ(Status(), QString::fromUtf8("Данные успешно записаны в устройство"));
  }
}

TEST_F(Transfer, EveryWriteFailure) {
  // Failures of the input phones, the phone number and the record method do not stop the write: it
  // goes on to its last command, reports success and is recorded. For the server address a short
  // reply gives the bare message, while a refusal adds the six bytes that came back, "ERROR!".
  const FailureCase cases[] = {
      {"GSM_SET_IP_PORT", FaultKind::ShortReply, "Ошибка настройки данных о сервере", true,
       "GSM_SET_IP_PORT"},
      {"GSM_SET_IP_PORT", FaultKind::Refuse, "Ошибка настройки данных о сервере:ERROR!", true,
       "GSM_SET_IP_PORT"},
      {"GSM_SET_APN", FaultKind::ShortReply, "Ошибка установки настроек GPRS", true, "GSM_SET_APN"},
      {"GSM_SET_SMS", FaultKind::ShortReply, "Данные успешно записаны в устройство", false,
       "FL_CHANGE_NDIST"},
      {"GSM_SET_SERNUM", FaultKind::ShortReply, "Ошибка установки серийного номера", true,
       "GSM_SET_SERNUM"},
      {"GSM_SET_PIN", FaultKind::Refuse, "Ошибка установки PIN", true, "GSM_SET_PIN"},
      {"GSM_SET_TELNUM", FaultKind::Refuse, "Данные успешно записаны в устройство", false,
       "FL_CHANGE_NDIST"},
      {"GSM_SET_MAXPACKET", FaultKind::NoReply, "Ошибка установки максимального пакета данных",
       true, "GSM_SET_MAXPACKET"},
      {"FL_SET_RATE", FaultKind::ShortReply, "Ошибка установки периода записи", true,
       "FL_SET_RATE"},
      {"GSM_SET_PERIODSEND", FaultKind::ShortReply, "Ошибка установки периода  отсылки данных",
       true, "GSM_SET_PERIODSEND"},
      {"GSM_SET_PASSWORD", FaultKind::ShortReply, "Ошибка установки пароля", true,
       "GSM_SET_PASSWORD"},
      {"FL_CHANGE_NDIST", FaultKind::NoReply, "Данные успешно записаны в устройство", false,
       "FL_CHANGE_NDIST"},
  };
  Start();
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " -> " + c.status);
    FillForWrite();
    // Gives each case an empty register: the table is closed, its file removed and a new one made
    // by leaving the field again. Otherwise the row from a case that succeeds would still be there
    // when a failing case expects none.
    form->Register.Main().Close();
    std::filesystem::remove(dir / "reg.dbf");
    form->LastBasesExit();
    tracker->Update([](emulation::TrackerFirmware& f) { f.faults.clear(); });
    tracker->SetFault(c.command, Fault{c.fault});
    tracker->ClearLog();
    form->Button5Click();
    EXPECT_EQ(Status(), QString::fromUtf8(c.status));
    // The one wording of ours here; the others are kept as they are, cut or not.
    if (std::string(c.command) == "FL_SET_RATE") {
      EXPECT_EQ(StatusFits(), "");
    }
    EXPECT_EQ(Colour(), c.red ? StatusColor::Red : StatusColor::Black);
    ASSERT_FALSE(Sent().empty());
    // rfind with position 0 tests for a prefix. The table names the bare command, while the one
    // sent goes on with its values.
    EXPECT_EQ(Sent().back().rfind(c.lastSent, 0), 0u) << Sent().back();
    EXPECT_EQ(RegisterRows(), c.red ? 0 : 1) << "the register is written only by a whole write";
    EXPECT_TRUE(LinkClosed());
  }
}

// Six bytes other than "SET_OK" are the server's refusal, said with a colon
// and what they show, which is nothing when the first byte is zero.
TEST_F(Transfer, AServerRefusalShowingNothingKeepsItsColon) {
  Start();
  FillForWrite();
  // The length is given because the text begins with a zero byte: built from the literal alone,
  // the string would be empty. The zero and the five letters make the six bytes of an answer.
  tracker->SetFault("GSM_SET_IP_PORT", Fault{FaultKind::Raw, -1, std::string("\0ERROR", 6)});
  form->Button5Click();
  EXPECT_EQ(Status(), QString::fromUtf8("Ошибка настройки данных о сервере:"));
  EXPECT_EQ(Colour(), StatusColor::Red);
}

TEST_F(Transfer, TheEntryCheckRefusesBeforeTheLinkIsTouched) {
  struct Case {
    const char* description;
    std::function<void(const Ui::TVezIdozForm&)> change;
    const char* status;
    bool buttonDisabled;
  };
  // The characters refused are those that shape a command: "$" ends it, a comma separates its
  // values and a quote encloses them. Sent as typed, "12$GSM_SET_PIN,0000" would end the phone
  // number's command and begin another that sets the PIN. The button is disabled only in the first
  // three cases, where the PIN or the password is still missing.
  const Case cases[] = {
      {"no PIN, no password",
       [](auto& ui) {
         ui.PIN->setText("123");
         ui.Edit6->setText("");
       },
       "Пожалуйста, введите PIN-код и пароль", true},
      {"short PIN", [](auto& ui) { ui.PIN->setText("123"); }, "Пожалуйста, введите PIN-код", true},
      {"no password", [](auto& ui) { ui.Edit6->setText(""); },
       "Пароль должем иметь как минимум 1 символ", true},
      {"no tracker detected", [](auto& ui) { ui.SerNum->setText("-----"); },
       "Прибор не обнаружен. Подключите прибор", false},
      {"empty record period", [](auto& ui) { ui.Edit1->setText(""); },
       "Период записи должен быть целым числом", false},
      {"letters in the send period", [](auto& ui) { ui.Edit2->setText("12a"); },
       "Период отсылки должен быть целым числом", false},
      {"long password", [](auto& ui) { ui.Edit6->setText("123456789"); },
       "Пароль должен иметь не более 8 символов", false},
      {"quote in the APN", [](auto& ui) { ui.Apn->setText("inter\"net"); },
       "Неверный символ \" в поле \"Точка доступа (APN)\"", false},
      {"dollar in a phone number", [](auto& ui) { ui.TelNum2->setText("12$GSM_SET_PIN,0000"); },
       "Неверный символ $ в поле \"Номер телефона входа 2\"", false},
      {"dollar in the PIN", [](auto& ui) { ui.PIN->setText("12$4"); },
       "Неверный символ $ в поле \"PIN - код\"", false},
      {"comma in the server password", [](auto& ui) { ui.Edit6->setText("a,b"); },
       "Неверный символ , в поле \"Пароль\"", false},
      {"comma in a phone number", [](auto& ui) { ui.TelNum->setText("8 900,12"); },
       "Неверный символ , в поле \"Номер телефона\"", false},
      {"comma in the quoted APN", [](auto& ui) { ui.Apn->setText("internet,corp"); },
       "Неверный символ , в поле \"Точка доступа (APN)\"", false},
      {"a line break, as from another program's settings file",
       [](auto& ui) { ui.TelNum1->setText("12\n3"); },
       "Неверный символ в поле \"Номер телефона входа 1\"", false},
      {"no Windows-1251 byte, as from a UTF-8 settings file",
       [](auto& ui) { ui.User->setText(QString::fromUtf8("user✓")); },
       "Неверный символ в поле \"Имя пользователя (User)\"", false},
      {"no Windows-1251 byte in the USSD code, kept in the register only",
       [](auto& ui) { ui.USSD->setText(QString::fromUtf8("*100#€✓")); },
       "Неверный символ в поле \"USSD\"", false},
  };
  Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    FillForWrite();
    // FillForWrite does not touch the serial number, and one of the cases replaces it with
    // "-----". Without this line the later cases would be refused for having no tracker.
    ui().SerNum->setText("00345");
    c.change(ui());
    // The first three cases leave the button disabled. It is enabled again so that each case shows
    // its own effect.
    ui().Button5->setEnabled(true);
    tracker->ClearLog();
    // Counted anew for each case, so that only openings made by this press matter and not those of
    // the start-up read.
    const int opens = spy.Count("FT_OpenBySerialNumber");
    form->Button5Click();
    EXPECT_EQ(Status(), QString::fromUtf8(c.status));
    EXPECT_EQ(Colour(), StatusColor::Red);
    EXPECT_EQ(ui().Button5->isEnabled(), !c.buttonDisabled);
    EXPECT_EQ(StatusFits(), "");
    EXPECT_EQ(spy.Count("FT_OpenBySerialNumber"), opens) << "the link is not touched";
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(RegisterRows(), 0);
  }
}

TEST_F(Transfer, EveryValueTheEntryCheckAcceptsReadsBackUnchanged) {
  // Through the emulated firmware, which splits every command at each comma.
  Start();
  // The first name has punctuation that must pass through unharmed. The second has a comma, which
  // may only be refused: the firmware would split the name in two.
  for (const char* apn : {"inter.net-1_;:!'", "internet,corp"}) {
    SCOPED_TRACE(apn);
    FillForWrite();
    ui().Apn->setText(apn);
    ui().User->setText(QString::fromUtf8("юзер@x (1)"));
    ui().Password->setText("p#w%&=");
    ui().ip->setText("host.example");
    ui().port->setText("2226");
    ui().TelNum->setText("+7 (900) 123-45");
    ui().Edit6->setText("a;b'c=");
    ui().Edit1->setText("650");
    ui().Edit2->setText("7");
    const auto values = [this] {
      QStringList texts;
      for (const QLineEdit* edit : {ui().Apn, ui().User, ui().Password, ui().ip, ui().port,
                                    ui().TelNum, ui().PIN, ui().Edit6, ui().Edit1, ui().Edit2}) {
        // Trimmed because the password is padded to eight: "a;b'c=" has six characters and comes
        // back with two spaces.
        texts << edit->text().trimmed();
      }
      return texts;
    };
    form->Button5Click();
    // Either outcome is allowed, but nothing in between: a value is refused with a message about
    // the character, or it is written and has to read back as it was.
    if (Colour() == StatusColor::Red) {
      EXPECT_TRUE(Status().startsWith(QString::fromUtf8("Неверный символ")));  // refused: not sent
      continue;
    }
    ASSERT_EQ(Status(), QString::fromUtf8("Данные успешно записаны в устройство"));
    const QStringList written = values();
    for (QLineEdit* edit : {ui().Apn, ui().User, ui().Password, ui().ip, ui().port, ui().TelNum,
                            ui().PIN, ui().Edit6, ui().Edit1, ui().Edit2}) {
      // Emptied before the read, so that a value left over from the write cannot pass for one read
      // back.
      edit->clear();
    }
    form->Button1Click();
    ASSERT_EQ(Status(), QString::fromUtf8("Данные успешно считаны из устройства"));
    EXPECT_EQ(values(), written);
  }
}

TEST_F(Transfer, TheWriteGoesToTheDetectedTrackerOnly) {
  // A second device, present on the bus before the window starts. If the utility took the first
  // one in the list, its commands would arrive here.
  emulation::EmulatedDevice& other =
      testbed->Plug({"FT232R USB UART", "A50285BI", 0x6001, false});  // listed first
  Start();
  EXPECT_EQ(Status(), QString::fromUtf8("Данные успешно считаны из устройства"));
  FillForWrite();
  form->Button5Click();
  EXPECT_EQ(Status(), QString::fromUtf8("Данные успешно записаны в устройство"));
  // Looks at the raw bytes and not only at whole commands: neither the read nor the write may have
  // sent this device anything.
  EXPECT_EQ(other.Received(), "");
}

TEST_F(Transfer, AFailingRegisterLeavesTheLinkClosed) {
  Start();
  FillForWrite();
  // A register whose main table lacks a field the write needs.
  form->Register.Main().Close();
  form->Register.Short().Close();
  std::vector<reg::FieldDef> fields = {{"SERNUM", 'C', 5}, {"PASSWORD", 'C', 8}};
  std::filesystem::remove(dir / "reg.dbf");
  form->Register.Main().Create(fields);
  form->Register.Main().Open();
  tracker->ClearLog();
  const StatusColor before = Colour();
  // The exception leaves Button5Click. The checks after it show the state this leaves behind,
  // above all that the link was closed on the way out.
  EXPECT_THROW(form->Button5Click(), reg::TableError);
  // The error box alone says it: the status line stays as the password's
  // step left it.
  EXPECT_EQ(Status(), "SET_OK");
  EXPECT_EQ(Colour(), before);
  EXPECT_TRUE(LinkClosed());
  // Shows the order of the last steps: the password is sent, then the row is stored, then the
  // record method is sent. When the store throws, the last command does not go out.
  EXPECT_EQ(Sent().back(), "GSM_SET_PASSWORD,abc     $") << "the record method is not sent";
  EXPECT_EQ(form->Register.Main().RowCount(), 0);
}

}  // namespace

namespace {

TEST_F(Transfer, TheWindowAppendsTheCompanionsLineToTheLogItsSettingsName) {
  const std::string log = dir / "day.csv";
  // Written before Start, because the window is given this settings file when it is built.
  WriteFile(dir / "vad.ini", "[FILE]\nLog=" + log + "\n");
  Start();
  FillForWrite();
  form->Button5Click();
  ui().ip->setText("198.51.100.99");
  form->Button5Click();
  ASSERT_EQ(Status(), QString::fromUtf8("Данные успешно записаны в устройство"));

  const std::string lines = ReadFile(log);
  // Three line ends: the heading and one line for each of the two writes. The heading is not
  // repeated for the second.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 3) << lines;
  EXPECT_EQ(lines.rfind("время,рабочее место,оператор,серийный номер,", 0), 0u) << lines;
  const passwd* user = getpwuid(geteuid());
  ASSERT_NE(user, nullptr);
  // The operator is the account the process runs under. The two fields after the serial number are
  // masked with asterisks.
  EXPECT_NE(lines.find(std::string(",") + user->pw_name + ",00345,***,***,"), std::string::npos)
      << lines;
  // The second line names the address written, then the one the register held before.
  const std::string second = lines.substr(lines.rfind('\n', lines.size() - 2) + 1);
  const std::size_t written = second.find(",198.51.100.99,");
  ASSERT_NE(written, std::string::npos) << second;
  // The search starts at the new address, so the old one is found only if it stands after it. The
  // first write had stored it in the register.
  EXPECT_NE(second.find(",198.51.100.7,", written), std::string::npos) << second;
  EXPECT_EQ(lines.find("1234"), std::string::npos) << "no PIN in the clear";
  EXPECT_NE(lines.find(",записано,0\n"), std::string::npos) << lines;
}

TEST_F(Transfer, APhoneNumberAnotherTrackerHoldsIsWrittenOnlyWhenTheInstallerSaysSo) {
  Start();
  const std::string path = dir / "reg";
  StoreElsewhere(path, {{"00999", "+79990001122"}});
  FillForWrite();  // the same phone number for 00345
  // Brings the window up to date with the row just stored from outside.
  form->Navigator().Refresh();
  const QString before = Status();
  tracker->ClearLog();

  form->Button5Click();  // «Нет»
  ASSERT_EQ(questions.size(), 1);
  EXPECT_TRUE(questions[0].contains("00999")) << questions[0].toStdString();
  EXPECT_TRUE(questions[0].contains("+79990001122"));
  EXPECT_TRUE(Sent().empty()) << "nothing sent";
  // The line no longer shows the earlier read's success: it says why nothing was written.
  EXPECT_NE(Status(), before);
  EXPECT_TRUE(Status().startsWith(QString::fromUtf8("Не записано"))) << Status().toStdString();
  EXPECT_TRUE(Status().contains("00999")) << Status().toStdString();
  EXPECT_EQ(Colour(), app::StatusColor::Black);
  // The one row is that of 00999; the refused write has added none for 00345.
  EXPECT_EQ(RegisterRows(), 1);

  // «Да», while another workstation gives the number to a third tracker.
  confirm = [&] {
    // Stored while the question is open, so the question cannot have mentioned it. The write goes
    // ahead on the answer given, and the new holder is reported in the status line afterwards.
    StoreElsewhere(path, {{"00888", "+79990001122"}});
    return true;
  };
  form->Button5Click();
  EXPECT_EQ(questions.size(), 2);
  EXPECT_FALSE(Sent().empty());
  EXPECT_EQ(tracker->Memory().telNum, "+79990001122");
  // 00999, 00888 and now 00345. The status is red although the write was done, because the number
  // turned out to be held by a tracker the installer was not asked about.
  EXPECT_EQ(RegisterRows(), 3);
  EXPECT_TRUE(Status().contains("00888")) << Status().toStdString();
  EXPECT_EQ(Colour(), app::StatusColor::Red);

  // Asked about and nothing new: the write ends as always.
  confirm = [] { return true; };
  form->Button5Click();
  EXPECT_EQ(Status(), QString::fromUtf8("Данные успешно записаны в устройство"));
}

}  // namespace

namespace {

// The procedures on their own, as the companion uses them: a configuration
// in, a configuration out, events in order, and no window.
class Core : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!emulation::UsbTestbed::Available()) GTEST_SKIP() << "run under umockdev-wrapper";
    testbed = std::make_unique<emulation::UsbTestbed>();
    tracker = &testbed->Plug();
    // Ties the link to the first tracker listed, which the window's scan does in the other tests.
    // With no tracker listed the serial is empty.
    link.SetTrackerSerial(device::SerialStringAt(usb, 0).value_or(""));
    link.SetReadTimeout(kTestReadTimeoutMs);
  }

  // Each call gives a fresh context over the same link, with pauses that return at once and a sink
  // that appends to the fixture's events. Tests clear that list before the run they want to look
  // at.
  transfer::ProcedureContext Context() {
    return {link, [](std::chrono::milliseconds) {},
            [this](const transfer::Event& event) { events.push_back(event); }};
  }
  // Reduces the events to their kinds, so that a test can compare their number and order without
  // their contents.
  std::vector<transfer::Event::Kind> Kinds() const {
    std::vector<transfer::Event::Kind> kinds;
    for (const transfer::Event& event : events) kinds.push_back(event.kind);
    return kinds;
  }

  std::unique_ptr<emulation::UsbTestbed> testbed;
  emulation::EmulatedDevice* tracker = nullptr;
  device::LibFtdiApi usb;
  // Built on usb, which is therefore declared before it.
  device::Transport link{usb};
  std::vector<transfer::Event> events;
};

TEST_F(Core, AConfigurationReadIsAValueThatWritesAndReadsBackTheSame) {
  using transfer::Field;
  tracker->Update([](emulation::TrackerFirmware& f) {
    f.memory.address = "203.0.113.9";
    f.memory.periodSend = 600;
    f.memory.password = "pw      ";
    f.memory.byTime = false;
  });
  auto context = Context();
  const transfer::Outcome read = transfer::ReadConfiguration(context);
  ASSERT_EQ(read.end, transfer::Outcome::End::Completed);
  // A copy of its own, kept unchanged to the end of the test as the value that the last read must
  // equal.
  const transfer::TrackerConfig found = read.config;
  EXPECT_EQ(found.Text(Field::ServerAddress), "203.0.113.9");
  EXPECT_EQ(found.Value(tracker::SettingOf(Field::SendPeriod)), "600");
  EXPECT_EQ(found.Selected(transfer::Choice::RecordMethod), 1);
  EXPECT_FALSE(found.Has(tracker::SettingOf(Field::SerialNumber))) << "the tracker's own, not read";
  EXPECT_EQ(read.inputsApply, std::optional<bool>(true));
  // Each step's answer is shown as it comes, then the end.
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().kind, transfer::Event::Kind::Read);
  EXPECT_EQ(transfer::MessageOf(events.back()), "Данные успешно считаны из устройства");

  // Somebody changes the tracker; the value read before is written back.
  tracker->Update([](emulation::TrackerFirmware& f) {
    f.memory.address = "198.51.100.1";
    f.memory.periodSend = 5;
    f.memory.byTime = true;
  });
  transfer::TrackerConfig config = found;
  // A read does not bring the serial number, and a configuration without one would be refused, so
  // it is added to the copy and not to the value found.
  config.SetText(Field::SerialNumber, "00345");
  config.SetText(Field::ServerPassword, "pw");  // as typed: the tracker keeps it padded
  events.clear();
  const transfer::Outcome write = transfer::WriteConfiguration(context, config, nullptr);
  ASSERT_EQ(write.end, transfer::Outcome::End::Completed);
  EXPECT_EQ(events.back().kind, transfer::Event::Kind::Written);
  // The row is optional, so it is checked before it is dereferenced below.
  ASSERT_TRUE(write.row);
  EXPECT_EQ((*write.row)["IP"], "203.0.113.9");
  EXPECT_EQ(write.config.Text(Field::ServerPassword), "pw      ") << "as sent, padded";

  // Compares the whole configuration at once. The password was written as "pw" and still equals
  // the padded one found first, because the write pads it to the same eight characters.
  EXPECT_EQ(transfer::ReadConfiguration(context).config, found);
}

TEST_F(Core, ARefusedConfigurationSaysWhyOnceAndSendsNothing) {
  using Reason = transfer::Refusal::Reason;
  // The last three members have defaults, so rows about the PIN, password, serial number or period
  // can leave them out and get a valid server.
  struct Case {
    const char* pin;
    const char* password;
    const char* serial;
    const char* period;
    Reason reason;
    bool incomplete;
    const char* ip = "198.51.100.7";
    const char* port = "2225";
    transfer::Field refused = transfer::Field::Pin;  // NotOfKind: the field named
  };
  using transfer::Field;
  for (const Case& c : std::vector<Case>{
           {"12", "", "00345", "30", Reason::NoPinNorPassword, true},
           {"12", "pw", "00345", "30", Reason::NoPin, true},
           {"1234", "", "00345", "30", Reason::NoPassword, true},
           {"1234", "pw", "-----", "30", Reason::NoTracker, false},
           {"1234", "pw", "00345", "3x", Reason::NotOfKind, false, "198.51.100.7", "2225",
            Field::RecordPeriod},
           {"1234", "pw$", "00345", "30", Reason::Character, false},
           // What the PIN's field would never have let be typed, from wherever it came.
           {"12345", "pw", "00345", "30", Reason::NotTypeable, false},
           {"abcd", "pw", "00345", "30", Reason::NotTypeable, false},
           // A server that is no server: the tracker would take it and never report.
           {"1234", "pw", "00345", "30", Reason::NotOfKind, false, "", "2225",
            Field::ServerAddress},
           {"1234", "pw", "00345", "30", Reason::NotOfKind, false, "not an ip!", "2225",
            Field::ServerAddress},
           {"1234", "pw", "00345", "30", Reason::NotOfKind, false, "=1+2", "2225",
            Field::ServerAddress},
           {"1234", "pw", "00345", "30", Reason::NotOfKind, false, "198.51.100.300", "2225",
            Field::ServerAddress},
           {"1234", "pw", "00345", "30", Reason::NotOfKind, false, "1.2.3", "2225",
            Field::ServerAddress},
           {"1234", "pw", "00345", "30", Reason::NotOfKind, false, "-gps.example", "2225",
            Field::ServerAddress},
           {"1234", "pw", "00345", "30", Reason::NotOfKind, false, "gps..example", "2225",
            Field::ServerAddress},
           {"1234", "pw", "00345", "30", Reason::NotOfKind, false, "198.51.100.7", "",
            Field::ServerPort},
           {"1234", "pw", "00345", "30", Reason::NotOfKind, false, "198.51.100.7", "2225ab",
            Field::ServerPort},
           {"1234", "pw", "00345", "30", Reason::NotOfKind, false, "198.51.100.7", "99999",
            Field::ServerPort},
           {"1234", "pw", "00345", "30", Reason::NotOfKind, false, "198.51.100.7", "0",
            Field::ServerPort},
           {"1234", "pw", "00345", "30", Reason::NotOfKind, false, "198.51.100.7", "+80",
            Field::ServerPort},
       }) {
    SCOPED_TRACE(std::string(c.pin) + "/" + c.password + "/" + c.serial + "/" + c.period + "/" +
                 c.ip + "/" + c.port);
    transfer::TrackerConfig config;
    config.SetText(transfer::Field::Pin, c.pin);
    config.SetText(transfer::Field::ServerPassword, c.password);
    config.SetText(transfer::Field::SerialNumber, c.serial);
    config.SetText(transfer::Field::RecordPeriod, c.period);
    config.SetText(transfer::Field::SendPeriod, "120");
    config.SetText(transfer::Field::ServerAddress, c.ip);
    config.SetText(transfer::Field::ServerPort, c.port);
    events.clear();
    tracker->ClearLog();
    auto context = Context();
    const transfer::Outcome write = transfer::WriteConfiguration(context, config, nullptr);
    EXPECT_EQ(write.end, transfer::Outcome::End::Refused);
    ASSERT_TRUE(write.refusal);
    EXPECT_EQ(write.refusal->reason, c.reason);
    // True for the three reasons about a missing PIN or password, the same cases in which the
    // window disables its button.
    EXPECT_EQ(write.refusal->Incomplete(), c.incomplete);
    // Exactly one event: the refusal is reported once, and no step has started before it.
    EXPECT_EQ(Kinds(), std::vector<transfer::Event::Kind>{transfer::Event::Kind::Refused});
    // The check called on its own must give the same reason as the write, so a caller can ask
    // first and get the answer the write would give.
    EXPECT_EQ(transfer::CheckConfiguration(config).refusal->reason, c.reason);
    if (c.reason == Reason::NotOfKind) {
      // Compares addresses: the refusal points at the setting's own entry, the one SettingOf
      // returns, and not at a copy.
      EXPECT_EQ(write.refusal->setting, &tracker::SettingOf(c.refused));
    }
    EXPECT_TRUE(tracker->Commands().empty());
  }
  // What a server's address and port may be.
  for (const char* ip : {"198.51.100.7", "0.0.0.0", "gps.example.org", "gps-1", "localhost",
                         "a1.b2.example", "xn--e1afmkfd.xn--p1ai"}) {
    EXPECT_TRUE(tracker::OfKind(tracker::SettingOf(Field::ServerAddress), ip)) << ip;
  }
  // Both ends of the range, 1 and 65535, and a leading zero, which does not make the port invalid.
  for (const char* port : {"1", "2225", "65535", "08080"}) {
    EXPECT_TRUE(tracker::OfKind(tracker::SettingOf(Field::ServerPort), port)) << port;
  }
}

}  // namespace
