#include "DataGrid.h"

#include "Dialogs.h"
#include "common/TurkishFormat.h"
#include "settings/IniFile.h"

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

namespace {

QString folded(const QString &text)
{
    return turkishLocale().toLower(text);
}

// Widths of the buttons of a button cell: each as wide as its text needs, the cell shared out.
QList<QRect> buttonRects(const QRect &cell, const QStringList &texts, const QFontMetrics &fm)
{
    QList<QRect> rects;
    if (texts.isEmpty())
        return rects;
    QList<int> wants;
    int total = 0;
    for (const QString &t : texts) {
        wants.append(fm.horizontalAdvance(t) + 12);
        total += wants.last();
    }
    const int gap = 2;
    const int room = std::max(0, cell.width() - gap * int(texts.size() + 1));
    int x = cell.left() + gap;
    for (int i = 0; i < texts.size(); ++i) {
        const int w = i == texts.size() - 1 ? cell.left() + cell.width() - gap - x
                                            : int(qint64(room) * wants.at(i) / std::max(1, total));
        rects.append(QRect(x, cell.top() + 1, std::max(0, w), std::max(0, cell.height() - 2)));
        x += w + gap;
    }
    return rects;
}

} // namespace

// Sorting on the stored value, filtering on the shown text, and the row numbers of the grid's order.
class GridProxyModel : public QSortFilterProxyModel {
public:
    explicit GridProxyModel(QObject *parent) : QSortFilterProxyModel(parent)
    {
        m_collator.setLocale(turkishLocale());
        m_collator.setCaseSensitivity(Qt::CaseInsensitive);
        m_collator.setNumericMode(true);
        setSortRole(MemTableModel::RawRole);
        setDynamicSortFilter(true);
    }

    void setFilterText(int column, const QString &text)
    {
        const QString needle = folded(text.trimmed());
        if (needle.isEmpty())
            m_filters.remove(column);
        else
            m_filters.insert(column, needle);
        m_texts.insert(column, text);
        if (needle.isEmpty())
            m_texts.remove(column);
        invalidateRowsFilter();
    }
    QString filterText(int column) const { return m_texts.value(column); }
    bool hasFilter() const { return !m_filters.isEmpty(); }
    void clearFilterTexts()
    {
        m_filters.clear();
        m_texts.clear();
        invalidateRowsFilter();
    }
    void setFixedFilter(int field, const QString &value)
    {
        m_fixedField = value.isEmpty() ? -1 : field;
        m_fixedValue = value;
        invalidateRowsFilter();
    }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override
    {
        if (sourceParent.isValid())
            return true;
        const auto *source = static_cast<const MemTableModel *>(sourceModel());
        if (m_fixedField >= 0 && source->table()->value(sourceRow, m_fixedField).toString() != m_fixedValue)
            return false;
        for (auto it = m_filters.cbegin(); it != m_filters.cend(); ++it)
            if (!folded(source->displayText(sourceRow, it.key())).contains(it.value()))
                return false;
        return true;
    }

    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override
    {
        const QVariant a = left.data(MemTableModel::RawRole);
        const QVariant b = right.data(MemTableModel::RawRole);
        if (a.isNull() || b.isNull())
            return a.isNull() && !b.isNull();
        if (a.typeId() == QMetaType::QString && b.typeId() == QMetaType::QString)
            return m_collator.compare(a.toString(), b.toString()) < 0;
        return QVariant::compare(a, b) == QPartialOrdering::Less;
    }

private:
    QCollator m_collator;
    QHash<int, QString> m_filters; // column -> folded text
    QHash<int, QString> m_texts;   // column -> text as typed
    int m_fixedField = -1;         // table field of the page's own filter
    QString m_fixedValue;
};

// The captions with a line of filter boxes under them; the boxes follow the sections.
class FilterHeader : public QHeaderView {
public:
    FilterHeader(int captionHeight, bool withFilters, QWidget *parent)
        : QHeaderView(Qt::Horizontal, parent), m_captionHeight(captionHeight), m_withFilters(withFilters)
    {
        connect(this, &QHeaderView::sectionResized, this, [this] { placeEditors(); });
        connect(this, &QHeaderView::sectionMoved, this, [this] { placeEditors(); });
    }

