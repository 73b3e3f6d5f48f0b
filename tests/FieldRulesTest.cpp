// The rules that tie the fields together, driven through real key events
// and real change signals.

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>

#include "FormFixture.h"
#include "TempDir.h"

namespace {

using FieldRules = FormTest;

// One key press on one field, with whether it may change the text.
struct KeyCase {
  const char* field;
  // "^\b" is Ctrl+Backspace. The character itself is sent as UTF-8 because the cases include
  // Cyrillic and other non-Latin letters.
  const char* typed;  // UTF-8; "\b" is backspace, "^V" is Ctrl+V
  bool accepted;
};

// The marks are compared with the whole string, so a case stands for exactly one key. Everything
// else goes out as the text of a single key event, even an emoji that takes two UTF-16 units.
void Press(QWidget* widget, const char* typed) {
  const QString text = QString::fromUtf8(typed);
  if (text == "\b") {
    QTest::keyClick(widget, Qt::Key_Backspace);
  } else if (text == "^\b") {
    QTest::keyClick(widget, Qt::Key_Backspace, Qt::ControlModifier);
  } else if (text == "^V") {
    QTest::keyClick(widget, Qt::Key_V, Qt::ControlModifier);
  } else {
    FormTest::Type(widget, text);
  }
}

TEST_F(FieldRules, KeyFiltersSwallowRefusedCharacters) {
  // Digits, which the PIN would take if typed. A refused Ctrl+V therefore shows that the key is
  // refused, not the clipboard's content.
  QApplication::clipboard()->setText("77");
  const KeyCase cases[] = {
      {"PIN", "5", true},
      {"PIN", "\b", true},
      {"PIN", "-", false},
      {"PIN", ".", false},
      {"PIN", " ", false},
      {"PIN", "a", false},
      {"PIN", "Ж", false},
      {"PIN", "^V", false},
      {"PIN", "^\b", false},
      {"Edit1", "^\b", false},
      {"Edit6", "^\b", true},
      {"Edit1", "0", true},
      {"Edit1", "x", false},
      {"Edit2", "9", true},
      {"Edit2", "+", false},
      {"Edit6", "Ж", true},
      {"Edit6", "a", true},
      {"Edit6", " ", true},
      {"Edit6", "%", true},
      {"Edit6", "^V", true},
      {"Edit6", "\\", false},
      {"Edit6", "/", false},
      {"Edit6", "\"", false},
      {"Edit6", ":", false},
      {"Edit6", "*", false},
      {"Edit6", "?", false},
      {"Edit6", "<", false},
      {"Edit6", ">", false},
      {"Edit6", "|", false},
      {"Apn", "q", true},
      {"Apn", "ё", true},
      // Characters without a Windows-1251 byte are refused wherever the text
      // goes to the tracker or the register.
      {"Apn", "漢", false},
      {"User", "😀", false},
      {"ip", "漢", false},
      {"Edit6", "漢", false},
      {"TelNum", "€", true},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " <- " + c.typed);
    auto* edit = Named<QLineEdit>(c.field);
    edit->setFocus();
    // A one-character start gives backspace something to remove and leaves room for one more
    // character. It also wipes what the previous case left in the same field.
    edit->setText("1");
    Press(edit, c.typed);
    // Accepted means that the text changed in any way: backspace empties it, a character or a
    // paste lengthens it.
    EXPECT_EQ(edit->text() != "1", c.accepted) << edit->text().toStdString();
  }
}

TEST_F(FieldRules, EachSettingsFieldTakesAsManyCharactersAsItsRowSays) {
  for (const tracker::Setting& setting : tracker::kSettings) {
    const auto* field = std::get_if<tracker::Field>(&setting.control);
    // Settings edited by something other than a text field are passed over, and so is the serial
    // number.
    if (field == nullptr || *field == tracker::Field::SerialNumber) continue;
    SCOPED_TRACE(ControlName(setting.control));
    auto* edit = Named<QLineEdit>(ControlName(setting.control));
    edit->setText("");
    edit->setFocus();
    // One more than the row allows (or 60 where it sets no limit).
    const int typed = setting.maxTyped > 0 ? setting.maxTyped + 1 : 60;
    // A seven passes the digit-only filters too, so only the length can stop it. With a limit of
    // 4, five are typed and four stay; with no limit all 60 stay.
    for (int i = 0; i < typed; ++i) Type(edit, "7");
    EXPECT_EQ(edit->text().size(), setting.maxTyped > 0 ? setting.maxTyped : typed);
  }
}

