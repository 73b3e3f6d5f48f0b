// Start-up, device-change dispatch, the width toggle, the link, the error
// box and the status line.

#include <QDesktopServices>
#include <QDir>
#include <QLabel>
#include <QUrl>
#include <stdexcept>

#include "Application.h"
#include "Constants.h"
#include "FormFixture.h"
#include "IniPath.h"
#include "PaintRecorder.h"
#include "Procedures.h"
#include "RegisterView.h"
#include "SettingsPlace.h"
#include "StatusLine.h"
#include "StatusLineFit.h"
#include "TempDir.h"

namespace {

TEST(IniPath, TakesTheExtensionFromTheFileNameOnly) {
  const std::pair<const char*, const char*> cases[] = {
      {"/opt/tools/setup.exe", "/opt/tools/setup.ini"},
      {"/opt/tools/vad-orador", "/opt/tools/vad-orador.ini"},
      {"/opt/my.tools/vad-orador", "/opt/my.tools/vad-orador.ini"},
      {"/opt/my.tools/setup.bin", "/opt/my.tools/setup.ini"},
      {"/opt/tools/a.b.c", "/opt/tools/a.b.ini"},
      {"vad-orador", "vad-orador.ini"},
  };
  // Only a dot after the last slash starts an extension: the one in "my.tools" is left alone, and
  // "a.b.c" loses just ".c".
  for (const auto& [exe, ini] : cases) EXPECT_EQ(app::IniPathFor(exe), ini) << exe;
}

TEST(IniPath, AnInstalledProgramKeepsItsSettingsInTheUsersFolder) {
  // The arguments are the program's path, whether its folder may be written, XDG_CONFIG_HOME and
  // the home folder. A writable folder keeps the file beside the program; otherwise the
  // configuration folder is used, or .config under home when that variable is missing.
  EXPECT_EQ(app::SettingsPathFor("/opt/vad/vad-orador", true, "/x", "/home/u"),
            "/opt/vad/vad-orador.ini");
  EXPECT_EQ(app::SettingsPathFor("/usr/bin/vad-orador", false, "/home/u/cfg", "/home/u"),
            "/home/u/cfg/vad-orador/vad-orador.ini");
  EXPECT_EQ(app::SettingsPathFor("/usr/bin/vad-orador", false, nullptr, "/home/u"),
            "/home/u/.config/vad-orador/vad-orador.ini");
  EXPECT_EQ(app::SettingsPathFor("/usr/bin/vad-orador", false, "relative", "/home/u"),
            "/home/u/.config/vad-orador/vad-orador.ini")
      << "a relative XDG_CONFIG_HOME is ignored";
  // Being writable is not enough: for a program in /usr/bin the answer is the same as if it were
  // not.
  EXPECT_EQ(app::SettingsPathFor("/usr/bin/vad-orador", true, nullptr, "/root"),
            "/root/.config/vad-orador/vad-orador.ini")
      << "root may write /usr/bin, but nothing of ours is left there";
}

// Paths shown to the user are written as the system writes them: with "\\"
// on Windows (Qt's own, and its file dialog's, have "/" on every system).
TEST(IniPath, TheSettingsFileIsNamedAsTheSystemNamesPaths) {
  const QString path = QString::fromStdString(app::DefaultSettingsPath());
  // Converting a path that is already in the system's form changes nothing, so equality proves the
  // form.
  EXPECT_EQ(path, QDir::toNativeSeparators(path));
  EXPECT_TRUE(path.endsWith("window_test.ini")) << path.toStdString();
}

using Lifecycle = FormTest;

TEST_F(Lifecycle, ARegisterChosenInTheDialogIsShownAsTheSystemNamesPaths) {
  TempDir dir;
  const QString chosen = QString::fromStdString(dir.Folder()) + "fleet.dbf";
  // Stands in for the file dialog and hands back forward slashes, as Qt does.
  chooseRegisterFile = [&](const QString&) { return QDir::fromNativeSeparators(chosen); };
  // SetUp has already built a window without this chooser. Create() copies the function into the
  // services, so it must be assigned first and the window built anew.
  Create(true);
  form->BrowseClick();
  EXPECT_EQ(ui().LastBases->currentText(), QDir::toNativeSeparators(chosen));
  // The test never writes this file, so its presence shows that choosing a missing register
  // creates it.
  EXPECT_TRUE(std::filesystem::exists(dir / "fleet.dbf"));
}

TEST_F(Lifecycle, EachDeviceChangeRunsOneScan) {
  // Delivers what start-up may have left in the queue, so that the count begins at one known scan.
  QCoreApplication::sendPostedEvents(form.get());
  EXPECT_EQ(usb.countCalls, 1) << "the start-up scan";
  QCoreApplication::postEvent(form.get(), new QEvent(TVezIdozForm::DeviceChangeEvent()));
  QCoreApplication::postEvent(form.get(), new QEvent(TVezIdozForm::DeviceChangeEvent()));
  // An ordinary user event must start no scan. One scan at start and two device changes make
  // three, which also shows that two waiting changes are not merged into one.
  QCoreApplication::postEvent(form.get(), new QEvent(QEvent::User));
  QCoreApplication::sendPostedEvents(form.get());
  EXPECT_EQ(usb.countCalls, 3);
}

TEST_F(Lifecycle, ToggleWidensAndNarrowsKeepingTheLeftEdge) {
  const int left = form->x();
  // Out of the narrow window's sight, the register view is not even laid out.
  EXPECT_FALSE(ui().DBGrid1->isVisibleTo(form.get()));
  EXPECT_FALSE(ui().DBNavigator1->isVisibleTo(form.get()));
  // The model is attached when the window is widened, as the check after the first toggle shows.
  EXPECT_EQ(ui().DBGrid1->model(), nullptr);
  form->ButtonTogClick();
  EXPECT_EQ(form->size(), QSize(800, 508));
  EXPECT_EQ(ui().ButtonTog->text(), "<<");
  EXPECT_TRUE(form->Expanded);
  // Visibility alone would not show a grid cut off at the edge, so its rectangle must lie inside
  // the widened window.
  EXPECT_TRUE(form->rect().contains(ui().DBGrid1->geometry()));
  EXPECT_TRUE(ui().DBGrid1->isVisibleTo(form.get()));
  EXPECT_TRUE(ui().DBNavigator1->isVisibleTo(form.get()));
  EXPECT_EQ(ui().DBGrid1->model(), &form->Navigator().Model());
  form->ButtonTogClick();
  EXPECT_EQ(form->size(), QSize(292, 508));
  EXPECT_EQ(ui().ButtonTog->text(), ">>");
  EXPECT_FALSE(form->Expanded);
  EXPECT_FALSE(ui().DBGrid1->isVisibleTo(form.get()));
  // Compared after both toggles, so neither resize may have moved the window sideways.
  EXPECT_EQ(form->x(), left);
}

// Qt calls the URL handler's slot by its name, which needs the meta-object and so the .moc include
// at the end of the file.
class UrlRecorder : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> opened;
 public slots:
  void open(const QUrl& url) { opened << url; }
};

