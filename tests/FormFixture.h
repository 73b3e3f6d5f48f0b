#pragma once
// A shown window on a fake device list, with its controls found by name.

#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

#include "FakeUsb.h"
#include "Main.h"
#include "ui_Main.h"

inline void PrintTo(const QString& text, std::ostream* out) {
  *out << text.toStdString();
}

class FormTest : public ::testing::Test {
 protected:
  void SetUp() override { Create(true); }

  // Shown, the window has loaded its settings; unshown, it is as built.
  void Create(bool show) {
    FormServices services(usb, iniPath, false);
    services.chooseRegisterFile = chooseRegisterFile;
    form = std::make_unique<TVezIdozForm>(std::move(services));
    if (!show) return;
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  }

  const Ui::TVezIdozForm& ui() const { return form->Controls(); }

  template <typename T = QWidget>
  T* Named(const char* name) const {
    T* widget = form->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }

  // Types one character the way a keyboard does: press, then release.
 public:
  static void Type(QWidget* widget, const QString& character) {
    QTest::sendKeyEvent(QTest::Press, widget, Qt::Key_unknown, character, Qt::NoModifier);
    QTest::sendKeyEvent(QTest::Release, widget, Qt::Key_unknown, character, Qt::NoModifier);
  }

 protected:
  FakeUsb usb;
  std::string iniPath = "/nonexistent/vad-orador-test.ini";
  std::function<QString(const QString&)> chooseRegisterFile;
  std::unique_ptr<TVezIdozForm> form;
};
