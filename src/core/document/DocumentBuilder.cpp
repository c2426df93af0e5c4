/*
 * Turns one invoice of the database into a UBL-TR document model, schema-checked XML and a written
 * file. prepareDocument reads the header and lines with loadInvoiceRows, settles the kind,
 * requires the needed parameters, reads the kind's style sheet, then calls buildInvoice and
 * validatedXml. efaturaolustur passes that result to writeDocument, so nothing reaches the folder
 * before the schema has accepted it. buildInvoice checks the rows and takes its amounts from
 * invoiceFigures before filling any part of the model, and writes its totals from VAT and
 * withholding group tables summed from the lines as they will be printed. The Base64 form of the
 * style sheet is cached per thread across builds.
 */
#include "DocumentBuilder.h"

#include "AmountInWords.h"
#include "InvoiceArithmetic.h"
#include "InvoiceChecks.h"
#include "TaxGroups.h"
#include "TextForms.h"
#include "UblValidator.h"
#include "UblWriter.h"
#include "common/Decimal.h"
#include "common/Files.h"
#include "common/Routines.h"
#include "data/DataModule1.h"
#include "data/Database.h"
#include "data/TaxTables.h"

#include <QDir>
#include <QFile>
#include <QSqlRecord>
#include <QUuid>

using namespace Qt::Literals::StringLiterals;