TEST_F(Lifecycle, LinkOpensTheAddressAndHighlightsUnderTheMouse) {
  UrlRecorder recorder;
  QDesktopServices::setUrlHandler("http", &recorder, "open");
  QTest::mouseClick(ui().Link, Qt::LeftButton);
  // The handler is registered for the whole application, so it is taken out before the recorder
  // goes out of scope and before other tests run.
  QDesktopServices::unsetUrlHandler("http");
  // An ASSERT, because the next line reads the first element and must not run on an empty list.
  ASSERT_EQ(recorder.opened.size(), 1);
  EXPECT_EQ(recorder.opened.front().host(), "example.org");

  const QColor hotTrack = ui().Link->palette().color(QPalette::WindowText);
  // The handlers are called directly, so the result does not depend on where the real pointer is.
  form->LinkMouseEnter(ui().Link);
  EXPECT_EQ(ui().Link->palette().color(QPalette::WindowText), QColor(0, 0, 255));
  EXPECT_TRUE(ui().Link->font().underline());
  form->LinkMouseLeave(ui().Link);
  EXPECT_EQ(ui().Link->palette().color(QPalette::WindowText), hotTrack);
  EXPECT_NE(hotTrack, QColor(0, 0, 255)) << "hovering must show in the colour too";
  EXPECT_FALSE(ui().Link->font().underline());
}

