#pragma once

#include "MemTableModel.h"
#include "common/Result.h"

#include <QPointer>
#include <QSortFilterProxyModel>
#include <QWidget>

#include <functional>
#include <utility>

class QAbstractItemView;
class QHeaderView;
class QTableView;

namespace efatura::gui {

class GridProxyModel;
class FilterHeader;
class FooterBar;

// The one grid every list page uses: a table view over a MemTable that the page owns, with
//  - a row-number column (its header click saves the layout: column order, widths, visibility,
//    sort and filter, to the page's INI file; restoreLayout() reads it back),
//  - a filter line under each filterable column's caption ("contains", Turkish case folding, on
//    the shown text), applied at once,
//  - sorting by a click on a caption (Ctrl+click clears it), on the stored value, not the text,
//  - footer sums of the rows the filter shows, formatted ",0.00" in Turkish form,
//  - check-box columns and button columns whose clicks arrive as buttonClicked(column, row, index);
//    a button column marked pinnedRight() stays in view at the right edge, beside (never over) the
//    columns that scroll,
//  - a right click on a row for a menu of the row's buttons, a double click or Enter on a row for
//    rowActivated(row),
//  - a right click on the captions for the column menu (show / hide columns, clear filters).
//
// A page declares it once and refills its table for each listing:
//
//     grid->setup(&hafizaliste, {GridColumn::rowNumber(...), GridColumn::check(...), ...},
//                 {.headerHeight = 30, .indicatorWidth = 20});
//     grid->setLayoutFile(DataModule1::instance().programPath(u"e_gidecekfaturalar.INI"_s));
//     grid->restoreLayout();           // when the window is created; no file: nothing happens
//     ...fill hafizaliste...
//     grid->reload();
//     connect(grid, &DataGrid::buttonClicked, this, [](const QString &column, int row, int button) {...});
//
// Rows are always the table's own row numbers (the row of hafizaliste), whatever the grid's sort
// and filter; shownRows() gives the ones the filter lets through, in the order on screen.
// Columns are named by their GridColumn::name; functions taking a column also accept a field name.
class DataGrid : public QWidget {
    Q_OBJECT

public:
    struct Options {
        int headerHeight = 30;  // the caption part of the header, pixels
        int indicatorWidth = 0; // the row indicator at the left (marks the current row); 0: none
        bool filterRow = true;
        bool footer = true; // shown when any column has a footer sum
    };

    explicit DataGrid(QWidget *parent = nullptr);
    ~DataGrid() override;

    void setup(MemTable *table, QList<GridColumn> columns, Options options);
    void setup(MemTable *table, QList<GridColumn> columns) { setup(table, std::move(columns), Options{}); }

    MemTableModel *model() const { return m_model; }
    QSortFilterProxyModel *proxy() const;
    QTableView *view() const { return m_view; }

    // After the page replaced the table's content. Sort and filter stay.
    void reload();

    // Table rows the filter lets through, in the order shown.
    QList<int> shownRows() const;
    int shownRowCount() const;
    // The table row shown at a position of the grid, or -1.
    int tableRow(int shownRow) const;
    // The table row of the current cell, or -1.
    int currentRow() const;

    // Changes that the view and the footer hear of.
    void setFieldValue(int row, const QString &field, const QVariant &value);
    void setFieldValue(const QList<int> &rows, const QString &field, const QVariant &value);
    void removeRow(int row);

    // A filter of the page's own, beside the user's column filters and never saved with the layout: only
    // rows whose field holds exactly `value` are shown; an empty value shows every row.
    void setFixedFilter(const QString &field, const QString &value);
    // A choice of rows of the page's own, beside the fixed and the column filters, never saved; an
    // empty function shows every row.
    void setRowFilter(std::function<bool(const MemTable &, int)> accepts);
    bool hasRowFilter() const;

    // How each row counts in the footer sums: 1 adds it, -1 subtracts it (a return), 0 leaves it out (a
    // cancelled document). The note says so in the sums' tooltip. Without a rule every row adds.
    using RowSign = std::function<int(const MemTable &, int)>;
    void setSumRule(RowSign sign, const QString &note);