    std::function<void(int, const QString &)> onFilterEdited;

    void createEditors(const MemTableModel *model)
    {
        qDeleteAll(m_editors);
        m_editors.clear();
        if (m_withFilters) {
            QLineEdit probe;
            m_filterHeight = probe.sizeHint().height();
        }
        for (int c = 0; c < model->columnCount(); ++c) {
            QLineEdit *edit = nullptr;
            if (m_withFilters && model->column(c).filterable && model->column(c).kind == ColumnKind::Data) {
                edit = new QLineEdit(this);
                edit->setObjectName(model->column(c).name + u"_filter"_s);
                edit->setClearButtonEnabled(true);
                edit->setToolTip(u"Bu sütunda geçen metne göre süz"_s);
                connect(edit, &QLineEdit::textChanged, this, [this, c](const QString &text) {
                    if (onFilterEdited)
                        onFilterEdited(c, text);
                });
            }
            m_editors.append(edit);
        }
        setViewportMargins(0, 0, 0, m_withFilters ? m_filterHeight : 0);
        placeEditors();
    }

    QLineEdit *editor(int column) const { return m_editors.value(column); }

    QSize sizeHint() const override
    {
        QSize s = QHeaderView::sizeHint();
        s.setHeight(m_captionHeight + (m_withFilters ? m_filterHeight : 0));
        return s;
    }

    void placeEditors()
    {
        for (int c = 0; c < m_editors.size(); ++c) {
            QLineEdit *edit = m_editors.at(c);
            if (!edit)
                continue;
            if (isSectionHidden(c) || sectionSize(c) <= 0) {
                edit->hide();
                continue;
            }
            edit->setGeometry(sectionViewportPosition(c) + 1, m_captionHeight, sectionSize(c) - 2,
                              m_filterHeight);
            edit->show();
        }
    }

protected:
    void updateGeometries() override
    {
        QHeaderView::updateGeometries();
        placeEditors();
    }
    void resizeEvent(QResizeEvent *event) override
    {
        QHeaderView::resizeEvent(event);
        placeEditors();
    }

private:
    int m_captionHeight;
    bool m_withFilters;
    int m_filterHeight = 0;
    QList<QLineEdit *> m_editors;
};

// The row indicator: an empty strip at the left that marks the current row.
class IndicatorHeader : public QHeaderView {
public:
    explicit IndicatorHeader(QTableView *view) : QHeaderView(Qt::Vertical, view), m_view(view) {}

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override
    {
        QHeaderView::paintSection(painter, rect, logicalIndex);
        if (m_view->currentIndex().isValid() && m_view->currentIndex().row() == logicalIndex) {
            painter->save();
            // The base leaves an empty clip behind.
            painter->setClipRect(rect);
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setBrush(palette().color(QPalette::WindowText));
            painter->setPen(Qt::NoPen);
            const QPointF c = QRectF(rect).center();
            const QPointF tri[3] = {c + QPointF(-3, -4), c + QPointF(-3, 4), c + QPointF(3, 0)};
            painter->drawPolygon(tri, 3);

            painter->restore();
        }
    }

private:
    QTableView *m_view;
};

// Draws a button column's buttons and reports which one was pressed.
class ButtonDelegate : public QStyledItemDelegate {
public:
    ButtonDelegate(const MemTableModel *model, QObject *parent) : QStyledItemDelegate(parent), m_model(model)
    {
    }

    std::function<void(const QModelIndex &, int)> onClicked;

protected:
    // The row number is the position in the grid, not in the table: the view knows it, the model not.
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        if (m_model->column(index.column()).kind == ColumnKind::RowNumber) {
            option->text = QString::number(index.row() + 1);
            option->displayAlignment = Qt::AlignRight | Qt::AlignVCenter;
            option->features |= QStyleOptionViewItem::HasDisplay;
        }
    }

