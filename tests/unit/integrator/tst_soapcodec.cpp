// The envelope codec: request bodies against golden files, answers recorded from the service (prefixes,
// extras, nil, absent elements), faults, and the answers it must refuse.
#include "SoapService.h"
#include "TestPaths.h"
#include "integrator/SaxParser.h"
#include "integrator/SoapCodec.h"
#include "integrator/Ticket.h"

#include <QFile>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;
using namespace efatura;
using namespace efatura::integrator;

// Lets Operation be used as a QTest data column and read back with QFETCH.
Q_DECLARE_METATYPE(efatura::integrator::Operation)

namespace {

QByteArray readData(const QString &relative)
{
    // qFatal stops the whole run when a data file is missing, because every later comparison would
    // otherwise run against empty bytes.
    QFile f(test::dataPath(relative));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing test file %s", qPrintable(f.fileName()));
    return f.readAll();
}

QByteArray answer(const QString &name)
{
    return readData(u"integrator/answers/"_s + name);
}

// A fixed date and time with zero seconds, used for the cancel request's date argument.
const QDateTime march5 = QDateTime(QDate(2024, 3, 5), QTime(9, 7, 0));

} // namespace

class TestSoapCodec : public QObject {
    Q_OBJECT

private slots:
    void requestBodies_data();
    void requestBodies();
    void requestRefusesControlCharacters();
    void operationTable();

    void wireDateTime_data();
    void wireDateTime();
    void wireDays();
    void wireNumbers_data();
    void wireNumbers();
    void wireForms();

    void ticket_data();
    void ticket();
    void customerList();
    void customerListEmpty();
    void sendResults();
    void sendError();
    void listAnswer();
    void listErrorWithoutInvoices();
    void listEmpty();
    void fetch();
    void acceptReject();
    void mail();
    void cancel();

    void faults_data();
    void faults();
    void refused_data();
    void refused();
    void cutAnywhere();
    void longListRoundTrip();
    void deepFaultDetail_data();
    void deepFaultDetail();
    void attributesBounded_data();
    void attributesBounded();
    void readingBoundedByDeadline();
    void serverSideRoundTrip();
    void serverReadsRequests();
};

void TestSoapCodec::requestBodies_data()
{
    QTest::addColumn<Operation>("op");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QString>("golden");

    // Arbitrary ticket and payload values shared by the rows. The payload is passed through as
    // given.
    const QString t = u"TICKET-1"_s;
    const QString b64 = u"PD94bWwgdmVyc2lvbj0iMS4wIj8+PEludm9pY2UvPg=="_s;
    // When no golden name is given, the operation's name serves as both the row name and the
    // golden file's base name. Every row below relies on that default.
    const auto add = [](Operation op, const QStringList &values, const QString &golden = QString()) {
        const QString name = golden.isEmpty() ? operationName(op) : golden;
        QTest::newRow(qPrintable(name)) << op << values << name;
    };
    // The password contains <, &, " and ', so its golden file records how each of them is escaped
    // in the request body.
    add(Operation::GetFormsAuthenticationTicket, {u"ORNEKFILO"_s, u"entegrasyon"_s, u"P<a&ss\"'"_s});
    add(Operation::CheckCustomerTaxIdbyDate,
        {t, u"1827364515"_s, wire::dateTime(QDateTime(QDate(2024, 3, 1), QTime(0, 0)))});
    // Values are positional: their count and order follow the operation's parameter list. One
    // value fewer is refused, as requestRefusesControlCharacters checks.
    add(Operation::SendBase64StringInvoice, {t, send::FileTypePlain, b64, u"ORNEKFILO"_s, send::MapCodePlain,
                                             u"urn:mail:defaultpk@caglayanlojistik.com.tr"_s});
    add(Operation::SendBase64StringInvoiceWithTemplateCode,
        {t, send::FileTypeTemplate, b64, u"ORNEKFILO"_s, send::MapCodeTemplate,
         u"urn:mail:defaultpk@caglayanlojistik.com.tr"_s, u"ABC"_s});
    add(Operation::SendBase64StringEArchiveData,
        {t, send::FileTypePlain, b64, u"ORNEKFILO"_s, send::MapCodePlain});
    add(Operation::SendBase64StringEArchiveDataWithTemplateCode,
        {t, send::FileTypeTemplate, b64, u"ORNEKFILO"_s, send::MapCodeTemplate, u"EAR"_s});
    add(Operation::CancelEArchiveInvoice,
        {t, u"7D3A6C1E-2F4B-4C8D-9E0F-1A2B3C4D5E6F"_s, u"UUID"_s, u"205.75"_s, wire::dateTime(march5)});
    add(Operation::CancelInvoice, {t, u"0C1D2E3F-4A5B-6C7D-8E9F-A0B1C2D3E4F5"_s});
    add(Operation::AcceptInvoice, {t, u"6B1F0E0C-8A53-4C34-9A0B-1B7B3C2D4E5F"_s});
    add(Operation::RejectInvoice, {t, u"6B1F0E0C-8A53-4C34-9A0B-1B7B3C2D4E5F"_s, u"iptal"_s});
    add(Operation::GetIncomingInvoicesByIssueDate,
        {t, u"ORNEKFILO"_s, wire::dateTime(QDateTime(QDate(2024, 3, 1), QTime(0, 0))),
         wire::dateTime(QDateTime(QDate(2024, 3, 31), QTime(0, 0)))});
    add(Operation::GetAvailableSentInvoicesByDate,
        {t, u"ORNEKFILO"_s, wire::dateTime(QDateTime(QDate(2024, 3, 1), QTime(0, 0))),
         wire::dateTime(QDateTime(QDate(2024, 3, 31), QTime(23, 59, 59)))});
    add(Operation::GetEArchiveInvoicesByDate,
        {t, wire::dateTime(QDateTime(QDate(2024, 3, 1), QTime(0, 0))),
         wire::dateTime(QDateTime(QDate(2024, 3, 31), QTime(23, 59, 59)))});
    add(Operation::GetInvoicePDF, {t, u"6B1F0E0C-8A53-4C34-9A0B-1B7B3C2D4E5F"_s});
    add(Operation::GetInvoiceXML, {t, u"6B1F0E0C-8A53-4C34-9A0B-1B7B3C2D4E5F"_s});
    add(Operation::GetEArchiveInvoice, {t, u"7D3A6C1E-2F4B-4C8D-9E0F-1A2B3C4D5E6F"_s, u"UUID"_s, u"PDF"_s});
    add(Operation::GetInvoiceHTML,
        {t, u"7D3A6C1E-2F4B-4C8D-9E0F-1A2B3C4D5E6F"_s, toString(Direction::EArchive)});
    // The recipient address contains non-ASCII letters, so the golden file shows how they are
    // encoded.
    add(Operation::SendInvoiceAsEmail,
        {t, u"fatura@ornekfilo.com.tr"_s, u"ayşe.yılmaz@eposta.com.tr"_s,
         u"7D3A6C1E-2F4B-4C8D-9E0F-1A2B3C4D5E6F"_s, toString(Direction::EArchive)});
}

