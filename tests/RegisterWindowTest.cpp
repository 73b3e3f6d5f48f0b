// Choosing and opening registers from the window, the settings the window
// loads and saves, and the register view.

#include <sys/stat.h>
#include <unistd.h>

#include <QHeaderView>
#include <QLineEdit>
#include <QPaintEvent>
#include <QTableView>
#include <QToolButton>
#include <sstream>

#include "Application.h"
#include "Cp1251Text.h"
#include "FormFixture.h"
#include "IniFile.h"
#include "LittleEndian.h"
#include "Register.h"
#include "RegisterFixture.h"
#include "RegisterView.h"
#include "TempDir.h"

namespace {

class RegisterWindow : public FormTest {
 protected:
  // Each test writes its settings first. Error boxes are recorded: one
  // shown for real would wait for a click that never comes.
  void SetUp() override {
    Application::SetErrorBox([this](const QString& text) { boxes << text; });
  }
  void TearDown() override { Application::SetErrorBox({}); }

  void Start(const std::string& ini = {}) {
    iniPath = dir / "vad-orador.ini";
    if (!ini.empty()) WriteFile(iniPath, ini);
    Create(true);
    form->ButtonTogClick();  // the register in view
  }

  void Choose(const QString& path) {
    ui().LastBases->setEditText(path);
    form->LastBasesExit();
  }

  QStringList Entries() const {
    QStringList entries;
    for (int i = 0; i < ui().LastBases->count(); ++i) entries << ui().LastBases->itemText(i);
    return entries;
  }

  QString Status() const { return ui().CommandInfo->text(); }
  QString In(const char* name) const { return QString::fromStdString(dir / name); }

