/*
 * Shows a register's table in a grid and lets the user move through it and edit, delete and search
 * its rows. The model reads cells straight from the table and keeps typed values aside for the one
 * row in editing until they are posted. The navigator's buttons and the search bar move the
 * table's cursor. The table's observer updates the model first and the grid's current row second,
 * while a flag keeps that selection from being sent back to the table. The model joins the grid
 * when the grid is first shown.
 */
#include "RegisterView.h"

#include <strings.h>

#include <QApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolButton>

#include "ControlCharacter.h"
#include "Cp1251.h"
#include "PathText.h"
#include "RegisterFind.h"
#include "Settings.h"

namespace reg {
namespace {

QString FromCp1251(const std::string& bytes) {
  return QString::fromStdString(Cp1251ToUtf8(bytes));
}

// How many characters the table's field holds; 0 for a field it lacks.
int WidthOf(const DbfTable& table, const char* name) {
  for (const FieldDef& field : table.Fields()) {
    if (strcasecmp(field.name.c_str(), name) == 0) return field.width;
  }
  return 0;
}

// The rows' titles are the row indicator or nothing: every row's title is
// as large as the larger indicator, measured once, not row by row each time
// rows are added (the grid measures hundreds of them then).
class RowIndicatorHeader : public QHeaderView {
 public:
  explicit RowIndicatorHeader(QWidget* parent) : QHeaderView(Qt::Vertical, parent) {
    setSectionsClickable(true);
  }

 protected:
  // The section number is ignored, as the size is the same for every row. An invalid size_ means
  // not measured yet.
  QSize sectionSizeFromContents(int) const override {
    if (!size_.isValid()) {
      for (const QString& indicator : {QStringLiteral("▶"), QStringLiteral("✎")}) {
        QStyleOptionHeader option;
        initStyleOption(&option);
        option.text = indicator;
        option.fontMetrics = fontMetrics();
        size_ = size_.expandedTo(
            style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), this));
      }
    }
    return size_;
  }
  // The kept size is dropped before the base class handles the event, so that anything it measures
  // then uses the new font or style.
  void changeEvent(QEvent* event) override {
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) size_ = {};
    QHeaderView::changeEvent(event);
  }

 private:
  mutable QSize size_;
};

// Cells take no more characters than their field holds (one byte each in
// the table's code page), so nothing typed is cut off when it is posted.
class FieldDelegate : public QStyledItemDelegate {
 public:
  // The table is kept by reference and must outlive the delegate.
  FieldDelegate(const DbfTable& table, QObject* parent)
      : QStyledItemDelegate(parent), table_(table) {}
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override {
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    const int width =
        WidthOf(table_, GridColumns()[static_cast<std::size_t>(index.column())].field);
    // A width of 0 means the table lacks the field; the editor then gets no limit.
    if (auto* line = qobject_cast<QLineEdit*>(editor); line != nullptr && width > 0) {
      line->setMaxLength(width);
    }
    return editor;
  }

 private:
  const DbfTable& table_;
};

