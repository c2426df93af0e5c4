// How the program reads a send's outcome before it writes anything: the claim's UUID and its age, the
// checks of an answer's values, the refusals that mean "taken already", the envelope in a list entry.
#include "workflows/IncomingInvoices.h"
#include "workflows/SendClaim.h"
#include "workflows/SendResolution.h"
#include "workflows/SendRun.h"

#include <QtTest>

using namespace Qt::Literals::StringLiterals;
using namespace efatura;

class TestSendOutcome : public QObject {
    Q_OBJECT

private slots:
    void claimUuidCarriesItsTime();
    void recordProblem_data();
    void recordProblem();
    void duplicateRefusal_data();
    void duplicateRefusal();
    void alreadyAccepted_data();
    void alreadyAccepted();
    void envelopeOfListEntry();
    void runAccount_data();
    void runAccount();
};

void TestSendOutcome::claimUuidCarriesItsTime()
{
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(1710489600123); // 2024-03-15 08:00:00.123 UTC
    QSet<QString> seen;
    // Fifty UUIDs made for the same instant must all differ and must all give that instant back.
    for (int i = 0; i < 50; ++i) {
        // The version 7 layout holds the Unix time in milliseconds in its first 48 bits, so
        // uuidTime can recover it exactly, including the 123 milliseconds.
        const QString uuid = claim::newUuid(at);
        // GİB's form of a UUID, upper case, version 7, RFC 4122 variant.
        QVERIFY2(
            QRegularExpression(u"^[0-9A-F]{8}-[0-9A-F]{4}-7[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$"_s)
                .match(uuid)
                .hasMatch(),
            qPrintable(uuid));
        QCOMPARE(claim::uuidTime(uuid), std::optional<QDateTime>(at));
        // Reading the time back also accepts lower case.
        QCOMPARE(claim::uuidTime(uuid.toLower()), std::optional<QDateTime>(at));
        seen.insert(uuid);
    }
    QCOMPARE(seen.size(), 50); // random below the time
    // UUIDs of other kinds (the builder's, another program's) carry no time.
    QVERIFY(!claim::uuidTime(u"0F2C6B8E-5A3D-4C1B-9E7F-2A6D8C4B1E90"_s));
    QVERIFY(!claim::uuidTime(u"../../x/y"_s));
    QVERIFY(!claim::uuidTime(QString()));
}

void TestSendOutcome::recordProblem_data()
{
    QTest::addColumn<QString>("uuid");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("envelope");
    QTest::addColumn<QString>("problem"); // part of the reason; empty: may be written

    // UUID the claim was made with; recordProblem checks the record's UUID against it, and the
    // second row shows that case does not matter.
    const QString own = u"018E4A2B-1C00-7A3D-8E7F-2A6D8C4B1E90"_s;
    QTest::newRow("as sent") << own << u"ZEF2024000000017"_s << u"ENV-1"_s << QString();
    QTest::newRow("uuid in other case") << own.toLower() << u"ZEF2024000000017"_s << u"ENV-1"_s << QString();
    QTest::newRow("no envelope") << own << u"ZEF2024000000017"_s << QString() << QString();
    // Each failing row breaks a single field; its expected text is only a fragment of the Turkish
    // reason, matched with contains.
    QTest::newRow("another uuid") << u"../../x/y"_s << u"ZEF2024000000017"_s << u"ENV-1"_s
                                  << u"belgedeki ETTN değil"_s;
    QTest::newRow("no number") << own << QString() << u"ENV-1"_s << u"belge numarası bildirmedi"_s;
    // A number of 32 characters, too long for the number column under the default widths.
    QTest::newRow("number too long") << own << u"ZEF2024000000017ZEF2024000000017"_s << u"ENV-1"_s
                                     << u"LOGO_EVRAKNO sütununa sığmıyor"_s;
    // The prefix in lower case fails the number pattern even though the length fits.
    QTest::newRow("not GİB's pattern")
        << own << u"zef2024000000017"_s << u"ENV-1"_s << u"numara biçiminde değil"_s;
    QTest::newRow("path as number") << own << u"../../etc/x"_s << u"ENV-1"_s << u"numara biçiminde değil"_s;
    QTest::newRow("envelope too long")
        << own << u"ZEF2024000000017"_s << QString(62, u'E') << u"G_ETT sütununa sığmıyor"_s;
}

void TestSendOutcome::recordProblem()
{
    QFETCH(QString, uuid);
    QFETCH(QString, number);
    QFETCH(QString, envelope);
    QFETCH(QString, problem);
    // The second field and the date stay fixed; only the envelope, number and UUID vary between
    // rows.
    const queue::SentRecord record{u"E1"_s, true, envelope, number, uuid, QDate(2024, 3, 15)};
    const auto found =
        claim::recordProblem(record, u"018E4A2B-1C00-7A3D-8E7F-2A6D8C4B1E90"_s, claim::Widths{});
    if (problem.isEmpty()) {
        // When no problem is expected, an unexpected reason is printed as the failure message.
        QVERIFY2(!found, qPrintable(found.value_or(QString())));
    } else {
        QVERIFY(found);
        QVERIFY2(found->contains(problem), qPrintable(*found));
    }
}