void TestSoapCodec::requestBodies()
{
    QFETCH(Operation, op);
    QFETCH(QStringList, values);
    QFETCH(QString, golden);

    const auto body = SoapCodec::encodeRequest(op, values);
    QVERIFY2(body.ok(), qPrintable(body ? QString() : body.error().message));
    const QString path = test::dataPath(u"integrator/requests/"_s + golden + u".xml"_s);
    // With EFATURA_UPDATE_GOLDEN set, the golden file is first rewritten with the body plus a
    // newline, so the comparison below then passes by construction.
    if (qEnvironmentVariableIsSet("EFATURA_UPDATE_GOLDEN")) {
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(body.value() + '\n');
    }
    QFile f(path);
    QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(path));
    // chopped(1) removes the newline that the rewrite step appends. A golden file edited without a
    // final newline would lose its last character here.
    QCOMPARE(QString::fromUtf8(body.value()), QString::fromUtf8(f.readAll()).chopped(1));
}

void TestSoapCodec::requestRefusesControlCharacters()
{
    // XML 1.0 cannot carry U+0001. The codec refuses it before anything is sent, as an Input error
    // that names the parameter holding it.
    const auto body = SoapCodec::encodeRequest(Operation::CheckCustomerTaxIdbyDate,
                                               {u"T"_s, u"1827364515\u0001"_s, u"2024-03-01T00:00:00"_s});
    QVERIFY(!body.ok());
    QCOMPARE(body.error().kind, ErrorKind::Input);
    QVERIFY(body.error().message.contains(u"TaxIdOrPersonalId"_s));

    // AcceptInvoice takes two values, so a single value must be refused.
    const auto wrongCount = SoapCodec::encodeRequest(Operation::AcceptInvoice, {u"T"_s});
    QVERIFY(!wrongCount.ok());
}

void TestSoapCodec::operationTable()
{
    // The table has 18 operations. Each name must map back to its operation, and each SOAP action
    // must be the service namespace followed by the operation's name.
    QCOMPARE(allOperations().size(), 18);
    for (Operation op : allOperations()) {
        QVERIFY(operationFromName(operationName(op)) == op);
        QCOMPARE(soapAction(op), u"http://tempuri.org/"_s + operationName(op));
    }
    // The third parameter of CancelEArchiveInvoice is Type, which is why that request row passes
    // "UUID" in third position.
    QCOMPARE(parameterNames(Operation::CancelEArchiveInvoice).at(2), u"Type"_s);
    // An unknown operation name gives an empty result rather than a default operation.
    QVERIFY(!operationFromName(u"GetUserList"));
    QCOMPARE(toString(Direction::SeVoucherReport), u"SeVoucherReport"_s);
    QVERIFY(directionFromName(u"ReceiptAdviceIncomingForMailSender") ==
            Direction::ReceiptAdviceIncomingForMailSender);
}

void TestSoapCodec::wireDateTime_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QTime>("time");

    QTest::newRow("plain") << u"2024-03-05T09:07:00"_s << true << QDate(2024, 3, 5) << QTime(9, 7);
    // The offset is not applied: 09:07 written with +03:00 still reads as 09:07 on 5 March.
    QTest::newRow("offset kept as written")
        << u"2024-03-05T09:07:00+03:00"_s << true << QDate(2024, 3, 5) << QTime(9, 7);
    // Only milliseconds are kept, so .1234567 gives 123 ms. The -05:30 offset is accepted and,
    // like +03:00, not applied.
    QTest::newRow("seven fraction digits")
        << u"2024-03-05T09:07:00.1234567-05:30"_s << true << QDate(2024, 3, 5) << QTime(9, 7, 0, 123);
    // Blanks around the value are allowed, unlike the trailing "x" two rows further down.
    QTest::newRow("utc") << u" 2024-12-31T23:59:59Z "_s << true << QDate(2024, 12, 31) << QTime(23, 59, 59);
    // A value with only a date reads as that day at midnight.
    QTest::newRow("date only") << u"2024-02-29"_s << true << QDate(2024, 2, 29) << QTime(0, 0);
    QTest::newRow(".NET minimum") << u"0001-01-01T00:00:00"_s << true << QDate(1, 1, 1) << QTime(0, 0);
    QTest::newRow("no such day") << u"2023-02-29T00:00:00"_s << false << QDate() << QTime();
    QTest::newRow("hour 25") << u"2024-03-05T25:00:00"_s << false << QDate() << QTime();
    QTest::newRow("local format") << u"05.03.2024 09:07:00"_s << false << QDate() << QTime();
    QTest::newRow("bad offset") << u"2024-03-05T09:07:00+3"_s << false << QDate() << QTime();
    QTest::newRow("trailing text") << u"2024-03-05T09:07:00 x"_s << false << QDate() << QTime();
    QTest::newRow("empty fraction") << u"2024-03-05T09:07:00."_s << false << QDate() << QTime();
}

// Invalid rows return early, before date and time are fetched, since those columns are empty for
// them.
void TestSoapCodec::wireDateTime()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    const auto parsed = wire::parseDateTime(text);
    QCOMPARE(parsed.has_value(), valid);
    if (!valid)
        return;
    QFETCH(QDate, date);
    QFETCH(QTime, time);
    QCOMPARE(parsed->date(), date);
    QCOMPARE(parsed->time(), time);
    // The decoder reads ASCII values as bytes: the same value, zone and all.
    const QByteArray ascii = text.toLatin1();
    // The Latin-1 overload must produce an equal QDateTime, time spec included, not just the same
    // date and time.
    QCOMPARE(wire::parseDateTime(QLatin1StringView(ascii)), parsed);
}

void TestSoapCodec::wireDays()
{
    // Every day of years where the leap rule turns, read as the decoder reads it, is the day QDate counts.
    for (const int year : {1, 4, 100, 1600, 1900, 2000, 2024, 2100, 9999}) {
        for (QDate d(year, 1, 1); d.year() == year; d = d.addDays(1)) {
            const QByteArray text = d.toString(Qt::ISODate).toLatin1();
            const auto parsed = wire::parseDateTime(QLatin1StringView(text));
            QVERIFY2(parsed && parsed->date() == d, text.constData());
        }
        // rightJustified pads year 1 to "0001", so the text keeps the four-digit form the parser
        // reads. 29 February must parse exactly when QDate counts the year as a leap year.
        const QByteArray leapDay = QByteArray::number(year).rightJustified(4, '0') + "-02-29";
        QCOMPARE(wire::parseDateTime(QLatin1StringView(leapDay)).has_value(), QDate::isLeapYear(year));
    }
    QVERIFY(!wire::parseDateTime("0000-01-01"_L1)); // there is no year 0
    QVERIFY(!wire::parseDateTime("2024-13-01"_L1));
    QVERIFY(!wire::parseDateTime("2024-04-31"_L1));
    // Minute 60 is refused, just as hour 25 is in the table-driven rows.
    QVERIFY(!wire::parseDateTime("2024-03-05T09:60:00"_L1));
}

