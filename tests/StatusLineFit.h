#pragma once
// Whether the status line's text can be read whole where the user sees it:
// laid out as the label lays it out (wrapped at words, in its own font),
// every line lies within the label, within the window's client area, and
// clear of the link's text beside it. Empty when it can; otherwise which
// line cannot, and why.

#include <QFontMetricsF>
#include <QLabel>
#include <QStyle>
#include <QTextLayout>
#include <string>

inline std::string StatusLineProblem(const QLabel* label, const QLabel* link, int clientHeight) {
  const QRect inside = label->contentsRect();
  const QPointF origin = label->mapTo(label->window(), inside.topLeft());
  // The link's text as it is drawn in its label.
  const QFontMetricsF linkMetrics(link->font());
  const QSizeF linkText(linkMetrics.horizontalAdvance(link->text()), linkMetrics.height());
  QRectF linkInk = QRectF(QStyle::alignedRect(Qt::LeftToRight, link->alignment(),
                                              linkText.toSize(), link->contentsRect()))
                       .translated(link->mapTo(link->window(), QPoint(0, 0)));
  // Its letters begin at their cap height, below the font's ascent.
  linkInk.setTop(linkInk.top() + linkMetrics.ascent() - linkMetrics.capHeight());
  QTextLayout layout(label->text(), label->font());
  QTextOption option(label->alignment());
  option.setWrapMode(QTextOption::WordWrap);
  layout.setTextOption(option);
  std::string problem;
  layout.beginLayout();
  qreal y = 0;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(inside.width());
    line.setPosition(QPointF(0, y));
    y += line.height() + line.leading();
    const QRectF drawn = line.naturalTextRect().translated(origin);
    const std::string which = "line " + std::to_string(line.lineNumber() + 1) + " of \"" +
                              label->text().toStdString() + "\"";
    if (drawn.right() > origin.x() + inside.width()) problem = which + " is wider than the label";
    if (drawn.bottom() > origin.y() + inside.height()) problem = which + " is cut by the label";
    if (drawn.bottom() > clientHeight) problem = which + " is below the window's edge";
    if (drawn.intersects(linkInk)) problem = which + " runs into the link";
  }
  layout.endLayout();
  return problem;
}
