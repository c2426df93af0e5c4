/*
 * Describes grid columns as GridColumn values and serves a MemTable to Qt views through
 * MemTableModel. The constructor resolves each column's field to a table field index once, kept in
 * m_fieldOf in the same order as m_columns, and every role lookup goes through that list. Display
 * text is formatted per field type in Turkish form, while RawRole returns the stored value.
 * setFieldValue, setFieldValues, setData and removeRows write to the table and then signal the
 * view; content replaced elsewhere needs reload().
 */
#include "MemTableModel.h"

#include "common/TurkishFormat.h"
#include "workflows/ListValues.h"

#include <QColor>
#include <QFont>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace efatura::gui {

// Named constructors start from the struct's defaults and set only what differs for their kind;
// data() leaves every flag at its default.
GridColumn GridColumn::data(QString name, QString caption, QString field)
{
    GridColumn c;
    c.name = std::move(name);
    c.caption = std::move(caption);
    c.field = std::move(field);
    return c;
}

// A row-number column has no field, so the model gives it no text; it is fixed at 30 pixels and
// kept out of sorting, filtering and the column menu.
GridColumn GridColumn::rowNumber(QString name, QString hint)
{
    GridColumn c;
    c.name = std::move(name);
    c.kind = ColumnKind::RowNumber;
    c.width = 30;
    c.sortable = false;
    c.filterable = false;
    c.customizable = false;
    c.hint = std::move(hint);
    return c;
}

// Check columns stay sortable but not filterable.
GridColumn GridColumn::check(QString name, QString field)
{
    GridColumn c;
    c.name = std::move(name);
    c.field = std::move(field);
    c.kind = ColumnKind::Check;
    c.filterable = false;
    return c;
}

GridColumn GridColumn::buttons(QString name, QStringList texts, int defaultButton)
{
    GridColumn c;
    c.name = std::move(name);
    c.kind = ColumnKind::Buttons;
    c.buttonTexts = std::move(texts);
    c.defaultButton = defaultButton;
    c.sortable = false;
    c.filterable = false;
    return c;
}

// Each modifier returns a changed copy, so calls chain on a temporary and never alter the column
// they started from.
GridColumn GridColumn::withWidth(int pixels) const
{
    GridColumn c = *this;
    c.width = pixels;
    return c;
}

GridColumn GridColumn::hidden() const
{
    GridColumn c = *this;
    c.visible = false;
    return c;
}

GridColumn GridColumn::notCustomizable() const
{
    GridColumn c = *this;
    c.customizable = false;
    return c;
}

GridColumn GridColumn::currency() const
{
    GridColumn c = *this;
    c.isCurrency = true;
    return c;
}

GridColumn GridColumn::sum() const
{
    GridColumn c = *this;
    c.footerSum = true;
    return c;
}

GridColumn GridColumn::withHint(QString text) const
{
    GridColumn c = *this;
    c.hint = std::move(text);
    return c;
}

GridColumn GridColumn::pinnedRight() const
{
    GridColumn c = *this;
    c.pinned = true;
    return c;
}

// The model stores only the pointer, so the table must stay alive as long as the model.
MemTableModel::MemTableModel(MemTable *table, QList<GridColumn> columns, QObject *parent)
    : QAbstractTableModel(parent), m_table(table), m_columns(std::move(columns))
{
    Q_ASSERT(m_table);
    for (const GridColumn &c : std::as_const(m_columns)) {
        // An empty field maps to -1; a name the table does not resolve fails the assertion in
        // debug builds.
        const int f = c.field.isEmpty() ? -1 : m_table->fieldIndex(c.field);
        Q_ASSERT_X(c.field.isEmpty() || f >= 0, "MemTableModel", qPrintable(u"no field "_s + c.field));
        m_fieldOf.append(f);
    }
}

