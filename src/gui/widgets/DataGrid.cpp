/*
 * Shows the rows of a MemTable in a table view and adds column filters, sorting, row buttons, an
 * optional frozen button column and an optional footer of sums. setup builds the whole chain once:
 * a MemTableModel over the table, a GridProxyModel for filtering and sorting, and a GridView with
 * a FilterHeader and a ButtonDelegate. The public calls name a column by its name or by its field,
 * through resolveColumn. "Table rows" are rows of the MemTable; "shown rows" are rows of the
 * proxy, in filtered and sorted order. The footer sums are recounted lazily: each change only
 * marks them dirty and queues a single updateFooter.
 */
#include "DataGrid.h"

#include "DataGridParts.h"
#include "Dialogs.h"

#include <QApplication>
#include <QCollator>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

using namespace Qt::Literals::StringLiterals;

namespace efatura::gui {

DataGrid::DataGrid(QWidget *parent) : QWidget(parent)
{
    // The layout stays empty here; setup adds the view to it and, when one is made, the footer
    // beneath it.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

DataGrid::~DataGrid()
{
    // The children outlive this part of the object (QWidget deletes them later) and still signal while
    // they go: the header and scroll bars must no longer reach the slots of a grid that is gone.
    for (QObject *child : findChildren<QObject *>())
        child->disconnect(this);
}

QSortFilterProxyModel *DataGrid::proxy() const
{
    return m_proxy;
}

// Must run before the other members, which use m_model, m_proxy and m_view as they are set here.
void DataGrid::setup(MemTable *table, QList<GridColumn> columns, Options options)
{
    Q_ASSERT(!m_model); // once per grid
    m_table = table;
    m_options = options;
    m_model = new MemTableModel(table, std::move(columns), this);
    m_proxy = new GridProxyModel(this);
    m_proxy->setSourceModel(m_model);

    auto *view = new GridView(this);
    m_view = view;
    // A grid named "list" gives "list_view", and the pinned strip below then gets
    // "list_view_pinned"; an unnamed grid gives "gridView".
    view->setObjectName(objectName().isEmpty() ? u"gridView"_s : objectName() + u"_view"_s);
    m_header = new FilterHeader(options.headerHeight, options.filterRow, view);
    view->setHorizontalHeader(m_header);
    if (options.indicatorWidth > 0) {
        auto *indicator = new IndicatorHeader(view);
        view->setVerticalHeader(indicator);
        indicator->setFixedWidth(options.indicatorWidth);
    } else {
        view->verticalHeader()->hide();
    }
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Every row gets the same height, the font height plus 8 (a 16 px font gives 24 px rows). The
    // pinned view copies this value so that its rows line up with these.
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 8);
    view->setModel(m_proxy);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setAlternatingRowColors(true);
    view->setWordWrap(false);
    // Sorting goes only through headerClicked and sortByColumn to the proxy, so the view's own
    // click-to-sort stays off.
    view->setSortingEnabled(false);
    view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);

    m_header->setSectionsMovable(true);
    m_header->setSectionsClickable(true);
    m_header->setHighlightSections(false);
    m_header->setDefaultAlignment(Qt::AlignCenter);
    m_header->setContextMenuPolicy(Qt::CustomContextMenu);
    m_header->setMinimumSectionSize(16);
    m_header->createEditors(m_model);
    m_header->onFilterEdited = [this](int column, const QString &text) {
        // Leaving the text unchanged means no re-filter and no footer recount.
        if (m_proxy->filterText(column) == text)
            return;
        m_proxy->setFilterText(column, text);
        invalidateFooter();
    };
    connect(m_header, &QHeaderView::sectionClicked, this, &DataGrid::headerClicked);
    connect(m_header, &QWidget::customContextMenuRequested, this, &DataGrid::headerMenu);