  TempDir dir;
  QStringList boxes;  // error boxes, where a test records them
};

TEST_F(RegisterWindow, ATypedPathIsRememberedCreatedAndOpened) {
  Start();
  Choose(In("cars"));
  EXPECT_EQ(Entries(), QStringList{In("cars")});
  EXPECT_EQ(ui().LastBases->SelectedIndex(), 0);
  EXPECT_TRUE(std::filesystem::exists(dir / "cars.dbf"));
  EXPECT_TRUE(std::filesystem::exists(dir / "cars-srv.DBF"));
  EXPECT_TRUE(form->Register.Main().Active());
  EXPECT_TRUE(form->Register.Short().Active());
  EXPECT_EQ(Status(), QString::fromUtf8("Файл базы данных cars.dbf открыт"));

  // The same path in other ASCII letter case is the same entry, but the
  // tables take their names from what was typed.
  Choose(In("CARS.DBF"));
  EXPECT_EQ(Entries(), (QStringList{In("cars"), In("CARS.DBF")}));
  Choose(In("cars.dbf"));
  EXPECT_EQ(Entries().size(), 2);
  EXPECT_EQ(ui().LastBases->SelectedIndex(), 1);
  Choose(In("CARS"));
  EXPECT_EQ(ui().LastBases->SelectedIndex(), 0);
  EXPECT_EQ(form->Register.Main().TableName(), "CARS.dbf");
  EXPECT_EQ(form->Register.Main().FilePath(), dir / "cars.dbf")
      << "the existing file, not a new one";

  // Cyrillic letters must match exactly.
  Choose(In("авто"));
  Choose(In("АВТО"));
  EXPECT_EQ(Entries().size(), 4);
}

TEST_F(RegisterWindow, TheStatusNamesTheFileAsTheFileSystemGivesIt) {
  Start();
  Choose(In("車両.dbf"));  // no Windows-1251 byte for these
  EXPECT_EQ(Status(), QString::fromUtf8("Файл базы данных 車両.dbf открыт"));
  EXPECT_TRUE(std::filesystem::exists(dir / "車両-srv.DBF"));
  // A long name as it stands, never shortened: the line cuts what does not fit.
  const std::string longName = std::string(120, 'r') + ".dbf";
  Choose(In(longName.c_str()));
  EXPECT_EQ(Status(), QString::fromStdString("Файл базы данных " + longName + " открыт"));
}

TEST_F(RegisterWindow, LeavingTheBoxReopensOnTheLastRow) {
  Start();
  Choose(In("cars"));
  for (const char* serial : {"00001", "00002", "00003"}) {
    reg::TrackerRow row;
    row["SERNUM"] = serial;
    form->Register.Store(row);
  }
  form->Register.Main().First();
  ui().LastBases->setFocus();
  ui().Edit6->setFocus();  // focus leaves the box
  EXPECT_EQ(Entries().size(), 1);
  EXPECT_EQ(form->Register.Main().Row(), 2);
  EXPECT_EQ(ui().DBGrid1->currentIndex().row(), 2);
}

TEST_F(RegisterWindow, AFileThatIsNoTableIsReportedAndKept) {
  Start();
  WriteFile(dir / "notes.dbf", "not a table");
  ui().LastBases->setEditText(In("notes.dbf"));
  EXPECT_THROW(form->LastBasesExit(), reg::TableError);
  EXPECT_EQ(Status(), "") << "never said to be open";
  EXPECT_FALSE(form->Register.Main().Active());
  EXPECT_FALSE(std::filesystem::exists(dir / "notes-srv.DBF"));
  EXPECT_EQ(ReadFile(dir / "notes.dbf"), "not a table");
}

TEST_F(RegisterWindow, BrowseOpensTheChosenFileAndCancelChangesNothing) {
  QStringList asked;
  QString answer;
  chooseRegisterFile = [&](const QString& initial) {
    asked << initial;
    return answer;
  };
  Start();
  Choose(In("first"));
  answer = "";
  form->BrowseClick();
  EXPECT_EQ(Entries(), QStringList{In("first")});
  EXPECT_EQ(ui().LastBases->currentText(), In("first"));

  answer = In("picked.dbf");
  form->BrowseClick();
  EXPECT_EQ(Entries(), (QStringList{In("first"), In("picked.dbf")}));
  EXPECT_TRUE(std::filesystem::exists(dir / "picked.dbf"));
  form->BrowseClick();
  EXPECT_EQ(asked, (QStringList{"", "", In("picked.dbf")}));
}

TEST_F(RegisterWindow, TheRecentListKeepsTheLastThousand) {
  Start();
  for (int i = 0; i < 1000; ++i) ui().LastBases->addItem(QString("/r/%1").arg(i));
  Choose(In("newest"));
  EXPECT_EQ(ui().LastBases->count(), 1000);
  EXPECT_EQ(ui().LastBases->itemText(0), "/r/1");
  EXPECT_EQ(ui().LastBases->itemText(999), In("newest"));
  EXPECT_EQ(ui().LastBases->SelectedIndex(), 999);
}

TEST_F(RegisterWindow, NoSettingsFileGivesTheDefaults) {
  Start();
  EXPECT_EQ(ui().ip->text(), "192.0.2.1");
  EXPECT_EQ(ui().port->text(), "2225");
  EXPECT_EQ(ui().Edit2->text(), "120");
  EXPECT_EQ(ui().Edit1->text(), "5");
  EXPECT_EQ(ui().Apn->text(), "");
  EXPECT_EQ(ui().OperatorList->SelectedIndex(), 4);
  EXPECT_EQ(ui().InputBox1->SelectedIndex(), 0);
  EXPECT_FALSE(ui().SMS1->isChecked());
  EXPECT_EQ(ui().LastBases->count(), 0);
  EXPECT_FALSE(form->Register.Main().Active());
  EXPECT_EQ(Status(), "");
  EXPECT_TRUE(ui().Button5->isEnabled());
}

TEST_F(RegisterWindow, StoredSettingsFillTheWindowAndGoBackUnchanged) {
  const std::string recent = dir / "reg";
  Start(
      "[APN]\nApnDef=my.custom.apn\nUserDef=me\n[NET]\nOperator=1\nUSSD=*111#\n"
      "[SERVER]\nServPassDef=pw\n[DEVICE]\nSMS1=2\nInputBox2=1\nPeriodDef=abc\n"
      "[FILE]\nNumLast=3\nLast000=" +
      recent + "\nLastIndex=0\n");
  EXPECT_EQ(ui().Apn->text(), "internet.beeline.ru") << "the operator's preset";
  EXPECT_EQ(ui().User->text(), "quorvex");
  EXPECT_EQ(form->ApnText, "my.custom.apn");
  EXPECT_EQ(ui().OperatorList->SelectedIndex(), 1);
  // 2 is no state of a tick: its default, and said with its line.
  EXPECT_FALSE(ui().SMS1->isChecked());
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_TRUE(boxes.front().contains("строка 10: [DEVICE] SMS1=2: ожидается 0 или 1"))
      << boxes.front().toStdString();
  EXPECT_EQ(ui().InputBox2->SelectedIndex(), 1);
  EXPECT_EQ(ui().Edit1->text(), "abc") << "the file's text is not filtered";
  EXPECT_FALSE(ui().Button5->isEnabled()) << "a stored password with an empty PIN";
  EXPECT_EQ(Entries(), (QStringList{QString::fromStdString(recent), "", ""}));
  EXPECT_TRUE(form->Register.Main().Active());
  EXPECT_EQ(Status(), QString::fromUtf8("Файл базы данных reg.dbf открыт"));

  form->FormDestroy();
  EXPECT_FALSE(form->Register.Main().Active());
  const settings::IniFile saved(iniPath);
  EXPECT_EQ(saved.ReadString("APN", "ApnDef", ""), "my.custom.apn");
  EXPECT_EQ(saved.ReadString("APN", "UserDef", ""), "me");
  EXPECT_EQ(saved.ReadString("NET", "USSD", ""), "*111#");
  EXPECT_EQ(saved.ReadString("DEVICE", "SMS1", ""), "0");
  EXPECT_EQ(saved.ReadString("DEVICE", "InputBox2", ""), "1");
  EXPECT_EQ(saved.ReadString("FILE", "NumLast", ""), "3");
  EXPECT_EQ(saved.ReadString("FILE", "Last001", "?"), "");
  EXPECT_EQ(saved.ReadString("FILE", "LastIndex", ""), "0");
  EXPECT_EQ(saved.ReadString("NET", "Operator", ""), "1");
  EXPECT_EQ(saved.ReadString("SERVER", "IP", ""), "192.0.2.1");
}

TEST_F(RegisterWindow, ANewSettingsFileListsItsKeysInTheOrderTheyAreSaved) {
  Start();
  form->FormDestroy();
  std::istringstream saved(ReadFile(iniPath));
  std::string keys;
  for (std::string line; std::getline(saved, line);) {
    if (!line.empty()) keys += (line.front() == '[' ? "\n" : " ") + line.substr(0, line.find('='));
  }
  EXPECT_EQ(keys,
            "\n[APN] ApnDef UserDef PasswordDef"
            "\n[SERVER] ServPassDef IP Port"
            "\n[DEVICE] PeriodSendDef PeriodDef SMS1 SMS2 GPRS1 GPRS2 InputBox1 InputBox2 TelNum1 "
            "TelNum2"
            "\n[FILE] NumLast LastIndex"
            "\n[NET] Operator USSD");
}

// A number that is not exactly one of its key's values takes the key's
// default, and the window says which, with their lines, once: nothing is
// saved back that the companion would refuse.
TEST_F(RegisterWindow, ValuesNotExactlyTheirKeysGiveTheDefaultsAndAreSaid) {
  Start("[FILE]\nNumLast=1\nLast000=" + (dir / "a") +
        "\nLastIndex=7\n[NET]\nOperator=9\n[DEVICE]\nInputBox1=5\nInputBox2=0x1\nSMS2=\n"
        "GPRS1=\xEF\xBC\x91\nGPRS2=1e9\nPeriodDef=1\t5\n[SERVER]\nPort=+2225\n");
  EXPECT_EQ(ui().OperatorList->SelectedIndex(), 4);
  EXPECT_EQ(ui().InputBox1->SelectedIndex(), 0);
  EXPECT_EQ(ui().InputBox2->SelectedIndex(), 0);
  EXPECT_FALSE(ui().GPRS1->isChecked());
  EXPECT_EQ(ui().Edit1->text(), "5") << "a tab inside: not cut, the default";
  EXPECT_EQ(ui().port->text(), "+2225") << "a text field: the entry check judges it";
  EXPECT_EQ(ui().LastBases->SelectedIndex(), 0) << "the default: the first recent register";
  ASSERT_EQ(boxes.size(), 1) << boxes.join("|").toStdString();
  for (const char* said :
       {"строка 4: [FILE] LastIndex=7: ожидается -1 или 0",
        "строка 6: [NET] Operator=9: ожидается целое число от 0 до 4",
        "строка 8: [DEVICE] InputBox1=5: ожидается целое число от -1 до 1",
        "[DEVICE] InputBox2=0x1", "[DEVICE] SMS2=: ожидается 0 или 1", "[DEVICE] GPRS1=１",
        "[DEVICE] GPRS2=1e9", "строка 13: [DEVICE] PeriodDef=1…: внутри значения управляющий"}) {
    EXPECT_TRUE(boxes.front().contains(QString::fromUtf8(said))) << said << "\n"
                                                                 << boxes.front().toStdString();
  }
  form->FormDestroy();
  const settings::IniFile saved(iniPath);
  EXPECT_EQ(saved.ReadString("NET", "Operator", ""), "4");
  EXPECT_EQ(saved.ReadString("DEVICE", "InputBox1", ""), "0");
  EXPECT_EQ(saved.ReadString("FILE", "LastIndex", ""), "0");
}

// A file that is no settings file this reader reads is said once, read as
// none, and left byte for byte at exit (nothing appended in another encoding).
TEST_F(RegisterWindow, ASettingsFileThatCannotBeReadAsOneIsSaidAndLeftAlone) {
  std::string utf16 = "\xFF\xFE";
  for (const char c : std::string("[SERVER]\r\nPort=5001\r\n")) utf16 += std::string{c, '\0'};
  const std::pair<std::string, const char*> files[] = {
      {utf16, "UTF-16"},
      {"[SERVER]\rPort=5001\r[DEVICE]\rSMS1=1\r", "одним CR"},
      {std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\x01\xff", 18), "нулевые байты"},
      {"[SERVER]\nIP=" + std::string(2 << 20, 'x') + "\n", "больше 1 МБ"},
  };
  for (const auto& [bytes, said] : files) {
    SCOPED_TRACE(said);
    boxes.clear();
    Start(bytes);
    EXPECT_EQ(ui().port->text(), "2225");
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes.front().contains(QString::fromUtf8(said))) << boxes.front().toStdString();
    form->FormDestroy();
    form.reset();
    EXPECT_EQ(ReadFile(iniPath), bytes);
    EXPECT_EQ(boxes.size(), 1);
  }
}

TEST_F(RegisterWindow, WithNoValidRecentEntrySelectedNothingIsOpenedOrMade) {
  // Neither the box's own text "GPRS" nor an empty name becomes a register
  // made where the utility runs.
  const std::filesystem::path home = std::filesystem::current_path();
  std::filesystem::current_path(dir.Folder());
  for (const std::string& file : std::vector<std::string>{
           "[FILE]\nNumLast=2\nLast000=" + (dir / "a") + "\nLast001=" + (dir / "b") +
               "\nLastIndex=-1\n",
           "[FILE]\nNumLast=-1\nLastIndex=0\n", "[FILE]\nNumLast=0\nLastIndex=5\n",
           "[FILE]\nNumLast=1\nLast000=\nLastIndex=0\n"}) {
    SCOPED_TRACE(file);
    boxes.clear();
    Start(file);
    EXPECT_FALSE(form->Register.Main().Active());
    EXPECT_EQ(ui().LastBases->currentText(), ui().LastBases->SelectedIndex() < 0 ? "GPRS" : "");
    form.reset();
    for (const char* made : {"GPRS.dbf", "GPRS-srv.DBF", ".dbf", "-srv.DBF", "a.dbf", "b.dbf"}) {
      EXPECT_FALSE(std::filesystem::exists(dir / made)) << made;
    }
  }
  std::filesystem::current_path(home);
}

TEST_F(RegisterWindow, ASettingsPathThatCannotBeReadGivesTheDefaults) {
  iniPath = dir / "vad-orador.ini";
  std::filesystem::create_directory(iniPath);  // a folder of that name
  Create(true);
  EXPECT_EQ(ui().Edit1->text(), "5");
  EXPECT_EQ(ui().Edit2->text(), "120");
  EXPECT_EQ(ui().port->text(), "2225");
  // Said once, at start; at exit nothing is tried there.
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_TRUE(boxes.front().contains(
      QString::fromStdString(iniPath + "\" не прочитан: это не обычный файл")))
      << boxes.front().toStdString();
  EXPECT_NO_THROW(form->FormDestroy());
  EXPECT_TRUE(std::filesystem::is_directory(iniPath));
  EXPECT_EQ(boxes.size(), 1);
}

// Settings another user could write (as with sudo -E, the configuration
// folder of the user who called it) are neither taken nor written: such a
// user could otherwise name a register to create anywhere, or read the
// server password saved at exit.
TEST_F(RegisterWindow, SettingsAnotherUserControlsAreNeitherReadNorWritten) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to play another user (CI runs as root)";
  constexpr uid_t kNobody = 65534;
  constexpr gid_t kUsers = 100;  // Debian's group "users"
  const std::string settings =
      "[SERVER]\nPort=5001\n[FILE]\nNumLast=1\nLast000=" + (dir / "planted") + "\nLastIndex=0\n";
  struct Case {
    const char* why;
    mode_t mode;       // of the settings' folder
    uid_t owner;       // of the settings' folder
    gid_t group;       // of the settings' folder
    bool foreignLink;  // the folder reached through another user's link to it
    bool taken;
  };
  const Case cases[] = {
      {"a folder of the user's own", 0700, 0, 0, false, true},
      {"a folder its group of the user's alone may write (umask 002)", 0775, 0, 0, false, true},
      {"a sticky folder all may write (/tmp)", 01777, 0, 0, false, true},
      {"a folder of another user", 0755, kNobody, 0, false, false},
      {"a folder all may write", 0777, 0, 0, false, false},
      {"a folder a shared group may write", 0775, 0, kUsers, false, false},
      {"another user's link to a folder of the user's", 0755, 0, 0, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir place;
    const std::string folder = place / "vad-orador", link = folder + "-link";
    std::filesystem::create_directory(folder);
    ::chmod(folder.c_str(), c.mode);
    ASSERT_EQ(::chown(folder.c_str(), c.owner, c.group), 0);
    if (c.foreignLink) {
      std::filesystem::create_directory_symlink(folder, link);
      ASSERT_EQ(::lchown(link.c_str(), kNobody, kNobody), 0);
    }
    iniPath = (c.foreignLink ? link : folder) + "/vad-orador.ini";
    WriteFile(folder + "/vad-orador.ini", settings);
    ::chmod((folder + "/vad-orador.ini").c_str(), 0600);
    boxes.clear();
    Create(true);
    EXPECT_EQ(ui().port->text(), c.taken ? "5001" : "2225");
    EXPECT_EQ(form->Register.Main().Active(), c.taken) << "a register the file names";
    EXPECT_EQ(boxes.size(), c.taken ? 0 : 1) << boxes.join("|").toStdString();
    if (!c.taken && !boxes.empty()) {
      EXPECT_TRUE(boxes.front().contains(QString::fromStdString(iniPath)))
          << boxes.front().toStdString();
    }
    form->FormDestroy();
    form.reset();
    const std::string after = ReadFile(folder + "/vad-orador.ini");
    if (c.taken) {
      EXPECT_NE(after, settings) << "saved at exit";
    } else {
      EXPECT_EQ(after, settings) << "nothing written there";
      EXPECT_FALSE(std::filesystem::exists(dir / "planted.dbf"));
    }
    std::filesystem::remove(dir / "planted.dbf");
    std::filesystem::remove(dir / "planted-srv.DBF");
  }
}

TEST_F(RegisterWindow, TheViewShowsTheMainTableAndChangesOnlyAfterEdit) {
  Start();
  Choose(In("cars"));
  reg::TrackerRow row;
  row["SERNUM"] = "00042";
  row["PERIOD"] = std::to_string(30);
  row["APN"] = app::ToCp1251(QString::fromUtf8("интернет"));
  form->Register.Store(row);
  row["SERNUM"] = "00043";
  form->Register.Store(row);
  row["SERNUM"] = "00042";
  row["PERIOD"] = std::to_string(45);
  form->Register.Store(row);

  QAbstractItemModel* model = ui().DBGrid1->model();
  ASSERT_EQ(model->columnCount(), 12);
  QStringList titles;
  for (int c = 0; c < 12; ++c) titles << model->headerData(c, Qt::Horizontal).toString();
  EXPECT_EQ(titles.join('|'),
            QString::fromUtf8("Серийный номер|Пароль|PIN|Точка доступа|Пользователь GPRS|"
                              "Пароль GPRS|IP сервера|порт сервера|Период (интервал) записи|"
                              "Период отправки|Номер телефона|USSD"));
  EXPECT_GE(ui().DBGrid1->columnWidth(0), 52) << "or wider, for the longest word of its title";
  EXPECT_EQ(ui().DBGrid1->columnWidth(10), 99);
  ASSERT_EQ(model->rowCount(), 2);
  EXPECT_EQ(ui().DBGrid1->currentIndex().row(), 0) << "the stored row is the current one";
  EXPECT_EQ(model->index(0, 3).data().toString(), QString::fromUtf8("интернет"));
  EXPECT_EQ(model->index(0, 8).data().toString(), "45");

  const QModelIndex period = model->index(1, 8);
  EXPECT_FALSE(model->setData(period, "99")) << "typing before Edit changes nothing";
  EXPECT_FALSE(model->flags(period) & Qt::ItemIsEditable);
  ui().DBGrid1->setCurrentIndex(period);
  form->Navigator().Edit();
  EXPECT_TRUE(model->setData(period, "99"));
  form->Navigator().Post();
  EXPECT_EQ(form->Register.Main().Text(1, "PERIOD"), "99");

  int asked = 0;
  form->Navigator().SetConfirmDelete([&] { return ++asked > 1; });
  form->Navigator().Delete();  // answered no
  EXPECT_EQ(model->rowCount(), 2);
  form->Navigator().Delete();
  EXPECT_EQ(model->rowCount(), 1);
  form->Register.Short().First();
  EXPECT_EQ(form->Register.Short().RowCount(), 2) << "the short table keeps its row";

  // Navigation moves the table's current row with the grid.
  form->Navigator().First();
  EXPECT_EQ(ui().DBGrid1->currentIndex().row(), 0);
}

// A header that counts more records than any register holds, over a sparse
// file long enough for them: widened, the window shows no rows and says so
// once, instead of a row header for each of two billion rows.
TEST_F(RegisterWindow, ATableCountingMoreRowsThanTheGridShowsIsSaidNotShown) {
  const std::string path = dir / "giant";
  reg::Register(path).Open();
  std::string bytes = ReadFile(path + ".dbf");
  const std::uint32_t records = INT_MAX;
  bytes.replace(4, 4, LittleEndianBytes(records, 4));
  WriteFile(path + ".dbf", bytes.substr(0, bytes.size() - 1));
  const off_t length = static_cast<off_t>(ReadLittleEndian(bytes, 10, 2));
  ASSERT_EQ(::truncate((path + ".dbf").c_str(),
                       static_cast<off_t>(bytes.size() - 1) + off_t{records} * length),
            0);
  Start("[FILE]\nNumLast=1\nLast000=" + path + "\nLastIndex=0\n");
  EXPECT_TRUE(form->Register.Main().Active());
  EXPECT_EQ(ui().DBGrid1->model()->rowCount(), 0);
  ASSERT_EQ(boxes.size(), 1) << boxes.join("|").toStdString();
  EXPECT_TRUE(boxes.front().contains("2147483647")) << boxes.front().toStdString();
  form->ButtonTogClick();
  form->ButtonTogClick();  // widened again: said once per opening
  EXPECT_EQ(boxes.size(), 1);
}

TEST_F(RegisterWindow, EveryColumnTitleIsShownWhole) {
  Start();
  QHeaderView* header = ui().DBGrid1->horizontalHeader();
  const QFontMetrics metrics(header->font());
  const int margins = reg::HeaderMargins(header);
  for (int column = 0; column < header->count(); ++column) {
    const QString title = ui().DBGrid1->model()->headerData(column, Qt::Horizontal).toString();
    SCOPED_TRACE(title.toStdString());
    const int width = header->sectionSize(column) - margins;
    for (const QString& word : title.split(' ')) EXPECT_LE(metrics.horizontalAdvance(word), width);
    EXPECT_LE(reg::WrappedTitleHeight(metrics, title, width), header->height() - margins);
  }
}

TEST_F(RegisterWindow, RefreshReadsWhatOthersWrote) {
  Start();
  Choose(In("cars"));
  reg::DbfTable other;
  other.SetTableName("cars.dbf");
  other.SetDirectory(dir.Folder());
  other.Open();
  other.Insert();
  other.SetField("SERNUM", "00077");
  other.Post();
  EXPECT_EQ(ui().DBGrid1->model()->rowCount(), 0);
  form->Navigator().Refresh();
  EXPECT_EQ(ui().DBGrid1->model()->rowCount(), 1);
  // The navigator has its nine buttons, in order.
  QStringList names;
  for (QToolButton* b : ui().DBNavigator1->findChildren<QToolButton*>()) names << b->objectName();
  EXPECT_EQ(names.join(','), "First,Prior,Next,Last,Delete,Edit,Post,Cancel,Refresh");
}

}  // namespace

