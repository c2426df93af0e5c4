// The data layer against the real MariaDB that scripts/test starts.
#include "TestDatabase.h"
#include "common/TaxIds.h"
#include "data/DataModule1.h"
#include "data/Database.h"
#include "data/ParameterRecord.h"
#include "data/UserQuery.h"
#include "demo/DemoCatalog.h"
#include "demo/DemoData.h"
#include "workflows/RowLock.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;
using namespace efatura;
using efatura::test::TestDatabase;

// Runs the data layer against a real MariaDB. Database::Baglanti() is the default connection
// shared by all tests here, and init() reopens it if a test left it closed.
class TestData : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void schemaHasEveryColumn_data();
    void schemaHasEveryColumn();
    void parameterRecordTypesAndWidths();
    void parameterRecordWithoutRow();
    void parameterRecordFirstOfTwoRows();
    void boundValuesRoundTrip_data();
    void boundValuesRoundTrip();
    void overlongValueIsRefused();
    void userQueryMatchesByCollation();
    void transactionIsAllOrNothing();
    void deadServerAndWrongPassword_data();
    void deadServerAndWrongPassword();
    void demoDataIsConsistent();
    void namedLocksArePerDatabase();

private:
    TestDatabase m_db{u"data"_s};
};

void TestData::initTestCase()
{
    if (!TestDatabase::available())
        QSKIP("needs the database that scripts/test starts");
    // On failure the full error text is printed; on success the message is empty.
    const Status created = m_db.create();
    QVERIFY2(created.ok(), qPrintable(created.ok() ? QString() : created.error().fullText()));
}

void TestData::init()
{
    // namedLocksArePerDatabase moves the default connection to another database and back. This
    // reopens it whenever a test leaves it closed.
    if (!Database::Baglanti().isOpen())
        QVERIFY(Database::connect(m_db.settings()).ok());
    // Every test starts with empty tables.
    QVERIFY(m_db.clear().ok());
}

void TestData::schemaHasEveryColumn_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QStringList>("columns");
    QTest::newRow("e_fatura")
        << u"e_fatura"_s
        << u"SN TARIH OLUSTURMA_TARIH GONDERIM_TARIH FATURA_TIPI BELGENO E_ID MUSTERI_NO "
           "MUSTERI_ADI VKN TCKN TOPLAM KDV GENELTOPLAM DURUM_KODU DURUM XML_ADI XML_YOL "
           "SENARYO FATURA_TURU EMAIL G_ETT SUBE_KODU SUBE_ADI PERSONEL_KODU PERSONEL_ADI "
           "VKN_ODEME"_s.split(u' ');
    QTest::newRow("fatura_ust")
        << u"fatura_ust"_s
        << u"REFNO FATURANO FATURATARIH SAAT E_ID E_FATURA HESAP_KODU HESAP_ADI ADRES "
           "F_ILCE F_IL POSTAKODU F_ULKE VDAIRE VNO F_KIMLIKNO F_EPOSTA E_SENARYO "
           "E_ODEME_KODU E_BELGEDUZEN E_ODEMEACIKLAMA E_FATURA_TIPI ACIKLAMA E_URN "
           "TOPLAMTUTAR ISKTUTAR KDVTUTAR TEVKIFATKDVTUTAR GENELTOPLAM V_VERGINO_ODEME "
           "E_FATFLAG E_GIB_DURUM LOGO_EVRAKNO GIB_UUID"_s.split(u' ');
    QTest::newRow("fatura_alt")
        << u"fatura_alt"_s
        << u"REFNO FATURANO KALEMSIRANO STOKKODU SERINO STOKCINSI MIKTAR BIRIMI "
           "DONUSUM_KODU BIRIMFIYATI BIRIMFIYATIYTL ISKBIRIMFIYATYTL ISK1 ISKONTOYTL KDV "
           "KDVTUTARIYTL TOPLAMTUTARYTL SATIRTOPLAMIYTL ISTISNA_KODU ISTISNA_MADDE "
           "ISTISNA_ACIKLAMA TEVKIFAT_KODU TEVKIFAT_ADI TEVKIFAT_YUZDE TEVKIFAT_TUTAR "
           "OZELKOD1 OZELKOD2 OZELKOD3 MARKA"_s.split(u' ');
    // The parametreler and kullanici columns come from the same field lists the code reads. A
    // field added to those lists must also exist in the schema.
    QStringList parameterColumns;
    for (const FieldDef &f : ParameterRecord::fieldDefs())
        parameterColumns.append(f.name);
    QTest::newRow("parametreler") << u"parametreler"_s << parameterColumns;
    QStringList userColumns;
    for (const FieldDef &f : UserQuery::fieldDefs())
        userColumns.append(f.name);
    QTest::newRow("kullanici") << u"kullanici"_s << userColumns;
    QTest::newRow("gelen_uid") << u"gelen_uid"_s << QStringList{u"GELEN_UID"_s};
}