    auto *buttons = new ButtonDelegate(m_model, view);
    view->setItemDelegate(buttons);
    // Maps the cell to its table row and emits buttonClicked only when the enable rule allows that
    // button. The delegate clicks, the key press and both views share this path.
    auto press = [this](const QModelIndex &proxyIndex, int button) {
        const QModelIndex source = m_proxy->mapToSource(proxyIndex);
        const QString column = source.isValid() ? m_model->column(source.column()).name : QString();
        if (source.isValid() && isButtonEnabled(source.row(), column, button))
            emit buttonClicked(column, source.row(), button);
    };
    // The delegate asks the same rule as the press handler, so a button reads as disabled exactly
    // when a press on it would be ignored.
    buttons->isEnabled = [this](const QModelIndex &proxyIndex, int button) {
        const QModelIndex source = m_proxy->mapToSource(proxyIndex);
        return source.isValid() &&
               isButtonEnabled(source.row(), m_model->column(source.column()).name, button);
    };
    buttons->onClicked = press;
    // The key presses the column's default button.
    view->onButtonKey = [this, press](const QModelIndex &proxyIndex) {
        const QModelIndex source = m_proxy->mapToSource(proxyIndex);
        if (source.isValid())
            press(proxyIndex, m_model->column(source.column()).defaultButton);
    };
    view->onActivateKey = [this](const QModelIndex &proxyIndex) { activate(proxyIndex); };
    // Only the first Check column takes part in the tick keys.
    int checkColumn = -1;
    for (int c = 0; c < m_model->columnCount() && checkColumn < 0; ++c)
        if (m_model->column(c).kind == ColumnKind::Check)
            checkColumn = c;
    if (checkColumn >= 0) {
        // Flips the tick of the current row through the proxy, so the change goes through the
        // model's setData like a mouse click.
        view->onTickKey = [this, checkColumn](const QModelIndex &proxyIndex) {
            const QModelIndex box = m_proxy->index(proxyIndex.row(), checkColumn);
            const bool ticked = box.data(Qt::CheckStateRole).toInt() == Qt::Checked;
            return m_proxy->setData(box, ticked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
        };
        // Ticks only the rows the filter now shows, by writing "True" into the check column's
        // field.
        view->onTickAllKey = [this, checkColumn] {
            setFieldValue(shownRows(), m_model->column(checkColumn).field, u"True"_s);
            return true;
        };
    }
    connect(view, &QAbstractItemView::doubleClicked, this, &DataGrid::activate);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { rowMenu(m_view, pos); });

    // m_widths holds one width per logical column and lives longer than the header's own sizes.
    m_widths.clear();
    for (int c = 0; c < m_model->columnCount(); ++c)
        m_widths.append(m_header->sectionSize(c));
    // A hidden column keeps its width for the layout file.
    connect(m_header, &QHeaderView::sectionResized, this, [this](int logical, int, int size) {
        // Hiding a section resizes it to 0; skipping sizes of 0 keeps the last real width for when
        // the column is shown again.
        if (size > 0 && logical < m_widths.size())
            m_widths[logical] = size;
    });
    for (int c = 0; c < m_model->columnCount(); ++c) {
        const GridColumn &col = m_model->column(c);
        int width = col.width;
        // A button column never narrower than its captions: squeezed buttons cut "GÖRÜNTÜLE".
        if (col.kind == ColumnKind::Buttons && width > 0) {
            // For example, two captions 60 and 40 px wide give 2 + (60 + 14) + (40 + 14) = 130, so
            // a width of 100 becomes 130. A width of 0 leaves the header's default width.
            int needed = 2;
            for (const QString &t : col.buttonTexts)
                needed += view->fontMetrics().horizontalAdvance(t) + 12 + 2;
            width = std::max(width, needed);
        }
        if (width > 0)
            m_header->resizeSection(c, width);
        if (!col.visible)
            m_header->setSectionHidden(c, true);
    }