namespace {

class RegisterView : public RegisterWindow {
 protected:
  // A register of two trackers, open in the window, and the same register
  // opened by another program.
  void SetUp() override {
    RegisterWindow::SetUp();
    Start();
    Choose(In("cars"));
    reg::TrackerRow row;
    row["PIN"] = "1234";
    for (const char* serial : {"00042", "00043"}) {
      row["SERNUM"] = serial;
      form->Register.Store(row);
    }
    other.SetPath(dir / "cars");
    other.Open();
  }

  QAbstractItemModel* Model() const { return ui().DBGrid1->model(); }

  // Begins editing a row in the grid and types into one of its cells.
  void TypeInto(int row, int column, const QString& text) {
    ui().DBGrid1->setCurrentIndex(Model()->index(row, column));
    form->Navigator().Edit();
    ASSERT_TRUE(Model()->setData(Model()->index(row, column), text));
  }

  std::string PostError() {
    try {
      form->Navigator().Post();
    } catch (const reg::TableError& error) {
      return error.what();
    }
    return "posted";
  }

  reg::Register other;
  DbfTable& otherMain = other.Main();
};

TEST_F(RegisterView, TypedValuesFollowTheRulesOfTheirFields) {
  struct Case {
    int column;
    const char* typed;
    const char* outcome;  // the message, or "posted"
    const char* stored;   // the field afterwards, in Windows-1251
  };
  const Case cases[] = {
      // What the window's field would not have let be typed, for its reason.
      {8, "пять", "В поле \"Период записи\" вводятся только цифры", ""},
      {9, "12.5", "В поле \"Период отсылки данных\" вводятся только цифры", ""},
      {2, "ab12", "В поле \"PIN - код\" вводятся только цифры", ""},
      {2, "12345", "В поле \"PIN - код\" не больше 4 символов", ""},
      {1, "a/b", "В поле \"Пароль\" не вводится символ «/»", ""},
      {8, "1000", "В поле \"Период записи\" не больше 3 символов", ""},
      {2, "12", "posted", "12"},
      {3, "сеть✓", "Поле \"Точка доступа\" не может содержать символ «✓»", ""},
      {3, "интернет-точка-досту", "posted",
       "\xE8\xED\xF2\xE5\xF0\xED\xE5\xF2-\xF2\xEE\xF7\xEA\xE0-\xE4\xEE\xF1\xF2\xF3"},
      {3, "интернет-точка-доступа",
       "Текст не помещается в поле \"Точка доступа\": в нём не больше 20 знаков", ""},
      {8, " 45 ", "posted", "45"},
      {8, "-5", "В поле \"Период записи\" вводятся только цифры", ""},
      {3, "интер\tнет", "Поле \"Точка доступа\" не может содержать табуляцию или перевод строки",
       ""},
      {10, "+7900\n123", "Поле \"Номер телефона\" не может содержать табуляцию или перевод строки",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const std::string field = reg::GridColumns()[static_cast<std::size_t>(c.column)].field;
    const std::string before = form->Register.Main().Text(1, field);
    TypeInto(1, c.column, QString::fromUtf8(c.typed));
    const std::string outcome = PostError();
    EXPECT_EQ(outcome, c.outcome);
    if (outcome == "posted") {
      EXPECT_EQ(form->Register.Main().Text(1, field), c.stored);
    } else {
      EXPECT_EQ(form->Register.Main().Text(1, field), before);
      EXPECT_TRUE(Model()->flags(Model()->index(1, c.column)) & Qt::ItemIsEditable)
          << "the row stays in editing so that the value can be put right";
      form->Navigator().Cancel();
    }
  }

  // The cell's editor takes no more than the field holds.
  ui().DBGrid1->setCurrentIndex(Model()->index(1, 3));
  form->Navigator().Edit();
  ui().DBGrid1->edit(Model()->index(1, 3));
  auto* editor = ui().DBGrid1->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->maxLength(), 20);
  form->Navigator().Cancel();
}

TEST_F(RegisterView, ARowAnotherProgramChangedOrDeletedIsNeverWrittenBlindly) {
  // Another program rewrites 00043 while it is being edited here.
  TypeInto(1, 2, "9999");
  reg::TrackerRow row;
  row["SERNUM"] = "00043";
  row["PIN"] = "7777";
  other.Store(row);
  EXPECT_NE(PostError().find("изменила или удалила другая программа"), std::string::npos);
  EXPECT_EQ(form->Register.Main().Text(1, "PIN"), "7777") << "the view shows the file as it now is";
  EXPECT_FALSE(Model()->flags(Model()->index(1, 2)) & Qt::ItemIsEditable);

  // And deletes 00042 while it is being edited, then while it is to be deleted.
  TypeInto(0, 2, "9999");
  otherMain.First();
  otherMain.Delete();
  EXPECT_NE(PostError().find("изменила или удалила другая программа"), std::string::npos);
  EXPECT_EQ(Model()->rowCount(), 1);
  otherMain.First();
  otherMain.Delete();
  form->Navigator().SetConfirmDelete([] { return true; });
  EXPECT_THROW(form->Navigator().Delete(), reg::TableError);
  EXPECT_EQ(Model()->rowCount(), 0);
}

TEST_F(RegisterView, TheGridFollowsWhatOthersWriteAndKeepsItsRow) {
  ui().DBGrid1->setCurrentIndex(Model()->index(1, 0));
  reg::TrackerRow row;
  row["SERNUM"] = "00044";
  other.Store(row);

  // On a network folder only the window's activation shows it.
  QEvent activate(QEvent::WindowActivate);
  QCoreApplication::sendEvent(form.get(), &activate);
  EXPECT_EQ(Model()->rowCount(), 3);
  EXPECT_EQ(ui().DBGrid1->currentIndex().row(), 1);

  // On a local folder the file watcher does.
  otherMain.First();
  otherMain.Delete();
  EXPECT_TRUE(QTest::qWaitFor([&] { return Model()->rowCount() == 2; }));
  EXPECT_EQ(Model()->index(ui().DBGrid1->currentIndex().row(), 0).data().toString(), "00043");
}

// What another workstation changes is painted where the grid shows it, and
// the rows it did not change are left as painted: a row written in place,
// the rows after one it deleted, a row it added.
TEST_F(RegisterView, WhatOthersChangeIsRepaintedAndNothingElse) {
  reg::TrackerRow row;
  row["PIN"] = "1234";
  for (const char* serial : {"00044", "00045"}) {
    row["SERNUM"] = serial;
    other.Store(row);
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return Model()->rowCount() == 4; }));
  QTableView* grid = ui().DBGrid1;
  ASSERT_TRUE(grid->isVisible());
  struct Painted : QObject {
    QRegion region;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Paint) region += static_cast<QPaintEvent*>(event)->region();
      return false;
    }
  } painted;
  grid->viewport()->installEventFilter(&painted);
  const auto rows = [&](int first, int last) {
    return grid->visualRect(Model()->index(first, 0))
        .united(grid->visualRect(Model()->index(last, Model()->columnCount() - 1)));
  };
  const auto repainted = [&](QRect area) {
    return QTest::qWaitFor([&] { return painted.region.contains(area); });
  };
  // A cell's update takes a pixel or two of its neighbours' borders.
  const auto untouched = [&](QRect area) {
    return !painted.region.intersects(area.adjusted(0, 3, 0, -3));
  };
  int pinColumn = 0;
  while (std::string_view(reg::GridColumns()[static_cast<std::size_t>(pinColumn)].field) != "PIN") {
    ++pinColumn;
  }
  QCoreApplication::processEvents();  // paints due before the count starts
  painted.region = {};

  // 00044 (the third row) written in place.
  row["SERNUM"] = "00044";
  row["PIN"] = "5555";
  other.Store(row);
  EXPECT_TRUE(repainted(rows(2, 2)));
  EXPECT_EQ(Model()->index(2, pinColumn).data().toString(), "5555");
  EXPECT_TRUE(untouched(rows(0, 1)) && untouched(rows(3, 3)))
      << "a row nobody changed was repainted";

  // 00046 added at the end, below the rows shown.
  painted.region = {};
  row["SERNUM"] = "00046";
  other.Store(row);
  EXPECT_TRUE(QTest::qWaitFor([&] { return Model()->rowCount() == 5; }));
  EXPECT_TRUE(repainted(rows(4, 4)));
  EXPECT_TRUE(untouched(rows(0, 3))) << "a row nobody changed was repainted";

  // 00043 (the second row) deleted and 00047 added, as many rows as
  // before: every row after the deleted one moves up.
  painted.region = {};
  otherMain.First();
  otherMain.Next();
  ASSERT_EQ(otherMain.FieldText("SERNUM"), "00043");
  otherMain.Delete();
  row["SERNUM"] = "00047";
  other.Store(row);
  EXPECT_TRUE(repainted(rows(1, 4)));
  EXPECT_TRUE(untouched(rows(0, 0))) << "a row nobody changed was repainted";
  EXPECT_EQ(Model()->rowCount(), 5);
  EXPECT_EQ(Model()->index(1, 0).data().toString(), "00044");
  grid->viewport()->removeEventFilter(&painted);
}

