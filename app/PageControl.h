#pragma once
// Pages under tabs that wrap onto as many rows as their captions need, so
// that every page's tab is in view and none hides behind scroll arrows. It
// acts as one tab control: one current page, the keyboard and the focus of
// a tab bar. The row of the current tab lies next to the page.

#include <QTabBar>
#include <QTabWidget>
#include <vector>

class MultiRowTabBar : public QTabBar {
  Q_OBJECT

 public:
  explicit MultiRowTabBar(QWidget* parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  QSize tabSizeHint(int index) const override;
  int RowCount() const { return static_cast<int>(Rows().size()); }
  // Where tab index is drawn, in rows; empty for no tab.
  QRect RowTabRect(int index) const;
  // The tab drawn at pos, or -1.
  int RowTabAt(const QPoint& pos) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void tabLayoutChange() override;

 private:
  struct Placed {
    int index;
    QRect rect;
  };
  // The rows from top to bottom, each with its tabs placed.
  std::vector<std::vector<Placed>> Rows() const;
  int RowWidth() const;
};

class PageControl : public QTabWidget {
  Q_OBJECT

 public:
  explicit PageControl(QWidget* parent = nullptr);
};
