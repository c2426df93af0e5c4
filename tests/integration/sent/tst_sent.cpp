// The sent documents' workflow against the real database: which queue row and which address belong to
// a document the integrator lists.
#include "TestDatabase.h"
#include "data/Database.h"
#include "workflows/SentInvoices.h"

#include <QtTest>

using namespace Qt::Literals::StringLiterals;
using namespace efatura;
using efatura::test::TestDatabase;

namespace {

Status insertHeader(const QString &eid, const QString &gibUuid, const QString &email)
{
    return TestDatabase::exec(
        u"INSERT INTO fatura_ust (REFNO, FATURANO, SAAT, E_ID, HESAP_KODU, HESAP_ADI, ADRES, POSTAKODU, "
        u"VDAIRE, "
        u"VNO, ACIKLAMA, TOPLAMTUTAR, ISKTUTAR, KDVTUTAR, GENELTOPLAM, F_EPOSTA, GIB_UUID) VALUES (:ref, "
        u":ref, "
        u"'10:00:00', :eid, '120.001', 'Işıklı Gıda', 'Adres', '34000', 'Kadıköy', '1234567890', '', 100, 0, "
        u"20, "
        u"120, :mail, :uuid)"_s,
        {{u":ref"_s, eid.left(20)}, {u":eid"_s, eid}, {u":mail"_s, email}, {u":uuid"_s, gibUuid}});
}

Status insertQueueRow(const QString &eid, const QString &email, const QString &gett)
{
    return TestDatabase::exec(u"INSERT INTO e_fatura (E_ID, EMAIL, G_ETT, FATURA_TIPI, DURUM_KODU) "
                              u"VALUES (:eid, :mail, :gett, 'SATIS', '4')"_s,
                              {{u":eid"_s, eid}, {u":mail"_s, email}, {u":gett"_s, gett}});
}

} // namespace

class TestSent : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void findsQueueRow_data();
    void findsQueueRow();
    void mailRecipient_data();
    void mailRecipient();

private:
    TestDatabase m_db{u"sent"_s};
};

void TestSent::initTestCase()
{
    if (!TestDatabase::available())
        QSKIP("needs the database that scripts/test starts");
    const Status created = m_db.create();
    QVERIFY2(created.ok(), qPrintable(created.ok() ? QString() : created.error().fullText()));
}

void TestSent::init()
{
    QVERIFY(m_db.clear().ok());
    // Sent by this program: the header keeps the integrator's UUID, the queue row its own key.
    QVERIFY(
        insertHeader(u"E-0001"_s, u"6F1C2A4E-1111-4C3B-9D2E-0A1B2C3D4E5F"_s, u"ust@isikli.com.tr"_s).ok());
    QVERIFY(insertQueueRow(u"E-0001"_s, u"kuyruk@isikli.com.tr"_s, u"ENV-0001"_s).ok());
    // An older row keyed by the UUID itself, with no header that names it.
    QVERIFY(insertQueueRow(u"0A0A0A0A-2222-4C3B-9D2E-0A1B2C3D4E5F"_s, u"eski@ornek.com.tr"_s, u"ENV-0002"_s)
                .ok());
    // Both: the header's way wins over a queue row whose key happens to be the UUID.
    QVERIFY(insertHeader(u"E-0003"_s, u"0B0B0B0B-3333-4C3B-9D2E-0A1B2C3D4E5F"_s, QString()).ok());
    QVERIFY(insertQueueRow(u"E-0003"_s, u"dogru@ornek.com.tr"_s, u"ENV-0003"_s).ok());
    QVERIFY(
        insertQueueRow(u"0B0B0B0B-3333-4C3B-9D2E-0A1B2C3D4E5F"_s, u"yanlis@ornek.com.tr"_s, u"ENV-X"_s).ok());
    // A header whose queue row is gone.
    QVERIFY(
        insertHeader(u"E-0004"_s, u"0C0C0C0C-4444-4C3B-9D2E-0A1B2C3D4E5F"_s, u"arsiv@ornek.com.tr"_s).ok());
    // A key with a quote in it.
    QVERIFY(insertHeader(u"E-'5"_s, u"0D0D0D0D-5555-4C3B-9D2E-0A1B2C3D4E5F"_s, QString()).ok());
    QVERIFY(insertQueueRow(u"E-'5"_s, u"tirnak@ornek.com.tr"_s, u"ENV-'5"_s).ok());
}

