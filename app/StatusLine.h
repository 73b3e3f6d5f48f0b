#pragma once
// The status line, where the window shows what the procedures report.
// Text, colour and size are set apart: a new text keeps the colour and size
// the line already has.

#include <string>
#include <string_view>

namespace app {

enum class StatusColor { WindowText, Red, Black };

inline constexpr int kStatusInitialPoints = 16;
inline constexpr int kStatusSmallPoints = 12;

class StatusLine {
 public:
  virtual ~StatusLine() = default;
  // text is Windows-1251, as every text the procedures handle.
  virtual void ShowText(const std::string& text) = 0;
  // The procedures' own message, in UTF-8, and what the tracker said after it.
  virtual void ShowMessage(std::string_view utf8, const std::string& cp1251Tail = {}) = 0;
  virtual void SetColor(StatusColor color) = 0;
  virtual void SetPointSize(int points) = 0;

  virtual std::string Text() const = 0;
  virtual StatusColor Color() const = 0;
  virtual int PointSize() const = 0;
};

}  // namespace app