namespace efatura {

namespace {

// An invalid or null date gives the empty text; a valid one gives the year-month-day form with
// four-digit year.
QString dateText(const QDate &date)
{
    return date.isValid() ? date.toString(u"yyyy-MM-dd"_s) : QString();
}

// Not blank: something is left once spaces and control characters are cut from both ends.
bool notBlank(const QString &text)
{
    // Any code unit above 32 counts, so a text of only spaces, tabs and line breaks is blank,
    // while a non-breaking space (160) makes it not blank.
    for (const QChar c : text)
        if (c.unicode() > 32)
            return true;
    return false;
}

// Exactly ten characters in E_VERGI_N give the VKN scheme; any other length, the empty value
// included, gives TCKN.
ubl::Identifier supplierIdentifier(const ParameterRecord &p)
{
    const QString vkn = p.text(u"E_VERGI_N"_s);
    return {vkn.size() == 10 ? u"VKN"_s : u"TCKN"_s, vkn};
}

// Splits at the first space: "Ali Veli Kaya" gives "Ali" and "Veli Kaya". A name without a space
// fills both parts with the whole name. The third part is always left out.
ubl::Person personFromName(const QString &name)
{
    const qsizetype space = name.indexOf(u' ');
    if (space < 0)
        return {name, name, std::nullopt};
    return {name.left(space), name.mid(space + 1), std::nullopt};
}

// The building number is a single space rather than empty; room, building name and region are set
// to empty texts.
ubl::Address supplierAddress(const ParameterRecord &p)
{
    ubl::Address a;
    a.room = QString();
    a.streetName = p.text(u"E_ADRES"_s);
    a.buildingName = QString();
    a.buildingNumber = u" "_s;
    a.citySubdivisionName = p.text(u"E_ILCE"_s);
    a.cityName = p.text(u"E_SEHIR"_s);
    a.postalZone = p.text(u"E_POSTA_KODU"_s);
    a.region = QString();
    a.country.name = p.text(u"E_ULKE"_s);
    return a;
}

// Used both for the document's VAT groups and for each line's VAT: scheme KDV, type code 0015,
// sequence 1, the two amounts written with amountText in the given currency.
ubl::TaxSubtotal vatSubtotal(const QString &currency, double taxable, double tax, const QString &percent)
{
    ubl::TaxSubtotal s;
    s.taxableAmount = ubl::Amount{currency, amountText(taxable)};
    s.taxAmount = {currency, amountText(tax)};
    s.calculationSequenceNumeric = u"1"_s;
    s.percent = percent;
    s.taxSchemeName = u"KDV"_s;
    s.taxTypeCode = u"0015"_s;
    return s;
}

// The style sheet is the same for build after build; its Base64 lines are made once per thread.
QByteArray styleSheetBase64(const QByteArray &sheet)
{
    thread_local QByteArray cachedSheet;
    thread_local QByteArray cachedBase64;
    // The cheap check comes first: shared data means the same bytes. Otherwise the size is
    // compared before the full bytes, and a cache never filled (null Base64) never counts as a
    // match.
    const bool same = sheet.isSharedWith(cachedSheet) ||
                      (sheet.size() == cachedSheet.size() && !cachedBase64.isNull() && sheet == cachedSheet);
    if (!same) {
        cachedBase64 = base64Lines(sheet).toLatin1();
        cachedSheet = sheet;
    }
    return cachedBase64;
}

// e-Fatura profiles with which GİB accepts a return invoice (IADE).
bool takesReturns(const QString &profile)
{
    // Any other profile, TICARIFATURA for one, gives false, and documentProfile then turns an IADE
    // into TEMELFATURA.
    return profile == u"TEMELFATURA"_s || profile == u"ILAC_TIBBICIHAZ"_s || profile == u"YATIRIMTESVIK"_s ||
           profile == u"IDIS"_s;
}

} // namespace

QString documentProfile(const FaturaUst &header, DocumentKind kind)
{
    // e-Arşiv ignores E_SENARYO and E_FATURA_TIPI entirely.
    if (kind == DocumentKind::EArsiv)
        return u"EARSIVFATURA"_s;
    QString profile = header.E_SENARYO.trimmed();
    // A buyer that has become an e-Fatura user since the invoice was written: a basic invoice.
    if (profile.isEmpty() || profile == u"EARSIVFATURA"_s)
        profile = u"TEMELFATURA"_s;
    // E_SENARYO "TICARIFATURA" with E_FATURA_TIPI "IADE" gives TEMELFATURA; "YATIRIMTESVIK" with
    // "IADE" stays as it is.
    if (header.E_FATURA_TIPI == u"IADE"_s && !takesReturns(profile))
        profile = u"TEMELFATURA"_s;
    return profile;
}

DocumentKind documentKind(const FaturaUst &header, std::optional<DocumentKind> decided)
{
    // A caller's decision always wins; otherwise only the exact text "1" in E_FATURA gives
    // e-Fatura, so " 1" or "01" give e-Arşiv.
    if (decided)
        return *decided;
    return header.E_FATURA == u"1"_s ? DocumentKind::EFatura : DocumentKind::EArsiv;
}

QString styleSheetParameter(DocumentKind kind)
{
    return kind == DocumentKind::EFatura ? u"E_FATURA_SEMA"_s : u"E_SEMA"_s;
}

QString documentFileName(const FaturaUst &header)
{
    // Both parts go through safeFileName separately, and the same customer identifier that becomes
    // the document's customer party gives the name.
    return safeFileName(customerIdentifier(header).value) + u'_' + safeFileName(header.FATURANO) + u".xml"_s;
}

Result<BuiltInvoice> buildInvoice(const FaturaUst &h, const QList<FaturaAlt> &lines, const ParameterRecord &p,
                                  const QString &uuid, const QByteArray &styleSheet,
                                  std::optional<DocumentKind> kind)
{
    BuiltInvoice built;
    built.kind = documentKind(h, kind);
    const bool eFatura = built.kind == DocumentKind::EFatura;
    const ubl::Identifier customerId = customerIdentifier(h);
    const bool person = customerId.schemeID == u"TCKN"_s;
    const bool withholding = h.E_FATURA_TIPI == u"TEVKIFAT"_s;
    // Checks run in this order and the first failure is returned: currency, then the rows, then
    // the figures; nothing is built before all three pass.
    const auto currencyCode = documentCurrency(h.FATURANO, p);
    if (!currencyCode)
        return currencyCode.error();
    if (const Status rows = checkInvoiceRows(h, lines); !rows)
        return rows.error();
    const auto figures = invoiceFigures(h, lines);
    if (!figures)
        return figures.error();
    const InvoiceFigures &f = figures.value();
    const QString currency = currencyCode.value();
    auto money = [&](double value) { return ubl::Amount{currency, amountText(value)}; };
    auto sum = [&](const Decimal &value) { return ubl::Amount{currency, amountText(value)}; };

    // Groups first, as the totals are written from them; from the lines as the document shows them,
    // so that every total is the sum of what its lines say.
    QList<FaturaAlt> shown = lines;
    // f.lines holds one entry per input line in the same order, as invoiceFigures appends one for
    // each line or fails, so index i matches.
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const LineFigures &x = f.lines.at(i);
        // The stored columns are replaced by the two-decimal figures the lines are written with,
        // so the groups add up exactly to the amounts on the lines.
        shown[i].SATIRTOPLAMIYTL = x.amount.toDouble();
        shown[i].KDVTUTARIYTL = x.vat.toDouble();
        shown[i].TEVKIFAT_TUTAR = x.withheld.toDouble();
    }
    kdvtoplamlari(shown, built.hafizakdv);
    // The withholding table always has its fields, even when left empty, so callers can read it
    // without checking the invoice type.
    built.hafizatevkifat = MemTable(hafizatevkifatFields());
    if (withholding)
        tevkifattoplamlari(shown, built.hafizatevkifat);