void TestData::schemaHasEveryColumn()
{
    QFETCH(QString, table);
    QFETCH(QStringList, columns);
    // QSqlRecord is empty when the table does not exist, which the next check reports by table
    // name.
    const QSqlRecord record = Database::Baglanti().record(table);
    QVERIFY2(!record.isEmpty(), qPrintable(table));
    for (const QString &column : columns)
        QVERIFY2(record.indexOf(column) >= 0, qPrintable(table + u"."_s + column));

    // Each table must use the InnoDB engine and a utf8mb4 collation, read from information_schema
    // for the current database.
    auto engine = runSql(u"SELECT ENGINE, TABLE_COLLATION FROM information_schema.tables "
                         "WHERE table_schema = DATABASE() AND table_name = :t"_s,
                         {{u":t"_s, table}});
    QVERIFY(engine.ok());
    QVERIFY(engine->next());
    QCOMPARE(engine->value(0).toString(), u"InnoDB"_s);
    QVERIFY(engine->value(1).toString().startsWith(u"utf8mb4"_s));
}

void TestData::parameterRecordTypesAndWidths()
{
    // Every text column filled to its width with Turkish letters, every number set.
    QStringList columns;
    // Pairs of placeholder name and value. The placeholder list below is built from their first
    // members, so it keeps the fieldDefs order.
    Binds binds;
    for (const FieldDef &f : ParameterRecord::fieldDefs()) {
        columns.append(f.name);
        const QString name = u":"_s + f.name;
        // Integers get 7. Text gets width copies of 'ş', a letter of two UTF-8 bytes. A column of
        // width 6 takes "şşşşşş", 12 bytes, so the widths must count characters, not bytes.
        if (f.type == FieldType::Integer)
            binds.append({name, 7});
        else
            binds.append({name, QString(f.width, QChar(u'ş'))});
    }
    QStringList placeholders;
    for (const auto &b : binds)
        placeholders.append(b.first);
    auto inserted = runSql(
        u"INSERT INTO parametreler (%1) VALUES (%2)"_s.arg(columns.join(u','), placeholders.join(u',')),
        binds);
    QVERIFY2(inserted.ok(), qPrintable(inserted.ok() ? QString() : inserted.error().fullText()));

    auto record = ParameterRecord::load(Database::Baglanti());
    QVERIFY(record.ok());
    QVERIFY(record->hasRow());
    for (const FieldDef &f : ParameterRecord::fieldDefs()) {
        if (f.type == FieldType::Integer)
            QCOMPARE(record->integer(f.name), 7);
        else
            QCOMPARE(record->text(f.name), QString(f.width, QChar(u'ş')));
    }
    // With every field filled, require succeeds for a text and a number field.
    QVERIFY(record->require({u"E_KULLANICIKODU"_s, u"SMTP_PORT"_s}).ok());
}

