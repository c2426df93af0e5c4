#pragma once

// The parts a DataGrid is made of: its sort and filter model, the header with the filter boxes, the
// row-number header, the button delegate, the view and the footer with the sums. Only DataGrid uses
// them.

#include "DataGrid.h"
#include "MemTableModel.h"
#include "common/TurkishFormat.h"

#include <QApplication>
#include <QCollator>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QStyledItemDelegate>
#include <QTableView>

#include <algorithm>
#include <functional>

namespace efatura::gui {

using namespace Qt::Literals::StringLiterals;

inline QString folded(const QString &text)
{
    return turkishLocale().toLower(text);
}

// Widths of the buttons of a button cell: each as wide as its text needs, the cell shared out.
inline QList<QRect> buttonRects(const QRect &cell, const QStringList &texts, const QFontMetrics &fm)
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
    void setRowFilter(std::function<bool(const MemTable &, int)> accepts)
    {
        m_rowFilter = std::move(accepts);
        invalidateRowsFilter();
    }
    bool hasRowFilter() const { return bool(m_rowFilter); }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override
    {
        if (sourceParent.isValid())
            return true;
        const auto *source = static_cast<const MemTableModel *>(sourceModel());
        if (m_fixedField >= 0 && source->table()->value(sourceRow, m_fixedField).toString() != m_fixedValue)
            return false;
        if (m_rowFilter && !m_rowFilter(*source->table(), sourceRow))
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
    std::function<bool(const MemTable &, int)> m_rowFilter; // the page's own choice of rows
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
    // Whether a button of a row can be pressed (drawn greyed out otherwise); unset: all can.
    std::function<bool(const QModelIndex &, int)> isEnabled;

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
            if (isEnabled && !isEnabled(index, i)) {
                b.state = QStyle::State_Raised;
                b.palette.setCurrentColorGroup(QPalette::Disabled);
            } else if (m_pressed == index && m_pressedButton == i)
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

    // A strip at the right of the view-port, beside the vertical scroll bar, kept free of the scrolling
    // columns: the pinned button column stands there. The last column (the pinned one) is left out of the
    // sideways scroll, so at its end the column before the buttons ends at the strip.
    void setRightMargin(int pixels)
    {
        if (m_rightMargin == pixels)
            return;
        m_rightMargin = pixels;
        updateGeometries();
    }
    int rightMargin() const { return m_rightMargin; }
    std::function<void(const QModelIndex &)> onButtonKey;
    std::function<void(const QModelIndex &)> onActivateKey;
    // Space on any cell of a row (the grid has a check column): tick or untick the row. Ctrl+A: tick
    // every shown row. Both return false when the grid has nothing to tick.
    std::function<bool(const QModelIndex &)> onTickKey;
    std::function<bool()> onTickAllKey;

protected:
    void updateGeometries() override
    {
        // The base sets the margins again on every call (its headers'), without the strip.
        QTableView::updateGeometries();
        const QMargins m = viewportMargins();
        if (m.right() != m_rightMargin)
            setViewportMargins(m.left(), m.top(), m_rightMargin, m.bottom());
        if (m_rightMargin > 0)
            horizontalScrollBar()->setRange(
                0, std::max(0, horizontalHeader()->length() - viewport()->width() - m_rightMargin));
    }

    void keyPressEvent(QKeyEvent *event) override
    {
        const QModelIndex current = currentIndex();
        if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier && current.isValid() &&
            onTickKey && onTickKey(current)) {
            event->accept();
            return;
        }
        if (event->matches(QKeySequence::SelectAll) && onTickAllKey && onTickAllKey()) {
            event->accept();
            return;
        }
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

private:
    int m_rightMargin = 0;
};

// The sums under their columns, following the sections as the view scrolls and the user resizes.
class FooterBar : public QWidget {
public:
    FooterBar(QTableView *view, QWidget *parent) : QWidget(parent), m_view(view)
    {
        m_clip = new QWidget(this);
        m_clip->setObjectName(u"footerClip"_s); // the sums scroll with their columns inside it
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

    // The width a sum label needs to show its whole text.
    static int neededWidth(const QLabel *label)
    {
        return label->fontMetrics().horizontalAdvance(label->text()) + 2 * label->frameWidth() + 8;
    }

    void place()
    {
        const QWidget *vp = m_view->viewport();
        const QPoint origin = vp->mapTo(parentWidget(), QPoint(0, 0)) - pos();
        m_clip->setGeometry(origin.x(), 0, vp->width(), height());
        const QHeaderView *header = m_view->horizontalHeader();
        const int clipWidth = vp->width();
        struct Placed {
            QLabel *label;
            QRect rect;
            bool moved;
        };
        QList<Placed> placed;
        for (int c = 0; c < m_labels.size(); ++c) {
            QLabel *label = m_labels.at(c);
            if (!label)
                continue;
            const int left = header->sectionViewportPosition(c);
            const int right = left + header->sectionSize(c) - 1;
            if (header->isSectionHidden(c) || header->sectionSize(c) <= 0 || right < 0 || left >= clipWidth) {
                label->hide();
                continue;
            }
            // A figure is never cut: a sum wider than its column reaches left over the neighbour, whose
            // own sum (if any) it covers only while the user keeps the column that narrow.
            int width = std::max(header->sectionSize(c) - 2, neededWidth(label));
            int x = right - width;
            // Its column half scrolled out of view, the sum moves in to stay whole: a figure cut at the
            // edge reads as another number ("!0.976.705,52").
            const bool moved = x < 0 || x + width > clipWidth;
            if (moved) {
                width = neededWidth(label);
                x = std::clamp(std::min(right, clipWidth - 1) - width, 0, std::max(0, clipWidth - width));
            }
            if (width > clipWidth) {
                label->hide();
                continue;
            }
            placed.append({label, QRect(x, 3, width, height() - 6), moved});
        }
        for (const Placed &p : std::as_const(placed)) {
            // A moved sum gives way to one in its own place: it would cover that figure.
            const bool covers = p.moved && std::any_of(placed.cbegin(), placed.cend(), [&p](const Placed &o) {
                                    return !o.moved && o.label != p.label && o.rect.intersects(p.rect);
                                });
            if (covers) {
                p.label->hide();
                continue;
            }
            p.label->setGeometry(p.rect);
            p.label->show();
            p.label->raise();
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
};

} // namespace efatura::gui