public:
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const GridColumn &c = m_model->column(index.column());
        if (c.kind != ColumnKind::Buttons) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem background = option;
        initStyleOption(&background, index);
        const QWidget *w = option.widget;
        QStyle *style = w ? w->style() : QApplication::style();
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &background, painter, w);
        const QList<QRect> rects = buttonRects(option.rect, c.buttonTexts, option.fontMetrics);
        for (int i = 0; i < rects.size(); ++i) {
            QStyleOptionButton b;
            b.rect = rects.at(i);
            b.text = c.buttonTexts.at(i);
            b.fontMetrics = option.fontMetrics;
            b.palette = option.palette;
            b.state = QStyle::State_Enabled | QStyle::State_Raised;
            if (m_pressed == index && m_pressedButton == i)
                b.state = QStyle::State_Enabled | QStyle::State_Sunken;
            style->drawControl(QStyle::CE_PushButton, &b, painter, w);
        }
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const GridColumn &c = m_model->column(index.column());
        if (c.kind != ColumnKind::Buttons)
            return QStyledItemDelegate::sizeHint(option, index);
        int w = 2;
        for (const QString &t : c.buttonTexts)
            w += option.fontMetrics.horizontalAdvance(t) + 14;
        return {w, option.fontMetrics.height() + 6};
    }

    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override
    {
        const GridColumn &c = m_model->column(index.column());
        if (c.kind != ColumnKind::Buttons)
            return QStyledItemDelegate::editorEvent(event, model, option, index);
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
            auto *me = static_cast<QMouseEvent *>(event);
            if (me->button() != Qt::LeftButton)
                return false;
            m_pressed = index;
            m_pressedButton = hit(option, c, me->position().toPoint());
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease) {
            auto *me = static_cast<QMouseEvent *>(event);
            const int button = hit(option, c, me->position().toPoint());
            const bool same = m_pressed == index && button >= 0 && button == m_pressedButton;
            m_pressed = QPersistentModelIndex();
            m_pressedButton = -1;
            if (same && onClicked)
                onClicked(index, button);
            return true;
        }
        return false;
    }

private:
    static int hit(const QStyleOptionViewItem &option, const GridColumn &c, const QPoint &pos)
    {
        const QList<QRect> rects = buttonRects(option.rect, c.buttonTexts, option.fontMetrics);
        for (int i = 0; i < rects.size(); ++i)
            if (rects.at(i).contains(pos))
                return i;
        return -1;
    }

    const MemTableModel *m_model;
    QPersistentModelIndex m_pressed;
    int m_pressedButton = -1;
};

// The table view with keyboard access to button columns.
class GridView : public QTableView {
public:
    using QTableView::QTableView;
    std::function<void(const QModelIndex &)> onButtonKey;
    std::function<void(const QModelIndex &)> onActivateKey;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        const QModelIndex current = currentIndex();
        const bool press =
            event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space;
        if (press && current.isValid() && onButtonKey && event->modifiers() == Qt::NoModifier) {
            const auto *proxy = static_cast<const QSortFilterProxyModel *>(model());
            const auto *source = static_cast<const MemTableModel *>(proxy->sourceModel());
            const ColumnKind kind = source->column(current.column()).kind;
            if (kind == ColumnKind::Buttons) {
                onButtonKey(current);
                event->accept();
                return;
            }
            if (kind != ColumnKind::Check && event->key() != Qt::Key_Space && onActivateKey) {
                onActivateKey(current);
                event->accept();
                return;
            }
        }
        QTableView::keyPressEvent(event);
    }
};

// The sums under their columns, following the sections as the view scrolls and the user resizes.
class FooterBar : public QWidget {
public:
    FooterBar(QTableView *view, QWidget *parent) : QWidget(parent), m_view(view)
    {
        m_clip = new QWidget(this);
        setAutoFillBackground(true);
        setBackgroundRole(QPalette::Button);
        QLabel probe(u"0"_s);
        setFixedHeight(probe.sizeHint().height() + 8);
    }

