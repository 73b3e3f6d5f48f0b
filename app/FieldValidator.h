#pragma once
// Keeps out of a field what the installer may not type or paste into it:
// characters without a Windows-1251 byte (the field's text goes to the tracker
// or the register), and text beyond the field's typing limit. Texts the
// program sets are never cut, and a longer text can still be shortened.

#include <QValidator>

class QLineEdit;

class FieldValidator : public QValidator {
  Q_OBJECT

 public:
  // maxTyped 0: no limit.
  FieldValidator(QLineEdit* edit, int maxTyped);
  State validate(QString& input, int& pos) const override;

 private:
  QLineEdit* edit_;
  int maxTyped_;
  qsizetype acceptedLength_;
};