void TestData::parameterRecordWithoutRow()
{
    // An empty table is not an error: load succeeds with hasRow() false, text reads as empty and
    // numbers as 0.
    auto record = ParameterRecord::load(Database::Baglanti());
    QVERIFY(record.ok());
    QVERIFY(!record->hasRow());
    QCOMPARE(record->text(u"E_KULLANICIKODU"_s), QString());
    QCOMPARE(record->integer(u"SMTP_PORT"_s), 0);
    // require fails with a message that names the Parametreler table.
    const Status needed = record->require({u"E_KULLANICIKODU"_s}, u"fatura gönderimi"_s);
    QVERIFY(!needed.ok());
    QVERIFY(needed.error().message.contains(u"Parametreler"_s));

    // A password of two spaces counts as blank. The error names both the field's label "Parola"
    // and its column.
    QVERIFY(TestDatabase::exec(u"INSERT INTO parametreler (E_KULLANICIKODU, E_PAROLA) VALUES ('KOD', '  ')"_s)
                .ok());
    record = ParameterRecord::load(Database::Baglanti());
    const Status blank = record->require({u"E_KULLANICIKODU"_s, u"E_PAROLA"_s});
    QVERIFY(!blank.ok());
    QVERIFY2(blank.error().message.contains(u"Parola"_s) && blank.error().message.contains(u"E_PAROLA"_s),
             qPrintable(blank.error().message));
}

void TestData::parameterRecordFirstOfTwoRows()
{
    // Two rows in one statement. The test expects load to read the first one inserted.
    QVERIFY(
        TestDatabase::exec(u"INSERT INTO parametreler (E_FIRMA_ADI) VALUES ('Birinci'), ('İkinci')"_s).ok());
    auto record = ParameterRecord::load(Database::Baglanti());
    QVERIFY(record.ok());
    QCOMPARE(record->text(u"E_FIRMA_ADI"_s), u"Birinci"_s);
}

void TestData::boundValuesRoundTrip_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("column");
    // One text column per table, each written and read back through bound values.
    const QList<std::pair<QString, QString>> places = {
        {u"e_fatura"_s, u"MUSTERI_ADI"_s}, {u"fatura_ust"_s, u"HESAP_ADI"_s},
        {u"fatura_alt"_s, u"STOKCINSI"_s}, {u"parametreler"_s, u"E_FIRMA_ADI"_s},
        {u"kullanici"_s, u"KULLANICI"_s},  {u"gelen_uid"_s, u"GELEN_UID"_s}};
    // Rows are named after their table.
    for (const auto &[table, column] : places)
        QTest::newRow(qPrintable(table)) << table << column;
}

void TestData::boundValuesRoundTrip()
{
    QFETCH(QString, table);
    QFETCH(QString, column);
    // Quotes, a backslash, Turkish letters, the lira sign, the LIKE wildcards % and _, ";" and
    // "--". At 41 characters the text is left whole by left(50).
    const QString value = u"O'Reilly \\ \"Çağ\" İıŞşĞğÇçÖöÜü ₺ 100%_; --"_s.left(50);
    // The required columns of each table get harmless values; the tested one gets the hard text.
    QString sql = u"INSERT INTO %1 (%2) VALUES (:v)"_s.arg(table, column);
    if (table == u"e_fatura"_s)
        sql = u"INSERT INTO e_fatura (E_ID, %1) VALUES ('x', :v)"_s.arg(column);
    else if (table == u"fatura_ust"_s)
        sql = u"INSERT INTO fatura_ust (REFNO, SAAT, HESAP_KODU, ADRES, POSTAKODU, VDAIRE, VNO, ACIKLAMA, "
              "TOPLAMTUTAR, ISKTUTAR, KDVTUTAR, GENELTOPLAM, %1) VALUES ('r', '10:00', 'h', 'a', 'p', 'v', "
              "'n', "
              "'a', 0, 0, 0, 0, :v)"_s.arg(column);
    else if (table == u"kullanici"_s)
        sql = u"INSERT INTO kullanici (KULLANICI_ADI, %1) VALUES ('k', :v)"_s.arg(column);
    auto inserted = runSql(sql, {{u":v"_s, value}});
    QVERIFY2(inserted.ok(), qPrintable(inserted.ok() ? QString() : inserted.error().fullText()));
    // The lookup binds the same value in the WHERE clause, so the row is found only if the stored
    // text compares equal to the original.
    auto read = runSql(u"SELECT %1 FROM %2 WHERE %1 = :v"_s.arg(column, table), {{u":v"_s, value}});
    QVERIFY(read.ok());
    QVERIFY(read->next());
    // The value read back must equal the one written, character for character.
    QCOMPARE(read->value(0).toString(), value);
}

