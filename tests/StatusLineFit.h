#pragma once
// Whether the status line's text can be read whole: its lines, wrapped at
// words as the label wraps them and in the label's own font, fit the
// label's height.

#include <QFontMetrics>
#include <QLabel>
#include <algorithm>

inline bool TextFitsLabel(const QLabel* label) {
  const QFontMetrics metrics(label->font());
  const QRect wrapped = metrics.boundingRect(QRect(0, 0, label->contentsRect().width(), 10000),
                                             Qt::TextWordWrap, label->text());
  // The wrapped height is a whole number of line spacings, and a little.
  const int lines = std::max(1, wrapped.height() / metrics.lineSpacing());
  return wrapped.width() <= label->contentsRect().width() &&
         (lines - 1) * metrics.lineSpacing() + metrics.height() <= label->contentsRect().height();
}