    // The grand total rounded to kuruş, in words.
    const auto words = YTL_Donustur(Decimal::fromDouble(h.GENELTOPLAM).rounded(2));
    if (!words)
        return Error{
            ErrorKind::Input,
            u"Fatura %1: genel toplam yazıya çevrilemedi. %2"_s.arg(h.FATURANO, words.error().message),
            {},
            0};

    const QString issueDate = dateText(h.FATURATARIH);
    // A given UUID (tests) is used unchanged; an empty one gives a new upper-case UUID without
    // braces, so each build differs.
    built.uuid = uuid.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() : uuid;
    built.fileName = documentFileName(h);

    ubl::Invoice &inv = built.invoice;
    inv.ublVersionID = p.text(u"E_UBL_VERSIYON"_s);
    inv.customizationID = p.text(u"E_UBL_OZEL"_s);
    inv.profileID = documentProfile(h, built.kind);
    inv.id = h.FATURANO;
    inv.copyIndicator = h.E_BELGEDUZEN;
    inv.uuid = built.uuid;
    inv.issueDate = issueDate;
    // Minutes only are kept and seconds are always written as ":00"; an invalid time leaves the
    // issue time out.
    if (h.SAAT.isValid())
        inv.issueTime = h.SAAT.toString(u"HH:mm"_s) + u":00"_s;
    inv.invoiceTypeCode = h.E_FATURA_TIPI;
    // Two notes in this order: the header's own remark, then the amount in words after "YALNIZ ".
    inv.notes = {h.ACIKLAMA, u"YALNIZ "_s + words.value()};
    inv.documentCurrencyCode = {u"United Nations Economic Commission for Europe"_s, u"ISO 4217 Alpha"_s,
                                u"Currency"_s, u"2001"_s, currency};
    // The count of the lines read from the database, matching the InvoiceLine entries added below.
    inv.lineCountNumeric = QString::number(lines.size());

    // Only a company buyer (identifier not TCKN) gets a BuyerCustomer party; its VKN is
    // V_VERGINO_ODEME when set, the customer's own identifier otherwise.
    if (!person) {
        ubl::Party buyer;
        buyer.partyIdentifications.append(
            {u"VKN"_s, h.V_VERGINO_ODEME.isEmpty() ? customerId.value : h.V_VERGINO_ODEME});
        buyer.partyName = h.HESAP_ADI;
        buyer.postalAddress.country.name = h.F_ULKE;
        buyer.postalAddress.cityName = h.F_IL;
        buyer.postalAddress.citySubdivisionName = h.F_ILCE;
        inv.buyerCustomerParty = buyer;
    }

    // Both return types refer to the invoice's own number and issue date, with the fixed İADE
    // type.
    if (h.E_FATURA_TIPI == u"IADE"_s || h.E_FATURA_TIPI == u"TEVKIFATIADE"_s)
        inv.billingReferences.append(
            {h.FATURANO, issueDate, u"İADE"_s, u"İade Edilen Fatura"_s, std::nullopt});