void TestSoapCodec::wireNumbers_data()
{
    QTest::addColumn<QString>("text");
    // Each row gives the expected integer parse and boolean parse (an empty optional means
    // refused) and whether the text is accepted as a decimal.
    QTest::addColumn<std::optional<int>>("integer");
    QTest::addColumn<std::optional<bool>>("boolean");
    QTest::addColumn<bool>("decimal");
    const std::optional<int> noInt;
    const std::optional<bool> noBool;
    // The integer parse trims blanks but the decimal check does not: " -12\t" gives -12 as an
    // integer yet is not a decimal.
    QTest::newRow("blanks around") << u" -12\t"_s << std::optional(-12) << noBool << false;
    QTest::newRow("plus") << u"+5"_s << std::optional(5) << noBool << true;
    QTest::newRow("leading zeros") << u"007"_s << std::optional(7) << noBool << true;
    // The integer must fit in 32 bits: 2147483647 and -2147483648 are accepted, while one step
    // past either end is refused and is not clamped.
    QTest::newRow("int max") << u"2147483647"_s << std::optional(2147483647) << noBool << true;
    QTest::newRow("int min") << u"-2147483648"_s << std::optional(-2147483647 - 1) << noBool << true;
    QTest::newRow("past int max") << u"2147483648"_s << noInt << noBool << true;
    QTest::newRow("past int min") << u"-2147483649"_s << noInt << noBool << true;
    QTest::newRow("eleven digits") << u"99999999999"_s << noInt << noBool << true;
    QTest::newRow("sign alone") << u"-"_s << noInt << noBool << false;
    QTest::newRow("empty") << QString() << noInt << noBool << false;
    // "12.0" has a fraction, so it is a decimal but not an integer.
    QTest::newRow("fraction") << u"12.0"_s << noInt << noBool << true;
    // Only "1" and "0", plus lowercase words such as "true", read as booleans. "True" with a
    // capital letter is refused.
    QTest::newRow("one") << u"1"_s << std::optional(1) << std::optional(true) << true;
    QTest::newRow("zero with blanks") << u" 0 "_s << std::optional(0) << std::optional(false) << false;
    QTest::newRow("true") << u"true"_s << noInt << std::optional(true) << false;
    QTest::newRow("True") << u"True"_s << noInt << noBool << false;
    QTest::newRow("decimal") << u"1234.50"_s << noInt << noBool << true;
    // A missing integer part is allowed, as in "-.5", but a dot alone is not a decimal.
    QTest::newRow("half") << u"-.5"_s << noInt << noBool << true;
    // The decimal check accepts only a dot as separator with no grouping, and no exponent.
    QTest::newRow("thousands comma") << u"1,234.50"_s << noInt << noBool << false;
    QTest::newRow("decimal comma") << u"1234,5"_s << noInt << noBool << false;
    QTest::newRow("dot") << u"."_s << noInt << noBool << false;
    QTest::newRow("exponent") << u"1e3"_s << noInt << noBool << false;
}

void TestSoapCodec::wireNumbers()
{
    QFETCH(QString, text);
    QFETCH(std::optional<int>, integer);
    QFETCH(std::optional<bool>, boolean);
    QFETCH(bool, decimal);
    // The text as any text, and as the ASCII bytes the decoder reads.
    const QByteArray ascii = text.toLatin1();
    const QLatin1StringView bytes(ascii);
    QCOMPARE(wire::parseInteger(text), integer);
    QCOMPARE(wire::parseInteger(bytes), integer);
    QCOMPARE(wire::parseBoolean(text), boolean);
    QCOMPARE(wire::parseBoolean(bytes), boolean);
    QCOMPARE(wire::isDecimal(text), decimal);
    QCOMPARE(wire::isDecimal(bytes), decimal);
}

void TestSoapCodec::wireForms()
{
    // Writing drops the milliseconds instead of rounding them: 09:07:03.999 is written as
    // 09:07:03.
    QCOMPARE(wire::dateTime(QDateTime(QDate(2024, 3, 5), QTime(9, 7, 3, 999))), u"2024-03-05T09:07:03"_s);
    QCOMPARE(decimalValue(u"1234.50"_s), 1234.5);
    // Empty text has no decimal value, rather than giving 0.
    QVERIFY(!decimalValue(QString()));
}

void TestSoapCodec::ticket_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("expected");
    QTest::newRow("granted") << u"GetFormsAuthenticationTicket.xml"_s
                             << u"5F1B0C3A9E7D4E21A0B6C8D2E4F60718293A4B5C6D7E8F90"_s;
    // A refused login arrives as a ticket marked nil, which decodes to an empty QString and not to
    // an error.
    QTest::newRow("refused: null string") << u"GetFormsAuthenticationTicket-refused.xml"_s << QString();
}

void TestSoapCodec::ticket()
{
    QFETCH(QString, file);
    QFETCH(QString, expected);
    // The ticket operation's result decodes straight to a QString.
    const auto r = SoapCodec::decodeResponse<QString>(Operation::GetFormsAuthenticationTicket, answer(file));
    QVERIFY2(r.ok(), qPrintable(r ? QString() : r.error().message));
    QCOMPARE(r.value(), expected);
}

void TestSoapCodec::customerList()
{
    // The field names follow the service's own element names as they stand, including Type_ and
    // Name_.
    const auto r = SoapCodec::decodeResponse<EInvoiceCustomerListResult>(
        Operation::CheckCustomerTaxIdbyDate, answer(u"CheckCustomerTaxIdbyDate-registered.xml"_s));
    QVERIFY2(r.ok(), qPrintable(r ? QString() : r.error().message));
    QVERIFY(r->successful());
    QCOMPARE(r->CustomerInfoList.size(), 2);
    const EInvoiceCustomerResult &first = r->CustomerInfoList.first();
    QCOMPARE(first.Alias, u"urn:mail:defaultpk@caglayanlojistik.com.tr"_s);
    QCOMPARE(first.Type_, u"ÖZEL"_s);
    QCOMPARE(first.Name_, u"Çağlayan Lojistik ve Taşımacılık A.Ş."_s);
    QVERIFY(first.IsExist);
    // A date-only or midnight RegisterTime reads as midnight, while AliasCreateDate keeps its time
    // of 10:15.
    QCOMPARE(first.RegisterTime, QDateTime(QDate(2018, 3, 12), QTime(0, 0)));
    QCOMPARE(first.AliasCreateDate.time(), QTime(10, 15));
    QCOMPARE(r->CustomerInfoList.at(1).Alias, u"urn:mail:ikincipk@caglayanlojistik.com.tr"_s);
    // CSVFile has no element in this answer and is left empty.
    QVERIFY(r->CSVFile.isEmpty());
}

void TestSoapCodec::customerListEmpty()
{
    // Other prefixes, a comment, and the service's elements all under a declared prefix.
    const auto r = SoapCodec::decodeResponse<EInvoiceCustomerListResult>(
        Operation::CheckCustomerTaxIdbyDate, answer(u"CheckCustomerTaxIdbyDate-unregistered.xml"_s));
    QVERIFY2(r.ok(), qPrintable(r ? QString() : r.error().message));
    QVERIFY(r->successful());
    QVERIFY(r->CustomerInfoList.isEmpty());
    QVERIFY(r->ServiceResultDescription.isEmpty());
}

