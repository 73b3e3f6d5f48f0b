#include "ComboBox.h"

#include <QFocusEvent>
#include <QLineEdit>

ComboBox::ComboBox(QWidget* parent) : QComboBox(parent) {
  setEditable(true);
  setInsertPolicy(QComboBox::NoInsert);
  // Inline completion would change the text behind the installer's back.
  setCompleter(nullptr);
  connect(lineEdit(), &QLineEdit::textEdited, this, [this] {
    typedOver_ = true;
    emit userChanged();
  });
  connect(this, &QComboBox::activated, this, [this] {
    typedOver_ = false;
    emit picked();
    emit userChanged();
  });
}

int ComboBox::SelectedIndex() const {
  return typedOver_ ? -1 : currentIndex();
}

void ComboBox::Select(int index) {
  typedOver_ = false;
  const QSignalBlocker noSignals(this);
  if (index < 0 || index >= count()) {
    // Nothing selected; the text stays as it is.
    const QString text = currentText();
    setCurrentIndex(-1);
    lineEdit()->setText(text);
    return;
  }
  setCurrentIndex(index);
  if (lineEdit()->text() != itemText(index)) lineEdit()->setText(itemText(index));
}

void ComboBox::focusOutEvent(QFocusEvent* event) {
  QComboBox::focusOutEvent(event);
  // Opening the list or switching to another program does not leave the box.
  if (event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason) {
    emit exited();
  }
}