    ubl::DocumentReference sheet;
    sheet.id = h.FATURANO;
    sheet.issueDate = issueDate;
    // e-Arşiv: delivered by e-mail (ELEKTRONIK) or, to a buyer without an address, on paper (KAGIT).
    sheet.documentType = eFatura ? u"XSLT"_s : notBlank(h.F_EPOSTA) ? u"ELEKTRONIK"_s : u"KAGIT"_s;
    // e-Fatura writes an empty type code; e-Arşiv marks the sending type written above.
    sheet.documentTypeCode = eFatura ? QString() : u"SendingType"_s;
    sheet.attachment =
        ubl::EmbeddedBinaryObject{u"UTF-8"_s, u"Base64"_s, eFatura ? u"efatura.xslt"_s : u"earsiv.xslt"_s,
                                  u"application/xml"_s, styleSheetBase64(styleSheet)};
    inv.additionalDocumentReferences.append(sheet);

    const ubl::Identifier supplierId = supplierIdentifier(p);
    ubl::Party &supplier = inv.accountingSupplierParty;
    supplier.partyIdentifications.append(supplierId);
    supplier.partyName = p.text(u"E_FIRMA_ADI"_s);
    supplier.postalAddress = supplierAddress(p);
    supplier.taxSchemeName = p.text(u"E_VERGI_D"_s);
    supplier.contact =
        ubl::Contact{p.text(u"E_FIRMATEL"_s), p.text(u"E_FIRMAFAKS"_s), p.text(u"E_FIRMAMAIL"_s)};
    supplier.websiteURI = p.text(u"E_FIRMAWEB"_s);
    // A person supplier is one whose E_VERGI_N is not ten characters long; only then are the
    // authorised person's name, surname and title written.
    if (supplierId.schemeID == u"TCKN"_s)
        supplier.person =
            ubl::Person{p.text(u"YETKILI_ADI"_s), p.text(u"YETKILI_SOYADI"_s), p.text(u"YETKILI_UNVAN"_s)};

    // The integrator signs in the supplier's name; the schema wants the signature's frame beforehand.
    ubl::Signature signature;
    // Built after the supplier so that it copies the supplier's filled postal address; the ID uses
    // the scheme VKN_TCKN with the supplier's number whichever scheme it really has.
    signature.id = {u"VKN_TCKN"_s, supplierId.value};
    signature.signatoryParty.partyIdentifications.append(supplierId);
    signature.signatoryParty.postalAddress = supplier.postalAddress;
    signature.externalReferenceURI = u"#Signature"_s;
    inv.signatures.append(signature);

    ubl::Party &customer = inv.accountingCustomerParty;
    customer.partyIdentifications.append(customerId);
    // A TCKN customer is written as a person split from HESAP_ADI; any other customer by its party
    // name.
    if (person)
        customer.person = personFromName(h.HESAP_ADI);
    else
        customer.partyName = h.HESAP_ADI;
    ubl::Address &address = customer.postalAddress;
    address.streetName = h.ADRES;
    address.buildingName = QString();
    address.citySubdivisionName = h.F_ILCE;
    address.cityName = h.F_IL;
    address.postalZone = h.POSTAKODU;
    address.country.name = h.F_ULKE;
    customer.taxSchemeName = h.VDAIRE;
    customer.websiteURI = QString();
    // e-Fatura: the contact mail is E_URN when set, else F_EPOSTA. e-Arşiv: the telephone is a
    // single space, the fax is left out and the mail is F_EPOSTA.
    if (eFatura) {
        address.room = QString();
        address.buildingNumber = QString();
        address.region = QString();
        customer.contact = ubl::Contact{QString(), QString(), h.E_URN.isEmpty() ? h.F_EPOSTA : h.E_URN};
    } else {
        address.buildingNumber = u" "_s;
        customer.contact = ubl::Contact{u" "_s, std::nullopt, h.F_EPOSTA};
    }

    ubl::PaymentMeans payment;
    payment.paymentMeansCode = h.E_ODEME_KODU;
    // PaymentDueDate stays out: an empty date is not a date to the schema.
    payment.paymentChannelCode = QString();
    payment.instructionNote = QString();
    // The payee account is the IBAN parameter in the document currency, with the header's payment
    // note.
    payment.payeeFinancialAccount = ubl::FinancialAccount{p.text(u"IBAN"_s), currency, h.E_ODEMEACIKLAMA};
    inv.paymentMeans.append(payment);

