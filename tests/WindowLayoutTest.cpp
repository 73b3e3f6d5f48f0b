// The window as the installer sees it: every control under its name, where
// it belongs, with its first text, and the window's frame.

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <cstdlib>

#include "FormFixture.h"
#include "PageControl.h"

namespace {

// One expected control. The kind is compared with the exact class name, so a subclass must be
// listed under its own name, and the container is the object name of the direct parent, whose
// coordinates the geometry uses.
struct ControlRow {
  const char* name;
  const char* kind;
  const char* container;
  QRect geometry;
  // An empty string is a real expectation: the control must start without text.
  const char* text;  // nullptr: not checked
};

// Tries the Qt classes in turn. qobject_cast accepts subclasses too, so a ComboBox is read as a
// QComboBox and a check box as a QAbstractButton. For other kinds the result is a null string,
// which equals "" in a comparison; such rows therefore carry nullptr instead.
QString InitialText(QWidget* widget) {
  if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) return edit->text();
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text();
  if (auto* combo = qobject_cast<QComboBox*>(widget)) return combo->currentText();
  if (auto* group = qobject_cast<QGroupBox*>(widget)) return group->title();
  return {};
}

// Positions are relative to the container: OperatorList at (166, 52) in Panel2, itself at (8, 8),
// lies at (174, 60) on its page. DBGrid1 starts at x = 296, beyond the initial window width of
// 292, so it is out of view until the window is widened.
const ControlRow kControls[] = {
    {"CommandInfo", "QLabel", "VezIdozForm", {8, 448, 281, 49}, ""},
    {"Link", "QLabel", "VezIdozForm", {208, 496, 71, 13}, "example.org"},
    {"Label2", "QLabel", "VezIdozForm", {8, 398, 177, 17}, "Имя файла с настройками:"},
    {"Label24", "QLabel", "VezIdozForm", {27, 8, 169, 16}, "Серийный номер прибора"},
    {"Button1", "QPushButton", "VezIdozForm", {40, 80, 57, 25}, "Обновить"},
    {"Browse", "QPushButton", "VezIdozForm", {200, 392, 57, 25}, "Обзор"},
    {"Button5", "QPushButton", "VezIdozForm", {8, 364, 273, 25}, "Установить"},
    {"LastBases", "ComboBox", "VezIdozForm", {8, 424, 273, 21}, "GPRS"},
    {"ButtonTog", "QPushButton", "VezIdozForm", {256, 392, 25, 25}, ">>"},
    {"DBGrid1", "QTableView", "VezIdozForm", {296, 8, 497, 465}, nullptr},
    {"DBNavigator1", "QWidget", "VezIdozForm", {296, 480, 234, 25}, nullptr},
    {"PageControl1", "PageControl", "VezIdozForm", {2, 32, 287, 329}, nullptr},
    {"SerNum", "QLabel", "VezIdozForm", {210, 5, 65, 25}, "-----"},
    // Page 1
    {"Panel2", "QFrame", "TabSheet1", {8, 8, 265, 89}, nullptr},
    {"GroupBox3", "QGroupBox", "TabSheet1", {8, 104, 265, 113}, "Настройки GPRS"},
    {"OperatorList", "ComboBox", "Panel2", {166, 52, 97, 21}, "Другой"},
    {"USSD", "QLineEdit", "Panel2", {40, 52, 65, 21}, ""},
    {"TelNum", "QLineEdit", "Panel2", {8, 20, 145, 21}, ""},
    {"PIN", "QLineEdit", "Panel2", {218, 17, 41, 24}, ""},
    {"Apn", "QLineEdit", "GroupBox3", {144, 20, 113, 24}, ""},
    {"User", "QLineEdit", "GroupBox3", {184, 52, 73, 24}, ""},
    {"Password", "QLineEdit", "GroupBox3", {184, 84, 73, 24}, ""},
    {"Label15",
     "QLabel",
     "TabSheet1",
     {8, 224, 265, 33},
     "Настройки GPRS и USSD можно выбирать из уже предустановленных путём выбора поля "
     "\"Оператор\""},
    {"Label16",
     "QLabel",
     "TabSheet1",
     {24, 254, 241, 33},
     "Внимание! Неправильно введённый PIN - код приведёт к блокировке сим-карты!"},
    // Page 2
    {"Panel1", "QFrame", "TabSheet2", {8, 8, 265, 89}, nullptr},
    {"InputBox1", "ComboBox", "Panel1", {16, 34, 73, 21}, "Масса"},
    {"InputBox2", "ComboBox", "Panel1", {16, 62, 73, 21}, "Масса"},
    {"GPRS1", "QCheckBox", "Panel1", {104, 34, 17, 17}, ""},
    {"SMS1", "QCheckBox", "Panel1", {138, 34, 17, 17}, ""},
    {"GPRS2", "QCheckBox", "Panel1", {104, 64, 17, 17}, ""},
    {"SMS2", "QCheckBox", "Panel1", {138, 64, 17, 17}, ""},
    {"TelNum1", "QLineEdit", "Panel1", {168, 32, 89, 21}, ""},
    {"TelNum2", "QLineEdit", "Panel1", {168, 62, 89, 21}, ""},
    {"Label12",
     "QLabel",
     "TabSheet2",
     {0, 104, 273, 57},
     "При срабатывании  одного из двух входов (при переключении входа в \"Состояние "
     "срабатывания\") производятся следующие действия (отмеченные галочкой):"},
    {"Label13",
     "QLabel",
     "TabSheet2",
     {0, 168, 273, 49},
     "1. Отсыласть по GPRS - непосредственно после срабатывания входа начинается передача "
     "данных на сервер"},
    {"Label14",
     "QLabel",
     "TabSheet2",
     {0, 216, 273, 57},
     "2. Отсылать по SMS - непосредственно после  срабатывания входа на телефон, указанный в "
     "поле \"Номер телефона\", отправляется SMS-сообщение определённого формата."},
    // Page 3
    {"Panel4", "QFrame", "TabSheet3", {8, 8, 265, 89}, nullptr},
    {"ip", "QLineEdit", "Panel4", {32, 56, 121, 21}, "192.0.2.1"},
    {"Edit6", "QLineEdit", "Panel4", {176, 16, 73, 21}, ""},
    {"Label26", "QLabel", "Panel4", {112, 18, 61, 17}, "Пароль:"},  // sized to its text
    {"port", "QLineEdit", "Panel4", {200, 56, 49, 21}, "2225"},
    {"Label23",
     "QLabel",
     "TabSheet3",
     {8, 104, 265, 49},
     "Необходимо ввести IP-адрес и порт того сервера, на который будут передаваться данные о "
     "маршруте транспортного средства."},
    {"Label25",
     "QLabel",
     "TabSheet3",
     {8, 152, 265, 57},
     "Пароль необходим для защиты данных на сервере: не зная его, диспетчерская программа не "
     "сможет забирать данные с сервера. Пароль должен состоять из не более 8 печатных "
     "символов. "},
    {"Label18",
     "QLabel",
     "TabSheet3",
     {8, 208, 265, 49},
     "Этот же пароль необходим для управления устройством с помощью команд, передаваемых по "
     "SMS."},
    // Page 4
    {"Panel3", "QFrame", "TabSheet4", {8, 8, 265, 89}, nullptr},
    {"WriteMethod", "ComboBox", "Panel3", {96, 8, 161, 21}, "Запись по времени"},
    {"Label19", "QLabel", "Panel3", {8, 12, 86, 13}, "Способ записи:"},
    {"Label17", "QLabel", "Panel3", {100, 32, 109, 21}, "Период записи (сек):"},
    {"Edit1", "QLineEdit", "Panel3", {208, 32, 49, 21}, ""},
    {"Label1", "QLabel", "Panel3", {4, 56, 205, 25}, "Период отсылки данных по GPRS (сек):"},
    {"Edit2", "QLineEdit", "Panel3", {208, 60, 49, 21}, ""},
    {"Label20",
     "QLabel",
     "TabSheet4",
     {0, 104, 273, 57},
     "При способе записи \"по времени\" запись в память прибора производится через равные "
     "промежутки времени независимо от состояния входов и характера движения."},
    {"Label21",
     "QLabel",
     "TabSheet4",
     {0, 176, 281, 57},
     "При адаптивном свособе записи прибор анализирует характер движения, состояния входов и  "
     "принимает решение, делать запись в память или нет. Таким образом экономится передаваемая "
     "информация."},
    {"LabelNDIST",
     "QLabel",
     "TabSheet4",
     {0, 242, 273, 39},
     "Период записи - интервал времени, с которым в память прибора будут добавляться записи о "
     "текущем местоположении"},
};

