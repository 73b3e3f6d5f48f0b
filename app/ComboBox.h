#pragma once
// A drop-down box whose text can also be typed, with the selection semantics
// the window's rules need: typing leaves no entry selected, even a text equal
// to an entry's (only a pick from the list, by mouse, keys or wheel, is a
// choice), and a selection made by the program fires nothing, unlike
// QComboBox's index signals.

#include <QComboBox>

class ComboBox : public QComboBox {
  Q_OBJECT

 public:
  explicit ComboBox(QWidget* parent = nullptr);

  // The selected entry, or -1 when none is (also after the installer typed).
  int SelectedIndex() const;
  // Selects an entry without firing any change signal; an index outside
  // the list selects none and shows no text, unless the box keeps its text.
  void Select(int index);
  // For a box whose text is typed (a path), not only chosen.
  void SetKeepsText(bool keeps) { keepsText_ = keeps; }
  // Adds entries; a box with nothing selected keeps its text and still has
  // nothing selected (QComboBox would select the first entry).
  void AddItems(const QStringList& texts);

 signals:
  // The installer picked an entry or typed into the text.
  void userChanged();
  // The installer picked an entry from the list.
  void picked();
  // The keyboard focus left the box.
  void exited();

 protected:
  void focusOutEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 public:
  void hidePopup() override;

 private:
  void Activated();

  bool keepsText_ = false;
  bool typedOver_ = false;
  bool choosing_ = false;  // an activation now comes from the list
};
