#pragma once
// The register view: the main table in a grid, and the record navigator.
// Rows are read from the table only when the grid shows them.

#include <QAbstractTableModel>
#include <QFileSystemWatcher>
#include <QFrame>
#include <QTableView>
#include <QWidget>
#include <functional>
#include <map>
#include <vector>

#include "DbfTable.h"
#include "Register.h"

class QFontMetrics;
class QHeaderView;
class QLabel;
class QLineEdit;
class QToolButton;

namespace reg {

struct GridField {
  const char* field;
  const char* title;  // UTF-8
  int width;          // 0: the grid's own width for the field
};
const std::vector<GridField>& GridColumns();
// What a column title needs beyond its text, and its height wrapped to a width.
int HeaderMargins(const QHeaderView* header);
int WrappedTitleHeight(const QFontMetrics& metrics, const QString& title, int width);

// The register's grid. Rows that another workstation adds come after every
// row there was: the grid takes the new scroll range and paints what shows
// below its last row, where a table view would repaint every cell it shows
// (most of what following another workstation costs in a large register).
class RegisterGrid : public QTableView {
 public:
  explicit RegisterGrid(QWidget* parent = nullptr);

 private:
  void RowCountChanged(int oldCount, int newCount);
};

// The most rows the grid shows: its row headers take memory for each row,
// and a table that counts more (a damaged header over a sparse file, as a
// rule; no register of trackers comes near) is shown without rows, and said.
inline constexpr int kMostRowsShown = 1 << 22;

class RegisterModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  // Shows the register's main table; edits go through the register.
  explicit RegisterModel(Register& tables, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

  // Only a row put into editing takes typed values, and only Post stores them,
  // if what they are typed for still stands in the file.
  // The row the grid stands on, marked in the row indicator.
  void SetCurrentRow(int row);
  void BeginEdit(int row);
  void Post();
  void Cancel();
  bool Editing() const { return editRow_ >= 0; }
  // Follows the table after it was opened, closed, read again or written.
  void TableChanged();

 private:
  int TableRows() const;

  Register& register_;
  DbfTable& table_;
  int rows_ = 0;
  int editRow_ = -1;
  int currentRow_ = -1;
  DbfTable::RowImage edited_;     // the row as it was when editing began
  std::map<int, QString> edits_;  // column, typed text
};

// First, prior, next, last, delete, edit, post, cancel, refresh.
class RecordNavigator : public QObject {
  Q_OBJECT

 public:
  // Puts its buttons into host and binds grid to the table; both stay
  // hidden until SetShown.
  RecordNavigator(Register& tables, QTableView* grid, QWidget* host);
  ~RecordNavigator() override { table_.SetObserver({}); }

  RegisterModel& Model() { return *model_; }
  // Shows or hides the grid and the buttons. The grid gets its model when it
  // is first shown: a hidden grid costs nothing to build or lay out.
  void SetShown(bool shown);
  // Asked before a row is deleted; tests answer for the user.
  void SetConfirmDelete(std::function<bool()> confirm) { confirmDelete_ = std::move(confirm); }
  // Shows the error a button's action raised (called inside the catch), so
  // that it never unwinds through Qt's code.
  void SetErrorReporter(std::function<void()> report) { reportError_ = std::move(report); }

  void First();
  void Prior();
  void Next();
  void Last();
  void Delete();
  void Edit();
  void Post();
  void Cancel();
  void Refresh();
  // Reads the table again when another program has written it; the window
  // asks when it is activated, since network folders report no changes.
  void CheckForChanges();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void AttachModel();
  void MakeFocusStop(QToolButton* stop);
  int CurrentRow() const;
  void ShowTableRow();

  Register& register_;
  DbfTable& table_;
  QTableView* grid_;
  QWidget* host_;
  RegisterModel* model_;
  std::function<bool()> confirmDelete_;
  std::function<void()> reportError_;
  bool following_ = false;
  QFileSystemWatcher* watcher_;
  unsigned watchedOpening_ = 0;
  std::vector<QToolButton*> buttons_;
  unsigned saidTooLong_ = 0;  // the opening of the table said too long to show
};

// The find field over the grid: each text typed finds the first row from
// the grid's own on that holds it; Enter and F3 the next, Shift+F3 the one
// before, round the ends, which the field's status says; Esc closes it and
// the grid keeps its row.
class FindBar : public QFrame {
  Q_OBJECT

 public:
  FindBar(DbfTable& table, QTableView* grid);

  void Open();
  void Close();
  // The next row (or the one before) that holds the text.
  void Next(bool forward);
  QLineEdit* Field() const { return field_; }
  QLabel* Status() const { return status_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // From the grid's row on, that row itself included or not.
  void Find(bool forward, bool includingCurrent);
  void Place();

  DbfTable& table_;
  QTableView* grid_;
  QLineEdit* field_;
  QLabel* status_;
};

}  // namespace reg
