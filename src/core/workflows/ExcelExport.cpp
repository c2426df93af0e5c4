/*
 * Turns an incoming or sent invoice list into accounting journal lines and writes them to an XLSX
 * workbook through the library's call table. excelegonder checks the source fields and reads every
 * row first. If any row's date or amount cannot be read, it refuses the whole list; otherwise it
 * builds three lines per invoice in a fresh table and moves that into memexcel only at the end.
 * writeExcelWorkbook looks up each sheet column's field in that table and writes a header row and
 * one sheet row per line into a temporary file in the target folder. It renames that file over the
 * final name only after every write and the close have succeeded, so the field names from
 * makeMemexcel are the contract between the two steps.
 */
#include "ExcelExport.h"

#include "ListValues.h"

#include "common/Files.h"
#include "common/XlsxLibrary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cmath>
#include <filesystem>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace efatura {

QString exportBaseName(ExportKind kind)
{
    return kind == ExportKind::Incoming ? u"GelenFaturalar"_s : u"GidenFaturalar"_s;
}

// excelegonder never sets FISNO, HESAP_KODU and DOVIZ, so the writer finds nothing to put in those
// cells, because it skips empty text.
MemTable makeMemexcel()
{
    return MemTable({
        {u"FISNO"_s, FieldType::Text, 25},
        {u"FIS_TARIH"_s, FieldType::Date, 0},
        {u"HESAP_KODU"_s, FieldType::Text, 25},
        {u"EVRAK_TARIH"_s, FieldType::Date, 0},
        {u"ACIKLAMA"_s, FieldType::Text, 500},
        {u"BORC"_s, FieldType::Currency, 0},
        {u"ALACAK"_s, FieldType::Currency, 0},
        {u"MIKTAR"_s, FieldType::Integer, 0},
        {u"BELGE_TURU"_s, FieldType::Text, 10},
        {u"DOVIZ"_s, FieldType::Text, 25},
        {u"KUR"_s, FieldType::Currency, 0},
        {u"EVRAKNO"_s, FieldType::Text, 30},
    });
}

namespace {

// The currency fields keep four decimals, so 118.10 - 18.03 is 100.07 and not 100.07000000000001.
double currency(double v)
{
    // std::round rounds halves away from zero: 100.07000000000001 * 10000 is 1000700.0000000001,
    // which rounds to 1000700 and divides back to 100.07.
    return std::round(v * 10000.0) / 10000.0;
}

// One source row after reading: payable stays 0 when the sent list's amount text is blank, and
// nothing is turned into lines until every row has been read.
struct JournalInvoice {
    QDate date;
    QString party;
    QString number;
    double payable = 0;
    double tax = 0;
};

// Keeps the error message short: with 13 numbers it shows the first ten joined by commas, then "
// ve 3 fatura daha".
QString listOfNumbers(const QStringList &numbers)
{
    constexpr int shown = 10;
    QString text = numbers.mid(0, shown).join(u", "_s);
    if (numbers.size() > shown)
        text += u" ve %1 fatura daha"_s.arg(numbers.size() - shown);
    return text;
}

} // namespace

