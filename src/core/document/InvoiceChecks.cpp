/*
 * Checks an invoice's rows against what a document GİB accepts needs, and refuses the invoice
 * early with a Turkish message for the accountant. customerIdentifier picks the buyer's one
 * number, and checkInvoiceRows then validates that same number, so the document and the check
 * agree on the buyer. checkInvoiceRows tests the header first (date, then buyer number) and then
 * each line in order, returning the first refusal it meets. documentCurrency stands apart: it
 * turns the currency parameter into TRY or a refusal.
 */
#include "InvoiceChecks.h"

#include "TaxGroups.h"
#include "common/Clock.h"
#include "common/TaxIds.h"
#include "common/TurkishFormat.h"

using namespace Qt::Literals::StringLiterals;

namespace efatura {

namespace {

bool blank(const QString &text)
{
    return text.trimmed().isEmpty();
}

// Builds a line refusal; the trimmed STOKCINSI follows the line number in brackets only when it is
// not blank.
Error refusal(const FaturaUst &h, int line, const FaturaAlt &l, const QString &what)
{
    const QString name = l.STOKCINSI.trimmed().isEmpty() ? QString() : u" (%1)"_s.arg(l.STOKCINSI.trimmed());
    return Error{
        ErrorKind::Input, u"Fatura %1, satır %2%3: %4"_s.arg(h.FATURANO).arg(line).arg(name, what), {}, 0};
}

bool digitsOnly(const QString &text)
{
    return !text.isEmpty() && std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.isDigit(); });
}

Error headerRefusal(const FaturaUst &h, const QString &what)
{
    return makeError(ErrorKind::Input, u"Fatura %1: %2"_s.arg(h.FATURANO, what));
}

// GİB's stand-ins: an unnamed person on an e-Arşiv invoice, a buyer abroad.
bool gibPlaceholder(const QString &id)
{
    return id == u"11111111111"_s || id == u"2222222222"_s;
}

} // namespace

ubl::Identifier customerIdentifier(const FaturaUst &h)
{
    const QString vno = h.VNO.trimmed();
    const QString tckn = h.F_KIMLIKNO.trimmed();
    // VNO is taken when it has exactly ten characters or F_KIMLIKNO is empty, otherwise
    // F_KIMLIKNO. For example, an eleven-character VNO with F_KIMLIKNO set gives F_KIMLIKNO, and
    // both empty gives the empty VNO.
    const QString id = vno.size() == 10 || tckn.isEmpty() ? vno : tckn;
    // The scheme goes by length alone: eleven characters give TCKN and anything else, empty
    // included, gives VKN. Digits and check digits are left to checkInvoiceRows.
    return {id.size() == 11 ? u"TCKN"_s : u"VKN"_s, id};
}

Result<QString> documentCurrency(const QString &invoiceNumber, const ParameterRecord &parameters)
{
    const QString value = parameters.text(u"E_PARABIRIMI"_s).trimmed();
    // Matched case-insensitively on the trimmed value, so " tl " yields TRY; the refusal quotes
    // the trimmed value as written.
    const QString upper = value.toUpper();
    if (upper == u"TRY"_s || upper == u"TL"_s || upper == u"YTL"_s)
        return u"TRY"_s;
    return makeError(
        ErrorKind::Input,
        u"Fatura %1: para birimi \"%2\" (%3) ile belge oluşturulamaz. Faturanın tutarları Türk lirası "
        "olarak tutuluyor ve döviz kuru bilgisi yok; parametrelerde para birimini TRY yapınız."_s.arg(
            invoiceNumber, value, ParameterRecord::caption(u"E_PARABIRIMI"_s)));
}