class WindowLayout : public FormTest {
 protected:
  // GoogleTest calls this before each test on a new fixture object, so the tests don't rely on
  // each other's order.
  void SetUp() override { Create(false); }
};

TEST_F(WindowLayout, EveryControlHasItsKindPlaceAndFirstText) {
  for (const ControlRow& row : kControls) {
    // Adds the control's name to the message of a failure below, which would otherwise not tell
    // which row it came from.
    SCOPED_TRACE(row.name);
    QWidget* widget = Named(row.name);
    // ASSERT leaves the whole test, because the next lines dereference the pointer; rows after a
    // missing control are then not checked.
    ASSERT_NE(widget, nullptr);
    EXPECT_STREQ(widget->metaObject()->className(), row.kind);
    // For controls placed straight on a page the parent is the page, such as TabSheet1, and not
    // PageControl1.
    EXPECT_EQ(widget->parentWidget()->objectName(), QString::fromUtf8(row.container));
    EXPECT_EQ(widget->geometry(), row.geometry);
    if (row.text != nullptr) {
      EXPECT_EQ(InitialText(widget), QString::fromUtf8(row.text));
    }
  }
}

TEST_F(WindowLayout, FrameIsFixedAndCaptioned) {
  // VAD_VERSION has to be a string literal, since it is joined to the caption by the preprocessed
  // text alone.
  EXPECT_EQ(form->windowTitle(), QString::fromUtf8("Установка параметров GSM " VAD_VERSION));
  EXPECT_EQ(form->size(), QSize(292, 508));
  // Equal minimum and maximum sizes are what keeps the user from resizing the window.
  EXPECT_EQ(form->minimumSize(), form->maximumSize());
  EXPECT_FALSE(form->windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(form->windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_TRUE(form->windowFlags() & Qt::WindowCloseButtonHint);
}

TEST_F(WindowLayout, PagesItemsAndSelections) {
  auto* pages = Named<QTabWidget>("PageControl1");
  const char* captions[] = {"Настройки  GSM/GPRS", "Настройки входов", "Настройки сервера",
                            "Настройки устройства"};
  ASSERT_EQ(pages->count(), 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(pages->tabText(i), QString::fromUtf8(captions[i]));
  // The second page is the open one at the start, not the first.
  EXPECT_EQ(pages->currentWidget()->objectName(), "TabSheet2");

  // Joins the items into one string, so a single comparison covers their number, order and
  // wording.
  auto items = [](const ComboBox* box) {
    QStringList list;
    for (int i = 0; i < box->count(); ++i) list << box->itemText(i);
    return list.join('|');
  };
  EXPECT_EQ(items(ui().OperatorList), QString::fromUtf8("МТС|Билайн|Мегафон|U-tel|Другой"));
  // Index 4 is the fifth and last item, "Другой", the same text the control table expects as the
  // first one shown.
  EXPECT_EQ(ui().OperatorList->SelectedIndex(), 4);
  EXPECT_EQ(items(ui().WriteMethod), QString::fromUtf8("Запись по времени|Адаптивная запись"));
  EXPECT_EQ(ui().WriteMethod->SelectedIndex(), 0);
  EXPECT_EQ(items(ui().InputBox1), QString::fromUtf8("Масса|Питание"));
  EXPECT_EQ(items(ui().InputBox2), QString::fromUtf8("Масса|Питание"));
  EXPECT_EQ(ui().InputBox1->SelectedIndex(), 0);
  // The list is empty although the control table expects the text "GPRS": that text stands in the
  // box's edit field and comes from no item.
  EXPECT_EQ(ui().LastBases->count(), 0);
  for (const QCheckBox* box : {ui().GPRS1, ui().GPRS2, ui().SMS1, ui().SMS2}) {
    EXPECT_FALSE(box->isChecked());
  }
}

TEST_F(WindowLayout, TheTabsWrapOntoRowsAndEveryPageShowsWhole) {
  form->show();
  // The window must really be on the screen here: children of a hidden window all report
  // isVisible() as false, so the check for scroll arrows would pass without proving anything.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  auto* pages = Named<QTabWidget>("PageControl1");
  auto* bar = qobject_cast<MultiRowTabBar*>(pages->tabBar());
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->RowCount(), 2);
  // QTabBar's scroll arrows are child widgets of the bar, so looking at its visible children finds
  // them.
  for (QWidget* child : bar->findChildren<QWidget*>()) {
    EXPECT_FALSE(child->isVisible()) << "no scroll arrows: " << child->metaObject()->className();
  }
  for (int i = 0; i < pages->count(); ++i) {
    SCOPED_TRACE(pages->tabText(i).toStdString());
    const QRect tab = bar->RowTabRect(i);
    EXPECT_TRUE(bar->rect().contains(tab));
    // Compares the tab with the bare text width in the bar's own font; a narrower tab would have
    // to cut the caption.
    EXPECT_GE(tab.width(), bar->fontMetrics().horizontalAdvance(pages->tabText(i)))
        << "the whole caption is in view";
    // Comparing only with earlier tabs covers each pair once: four tabs give 0 + 1 + 2 + 3 = 6
    // comparisons.
    for (int j = 0; j < i; ++j) EXPECT_FALSE(tab.intersects(bar->RowTabRect(j)));
  }
  // Each page shows all of its contents where they are placed.
  for (int i = 0; i < pages->count(); ++i) {
    // The page is made current first, because a tab widget lays out the page it shows; the size of
    // one not opened yet can be out of date.
    pages->setCurrentIndex(i);
    QWidget* page = pages->currentWidget();
    // Direct children only, since geometry() is relative to the parent. PIN, for example, is
    // placed within Panel2, and measuring it against the page's rectangle would mean nothing.
    for (QWidget* child : page->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
      EXPECT_TRUE(page->rect().contains(child->geometry()))
          << child->objectName().toStdString() << " on page " << i;
    }
  }
  // One tab control: a click, and the arrow keys on the focused tabs.
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->RowTabRect(3).center());
  EXPECT_EQ(pages->currentIndex(), 3);
  // The rectangle is asked for again after the click, as selecting a tab may move its row; the row
  // of the current tab has to end at the bar's lower edge.
  EXPECT_EQ(bar->RowTabRect(3).bottom(), bar->rect().bottom()) << "its row lies on the page";
  bar->setFocus();
  // One step left from index 3 must give index 2, in the order of the tabs, whichever rows they
  // are on.
  QTest::keyClick(bar, Qt::Key_Left);
  EXPECT_EQ(pages->currentIndex(), 2);
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->RowTabRect(0).center());
  EXPECT_EQ(pages->currentWidget()->objectName(), "TabSheet1");
}

