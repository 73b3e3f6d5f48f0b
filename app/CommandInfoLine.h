#pragma once

#include <QFont>
#include <QString>
#include <QWidget>

#include "StatusLine.h"

class QLabel;

// The status line on its label. Each new text is painted at once, with the
// colour and size set before it, so that the installer sees the steps of a
// procedure go by and never a text in the colour of the next.
//
// A text too long for the label in the window's face is shown in its
// narrow face, at the same size: the line keeps its place and size, and
// the installer reads every message whole.
class CommandInfoLine : public app::StatusLine {
 public:
  struct Controls {
    QLabel* line;
    const QWidget* beside;  // whose text the line's last line keeps clear of
  };
  explicit CommandInfoLine(Controls controls);

  void ShowText(const std::string& text) override;
  void ShowMessage(std::string_view utf8, const std::string& cp1251Tail = {}) override;
  // The window's own texts, which may name files in any script.
  // whole: the text in full, for the tooltip, when text is shortened.
  void ShowText(const QString& text, const QString& whole = {});
  void SetColor(app::StatusColor color) override;
  void SetPointSize(int points) override;
  std::string Text() const override;
  app::StatusColor Color() const override { return color_; }
  int PointSize() const override;

 private:
  // Whether the text, wrapped at words in the font, lies within the label
  // and clear of the text beside it.
  bool Fits(const QString& text, const QFont& font) const;

  QLabel* label_;
  const QWidget* beside_;
  app::StatusColor color_ = app::StatusColor::WindowText;
};
