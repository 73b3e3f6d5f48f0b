#include "ComboBox.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWheelEvent>

ComboBox::ComboBox(QWidget* parent) : QComboBox(parent) {
  setEditable(true);
  setInsertPolicy(QComboBox::NoInsert);
  // Inline completion would change the text behind the installer's back.
  setCompleter(nullptr);
  connect(lineEdit(), &QLineEdit::textEdited, this, [this] {
    typedOver_ = true;
    emit userChanged();
  });
  connect(this, &QComboBox::activated, this, &ComboBox::Activated);
}

void ComboBox::Activated() {
  // QComboBox also activates the entry that equals a typed text, on Enter or
  // when the focus leaves: that is still typing.
  if (!choosing_) return;
  typedOver_ = false;
  emit picked();
  emit userChanged();
}

void ComboBox::hidePopup() {
  // A pick closes the list first and then activates the entry.
  choosing_ = true;
  QComboBox::hidePopup();
  QMetaObject::invokeMethod(
      this, [this] { choosing_ = false; }, Qt::QueuedConnection);
}

void ComboBox::keyPressEvent(QKeyEvent* event) {
  // Up, Down, Page Up and Page Down step through the list.
  const int key = event->key();
  const bool stepping =
      key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp || key == Qt::Key_PageDown;
  choosing_ = stepping;
  QComboBox::keyPressEvent(event);
  choosing_ = false;
}

void ComboBox::wheelEvent(QWheelEvent* event) {
  choosing_ = true;
  QComboBox::wheelEvent(event);
  choosing_ = false;
}

int ComboBox::SelectedIndex() const {
  return typedOver_ ? -1 : currentIndex();
}

void ComboBox::Select(int index) {
  typedOver_ = false;
  const QSignalBlocker noSignals(this);
  if (index < 0 || index >= count()) {
    // Nothing selected: a box of choices shows none; a box of typed texts
    // keeps what it shows.
    const QString text = keepsText_ ? currentText() : QString();
    setCurrentIndex(-1);
    lineEdit()->setText(text);
    return;
  }
  setCurrentIndex(index);
  if (lineEdit()->text() != itemText(index)) lineEdit()->setText(itemText(index));
}

void ComboBox::AddItems(const QStringList& texts) {
  const QSignalBlocker noSignals(this);
  const int selected = currentIndex();
  const QString text = currentText();
  addItems(texts);
  if (selected < 0) {
    setCurrentIndex(-1);
    lineEdit()->setText(text);
  }
}

void ComboBox::focusOutEvent(QFocusEvent* event) {
  QComboBox::focusOutEvent(event);
  // Opening the list or switching to another program does not leave the box.
  if (event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason) {
    emit exited();
  }
}