void TestSoapCodec::sendResults()
{
    const auto e = SoapCodec::decodeResponse<EnvelopeStateResult>(
        Operation::SendBase64StringInvoice, answer(u"SendBase64StringInvoice-ok.xml"_s));
    QVERIFY2(e.ok(), qPrintable(e ? QString() : e.error().message));
    QVERIFY(e->successful());
    QCOMPARE(e->InstanceIdentifier, u"0C1D2E3F-4A5B-6C7D-8E9F-A0B1C2D3E4F5"_s);
    QCOMPARE(e->ServiceResultDescription, u"İşlem başarılı"_s);
    QCOMPARE(e->Source, u"WS"_s);
    QCOMPARE(e->Invoices.size(), 1);
    QCOMPARE(e->Invoices.first().InvoiceId, u"ABC2024000000017"_s);
    QCOMPARE(e->Invoices.first().UUID, u"6B1F0E0C-8A53-4C34-9A0B-1B7B3C2D4E5F"_s);
    QCOMPARE(e->Invoices.first().StatusCode, 100);

    // An e-archive send answers with a count plus entries. The second entry has no StatusCode
    // element, so the field keeps 0.
    const auto a = SoapCodec::decodeResponse<EArchiveStateResult>(
        Operation::SendBase64StringEArchiveDataWithTemplateCode,
        answer(u"SendBase64StringEArchiveDataWithTemplateCode-ok.xml"_s));
    QVERIFY2(a.ok(), qPrintable(a ? QString() : a.error().message));
    QCOMPARE(a->invoiceCount, 2);
    QCOMPARE(a->Invoices.size(), 2);
    QCOMPARE(a->Invoices.at(1).InvoiceId, u"EAR2024000000006"_s);
    QCOMPARE(a->Invoices.at(1).StatusCode, 0); // absent number
    QCOMPARE(a->Invoices.at(0).ReferenceNo, u"REF-1"_s);
}

void TestSoapCodec::sendError()
{
    // An error reported by the service arrives as a normal answer: decoding succeeds, successful()
    // is false, and ErrorCode carries the code.
    const auto e = SoapCodec::decodeResponse<EnvelopeStateResult>(
        Operation::SendBase64StringInvoice, answer(u"SendBase64StringInvoice-error.xml"_s));
    QVERIFY2(e.ok(), qPrintable(e ? QString() : e.error().message));
    QVERIFY(!e->successful());
    QCOMPARE(e->ErrorCode, 1234);
    QCOMPARE(e->ServiceResultDescription, u"Şema hatası: cbc:IssueDate eksik"_s);
    QVERIFY(e->Invoices.isEmpty());
    QVERIFY(e->InstanceIdentifier.isEmpty());
    // An ordinary error result such as this one is not taken as a rejected ticket.
    QVERIFY(!isTicketRejected(e.value()));
}

void TestSoapCodec::listAnswer()
{
    // One answer that covers most fields, several value types and a nil entry.
    const auto r = SoapCodec::decodeResponse<InvoicePackResult>(
        Operation::GetEArchiveInvoicesByDate, answer(u"GetEArchiveInvoicesByDate-list.xml"_s));
    QVERIFY2(r.ok(), qPrintable(r ? QString() : r.error().message));
    QVERIFY(r->successful());
    // The answer file holds an entry marked nil, which is left out. The three remaining entries
    // keep their order, hence indexes 0, 1 and 2 below.
    QCOMPARE(r->Invoices.size(), 3); // the nil entry is left out; order kept
    const InvoiceInfoResult &a = r->Invoices.at(0);
    QCOMPARE(a.Options.size(), 2);
    QCOMPARE(a.Options.at(1).index_, 1);
    QCOMPARE(a.Options.at(1).Key, u"Şube"_s);
    QCOMPARE(a.UUID, u"7D3A6C1E-2F4B-4C8D-9E0F-1A2B3C4D5E6F"_s);
    QCOMPARE(a.InvoiceId, u"EAR2024000000001"_s);
    QVERIFY(a.ReturnValue.isEmpty());
    QCOMPARE(a.StatusDescription, u"Raporlandı"_s);
    QCOMPARE(a.StatusCode, 130);
    QCOMPARE(a.Invoicetypecode, u"SATIS"_s);
    QCOMPARE(a.Sendertaxid, u"4820197365"_s);
    QCOMPARE(a.Receivertaxid, u"10456789318"_s);
    QCOMPARE(a.Profileid, u"EARSIVFATURA"_s);
    QCOMPARE(a.Payableamount, u"1234.50"_s);
    QCOMPARE(a.Issuedate.date(), QDate(2024, 3, 5));
    QCOMPARE(a.Issuetime.time(), QTime(9, 7));
    QCOMPARE(a.Partyname, u"Ayşe Yılmaz"_s);
    QCOMPARE(a.DocumentCurrency, u"TRY"_s);
    QCOMPARE(a.AllowanceTotalAmount, u"0"_s);
    QCOMPARE(a.ChargeTotalAmount, u"1028.75"_s);
    QCOMPARE(a.TaxTotalAmount, u"205.75"_s);
    QCOMPARE(a.PaymentDueDate, QDateTime(QDate(2024, 4, 4), QTime(0, 0)));
    QCOMPARE(a.SendingType, 1);
    QCOMPARE(a.PaymentMeans, 42);
    QCOMPARE(a.Createdate.date(), QDate(2024, 3, 5));
    QCOMPARE(a.Createdate.time(), QTime(9, 7, 31, 503));
    QCOMPARE(toString(a.Direction), toString(Direction::EArchive));
    QCOMPARE(a.BranchNo, u"01"_s);
    QCOMPARE(a.BranchName, u"Merkez"_s);

    const InvoiceInfoResult &b = r->Invoices.at(1);
    // The escaped & and < in the answer decode back to the literal characters.
    QCOMPARE(b.Partyname, u"Mehmet & Oğulları <Ltd>"_s);
    QVERIFY(b.Options.isEmpty());
    QVERIFY(!b.PaymentDueDate.isValid()); // absent date-time
    QVERIFY(!b.Issuetime.isValid());
    // An absent decimal stays as empty text, unlike an absent integer, which reads as 0.
    QVERIFY(b.ChargeTotalAmount.isEmpty()); // absent decimal: empty text
    QCOMPARE(b.ErrorCode, 0);
    QCOMPARE(toString(b.Direction), toString(Direction::Outgoing));

    const InvoiceInfoResult &c = r->Invoices.at(2);
    QCOMPARE(toString(c.Direction), toString(Direction::ETicket)); // known elements in any order
    QCOMPARE(c.TaxTotalAmount, u"-3.5"_s);
}

void TestSoapCodec::listErrorWithoutInvoices()
{
    // A list answer that only carries an error decodes without failing, with ErrorCode set and no
    // entries.
    const auto r = SoapCodec::decodeResponse<InvoicePackResult>(
        Operation::GetAvailableSentInvoicesByDate, answer(u"GetAvailableSentInvoicesByDate-error.xml"_s));
    QVERIFY2(r.ok(), qPrintable(r ? QString() : r.error().message));
    QVERIFY(!r->successful());
    QCOMPARE(r->ErrorCode, 2010);
    QVERIFY(r->Invoices.isEmpty());
}

void TestSoapCodec::listEmpty()
{
    const auto r = SoapCodec::decodeResponse<InvoicePackResult>(
        Operation::GetIncomingInvoicesByIssueDate, answer(u"GetIncomingInvoicesByIssueDate-empty.xml"_s));
    QVERIFY2(r.ok(), qPrintable(r ? QString() : r.error().message));
    QVERIFY(r->successful());
    QVERIFY(r->Invoices.isEmpty());
}