Status excelegonder(ExportKind kind, const MemTable &source, MemTable &memexcel)
{
    const bool incoming = kind == ExportKind::Incoming;
    // The incoming list carries the document number in BELGENO and the sent list in InvoiceId.
    // Every required field is checked before any row is read, so a missing field gives an internal
    // error naming it, and memexcel is left untouched.
    const QString numberField = incoming ? u"BELGENO"_s : u"InvoiceId"_s;
    for (const QString &field :
         {numberField, u"Partyname"_s, u"Issuedate"_s, u"Payableamount"_s, u"TaxTotalAmount"_s})
        if (!source.hasField(field))
            return makeError(ErrorKind::Internal,
                             u"Liste Excel'e aktarılamadı: \"%1\" alanı yok."_s.arg(field));

    const int fNumber = source.fieldIndex(numberField);
    const int fParty = source.fieldIndex(u"Partyname"_s);
    const int fIssue = source.fieldIndex(u"Issuedate"_s);
    const int fPayable = source.fieldIndex(u"Payableamount"_s);
    const int fTax = source.fieldIndex(u"TaxTotalAmount"_s);

    QList<JournalInvoice> invoices;
    invoices.reserve(source.rowCount());
    QStringList badDates;
    QStringList badAmounts;
    for (int r = 0; r < source.rowCount(); ++r) {
        JournalInvoice inv;
        inv.number = source.value(r, fNumber).toString();
        inv.party = source.value(r, fParty).toString();
        // A row without a number is named by its 1-based position, so index 4 becomes "(5.
        // satır)".
        const QString label = inv.number.isEmpty() ? u"(%1. satır)"_s.arg(r + 1) : inv.number;
        inv.date = listDate(source.value(r, fIssue).toString());
        // The loop goes on after a bad row so that the error can name every such document, not
        // just the first.
        if (!inv.date.isValid())
            badDates.append(label);
        // The tax is taken as it converts; no row is refused because of its tax.
        inv.tax = source.value(r, fTax).toDouble();
        const QVariant payable = source.value(r, fPayable);
        // Text amounts go through serviceDecimal, and a non-empty text it cannot read flags the
        // row; amounts of any other type are converted directly.
        if (payable.typeId() == QMetaType::QString) {
            // The sent list keeps the service's text; an absent amount counts as 0.
            const QString text = payable.toString().trimmed();
            if (!text.isEmpty()) {
                const std::optional<double> v = serviceDecimal(text);
                if (v)
                    inv.payable = *v;
                else
                    badAmounts.append(label);
            }
        } else {
            inv.payable = payable.toDouble();
        }
        invoices.append(inv);
    }

    // All or nothing: one unreadable row means no lines are built and memexcel keeps its old
    // contents.
    if (!badDates.isEmpty() || !badAmounts.isEmpty()) {
        QStringList parts;
        if (!badDates.isEmpty())
            parts.append(u"Tarihi okunamayan faturalar: %1."_s.arg(listOfNumbers(badDates)));
        if (!badAmounts.isEmpty())
            parts.append(u"Tutarı okunamayan faturalar: %1."_s.arg(listOfNumbers(badAmounts)));
        return makeError(ErrorKind::Input, u"Liste Excel'e aktarılamadı. "_s + parts.join(u' '));
    }

    MemTable lines = makeMemexcel();
    lines.reserve(int(invoices.size()) * 3);
    const int fFisTarih = lines.fieldIndex(u"FIS_TARIH"_s);
    const int fEvrakTarih = lines.fieldIndex(u"EVRAK_TARIH"_s);
    const int fAciklama = lines.fieldIndex(u"ACIKLAMA"_s);
    const int fBorc = lines.fieldIndex(u"BORC"_s);
    const int fAlacak = lines.fieldIndex(u"ALACAK"_s);
    const int fMiktar = lines.fieldIndex(u"MIKTAR"_s);
    const int fBelgeTuru = lines.fieldIndex(u"BELGE_TURU"_s);
    const int fKur = lines.fieldIndex(u"KUR"_s);
    const int fEvrakNo = lines.fieldIndex(u"EVRAKNO"_s);
    const QString belgeTuru = u"F"_s;

    for (const JournalInvoice &inv : std::as_const(invoices)) {
        // Worked example: payable 118.10 and tax 18.03 give net 100.07. Incoming gives debits of
        // 100.07 and 18.03 and a credit of 118.10; sent gives the mirror image. Either way the
        // debits equal the credits.
        const double net = currency(inv.payable - inv.tax);
        const double tax = currency(inv.tax);
        const double payable = currency(inv.payable);
        // Incoming: net and tax are debits, the total a credit; sent: the other way round.
        const double amounts[3][2] = {
            {incoming ? net : 0.0, incoming ? 0.0 : net},
            {incoming ? tax : 0.0, incoming ? 0.0 : tax},
            {incoming ? 0.0 : payable, incoming ? payable : 0.0},
        };
        // Each of the three amount pairs becomes one row with the same date, party and number:
        // element 0 goes to BORC and element 1 to ALACAK.
        for (const auto &amount : amounts) {
            const int row = lines.append();
            lines.set(row, fFisTarih, inv.date);
            lines.set(row, fEvrakTarih, inv.date);
            lines.set(row, fAciklama, inv.party);
            lines.set(row, fBorc, amount[0]);
            lines.set(row, fAlacak, amount[1]);
            lines.set(row, fMiktar, 0);
            lines.set(row, fBelgeTuru, belgeTuru);
            lines.set(row, fKur, 0.0);
            lines.set(row, fEvrakNo, inv.number);
        }
    }
    // The only write to memexcel, reached only when every row was read.
    memexcel = std::move(lines);
    return {};
}