// A typed value as the field keeps it, or a TableError that says, in the
// column's own words, why it cannot be kept. Nothing is replaced silently.
std::string FieldValue(const GridField& column, const QString& text, const DbfTable& table) {
  const QString title = QString::fromUtf8(column.title);
  const auto refuse = [&](const char* message, const QString& detail = {}) {
    throw TableError(QString::fromUtf8(message).arg(title, detail).toStdString());
  };
  // Goes by whole code points, not UTF-16 units, so that a character outside the basic plane is
  // named whole in the message.
  for (const char32_t c : text.toUcs4()) {
    // A tab or line break would reach the dispatch software's rows as it is.
    if (IsControlCharacter(c))
      refuse("Поле \"%1\" не может содержать табуляцию или перевод строки");
    const QString character = QString::fromUcs4(&c, 1);
    std::string byte;
    if (!Utf8ToCp1251(character.toStdString(), byte))
      refuse("Поле \"%1\" не может содержать символ «%2»", character);
  }
  // What the window's field for the setting would not have let be typed is
  // refused here too, for the same reason.
  for (const tracker::Setting* setting : tracker::kColumns) {
    if (std::string_view(setting->column.name) != column.field ||
        !std::holds_alternative<tracker::Field>(setting->control)) {
      continue;
    }
    std::string typed;
    // A number is checked without the blanks around it, because that is how it is returned below.
    Utf8ToCp1251((table.IsNumber(column.field) ? text.trimmed() : text).toStdString(), typed);
    if (auto problem = tracker::ValueProblem(*setting, typed, tracker::Rule::Typed)) {
      throw TableError(*problem);
    }
  }
  if (table.IsNumber(column.field)) {
    const QString trimmed = text.trimmed();
    bool whole = false;
    // An empty text, "12.5" or a number beyond 64 bits leaves whole false and is refused.
    const long long number = trimmed.toLongLong(&whole);
    if (!whole) refuse("Поле \"%1\" должно быть целым числом");
    if (QString::number(number).size() > WidthOf(table, column.field))
      refuse("Число %2 не помещается в поле \"%1\"", QString::number(number));
    return trimmed.toStdString();
  }
  std::string bytes;
  // The result needs no check: the loop above has already refused any character the code page
  // lacks.
  Utf8ToCp1251(text.toStdString(), bytes);
  // Windows-1251 takes one byte a character, so the width in bytes is also the number of
  // characters the message names.
  const int width = WidthOf(table, column.field);
  if (width > 0 && static_cast<int>(bytes.size()) > width)
    refuse("Текст не помещается в поле \"%1\": в нём не больше %2 знаков", QString::number(width));
  return bytes;
}

}  // namespace

// The style's margin on both sides and 2 pixels more: a margin of 4 gives 10.
int HeaderMargins(const QHeaderView* header) {
  return 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header) + 2;
}

// The width decides where the title breaks; the height of 10000 is just room enough not to limit
// the lines.
int WrappedTitleHeight(const QFontMetrics& metrics, const QString& title, int width) {
  return metrics.boundingRect(QRect(0, 0, width, 10000), Qt::AlignCenter | Qt::TextWordWrap, title)
      .height();
}

// Built once, at the first call, from the settings that have a grid title. Each goes to the place
// its position names, whatever the order of the settings: a position of 3 met first makes the list
// four long, and the others fill in later. The positions must run without gaps, as a skipped one
// leaves an entry that no setting has filled. The model's column numbers are places in this list.
const std::vector<GridField>& GridColumns() {
  static const std::vector<GridField> columns = [] {
    std::vector<GridField> list;
    for (const tracker::Setting& setting : tracker::kSettings) {
      if (setting.grid.title == nullptr) continue;
      const auto position = static_cast<std::size_t>(setting.grid.position);
      if (list.size() <= position) list.resize(position + 1);
      list[position] = {setting.column.name, setting.grid.title, setting.grid.width};
    }
    return list;
  }();
  return columns;
}

RegisterGrid::RegisterGrid(QWidget* parent) : QTableView(parent) {
  setVerticalHeader(new RowIndicatorHeader(this));
  // Must come after setVerticalHeader, which connects the header to the view's own slot.
  // RowCountChanged takes that slot's place and passes removals on to it.
  disconnect(verticalHeader(), SIGNAL(sectionCountChanged(int, int)), this,
             SLOT(rowCountChanged(int, int)));
  connect(verticalHeader(), &QHeaderView::sectionCountChanged, this,
          &RegisterGrid::RowCountChanged);
}

void RegisterGrid::RowCountChanged(int oldCount, int newCount) {
  if (newCount < oldCount) {
    QTableView::rowCountChanged(oldCount, newCount);
    return;
  }
  updateGeometries();
  // The place of the first new row. Rows are added at the end, so what stands above it needs no
  // painting; when it lies below the viewport, nothing does. A negative place, above the viewport,
  // is taken as its top.
  const int top = std::max(0, rowViewportPosition(oldCount));
  if (top < viewport()->height()) {
    viewport()->update(0, top, viewport()->width(), viewport()->height() - top);
  }
}

RegisterModel::RegisterModel(Register& tables, QObject* parent)
    : QAbstractTableModel(parent), register_(tables), table_(tables.Main()) {
  rows_ = TableRows();
}

