#pragma once
// The fields the reading and writing procedures work on, without a window:
// texts, choices and ticks kept as values, and a status line that keeps
// every message in order.

#include <map>
#include <string>
#include <vector>

#include "FormView.h"

namespace cli {

class MessageLog : public transfer::StatusLine {
 public:
  void ShowText(const std::string& text) override;
  void ShowMessage(std::string_view utf8, const std::string& cp1251Tail = {}) override;
  void SetColor(transfer::StatusColor color) override { color_ = color; }
  void SetPointSize(int points) override { points_ = points; }
  std::string Text() const override;
  transfer::StatusColor Color() const override { return color_; }
  int PointSize() const override { return points_; }

  // The procedure's messages alone, in UTF-8.
  std::vector<std::string> Messages() const;

 private:
  // Every text shown, in UTF-8, and whether it was the procedure's own
  // message (the others are what the tracker answered).
  struct Entry {
    std::string utf8;
    bool message;
  };
  std::vector<Entry> entries_;
  transfer::StatusColor color_ = transfer::StatusColor::WindowText;
  int points_ = transfer::kStatusInitialPoints;
};

class HeadlessForm : public transfer::FormView {
 public:
  std::string Text(transfer::Field field) const override;
  bool Encodable(transfer::Field field) const override;
  void SetText(transfer::Field field, const std::string& text) override;
  int Selected(transfer::Choice choice) const override;
  void Select(transfer::Choice choice, int index) override { choices_[choice] = index; }
  bool Checked(transfer::Check check) const override;
  void SetInstallEnabled(bool) override {}
  void SetInputsPanel(bool) override {}
  void WriteMethodChange() override {}
  transfer::StatusLine& Status() override { return log_; }

  void SetChecked(transfer::Check check, bool checked) { checks_[check] = checked; }
  // Sets a field from UTF-8 text; a character with no Windows-1251 byte
  // makes the field unencodable, so the write refuses it by name.
  void SetUtf8(transfer::Field field, const std::string& utf8);
  std::string Utf8(transfer::Field field) const;
  const MessageLog& Log() const { return log_; }

 private:
  std::map<transfer::Field, std::string> texts_;  // Windows-1251
  std::map<transfer::Field, bool> unencodable_;
  std::map<transfer::Choice, int> choices_;
  std::map<transfer::Check, bool> checks_;
  MessageLog log_;
};

}  // namespace cli
