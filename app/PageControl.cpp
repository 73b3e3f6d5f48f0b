#include "PageControl.h"

#include <QMouseEvent>
#include <QStyleOptionTab>
#include <QStylePainter>

MultiRowTabBar::MultiRowTabBar(QWidget* parent) : QTabBar(parent) {
  setUsesScrollButtons(false);
  setExpanding(false);
  setElideMode(Qt::ElideNone);
  setDrawBase(false);
}

int MultiRowTabBar::RowWidth() const {
  // As wide as the pages: the tab widget gives the bar no more than it asks.
  const QWidget* pages = parentWidget();
  return pages != nullptr ? pages->width() : width();
}

std::vector<std::vector<MultiRowTabBar::Placed>> MultiRowTabBar::Rows() const {
  const int width = std::max(1, RowWidth());
  // Tabs in order, a new row where the next caption does not fit.
  std::vector<std::vector<int>> rows;
  int used = 0;
  for (int i = 0; i < count(); ++i) {
    const int tabWidth = tabSizeHint(i).width();
    if (rows.empty() || (used + tabWidth > width && !rows.back().empty())) {
      rows.emplace_back();
      used = 0;
    }
    rows.back().push_back(i);
    used += tabWidth;
  }
  // The current tab's row goes next to the page, at the bottom.
  for (std::size_t r = 0; r + 1 < rows.size(); ++r) {
    if (std::find(rows[r].begin(), rows[r].end(), currentIndex()) != rows[r].end()) {
      std::rotate(rows.begin() + static_cast<std::ptrdiff_t>(r),
                  rows.begin() + static_cast<std::ptrdiff_t>(r + 1), rows.end());
      break;
    }
  }
  // Each row filled to the full width when there are several, as wrapped tabs are.
  std::vector<std::vector<Placed>> placed;
  const int height = count() > 0 ? tabSizeHint(0).height() : 0;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    int natural = 0;
    for (const int i : rows[r]) natural += tabSizeHint(i).width();
    const int extra = rows.size() > 1 ? std::max(0, width - natural) : 0;
    std::vector<Placed> row;
    int x = 0;
    for (std::size_t k = 0; k < rows[r].size(); ++k) {
      const int i = rows[r][k];
      const int share = extra / static_cast<int>(rows[r].size()) +
                        (static_cast<int>(k) < extra % static_cast<int>(rows[r].size()) ? 1 : 0);
      const int w = tabSizeHint(i).width() + share;
      row.push_back({i, QRect(x, static_cast<int>(r) * height, w, height)});
      x += w;
    }
    placed.push_back(std::move(row));
  }
  return placed;
}

QRect MultiRowTabBar::RowTabRect(int index) const {
  for (const auto& row : Rows()) {
    for (const Placed& tab : row) {
      if (tab.index == index) return tab.rect;
    }
  }
  return {};
}

int MultiRowTabBar::RowTabAt(const QPoint& pos) const {
  for (const auto& row : Rows()) {
    for (const Placed& tab : row) {
      if (tab.rect.contains(pos)) return tab.index;
    }
  }
  return -1;
}

QSize MultiRowTabBar::sizeHint() const {
  const auto rows = Rows();
  const int height = count() > 0 ? tabSizeHint(0).height() : 0;
  return {RowWidth(), static_cast<int>(rows.size()) * height};
}

QSize MultiRowTabBar::tabSizeHint(int index) const {
  // Rows as low as the caption allows, as wrapped tabs are, so that two rows
  // leave the pages the room their contents were placed in.
  const QSize natural = QTabBar::tabSizeHint(index);
  return {natural.width(), std::min(natural.height(), fontMetrics().height() + 6)};
}

QSize MultiRowTabBar::minimumSizeHint() const {
  return sizeHint();
}

void MultiRowTabBar::tabLayoutChange() {
  QTabBar::tabLayoutChange();
  updateGeometry();
  update();
}

void MultiRowTabBar::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  // The bottom row last: its current tab is drawn over the rows above.
  for (const auto& row : Rows()) {
    for (std::size_t k = 0; k < row.size(); ++k) {
      QStyleOptionTab option;
      initStyleOption(&option, row[k].index);
      option.rect = row[k].rect;
      option.position = row.size() == 1       ? QStyleOptionTab::OnlyOneTab
                        : k == 0              ? QStyleOptionTab::Beginning
                        : k + 1 == row.size() ? QStyleOptionTab::End
                                              : QStyleOptionTab::Middle;
      option.state &= ~QStyle::State_MouseOver;  // hovering follows the bar's own layout
      painter.drawControl(QStyle::CE_TabBarTab, option);
    }
  }
}

void MultiRowTabBar::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  const int index = RowTabAt(event->position().toPoint());
  if (index >= 0 && isTabEnabled(index)) setCurrentIndex(index);
  event->accept();
}

void MultiRowTabBar::mouseMoveEvent(QMouseEvent* event) {
  event->accept();  // tabs are not dragged
}

void MultiRowTabBar::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
}

PageControl::PageControl(QWidget* parent) : QTabWidget(parent) {
  setTabBar(new MultiRowTabBar(this));
}