// Another program acting on the register while the installer decides: a
// row deleted or changed by python3-dbf, a file put in the register's
// place, a register cut short.
class SharedRegisterView : public RegisterWindow {
 protected:
  void SetUp() override {
    RegisterWindow::SetUp();
    Start();
  }

  // A register of 10000 to 10009, open in the window.
  std::string OpenTen(const std::string& name) {
    Choose(In(name.c_str()));
    reg::TrackerRow row;
    row["PIN"] = "1234";
    for (int serial = 10000; serial < 10010; ++serial) {
      row["SERNUM"] = std::to_string(serial);
      form->Register.Store(row);
    }
    return dir / (name + ".dbf");
  }

  // python3-dbf deletes the serial's row, and the grid follows unless a
  // row is being edited (the edit is checked against the file when posted).
  void OtherProgramDeletes(const std::string& table, const std::string& serial,
                           bool gridFollows = true) {
    const int rows = Model()->rowCount();
    const std::string script =
        "t = dbf.Table(sys.argv[1]); t.open(dbf.READ_WRITE)\n"
        "for r in t:\n"
        "    if r.sernum.strip() == '" +
        serial +
        "': dbf.delete(r)\n"
        "t.close()\n";
    RunReader(script, table, true);
    if (!gridFollows) return;
    EXPECT_TRUE(QTest::qWaitFor([&] { return Model()->rowCount() == rows - 1; }))
        << "the grid was not read again";
  }