void TestSoapCodec::fetch()
{
    const auto r = SoapCodec::decodeResponse<InvoiceInfoResult>(Operation::GetInvoicePDF,
                                                                answer(u"GetInvoicePDF.xml"_s));
    QVERIFY2(r.ok(), qPrintable(r ? QString() : r.error().message));
    // The Base64 text is split across several lines in the answer, and the decoded bytes must
    // equal the companion PDF file exactly.
    QCOMPARE(r->ReturnValue, answer(u"GetInvoicePDF.pdf"_s)); // Base64 across lines
    QCOMPARE(r->UUID, u"6B1F0E0C-8A53-4C34-9A0B-1B7B3C2D4E5F"_s);
}

void TestSoapCodec::acceptReject()
{
    // Accept and reject share the ResponseResult type. AcceptOrRejectInvoice is true only on the
    // accepted answer.
    const auto a =
        SoapCodec::decodeResponse<ResponseResult>(Operation::AcceptInvoice, answer(u"AcceptInvoice.xml"_s));
    QVERIFY2(a.ok(), qPrintable(a ? QString() : a.error().message));
    QVERIFY(a->successful());
    QVERIFY(a->AcceptOrRejectInvoice);
    QCOMPARE(a->ServiceResultDescription, u"Fatura kabul edildi"_s);

    const auto r = SoapCodec::decodeResponse<ResponseResult>(Operation::RejectInvoice,
                                                             answer(u"RejectInvoice-error.xml"_s));
    QVERIFY2(r.ok(), qPrintable(r ? QString() : r.error().message));
    QVERIFY(!r->successful());
    QVERIFY(!r->AcceptOrRejectInvoice);
    QCOMPARE(r->ErrorCode, 3002);
}

void TestSoapCodec::mail()
{
    const auto r = SoapCodec::decodeResponse<SendEMailResult>(Operation::SendInvoiceAsEmail,
                                                              answer(u"SendInvoiceAsEmail.xml"_s));
    QVERIFY2(r.ok(), qPrintable(r ? QString() : r.error().message));
    QVERIFY(r->successful());
    QCOMPARE(toString(r->Direction), toString(Direction::EArchive));
    QCOMPARE(r->Receiver, u"ayse.yilmaz@eposta.com.tr"_s);
    // PdfAsBinary is decoded from Base64 to raw bytes.
    QCOMPARE(r->PdfAsBinary, QByteArray("%PDF-1.4\n"));
}

void TestSoapCodec::cancel()
{
    const auto r = SoapCodec::decodeResponse<InvoiceInfoResult>(Operation::CancelEArchiveInvoice,
                                                                answer(u"CancelEArchiveInvoice.xml"_s));
    QVERIFY2(r.ok(), qPrintable(r ? QString() : r.error().message));
    QVERIFY(r->successful());
    QCOMPARE(r->StatusCode, 150);
}

void TestSoapCodec::faults_data()
{
    // The columns are: the answer file, the faultstring expected in detail, the code found in the
    // fault (0 when it has none), and whether the fault counts as a rejected ticket.
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("faultString");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("ticketRejected");
    QTest::newRow("expired ticket")
        << u"fault-ticket.xml"_s
        << u"Oturum bileti (Ticket) geçersiz ya da süresi dolmuş. Lütfen yeniden oturum açınız."_s << 0
        << true;
    QTest::newRow("server fault with code")
        << u"fault-server.xml"_s
        << u"System.Web.Services.Protocols.SoapException: Server was unable to process request. ---> Veritabanı zaman aşımı"_s
        << 5001 << false;
}

void TestSoapCodec::faults()
{
    QFETCH(QString, file);
    QFETCH(QString, faultString);
    QFETCH(int, code);
    QFETCH(bool, ticketRejected);
    // A fault is a fault whichever result the operation would have had.
    const auto r =
        SoapCodec::decodeResponse<InvoicePackResult>(Operation::GetIncomingInvoicesByIssueDate, answer(file));
    QVERIFY(!r.ok());
    // Faults are Service errors, which keeps them apart from answers that cannot be read at all;
    // refused() checks that those are Network errors.
    QCOMPARE(r.error().kind, ErrorKind::Service);
    QCOMPARE(r.error().detail, faultString);
    QVERIFY(r.error().message.contains(u"GetIncomingInvoicesByIssueDate"_s));
    QVERIFY(r.error().message.contains(faultString));
    QCOMPARE(r.error().code, code);
    QCOMPARE(isTicketRejected(r.error()), ticketRejected);
    // looksLikeFault works on the raw bytes and must also recognise these bodies.
    QVERIFY(SoapCodec::looksLikeFault(answer(file)));
    const auto t = SoapCodec::decodeResponse<QString>(Operation::GetFormsAuthenticationTicket, answer(file));
    QVERIFY(!t.ok());
}