int MemTableModel::columnIndex(const QString &name) const
{
    // Names match without regard to case, whereas columnOfField compares fields exactly.
    for (int i = 0; i < m_columns.size(); ++i)
        if (m_columns.at(i).name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

int MemTableModel::columnOfField(const QString &field) const
{
    for (int i = 0; i < m_columns.size(); ++i)
        if (m_columns.at(i).field == field)
            return i;
    return -1;
}

int MemTableModel::fieldOf(int column) const
{
    return column >= 0 && column < m_fieldOf.size() ? m_fieldOf.at(column) : -1;
}

void MemTableModel::reload()
{
    // An empty reset tells the views to reread every count and value from the table.
    beginResetModel();
    endResetModel();
}

void MemTableModel::setFieldValue(int row, const QString &field, const QVariant &value)
{
    const int f = m_table->fieldIndex(field);
    Q_ASSERT(f >= 0 && row >= 0 && row < m_table->rowCount());
    m_table->set(row, f, value);
    // Every column bound to the field is signalled, since several columns may show it.
    for (int c = 0; c < m_fieldOf.size(); ++c)
        if (m_fieldOf.at(c) == f)
            emit dataChanged(index(row, c), index(row, c));
}

void MemTableModel::setFieldValues(const QList<int> &rows, const QString &field, const QVariant &value)
{
    if (rows.isEmpty())
        return;
    const int f = m_table->fieldIndex(field);
    Q_ASSERT(f >= 0);
    for (int row : rows)
        m_table->set(row, f, value);
    // One signal covers the span from the lowest to the highest row, unchanged rows between
    // included: rows {3, 7, 5} signal rows 3 to 7.
    const int first = *std::min_element(rows.cbegin(), rows.cend());
    const int last = *std::max_element(rows.cbegin(), rows.cend());
    for (int c = 0; c < m_fieldOf.size(); ++c)
        if (m_fieldOf.at(c) == f)
            emit dataChanged(index(first, c), index(last, c));
}

bool MemTableModel::isTicked(const QVariant &value)
{
    // Text counts only when it is exactly "True", so "true", "1" or an empty value stay unticked.
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    return value.toString() == u"True"_s;
}

QString MemTableModel::displayText(int row, int column) const
{
    const GridColumn &c = m_columns.at(column);
    const int f = m_fieldOf.at(column);
    // Only data columns with a field have text; a null value shows as empty whatever its type.
    if (f < 0 || c.kind != ColumnKind::Data)
        return QString();
    const QVariant v = m_table->value(row, f);
    if (v.isNull())
        return QString();
    switch (m_table->fields().at(f).type) {
    case FieldType::Date:
        return formatDate(v.toDate());
    case FieldType::DateTime:
        return v.toDateTime().toString(u"dd.MM.yyyy HH:mm:ss"_s);
    case FieldType::Time:
        return v.toTime().toString(u"HH:mm:ss"_s);
    case FieldType::Currency:
        return formatAmount(v.toDouble());
    case FieldType::Real:
        // Up to 15 significant digits in the Turkish locale's form, unless the column is marked
        // currency.
        return c.isCurrency ? formatAmount(v.toDouble()) : turkishLocale().toString(v.toDouble(), 'g', 15);
    case FieldType::Boolean:
        return v.toBool() ? u"Evet"_s : u"Hayır"_s;
    case FieldType::Integer:
        return c.isCurrency ? formatAmount(v.toDouble()) : QString::number(v.toLongLong());
    case FieldType::Text:
        // An amount kept as the service's decimal text ("1234.50") reads as one.
        if (c.isCurrency)
            if (const std::optional<double> amount = serviceDecimal(v.toString()))
                return formatAmount(*amount);
        // Text that does not parse as a decimal falls out here and is shown as stored.
        break;
    }
    return v.toString();
}

int MemTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_table->rowCount();
}

int MemTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant MemTableModel::data(const QModelIndex &index, int role) const
{
    // Rejects invalid and child indexes before m_columns is indexed.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const GridColumn &c = m_columns.at(index.column());
    const int f = m_fieldOf.at(index.column());
    const int row = index.row();
    switch (role) {
    case Qt::DisplayRole:
        // Check, row-number and button columns draw no text of their own.
        return c.kind == ColumnKind::Data ? QVariant(displayText(row, index.column())) : QVariant();
    case Qt::EditRole:
    case RawRole:
        if (f < 0)
            return {};
        // RawRole gives check columns a bool whatever the stored form; EditRole keeps the stored
        // value.
        if (c.kind == ColumnKind::Check && role == RawRole)
            return isTicked(m_table->value(row, f));
        // Text-kept amounts come back as numbers; one that does not parse gives 0.
        if (role == RawRole && c.isCurrency && m_table->fields().at(f).type == FieldType::Text)
            return serviceDecimal(m_table->text(row, m_table->fields().at(f).name)).value_or(0.0);
        return m_table->value(row, f);
    case Qt::CheckStateRole:
        if (c.kind == ColumnKind::Check && f >= 0)
            return isTicked(m_table->value(row, f)) ? Qt::Checked : Qt::Unchecked;
        return {};
    case Qt::TextAlignmentRole:
        if (c.kind == ColumnKind::RowNumber)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        if (f >= 0 && c.kind == ColumnKind::Data) {
            const FieldType t = m_table->fields().at(f).type;
            if (t == FieldType::Real || t == FieldType::Currency || t == FieldType::Integer || c.isCurrency)
                return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        }
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::ForegroundRole:
        // Muted rows take precedence: their grey wins over any cell colour.
        if (m_muted && c.kind == ColumnKind::Data && m_muted(*m_table, row))
            return QColor(0x8a, 0x93, 0x9e);
        if (m_colour && c.kind == ColumnKind::Data && f >= 0)
            if (const QColor colour = m_colour(*m_table, row, m_table->fields().at(f).name); colour.isValid())
                return colour;
        return {};
    case Qt::FontRole:
        // A default font with strike-through, decided by the same muted test as the colour so both
        // stay in step.
        if (m_muted && c.kind == ColumnKind::Data && m_muted(*m_table, row)) {
            QFont font;
            font.setStrikeOut(true);
            return font;
        }
        return {};
    default:
        return {};
    }
}

void MemTableModel::setCellColours(std::function<QColor(const MemTable &, int, const QString &)> colour)
{
    m_colour = std::move(colour);
    // A new rule can change any cell, so the whole table is signalled; with no rows, index(-1,
    // ...) would be invalid, hence the check.
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

void MemTableModel::setMutedRows(std::function<bool(const MemTable &, int)> muted)
{
    m_muted = std::move(muted);
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

bool MemTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return false;
    const GridColumn &c = m_columns.at(index.column());
    const int f = m_fieldOf.at(index.column());
    // Only check columns accept changes, and only through the check-state or edit role.
    if (c.kind != ColumnKind::Check || f < 0 || (role != Qt::CheckStateRole && role != Qt::EditRole))
        return false;
    // The view sends a Qt::CheckState as an int; other callers may send a bool or "True" text.
    const bool ticked = role == Qt::CheckStateRole ? value.toInt() == Qt::Checked : isTicked(value);
    const bool boolField = m_table->fields().at(f).type == FieldType::Boolean;
    // The tick is written back in the field's own form: a bool for a Boolean field, "True" or
    // "False" text otherwise.
    m_table->set(index.row(), f, boolField ? QVariant(ticked) : QVariant(ticked ? u"True"_s : u"False"_s));
    emit dataChanged(index, index, {Qt::CheckStateRole, Qt::EditRole, RawRole});
    return true;
}

QVariant MemTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The row indicator at the left carries no text.
    if (orientation != Qt::Horizontal || section < 0 || section >= m_columns.size())
        return {};
    const GridColumn &c = m_columns.at(section);
    switch (role) {
    case Qt::DisplayRole:
        return c.caption;
    case Qt::ToolTipRole:
        return c.hint.isEmpty() ? QVariant() : QVariant(c.hint);
    default:
        return {};
    }
}

Qt::ItemFlags MemTableModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    const GridColumn &c = m_columns.at(index.column());
    // No cell is editable from the view; only check columns take user ticks, and row-number cells
    // cannot be selected.
    switch (c.kind) {
    case ColumnKind::RowNumber:
        return Qt::ItemIsEnabled;
    case ColumnKind::Check:
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
    case ColumnKind::Buttons:
    case ColumnKind::Data:
        break;
    }
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

bool MemTableModel::removeRows(int row, int count, const QModelIndex &parent)
{
    // Rejects child parents, empty counts and ranges past the last row before anything is
    // announced.
    if (parent.isValid() || row < 0 || count <= 0 || row + count > m_table->rowCount())
        return false;
    beginRemoveRows(parent, row, row + count - 1);
    // Removing at the same index each time works because later rows move up: row 2, count 3
    // removes rows 2, 3 and 4.
    for (int i = 0; i < count; ++i)
        m_table->removeRow(row);
    endRemoveRows();
    return true;
}

} // namespace efatura::gui