  // Serial number and PIN of each row that is not deleted, as python3-dbf reads them.
  std::string LiveRows(const std::string& table) {
    std::string rows;
    std::istringstream dump(RunReader(kDumpScript, table));
    for (std::string line; std::getline(dump, line);) {
      if (line.rfind("L|", 0) == 0) rows += line.substr(2, 10) + " ";
    }
    return rows;
  }

  QAbstractItemModel* Model() const { return ui().DBGrid1->model(); }
};

TEST_F(SharedRegisterView, CtrlFFindsRowsFromTheKeyboardAndEscKeepsTheRow) {
  OpenTen("find");
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  QTableView* grid = ui().DBGrid1;
  grid->setCurrentIndex(grid->model()->index(2, 0));
  grid->setFocus();
  auto* field = Named<QLineEdit>("FindText");
  auto* status = Named<QLabel>("FindStatus");
  auto row = [grid] { return grid->currentIndex().row(); };

  QTest::keyClick(grid, Qt::Key_F, Qt::ControlModifier);
  ASSERT_TRUE(field->isVisible());
  EXPECT_TRUE(field->hasFocus());
  QTest::keyClicks(field, "1000");  // every row has it: the grid's own row is the first
  EXPECT_EQ(row(), 2);
  QTest::keyClicks(field, "8");
  EXPECT_EQ(row(), 8);
  EXPECT_EQ(form->Register.Main().Row(), 8) << "the table stands on it";
  field->clear();
  QTest::keyClicks(field, "1000");
  EXPECT_EQ(row(), 8);
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_EQ(row(), 9);
  QTest::keyClick(field, Qt::Key_F3);
  EXPECT_EQ(row(), 0);
  EXPECT_EQ(status->text(), QString::fromUtf8("с начала"));
  QTest::keyClick(field, Qt::Key_F3);
  EXPECT_EQ(row(), 1);
  EXPECT_EQ(status->text(), "");
  QTest::keyClick(field, Qt::Key_F3, Qt::ShiftModifier);
  EXPECT_EQ(row(), 0);
  QTest::keyClick(field, Qt::Key_F3, Qt::ShiftModifier);
  EXPECT_EQ(row(), 9);
  EXPECT_EQ(status->text(), QString::fromUtf8("с конца"));
  field->clear();
  QTest::keyClicks(field, "20000");
  EXPECT_EQ(status->text(), QString::fromUtf8("не найдено"));
  EXPECT_EQ(row(), 9) << "nothing found: the row stays";

  QTest::keyClick(field, Qt::Key_Escape);
  EXPECT_FALSE(field->isVisible());
  EXPECT_EQ(row(), 9);
  EXPECT_TRUE(grid->hasFocus());

  // Narrowed, the register is out of view: no find.
  form->ButtonTogClick();
  QTest::keyClick(form.get(), Qt::Key_F, Qt::ControlModifier);
  EXPECT_FALSE(field->isVisible());
}