void TestSoapCodec::refused_data()
{
    // Each row is a body that must not decode, together with a fragment that must appear in the
    // error's message or detail.
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("reason");

    const QByteArray good = answer(u"GetEArchiveInvoicesByDate-list.xml"_s);
    // envelope wraps the given bytes in a SOAP 1.1 envelope under the operation's Response
    // element, in the service namespace. result also wraps them in the Result element, and ok is
    // the smallest field a result needs.
    const auto envelope = [](const QByteArray &result) {
        return QByteArray(
                   R"(<?xml version="1.0" encoding="utf-8"?><soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"><soap:Body><GetEArchiveInvoicesByDateResponse xmlns="http://tempuri.org/">)") +
               result + "</GetEArchiveInvoicesByDateResponse></soap:Body></soap:Envelope>";
    };
    const auto result = [&](const QByteArray &inner) {
        return envelope("<GetEArchiveInvoicesByDateResult>" + inner + "</GetEArchiveInvoicesByDateResult>");
    };
    const QByteArray ok = "<ServiceResult>Successful</ServiceResult>";

    QTest::newRow("empty body") << QByteArray() << u"yanıt boş"_s;
    QTest::newRow("blanks") << QByteArray(" \r\n ") << u"yanıt boş"_s;
    QTest::newRow("plain text") << QByteArray("Service Unavailable") << u"XML hatası"_s;
    QTest::newRow("html page with status 200")
        << QByteArray("<!DOCTYPE html><html><head><title>Bakım</title></head><body>Bakımdayız</body></html>")
        << u"DTD"_s;
    QTest::newRow("xhtml page") << QByteArray("<html><body><h1>Hata</h1></body></html>")
                                << u"kök öğe \"html\""_s;
    // Cut at half the file, and cut just before the closing Response tag. Both must be reported as
    // cut short, not as malformed.
    QTest::newRow("truncated") << good.left(good.size() / 2) << u"yarıda kesilmiş"_s;
    QTest::newRow("truncated after result")
        << good.left(good.indexOf("</GetEArchiveInvoicesByDateResponse>")) << u"yarıda kesilmiş"_s;
    QTest::newRow("garbage after the envelope") << good + "<extra/>" << u"XML hatası"_s;
    QTest::newRow("soap 1.2")
        << QByteArray(
               R"(<env:Envelope xmlns:env="http://www.w3.org/2003/05/soap-envelope"><env:Body/></env:Envelope>)")
        << u"SOAP 1.1"_s;
    QTest::newRow("no body")
        << QByteArray(
               R"(<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Header/></s:Envelope>)")
        << u"Body"_s;
    QTest::newRow("wrong service namespace")
        << QByteArray(
               R"(<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Body><GetEArchiveInvoicesByDateResponse xmlns="http://example.org/"><GetEArchiveInvoicesByDateResult><ServiceResult>Successful</ServiceResult></GetEArchiveInvoicesByDateResult></GetEArchiveInvoicesByDateResponse></s:Body></s:Envelope>)")
        << u"ad alanında"_s;
    // A complete answer to a different operation is refused because its Response element has the
    // wrong name.
    QTest::newRow("another operation's answer")
        << answer(u"GetAvailableSentInvoicesByDate-error.xml"_s) << u"GetEArchiveInvoicesByDateResponse"_s;
    QTest::newRow("empty soap body")
        << QByteArray(
               R"(<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Body/></s:Envelope>)")
        << u"GetEArchiveInvoicesByDateResponse"_s;
    QTest::newRow("missing result element")
        << envelope("") << u"GetEArchiveInvoicesByDateResult\" öğesi yok"_s;
    // xmlns="" puts the Result element in no namespace. Only the element in the service namespace
    // counts, so the decoder reports the result as missing.
    QTest::newRow("result element in no namespace")
        << envelope(
               R"(<GetEArchiveInvoicesByDateResult xmlns=""><ServiceResult>Successful</ServiceResult></GetEArchiveInvoicesByDateResult>)")
        << u"GetEArchiveInvoicesByDateResult\" öğesi yok"_s;
    QTest::newRow("nil result") << envelope(R"(<GetEArchiveInvoicesByDateResult xsi:nil="true"/>)")
                                << u"nil"_s;
    QTest::newRow("missing ServiceResult")
        << result("<ErrorCode>0</ErrorCode><Invoices/>") << u"ServiceResult"_s;
    // ServiceResult must be a direct child of the result. The same element found inside an entry
    // does not count.
    QTest::newRow("ServiceResult only in an entry")
        << result("<Invoices><InvoiceInfoResult>" + ok + "</InvoiceInfoResult></Invoices>")
        << u"ServiceResult"_s;
    QTest::newRow("unknown ServiceResult")
        << result("<ServiceResult>Basarili</ServiceResult>") << u"Basarili"_s;
    QTest::newRow("bad integer") << result(ok + "<ErrorCode>abc</ErrorCode>") << u"ErrorCode"_s;
    // 4294967296 is 2^32, beyond the range of int.
    QTest::newRow("integer overflow") << result(ok + "<ErrorCode>4294967296</ErrorCode>") << u"ErrorCode"_s;
    QTest::newRow("unknown direction")
        << result(ok + "<Invoices><InvoiceInfoResult><StatusCode>1</StatusCode><Direction>Sideways</"
                       "Direction></InvoiceInfoResult></Invoices>")
        << u"Sideways"_s;
    QTest::newRow("bad date-time") << result(ok + "<Invoices><InvoiceInfoResult><Issuedate>05.03.2024</"
                                                  "Issuedate></InvoiceInfoResult></Invoices>")
                                   << u"Issuedate"_s;
    QTest::newRow("bad decimal") << result(ok + "<Invoices><InvoiceInfoResult><TaxTotalAmount>1,5</"
                                                "TaxTotalAmount></InvoiceInfoResult></Invoices>")
                                 << u"TaxTotalAmount"_s;
    QTest::newRow("bad base64")
        << result(
               ok +
               "<Invoices><InvoiceInfoResult><ReturnValue>%%%%</ReturnValue></InvoiceInfoResult></Invoices>")
        << u"Base64"_s;
    // A text field that contains a child element is refused, and the error names that child.
    QTest::newRow("element inside a text")
        << result(ok + "<ServiceResultDescription>a<b>c</b></ServiceResultDescription>") << u"\"b\""_s;
    QTest::newRow("text inside a record") << result(ok + "stray text") << u"beklenmeyen metin"_s;
    // Any DTD is refused, even one that declares only an internal entity.
    QTest::newRow("internal entity")
        << QByteArray(
               R"(<?xml version="1.0"?><!DOCTYPE s:Envelope [<!ENTITY a "aaaaaaaa">]><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Body/></s:Envelope>)")
        << u"DTD"_s;
    QTest::newRow("mismatched tags") << QByteArray(good).replace("</Partyname>", "</Partyname2>")
                                     << u"XML hatası"_s;
    // The bytes 0xFF and 0xFE are not valid UTF-8 and count as an XML error.
    QTest::newRow("bytes that are not UTF-8")
        << QByteArray(good).replace("Ayşe", "Ay\xff\xfe") << u"XML hatası"_s;
}

void TestSoapCodec::refused()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, reason);
    const auto r = SoapCodec::decodeResponse<InvoicePackResult>(Operation::GetEArchiveInvoicesByDate, body);
    QVERIFY(!r.ok());
    // Every body that cannot be read is a Network error whose message starts with a fixed text
    // naming the operation.
    QCOMPARE(r.error().kind, ErrorKind::Network);
    QVERIFY2(
        r.error().message.startsWith(u"Entegratör servisinin yanıtı okunamadı (GetEArchiveInvoicesByDate)"_s),
        qPrintable(r.error().message));
    QVERIFY2(r.error().message.contains(reason) || r.error().detail.contains(reason),
             qPrintable(r.error().message + u" | "_s + r.error().detail));
}

void TestSoapCodec::cutAnywhere()
{
    // Wherever a connection breaks, the part that came is never taken for an answer.
    const QByteArray whole = answer(u"GetEArchiveInvoicesByDate-list.xml"_s);
    // Cuts start one byte into the root tag, so every prefix that is tried has the envelope
    // already opened.
    const qsizetype root = whole.indexOf("<soap:Envelope");
    // A step of 7 keeps the number of decodes small while still cutting inside tags, text and
    // entities.
    for (qsizetype cut = root + 1; cut < whole.size() - 1; cut += 7) {
        const auto r = SoapCodec::decodeResponse<InvoicePackResult>(Operation::GetEArchiveInvoicesByDate,
                                                                    whole.left(cut));
        QVERIFY2(!r.ok(), qPrintable(QString::number(cut)));
        QCOMPARE(r.error().kind, ErrorKind::Network);
        QVERIFY2(r.error().message.endsWith(u"yanıt yarıda kesilmiş"_s),
                 qPrintable(QString::number(cut) + r.error().message));
    }
}

