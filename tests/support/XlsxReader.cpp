#include "XlsxReader.h"

#include <QFile>
#include <QXmlStreamReader>

#include <zip.h>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace efatura::test {

namespace {

struct ZipCloser {
    void operator()(zip_t *z) const { zip_discard(z); }
};

Result<QByteArray> entry(zip_t *archive, const char *name, bool required)
{
    zip_stat_t st;
    if (zip_stat(archive, name, 0, &st) != 0) {
        if (required)
            return makeError(ErrorKind::File, u"missing part %1"_s.arg(QString::fromUtf8(name)));
        return QByteArray();
    }
    zip_file_t *f = zip_fopen(archive, name, 0);
    if (!f)
        return makeError(ErrorKind::File, u"cannot open part %1"_s.arg(QString::fromUtf8(name)));
    QByteArray bytes(qsizetype(st.size), Qt::Uninitialized);
    const zip_int64_t n = zip_fread(f, bytes.data(), st.size);
    zip_fclose(f);
    if (n != zip_int64_t(st.size))
        return makeError(ErrorKind::File, u"short part %1"_s.arg(QString::fromUtf8(name)));
    return bytes;
}

// "AB12" -> row 11, column 27.
bool cellRef(QStringView ref, int &row, int &column)
{
    int c = 0;
    qsizetype i = 0;
    while (i < ref.size() && ref[i].isLetter()) {
        c = c * 26 + (ref[i].toUpper().unicode() - 'A' + 1);
        ++i;
    }
    bool ok = false;
    const int r = ref.mid(i).toInt(&ok);
    if (!ok || c == 0 || r == 0)
        return false;
    row = r - 1;
    column = c - 1;
    return true;
}

// Text of every <t> under the current element, which is left at its end.
QString collectText(QXmlStreamReader &xml)
{
    QString text;
    int depth = 1;
    while (depth > 0 && !xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (xml.name() == u"t")
                text += xml.readElementText();
            else
                ++depth;
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
        }
    }
    return text;
}

} // namespace

bool XlsxSheet::isNumber(int row, int column) const
{
    const Cell c = cell(row, column);
    return has(row, column) && (c.type.isEmpty() || c.type == u"n");
}

QDate XlsxSheet::date(int row, int column) const
{
    if (!isNumber(row, column))
        return {};
    const Cell c = cell(row, column);
    const QString f = c.format.toLower();
    const bool dateFormat =
        (f.contains(u'd') && f.contains(u'y')) ||
        (f.startsWith(u"builtin:") &&
         QStringList{u"builtin:14"_s, u"builtin:15"_s, u"builtin:16"_s, u"builtin:22"_s}.contains(f));
    if (!dateFormat)
        return {};
    return QDate(1899, 12, 30).addDays(qint64(c.value.toDouble()));
}

QStringList XlsxSheet::rowTexts(int row, int columns) const
{
    QStringList out;
    for (int c = 0; c < columns; ++c)
        out.append(text(row, c));
    return out;
}

Result<XlsxSheet> XlsxSheet::read(const QString &path)
{
    int err = 0;
    std::unique_ptr<zip_t, ZipCloser> archive(
        zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &err));
    if (!archive)
        return makeError(ErrorKind::File, u"not a zip archive: %1 (%2)"_s.arg(path).arg(err));

    auto workbook = entry(archive.get(), "xl/workbook.xml", true);
    auto sheetXml = entry(archive.get(), "xl/worksheets/sheet1.xml", true);
    auto shared = entry(archive.get(), "xl/sharedStrings.xml", false);
    auto styles = entry(archive.get(), "xl/styles.xml", false);
    for (const auto *part : {&workbook, &sheetXml, &shared, &styles})
        if (!*part)
            return part->error();

    XlsxSheet sheet;
    {
        QXmlStreamReader xml(workbook.value());
        while (!xml.atEnd()) {
            if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"sheet") {
                sheet.name = xml.attributes().value(QLatin1StringView("name")).toString();
                break;
            }
        }
    }

    QStringList strings;
    {
        QXmlStreamReader xml(shared.value());
        while (!xml.atEnd()) {
            if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"si")
                strings.append(collectText(xml));
        }
    }

    QHash<int, QString> numFmts;
    QList<int> xfFormats;
    {
        QXmlStreamReader xml(styles.value());
        bool inCellXfs = false;
        while (!xml.atEnd()) {
            const auto token = xml.readNext();
            if (token == QXmlStreamReader::StartElement) {
                if (xml.name() == u"numFmt")
                    numFmts.insert(xml.attributes().value(QLatin1StringView("numFmtId")).toInt(),
                                   xml.attributes().value(QLatin1StringView("formatCode")).toString());
                else if (xml.name() == u"cellXfs")
                    inCellXfs = true;
                else if (inCellXfs && xml.name() == u"xf")
                    xfFormats.append(xml.attributes().value(QLatin1StringView("numFmtId")).toInt());
            } else if (token == QXmlStreamReader::EndElement && xml.name() == u"cellXfs") {
                inCellXfs = false;
            }
        }
    }
    const auto formatOf = [&](int style) -> QString {
        const int id = xfFormats.value(style, 0);
        if (id == 0)
            return {};
        if (numFmts.contains(id))
            return numFmts.value(id);
        return u"builtin:%1"_s.arg(id);
    };

    QXmlStreamReader xml(sheetXml.value());
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != u"c")
            continue;
        int row = 0;
        int column = 0;
        if (!cellRef(xml.attributes().value(QLatin1StringView("r")), row, column))
            return makeError(ErrorKind::File, u"bad cell reference"_s);
        Cell c;
        c.type = xml.attributes().value(QLatin1StringView("t")).toString();
        c.format = formatOf(xml.attributes().value(QLatin1StringView("s")).toInt());
        bool hasValue = false;
        while (xml.readNextStartElement()) {
            if (xml.name() == u"v") {
                c.value = xml.readElementText();
                hasValue = true;
            } else if (xml.name() == u"is") {
                c.value = collectText(xml);
                hasValue = true;
            } else {
                xml.skipCurrentElement();
            }
        }
        if (c.type == u"s")
            c.value = strings.value(c.value.toInt());
        if (!hasValue && c.type.isEmpty())
            continue; // a styled blank cell
        sheet.m_cells.insert(key(row, column), c);
        sheet.rowCount = qMax(sheet.rowCount, row + 1);
    }
    if (xml.hasError())
        return makeError(ErrorKind::File, u"unreadable sheet: %1"_s.arg(xml.errorString()));
    return sheet;
}

} // namespace efatura::test