    void create(const MemTableModel *model)
    {
        qDeleteAll(m_labels);
        m_labels.clear();
        for (int c = 0; c < model->columnCount(); ++c) {
            QLabel *label = nullptr;
            if (model->column(c).footerSum) {
                label = new QLabel(m_clip);
                label->setObjectName(model->column(c).name + u"_sum"_s);
                label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
                label->setFrameShape(QFrame::StyledPanel);
                label->setFrameShadow(QFrame::Sunken);
                QFont f = label->font();
                f.setBold(true);
                label->setFont(f);
            }
            m_labels.append(label);
        }
        place();
    }

    QLabel *label(int column) const { return m_labels.value(column); }

    // The width at the right that a pinned column covers: sums under it would stand beside no column.
    void setRightInset(int pixels)
    {
        if (m_rightInset == pixels)
            return;
        m_rightInset = pixels;
        place();
    }

    void place()
    {
        const QWidget *vp = m_view->viewport();
        const QPoint origin = vp->mapTo(parentWidget(), QPoint(0, 0)) - pos();
        m_clip->setGeometry(origin.x(), 0, std::max(0, vp->width() - m_rightInset), height());
        const QHeaderView *header = m_view->horizontalHeader();
        for (int c = 0; c < m_labels.size(); ++c) {
            QLabel *label = m_labels.at(c);
            if (!label)
                continue;
            if (header->isSectionHidden(c) || header->sectionSize(c) <= 0) {
                label->hide();
                continue;
            }
            label->setGeometry(header->sectionViewportPosition(c) + 1, 3, header->sectionSize(c) - 2,
                               height() - 6);
            label->show();
        }
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        place();
    }

private:
    QTableView *m_view;
    QWidget *m_clip;
    QList<QLabel *> m_labels;
    int m_rightInset = 0;
};