TEST_F(WindowLayout, FontsOfTheMarkedControls) {
  struct FontRow {
    const char* name;
    int points;
    bool bold;
  };
  // font() is the font in effect, including what is inherited from parents. pointSize() gives -1
  // for a font set in pixels, so these controls must have theirs set in points.
  for (const FontRow& row :
       {FontRow{"CommandInfo", 16, false}, FontRow{"Button5", 14, true},
        FontRow{"SerNum", 12, true}, FontRow{"Label26", 11, true}, FontRow{"PIN", 11, false},
        FontRow{"Label2", 10, false}, FontRow{"Apn", 10, false}, FontRow{"TelNum", 8, false}}) {
    SCOPED_TRACE(row.name);
    const QFont font = Named(row.name)->font();
    EXPECT_EQ(font.pointSize(), row.points);
    EXPECT_EQ(font.bold(), row.bold);
  }
}

TEST_F(WindowLayout, ColouredTextsShowTheirColourInTheirPixels) {
  // Red warnings, blue notes, navy groups; bright red only while a control
  // can be used: a disabled button looks disabled.
  const auto pixelsOf = [](QWidget* widget, QColor colour) {
    // grab() renders the widget into a pixmap, so the test needs no screenshot and the window need
    // not be in view.
    const QImage image = widget->grab().toImage();
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        // Each channel may be up to 59 away, which lets in part of the smoothed edges of letters.
        // Blue and navy still stay apart: navy takes blue values from 69 to 187, blue those from
        // 196 to 255.
        if (std::abs(c.red() - colour.red()) < 60 && std::abs(c.green() - colour.green()) < 60 &&
            std::abs(c.blue() - colour.blue()) < 60) {
          ++count;
        }
      }
    }
    return count;
  };
  // PIN and Apn start empty and would have no coloured letters to count; SerNum gets digits in
  // place of its dashes.
  ui().PIN->setText("1234");
  ui().SerNum->setText("00345");
  ui().Apn->setText("internet");
  const QColor red(255, 0, 0), blue(0, 0, 255), navy(0, 0, 128);
  struct Row {
    const char* name;
    QColor colour;
    bool canBeDisabled;
  };
  for (const Row& row :
       {Row{"Button5", red, true}, Row{"Label24", red, false}, Row{"SerNum", red, false},
        Row{"PINLabel", red, false}, Row{"PIN", red, false}, Row{"Label16", red, false},
        Row{"Label26", red, false}, Row{"Label25", red, false}, Row{"Label17", blue, false},
        Row{"Label19", blue, false}, Row{"Label1", blue, false}, Row{"Label12", navy, false},
        Row{"GroupBox3", navy, false}, Row{"ApnLabel", navy, false}, Row{"Apn", navy, false}}) {
    SCOPED_TRACE(row.name);
    QWidget* widget = Named(row.name);
    // Enabled first, so that the count doesn't depend on the state the window starts in: disabled
    // text may be painted in another colour.
    widget->setEnabled(true);
    // More than 20 matching pixels are required, so a few stray ones don't pass for coloured text.
    EXPECT_GT(pixelsOf(widget, row.colour), 20);
    if (row.canBeDisabled) {
      widget->setEnabled(false);
      // Not a single pixel near the colour may remain once the control is disabled.
      EXPECT_EQ(pixelsOf(widget, row.colour), 0);
      widget->setEnabled(true);
    }
  }
}

