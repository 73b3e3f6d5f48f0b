/*
 * Shows status texts on a label and picks the typeface for each one. Every text, whether it comes
 * as Windows-1251 or UTF-8, ends in the QString overload of ShowText, which lets Fits lay it out
 * in the window's face and, if that fails, in the narrow one. Colour and size are set beforehand
 * and only scheduled for painting; the repaint in ShowText brings them to the screen together with
 * the new text.
 */
#include "CommandInfoLine.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QTextLayout>
#include <algorithm>

#include "Cp1251Text.h"
#include "Fonts.h"

CommandInfoLine::CommandInfoLine(Controls controls)
    : label_(controls.line), beside_(controls.beside) {
  label_->setTextFormat(Qt::PlainText);  // a tracker's reply is shown as it came
  SetColor(app::StatusColor::WindowText);
  SetPointSize(app::kStatusInitialPoints);
}

void CommandInfoLine::ShowText(const std::string& text) {
  ShowText(app::FromCp1251(text));
}

void CommandInfoLine::ShowMessage(std::string_view utf8, const std::string& cp1251Tail) {
  ShowText(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())) +
           app::FromCp1251(cp1251Tail));
}

bool CommandInfoLine::Fits(const QString& text, const QFont& font) const {
  const QRect inside = label_->contentsRect();
  QTextLayout layout(text, font);
  QTextOption option(label_->alignment());
  option.setWrapMode(QTextOption::WordWrap);
  layout.setTextOption(option);
  // The text beside, where it lies in the label's frame.
  const QRect beside(label_->mapFromGlobal(beside_->mapToGlobal(QPoint(0, 0))), beside_->size());
  const QFontMetricsF besideMetrics(beside_->font());
  // Top of the capitals in the text beside, taking that text as vertically centred. A widget at
  // 100, 20 high, whose font has height 16, ascent 13 and capitals of 10, gives 100 + 2 + 13 - 10
  // = 105.
  const qreal besideTop = beside.top() + (beside.height() - besideMetrics.height()) / 2 +
                          besideMetrics.ascent() - besideMetrics.capHeight();
  bool fits = true;
  qreal y = inside.top();
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(inside.width());
    line.setPosition(QPointF(inside.left(), y));
    y += line.height() + line.leading();
    const QRectF drawn = line.naturalTextRect();
    // QRect::bottom() is top + height - 1, hence the + 1. A line reaching below the capitals' top
    // still fits while it ends left of the widget beside.
    if (drawn.bottom() > inside.bottom() + 1 ||
        (drawn.bottom() > besideTop && drawn.right() > beside.left())) {
      fits = false;
    }
  }
  layout.endLayout();
  return fits;
}

void CommandInfoLine::ShowText(const QString& text, const QString& whole) {
  QFont font = label_->font();
  // The last text may have left the label in the narrow face, so each one starts again from the
  // window's. If neither face fits, this one stays.
  font.setFamily(app::kFace);
  label_->setFont(app::FittingFont(font, [&](const QFont& face) { return Fits(text, face); }));
  label_->setText(text);
  label_->setToolTip(whole.isEmpty() ? text : whole);  // where the line cannot show it all
  // update() would wait for the event loop, and of several texts shown before it runs only the
  // last would be seen.
  label_->repaint();
}

void CommandInfoLine::SetColor(app::StatusColor color) {
  color_ = color;
  QColor rgb;
  switch (color) {
    case app::StatusColor::Red:
      rgb = QColor(255, 0, 0);
      break;
    case app::StatusColor::Black:
      rgb = QColor(0, 0, 0);
      break;
    case app::StatusColor::WindowText:
      rgb = QApplication::palette().color(QPalette::WindowText);
      break;
  }
  QPalette palette = label_->palette();
  palette.setColor(QPalette::WindowText, rgb);
  label_->setPalette(palette);
  label_->update();  // painted with the text that follows, never before it
}

void CommandInfoLine::SetPointSize(int points) {
  QFont font = label_->font();
  font.setPointSize(points);
  label_->setFont(font);
  label_->update();
}

std::string CommandInfoLine::Text() const {
  return app::ToCp1251(label_->text());
}

int CommandInfoLine::PointSize() const {
  return label_->font().pointSize();
}