DataGrid::DataGrid(QWidget *parent) : QWidget(parent)
{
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
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 8);
    view->setModel(m_proxy);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setAlternatingRowColors(true);
    view->setWordWrap(false);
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
        if (m_proxy->filterText(column) == text)
            return;
        m_proxy->setFilterText(column, text);
        invalidateFooter();
    };
    connect(m_header, &QHeaderView::sectionClicked, this, &DataGrid::headerClicked);
    connect(m_header, &QWidget::customContextMenuRequested, this, &DataGrid::headerMenu);

    auto *buttons = new ButtonDelegate(m_model, view);
    view->setItemDelegate(buttons);
    auto press = [this](const QModelIndex &proxyIndex, int button) {
        const QModelIndex source = m_proxy->mapToSource(proxyIndex);
        if (source.isValid())
            emit buttonClicked(m_model->column(source.column()).name, source.row(), button);
    };
    buttons->onClicked = press;
    view->onButtonKey = [this, press](const QModelIndex &proxyIndex) {
        const QModelIndex source = m_proxy->mapToSource(proxyIndex);
        if (source.isValid())
            press(proxyIndex, m_model->column(source.column()).defaultButton);
    };
    view->onActivateKey = [this](const QModelIndex &proxyIndex) { activate(proxyIndex); };
    connect(view, &QAbstractItemView::doubleClicked, this, &DataGrid::activate);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { rowMenu(m_view, pos); });

    m_widths.clear();
    for (int c = 0; c < m_model->columnCount(); ++c)
        m_widths.append(m_header->sectionSize(c));
    // A hidden column keeps its width for the layout file.
    connect(m_header, &QHeaderView::sectionResized, this, [this](int logical, int, int size) {
        if (size > 0 && logical < m_widths.size())
            m_widths[logical] = size;
    });
    for (int c = 0; c < m_model->columnCount(); ++c) {
        const GridColumn &col = m_model->column(c);
        int width = col.width;
        // A button column never narrower than its captions: squeezed buttons cut "GÖRÜNTÜLE".
        if (col.kind == ColumnKind::Buttons && width > 0) {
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

    for (int c = 0; c < m_model->columnCount(); ++c)
        if (m_model->column(c).pinned && m_model->column(c).kind == ColumnKind::Buttons)
            m_pinnedColumn = c;
    if (m_pinnedColumn >= 0) {
        // The frozen-column way: a second view over the same rows, showing only the pinned column, laid
        // over the right edge of the first and scrolled with it.
        m_pinned = new QTableView(view);
        m_pinned->setObjectName(view->objectName() + u"_pinned"_s);
        m_pinned->setModel(m_proxy);
        m_pinned->setSelectionModel(view->selectionModel());
        m_pinned->setItemDelegate(buttons);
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
        for (int c = 0; c < m_model->columnCount(); ++c)
            m_pinned->setColumnHidden(c, c != m_pinnedColumn);
        m_pinned->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(m_pinned, &QWidget::customContextMenuRequested, this,
                [this](const QPoint &pos) { rowMenu(m_pinned, pos); });
        connect(m_pinned->verticalScrollBar(), &QScrollBar::valueChanged, view->verticalScrollBar(),
                &QScrollBar::setValue);
        connect(view->verticalScrollBar(), &QScrollBar::valueChanged, m_pinned->verticalScrollBar(),
                &QScrollBar::setValue);
        const auto place = [this] { placePinned(); };
        connect(m_header, &QHeaderView::sectionResized, this, place);
        connect(m_header, &QHeaderView::geometriesChanged, this, place);
        connect(view->horizontalScrollBar(), &QScrollBar::rangeChanged, this, place);
        connect(m_proxy, &QAbstractItemModel::modelReset, this, place);
        connect(m_proxy, &QAbstractItemModel::rowsInserted, this, place);
        connect(m_proxy, &QAbstractItemModel::rowsRemoved, this, place);
        connect(m_proxy, &QAbstractItemModel::layoutChanged, this, place);
        // The pinned column stays the last one, so that at the end of the scroll it lies under its copy.
        connect(m_header, &QHeaderView::sectionMoved, this, [this] {
            const int last = m_header->count() - 1;
            if (!m_movingPinned && m_header->visualIndex(m_pinnedColumn) != last) {
                m_movingPinned = true;
                m_header->moveSection(m_header->visualIndex(m_pinnedColumn), last);
                m_movingPinned = false;
            }
            placePinned();
        });
        view->installEventFilter(this);
        view->viewport()->installEventFilter(this);
    }

    layout()->addWidget(view);
    bool anySum = false;
    for (const GridColumn &c : m_model->columns())
        anySum = anySum || c.footerSum;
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
    connect(view->horizontalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { m_header->placeEditors(); });
    if (options.indicatorWidth > 0)
        connect(view->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                [this] { m_view->verticalHeader()->viewport()->update(); });

    connect(m_proxy, &QAbstractItemModel::modelReset, this, &DataGrid::invalidateFooter);
    connect(m_proxy, &QAbstractItemModel::layoutChanged, this, &DataGrid::invalidateFooter);
    connect(m_proxy, &QAbstractItemModel::rowsInserted, this, &DataGrid::invalidateFooter);
    connect(m_proxy, &QAbstractItemModel::rowsRemoved, this, &DataGrid::invalidateFooter);
    connect(m_proxy, &QAbstractItemModel::dataChanged, this, &DataGrid::invalidateFooter);
    invalidateFooter();
    placePinned();
}

bool DataGrid::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == m_view || (m_view && watched == m_view->viewport())) &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        placePinned();
    return QWidget::eventFilter(watched, event);
}