void TestData::overlongValueIsRefused()
{
    // Strict mode: the server refuses instead of cutting silently.
    auto inserted =
        runSql(u"INSERT INTO parametreler (PREFIX_EARSIV) VALUES (:v)"_s, {{u":v"_s, u"ABCDEFG"_s}});
    QVERIFY(!inserted.ok());
    QCOMPARE(inserted.error().kind, ErrorKind::Database);
    QVERIFY(inserted.error().message.contains(u"PREFIX_EARSIV"_s));
}

void TestData::userQueryMatchesByCollation()
{
    QVERIFY(TestDatabase::exec(
                u"INSERT INTO kullanici (KULLANICI_ADI, PAROLA, KULLANICI, PERSONEL_KODU, YKONTROL) "
                "VALUES ('Muhasebe', 'Gizli1', 'Ayşe Hanım', 'P01', 3)"_s)
                .ok());
    // Name and password as stored find the one row, with its name and YKONTROL number read back.
    auto exact = UserQuery::open(Database::Baglanti(), u"Muhasebe"_s, u"Gizli1"_s);
    QVERIFY(exact.ok());
    QCOMPARE(exact->rowCount(), 1);
    QCOMPARE(exact->text(0, u"KULLANICI"_s), u"Ayşe Hanım"_s);
    QCOMPARE(exact->integer(0, u"YKONTROL"_s), 3);
    // The database compares without regard to letter case; the login compares exactly afterwards.
    auto folded = UserQuery::open(Database::Baglanti(), u"MUHASEBE"_s, u"gizli1"_s);
    QVERIFY(folded.ok());
    QCOMPARE(folded->rowCount(), 1);
    // PAROLA comes back as stored, not as typed, so the caller can still compare it exactly.
    QCOMPARE(folded->text(0, u"PAROLA"_s), u"Gizli1"_s);
    // The quote-laden name is bound as a value and matches no user, so no rows come back.
    auto none = UserQuery::open(Database::Baglanti(), u"Muhasebe' OR '1'='1"_s, u"x"_s);
    QVERIFY(none.ok());
    QCOMPARE(none->rowCount(), 0);
}

void TestData::transactionIsAllOrNothing()
{
    QVERIFY(TestDatabase::exec(u"INSERT INTO e_fatura (E_ID, DURUM_KODU) VALUES ('A1', '1')"_s).ok());
    // The first update alone would succeed. The second names a column that does not exist, so the
    // whole transaction fails and DURUM_KODU stays '1'.
    const Status failed = runInTransaction({
        {u"UPDATE e_fatura SET DURUM_KODU = '4' WHERE E_ID = :id"_s, {{u":id"_s, u"A1"_s}}},
        {u"UPDATE fatura_ust SET YOK_BOYLE_SUTUN = 1"_s, {}},
    });
    QVERIFY(!failed.ok());
    auto state = runSql(u"SELECT DURUM_KODU FROM e_fatura WHERE E_ID = 'A1'"_s);
    QVERIFY(state.ok() && state->next());
    QCOMPARE(state->value(0).toString(), u"1"_s);
}

void TestData::deadServerAndWrongPassword_data()
{
    QTest::addColumn<int>("portOffset");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("expected");
    QTest::newRow("wrong password") << 0 << u"yanlis"_s << u"Access denied"_s;
    QTest::newRow("nobody listening") << 1 << u"efatura"_s << u"Can't connect"_s;
}