TEST_F(Lifecycle, TheWindowShowsTheDesktopEntrysIcon) {
  // Polls rather than reading once, so an icon that is set a little after the window is shown
  // still passes.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !form->windowIcon().isNull(); }));
  const QIcon icon = form->windowIcon();
  // Points inside each shape of packaging/vad-orador.svg, on its 64-unit canvas.
  const struct {
    int x, y;
    QColor colour;
  } points[] = {
      {10, 50, QColor("#2f5d8a")}, {20, 30, QColor("#dce8f4")},     {18, 47, QColor("#f2c14e")},
      {28, 47, QColor("#7fc97f")}, {40, 10, QColor("#2f5d8a")},     {48, 52, QColor("#d94841")},
      {48, 40, QColor("#ffffff")}, {2, 2, QColor(Qt::transparent)},
  };
  for (const int size : {32, 64}) {
    const QImage image = icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
    // An icon may return a smaller pixmap than asked for; stopping here keeps the points below
    // inside the image.
    ASSERT_EQ(image.size(), QSize(size, size));
    for (const auto& point : points) {
      if (size < 64 && point.x == 40) continue;  // the antenna is thinner than a pixel there
      // Scales the 64-unit canvas to the icon's size, rounding down: at 32 pixels the point 28,47
      // is read at 14,23.
      const QColor seen = image.pixelColor(point.x * size / 64, point.y * size / 64);
      EXPECT_EQ(seen.rgba(), point.colour.rgba())
          << size << " px at " << point.x << "," << point.y << ": "
          << seen.name(QColor::HexArgb).toStdString();
    }
  }
}

// Throws from its event handler, as a last resort for the application object.
class Thrower : public QObject {
 public:
  bool event(QEvent* event) override {
    // An int is not derived from std::exception, so there is no message to take from it.
    if (event->type() == QEvent::User) throw 42;
    return QObject::event(event);
  }
};

TEST_F(Lifecycle, AnErrorLeavingAHandlerIsShownAndTheWindowRunsOn) {
  QStringList shown;
  Application::SetErrorBox([&](const QString& text) { shown << text; });
  TempDir dir;
  WriteFile(dir / "notes.dbf", "not a table");
  ui().LastBases->setEditText(QString::fromStdString(dir / "notes.dbf"));
  // Setting the text is not a choice; this signal is what makes the window open the named file.
  // The file exists but is no table, so opening it throws.
  emit ui().LastBases->picked();  // the handler's error

  Thrower thrower;
  QEvent event(QEvent::User);
  // Delivered at once on this call stack, so the exception has to be caught between here and the
  // handler, or it would end the test.
  QCoreApplication::sendEvent(&thrower, &event);  // not an error object: an empty text
  // The box's function refers to the local list, so it is removed before the ASSERT below, which
  // may leave the test early.
  Application::SetErrorBox({});

  ASSERT_EQ(shown.size(), 2);
  EXPECT_TRUE(shown[0].contains(QString::fromStdString(dir / "notes.dbf")))
      << shown[0].toStdString();
  EXPECT_EQ(shown[1], QString());
  EXPECT_TRUE(form->isVisible());
  // A working toggle after two errors shows that the window still reacts.
  form->ButtonTogClick();
  EXPECT_EQ(form->width(), 800);
}