// The grid shows the whole table or none of it: a closed table and one with more than
// kMostRowsShown rows both count as 0 rows here. The model's own count, rows_, follows this one
// only in TableChanged, between the signals Qt needs around a change.
int RegisterModel::TableRows() const {
  const int rows = table_.Active() ? table_.RowCount() : 0;
  return rows > kMostRowsShown ? 0 : rows;
}

int RegisterModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : rows_;
}

int RegisterModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(GridColumns().size());
}

// A value typed into the row in editing hides the table's value for both roles, so the cell shows
// it and an editor opened again starts from it. Other columns of that row still read from the
// table.
QVariant RegisterModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)) return {};
  if (index.row() == editRow_) {
    const auto edited = edits_.find(index.column());
    if (edited != edits_.end()) return edited->second;
  }
  try {
    return FromCp1251(
        table_.Text(index.row(), GridColumns()[static_cast<std::size_t>(index.column())].field));
  } catch (const TableError&) {
    return {};  // a register made without this field
  }
}

QVariant RegisterModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Vertical) {
    // The row indicator: the row being edited, else the current one.
    if (section == editRow_) return QStringLiteral("✎");
    return section == currentRow_ ? QStringLiteral("▶") : QVariant();
  }
  return QString::fromUtf8(GridColumns()[static_cast<std::size_t>(section)].title);
}

// Only the row in editing is editable, so a double click or a typed key opens no editor until
// BeginEdit has chosen the row.
Qt::ItemFlags RegisterModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (index.row() == editRow_) flags |= Qt::ItemIsEditable;
  return flags;
}

// Keeps the text by column without checking it or touching the table; both wait for Post. Typing
// twice in a cell keeps the later text.
bool RegisterModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || index.row() != editRow_) return false;
  edits_[index.column()] = value.toString();
  emit dataChanged(index, index);
  return true;
}

// Both the row left and the row entered need their indicator redrawn. The row left may lie past
// the end by now, if rows were removed, hence the range check.
void RegisterModel::SetCurrentRow(int row) {
  const int was = currentRow_;
  currentRow_ = row;
  if (was >= 0 && was < rows_ && was != row) emit headerDataChanged(Qt::Vertical, was, was);
  if (row >= 0 && row < rows_) emit headerDataChanged(Qt::Vertical, row, row);
}

// Takes the row's image as it stands at this moment: Post hands it to the register and compares
// the table with it after a failure, and TableChanged finds the row again by its record number. A
// row of -1, from a grid without a current row, does nothing.
void RegisterModel::BeginEdit(int row) {
  if (row < 0 || row >= rows_) return;
  edits_.clear();
  editRow_ = row;
  edited_ = table_.Image(row);
  emit headerDataChanged(Qt::Vertical, row, row);
}

void RegisterModel::Post() {
  if (editRow_ < 0) return;
  std::vector<std::pair<const char*, std::string>> values;
  // Every value is converted before anything is written. One that FieldValue refuses throws from
  // here, outside the try, so the row stays in editing with all its typed values.
  for (const auto& [column, text] : edits_) {
    const GridField& def = GridColumns()[static_cast<std::size_t>(column)];
    values.emplace_back(def.field, FieldValue(def, text, table_));
  }
  try {
    register_.EditRow(edited_, values);
  } catch (const TableError&) {
    // A row that another program changed or deleted is not ours to write:
    // the typed values go, the table as it now is stays in view.
    const int now = table_.RowOf(edited_.record);
    // Looks the record up again by its number, since its row may have moved. No row for it, or
    // other bytes than at BeginEdit, ends the editing.
    if (now < 0 || table_.Image(now).bytes != edited_.bytes) Cancel();
    throw;  // otherwise the row stays in editing so that the value can be put right
  }
  Cancel();
}

// The editing state is cleared before the signals go out, because views answer them by calling
// data and headerData, which must by then give the table's values. Without a row in editing it
// does nothing but clear, so callers need not ask first.
void RegisterModel::Cancel() {
  const int row = editRow_;
  editRow_ = -1;
  edits_.clear();
  if (row >= 0 && row < rows_) {
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
    emit headerDataChanged(Qt::Vertical, row, row);
  }
}