void TestData::deadServerAndWrongPassword()
{
    QFETCH(int, portOffset);
    QFETCH(QString, password);
    QFETCH(QString, expected);
    Settings::Database s = m_db.settings();
    s.password = password;
    // Offset 0 keeps the test server's port and checks a wrong password. Any other offset switches
    // to port 1.
    s.port = portOffset ? 1 : s.port; // port 1: nothing listens there
    // Two seconds bounds how long the dead-port row waits for a connection.
    s.connectTimeoutS = 2;
    const QString name = u"probe"_s;
    // A separate connection named "probe" leaves the shared default connection untouched. It is
    // closed before the checks, so a failing QVERIFY does not leave it open.
    const Status connected = Database::connect(s, name);
    Database::disconnect(name);
    QVERIFY(!connected.ok());
    QCOMPARE(connected.error().kind, ErrorKind::Database);
    QVERIFY2(connected.error().message.startsWith(u"Veritabanına bağlanılamadı"_s),
             qPrintable(connected.error().message));
    QVERIFY2(connected.error().message.contains(expected), qPrintable(connected.error().message));
    // The error must not echo the password. The check is waived for the "efatura" row.
    QVERIFY(!connected.error().message.contains(password) || password == u"efatura"_s);
}

void TestData::demoDataIsConsistent()
{
    demo::Options options;
    options.count = 300;
    options.baseDate = QDate(2026, 3, 10);
    // Loads 300 invoices for a fixed base date, so the result can be compared with a second load.
    auto loaded = demo::load(Database::Baglanti(), options);
    QVERIFY2(loaded.ok(), qPrintable(loaded.ok() ? QString() : loaded.error().fullText()));
    QCOMPARE(loaded->invoices, 300);

    // The same options give the same data.
    auto first = runSql(u"SELECT GROUP_CONCAT(E_ID ORDER BY SN), SUM(GENELTOPLAM) FROM e_fatura"_s);
    QVERIFY(first.ok() && first->next());
    const QString ids = first->value(0).toString();
    const double sum = first->value(1).toDouble();
    QVERIFY(demo::load(Database::Baglanti(), options).ok());
    auto second = runSql(u"SELECT GROUP_CONCAT(E_ID ORDER BY SN), SUM(GENELTOPLAM) FROM e_fatura"_s);
    QVERIFY(second.ok() && second->next());
    QCOMPARE(second->value(0).toString(), ids);
    QCOMPARE(second->value(1).toDouble(), sum);

    // Headers agree with their lines, numbers carry valid check digits, queue rows are waiting.
    auto headers =
        runSql(u"SELECT u.REFNO, u.VNO, u.F_KIMLIKNO, u.TOPLAMTUTAR, u.KDVTUTAR, u.TEVKIFATKDVTUTAR, "
               "u.GENELTOPLAM, SUM(a.SATIRTOPLAMIYTL), SUM(a.KDVTUTARIYTL), SUM(a.TEVKIFAT_TUTAR), "
               "e.DURUM_KODU, u.E_FATURA_TIPI FROM fatura_ust u JOIN fatura_alt a ON a.REFNO = u.REFNO "
               "JOIN e_fatura e ON e.E_ID = u.E_ID GROUP BY u.REFNO"_s);
    QVERIFY(headers.ok());
    int rows = 0, withholding = 0, persons = 0, exempt = 0;
    while (headers->next()) {
        ++rows;
        const QString id = headers->value(1).toString();
        // A non-empty F_KIMLIKNO marks a person. VNO is then checked as a TCKN, otherwise as a
        // VKN.
        const bool person = !headers->value(2).toString().isEmpty();
        persons += person;
        QVERIFY2(person ? isValidTckn(id) : isValidVkn(id), qPrintable(id));
        // The net total must equal the line sum exactly. VAT and withheld VAT may differ by under
        // 0.005.
        QCOMPARE(headers->value(3).toDouble(), headers->value(7).toDouble());
        QVERIFY(qAbs(headers->value(4).toDouble() - headers->value(8).toDouble()) < 0.005);
        QVERIFY(qAbs(headers->value(5).toDouble() - headers->value(9).toDouble()) < 0.005);
        // GENELTOPLAM is the total plus VAT minus withheld VAT, within 0.005. For example, 100 +
        // 20 − 10 gives 110.
        QVERIFY(
            qAbs(headers->value(6).toDouble() - (headers->value(3).toDouble() + headers->value(4).toDouble() -
                                                 headers->value(5).toDouble())) < 0.005);
        // Every demo invoice waits in the queue with status '1'.
        QCOMPARE(headers->value(10).toString(), u"1"_s);
        withholding += headers->value(11).toString() == u"TEVKIFAT"_s;
    }
    QCOMPARE(rows, 300);
    QVERIFY(withholding > 0);
    QVERIFY(persons > 0);
    // Exempt lines are those with zero VAT and an exemption code. The demo data must hold at least
    // one.
    auto zero = runSql(u"SELECT COUNT(*) FROM fatura_alt WHERE KDV = 0 AND ISTISNA_KODU <> ''"_s);
    QVERIFY(zero.ok() && zero->next());
    exempt = zero->value(0).toInt();
    QVERIFY(exempt > 0);

    // The demo user logs in with its own name and password and matches exactly one row.
    auto users = UserQuery::open(Database::Baglanti(), demo::demoUserName(), demo::demoUserPassword());
    QVERIFY(users.ok());
    QCOMPARE(users->rowCount(), 1);
    auto params = ParameterRecord::load(Database::Baglanti());
    QVERIFY(params.ok());
    // The demo parameter row fills every field the sending path requires, and its tax number
    // passes the VKN check.
    QVERIFY(params
                ->require({u"E_KULLANICIKODU"_s, u"E_KULLANICIADI"_s, u"E_PAROLA"_s, u"E_FIRMA_ADI"_s,
                           u"E_VERGI_N"_s, u"E_UBL_VERSIYON"_s, u"E_PARABIRIMI"_s})
                .ok());
    QVERIFY(isValidVkn(params->text(u"E_VERGI_N"_s)));
    for (const demo::Buyer &b : demo::buyers())
        QVERIFY2(b.isPerson() ? isValidTckn(b.tckn) : isValidVkn(b.vkn), qPrintable(b.name));
}