TEST_F(Lifecycle, StatusLineKeepsColourAndSizeApartFromText) {
  app::StatusLine& line = form->Status();
  EXPECT_EQ(line.Text(), "");
  EXPECT_EQ(line.PointSize(), 16);
  EXPECT_EQ(line.Color(), app::StatusColor::WindowText);
  EXPECT_EQ(ui().CommandInfo->palette().color(QPalette::WindowText),
            QApplication::palette().color(QPalette::WindowText));

  // Set once and followed by two texts: the colour must belong to the line and not be reset by the
  // next text.
  line.SetColor(app::StatusColor::Red);
  line.ShowText("first");
  // ShowText takes the tracker's Windows-1251 bytes, whereas ShowMessage in the tests below is
  // given UTF-8.
  line.ShowText("\xCE\xF8\xE8\xE1\xEA\xE0");  // Windows-1251
  EXPECT_EQ(ui().CommandInfo->text(), QString::fromUtf8("Ошибка"));
  EXPECT_EQ(ui().CommandInfo->palette().color(QPalette::WindowText), QColor(255, 0, 0));
  line.SetPointSize(12);
  line.SetColor(app::StatusColor::Black);
  line.ShowText("next");
  EXPECT_EQ(ui().CommandInfo->palette().color(QPalette::WindowText), QColor(0, 0, 0));
  EXPECT_EQ(ui().CommandInfo->font().pointSize(), 12);
  EXPECT_EQ(line.Text(), "next");

  // A tracker's reply is shown as the characters it holds, never as markup:
  // as wide as the plain text, where markup would show a bold "OK".
  line.ShowText("<b>OK<");
  const QFontMetrics metrics(ui().CommandInfo->font());
  // The label's hint includes its margin on both sides, so that is taken off before comparing. Two
  // pixels are allowed for rounding.
  EXPECT_NEAR(ui().CommandInfo->sizeHint().width() - 2 * ui().CommandInfo->margin(),
              metrics.horizontalAdvance("<b>OK<"), 2);
}