    ubl::TaxTotal vat;
    // The document VAT is the Decimal sum of the lines' rounded VAT; the subtotals come one per
    // row of the VAT group table.
    vat.taxAmount = sum(f.vat);
    const MemTable &kdv = built.hafizakdv;
    for (int r = 0; r < kdv.rowCount(); ++r) {
        const double rate = kdv.real(r, u"KDV"_s);
        ubl::TaxSubtotal s =
            vatSubtotal(currency, kdv.real(r, u"MATRAH"_s), kdv.real(r, u"TUTAR"_s), rateText(rate));
        // Only an exact zero rate carries the exemption: reason "article description" joined by a
        // space, and the code from the group row.
        if (rate == 0) {
            s.taxExemptionReason =
                kdv.text(r, u"ISTISNA_MADDE"_s) + u' ' + kdv.text(r, u"ISTISNA_ACIKLAMA"_s);
            s.taxExemptionReasonCode = kdv.text(r, u"ISTISNA_KODU"_s);
        }
        vat.subtotals.append(s);
    }
    inv.taxTotals.append(vat);

    // Only TEVKIFAT invoices get withholding totals; TEVKIFATIADE does not, as the group table
    // stays empty for it.
    if (withholding) {
        ubl::TaxTotal total;
        total.taxAmount = sum(f.withheld);
        const MemTable &tev = built.hafizatevkifat;
        for (int r = 0; r < tev.rowCount(); ++r) {
            ubl::TaxSubtotal s;
            // The VAT the withholding is taken from, as in GİB's withholding examples.
            s.taxableAmount = money(tev.real(r, u"TEVKIFAT_MATRAH"_s));
            s.taxAmount = money(tev.real(r, u"TEVKIFAT_TUTAR"_s));
            s.calculationSequenceNumeric = u"1"_s;
            s.percent = rateText(tev.real(r, u"TEVKIFAT"_s));
            s.taxSchemeName = tev.text(r, u"TEVKIFAT_ADI"_s);
            s.taxTypeCode = tev.text(r, u"TEVKIFAT_KODU"_s);
            total.subtotals.append(s);
        }
        inv.withholdingTaxTotals.append(total);
    }

    ubl::MonetaryTotal &m = inv.legalMonetaryTotal;
    // As GİB's example invoice: the lines before their discounts, the discounts, the lines after them,
    // that with VAT; no charges. What is payable is the firm's grand total, which the lines confirm.
    m.lineExtensionAmount = sum(f.lineExtension);
    m.taxExclusiveAmount = sum(f.taxExclusive);
    m.taxInclusiveAmount = sum(f.taxInclusive());
    m.allowanceTotalAmount = sum(f.allowance);
    m.chargeTotalAmount = sum(Decimal());
    m.payableAmount = sum(f.payable);

