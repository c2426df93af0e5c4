#pragma once

#include "common/Result.h"

#include <QDate>
#include <QHash>
#include <QString>
#include <QStringList>

namespace efatura::test {

// Reads back the first worksheet of an XLSX workbook, enough to check what the program wrote:
// cell values (shared, inline or plain), their number formats and the sheet's name.
class XlsxSheet {
public:
    struct Cell {
        QString type;   // the cell's t attribute: "s", "inlineStr", "str", "b", "n" (or empty for numbers)
        QString value;  // the text, or the number as written
        QString format; // the number format's code; built-in formats as "builtin:N"; empty for none
    };

    static Result<XlsxSheet> read(const QString &path);

    QString name;
    int rowCount = 0; // rows that hold at least one cell, counting from the first

    // Rows and columns count from 0 (A1 is 0, 0).
    bool has(int row, int column) const { return m_cells.contains(key(row, column)); }
    Cell cell(int row, int column) const { return m_cells.value(key(row, column)); }
    QString text(int row, int column) const { return cell(row, column).value; }
    double number(int row, int column) const { return cell(row, column).value.toDouble(); }
    bool isNumber(int row, int column) const;
    // A date cell: a number whose format shows a date. Invalid otherwise.
    QDate date(int row, int column) const;
    QStringList rowTexts(int row, int columns) const;

private:
    static qint64 key(int row, int column) { return (qint64(row) << 20) | column; }
    QHash<qint64, Cell> m_cells;
};

} // namespace efatura::test