// Brings the model in line with the table in a fixed order: the number of rows, then the place of
// the edited row, then the cells to repaint. The later steps check rows against the new rows_, so
// the count must come first.
void RegisterModel::TableChanged() {
  // Rows come and go at the end; the grid keeps its state, which a reset of
  // a 100,000-row model would make it rebuild.
  const DbfTable::RowChanges changes = table_.Changes();
  const int rows = TableRows();
  // From 100 rows to 103 this announces rows 100 to 102. rows_ changes between the begin and end
  // calls, as Qt requires, so that views see the old count before and the new one after.
  if (rows > rows_) {
    beginInsertRows({}, rows_, rows - 1);
    rows_ = rows;
    endInsertRows();
  } else if (rows < rows_) {
    // A table that was closed or grew past the limit comes here too: the new count is 0 and all
    // rows go.
    beginRemoveRows({}, rows, rows_ - 1);
    rows_ = rows;
    endRemoveRows();
  }
  if (editRow_ >= 0) {
    // The edited row may have moved when the table was read again.
    const int was = editRow_;
    editRow_ = table_.Active() ? table_.RowOf(edited_.record) : -1;
    // The record has no row any more, so its typed values go with it; otherwise they stay and
    // follow the record to its new row.
    if (editRow_ < 0) edits_.clear();
    if (editRow_ != was) {
      if (was < rows_) emit headerDataChanged(Qt::Vertical, was, was);
      if (editRow_ >= 0) emit headerDataChanged(Qt::Vertical, editRow_, editRow_);
    }
  }
  // Only the rows known to have changed: the grid repaints none of them
  // unless it shows them.
  const int last = columnCount() - 1;
  if (!changes.known) {
    if (rows_ > 0) emit dataChanged(index(0, 0), index(rows_ - 1, last));
    return;
  }
  for (const int row : changes.rows) {
    // The table may name rows that the model does not show, as when it is too long for the grid.
    if (row < rows_) emit dataChanged(index(row, 0), index(row, last));
  }
  if (changes.shiftedFrom < rows_) {
    emit dataChanged(index(changes.shiftedFrom, 0), index(rows_ - 1, last));
  }
}

RecordNavigator::RecordNavigator(Register& tables, QTableView* grid, QWidget* host)
    : QObject(host),
      register_(tables),
      table_(tables.Main()),
      grid_(grid),
      host_(host),
      model_(new RegisterModel(tables, this)) {
  // Both stay hidden until SetShown, which also gives the grid its model.
  grid_->hide();
  host_->hide();
  grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid_->setSelectionMode(QAbstractItemView::SingleSelection);
  grid_->setItemDelegate(new FieldDelegate(table_, grid_));
  grid_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                         QAbstractItemView::AnyKeyPressed);

  auto* layout = new QHBoxLayout(host);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  struct ButtonDef {
    const char* name;
    const char* glyph;
    const char* tip;
    void (RecordNavigator::*action)();
  };
  // The order here is the order on screen, and also the one the arrow keys follow.
  const ButtonDef buttons[] = {
      {"First", "|◀", "Первая запись", &RecordNavigator::First},
      {"Prior", "◀", "Предыдущая запись", &RecordNavigator::Prior},
      {"Next", "▶", "Следующая запись", &RecordNavigator::Next},
      {"Last", "▶|", "Последняя запись", &RecordNavigator::Last},
      {"Delete", "−", "Удалить запись", &RecordNavigator::Delete},
      {"Edit", "✎", "Изменить запись", &RecordNavigator::Edit},
      {"Post", "✔", "Сохранить изменения", &RecordNavigator::Post},
      {"Cancel", "✖", "Отменить изменения", &RecordNavigator::Cancel},
      {"Refresh", "↻", "Перечитать файл", &RecordNavigator::Refresh},
  };
  for (const ButtonDef& def : buttons) {
    auto* button = new QToolButton(host);
    buttons_.push_back(button);
    button->installEventFilter(this);
    button->setObjectName(def.name);
    button->setText(QString::fromUtf8(def.glyph));
    button->setToolTip(QString::fromUtf8(def.tip));
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(button);
    connect(button, &QToolButton::clicked, this, [this, action = def.action] {
      // The handler gets no argument and is called inside the catch, while the exception is still
      // the current one. Without a handler the exception goes on.
      try {
        (this->*action)();
      } catch (...) {
        if (!reportError_) throw;
        reportError_();
      }
    });
  }

  watcher_ = new QFileSystemWatcher(this);
  connect(watcher_, &QFileSystemWatcher::fileChanged, this, [this] {
    try {
      CheckForChanges();
    } catch (...) {
      if (!reportError_) throw;
      reportError_();
    }
  });
  // One stop in the window's focus order, right after the grid: the button
  // last used takes the Tab focus, the arrow keys move along the row.
  QWidget* previous = grid_;
  for (QToolButton* button : buttons_) {
    QWidget::setTabOrder(previous, button);
    previous = button;
  }
  MakeFocusStop(buttons_.front());

  // The model must take in the change first: ShowTableRow selects a row that may have just been
  // added. The file watch comes last and is renewed only when the path or the count of openings
  // differs.
  table_.SetObserver([this] {
    model_->TableChanged();
    ShowTableRow();
    const QString path = table_.Active() ? PathText(table_.FilePath()) : QString();
    // A file put in the register's place is watched anew: the watch was on
    // the old file.
    if (watcher_->files() != QStringList(path) || watchedOpening_ != table_.Openings()) {
      watchedOpening_ = table_.Openings();
      if (!watcher_->files().isEmpty()) watcher_->removePaths(watcher_->files());
      if (!path.isEmpty()) watcher_->addPath(path);
    }
  });
}