    // The loop does not stop, so if several button columns are pinned, the last one is used.
    for (int c = 0; c < m_model->columnCount(); ++c)
        if (m_model->column(c).pinned && m_model->column(c).kind == ColumnKind::Buttons)
            m_pinnedColumn = c;
    if (m_pinnedColumn >= 0) {
        // The frozen-column way: a second view over the same rows, showing only the pinned column, in a
        // strip kept free at the right of the first (GridView::setRightMargin) and scrolled with it.
        m_pinned = new QTableView(view);
        m_pinned->setObjectName(view->objectName() + u"_pinned"_s);
        m_pinned->setModel(m_proxy);
        // Sharing the selection model makes a row chosen in either view the selected row of both.
        m_pinned->setSelectionModel(view->selectionModel());
        m_pinned->setItemDelegate(buttons);
        // The keyboard stays with the main view; the strip takes mouse input only.
        m_pinned->setFocusPolicy(Qt::NoFocus);
        m_pinned->verticalHeader()->hide();
        m_pinned->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        m_pinned->verticalHeader()->setDefaultSectionSize(view->verticalHeader()->defaultSectionSize());
        m_pinned->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        m_pinned->horizontalHeader()->setHighlightSections(false);
        m_pinned->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_pinned->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_pinned->setSelectionBehavior(QAbstractItemView::SelectRows);
        m_pinned->setSelectionMode(QAbstractItemView::SingleSelection);
        m_pinned->setEditTriggers(QAbstractItemView::NoEditTriggers);
        m_pinned->setAlternatingRowColors(true);
        m_pinned->setWordWrap(false);
        m_pinned->setFrameShape(QFrame::NoFrame);
        m_pinned->setStyleSheet(u"QTableView { border-left: 1px solid palette(mid); }"_s);
        // Each column but the pinned one is hidden in the strip.
        for (int c = 0; c < m_model->columnCount(); ++c)
            m_pinned->setColumnHidden(c, c != m_pinnedColumn);
        m_pinned->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(m_pinned, &QWidget::customContextMenuRequested, this,
                [this](const QPoint &pos) { rowMenu(m_pinned, pos); });
        // The two scroll bars are linked both ways. QScrollBar emits valueChanged only when the
        // value really changes, so this loop settles after one step.
        connect(m_pinned->verticalScrollBar(), &QScrollBar::valueChanged, view->verticalScrollBar(),
                &QScrollBar::setValue);
        connect(view->verticalScrollBar(), &QScrollBar::valueChanged, m_pinned->verticalScrollBar(),
                &QScrollBar::setValue);
        // The strip depends on column sizes, the scroll range and the row count, so each of these
        // changes places it again.
        const auto place = [this] { placePinned(); };
        connect(m_header, &QHeaderView::sectionResized, this, place);
        connect(m_header, &QHeaderView::geometriesChanged, this, place);
        connect(view->horizontalScrollBar(), &QScrollBar::rangeChanged, this, place);
        connect(m_proxy, &QAbstractItemModel::modelReset, this, place);
        connect(m_proxy, &QAbstractItemModel::rowsInserted, this, place);
        connect(m_proxy, &QAbstractItemModel::rowsRemoved, this, place);
        connect(m_proxy, &QAbstractItemModel::layoutChanged, this, place);
        // The pinned column stays the last one: the one the sideways scroll leaves out.
        connect(m_header, &QHeaderView::sectionMoved, this, [this] {
            const int last = m_header->count() - 1;
            // moveSection emits sectionMoved again; m_movingPinned stops that inner emission from
            // moving the section a second time.
            if (!m_movingPinned && m_header->visualIndex(m_pinnedColumn) != last) {
                m_movingPinned = true;
                m_header->moveSection(m_header->visualIndex(m_pinnedColumn), last);
                m_movingPinned = false;
            }
            placePinned();
        });
        // Resizing or showing the view changes the viewport width, which decides whether the strip
        // is needed; eventFilter reacts to both.
        view->installEventFilter(this);
        view->viewport()->installEventFilter(this);
    }

    layout()->addWidget(view);
    bool anySum = false;
    for (const GridColumn &c : m_model->columns())
        anySum = anySum || c.footerSum;
    // A footer is made only when the option asks for one and at least one column has footerSum
    // set.
    if (options.footer && anySum) {
        m_footer = new FooterBar(view, this);
        m_footer->create(m_model);
        layout()->addWidget(m_footer);
        auto place = [this] { m_footer->place(); };
        connect(m_header, &QHeaderView::sectionResized, this, place);
        connect(m_header, &QHeaderView::sectionMoved, this, place);
        connect(m_header, &QHeaderView::geometriesChanged, this, place);
        connect(view->horizontalScrollBar(), &QScrollBar::valueChanged, this, place);
    }
    // The filter editors sit over the header sections and must follow the sideways scroll.
    connect(view->horizontalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { m_header->placeEditors(); });
    // The indicator header marks the current row, so it repaints when that row changes.
    if (options.indicatorWidth > 0)
        connect(view->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                [this] { m_view->verticalHeader()->viewport()->update(); });

