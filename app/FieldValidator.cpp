#include "FieldValidator.h"

#include <QLineEdit>
#include <algorithm>

#include "Cp1251.h"

FieldValidator::FieldValidator(QLineEdit* edit, int maxTyped)
    : QValidator(edit), edit_(edit), maxTyped_(maxTyped), acceptedLength_(edit->text().size()) {
  connect(edit, &QLineEdit::textChanged, this,
          [this](const QString& text) { acceptedLength_ = text.size(); });
}

QValidator::State FieldValidator::validate(QString& input, int& pos) const {
  // A text set by the program is validated too, before textChanged: let it
  // pass, or the field would stop guarding the installer's next edit.
  if (!edit_->isModified()) return Acceptable;
  if (!app::CanEncodeCp1251(input)) return Invalid;
  const qsizetype allowed = std::max<qsizetype>(maxTyped_, acceptedLength_);
  if (maxTyped_ > 0 && input.size() > allowed) {
    // What was typed or pasted ends at the cursor: keep as much of it as fits.
    const qsizetype excess = input.size() - allowed;
    if (excess > pos) return Invalid;
    input.remove(pos - excess, excess);
    pos -= static_cast<int>(excess);
  }
  return Acceptable;
}