// Attaches the model at the first showing only. The notice about a table too long for the grid
// comes once for each opening of the table, not at each showing.
void RecordNavigator::SetShown(bool shown) {
  if (shown && grid_->model() != model_) AttachModel();
  if (shown && table_.Active() && table_.RowCount() > kMostRowsShown &&
      saidTooLong_ != table_.Openings()) {
    // Noted before reporting, so that a report that throws is not repeated at the next showing.
    saidTooLong_ = table_.Openings();
    // Thrown and caught on the spot so that the handler finds a current exception, just as it does
    // for a failed button.
    try {
      throw TableError("В таблице " + table_.FilePath() + " по её заголовку " +
                       std::to_string(table_.RowCount()) + " записей: столько строк окно не " +
                       "показывает (не больше " + std::to_string(kMostRowsShown) +
                       "). Запись в реестр идёт как обычно");
    } catch (const TableError&) {
      if (!reportError_) throw;
      reportError_();
    }
  }
  grid_->setVisible(shown);
  host_->setVisible(shown);
}

void RecordNavigator::AttachModel() {
  // Comes before the rest because the header has no columns to size, and the grid no selection
  // model to connect to, until a model is set.
  grid_->setModel(model_);
  // Titles wrap onto as many lines as the longest needs, and a column is at
  // least as wide as the longest word of its title: no title is cut.
  QHeaderView* header = grid_->horizontalHeader();
  header->setDefaultAlignment(Qt::Alignment(Qt::AlignCenter | Qt::TextWordWrap));
  // Titles keep their font whatever is selected: in bold, the widths
  // measured here would cut their letters.
  header->setHighlightSections(false);
  grid_->verticalHeader()->setHighlightSections(false);
  const QFontMetrics metrics(header->font());
  const int margins = HeaderMargins(header);
  int titleHeight = metrics.height();
  for (std::size_t i = 0; i < GridColumns().size(); ++i) {
    const int column = static_cast<int>(i);
    const QString title = QString::fromUtf8(GridColumns()[i].title);
    // A column without a width of its own starts from the grid's default.
    int width = GridColumns()[i].width > 0 ? GridColumns()[i].width : grid_->columnWidth(column);
    for (const QString& word : title.split(' ')) {
      // With a width of 60, margins of 10 and a longest word of 75 pixels, the column becomes 85
      // wide.
      width = std::max(width, metrics.horizontalAdvance(word) + margins);
    }
    grid_->setColumnWidth(column, width);
    // The title wraps within the column less its margins, 75 pixels in that case. The tallest
    // title sets the height for the whole header.
    titleHeight = std::max(titleHeight, WrappedTitleHeight(metrics, title, width - margins));
  }
  header->setFixedHeight(titleHeight + margins);
  // The row indicator follows every change of row, but the table's cursor moves only when the
  // change did not come from ShowTableRow.
  connect(grid_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current) {
            model_->SetCurrentRow(current.isValid() ? current.row() : -1);
            if (!following_ && current.isValid() && table_.Active()) table_.GoToRow(current.row());
          });
  // The table may already stand on some row; the connection above must exist by now for that row
  // to get its indicator.
  ShowTableRow();
}