TEST_F(FieldRules, TypingLimitsDoNotCutProgramTexts) {
  const QString longApn(60, 'a');
  ui().Apn->setFocus();
  // Sixty characters are more than the 50 that may be typed here. Text set by the program must
  // stay whole, refuse further typing and still allow deleting.
  ui().Apn->setText(longApn);
  EXPECT_EQ(ui().Apn->text(), longApn);
  Type(ui().Apn, "b");
  EXPECT_EQ(ui().Apn->text(), longApn);
  QTest::keyClick(ui().Apn, Qt::Key_Backspace);
  EXPECT_EQ(ui().Apn->text().size(), 59);

  ui().PIN->setFocus();
  ui().PIN->clear();
  // The fifth digit finds the field full and is dropped.
  for (const char* digit : {"1", "2", "3", "4", "5"}) Type(ui().PIN, digit);
  EXPECT_EQ(ui().PIN->text(), "1234");
}

TEST_F(FieldRules, InstallButtonFollowsPinAndPassword) {
  EXPECT_TRUE(ui().Button5->isEnabled()) << "nothing disables it at start";

  // setText raises the change signal just as typing does, so the password's rule runs and finds no
  // PIN.
  ui().Edit6->setText("secret");  // the password changes while the PIN is empty
  EXPECT_FALSE(ui().Button5->isEnabled());

  ui().PIN->setFocus();
  for (const char* digit : {"1", "2", "3"}) Type(ui().PIN, digit);
  EXPECT_FALSE(ui().Button5->isEnabled());
  Type(ui().PIN, "4");
  EXPECT_TRUE(ui().Button5->isEnabled());
  QTest::keyClick(ui().PIN, Qt::Key_Backspace);
  EXPECT_FALSE(ui().Button5->isEnabled());
  Type(ui().PIN, "4");
  EXPECT_TRUE(ui().Button5->isEnabled());
  ui().Edit6->clear();
  EXPECT_FALSE(ui().Button5->isEnabled());

  // The two rules differ: a PIN of five characters enables the button through
  // the PIN's rule, and the password's rule then disables it.
  ui().Edit6->setText("pw");
  // Only the program can get five characters in here, because typing stops at four.
  ui().PIN->setText("12345");
  EXPECT_TRUE(ui().Button5->isEnabled());
  ui().Edit6->setText("pw2");
  EXPECT_FALSE(ui().Button5->isEnabled());
}

// Picks an entry from the open list, with the keyboard, as the installer does.
void Pick(ComboBox* box, int index) {
  // Setting the current index merely highlights the row; Return in the open list makes it a
  // choice. The tests need that difference, because a preset runs on a choice and not on Select().
  box->showPopup();
  box->view()->setCurrentIndex(box->model()->index(index, 0));
  QTest::keyClick(box->view(), Qt::Key_Return);
}

TEST_F(FieldRules, OperatorPresetsFillTheFieldsAndStaySelected) {
  // The chosen preset has no user name, so this text must be replaced by an empty one rather than
  // left alone.
  ui().User->setText("someone");
  Pick(ui().OperatorList, 2);
  EXPECT_EQ(ui().USSD->text(), "*100#");
  EXPECT_EQ(ui().Apn->text(), "internet");
  EXPECT_EQ(ui().User->text(), "");
  EXPECT_EQ(ui().Password->text(), "");
  // The preset changes fields whose change signals otherwise move the list to entry 4. The choice
  // has to outlive the preset's own edits.
  EXPECT_EQ(ui().OperatorList->SelectedIndex(), 2);

  Pick(ui().OperatorList, 2);  // the fields already hold the preset
  EXPECT_EQ(ui().OperatorList->SelectedIndex(), 2);

  Pick(ui().OperatorList, 0);
  EXPECT_EQ(ui().USSD->text(), "*100#");
  EXPECT_EQ(ui().Apn->text(), "internet.mts.ru");
  EXPECT_EQ(ui().User->text(), "pqv");
  EXPECT_EQ(ui().Password->text(), "pqv");
  EXPECT_EQ(ui().OperatorList->SelectedIndex(), 0);

  // Entry 4 is "other": it has no preset, so the fields keep what entry 0 put there.
  Pick(ui().OperatorList, 4);
  EXPECT_EQ(ui().Apn->text(), "internet.mts.ru");
  EXPECT_EQ(ui().User->text(), "pqv");
}

