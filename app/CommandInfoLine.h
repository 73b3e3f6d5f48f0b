#pragma once

#include <QString>

#include "StatusLine.h"

class QLabel;

// The status line on its label. Each new text is painted at once, with the
// colour and size set before it, so that the installer sees the steps of a
// procedure go by and never a text in the colour of the next.
class CommandInfoLine : public app::StatusLine {
 public:
  explicit CommandInfoLine(QLabel* label);

  void ShowText(const std::string& text) override;
  void ShowMessage(std::string_view utf8, const std::string& cp1251Tail = {}) override;
  // The window's own texts, which may name files in any script.
  // whole: the text in full, for the tooltip, when text is shortened.
  void ShowText(const QString& text, const QString& whole = {});
  // The text shortened in its middle with "…" so that it and what follows
  // it fit on one line of the status line.
  QString FitOnALine(const QString& text, const QString& after) const;
  void SetColor(app::StatusColor color) override;
  void SetPointSize(int points) override;
  std::string Text() const override;
  app::StatusColor Color() const override { return color_; }
  int PointSize() const override;

 private:
  QLabel* label_;
  app::StatusColor color_ = app::StatusColor::WindowText;
};