TEST_F(WindowLayout, RefreshButtonLiesUnderThePages) {
  QWidget* button = Named("Button1");
  // childAt() returns the topmost child at a point. Button1 covers (40, 80) to (96, 104), so its
  // centre is (68, 92), which is inside PageControl1's rectangle as well. The button can still be
  // reached by focus, as EnterPressesTheFocusedPushButton does.
  QWidget* top = form->childAt(button->geometry().center());
  ASSERT_NE(top, nullptr);
  EXPECT_NE(top, button);
  EXPECT_TRUE(Named("PageControl1")->isAncestorOf(top));
}

TEST_F(WindowLayout, TabOrderFollowsEachContainer) {
  // Real Tab presses on each page, from its first field: the stops it makes.
  QApplication::setActiveWindow(form.get());  // the offscreen platform activates no window
  auto* pages = Named<QTabWidget>("PageControl1");
  // One list per page, and not simply from top to bottom: on the first page GroupBox3's fields
  // come before those of Panel2 above it, and on the second the lower row's check boxes come
  // before the upper row's.
  const QList<QStringList> orders = {
      {"Apn", "User", "Password", "OperatorList", "USSD", "TelNum", "PIN"},
      {"InputBox1", "InputBox2", "GPRS2", "SMS2", "SMS1", "GPRS1", "TelNum1", "TelNum2"},
      {"ip", "Edit6", "port"},
      {"WriteMethod", "Edit1", "Edit2"},
  };
  for (const QStringList& expected : orders) {
    SCOPED_TRACE(expected.front().toStdString());
    QWidget* first = Named(expected.front().toUtf8().constData());
    for (int page = 0; page < pages->count(); ++page) {
      // The page holding the first field is opened before the focus is set, because a widget on a
      // hidden page can't take it. isAncestorOf() looks through panels, so Apn is found inside
      // GroupBox3.
      if (pages->widget(page)->isAncestorOf(first)) pages->setCurrentIndex(page);
    }
    first->setFocus();
    QStringList stops;
    for (int i = 0; i < expected.size(); ++i) {
      QWidget* focus = QApplication::focusWidget();
      // An editable box's own line edit stands for the box.
      if (auto* box = qobject_cast<QComboBox*>(focus ? focus->parentWidget() : nullptr))
        focus = box;
      // The stop is noted before Tab is pressed, so the list begins with the first field itself,
      // and where the last press leads is not checked.
      stops << (focus ? focus->objectName() : QString("(none)"));
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    EXPECT_EQ(stops, expected);
  }
}

TEST_F(WindowLayout, EnterPressesTheFocusedPushButton) {
  QApplication::setActiveWindow(form.get());
  for (const char* name : {"ButtonTog", "Button1"}) {
    // Qt has separate codes for the main key (Key_Return) and the keypad one (Key_Enter), so
    // handling one doesn't cover the other. Two buttons and two keys give four cases.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
      SCOPED_TRACE(std::string(name) + (key == Qt::Key_Enter ? " keypad Enter" : " Enter"));
      auto* button = Named<QPushButton>(name);
      int clicks = 0;
      const auto connection = QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
      button->setFocus();
      QTest::keyClick(button, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
      // The handler holds a reference to clicks, which ends with this pass of the loop, while the
      // button lives on. A connection left in place would write to a dead variable on the next
      // press.
      QObject::disconnect(connection);
      // Exactly one click: the key must neither be ignored nor press the button twice.
      EXPECT_EQ(clicks, 1);
    }
  }
}

TEST_F(WindowLayout, TheNavigatorIsOneStopRightAfterTheGrid) {
  form->ButtonTogClick();                     // the grid and the navigator in view
  QApplication::setActiveWindow(form.get());  // the offscreen platform activates no window
  QWidget* navigator = Named("DBNavigator1");
  QWidget* pages = Named("PageControl1");
  // Sends the key to whatever has the focus and returns the widget that has it afterwards, so each
  // press continues from where the previous one ended.
  const auto press = [](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    return QApplication::focusWidget();
  };
  Named("DBGrid1")->setFocus();
  // Stops here if the grid didn't take the focus, as the steps below all count from it.
  ASSERT_EQ(QApplication::focusWidget(), Named("DBGrid1"));
  QWidget* stop = press(Qt::Key_Tab);
  EXPECT_EQ(stop->parentWidget(), navigator) << stop->objectName().toStdString();
  EXPECT_EQ(stop->objectName(), "First");
  // The arrows move along the buttons; the next Tab leaves the navigator.
  EXPECT_EQ(press(Qt::Key_Right)->objectName(), "Prior");
  // The left side of || is evaluated first, so the second focusWidget() already sees the result of
  // the Tab press.
  EXPECT_TRUE(pages->isAncestorOf(press(Qt::Key_Tab)) || QApplication::focusWidget() == pages);
  // Going back lands on "Prior", not "First": the navigator keeps the button last reached as its
  // stop.
  EXPECT_EQ(press(Qt::Key_Backtab, Qt::ShiftModifier)->objectName(), "Prior");
  // One more step back leaves the navigator for the grid, so it is a single stop in this direction
  // too.
  EXPECT_EQ(press(Qt::Key_Backtab, Qt::ShiftModifier), Named("DBGrid1"));
}

TEST_F(WindowLayout, EveryLabelShowsItsWholeText) {
  // Each caption as it is painted (its page shown), measured with its own
  // font against its own rectangle.
  for (QLabel* label : form->findChildren<QLabel*>()) {
    if (label->text().isEmpty() || label == ui().CommandInfo)
      continue;  // the status line wraps its messages
    SCOPED_TRACE(label->objectName().toStdString() + ": " + label->text().toStdString());
    // The picture itself is dropped. Rendering makes Qt apply the style and deliver pending
    // resizes, so the font and rectangle read next are those used for painting.
    label->grab();
    const QFontMetrics metrics(label->font());
    const QRect room = label->contentsRect();
    if (label->wordWrap()) {
      // The width is fixed to the label's own and the height of 10000 leaves ample room, so the
      // result tells how tall the text gets when wrapped at that width.
      const QRect needed =
          metrics.boundingRect(QRect(0, 0, room.width(), 10000), Qt::TextWordWrap, label->text());
      EXPECT_LE(needed.height(), room.height());
    } else {
      EXPECT_LE(metrics.horizontalAdvance(label->text()), room.width());
      // Font height includes space above and below most letters, so 2 pixels of excess are
      // allowed: a frameless label 13 high, such as Link, accepts a font height of up to 15.
      EXPECT_LE(metrics.height(), room.height() + 2);
    }
  }
}

}  // namespace