TEST_F(FieldRules, ChangedTextsSwitchTheOperatorToOther) {
  ui().OperatorList->Select(1);  // a selection by the program runs no preset
  EXPECT_EQ(ui().USSD->text(), "");
  Pick(ui().OperatorList, 1);

  // QLineEdit raises no change signal when the new text equals the old one, so the selection
  // stays.
  ui().USSD->setText("*102#");  // the same text: no change
  EXPECT_EQ(ui().OperatorList->SelectedIndex(), 1);
  ui().Apn->setText("other.apn");  // the access point has no change rule
  EXPECT_EQ(ui().OperatorList->SelectedIndex(), 1);
  // A change made by the program counts as well: an account read from a tracker need not match the
  // preset any more.
  ui().User->setText("read-from-tracker");
  EXPECT_EQ(ui().OperatorList->SelectedIndex(), 4);

  for (const char* field : {"USSD", "User", "Password"}) {
    // The loop body ends on entry 4, so each field needs a fresh choice, or the check would pass
    // without any switch.
    Pick(ui().OperatorList, 1);
    auto* edit = Named<QLineEdit>(field);
    edit->setFocus();
    Type(edit, "x");
    EXPECT_EQ(ui().OperatorList->SelectedIndex(), 4) << field;
  }

  // Any key typed into the access point switches, even one that changes nothing.
  Pick(ui().OperatorList, 1);
  ui().Apn->setFocus();
  // The field is now at its limit of 50, so the "b" is refused, yet the key still switches the
  // operator.
  ui().Apn->setText(QString(50, 'a'));
  Type(ui().Apn, "b");
  EXPECT_EQ(ui().Apn->text(), QString(50, 'a'));
  EXPECT_EQ(ui().OperatorList->SelectedIndex(), 4);
  Pick(ui().OperatorList, 3);
  // Clearing runs no rule here, which leaves the backspace on an empty field as the only thing
  // that can switch the operator.
  ui().Apn->clear();
  QTest::keyClick(ui().Apn, Qt::Key_Backspace);
  EXPECT_EQ(ui().OperatorList->SelectedIndex(), 4);
  // Ctrl+F too, in the narrow window: finding in the register belongs to
  // the widened one alone.
  form->activateWindow();
  // Shortcuts fire only in an active window. Without this wait the key would reach the field even
  // if the narrow window claimed Ctrl+F for itself.
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  Pick(ui().OperatorList, 2);
  ui().Apn->setFocus();
  QTest::keyClick(ui().Apn, Qt::Key_F, Qt::ControlModifier);
  EXPECT_EQ(ui().OperatorList->SelectedIndex(), 4);
}

TEST_F(FieldRules, TabAndShiftTabMoveTheFocusFromEveryField) {
  for (const char* name : {"PIN", "Edit1", "Edit2", "Edit6", "Apn", "User", "Password", "USSD",
                           "TelNum", "TelNum1", "TelNum2", "ip", "port"}) {
    SCOPED_TRACE(name);
    auto* edit = Named<QLineEdit>(name);
    for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab}) {
      // Puts the list on a known entry without running a preset, so a Tab wrongly counted as a
      // typed key would show as entry 4.
      ui().OperatorList->Select(0);
      edit->setFocus();
      const QString before = edit->text();
      // Keyboards send the backward Tab together with Shift, so the modifier goes with it.
      QTest::keyClick(edit, key, key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
      EXPECT_FALSE(edit->hasFocus()) << "the focus stays";
      EXPECT_EQ(edit->text(), before);
      EXPECT_EQ(ui().OperatorList->SelectedIndex(), 0) << "the operator became \"other\"";
    }
  }
}