namespace {

// Deleter for the workbook: any early return closes the workbook through the library's call table,
// and a null pointer is ignored.
struct WorkbookCloser {
    const XlsxCalls *xlsx;
    void operator()(lxw_workbook *wb) const
    {
        if (wb)
            xlsx->workbook_close(wb);
    }
};

enum class CellKind { Text, Date, Money, Integer };

struct SheetColumn {
    const char *caption;
    QString field;
    CellKind kind;
    double width;
};

// The message names the target path in native form, and the library's or system's cause goes in
// the detail.
Error workbookError(const QString &path, const QString &detail)
{
    return makeError(ErrorKind::File, u"Excel dosyası yazılamadı: %1"_s.arg(QDir::toNativeSeparators(path)),
                     detail);
}

} // namespace

Result<QString> writeExcelWorkbook(const MemTable &memexcel, const QString &folder, ExportKind kind)
{
    // A blank folder is an input error, reported before anything is made on disk.
    if (folder.trimmed().isEmpty())
        return makeError(ErrorKind::Input, u"Dosyanın Kayıt Edileceği Yolu Seçiniz"_s);
    if (Status made = ensureFolder(folder); !made)
        return made.error();

    const QString target = joinPath(folder, exportBaseName(kind) + u".xlsx"_s);
    // A directory under the workbook's name is refused before any writing, because the final
    // rename could not replace it.
    if (QFileInfo(target).isDir())
        return workbookError(target, u"Bu adda bir klasör var."_s);
    const auto library = xlsxLibrary().get();
    if (!library)
        return library.error();
    const XlsxCalls *xlsx = library.value();

    // The new workbook is written beside the old one and renamed over it when complete, so a failure
    // never leaves a broken file under the name the accountants open.
    QString partial;
    {
        // The leading dot and the XXXXXX, which Qt replaces with unique characters, give a name
        // beside the target. The file is opened only to reserve that name; autoremove is turned
        // off so it outlives this scope, and the library then writes into it. From here on, every
        // failure removes it.
        QTemporaryFile probe(joinPath(folder, u".%1-XXXXXX.xlsx"_s.arg(exportBaseName(kind))));
        if (!probe.open())
            return workbookError(target, probe.errorString());
        partial = probe.fileName();
        probe.setAutoRemove(false);
    }
    const auto dropPartial = [&partial] { QFile::remove(partial); };

    // This array's order is the sheet's column order, which differs from memexcel's field order;
    // for example, EVRAKNO is the fourth column here.
    const SheetColumn columns[] = {
        {"Fiş No", u"FISNO"_s, CellKind::Text, 10},
        {"Fiş Tarihi", u"FIS_TARIH"_s, CellKind::Date, 12},
        {"Hesap Kodu", u"HESAP_KODU"_s, CellKind::Text, 14},
        {"Evrak No", u"EVRAKNO"_s, CellKind::Text, 20},
        {"Evrak Tarihi", u"EVRAK_TARIH"_s, CellKind::Date, 12},
        {"Açıklama", u"ACIKLAMA"_s, CellKind::Text, 45},
        {"Borç", u"BORC"_s, CellKind::Money, 15},
        {"Alacak", u"ALACAK"_s, CellKind::Money, 15},
        {"Miktar", u"MIKTAR"_s, CellKind::Integer, 8},
        {"Belge Türü", u"BELGE_TURU"_s, CellKind::Text, 10},
        {"Döviz", u"DOVIZ"_s, CellKind::Text, 8},
        {"Kur", u"KUR"_s, CellKind::Money, 10},
    };
    constexpr int columnCount = int(std::size(columns));
    // Each sheet column's memexcel field index is looked up once; a missing field stops the export
    // before the workbook is created.
    int fields[columnCount];
    for (int c = 0; c < columnCount; ++c) {
        fields[c] = memexcel.fieldIndex(columns[c].field);
        if (fields[c] < 0) {
            dropPartial();
            return makeError(ErrorKind::Internal,
                             u"Excel satır tablosunda \"%1\" alanı yok."_s.arg(columns[c].field));
        }
    }

    const QByteArray partialName = QFile::encodeName(partial);
    // Each row goes to a temporary file beside the workbook as soon as the next one starts, so a list of
    // any length takes the memory of one row; the rows are written in order, as that mode requires.
    QByteArray tmpdir = QFile::encodeName(folder);
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    // The options keep only a pointer into tmpdir, so tmpdir must live until the workbook is
    // closed near the end of this function.
    options.tmpdir = tmpdir.data();
    std::unique_ptr<lxw_workbook, WorkbookCloser> book(
        xlsx->workbook_new_opt(partialName.constData(), &options), WorkbookCloser{xlsx});
    if (!book) {
        dropPartial();
        return workbookError(target, u"Çalışma kitabı oluşturulamadı."_s);
    }
    const QByteArray sheetName = exportBaseName(kind).toUtf8();
    lxw_worksheet *sheet = xlsx->workbook_add_worksheet(book.get(), sheetName.constData());
    if (!sheet) { // its temporary file could not be made
        // Closing the workbook first releases its hold on the partial file before that file is
        // removed.
        book.reset();
        dropPartial();
        return workbookError(target, u"Geçici dosya oluşturulamadı."_s);
    }
    // The formats belong to the workbook and need no separate release.
    lxw_format *header = xlsx->workbook_add_format(book.get());
    xlsx->format_set_bold(header);
    lxw_format *dateFormat = xlsx->workbook_add_format(book.get());
    xlsx->format_set_num_format(dateFormat, kExcelDateFormat);
    lxw_format *moneyFormat = xlsx->workbook_add_format(book.get());
    xlsx->format_set_num_format(moneyFormat, kExcelMoneyFormat);

    lxw_error failed = LXW_NO_ERROR;
    // Only the first error is kept, so the message reports the first failure rather than later
    // ones it may have caused.
    const auto check = [&failed](lxw_error e) {
        if (e != LXW_NO_ERROR && failed == LXW_NO_ERROR)
            failed = e;
    };
    for (int c = 0; c < columnCount; ++c) {
        lxw_format *f = columns[c].kind == CellKind::Date    ? dateFormat
                        : columns[c].kind == CellKind::Money ? moneyFormat
                                                             : nullptr;
        check(xlsx->worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), columns[c].width, f));
        check(xlsx->worksheet_write_string(sheet, 0, lxw_col_t(c), columns[c].caption, header));
    }
    // Row 0 holds the captions and stays in view while scrolling.
    xlsx->worksheet_freeze_panes(sheet, 1, 0);

    // Sheet rows start at 1, below the header: memexcel row 0 goes to sheet row 1. The loop stops
    // at the first recorded error.
    for (int r = 0; r < memexcel.rowCount() && failed == LXW_NO_ERROR; ++r) {
        const auto row = lxw_row_t(r + 1);
        for (int c = 0; c < columnCount; ++c) {
            const QVariant v = memexcel.value(r, fields[c]);
            const auto col = lxw_col_t(c);
            switch (columns[c].kind) {
            case CellKind::Text: {
                const QString text = v.toString();
                if (!text.isEmpty())
                    check(xlsx->worksheet_write_string(sheet, row, col, text.toUtf8().constData(), nullptr));
                break;
            }
            case CellKind::Date: {
                const QDate d = v.toDate();
                if (d.isValid()) {
                    // A valid date is written as a date-time at midnight with the date format; an
                    // invalid date leaves the cell blank.
                    lxw_datetime dt{d.year(), d.month(), d.day(), 0, 0, 0.0};
                    check(xlsx->worksheet_write_datetime(sheet, row, col, &dt, dateFormat));
                }
                break;
            }
            case CellKind::Money:
                // Money cells are always written, and a value that does not convert becomes 0.
                check(xlsx->worksheet_write_number(sheet, row, col, v.toDouble(), moneyFormat));
                break;
            case CellKind::Integer:
                check(xlsx->worksheet_write_number(sheet, row, col, double(v.toLongLong()), nullptr));
                break;
            }
        }
    }

    // release() hands the workbook out of the unique_ptr so the deleter does not close it a second
    // time. An error from the close counts only when no write failed before it.
    const lxw_error closed = xlsx->workbook_close(book.release());
    if (failed == LXW_NO_ERROR)
        failed = closed;
    if (failed != LXW_NO_ERROR) {
        dropPartial();
        return workbookError(target, QString::fromUtf8(xlsx->lxw_strerror(failed)));
    }

    // QTemporaryFile creates its file readable by the owner only, so the finished workbook is
    // given owner read/write and read for group and others.
    QFile::setPermissions(partial, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                       QFileDevice::ReadOther);
    std::error_code ec;
    // The rename replaces any older workbook of that name in one step; on failure the partial file
    // is removed and the system's message becomes the detail.
    std::filesystem::rename(std::filesystem::path(partialName.toStdString()),
                            std::filesystem::path(QFile::encodeName(target).toStdString()), ec);
    if (ec) {
        dropPartial();
        return workbookError(target, QString::fromLocal8Bit(ec.message().c_str()));
    }
    return target;
}

} // namespace efatura
