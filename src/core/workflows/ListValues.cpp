/*
 * Puts the integrator's list values into locale-independent forms for display and export. Dates
 * are written digit by digit and read back against fixed formats. Amounts are read as xsd:decimal
 * or, failing that, in Turkish grouping, and a bad amount becomes an error naming the document.
 * toListing runs a caller-chosen fill over a successful answer, and keeps a refused one as an
 * unlisted listing for listRefused.
 */
#include "ListValues.h"

#include "common/Routines.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace efatura {

namespace {

// Writes v's last two digits and advances the caller's pointer: 7 gives "07".
void twoDigits(QChar *&out, int v)
{
    *out++ = QLatin1Char(char('0' + (v / 10) % 10));
    *out++ = QLatin1Char(char('0' + v % 10));
}

// [+-]digits[.digits] or [+-].digits: an xsd:decimal.
bool isXmlDecimal(QStringView t)
{
    qsizetype i = 0;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-'))
        ++i;
    qsizetype digits = 0;
    // isDigit alone would also pass non-ASCII digits.
    while (i < t.size() && t[i].isDigit() && t[i].unicode() < 128) {
        ++i;
        ++digits;
    }
    if (i < t.size() && t[i] == u'.') {
        ++i;
        while (i < t.size() && t[i].isDigit() && t[i].unicode() < 128) {
            ++i;
            ++digits;
        }
    }
    // A digit is required and nothing may follow: "-.5" passes, while "." and "1e3" fail.
    return digits > 0 && i == t.size();
}

} // namespace

// Written out by hand: the lists format ten thousand of these per listing.
QString listDateTime(const QDateTime &date, const QDateTime &time)
{
    if (!date.isValid())
        return {};
    const QDate d = date.date();
    const QString year = QString::number(d.year());
    // The length is 6 for "dd.MM." plus the year's digits, plus 9 for " hh:mm:ss", so 2024 with a
    // time is 19; every character is then written.
    QString text(6 + year.size() + (time.isValid() ? 9 : 0), Qt::Uninitialized);
    QChar *out = text.data();
    twoDigits(out, d.day());
    *out++ = u'.';
    twoDigits(out, d.month());
    *out++ = u'.';
    for (const QChar c : year)
        *out++ = c;
    if (time.isValid()) {
        const QTime t = time.time();
        *out++ = u' ';
        twoDigits(out, t.hour());
        *out++ = u':';
        twoDigits(out, t.minute());
        *out++ = u':';
        twoDigits(out, t.second());
    }
    return text;
}

QDate listDate(const QString &issuedate)
{
    const QString first = Split(QLatin1Char(' '), issuedate).value(0);
    if (first.isEmpty())
        return {};
    // The first valid date wins: "05.03.2024" takes the first form, "5.3.2024" the second and
    // "2024-03-05" the third.
    for (const QString &form : {u"dd.MM.yyyy"_s, u"d.M.yyyy"_s, u"yyyy-MM-dd"_s}) {
        const QDate d = QDate::fromString(first, form);
        if (d.isValid())
            return d;
    }
    return {};
}

std::optional<double> serviceDecimal(const QString &text)
{
    static const QRegularExpression turkish(u"^[+-]?(\\d{1,3}(\\.\\d{3})+|\\d+)(,\\d+)?$"_s);
    QStringView t = QStringView(text).trimmed();
    QString converted;
    // A plain xsd:decimal is read unchanged, so "1.234" is 1.234. Only other text tries the
    // Turkish form, where "1.234,50" becomes "1234.50".
    if (!isXmlDecimal(t)) {
        if (!turkish.match(t).hasMatch())
            return std::nullopt;
        converted = t.toString().remove(QLatin1Char('.')).replace(QLatin1Char(','), QLatin1Char('.'));
        t = converted;
    }
    bool ok = false;
    const double v = QLocale::c().toDouble(t, &ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

Result<double> listAmount(const integrator::InvoiceInfoResult &entry, const QString &text, const char *field,
                          const QString &listName)
{
    if (text.trimmed().isEmpty())
        return 0.0;
    const std::optional<double> v = serviceDecimal(text);
    // The document is named by its InvoiceId, or by its UUID when that is empty.
    if (!v)
        return makeError(
            ErrorKind::Service,
            u"%1 fatura listesi okunamadı: %2 numaralı faturanın tutarı (%3 = \"%4\") sayı değil. "
            u"Liste değiştirilmedi."_s.arg(listName, entry.InvoiceId.isEmpty() ? entry.UUID : entry.InvoiceId,
                                           QString::fromLatin1(field), text));
    return *v;
}

Error listRefused(const InvoiceListing &listing, const QString &which)
{
    const QString said = listing.description;
    const QString refused = u"Entegratör %1 fatura listesini vermedi"_s.arg(which);
    return makeError(ErrorKind::Service, said.isEmpty() ? refused + u'.' : refused + u": "_s + said, said,
                     listing.errorCode);
}

Result<InvoiceListing> toListing(const integrator::InvoicePackResult &answer,
                                 Result<MemTable> (*fill)(const QList<integrator::InvoiceInfoResult> &))
{
    InvoiceListing listing;
    listing.answerBytes = answer.answerBytes;
    // A refusal is no error here: it returns unlisted with the service's words and code, and the
    // answer size is kept.
    if (!answer.successful()) {
        listing.description = answer.ServiceResultDescription;
        listing.errorCode = answer.ErrorCode;
        return listing;
    }
    auto table = fill(answer.Invoices);
    // A fill error replaces the listing, so no partial table is returned.
    if (!table)
        return table.error();
    listing.listed = true;
    listing.table = std::move(table).value();
    return listing;
}

} // namespace efatura