void TestSent::findsQueueRow_data()
{
    QTest::addColumn<QString>("uuid");
    QTest::addColumn<QString>("eid"); // empty: nothing found
    QTest::addColumn<QString>("gett");
    QTest::newRow("through GIB_UUID")
        << u"6F1C2A4E-1111-4C3B-9D2E-0A1B2C3D4E5F"_s << u"E-0001"_s << u"ENV-0001"_s;
    QTest::newRow("case of the UUID")
        << u"6f1c2a4e-1111-4c3b-9d2e-0a1b2c3d4e5f"_s << u"E-0001"_s << u"ENV-0001"_s;
    QTest::newRow("E_ID is the UUID") << u"0A0A0A0A-2222-4C3B-9D2E-0A1B2C3D4E5F"_s
                                      << u"0A0A0A0A-2222-4C3B-9D2E-0A1B2C3D4E5F"_s << u"ENV-0002"_s;
    QTest::newRow("header before direct")
        << u"0B0B0B0B-3333-4C3B-9D2E-0A1B2C3D4E5F"_s << u"E-0003"_s << u"ENV-0003"_s;
    QTest::newRow("header without queue row")
        << u"0C0C0C0C-4444-4C3B-9D2E-0A1B2C3D4E5F"_s << QString() << QString();
    QTest::newRow("quote in the key")
        << u"0D0D0D0D-5555-4C3B-9D2E-0A1B2C3D4E5F"_s << u"E-'5"_s << u"ENV-'5"_s;
    QTest::newRow("unknown") << u"FFFFFFFF-0000-4C3B-9D2E-0A1B2C3D4E5F"_s << QString() << QString();
    QTest::newRow("empty") << QString() << QString() << QString();
}

void TestSent::findsQueueRow()
{
    QFETCH(QString, uuid);
    QFETCH(QString, eid);
    QFETCH(QString, gett);
    auto found = findSentRecord(uuid, Database::Baglanti());
    QVERIFY(found.ok());
    QCOMPARE(found.value().has_value(), !eid.isEmpty());
    if (!eid.isEmpty()) {
        QCOMPARE(found.value()->E_ID, eid);
        QCOMPARE(found.value()->G_ETT, gett);
        QCOMPARE(found.value()->FATURA_TIPI, u"SATIS"_s);
    }
}

void TestSent::mailRecipient_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("uuid");
    QTest::addColumn<QString>("recipient");
    QTest::newRow("e-Fatura: the queue row's EMAIL")
        << u"TICARIFATURA"_s << u"6F1C2A4E-1111-4C3B-9D2E-0A1B2C3D4E5F"_s << u"kuyruk@isikli.com.tr"_s;
    QTest::newRow("e-Fatura: direct")
        << u"TEMELFATURA"_s << u"0A0A0A0A-2222-4C3B-9D2E-0A1B2C3D4E5F"_s << u"eski@ornek.com.tr"_s;
    QTest::newRow("e-Fatura: none") << u"TICARIFATURA"_s << u"0C0C0C0C-4444-4C3B-9D2E-0A1B2C3D4E5F"_s
                                    << QString();
    QTest::newRow("e-Arşiv: the header's F_EPOSTA")
        << u"EARSIVFATURA"_s << u"0C0C0C0C-4444-4C3B-9D2E-0A1B2C3D4E5F"_s << u"arsiv@ornek.com.tr"_s;
    QTest::newRow("e-Arşiv: empty address")
        << u"EARSIVFATURA"_s << u"0B0B0B0B-3333-4C3B-9D2E-0A1B2C3D4E5F"_s << QString();
    QTest::newRow("e-Arşiv: no header")
        << u"EARSIVFATURA"_s << u"0A0A0A0A-2222-4C3B-9D2E-0A1B2C3D4E5F"_s << QString();
}

void TestSent::mailRecipient()
{
    QFETCH(QString, profile);
    QFETCH(QString, uuid);
    QFETCH(QString, recipient);
    SentDocument d;
    d.Profileid = profile;
    d.UUID = uuid;
    auto found = findMailRecipient(d, Database::Baglanti());
    QVERIFY(found.ok());
    QCOMPARE(found.value(), recipient);
}

QTEST_GUILESS_MAIN(TestSent)
#include "tst_sent.moc"