void RecordNavigator::MakeFocusStop(QToolButton* stop) {
  for (QToolButton* button : buttons_) {
    // StrongFocus takes both Tab and click, ClickFocus the click alone, so Tab stops at one button
    // of the row.
    button->setFocusPolicy(button == stop ? Qt::StrongFocus : Qt::ClickFocus);
  }
}

bool RecordNavigator::eventFilter(QObject* watched, QEvent* event) {
  auto* button = qobject_cast<QToolButton*>(watched);
  if (button == nullptr) return false;
  if (event->type() == QEvent::FocusIn) MakeFocusStop(button);
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Left || key == Qt::Key_Right) {
      const auto at = std::find(buttons_.begin(), buttons_.end(), button) - buttons_.begin();
      // Movement stops at the ends: of nine buttons, Right on place 8 stays at 8 and Left on 0
      // stays at 0.
      const auto next =
          std::clamp<std::ptrdiff_t>(at + (key == Qt::Key_Right ? 1 : -1), 0,
                                     static_cast<std::ptrdiff_t>(buttons_.size()) - 1);
      // The button reached gets its own FocusIn, which passes through this filter and makes it the
      // Tab stop. Returning true then keeps the key from the button that was left.
      buttons_[static_cast<std::size_t>(next)]->setFocus(Qt::OtherFocusReason);
      return true;
    }
  }
  return false;
}

// The grid's row, not the table's; -1 when nothing is selected or no model is attached.
int RecordNavigator::CurrentRow() const {
  const QModelIndex current = grid_->currentIndex();
  return current.isValid() ? current.row() : -1;
}

// Selects the table's row in the grid and keeps the current column. The grid reports the new row
// during setCurrentIndex itself, so following_ needs to be set just around that call. At the
// table's end mark the selection is left as it was.
void RecordNavigator::ShowTableRow() {
  if (grid_->model() != model_ || !table_.Active() || table_.Eof()) return;
  following_ = true;
  const int column = std::max(0, grid_->currentIndex().column());
  grid_->setCurrentIndex(model_->index(table_.Row(), column));
  following_ = false;
}

void RecordNavigator::First() {
  if (table_.Active()) table_.First();
}

void RecordNavigator::Prior() {
  // Without a current row, -1 - 1 is raised to 0; on the first row the result is 0 as well.
  if (table_.Active()) table_.GoToRow(std::max(0, CurrentRow() - 1));
}

void RecordNavigator::Next() {
  // Without a current row, -1 + 1 starts at the first row.
  if (table_.Active()) table_.GoToRow(CurrentRow() + 1);
}

void RecordNavigator::Last() {
  if (table_.Active()) table_.Last();
}

void RecordNavigator::Delete() {
  const int row = CurrentRow();
  if (!table_.Active() || row < 0) return;
  // The row chosen, as it is now: others may change the table while the
  // question is open, and only this record may be deleted.
  const DbfTable::RowImage chosen = table_.Image(row);
  const bool confirmed =
      confirmDelete_
          ? confirmDelete_()
          : QMessageBox::question(grid_, grid_->window()->windowTitle(),
                                  QString::fromUtf8("Удалить запись?")) == QMessageBox::Yes;
  if (!confirmed) return;
  // Typed values are dropped only after the answer is yes; a refusal leaves a row in editing as it
  // was.
  model_->Cancel();
  // Given the image taken before the question, not the row number, which may stand for another
  // record by now.
  register_.DeleteRow(chosen);
}

void RecordNavigator::Edit() {
  model_->BeginEdit(CurrentRow());
}

void RecordNavigator::Post() {
  // The cell being typed into belongs to the row too.
  QWidget* editor = QApplication::focusWidget();
  // A widget with the focus inside the viewport is an open cell editor. Its text reaches the
  // model's setData through commitData, so this must run before the model posts, or the last cell
  // typed would be missing.
  if (editor != nullptr && grid_->viewport()->isAncestorOf(editor)) {
    // Called by name because commitData is a protected slot of the view.
    QMetaObject::invokeMethod(grid_, "commitData", Q_ARG(QWidget*, editor));
  }
  model_->Post();
}

