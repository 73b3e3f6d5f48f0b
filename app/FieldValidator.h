#pragma once
// Keeps out of a single-line field what the installer may not type or paste
// into it. Only what an edit inserts is looked at, so a text the program
// loaded stays editable whatever it holds:
// - a paste ends at its first line break, as one line would, and no other
//   control character enters;
// - where the text goes to the tracker or the register, a character without
//   a Windows-1251 byte is refused;
// - what is inserted is cut to the field's typing limit. Texts the program
//   sets are never cut, and a longer text can still be shortened.

#include <QValidator>

class QLineEdit;

class FieldValidator : public QValidator {
  Q_OBJECT

 public:
  // maxTyped 0: no limit.
  FieldValidator(QLineEdit* edit, int maxTyped, bool windows1251);
  State validate(QString& input, int& pos) const override;

 private:
  QLineEdit* edit_;
  int maxTyped_;
  bool windows1251_;
  QString accepted_;  // the text before the edit being validated
};
