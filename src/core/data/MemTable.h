#pragma once

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <vector>

namespace efatura {

enum class FieldType { Text, Integer, Real, Currency, Date, DateTime, Time, Boolean };

struct FieldDef {
    QString name;
    FieldType type = FieldType::Text;
    int width = 0; // characters, for text fields; 0 means unlimited
};

// A typed in-memory table: named fields with type and width, rows in insertion order.
// Text longer than its field is cut to the width when stored, as the lists of the program expect.
// A value never set reads as the empty text, 0 or an invalid date.
class MemTable {
public:
    MemTable() = default;
    explicit MemTable(QList<FieldDef> fields);

    const QList<FieldDef> &fields() const { return m_fields; }
    int fieldCount() const { return int(m_fields.size()); }
    int fieldIndex(const QString &name) const { return m_index.value(name, -1); }
    bool hasField(const QString &name) const { return m_index.contains(name); }

    int rowCount() const { return int(m_rows.size()); }
    bool isEmpty() const { return m_rows.empty(); }
    void clear() { m_rows.clear(); }
    void reserve(int rows) { m_rows.reserve(size_t(rows)); }

    // Appends an empty row and returns its index.
    int append();
    // Moves the rows of `other`, a table with the same fields, to the end of this one, leaving out those
    // `keep` refuses; `other` is left empty.
    void appendRows(MemTable &&other, const std::function<bool(const MemTable &, int)> &keep = {});
    void removeRow(int row);

    void set(int row, int field, const QVariant &value);
    void set(int row, const QString &name, const QVariant &value);

    QVariant value(int row, int field) const;
    QVariant value(int row, const QString &name) const;
    QString text(int row, const QString &name) const;
    qint64 integer(int row, const QString &name) const;
    double real(int row, const QString &name) const;
    QDate date(int row, const QString &name) const;
    QDateTime dateTime(int row, const QString &name) const;
    bool isNull(int row, const QString &name) const;

    // First row whose field equals the value exactly, or -1.
    int find(const QString &name, const QVariant &value) const;

    // The value converted to the field's type and cut to its width.
    QVariant coerce(int field, const QVariant &value) const;

private:
    int checkedField(const QString &name) const;

    QList<FieldDef> m_fields;
    QHash<QString, int> m_index;
    std::vector<QList<QVariant>> m_rows;
};

} // namespace efatura
