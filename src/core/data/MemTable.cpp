/*
 * Stores typed rows as lists of variants indexed by field position. A name-to-position hash is
 * built once in the constructor. Every write passes through coerce, so a stored value already has
 * its field's type and width. The name-based getters resolve the name with checkedField and
 * convert the value on read.
 */
#include "MemTable.h"

namespace efatura {

MemTable::MemTable(QList<FieldDef> fields) : m_fields(std::move(fields))
{
    // With duplicate names, the later field wins in the hash.
    for (int i = 0; i < m_fields.size(); ++i)
        m_index.insert(m_fields.at(i).name, i);
}

int MemTable::append()
{
    // The new row holds fieldCount() invalid variants, which isNull reports as null.
    m_rows.emplace_back(QList<QVariant>(m_fields.size()));
    return int(m_rows.size()) - 1;
}

void MemTable::appendRows(MemTable &&other, const std::function<bool(const MemTable &, int)> &keep)
{
    Q_ASSERT(other.m_rows.empty() || other.fieldCount() == fieldCount());
    m_rows.reserve(m_rows.size() + other.m_rows.size());
    // Kept rows stay in order. For example, with rows 0, 1 and 2 and row 1 refused, this table
    // gains rows 0 and 2, and row 1 is discarded when other is cleared.
    for (size_t r = 0; r < other.m_rows.size(); ++r)
        if (!keep || keep(other, int(r)))
            m_rows.push_back(std::move(other.m_rows[r]));
    other.m_rows.clear();
}

void MemTable::removeRow(int row)
{
    Q_ASSERT(row >= 0 && row < rowCount());
    // Later rows shift down by one, so any row index a caller holds past this row changes.
    m_rows.erase(m_rows.begin() + row);
}

int MemTable::checkedField(const QString &name) const
{
    const int i = fieldIndex(name);
    // The check only fires in builds with assertions enabled.
    Q_ASSERT_X(i >= 0, "MemTable", qPrintable(QStringLiteral("no field ") + name));
    return i;
}

QVariant MemTable::coerce(int field, const QVariant &value) const
{
    // Null and invalid inputs are stored as an invalid variant, whatever the field type.
    if (value.isNull() || !value.isValid())
        return QVariant();
    const FieldDef &def = m_fields.at(field);
    switch (def.type) {
    case FieldType::Text: {
        QString text = value.toString();
        // Width counts UTF-16 units: a width of 5 turns "ABCDEFG" into "ABCDE".
        if (def.width > 0 && text.size() > def.width)
            text.truncate(def.width);
        return text;
    }
    case FieldType::Integer:
        return value.toLongLong();
    case FieldType::Real:
    case FieldType::Currency:
        return value.toDouble();
    case FieldType::Date:
        return value.toDate();
    case FieldType::DateTime:
        return value.toDateTime();
    case FieldType::Time:
        return value.toTime();
    case FieldType::Boolean:
        return value.toBool();
    }
    return value;
}

void MemTable::set(int row, int field, const QVariant &value)
{
    Q_ASSERT(row >= 0 && row < rowCount());
    m_rows[size_t(row)][field] = coerce(field, value);
}

void MemTable::set(int row, const QString &name, const QVariant &value)
{
    set(row, checkedField(name), value);
}

QVariant MemTable::value(int row, int field) const
{
    return m_rows[size_t(row)].at(field);
}

QVariant MemTable::value(int row, const QString &name) const
{
    return value(row, checkedField(name));
}

QString MemTable::text(int row, const QString &name) const
{
    return value(row, name).toString();
}

qint64 MemTable::integer(int row, const QString &name) const
{
    return value(row, name).toLongLong();
}

double MemTable::real(int row, const QString &name) const
{
    return value(row, name).toDouble();
}

QDate MemTable::date(int row, const QString &name) const
{
    return value(row, name).toDate();
}

QDateTime MemTable::dateTime(int row, const QString &name) const
{
    return value(row, name).toDateTime();
}

bool MemTable::isNull(int row, const QString &name) const
{
    return value(row, name).isNull();
}

int MemTable::find(const QString &name, const QVariant &value) const
{
    const int field = checkedField(name);
    // The wanted value is converted the same way a stored one is, so the text "42" finds the
    // integer 42 in an Integer field.
    const QVariant wanted = coerce(field, value);
    for (int r = 0; r < rowCount(); ++r)
        if (m_rows[size_t(r)].at(field) == wanted)
            return r;
    return -1;
}

} // namespace efatura