void TestData::namedLocksArePerDatabase()
{
    // Two sessions on one database exclude each other; a session on another database of the same
    // server is not held back by the same invoice key.
    const QString sameDb = u"lock_same"_s;
    // A second session on the same database as the default connection.
    QVERIFY(Database::connect(m_db.settings(), sameDb).ok());
    TestDatabase other(u"data_other"_s);
    QVERIFY(other.create().ok()); // connects `Baglanti` to the other database
    const QString otherDb = u"lock_other"_s;
    QVERIFY(Database::connect(other.settings(), otherDb).ok());
    // Moves the default connection back to m_db after other.create() pointed it elsewhere.
    QVERIFY(Database::connect(m_db.settings()).ok());

    RowLock mine, theirs, elsewhere;
    // The default session takes the lock on key E-1.
    auto taken = RowLock::tryTake(u"E-1"_s, Database::Baglanti(), mine);
    QVERIFY(taken.ok() && taken.value() == RowLock::Outcome::Taken);
    auto refused = RowLock::tryTake(u"E-1"_s, Database::Baglanti(sameDb), theirs);
    // The second session on the same database is refused while the first holds the key.
    QVERIFY(refused.ok() && refused.value() == RowLock::Outcome::HeldElsewhere);
    auto free = RowLock::tryTake(u"E-1"_s, Database::Baglanti(otherDb), elsewhere);
    // The same key is free on the other database, so the lock name is scoped to the database.
    QVERIFY(free.ok() && free.value() == RowLock::Outcome::Taken);
    // Only the locks that were taken are released. theirs never got its lock.
    mine.release();
    elsewhere.release();
    // Both extra connections are closed, and the default connection is left on m_db for the next
    // test.
    Database::disconnect(sameDb);
    Database::disconnect(otherDb);
}

QTEST_GUILESS_MAIN(TestData)
#include "tst_data.moc"