    // Each change to the shown rows or their values marks the sums stale.
    connect(m_proxy, &QAbstractItemModel::modelReset, this, &DataGrid::invalidateFooter);
    connect(m_proxy, &QAbstractItemModel::layoutChanged, this, &DataGrid::invalidateFooter);
    connect(m_proxy, &QAbstractItemModel::rowsInserted, this, &DataGrid::invalidateFooter);
    connect(m_proxy, &QAbstractItemModel::rowsRemoved, this, &DataGrid::invalidateFooter);
    connect(m_proxy, &QAbstractItemModel::dataChanged, this, &DataGrid::invalidateFooter);
    invalidateFooter();
    // Decides on the strip once at the start, before any resize event arrives.
    placePinned();
}

// Only watches the view and its viewport. It never consumes the event, so the view still handles
// its own resize and show.
bool DataGrid::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == m_view || (m_view && watched == m_view->viewport())) &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        placePinned();
    return QWidget::eventFilter(watched, event);
}

// Shows the pinned strip only while the columns are wider than the space there would be without
// it, and reserves that strip through the view's right margin.
void DataGrid::placePinned()
{
    if (!m_pinned)
        return;
    auto *view = static_cast<GridView *>(m_view);
    const int width = m_header->sectionSize(m_pinnedColumn);
    // Only while the columns scroll: when all of them fit, the buttons stand in their own place. The width
    // the columns have is the view-port's with the strip the buttons take while they are pinned.
    const int room = view->viewport()->width() + view->rightMargin();
    const bool needed = !m_header->isSectionHidden(m_pinnedColumn) && width > 0 && m_header->length() > room;
    if (!needed) {
        m_pinned->hide();
        view->setRightMargin(0);
        return;
    }
    // Beside the columns that scroll, never over them: a figure under the buttons could not be read.
    view->setRightMargin(width);
    const QRect viewport = view->viewport()->geometry();
    const int headerHeight = m_header->height();
    m_pinned->horizontalHeader()->setFixedHeight(headerHeight);
    m_pinned->setColumnWidth(m_pinnedColumn, width);
    // Placed just right of the viewport and raised by the header height, so the strip's own header
    // lines up with the main header.
    m_pinned->setGeometry(viewport.right() + 1, viewport.top() - headerHeight, width,
                          viewport.height() + headerHeight);
    // Takes over the current scroll position, since the strip may have been hidden while the view
    // scrolled.
    m_pinned->verticalScrollBar()->setValue(view->verticalScrollBar()->value());
    m_pinned->show();
    m_pinned->raise();
}

// Returns null while the strip is hidden, so callers fall back to the main view.
QTableView *DataGrid::pinnedView() const
{
    return m_pinned && m_pinned->isVisible() ? m_pinned : nullptr;
}

// Double-clicks and the activate key on a button or tick column do not open the row; other columns
// emit the table row.
void DataGrid::activate(const QModelIndex &proxyIndex)
{
    const QModelIndex source = m_proxy->mapToSource(proxyIndex);
    if (!source.isValid())
        return;
    const ColumnKind kind = m_model->column(source.column()).kind;
    if (kind == ColumnKind::Buttons || kind == ColumnKind::Check)
        return;
    emit rowActivated(source.row());
}

