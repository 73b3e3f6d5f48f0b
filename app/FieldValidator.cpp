#include "FieldValidator.h"

#include <QLineEdit>
#include <algorithm>

#include "ControlCharacter.h"
#include "Cp1251Text.h"

FieldValidator::FieldValidator(QLineEdit* edit, int maxTyped, bool windows1251)
    : QValidator(edit),
      edit_(edit),
      maxTyped_(maxTyped),
      windows1251_(windows1251),
      accepted_(edit->text()) {
  connect(edit, &QLineEdit::textChanged, this, [this](const QString& text) { accepted_ = text; });
}

QValidator::State FieldValidator::validate(QString& input, int& pos) const {
  // A text set by the program is validated too, before textChanged: let it
  // pass, or the field would stop guarding the installer's next edit.
  if (!edit_->isModified()) return Acceptable;

  // The edit replaced before[start, before.size() - end) with
  // input[start, input.size() - end); the cursor stands after what it put in.
  const QString& before = accepted_;
  qsizetype end = input.size() - pos;
  if (end < 0 || end > before.size() || !before.endsWith(input.right(end))) {
    end = 0;
    while (end < before.size() && end < input.size() &&
           before[before.size() - 1 - end] == input[input.size() - 1 - end]) {
      ++end;
    }
  }
  qsizetype start = 0;
  const qsizetype startLimit = std::min(before.size(), input.size()) - end;
  while (start < startLimit && before[start] == input[start]) ++start;
  QString inserted = input.mid(start, input.size() - end - start);
  if (inserted.isEmpty()) return Acceptable;  // a deletion

  // Cut at the first control character: the next spreadsheet cell after a
  // tab, or the next line, is another value, never a part of this one.
  const auto control = std::find_if(inserted.cbegin(), inserted.cend(),
                                    [](QChar c) { return IsControlCharacter(c.unicode()); });
  inserted.truncate(control - inserted.cbegin());
  if (windows1251_ && !app::CanEncodeCp1251(inserted)) return Invalid;
  if (maxTyped_ > 0) inserted.truncate(std::max<qsizetype>(0, maxTyped_ - start - end));
  input = input.left(start) + inserted + input.right(end);
  pos = static_cast<int>(start + inserted.size());
  // Nothing of the insertion left: the key or the paste is refused.
  return input == before ? Invalid : Acceptable;
}