// Every message the procedures can show, at the size it is shown in: each
// must be read whole inside the window.
TEST_F(Lifecycle, EveryMessageOfTheStatusLineCanBeReadWhole) {
  using transfer::Event;
  // Each text is kept with the point size it is shown at, because whether it fits depends on both.
  std::vector<std::pair<std::string, int>> messages;
  auto add = [&messages](const Event& event, int points = app::kStatusInitialPoints) {
    messages.emplace_back(transfer::MessageOf(event), points);
  };
  for (int step = 0; step < static_cast<int>(std::size(tracker::kReadSteps)); ++step) {
    add({.kind = Event::Kind::StepFailed, .step = step});
  }
  for (int step = 0; step < static_cast<int>(std::size(tracker::kWriteSteps)); ++step) {
    // A step with no failure text has no message to measure.
    if (tracker::kWriteSteps[step].failure == nullptr) continue;
    add({.kind = Event::Kind::StepFailed, .write = true, .step = step});
  }
  // The server's refusal, with the tracker's six-character answer.
  {
    const Event refusal{.kind = Event::Kind::StepFailed,
                        .write = true,
                        .step = tracker::kWriteServer,
                        .text = "XXXXXX"};
    messages.emplace_back(transfer::MessageOf(refusal) + "XXXXXX", app::kStatusInitialPoints);
  }
  for (const Event::Kind kind : {Event::Kind::NotOpened, Event::Kind::UnknownVersion,
                                 Event::Kind::Read, Event::Kind::Written}) {
    add({.kind = kind});
  }
  // The only event here measured at the small size; the others use the line's initial one.
  add({.kind = Event::Kind::Read, .notConfigured = true}, app::kStatusSmallPoints);
  using Reason = transfer::Refusal::Reason;
  for (const tracker::Setting& setting : tracker::kSettings) {
    if (*setting.label == '\0') continue;  // no field of the window: never refused
    for (const Reason reason :
         {Reason::NoPinNorPassword, Reason::NoPin, Reason::NoPassword, Reason::NoTracker,
          Reason::NotOfKind, Reason::PasswordTooLong, Reason::Character}) {
      // Without its own text for this reason the setting has no such refusal to show.
      if (reason == Reason::NotOfKind && setting.notOfKind == nullptr) continue;
      for (const char character : {'$', '\0'}) {
        add({.kind = Event::Kind::Refused,
             .refusal = transfer::Refusal{reason, &setting, character}});
      }
    }
  }
  // What a field would not have let be typed, each way it can be said.
  for (const tracker::Setting& setting : tracker::kSettings) {
    if (*setting.label == '\0') continue;
    // A slash, a letter and a number one digit over the limit: a limit of 4 gives "11111". Each is
    // tried under both rules, since the same value may be refused by one and pass the other.
    for (const std::string& typed :
         {std::string("/"), std::string("a"),
          std::string(static_cast<std::size_t>(setting.maxTyped) + 1, '1')}) {
      for (const tracker::Rule rule : {tracker::Rule::Typed, tracker::Rule::Written}) {
        // An accepted value yields no text and adds nothing to the list.
        if (const auto problem = tracker::ValueProblem(setting, typed, rule)) {
          messages.emplace_back(*problem, app::kStatusInitialPoints);
        }
      }
    }
  }
  // Both functions take the same argument, so one loop serves them through a pointer. The long
  // numbers make for long texts.
  for (const auto message : {&TVezIdozForm::SharedPhoneMessage, &TVezIdozForm::NotWrittenMessage})
    messages.emplace_back(message({{"99999", 999999}}), app::kStatusSmallPoints);

  app::StatusLine& status = form->Status();
  for (const auto& [message, points] : messages) {
    // The line keeps its size from one message to the next, so it is set anew for each.
    status.SetPointSize(points);
    status.ShowMessage(message);
    // An empty result means the text can be read whole; otherwise the returned words say what is
    // wrong and appear in the failure.
    EXPECT_EQ(StatusLineProblem(ui().CommandInfo, ui().Link, app::kClientHeight), "")
        << points << " points";
  }
}

TEST(Translations, QtsOwnTextsAreRussian) {
  // The edit boxes' menu and the file dialog take their texts from Qt.
  EXPECT_EQ(QCoreApplication::translate("QLineEdit", "&Undo"),
            QString::fromUtf8("&Отменить действие"));
  // translate() returns the source text when no translation is loaded, so any difference shows
  // that the file dialog's texts were found.
  EXPECT_NE(QCoreApplication::translate("QFileDialog", "Save As"), "Save As");
}

TEST_F(Lifecycle, TheStatusLineIsPaintedOnceWithItsNewColourSizeAndText) {
  app::StatusLine& status = form->Status();
  status.SetColor(app::StatusColor::Black);
  status.ShowText("SET_OK");
  // Paints the first message before the recorder is attached, so that it sees only what follows.
  QCoreApplication::processEvents();
  PaintRecorder recorder(ui().CommandInfo);
  // The three changes are made with no event processing between them, so they have to arrive in
  // one state. A repaint forced by any single setter would be recorded with the old text or size.
  status.SetColor(app::StatusColor::Red);
  status.SetPointSize(app::kStatusSmallPoints);
  status.ShowMessage("Ошибка установки телефонного номера");
  QCoreApplication::processEvents();
  // Without at least one paint the loop would pass having checked nothing.
  ASSERT_FALSE(recorder.seen.isEmpty());
  for (const QString& paint : recorder.seen) {
    // Each record holds text, colour and point size, so a paint that mixes old and new values
    // fails here.
    EXPECT_EQ(paint, QString::fromUtf8("Ошибка установки телефонного номера/#ff0000/12"));
  }
}

}  // namespace

#include "LifecycleTest.moc"