// Builds a menu holding the buttons of each visible button column, one group per column, for the
// clicked row. It works for the main view and for the pinned strip.
void DataGrid::rowMenu(QAbstractItemView *view, const QPoint &pos)
{
    const QModelIndex at = view->indexAt(pos);
    const QModelIndex source = m_proxy->mapToSource(at);
    if (!source.isValid())
        return;
    const int row = source.row();
    // The row the menu is about is marked, without scrolling the grid to the clicked column.
    m_view->selectionModel()->select(at, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QMenu menu(this);
    menu.setObjectName(u"gridRowMenu"_s);
    for (int c = 0; c < m_model->columnCount(); ++c) {
        const GridColumn &col = m_model->column(c);
        if (col.kind != ColumnKind::Buttons || m_header->isSectionHidden(c))
            continue;
        if (!menu.isEmpty())
            menu.addSeparator();
        for (int b = 0; b < col.buttonTexts.size(); ++b) {
            QAction *action = menu.addAction(col.buttonTexts.at(b));
            const QString name = col.name;
            // The row and button are captured when the menu opens, so the action emits for that
            // row even if the selection changes later.
            action->setEnabled(isButtonEnabled(row, name, b));
            connect(action, &QAction::triggered, this,
                    [this, name, row, b] { emit buttonClicked(name, row, b); });
            if (b == col.defaultButton)
                menu.setDefaultAction(action);
        }
    }
    // A row with no visible button column gets no menu at all.
    if (menu.isEmpty())
        return;
    menu.exec(view->viewport()->mapToGlobal(pos));
}

// Tries the column name first and then the field name; returns -1 when setup has not run yet, for
// an empty name, or when no column matches.
int DataGrid::resolveColumn(const QString &column) const
{
    if (!m_model || column.isEmpty())
        return -1;
    const int byName = m_model->columnIndex(column);
    return byName >= 0 ? byName : m_model->columnOfField(column);
}

void DataGrid::reload()
{
    m_model->reload();
    invalidateFooter();
}

// The table rows in the order the grid shows them, leaving out the rows the filters hide.
QList<int> DataGrid::shownRows() const
{
    QList<int> rows;
    const int n = m_proxy->rowCount();
    rows.reserve(n);
    for (int r = 0; r < n; ++r)
        rows.append(m_proxy->mapToSource(m_proxy->index(r, 0)).row());
    return rows;
}

int DataGrid::shownRowCount() const
{
    return m_proxy->rowCount();
}

// Returns -1 for a shown row outside the proxy's range.
int DataGrid::tableRow(int shownRow) const
{
    if (shownRow < 0 || shownRow >= m_proxy->rowCount())
        return -1;
    return m_proxy->mapToSource(m_proxy->index(shownRow, 0)).row();
}

int DataGrid::currentRow() const
{
    const QModelIndex current = m_view->currentIndex();
    return current.isValid() ? m_proxy->mapToSource(current).row() : -1;
}

// row is a table row, not a shown row.
void DataGrid::setFieldValue(int row, const QString &field, const QVariant &value)
{
    m_model->setFieldValue(row, field, value);
}

void DataGrid::setFieldValue(const QList<int> &rows, const QString &field, const QVariant &value)
{
    m_model->setFieldValues(rows, field, value);
}

void DataGrid::removeRow(int row)
{
    m_model->removeRows(row, 1);
}

// An unknown column changes nothing. The editor's signals are blocked while the text is copied
// into it, because the proxy already holds the filter.
void DataGrid::setColumnFilter(const QString &column, const QString &text)
{
    const int c = resolveColumn(column);
    if (c < 0)
        return;
    m_proxy->setFilterText(c, text);
    if (QLineEdit *edit = m_header->editor(c); edit && edit->text() != text) {
        const QSignalBlocker block(edit);
        edit->setText(text);
    }
    invalidateFooter();
}

QString DataGrid::columnFilter(const QString &column) const
{
    const int c = resolveColumn(column);
    return c < 0 ? QString() : m_proxy->filterText(c);
}

// Clears every filter text in one step; the editors are emptied with their signals blocked.
void DataGrid::clearFilters()
{
    m_proxy->clearFilterTexts();
    for (int c = 0; c < m_model->columnCount(); ++c)
        if (QLineEdit *edit = m_header->editor(c)) {
            const QSignalBlocker block(edit);
            edit->clear();
        }
    invalidateFooter();
}

bool DataGrid::hasFilter() const
{
    return m_proxy->hasFilter();
}

// An unknown or empty column gives c = -1. QSortFilterProxyModel::sort(-1) brings back the table's
// order and the sort indicator is hidden. A column that is not sortable leaves the current sort as
// it is.
void DataGrid::sortByColumn(const QString &column, Qt::SortOrder order)
{
    const int c = resolveColumn(column);
    if (c >= 0 && !m_model->column(c).sortable)
        return;
    m_sortColumn = c;
    m_sortOrder = order;
    m_proxy->sort(c, order);
    m_header->setSortIndicatorShown(c >= 0);
    if (c >= 0)
        m_header->setSortIndicator(c, order);
}

QString DataGrid::sortColumn() const
{
    return m_sortColumn >= 0 ? m_model->column(m_sortColumn).name : QString();
}

Qt::SortOrder DataGrid::sortOrder() const
{
    return m_sortOrder;
}

// A section that becomes visible at size 0 takes back the width kept in m_widths, or the default
// width if none was kept. The editors, the footer and the strip then follow the new layout.
void DataGrid::setColumnVisible(const QString &column, bool visible)
{
    const int c = resolveColumn(column);
    if (c < 0)
        return;
    m_header->setSectionHidden(c, !visible);
    if (visible && m_header->sectionSize(c) <= 0)
        m_header->resizeSection(c,
                                m_widths.value(c) > 0 ? m_widths.value(c) : m_header->defaultSectionSize());
    m_header->placeEditors();
    if (m_footer)
        m_footer->place();
    placePinned();
}

bool DataGrid::isColumnVisible(const QString &column) const
{
    const int c = resolveColumn(column);
    return c >= 0 && !m_header->isSectionHidden(c);
}

// Gives the visual position, which differs from the logical index once columns have moved.
int DataGrid::columnPosition(const QString &column) const
{
    const int c = resolveColumn(column);
    return c < 0 ? -1 : m_header->visualIndex(c);
}

void DataGrid::moveColumn(const QString &column, int position)
{
    const int c = resolveColumn(column);
    // position is a visual index, checked against the column count.
    if (c < 0 || position < 0 || position >= m_model->columnCount())
        return;
    m_header->moveSection(m_header->visualIndex(c), position);
}

// Moves the named columns, in the given order, to just after the last RowNumber or Check column.
// From [RowNumber, Check, A, B, C], putFirst({"C", "A"}) starts at 2 and gives [RowNumber, Check,
// C, A, B]. Unknown names are skipped and take no place.
void DataGrid::putFirst(const QStringList &columns)
{
    int position = 0;
    for (int v = 0; v < m_header->count(); ++v) {
        const ColumnKind kind = m_model->column(m_header->logicalIndex(v)).kind;
        if (kind == ColumnKind::RowNumber || kind == ColumnKind::Check)
            position = v + 1;
    }
    for (const QString &column : columns) {
        const int c = resolveColumn(column);
        if (c < 0)
            continue;
        m_header->moveSection(m_header->visualIndex(c), position);
        ++position;
    }
}

int DataGrid::columnWidth(const QString &column) const
{
    const int c = resolveColumn(column);
    // Read from m_widths, so a hidden column reports its last width; an index outside the list
    // gives 0.
    return c < 0 ? 0 : m_widths.value(c);
}

void DataGrid::setColumnWidth(const QString &column, int width)
{
    const int c = resolveColumn(column);
    if (c < 0 || width <= 0)
        return;
    // A hidden column only stores the width; setColumnVisible applies it when the column is shown.
    m_widths[c] = width;
    if (!m_header->isSectionHidden(c))
        m_header->resizeSection(c, width);
}

QString DataGrid::displayText(int shownRow, const QString &column) const
{
    const int c = resolveColumn(column);
    const int row = tableRow(shownRow);
    if (c < 0 || row < 0)
        return QString();
    // Row numbers count from 1 in shown order. Shown row 0 reads "1" whatever its table row is.
    if (m_model->column(c).kind == ColumnKind::RowNumber)
        return QString::number(shownRow + 1);
    return m_model->displayText(row, c);
}

// Marks the sums stale even without a footer, because footerSum recounts on demand. The single
// queued call folds a burst of changes in one event-loop pass into one recount.
void DataGrid::invalidateFooter()
{
    m_footerDirty = true;
    if (!m_footer || m_footerQueued)
        return;
    // Many changes in a row (a listing, select all) give one recount.
    m_footerQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_footerQueued = false;
            updateFooter();
        },
        Qt::QueuedConnection);
}