void TestSoapCodec::longListRoundTrip()
{
    // The decoder reads the answer in pieces and shares a value an entry repeats from the one before: a
    // long list with texts across the pieces' edges, repeated, alternating and unique values, and a large
    // document, reads back exactly as it was written.
    InvoicePackResult pack;
    // InvoiceId repeats on every third entry. Partyname is unique for the first 40 entries, then
    // alternates between one value and empty on multiples of 7. Entry 1500 carries a 300 KiB
    // ReturnValue.
    for (int i = 0; i < 3000; ++i) {
        InvoiceInfoResult e;
        e.UUID = u"UUID-%1"_s.arg(i);
        e.InvoiceId = i % 3 == 0 ? u"ABC2024000000001"_s : u"ABC%1"_s.arg(i);
        e.Partyname =
            i < 40 ? u"Şişli Eczane Deposu A.Ş. %1"_s.arg(i) : (i % 7 == 0 ? QString() : u"Çağlayan Ltd."_s);
        e.StatusCode = i % 5;
        // Issuedate moves one day for every 100 entries, so entry 250 falls on 2024-03-03.
        // Issuetime adds i seconds, so entry 2999 is at 08:49:59.
        e.Issuedate = QDateTime(QDate(2024, 3, 1).addDays(i / 100), QTime(0, 0));
        e.Issuetime = QDateTime(QDate(2024, 3, 1), QTime(8, 0)).addSecs(i);
        e.TaxTotalAmount = i % 2 ? u"18.00"_s : u"-3.5"_s;
        e.Direction = i % 2 ? Direction::Outgoing : Direction::EArchive;
        if (i == 1500)
            e.ReturnValue = QByteArray(300 * 1024, 'x');
        pack.Invoices.append(e);
    }
    const QByteArray once = SoapService::encodeResponse(Operation::GetAvailableSentInvoicesByDate, pack);
    // The encoded answer must be larger than 262144 bytes.
    QVERIFY(once.size() > 4 * 64 * 1024);
    const auto decoded =
        SoapCodec::decodeResponse<InvoicePackResult>(Operation::GetAvailableSentInvoicesByDate, once);
    QVERIFY2(decoded.ok(), qPrintable(decoded ? QString() : decoded.error().message));
    QCOMPARE(decoded->Invoices.size(), pack.Invoices.size());
    for (qsizetype i = 0; i < pack.Invoices.size(); ++i) {
        const InvoiceInfoResult &want = pack.Invoices.at(i);
        const InvoiceInfoResult &got = decoded->Invoices.at(i);
        QCOMPARE(got.UUID, want.UUID);
        QCOMPARE(got.InvoiceId, want.InvoiceId);
        QCOMPARE(got.Partyname, want.Partyname);
        QCOMPARE(got.StatusCode, want.StatusCode);
        QCOMPARE(got.Issuedate.date(), want.Issuedate.date());
        QCOMPARE(got.Issuetime.time(), want.Issuetime.time());
        QCOMPARE(got.TaxTotalAmount, want.TaxTotalAmount);
        QCOMPARE(toString(got.Direction), toString(want.Direction));
        QCOMPARE(got.ReturnValue, want.ReturnValue);
    }
    // Encoding the decoded result again must give the first encoding byte for byte, so nothing was
    // lost or changed along the way.
    QCOMPARE(SoapService::encodeResponse(Operation::GetAvailableSentInvoicesByDate, decoded.value()), once);
}

namespace {

// The list answer with `extra` among the fields of its result, and `before` just before its Envelope.
QByteArray listAnswerWith(const QByteArray &extra, const QByteArray &before = QByteArray())
{
    // Inserts extra right after the first "<ErrorCode>0</ErrorCode>", which the list answer file
    // is expected to contain. The replace call matches only the opening Envelope tag, because the
    // closing tag reads "</soap:".
    QByteArray body = answer(u"GetEArchiveInvoicesByDate-list.xml"_s);
    const QByteArray field = "<ErrorCode>0</ErrorCode>";
    body.insert(body.indexOf(field) + field.size(), extra);
    body.replace("<soap:Envelope", before + "<soap:Envelope");
    return body;
}

// Every % in form becomes the index, so attributes(2, " a%=\"1\"") gives ` a0="1" a1="1"`, and the
// xmlns form uses the index twice. reserve() is only a size hint.
QByteArray attributes(int count, const char *form)
{
    QByteArray out;
    out.reserve(qsizetype(count) * 16);
    for (int i = 0; i < count; ++i)
        out += QByteArray(form).replace("%", QByteArray::number(i));
    return out;
}

} // namespace

void TestSoapCodec::attributesBounded_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("read");
    // The rows check that exactly MaxAttributes attributes are read and that one more is refused.
    const int most = SaxParser::MaxAttributes;
    // libxml2 compares every attribute of an element with every other once its tag is read: 200,000 of
    // them kept it busy for more than a minute. The reading stops at the first one past the limit.
    QTest::newRow("200,000 attributes")
        << listAnswerWith("<x " + attributes(200000, " a%=\"1\"") + "/>") << false;
    QTest::newRow("200,000 namespace declarations")
        << listAnswerWith("<x " + attributes(200000, " xmlns:p%=\"urn:%\"") + "/>") << false;
    QTest::newRow("one past the limit, single quotes")
        << listAnswerWith("<x " + attributes(most + 1, " a%='1'") + "/>") << false;
    QTest::newRow("at the limit") << listAnswerWith("<x " + attributes(most, " a%=\"1\"") + "/>") << true;
    // Quotes that are not attribute values are not counted.
    QTest::newRow("quotes in text, a comment, CDATA and an instruction")
        << listAnswerWith(
               "<x>" + attributes(2000, "\"%'") + "<![CDATA[" + attributes(2000, " a%=\"]>\"") + "]]></x>",
               "<!-- " + attributes(2000, " a%=\"->\"") + " --><?pi " + attributes(2000, " a%=\"?\"") + "?>")
        << true;
    // A '>' inside an attribute value must not end the tag before the attributes are counted.
    QTest::newRow("'>' inside values")
        << listAnswerWith("<x " + attributes(most, " a%=\">'>\"") + "/>") << true;
}

void TestSoapCodec::attributesBounded()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, read);
    const auto r = SoapCodec::decodeResponse<InvoicePackResult>(Operation::GetEArchiveInvoicesByDate, body);
    // When the body is read, the unknown extra element is passed over and the three list entries
    // still decode.
    if (read) {
        QVERIFY2(r.ok(), qPrintable(r ? QString() : r.error().fullText()));
        QCOMPARE(r->Invoices.size(), 3);
        return;
    }
    QVERIFY(!r.ok());
    QCOMPARE(r.error().kind, ErrorKind::Network);
    // The refusal message is compared in full, including the configured limit.
    QCOMPARE(r.error().message,
             u"Entegratör servisinin yanıtı okunamadı (GetEArchiveInvoicesByDate): yanıttaki "
             u"bir öğede %1'den çok öznitelik var"_s.arg(SaxParser::MaxAttributes));
    // The check that looks for a fault in an answer of HTTP 500 is bounded the same way.
    QVERIFY(!SoapCodec::looksLikeFault(body));
}

void TestSoapCodec::readingBoundedByDeadline()
{
    // A well-formed answer of four million empty elements: read whole without a limit, and cut short by
    // the call's deadline with its own reason.
    const QByteArray body = listAnswerWith("<x>" + QByteArray("<y/>").repeated(4'000'000) + "</x>");
    const auto whole =
        SoapCodec::decodeResponse<InvoicePackResult>(Operation::GetEArchiveInvoicesByDate, body);
    QVERIFY2(whole.ok(), qPrintable(whole ? QString() : whole.error().fullText()));
    // Without a deadline the whole body is read, and the list's three entries come back.
    QCOMPARE(whole->Invoices.size(), 3);

    // A deadline of 0 ms has already expired when decoding starts, and 20 ms expires partway
    // through the body.
    for (const int ms : {0, 20}) {
        QElapsedTimer clock;
        clock.start();
        const auto cut = SoapCodec::decodeResponse<InvoicePackResult>(Operation::GetEArchiveInvoicesByDate,
                                                                      body, QDeadlineTimer(ms));
        QVERIFY2(!cut.ok(), qPrintable(QString::number(ms)));
        QCOMPARE(cut.error().kind, ErrorKind::Network);
        QVERIFY2(cut.error().message.contains(u"yanıt, çağrının süre sınırı içinde okunamadı"_s),
                 qPrintable(cut.error().fullText()));
        // It names how far it came; nothing of the answer is taken.
        QVERIFY2(cut.error().message.contains(u"/ %1 bayt okundu"_s.arg(body.size())),
                 qPrintable(cut.error().message));
        // The elapsed time is only logged and is not checked.
        qInfo("deadline %d ms: stopped after %lld ms", ms, qint64(clock.elapsed()));
    }
}

