#pragma once

#include "data/MemTable.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace efatura::gui {

enum class ColumnKind {
    Data,      // shows a field of the table
    RowNumber, // the row's position in the grid plus one; its header click saves the layout
    Check,     // a check box over a field ("True"/"False" text, or a Boolean field)
    Buttons,   // text buttons on every row; a click reports the row and the button's index
};

// One column of a grid, declared by its page. Build with the named constructors and chain the
// modifiers:
//
//     GridColumn::rowNumber(u"cxGrid1DBTableView1SIRANO"_s),
//     GridColumn::check(u"cxGrid1DBTableView1SECIM"_s, u"SECIM"_s).withWidth(28),
//     GridColumn::data(u"cxGrid1DBTableView1BELGENO"_s, u"Belge No"_s, u"BELGENO"_s),
//     GridColumn::data(u"cxGrid1DBTableView1MUSTERI_NO"_s, u"Müşteri No"_s, u"MUSTERI_NO"_s).hidden(),
//     GridColumn::data(u"cxGrid1DBTableView1TOPLAM"_s, u"Toplam Tutar"_s, u"TOPLAM"_s).currency().sum(),
//     GridColumn::buttons(u"cxGrid1DBTableView1Column1"_s, {u"SİL"_s}),
//
// `name` is the column's object name and its key in the layout file: keep it stable. The pages keep
// the names older layout files use (see docs/glossary.md).
struct GridColumn {
    QString name;
    QString caption; // header text; empty shows none
    QString field;   // the table's field; empty for row-number and button columns
    ColumnKind kind = ColumnKind::Data;
    int width = 0;            // pixels; 0 leaves the view's default
    bool visible = true;      // initial visibility (a saved layout overrides it)
    bool customizable = true; // offered in the header's column menu
    bool sortable = true;
    bool filterable = true;
    bool footerSum = false;  // sum of the shown rows under the column, ",0.00"
    bool isCurrency = false; // shown as ",0.00" in Turkish form
    QStringList buttonTexts;
    int defaultButton = 0; // the button that Enter or Space on the cell presses
    QString hint;          // header tool tip
    bool pinned = false;   // kept in view at the grid's right edge while the other columns scroll

    static GridColumn data(QString name, QString caption, QString field);
    static GridColumn rowNumber(QString name, QString hint = QStringLiteral("Liste Görünümünü Kaydet"));
    static GridColumn check(QString name, QString field);
    static GridColumn buttons(QString name, QStringList texts, int defaultButton = 0);

    GridColumn withWidth(int pixels) const;
    GridColumn hidden() const;
    GridColumn notCustomizable() const;
    GridColumn currency() const;
    GridColumn sum() const;
    GridColumn withHint(QString text) const;
    GridColumn pinnedRight() const;
};

// A table model over a MemTable that the page owns and fills. The model never copies the rows: after
// the page replaced the table's content, call reload(); for single values use setFieldValue() so the
// view hears of it. removeRows() removes from the table as well.
class MemTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    // The value of a cell as stored, for sorting and filtering (DisplayRole is the formatted text).
    static constexpr int RawRole = Qt::UserRole + 1;

    MemTableModel(MemTable *table, QList<GridColumn> columns, QObject *parent = nullptr);

    MemTable *table() const { return m_table; }
    const QList<GridColumn> &columns() const { return m_columns; }
    const GridColumn &column(int index) const { return m_columns.at(index); }
    int columnIndex(const QString &name) const;    // by column name, or -1
    int columnOfField(const QString &field) const; // first column showing the field, or -1
    int fieldOf(int column) const;                 // the table field behind a column, or -1

    void reload();
    void setFieldValue(int row, const QString &field, const QVariant &value);
    // The same value into many rows with one change signal: ticking ten thousand rows stays instant.
    void setFieldValues(const QList<int> &rows, const QString &field, const QVariant &value);

    // The display form of a stored value of a column (dates "dd.MM.yyyy", currency ",0.00").
    QString displayText(int row, int column) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool removeRows(int row, int count, const QModelIndex &parent = {}) override;

    // Whether a check column's stored value counts as ticked ("True", true; empty is unticked).
    static bool isTicked(const QVariant &value);

    // Rows drawn muted (grey, struck through), such as cancelled documents; decided per table row.
    void setMutedRows(std::function<bool(const MemTable &, int)> muted);
    // The text colour of a cell by its row and field; an invalid colour keeps the usual one.
    void setCellColours(std::function<QColor(const MemTable &, int, const QString &)> colour);

private:
    MemTable *m_table;
    QList<GridColumn> m_columns;
    QList<int> m_fieldOf;
    std::function<bool(const MemTable &, int)> m_muted;
    std::function<QColor(const MemTable &, int, const QString &)> m_colour;
};

} // namespace efatura::gui