// Counts again only when the sums are dirty, over the shown rows only, and then writes each label
// and widens its column if it is too narrow.
void DataGrid::updateFooter() const
{
    if (m_footerDirty) {
        m_sums = QList<double>(m_model->columnCount(), 0.0);
        QList<int> fields;
        for (int c = 0; c < m_model->columnCount(); ++c)
            fields.append(m_model->column(c).footerSum ? m_model->fieldOf(c) : -1);
        const int n = m_proxy->rowCount();
        for (int r = 0; r < n; ++r) {
            const int row = m_proxy->mapToSource(m_proxy->index(r, 0)).row();
            // The sign rule weighs each row: 1 adds it, -1 subtracts it and 0 skips it. Amounts
            // 100 (sign 1), 30 (sign -1) and 50 (sign 0) sum to 70. Without a rule each row counts
            // as 1.
            const int sign = m_sign ? m_sign(*m_table, row) : 1;
            if (sign == 0)
                continue;
            // fields holds -1 for columns that have no sum, so those columns stay at 0.
            for (int c = 0; c < fields.size(); ++c)
                if (fields.at(c) >= 0)
                    m_sums[c] += sign * m_table->value(row, fields.at(c)).toDouble();
        }
        m_footerDirty = false;
    }
    if (!m_footer)
        return;
    for (int c = 0; c < m_sums.size(); ++c) {
        QLabel *label = m_footer->label(c);
        if (!label)
            continue;
        label->setText(formatAmount(m_sums.at(c)));
        label->setToolTip(m_sumNote);
        // The column grows to its figure, so that the sum reads whole in its own place.
        const int needed = FooterBar::neededWidth(label) + 2;
        if (!m_header->isSectionHidden(c) && m_header->sectionSize(c) < needed)
            m_header->resizeSection(c, needed);
    }
    m_footer->place();
}