void TestSendOutcome::duplicateRefusal_data()
{
    QTest::addColumn<QString>("description");
    QTest::addColumn<bool>("duplicate");
    // Duplicates are recognised from the refusal text alone: Turkish wording about a UUID or
    // number used before, in any case, or English "already exists"; other refusals and empty text
    // are not duplicates.
    QTest::newRow("uuid used") << u"Bu ETTN (UUID) ile daha önce fatura gönderilmiş: 1A2B"_s << true;
    QTest::newRow("number used") << u"Bu fatura numarası daha önce kullanılmış: ZEF2024000000001"_s << true;
    QTest::newRow("upper case") << u"FATURA NUMARASI ZATEN MEVCUT"_s << true;
    QTest::newRow("english") << u"Invoice with the same UUID already exists"_s << true;
    QTest::newRow("schema") << u"Şema doğrulaması başarısız: satır 12"_s << false;
    QTest::newRow("post-box") << u"Alıcı posta kutusu (urn:mail:x) 1234567890 için kayıtlı değil"_s << false;
    QTest::newRow("template code") << u"Geçersiz şablon kodu: \"X\""_s << false;
    QTest::newRow("empty") << QString() << false;
}

void TestSendOutcome::duplicateRefusal()
{
    QFETCH(QString, description);
    QFETCH(bool, duplicate);
    QCOMPARE(refusedAsDuplicate(description), duplicate);
}

void TestSendOutcome::alreadyAccepted_data()
{
    QTest::addColumn<QString>("description");
    QTest::addColumn<bool>("accepted");
    // Only texts saying the invoice was accepted count; an earlier rejection, a refusal for basic
    // invoices or an invoice not found do not.
    QTest::newRow("answered, accepted") << u"Bu faturaya daha önce yanıt verilmiş (kabul)"_s << true;
    QTest::newRow("answered, rejected") << u"Bu faturaya daha önce yanıt verilmiş (ret)"_s << false;
    QTest::newRow("accepted already") << u"Fatura zaten kabul edilmiş"_s << true;
    QTest::newRow("english") << u"Invoice has already been accepted"_s << true;
    QTest::newRow("rejected already") << u"Fatura daha önce reddedilmiş"_s << false;
    QTest::newRow("basic scenario") << u"Temel faturalar kabul ya da ret edilemez"_s << false;
    QTest::newRow("not found") << u"Gelen fatura bulunamadı: X"_s << false;
}

void TestSendOutcome::alreadyAccepted()
{
    QFETCH(QString, description);
    QFETCH(bool, accepted);
    QCOMPARE(saysAlreadyAccepted(description), accepted);
}

void TestSendOutcome::envelopeOfListEntry()
{
    integrator::InvoiceInfoResult entry;
    // An entry with no options has no envelope.
    QCOMPARE(envelopeOf(entry), QString());
    entry.Options.append({0, u"Başka"_s, u"x"_s});
    // The option named instanceidentifier carries the envelope, which comes back trimmed; the
    // option with another name is passed over.
    entry.Options.append({1, u"instanceidentifier"_s, u" 5E2C-ENV "_s});
    QCOMPARE(envelopeOf(entry), u"5E2C-ENV"_s);
}

void TestSendOutcome::runAccount_data()
{
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("sent");
    QTest::addColumn<int>("failed");
    QTest::addColumn<QStringList>("unresolved");
    QTest::addColumn<bool>("cancelled");
    QTest::addColumn<QString>("text");
    QTest::newRow("all sent") << 3 << 3 << 0 << QStringList() << false
                              << u"3 gönderildi, 0 gönderilemedi, 0 sonucu bekleniyor."_s;
    QTest::newRow("mixed") << 5 << 2 << 2 << QStringList{u"A1"_s} << false
                           << u"2 gönderildi, 2 gönderilemedi, 1 sonucu bekleniyor."_s;
    // In the stopped row, 9 is the total of 10 less the 1 sent, and the clause about unsent
    // invoices appears only in a cancelled run.
    QTest::newRow("stopped")
        << 10 << 1 << 0 << QStringList() << true
        << u"1 gönderildi, 0 gönderilemedi, 0 sonucu bekleniyor; gönderim durduruldu, 9 fatura "
           u"gönderilmedi."_s;
}

void TestSendOutcome::runAccount()
{
    QFETCH(int, total);
    QFETCH(int, sent);
    QFETCH(int, failed);
    QFETCH(QStringList, unresolved);
    QFETCH(bool, cancelled);
    QFETCH(QString, text);
    SendRunResult r;
    r.total = total;
    r.sent = sent;
    r.failed = failed;
    r.unresolved = unresolved;
    r.cancelled = cancelled;
    // account turns the counts into one Turkish sentence, and the unresolved list counts by its
    // size (1 for {A1}).
    QCOMPARE(sendtext::account(r), text);
}

QTEST_GUILESS_MAIN(TestSendOutcome)
#include "tst_sendoutcome.moc"