TEST_F(FieldRules, TypedTextEqualToAnEntryIsNoChoice) {
  // Typed in full, then the focus leaves or Enter is pressed.
  for (const Qt::Key leave : {Qt::Key_Tab, Qt::Key_Return}) {
    SCOPED_TRACE(leave == Qt::Key_Tab ? "Tab" : "Enter");
    ui().OperatorList->Select(4);
    // An empty USSD field is the marker: a preset applied by mistake would fill it.
    ui().USSD->setText("");
    ui().OperatorList->setFocus();
    // With everything selected, the first typed character replaces the old entry text instead of
    // joining it.
    ui().OperatorList->lineEdit()->selectAll();
    for (const QChar c : QString::fromUtf8("Мегафон")) Type(ui().OperatorList->lineEdit(), c);
    QTest::keyClick(ui().OperatorList, leave);
    EXPECT_EQ(ui().OperatorList->currentText(), QString::fromUtf8("Мегафон"));
    // The text equals an entry, but no entry was chosen, so the index stays at -1 after the focus
    // leaves or Enter is pressed.
    EXPECT_EQ(ui().OperatorList->SelectedIndex(), -1);
    EXPECT_EQ(ui().USSD->text(), "") << "no preset was applied";

    ui().WriteMethod->Select(1);
    // Called by hand to bring up the distance captions, which are then kept for comparison. The
    // name typed below is that of the other method, so taking it for a choice would bring the time
    // captions back.
    form->WriteMethodChange();
    const QString distance = ui().Label17->text();
    ui().WriteMethod->setFocus();
    ui().WriteMethod->lineEdit()->selectAll();
    for (const QChar c : QString::fromUtf8("Запись по времени"))
      Type(ui().WriteMethod->lineEdit(), c);
    QTest::keyClick(ui().WriteMethod, leave);
    EXPECT_EQ(ui().WriteMethod->SelectedIndex(), -1);
    EXPECT_EQ(ui().Label17->text(), distance) << "the time captions came back";
  }
  // A pick from the list, by key, still is one.
  ui().OperatorList->setFocus();
  ui().OperatorList->Select(0);
  // Moves from entry 0 to entry 1 without opening the list. USSD was emptied in the loop above, so
  // a filled field proves that the preset ran.
  QTest::keyClick(ui().OperatorList, Qt::Key_Down);
  EXPECT_EQ(ui().OperatorList->SelectedIndex(), 1);
  EXPECT_NE(ui().USSD->text(), "");
}

TEST_F(FieldRules, APasteLongerThanTheFieldInsertsWhatFits) {
  struct Case {
    const char* field;
    QString before;
    // Otherwise the position where the paste goes in, counted in characters from the start.
    int cursor;  // -1: the whole text selected
    const char* pasted;
    QString after;
  };
  const QString longApn(60, 'a');
  const TempDir dir;  // the register the box names is opened when the focus leaves it
  const QString folder = QString::fromStdString(dir.Folder());
  // Edit6 holds eight characters. With "ab" in it, six of the ten pasted ones fit: at position 2
  // that gives "ab123456", at position 1 "a", "XYZ123", "b". A full field takes nothing. A line
  // break inside the pasted text ends it, but one at the very front of the rest, as in "3\r\n4",
  // would drop the 4 as well; see the expected texts.
  const Case cases[] = {
      {"Edit6", "ab", 2, "1234567890", "ab123456"},
      {"Edit6", "ab", 1, "XYZ1234567", "aXYZ123b"},
      {"PIN", "", 0, "123456", "1234"},
      {"Edit6", "abcdefgh", 8, "z", "abcdefgh"},
      // One value: a paste ends at its first control character, a line break
      // or a tab (the next spreadsheet cell).
      {"TelNum1", "", 0, "+79001234567\n[NET]\nOperator=0", "+79001234567"},
      {"TelNum2", "12", 2, "3\r\n4", "123"},
      {"ip", "", 0, "10.0.0.1\t2225", "10.0.0.1"},
      {"OperatorList", "", 0, "МТС\nБилайн", "МТС"},
      {"LastBases", folder, static_cast<int>(folder.size()), "cars\n/etc/passwd", folder + "cars"},
      // The typing limit holds when a loaded longer text is replaced.
      {"Apn", longApn, -1, "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
       QString(50, 'b')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " <- " + c.pasted);
    // A combo box has its text field inside it under another name, so this search finds nothing
    // for one and the next line takes the box's own field. Named() would record a failure on a
    // miss, hence the plain search first.
    auto* edit = form->findChild<QLineEdit*>(c.field);
    if (edit == nullptr) edit = Named<QComboBox>(c.field)->lineEdit();
    edit->setFocus();
    edit->setText(c.before);
    if (c.cursor < 0) {
      edit->selectAll();
    } else {
      edit->setCursorPosition(c.cursor);
    }
    QApplication::clipboard()->setText(QString::fromUtf8(c.pasted));
    // setText clears the modified mark, so it is set again to match a field that the user has
    // edited.
    edit->setModified(true);
    // Called directly because the PIN refuses the Ctrl+V key; the trimming is tested apart from
    // the key filter.
    edit->paste();
    EXPECT_EQ(edit->text(), c.after);
  }
}