void DataGrid::placePinned()
{
    if (!m_pinned)
        return;
    const int width = m_header->sectionSize(m_pinnedColumn);
    // Only while the columns scroll: when all of them fit, the buttons stand in their own place.
    const bool needed = !m_header->isSectionHidden(m_pinnedColumn) && width > 0 &&
                        m_view->horizontalScrollBar()->maximum() > 0;
    if (!needed) {
        m_pinned->hide();
        if (m_footer)
            m_footer->setRightInset(0);
        return;
    }
    const QRect viewport = m_view->viewport()->geometry();
    const int headerHeight = m_header->height();
    m_pinned->horizontalHeader()->setFixedHeight(headerHeight);
    m_pinned->setColumnWidth(m_pinnedColumn, width);
    m_pinned->setGeometry(viewport.right() + 1 - width, viewport.top() - headerHeight, width,
                          viewport.height() + headerHeight);
    m_pinned->verticalScrollBar()->setValue(m_view->verticalScrollBar()->value());
    m_pinned->show();
    m_pinned->raise();
    if (m_footer)
        m_footer->setRightInset(width);
}

QTableView *DataGrid::pinnedView() const
{
    return m_pinned && m_pinned->isVisible() ? m_pinned : nullptr;
}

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
            connect(action, &QAction::triggered, this,
                    [this, name, row, b] { emit buttonClicked(name, row, b); });
            if (b == col.defaultButton)
                menu.setDefaultAction(action);
        }
    }
    if (menu.isEmpty())
        return;
    menu.exec(view->viewport()->mapToGlobal(pos));
}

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

int DataGrid::columnPosition(const QString &column) const
{
    const int c = resolveColumn(column);
    return c < 0 ? -1 : m_header->visualIndex(c);
}

void DataGrid::moveColumn(const QString &column, int position)
{
    const int c = resolveColumn(column);
    if (c < 0 || position < 0 || position >= m_model->columnCount())
        return;
    m_header->moveSection(m_header->visualIndex(c), position);
}

int DataGrid::columnWidth(const QString &column) const
{
    const int c = resolveColumn(column);
    return c < 0 ? 0 : m_widths.value(c);
}

void DataGrid::setColumnWidth(const QString &column, int width)
{
    const int c = resolveColumn(column);
    if (c < 0 || width <= 0)
        return;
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
    if (m_model->column(c).kind == ColumnKind::RowNumber)
        return QString::number(shownRow + 1);
    return m_model->displayText(row, c);
}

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
            for (int c = 0; c < fields.size(); ++c)
                if (fields.at(c) >= 0)
                    m_sums[c] += m_table->value(row, fields.at(c)).toDouble();
        }
        m_footerDirty = false;
    }
    if (m_footer)
        for (int c = 0; c < m_sums.size(); ++c)
            if (QLabel *label = m_footer->label(c))
                label->setText(formatAmount(m_sums.at(c)));
}