    // Serial numbers are on unless the parameter is "false" in any letter case; a missing or empty
    // parameter leaves them on.
    const bool serialNumbers = p.text(u"SERINO_KULLAN"_s).compare(u"false"_s, Qt::CaseInsensitive) != 0;
    const Decimal hundredth = *Decimal::fromString(u"0.01");
    inv.invoiceLines.reserve(lines.size());
    int n = 0;
    for (const FaturaAlt &l : lines) {
        // n is read as the index before it is raised, then its raised value is the line's 1-based
        // ID.
        const LineFigures &x = f.lines.at(n);
        ubl::InvoiceLine line;
        line.id = QString::number(++n);
        line.note = l.MARKA;
        // A line without DONUSUM_KODU is counted in NIU.
        line.invoicedQuantity = {l.DONUSUM_KODU.isEmpty() ? u"NIU"_s : l.DONUSUM_KODU,
                                 quantityText(l.MIKTAR)};
        line.lineExtensionAmount = sum(x.amount);

        ubl::AllowanceCharge discount;
        discount.chargeIndicator = u"false"_s;
        discount.allowanceChargeReason = u"İndirimler Toplamı"_s;
        // A discount given as an amount alone gets the factor it amounts to.
        const Decimal factor =
            l.ISK1 != 0 || x.discount.isZero() || x.gross.isZero()
                ? Decimal::fromDouble(l.ISK1) * hundredth
                : Decimal::fromDouble(x.discount.toDouble() / x.gross.toDouble()).rounded(4);
        discount.multiplierFactorNumeric = generalText(factor);
        discount.amount = sum(x.discount);
        discount.baseAmount = sum(x.gross);
        line.allowanceCharges.append(discount);

        ubl::TaxTotal lineVat;
        lineVat.taxAmount = sum(x.vat);
        // The VAT base is the line amount after the discount, and the percent is the line's KDV
        // column.
        lineVat.subtotals.append(
            vatSubtotal(currency, x.amount.toDouble(), x.vat.toDouble(), amountText(l.KDV)));
        line.taxTotal = lineVat;

        // A line gets its withholding only when the invoice is TEVKIFAT and withholdingApplies
        // accepts the line, the same test invoiceFigures used for x.withheld.
        if (withholding && withholdingApplies(l)) {
            // The line's withheld amount out of its VAT (not the whole VAT, not the line's net amount).
            ubl::TaxTotal lineWithheld;
            lineWithheld.taxAmount = sum(x.withheld);
            ubl::TaxSubtotal s;
            s.taxableAmount = sum(x.vat);
            s.taxAmount = sum(x.withheld);
            s.calculationSequenceNumeric = u"1"_s;
            s.percent = rateText(l.TEVKIFAT_YUZDE);
            s.taxSchemeName = l.TEVKIFAT_ADI;
            s.taxTypeCode = l.TEVKIFAT_KODU;
            lineWithheld.subtotals.append(s);
            line.withholdingTaxTotals.append(lineWithheld);
        }

        line.item.sellersItemIdentificationID = QString();
        // The description carries the serial number when serial numbers are on, the stock code
        // otherwise.
        line.item.description = serialNumbers ? l.SERINO : l.STOKKODU;
        QString name = l.STOKCINSI;
        // Each non-blank special code is appended with its label: STOKCINSI "Şurup" with OZELKOD3
        // "A1" gives "Şurup LOT:A1".
        if (notBlank(l.OZELKOD1))
            name += u" UBB:"_s + l.OZELKOD1;
        if (notBlank(l.OZELKOD2))
            name += u" SUT:"_s + l.OZELKOD2;
        if (notBlank(l.OZELKOD3))
            name += u" LOT:"_s + l.OZELKOD3;
        line.item.name = name;
        line.item.brandName = QString();
        line.item.modelName = QString();
        // priceText keeps at least two decimals and any further ones the Decimal has.
        line.priceAmount = {currency, priceText(x.price)};
        inv.invoiceLines.append(std::move(line));
    }
    return built;
}

namespace {

// loadInvoiceRows reads these columns by position, so their order here must stay the same as the
// order of the assignments there.
const QString headerSql =
    u"SELECT "
    u"FATURATARIH,SAAT,FATURANO,E_FATURA,REFNO,HESAP_KODU,HESAP_ADI,ADRES,F_ILCE,F_IL,POSTAKODU,F_ULKE,"
    "VDAIRE,F_EPOSTA,F_KIMLIKNO,E_SENARYO,E_ODEME_KODU,E_BELGEDUZEN,E_ODEMEACIKLAMA,E_FATURA_TIPI,ACIKLAMA,"
    "VNO,"
    "E_URN,TOPLAMTUTAR,ISKTUTAR,KDVTUTAR,TEVKIFATKDVTUTAR,GENELTOPLAM,V_VERGINO_ODEME FROM fatura_ust "
    "WHERE REFNO=:REFNO LIMIT 1"_s;

// Ordered by KALEMSIRANO, so the document's line IDs follow the item order; the columns are read
// by position like the header's.
const QString linesSql =
    u"SELECT FATURANO,REFNO,STOKKODU,SERINO,STOKCINSI,MIKTAR,BIRIMI,DONUSUM_KODU,BIRIMFIYATI,BIRIMFIYATIYTL,"
    "ISKBIRIMFIYATYTL,ISTISNA_KODU,ISTISNA_MADDE,ISTISNA_ACIKLAMA,KDV,KDVTUTARIYTL,TOPLAMTUTARYTL,"
    "SATIRTOPLAMIYTL,"
    "OZELKOD1,OZELKOD2,OZELKOD3,MARKA,ISKONTOYTL,ISK1,TEVKIFAT_KODU,TEVKIFAT_ADI,TEVKIFAT_YUZDE,TEVKIFAT_"
    "TUTAR "
    "FROM fatura_alt WHERE REFNO=:REFNO ORDER BY KALEMSIRANO"_s;

} // namespace

