#include "FieldValidator.h"

#include <QLineEdit>

#include "Cp1251.h"

FieldValidator::FieldValidator(QLineEdit* edit, int maxTyped)
    : QValidator(edit), edit_(edit), maxTyped_(maxTyped), acceptedLength_(edit->text().size()) {
  connect(edit, &QLineEdit::textChanged, this,
          [this](const QString& text) { acceptedLength_ = text.size(); });
}

QValidator::State FieldValidator::validate(QString& input, int&) const {
  // A text set by the program is validated too, before textChanged: let it
  // pass, or the field would stop guarding the installer's next edit.
  if (!edit_->isModified()) return Acceptable;
  if (!app::CanEncodeCp1251(input)) return Invalid;
  if (maxTyped_ > 0 && input.size() > maxTyped_ && input.size() > acceptedLength_) return Invalid;
  return Acceptable;
}