double DataGrid::footerSum(const QString &column) const
{
    const int c = resolveColumn(column);
    if (c < 0 || !m_model->column(c).footerSum)
        return 0.0;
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

void DataGrid::headerMenu(const QPoint &pos)
{
    QMenu menu(this);
    menu.setObjectName(u"gridColumnMenu"_s);
    for (int c = 0; c < m_model->columnCount(); ++c) {
        const GridColumn &col = m_model->column(c);
        if (!col.customizable)
            continue;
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

// The layout file: one section for the grid, one per column, keyed by the column's name.
Status DataGrid::saveLayout() const
{
    if (m_layoutFile.isEmpty())
        return makeError(ErrorKind::Config, u"Liste görünümü için dosya adı belirlenmemiş."_s);
    IniFile ini;
    ini.setValue(u"grid"_s, u"format"_s, u"1"_s);
    ini.setValue(u"grid"_s, u"sort_column"_s, sortColumn());
    ini.setValue(u"grid"_s, u"sort_order"_s,
                 m_sortOrder == Qt::AscendingOrder ? u"ascending"_s : u"descending"_s);
    for (int c = 0; c < m_model->columnCount(); ++c) {
        const GridColumn &col = m_model->column(c);
        const QString section = u"column "_s + col.name;
        ini.setValue(section, u"position"_s, QString::number(m_header->visualIndex(c)));
        ini.setValue(section, u"width"_s, QString::number(m_widths.value(c)));
        ini.setValue(section, u"visible"_s, m_header->isSectionHidden(c) ? u"false"_s : u"true"_s);
        if (!m_proxy->filterText(c).isEmpty())
            ini.setValue(section, u"filter"_s, m_proxy->filterText(c));
    }
    const Status written = ini.write(m_layoutFile);
    if (!written)
        return makeError(ErrorKind::File,
                         u"Liste görünümü kaydedilemedi: %1"_s.arg(QDir::toNativeSeparators(m_layoutFile)),
                         written.error().detail.isEmpty() ? written.error().message : written.error().detail);
    return {};
}

Status DataGrid::restoreLayout()
{
    if (m_layoutFile.isEmpty() || !QFileInfo::exists(m_layoutFile))
        return {};
    auto read = IniFile::read(m_layoutFile);
    if (!read)
        return makeError(ErrorKind::Config,
                         u"Liste görünümü okunamadı: %1"_s.arg(QDir::toNativeSeparators(m_layoutFile)),
                         read.error().message);
    const IniFile &ini = read.value();

    struct Placed {
        int column;
        int position;
    };
    QList<Placed> order;
    for (int c = 0; c < m_model->columnCount(); ++c) {
        const GridColumn &col = m_model->column(c);
        const QString section = (u"column "_s + col.name).toLower();
        bool ok = false;
        const int position = ini.value(section, u"position"_s).toInt(&ok);
        if (ok)
            order.append({c, position});
        const int width = ini.value(section, u"width"_s).toInt(&ok);
        if (ok && width > 0 && width < 5000) {
            if (m_header->isSectionHidden(c))
                m_widths[c] = width;
            else
                m_header->resizeSection(c, width);
        }
        const QString visible = ini.value(section, u"visible"_s);
        if (visible == u"true"_s || visible == u"false"_s)
            m_header->setSectionHidden(c, visible == u"false"_s);
        if (ini.contains(section, u"filter"_s))
            setColumnFilter(col.name, ini.value(section, u"filter"_s));
        else if (col.filterable)
            setColumnFilter(col.name, QString());
    }
    // Place columns left to right in their saved order; columns the file does not know keep theirs.
    std::stable_sort(order.begin(), order.end(),
                     [](const Placed &a, const Placed &b) { return a.position < b.position; });
    for (const Placed &p : std::as_const(order)) {
        const int target = std::clamp(p.position, 0, m_model->columnCount() - 1);
        const int from = m_header->visualIndex(p.column);
        if (from != target)
            m_header->moveSection(from, target);
    }
    const QString sortName = ini.value(u"grid"_s, u"sort_column"_s);
    const Qt::SortOrder order2 =
        ini.value(u"grid"_s, u"sort_order"_s) == u"descending"_s ? Qt::DescendingOrder : Qt::AscendingOrder;
    if (sortName.isEmpty())
        sortByColumn(QString(), Qt::AscendingOrder);
    else if (m_model->columnIndex(sortName) >= 0)
        sortByColumn(sortName, order2);
    m_header->placeEditors();
    if (m_footer)
        m_footer->place();
    invalidateFooter();
    placePinned();
    return {};
}

void DataGrid::setFixedFilter(const QString &field, const QString &value)
{
    m_proxy->setFixedFilter(m_table->fieldIndex(field), value);
    invalidateFooter();
}

void DataGrid::setMutedRows(std::function<bool(const MemTable &, int)> muted)
{
    m_model->setMutedRows(std::move(muted));
}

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

QRect DataGrid::buttonRect(int shownRow, const QString &column, int button) const
{
    const int c = resolveColumn(column);
    if (c < 0 || m_model->column(c).kind != ColumnKind::Buttons)
        return {};
    const QRect cell = m_view->visualRect(m_proxy->index(shownRow, c));
    return buttonRects(cell, m_model->column(c).buttonTexts, m_view->fontMetrics()).value(button);
}

} // namespace efatura::gui