// The reference is bound as :REFNO, never put into the text. A missing header is an input error; a
// header with no line rows gives an empty line list here, left to the later checks.
Result<InvoiceRows> loadInvoiceRows(const QString &refNo, const QSqlDatabase &db)
{
    auto header = runSql(headerSql, {{u":REFNO"_s, refNo}}, db);
    if (!header)
        return header.error();
    QSqlQuery &q = header.value();
    if (!q.next())
        return makeError(ErrorKind::Input,
                         u"Fatura bulunamadı: %1 referanslı fatura başlığı (fatura_ust) yok."_s.arg(refNo));

    InvoiceRows rows;
    FaturaUst &h = rows.header;
    int i = 0;
    // Each call reads the next column and moves i on, so the assignments below must follow the
    // SELECT's column order exactly.
    auto text = [&] { return q.value(i++).toString(); };
    auto real = [&] { return q.value(i++).toDouble(); };
    // The first two columns are read as date and time directly, moving i on by hand.
    h.FATURATARIH = q.value(i++).toDate();
    h.SAAT = q.value(i++).toTime();
    h.FATURANO = text();
    h.E_FATURA = text();
    h.REFNO = text();
    h.HESAP_KODU = text();
    h.HESAP_ADI = text();
    h.ADRES = text();
    h.F_ILCE = text();
    h.F_IL = text();
    h.POSTAKODU = text();
    h.F_ULKE = text();
    h.VDAIRE = text();
    h.F_EPOSTA = text();
    h.F_KIMLIKNO = text();
    h.E_SENARYO = text();
    h.E_ODEME_KODU = text();
    h.E_BELGEDUZEN = text();
    h.E_ODEMEACIKLAMA = text();
    h.E_FATURA_TIPI = text();
    h.ACIKLAMA = text();
    h.VNO = text();
    h.E_URN = text();
    h.TOPLAMTUTAR = real();
    h.ISKTUTAR = real();
    h.KDVTUTAR = real();
    h.TEVKIFATKDVTUTAR = real();
    h.GENELTOPLAM = real();
    h.V_VERGINO_ODEME = text();

    auto lines = runSql(linesSql, {{u":REFNO"_s, refNo}}, db);
    if (!lines)
        return lines.error();
    QSqlQuery &l = lines.value();
    while (l.next()) {
        FaturaAlt a;
        int j = 0;
        auto t = [&] { return l.value(j++).toString(); };
        auto r = [&] { return l.value(j++).toDouble(); };
        a.FATURANO = t();
        a.REFNO = t();
        a.STOKKODU = t();
        a.SERINO = t();
        a.STOKCINSI = t();
        a.MIKTAR = r();
        a.BIRIMI = t();
        a.DONUSUM_KODU = t();
        a.BIRIMFIYATI = r();
        a.BIRIMFIYATIYTL = r();
        a.ISKBIRIMFIYATYTL = r();
        a.ISTISNA_KODU = t();
        a.ISTISNA_MADDE = t();
        a.ISTISNA_ACIKLAMA = t();
        a.KDV = r();
        a.KDVTUTARIYTL = r();
        a.TOPLAMTUTARYTL = r();
        a.SATIRTOPLAMIYTL = r();
        a.OZELKOD1 = t();
        a.OZELKOD2 = t();
        a.OZELKOD3 = t();
        a.MARKA = t();
        a.ISKONTOYTL = r();
        a.ISK1 = r();
        a.TEVKIFAT_KODU = t();
        a.TEVKIFAT_ADI = t();
        a.TEVKIFAT_YUZDE = r();
        a.TEVKIFAT_TUTAR = r();
        rows.lines.append(std::move(a));
    }
    // The loop ends both at the last row and on a fetch error; this check makes a failed fetch an
    // error instead of a short list of lines.
    if (l.lastError().isValid())
        return databaseError(l.lastError());
    return rows;
}

// The XML is written from the model each time; a rejection keeps the validator's error kind and
// details and puts the invoice number before its message.
Result<QByteArray> validatedXml(const BuiltInvoice &built)
{
    QByteArray xml = writeInvoiceXml(built.invoice);
    // An invalid document is never handed to the sending run: the integrator would refuse it anyway,
    // and here the user learns which element is wrong.
    if (const Status valid = UblValidator::validateInvoice(xml); !valid) {
        Error e = valid.error();
        e.message = u"Fatura %1 gönderilmeye uygun değil. %2"_s.arg(built.invoice.id, e.message);
        return e;
    }
    return xml;
}