TEST_F(FieldRules, ALoadedCharacterWithoutAWindows1251ByteCanBeEditedAround) {
  ui().Apn->setFocus();
  ui().Apn->setText(QString::fromUtf8("漢net"));  // as a settings file may hold it
  ui().Apn->end(false);
  // The check applies to the character being typed, not to the whole text, or one foreign
  // character from a file would lock the field.
  Type(ui().Apn, "x");
  EXPECT_EQ(ui().Apn->text(), QString::fromUtf8("漢netx"));
  Type(ui().Apn, "漢");
  EXPECT_EQ(ui().Apn->text(), QString::fromUtf8("漢netx")) << "still not typed";
  ui().Apn->home(false);
  // With the cursor at the start, Delete removes the foreign character itself.
  QTest::keyClick(ui().Apn, Qt::Key_Delete);
  EXPECT_EQ(ui().Apn->text(), "netx");
}

TEST_F(FieldRules, TypingIntoAnOperatorTextSelectsNothing) {
  ui().OperatorList->setFocus();
  // The typed text matches no entry, so the index becomes -1, not the 4 that an edited account
  // field gives.
  Type(ui().OperatorList->lineEdit(), "z");
  EXPECT_EQ(ui().OperatorList->SelectedIndex(), -1);
  EXPECT_EQ(ui().USSD->text(), "");
}

TEST_F(FieldRules, RecordMethodCaptions) {
  const QString timeLabel = QString::fromUtf8("Период записи (сек):");
  const QString distanceLabel = QString::fromUtf8("Интервал записи (м):");
  const QString distanceText = QString::fromUtf8(
      "Интервал записи - минимальное расстояние, через которое при движении будут добавляться "
      "записи");
  ui().Edit1->setText("30");
  Pick(ui().WriteMethod, 1);
  EXPECT_EQ(ui().Label17->text(), distanceLabel);
  EXPECT_EQ(ui().LabelNDIST->text(), distanceText);
  Pick(ui().WriteMethod, 0);
  EXPECT_EQ(ui().Label17->text(), timeLabel);
  EXPECT_TRUE(ui().LabelNDIST->text().startsWith(QString::fromUtf8("Период записи - интервал")));
  ui().WriteMethod->setFocus();
  // Text typed into the box leaves it with no chosen entry, and the captions then are the distance
  // ones. The value in Edit1 is untouched by either change of captions.
  Type(ui().WriteMethod->lineEdit(), "q");
  EXPECT_EQ(ui().Label17->text(), distanceLabel);
  EXPECT_EQ(ui().Edit1->text(), "30");
}

TEST_F(FieldRules, KeyReleasesRememberTheWholeText) {
  ui().Apn->setText("set.by.program");
  // Setting the text copies nothing; only a key event in the field does.
  EXPECT_EQ(form->ApnText, "");
  struct Field {
    // Pointers, because the remembered strings are members of the window that are read again after
    // the key.
    QLineEdit* edit;
    const QString* remembered;
  };
  for (const Field& f :
       {Field{ui().Apn, &form->ApnText}, Field{ui().User, &form->UserText},
        Field{ui().Password, &form->PasswordText}, Field{ui().USSD, &form->UssdText}}) {
    f.edit->setFocus();
    f.edit->setText("abc");
    // The key changes no text, so "abc" can only have been copied whole by the key handling.
    QTest::keyClick(f.edit, Qt::Key_Left);  // navigation keys count too
    EXPECT_EQ(*f.remembered, "abc") << f.edit->objectName().toStdString();
  }
}

}  // namespace