void TestSoapCodec::deepFaultDetail_data()
{
    // The outer ErrorCode 7 sits directly in detail, and the inner 41 is wrapped in depth layers
    // of <d>.
    QTest::addColumn<int>("depth");
    QTest::addColumn<int>("code");
    // The decoder follows 64 open elements; a detail's deeper parts are passed over. Around that edge an
    // ErrorCode once went past the end of the decoder's stack.
    for (int depth : {1, 55, 58, 59, 60, 61, 62, 70})
        QTest::addRow("ErrorCode under %d elements", depth) << depth << (depth <= 59 ? 41 : 7);
    QTest::newRow("ErrorCode under 300 elements") << 300 << 7;
}

void TestSoapCodec::deepFaultDetail()
{
    // A fault's detail may nest as deep as the XML parser allows: the ErrorCode found last within reach
    // counts, and nothing deeper is read.
    QFETCH(int, depth);
    QFETCH(int, code);
    QByteArray detail = "<ErrorCode>41</ErrorCode>";
    for (int i = 0; i < depth; ++i)
        detail = "<d>" + detail + "</d>";
    // The faultstring becomes the error's detail, and the ErrorCode becomes its code.
    const QByteArray body =
        R"(<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Body><s:Fault>)"
        R"(<faultcode>s:Server</faultcode><faultstring>Hata</faultstring><detail><ErrorCode>7</ErrorCode>)" +
        detail + "</detail></s:Fault></s:Body></s:Envelope>";
    const auto r = SoapCodec::decodeResponse<ResponseResult>(Operation::AcceptInvoice, body);
    QVERIFY(!r.ok());
    QCOMPARE(r.error().kind, ErrorKind::Service);
    QCOMPARE(r.error().detail, u"Hata"_s);
    QCOMPARE(r.error().code, code);
}

void TestSoapCodec::serverSideRoundTrip()
{
    // What the sandbox writes, the client reads back unchanged.
    InvoicePackResult pack;
    // The description contains & and <, so their escaping is checked on the sandbox side as well.
    pack.ServiceResultDescription = u"ok & <tamam>"_s;
    for (int i = 0; i < 3; ++i) {
        InvoiceInfoResult e;
        e.Options = {{i, u"k"_s, u"v"_s}};
        e.UUID = u"UUID-%1"_s.arg(i);
        e.InvoiceId = u"ABC202400000000%1"_s.arg(i);
        // The bytes 00, 01 and FF must pass through Base64 unchanged.
        e.ReturnValue = QByteArray("\x00\x01\xff", 3);
        e.StatusCode = 130 + i;
        e.Payableamount = u"118.00"_s;
        e.Issuedate = QDateTime(QDate(2024, 3, 5), QTime(0, 0));
        e.Issuetime = QDateTime(QDate(2024, 3, 5), QTime(9, 7));
        e.Partyname = u"Şişli Eczane Deposu A.Ş."_s;
        e.TaxTotalAmount = u"18.00"_s;
        // Entry 1 has no PaymentDueDate, which must stay absent after the round trip instead of
        // turning into some date.
        e.PaymentDueDate = i == 1 ? QDateTime() : QDateTime(QDate(2024, 4, 5), QTime(0, 0));
        e.Direction = Direction::Outgoing;
        pack.Invoices.append(e);
    }
    const QByteArray once = SoapService::encodeResponse(Operation::GetAvailableSentInvoicesByDate, pack);
    const auto decoded =
        SoapCodec::decodeResponse<InvoicePackResult>(Operation::GetAvailableSentInvoicesByDate, once);
    QVERIFY2(decoded.ok(), qPrintable(decoded ? QString() : decoded.error().message));
    QCOMPARE(SoapService::encodeResponse(Operation::GetAvailableSentInvoicesByDate, decoded.value()), once);
    QCOMPARE(decoded->Invoices.at(2).ReturnValue, QByteArray("\x00\x01\xff", 3));
    QVERIFY(!decoded->Invoices.at(1).PaymentDueDate.isValid());

    EnvelopeStateResult sent;
    // The send result carries one default entry with only its UUID set.
    sent.Invoices = {InvoiceStateResult{}};
    sent.Invoices.first().UUID = u"U"_s;
    sent.InstanceIdentifier = u"ENV"_s;
    const auto s = SoapCodec::decodeResponse<EnvelopeStateResult>(
        Operation::SendBase64StringInvoice,
        SoapService::encodeResponse(Operation::SendBase64StringInvoice, sent));
    QVERIFY(s.ok());
    QCOMPARE(s->Invoices.first().UUID, u"U"_s);

    // An empty ticket written by the sandbox decodes to an empty string, not to an error.
    const auto t = SoapCodec::decodeResponse<QString>(
        Operation::GetFormsAuthenticationTicket,
        SoapService::encodeResponse(Operation::GetFormsAuthenticationTicket, QString()));
    QVERIFY(t.ok());
    QVERIFY(t->isEmpty());

    // A fault built by the sandbox keeps its code, 77, and the client takes it as a rejected
    // ticket.
    const auto f = SoapCodec::decodeResponse<ResponseResult>(
        Operation::AcceptInvoice, SoapService::encodeFault({u"soap:Client"_s, u"Bilet süresi doldu"_s, 77}));
    QVERIFY(!f.ok());
    QCOMPARE(f.error().code, 77);
    QVERIFY(isTicketRejected(f.error()));
}

void TestSoapCodec::serverReadsRequests()
{
    // A request written by the client must decode on the sandbox side to the same operation,
    // parameter order and values.
    const auto body = SoapCodec::encodeRequest(Operation::RejectInvoice, {u"T"_s, u"U-1"_s, u"iptal"_s});
    QVERIFY(body.ok());
    const auto request = SoapService::decodeRequest(body.value());
    QVERIFY2(request.ok(), qPrintable(request ? QString() : request.error().message));
    QVERIFY(request->operation == Operation::RejectInvoice);
    QCOMPARE(request->order, (QStringList{u"Ticket"_s, u"UUID"_s, u"Description"_s}));
    QCOMPARE(request->value(u"Description"_s), u"iptal"_s);

    // A body that is not a SOAP envelope is refused, and so is an unknown operation; the second
    // error names the operation.
    QVERIFY(!SoapService::decodeRequest("<a/>").ok());
    const auto unknown = SoapService::decodeRequest(
        R"(<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Body><GetUserList xmlns="http://tempuri.org/"/></s:Body></s:Envelope>)");
    QVERIFY(!unknown.ok());
    QVERIFY(unknown.error().message.contains(u"GetUserList"_s));
}

QTEST_GUILESS_MAIN(TestSoapCodec)
#include "tst_soapcodec.moc"