// A new rule changes every sum, so the footer is marked for a recount.
void DataGrid::setSumRule(RowSign sign, const QString &note)
{
    m_sign = std::move(sign);
    m_sumNote = note;
    invalidateFooter();
}

double DataGrid::footerSum(const QString &column) const
{
    const int c = resolveColumn(column);
    if (c < 0 || !m_model->column(c).footerSum)
        return 0.0;
    // Recounts at once instead of waiting for the queued update, so the value is current right
    // after a change.
    updateFooter();
    return m_sums.value(c);
}

QString DataGrid::footerText(const QString &column) const
{
    const int c = resolveColumn(column);
    if (c < 0 || !m_model->column(c).footerSum)
        return QString();
    return formatAmount(footerSum(column));
}

// Clicking the RowNumber header saves the layout instead of sorting. Ctrl+click removes the sort.
// Clicking the current ascending column turns it descending; any other click sorts ascending, so a
// third click on the same column goes back to ascending.
void DataGrid::headerClicked(int logical)
{
    const GridColumn &c = m_model->column(logical);
    if (c.kind == ColumnKind::RowNumber) {
        const Status saved = saveLayout();
        if (!saved)
            Dialogs::message(this, saved.error().fullText(), u"Hata"_s, MessageIcon::Critical);
        else
            emit layoutSaved(m_layoutFile);
        return;
    }
    if (!c.sortable)
        return;
    if (QApplication::keyboardModifiers() & Qt::ControlModifier) {
        sortByColumn(QString(), Qt::AscendingOrder);
        return;
    }
    const Qt::SortOrder order = m_sortColumn == logical && m_sortOrder == Qt::AscendingOrder
                                    ? Qt::DescendingOrder
                                    : Qt::AscendingOrder;
    sortByColumn(c.name, order);
}