TEST_F(SharedRegisterView, OnlyTheRowChosenIsDeletedWhateverAnotherProgramDoesMeanwhile) {
  struct Case {
    const char* otherDeletes;
    const char* error;  // empty: deleted
    const char* left;
  };
  const Case cases[] = {
      {"10002", "",
       "10000|1234 10001|1234 10003|1234 10004|1234 10006|1234 10007|1234 10008|1234 10009|1234 "},
      {"10005", "изменила или удалила другая программа",
       "10000|1234 10001|1234 10002|1234 10003|1234 10004|1234 10006|1234 10007|1234 10008|1234 "
       "10009|1234 "},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.otherDeletes);
    const std::string table = OpenTen("cars" + std::to_string(round++));
    ui().DBGrid1->setCurrentIndex(Model()->index(5, 0));  // 10005
    form->Navigator().SetConfirmDelete([&] {
      OtherProgramDeletes(table, c.otherDeletes);  // while «Удалить запись?» is open
      return true;
    });
    std::string error;
    try {
      form->Navigator().Delete();
    } catch (const reg::TableError& e) {
      error = e.what();
    }
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    EXPECT_EQ(error.empty(), *c.error == '\0') << error;
    EXPECT_EQ(LiveRows(table), c.left);
  }
}

TEST_F(SharedRegisterView, AnEditIsPostedToTheRowChosenAfterOthersDeletedRowsBeforeIt) {
  const std::string table = OpenTen("cars");
  ui().DBGrid1->setCurrentIndex(Model()->index(5, 2));  // 10005, PIN
  form->Navigator().Edit();
  ASSERT_TRUE(Model()->setData(Model()->index(5, 2), "9999"));
  OtherProgramDeletes(table, "10002", false);
  form->Navigator().Post();
  EXPECT_EQ(LiveRows(table),
            "10000|1234 10001|1234 10003|1234 10004|1234 10005|9999 10006|1234 10007|1234 "
            "10008|1234 10009|1234 ");
}