Status checkInvoiceRows(const FaturaUst &h, const QList<FaturaAlt> &lines)
{
    // Read once, so the future-date test and its message use the same day.
    const QDate today = Clock::today();
    if (!h.FATURATARIH.isValid())
        return headerRefusal(h,
                             u"fatura tarihi yok. fatura_ust tablosunda FATURATARIH sütununu doldurunuz."_s);
    if (h.FATURATARIH > today)
        return headerRefusal(
            h, u"fatura tarihi %1 bugünden (%2) ileri; GİB ileri tarihli faturayı kabul etmez. "
               "fatura_ust tablosunda FATURATARIH sütununu düzeltiniz."_s.arg(formatDate(h.FATURATARIH),
                                                                              formatDate(today)));
    if (h.FATURATARIH < QDate(2005, 1, 1))
        return headerRefusal(
            h,
            u"fatura tarihi %1, 01.01.2005'ten önce; GİB bu tarihten önceki faturayı kabul "
            "etmez. fatura_ust tablosunda FATURATARIH sütununu düzeltiniz."_s.arg(formatDate(h.FATURATARIH)));
    const ubl::Identifier buyer = customerIdentifier(h);
    // Names the column the number came from for the message. When both columns are empty, the
    // empty id equals VNO, so VNO is named.
    const QString column = buyer.value == h.VNO.trimmed() ? u"VNO"_s : u"F_KIMLIKNO"_s;
    if (!gibPlaceholder(buyer.value)) {
        // Digits and length are checked first, so the check-digit functions only see ten or eleven
        // digits.
        if (!digitsOnly(buyer.value) || (buyer.value.size() != 10 && buyer.value.size() != 11))
            return headerRefusal(
                h, u"alıcının vergi numarası (10 hane) ya da T.C. kimlik numarası (11 hane) "
                   "yok ya da geçersiz: \"%1\". fatura_ust tablosunda %2 sütununu düzeltiniz."_s.arg(
                       buyer.value, column));
        const bool valid = buyer.value.size() == 10 ? isValidVkn(buyer.value) : isValidTckn(buyer.value);
        if (!valid)
            return headerRefusal(
                h, u"alıcının %1 numarası %2 geçersiz (kontrol hanesi tutmuyor). fatura_ust "
                   "tablosunda %3 sütununu düzeltiniz."_s.arg(buyer.schemeID, buyer.value, column));
    }

    const bool withholding = h.E_FATURA_TIPI == u"TEVKIFAT"_s;
    bool withheld = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const FaturaAlt &l = lines.at(i);
        // Messages count lines from 1, in the order the rows were given.
        const int n = int(i) + 1;
        // Exact comparison on the stored rate. The exemption code is required, and either
        // ISTISNA_MADDE or ISTISNA_ACIKLAMA is enough as the reason.
        if (l.KDV == 0) {
            if (blank(l.ISTISNA_KODU))
                return refusal(h, n, l, u"KDV oranı 0 olan satırın istisna kodu (ISTISNA_KODU) boş."_s);
            if (blank(l.ISTISNA_MADDE) && blank(l.ISTISNA_ACIKLAMA))
                return refusal(h, n, l,
                               u"KDV oranı 0 olan satırın istisna açıklaması (ISTISNA_ACIKLAMA) boş."_s);
        }
        // Only on a TEVKIFAT invoice. withheld records that some line carries withholding, for the
        // check after the loop; such a line needs its code and a non-zero rate.
        if (withholding && withholdingApplies(l)) {
            withheld = true;
            if (blank(l.TEVKIFAT_KODU))
                return refusal(h, n, l,
                               u"tevkifat oranı %1 olan satırın tevkifat kodu (TEVKIFAT_KODU) boş."_s.arg(
                                   l.TEVKIFAT_YUZDE));
            if (l.TEVKIFAT_YUZDE == 0)
                return refusal(h, n, l,
                               u"tevkifat kodu %1 olan satırın tevkifat oranı (TEVKIFAT_YUZDE) yok."_s.arg(
                                   l.TEVKIFAT_KODU.trimmed()));
        }
    }
    // A TEVKIFAT invoice with no lines, or whose lines all fail withholdingApplies, is refused
    // here.
    if (withholding && !withheld)
        return makeError(ErrorKind::Input,
                         u"Fatura %1: tevkifatlı faturanın hiçbir satırında tevkifat (TEVKIFAT_KODU, "
                         "TEVKIFAT_YUZDE) yok."_s.arg(h.FATURANO));
    // A default Status means every check passed.
    return {};
}

} // namespace efatura