// Lists the customizable columns as checkable items that show or hide them, followed by the
// actions to clear the filters and to remove the sort. Each action is disabled when it has nothing
// to undo.
void DataGrid::headerMenu(const QPoint &pos)
{
    QMenu menu(this);
    menu.setObjectName(u"gridColumnMenu"_s);
    for (int c = 0; c < m_model->columnCount(); ++c) {
        const GridColumn &col = m_model->column(c);
        if (!col.customizable)
            continue;
        // The title falls back from the caption to the field, then to the button captions joined
        // with " / ", then to the column name.
        QString title = col.caption.isEmpty() ? col.field : col.caption;
        if (title.isEmpty())
            title = col.kind == ColumnKind::Buttons ? col.buttonTexts.join(u" / "_s) : col.name;
        QAction *a = menu.addAction(title);
        a->setCheckable(true);
        a->setChecked(!m_header->isSectionHidden(c));
        const QString name = col.name;
        connect(a, &QAction::toggled, this, [this, name](bool on) { setColumnVisible(name, on); });
    }
    menu.addSeparator();
    QAction *clear = menu.addAction(u"Süzgeçleri Temizle"_s);
    clear->setEnabled(hasFilter());
    connect(clear, &QAction::triggered, this, &DataGrid::clearFilters);
    QAction *noSort = menu.addAction(u"Sıralamayı Kaldır"_s);
    noSort->setEnabled(m_sortColumn >= 0);
    connect(noSort, &QAction::triggered, this, [this] { sortByColumn(QString(), Qt::AscendingOrder); });
    menu.exec(m_header->mapToGlobal(pos));
}

void DataGrid::setFixedFilter(const QString &field, const QString &value)
{
    // Takes a field name of the table, not a column name, and resolves it through
    // MemTable::fieldIndex.
    m_proxy->setFixedFilter(m_table->fieldIndex(field), value);
    invalidateFooter();
}

void DataGrid::setRowFilter(std::function<bool(const MemTable &, int)> accepts)
{
    m_proxy->setRowFilter(std::move(accepts));
    invalidateFooter();
}

bool DataGrid::hasRowFilter() const
{
    return m_proxy->hasRowFilter();
}

void DataGrid::setButtonEnabled(ButtonRule enabled)
{
    // Both viewports are repainted so that the buttons redraw under the new rule.
    m_buttonEnabled = std::move(enabled);
    m_view->viewport()->update();
    if (m_pinned)
        m_pinned->viewport()->update();
}

bool DataGrid::isButtonEnabled(int row, const QString &column, int button) const
{
    // With no rule, or for a row outside the table, every button counts as enabled.
    return !m_buttonEnabled || row < 0 || row >= m_table->rowCount() ||
           m_buttonEnabled(*m_table, row, column, button);
}

void DataGrid::setMutedRows(std::function<bool(const MemTable &, int)> muted)
{
    m_model->setMutedRows(std::move(muted));
}

// Reports the widget the button is painted on and the button's rectangle in that widget's
// coordinates. For the pinned column this is the strip while it shows; otherwise it is the main
// view. A button number out of range gives an empty QRect.
std::pair<QWidget *, QRect> DataGrid::buttonTarget(int shownRow, const QString &column, int button) const
{
    const int c = resolveColumn(column);
    if (c < 0 || m_model->column(c).kind != ColumnKind::Buttons)
        return {nullptr, {}};
    QTableView *view = c == m_pinnedColumn && pinnedView() ? m_pinned : m_view;
    const QRect cell = view->visualRect(m_proxy->index(shownRow, c));
    return {view->viewport(),
            buttonRects(cell, m_model->column(c).buttonTexts, view->fontMetrics()).value(button)};
}

// Always measures in the main view, even when the column is pinned.
QRect DataGrid::buttonRect(int shownRow, const QString &column, int button) const
{
    const int c = resolveColumn(column);
    if (c < 0 || m_model->column(c).kind != ColumnKind::Buttons)
        return {};
    const QRect cell = m_view->visualRect(m_proxy->index(shownRow, c));
    return buttonRects(cell, m_model->column(c).buttonTexts, m_view->fontMetrics()).value(button);
}

} // namespace efatura::gui