    // Which buttons of a row can be pressed: the others are drawn greyed out and do nothing (such as
    // "cancel" on a cancelled document). Without a rule all can.
    using ButtonRule = std::function<bool(const MemTable &, int row, const QString &column, int button)>;
    void setButtonEnabled(ButtonRule enabled);
    bool isButtonEnabled(int row, const QString &column, int button) const;

    // Rows drawn grey and struck through, such as cancelled documents.
    void setMutedRows(std::function<bool(const MemTable &, int)> muted);

    // Column filters: the shown text must contain the filter text (case folded the Turkish way).
    void setColumnFilter(const QString &column, const QString &text);
    QString columnFilter(const QString &column) const;
    void clearFilters();
    bool hasFilter() const;

    // -1 clears the sort.
    void sortByColumn(const QString &column, Qt::SortOrder order);
    QString sortColumn() const;
    Qt::SortOrder sortOrder() const;

    void setColumnVisible(const QString &column, bool visible);
    bool isColumnVisible(const QString &column) const;
    // Visual position of a column (0 = leftmost), or -1.
    int columnPosition(const QString &column) const;
    void moveColumn(const QString &column, int position);
    // Shows these columns (names or fields) first, in this order, after the row-number and check columns.
    void putFirst(const QStringList &columns);
    int columnWidth(const QString &column) const;
    void setColumnWidth(const QString &column, int width); // also of a hidden column, for when it shows

    // The text the grid shows in a cell (row numbers included).
    QString displayText(int shownRow, const QString &column) const;

    // The footer sum of a column over the shown rows, and its text as displayed.
    double footerSum(const QString &column) const;
    QString footerText(const QString &column) const;

    void setLayoutFile(const QString &path) { m_layoutFile = path; }
    QString layoutFile() const { return m_layoutFile; }
    // Writes the layout, replacing the file.
    Status saveLayout() const;
    // Reads the layout if the file exists. A damaged file is an error and leaves the layout as it was.
    Status restoreLayout();

    // Where a button of a button column is drawn on screen, in view-port coordinates (for tests).
    QRect buttonRect(int shownRow, const QString &column, int button) const;
    // Where the user sees and clicks a button now: the pinned column at the edge while it is shown there,
    // else the grid itself. The rectangle is in the returned widget's coordinates.
    std::pair<QWidget *, QRect> buttonTarget(int shownRow, const QString &column, int button) const;
    // The view of the pinned column while it stands at the edge, else null.
    QTableView *pinnedView() const;

signals:
    // A button of a button column was pressed on a table row.
    void buttonClicked(const QString &column, int row, int button);
    // The row-number column's header saved the layout.
    void layoutSaved(const QString &path);
    // A double click or Enter on a row outside its buttons and check boxes.
    void rowActivated(int row);

private:
    int resolveColumn(const QString &column) const;
    void headerClicked(int logical);
    void headerMenu(const QPoint &pos);
    void invalidateFooter();
    void updateFooter() const;
    void placePinned();
    void rowMenu(QAbstractItemView *view, const QPoint &pos);
    void activate(const QModelIndex &proxyIndex);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    MemTable *m_table = nullptr;
    MemTableModel *m_model = nullptr;
    GridProxyModel *m_proxy = nullptr;
    QTableView *m_view = nullptr;
    QTableView *m_pinned = nullptr; // the pinned column, in a strip at the view's right edge
    int m_pinnedColumn = -1;
    bool m_movingPinned = false;
    FilterHeader *m_header = nullptr;
    FooterBar *m_footer = nullptr;
    Options m_options;
    QString m_layoutFile;
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    mutable bool m_footerDirty = true;
    mutable QList<double> m_sums;
    QList<int> m_widths;
    bool m_footerQueued = false;
    RowSign m_sign;
    ButtonRule m_buttonEnabled;
    QString m_sumNote;
};

} // namespace efatura::gui