void RecordNavigator::Cancel() {
  model_->Cancel();
}

void RecordNavigator::Refresh() {
  // Editing ends before the file is read again, so nothing typed is carried over to the new
  // contents.
  model_->Cancel();
  table_.Refresh();
}

void RecordNavigator::CheckForChanges() {
  // A row being edited is checked against the file when it is posted.
  if (table_.Active() && !model_->Editing() && table_.ChangedOnDisk()) table_.Refresh();
}

// A child of the grid's parent, not of the grid, so that it lies over the grid and is placed in
// the same coordinates as the grid itself.
FindBar::FindBar(DbfTable& table, QTableView* grid)
    : QFrame(grid->parentWidget()),
      table_(table),
      grid_(grid),
      field_(new QLineEdit(this)),
      status_(new QLabel(this)) {
  setObjectName("FindBar");
  field_->setObjectName("FindText");
  status_->setObjectName("FindStatus");
  field_->setPlaceholderText(QString::fromUtf8("Найти"));
  status_->setTextFormat(Qt::PlainText);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(4, 2, 4, 2);
  layout->addWidget(field_, 1);
  layout->addWidget(status_);
  setAutoFillBackground(true);
  setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
  field_->installEventFilter(this);
  // Typing searches from the current row, that row included: going on from "12" to "123" stays on
  // the row if it holds the longer text too. textEdited comes from the user's typing, not from
  // text set by code.
  connect(field_, &QLineEdit::textEdited, this, [this] { Find(true, true); });
  hide();
}

// Lies along the top right corner of the grid: for a grid 800 wide at x 10, the bar is 260 wide
// and starts at 550. A narrower grid makes the bar as wide as itself. It is not called on a resize
// here, only from Open.
void FindBar::Place() {
  const int width = std::min(260, grid_->width());
  setGeometry(grid_->x() + grid_->width() - width, grid_->y(), width, sizeHint().height());
  raise();
}

void FindBar::Open() {
  Place();
  show();
  field_->setFocus(Qt::ShortcutFocusReason);
  // The last text is kept and selected, so it can be searched again or simply typed over.
  field_->selectAll();
}

void FindBar::Close() {
  // Asked before hiding, so that closing a bar that was not open does not pull the focus to the
  // grid.
  const bool shown = isVisible();
  hide();
  status_->clear();
  if (shown) grid_->setFocus(Qt::OtherFocusReason);
}

void FindBar::Next(bool forward) {
  if (!isVisible()) Open();
  Find(forward, false);
}

// Searches from the grid's current row, or from row 0 without one, and selects what it finds. The
// old status is cleared first, so an early return leaves no message from the last search. When
// nothing is found, the selection and the table's cursor stay where they are.
void FindBar::Find(bool forward, bool includingCurrent) {
  status_->clear();
  if (!table_.Active() || grid_->model() == nullptr || field_->text().isEmpty()) return;
  std::string text;
  Utf8ToCp1251(field_->text().toStdString(), text);
  const QModelIndex current = grid_->currentIndex();
  const int from = current.isValid() ? current.row() : 0;
  const Found found = FindRow(table_, text, from, forward, includingCurrent);
  if (found.row < 0) {
    status_->setText(QString::fromUtf8("не найдено"));
    return;
  }
  if (found.wrapped) status_->setText(QString::fromUtf8(forward ? "с начала" : "с конца"));
  const int column = std::max(0, current.column());
  grid_->setCurrentIndex(grid_->model()->index(found.row, column));
  grid_->scrollTo(grid_->currentIndex());
  // Selecting the row moves the table too, but only if the grid's row changed. When the match is
  // the row already current, this call is what puts the table on it.
  table_.GoToRow(found.row);
}

bool FindBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == field_ && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter:
        // Enter goes on to the next match and Shift with Enter to the one before; both leave out
        // the current row, or the search would stay on it.
        Find(!(key->modifiers() & Qt::ShiftModifier), false);
        return true;
      case Qt::Key_Escape:
        Close();
        return true;
      default:
        break;
    }
  }
  return QFrame::eventFilter(watched, event);
}

}  // namespace reg