TEST_F(SharedRegisterView, TheGridFollowsEachFilePutInTheRegistersPlace) {
  const std::string table = OpenTen("cars");
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // A restored backup: a new file, one row more, moved over the old one.
    const std::string backup = dir / "backup.dbf";
    std::filesystem::copy_file(table, backup);
    {
      reg::DbfTable other;
      other.SetTableName("backup.dbf");
      other.SetDirectory(dir.Folder());
      other.Open();
      other.Insert();
      other.SetField("SERNUM", "2000" + std::to_string(round));
      other.Post();
    }
    std::filesystem::rename(backup, table);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Model()->rowCount() == 11 + round; }))
        << Model()->rowCount();
  }
  EXPECT_EQ(Model()->index(11, 0).data().toString(), "20001");
}

TEST_F(SharedRegisterView, ARegisterCutShortIsReportedOncePerChange) {
  const std::string table = OpenTen("cars");
  QStringList reports;
  Application::SetErrorBox([&](const QString& text) { reports << text; });
  const auto activate = [&] {
    QEvent event(QEvent::WindowActivate);
    QCoreApplication::sendEvent(form.get(), &event);
  };
  const auto size = std::filesystem::file_size(table);
  for (const auto cut : {std::uintmax_t{50}, std::uintmax_t{500}}) {
    SCOPED_TRACE(cut);
    const int before = static_cast<int>(reports.size());
    std::filesystem::resize_file(table, size - cut);  // another program cuts it
    // The watcher reports it (a network folder would not: the activations do).
    (void)QTest::qWaitFor([&] { return reports.size() > before; });
    for (int i = 0; i < 3; ++i) activate();  // the error box dismissed, three times
    EXPECT_EQ(reports.size(), before + 1) << reports.join('\n').toStdString();
    EXPECT_TRUE(reports.back().contains("обрезана или повреждена")) << reports.back().toStdString();
  }
  Application::SetErrorBox({});
  reg::TrackerRow row;
  row["SERNUM"] = "20000";
  const std::string error = StoreError(form->Register, row);
  EXPECT_NE(error.find("обрезана"), std::string::npos) << error;
  EXPECT_EQ(std::filesystem::file_size(table), size - 500) << "nothing written";
}

}  // namespace