// Validation comes first, so a rejected document never reaches the folder.
Result<BuiltDocument> writeBuiltInvoice(const BuiltInvoice &built, const QString &folder)
{
    auto xml = validatedXml(built);
    if (!xml)
        return xml.error();
    return writeDocument(built, xml.value(), folder);
}

// The folder is created when missing and the file is written atomically; the document is returned
// only when both succeed, otherwise the error alone.
Result<BuiltDocument> writeDocument(const BuiltInvoice &built, const QByteArray &xml, const QString &folder)
{
    BuiltDocument doc;
    doc.xml = xml;
    doc.uuid = built.uuid;
    doc.kind = built.kind;
    doc.fileName = built.fileName;
    doc.path = joinPath(folder, built.fileName);
    if (const Status folderOk = ensureFolder(folder); !folderOk)
        return folderOk.error();
    if (const Status written = writeFileAtomically(doc.path, doc.xml); !written)
        return written.error();
    return doc;
}

// The kind is settled once here and passed on, so the parameters checked, the sheet read and the
// document built all belong to the same kind.
Result<PreparedDocument> prepareDocument(const QString &refNo, const BuildOptions &options,
                                         const ParameterRecord &p, const QSqlDatabase &db)
{
    auto rows = loadInvoiceRows(refNo, db);
    if (!rows)
        return rows.error();
    const DocumentKind kind = documentKind(rows->header, options.kind);
    const QString sheetParameter = styleSheetParameter(kind);

    QStringList needed = {u"E_VERGI_N"_s,      u"E_FIRMA_ADI"_s, u"E_PARABIRIMI"_s,
                          u"E_UBL_VERSIYON"_s, u"E_UBL_OZEL"_s,  sheetParameter};
    // The default output folder is required only when the caller gives none and the document is to
    // be written.
    if (options.outputFolder.isEmpty() && !options.checkOnly)
        needed.append(u"E_FATURA_MUHURSUZ"_s);
    if (const Status ok = p.require(needed, u"e-fatura belgesi oluşturma"_s); !ok)
        return ok.error();

    const QString sheetPath = p.text(sheetParameter);
    QFile sheet(sheetPath);
    // An unreadable sheet is a file error naming the native path and the parameter's caption, with
    // the device's own message as detail.
    if (!sheet.open(QIODevice::ReadOnly))
        return makeError(ErrorKind::File,
                         u"Stil dosyası okunamadı: %1 (%2)"_s.arg(QDir::toNativeSeparators(sheetPath),
                                                                  ParameterRecord::caption(sheetParameter)),
                         sheet.errorString());
    const QByteArray sheetBytes = sheet.readAll();

    auto built = buildInvoice(rows->header, rows->lines, p, options.uuid, sheetBytes, kind);
    if (!built)
        return built.error();
    auto xml = validatedXml(built.value());
    if (!xml)
        return xml.error();
    // The target folder is the caller's when given; otherwise E_FATURA_MUHURSUZ, which may be
    // empty for a check-only run that did not require it.
    return PreparedDocument{std::move(built.value()), std::move(xml.value()),
                            options.outputFolder.isEmpty() ? p.text(u"E_FATURA_MUHURSUZ"_s)
                                                           : options.outputFolder};
}

// Nothing is written unless reading, building and validation have all succeeded.
Result<BuiltDocument> efaturaolustur(const QString &refNo, const BuildOptions &options,
                                     const ParameterRecord &p, const QSqlDatabase &db)
{
    auto prepared = prepareDocument(refNo, options, p, db);
    if (!prepared)
        return prepared.error();
    return writeDocument(prepared->built, prepared->xml, prepared->folder);
}

Result<BuiltDocument> efaturaolustur(const QString &refNo, const BuildOptions &options)
{
    // Uses the program-wide parameter record and connection of the DataModule1 instance.
    DataModule1 &dm = DataModule1::instance();
    return efaturaolustur(refNo, options, dm.sqlbilgiler, dm.Baglanti());
}

} // namespace efatura
