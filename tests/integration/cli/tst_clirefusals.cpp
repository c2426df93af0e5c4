// efatura-cli's refusals: what is wrong is named, with exit code 2, before anything is asked of the
// integrator; and the one warning about a settings file others can read.
#include "TestCli.h"
#include "TestDatabase.h"
#include "TestSandbox.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;
using namespace efatura;
using efatura::test::CliRun;
using efatura::test::TestDatabase;
using efatura::test::TestSandbox;

namespace {

// A well-formed invoice key. Rows that pass it are refused for some other argument, not for the
// key.
const QString kUuid = u"6F1C2A4E-1111-4C3B-9D2E-0A1B2C3D4E5F"_s;

} // namespace

// Each test runs efatura-cli as its own process against a settings file in m_dir, the m_db
// database and the sandbox. Afterwards it reads the exit code, stderr and stdout, and the calls
// the sandbox recorded.
class TestCliRefusals : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void refusals_data();
    void refusals();
    void readableSettingsWarnedOnce();
    void failedQueueListingPrintsNoCount();

private:
    // Returns the path of the written file, or an empty string if saving or setting the
    // permissions failed. Callers check for the empty string with QVERIFY.
    QString writeSettings(const QString &name, QFileDevice::Permissions permissions);
    // Inserts one parametreler row holding the sandbox's demo credentials. init() empties the
    // tables, so each test that needs the row calls this again.
    void fillParameters();

    TestDatabase m_db{u"clirefusals"_s};
    TestSandbox m_sandbox;
    // Holds every settings file and the "out" target path of the refusal rows. A refused command
    // must never create anything there.
    QTemporaryDir m_dir;
    // Path of the owner-only settings file written once in initTestCase. Every test except the
    // readable-file checks uses it.
    QString m_settings;
};

QString TestCliRefusals::writeSettings(const QString &name, QFileDevice::Permissions permissions)
{
    Settings s = m_sandbox.settings();
    s.database = m_db.settings();
    s.paths.programFolder = m_dir.filePath(u"program"_s);
    s.update.enabled = false;
    const QString path = m_dir.filePath(name);
    // The permissions are only set once the save has succeeded. Either failure leaves the caller
    // an empty path.
    if (!s.save(path).ok() || !QFile::setPermissions(path, permissions))
        return QString();
    return path;
}

void TestCliRefusals::fillParameters()
{
    const auto c = TestSandbox::demoCredentials();
    QVERIFY(TestDatabase::exec(u"INSERT INTO parametreler (E_KULLANICIKODU, E_KULLANICIADI, E_PAROLA) "
                               u"VALUES (:k, :u, :p)"_s,
                               {{u":k"_s, c.CorporateCode}, {u":u"_s, c.LoginName}, {u":p"_s, c.Password}})
                .ok());
}

void TestCliRefusals::initTestCase()
{
    // Skips the whole test case, not just one test, when no database is reachable.
    if (!TestDatabase::available())
        QSKIP("needs the database that scripts/test starts");
    QVERIFY(m_db.create().ok());
    QVERIFY2(m_sandbox.start(), qPrintable(m_sandbox.errorString()));
    // Owner read and write only, so runs with this file never get the readable-settings warning in
    // their stderr.
    m_settings = writeSettings(u"efatura.ini"_s, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QVERIFY(!m_settings.isEmpty());
}

void TestCliRefusals::init()
{
    // Every test and data row starts with empty tables, no injected faults and no recorded calls.
    // The call count checked in refusals() therefore covers only that one run.
    QVERIFY(m_db.clear().ok());
    m_sandbox.clearFaults();
    m_sandbox.clearCalls();
}

void TestCliRefusals::refusals_data()
{
    QTest::addColumn<QString>("parameters"); // "none": no row; "no-account": a row without the account
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");

    // The start is in Turkish dotted form and the end is ISO. The expected message shows both as
    // dd.MM.yyyy, so 2024-03-05 appears as 05.03.2024: both forms are read as dates before they
    // are compared.
    const QStringList reversed{u"--from"_s, u"10.03.2024"_s, u"--to"_s, u"2024-03-05"_s};
    const QString backwards = u"Başlangıç tarihi (10.03.2024) bitiş tarihinden (05.03.2024) sonra"_s;
    const QString full = u"full"_s;
    QTest::newRow("queue, range reversed") << full << QStringList{u"queue"_s} + reversed << backwards;
    QTest::newRow("send, range reversed")
        << full << QStringList{u"send"_s, u"--all"_s} + reversed << backwards;
    QTest::newRow("sent, range reversed")
        << full << QStringList{u"sent"_s, u"--kind"_s, u"efatura"_s} + reversed << backwards;
    QTest::newRow("incoming, range reversed") << full << QStringList{u"incoming"_s} + reversed << backwards;
    QTest::newRow("export, range reversed")
        << full << QStringList{u"export"_s, u"incoming"_s, u"--out"_s, u"OUT"_s} + reversed << backwards;
    // A negative cancel amount is refused, and the message repeats the argument as given.
    QTest::newRow("cancel, negative amount")
        << full << QStringList{u"cancel"_s, u"earsiv"_s, kUuid, u"--amount"_s, u"-18.00"_s}
        << u"İptal tutarı eksi olamaz: -18.00"_s;
    // --amount is only accepted with an earsiv cancel. With efatura the command answers with its
    // usage text.
    QTest::newRow("cancel, amount for an e-Fatura")
        << full << QStringList{u"cancel"_s, u"efatura"_s, kUuid, u"--amount"_s, u"18.00"_s}
        << u"Kullanım: efatura-cli cancel"_s;
    // The whole argument is the date, or it is no date at all.
    QTest::newRow("queue, date with more after it")
        << full
        << QStringList{u"queue"_s, u"--from"_s, u"2024-03-01'; DROP TABLE e_fatura; --"_s, u"--to"_s,
                       u"2024-03-05"_s}
        << u"Geçersiz tarih: 2024-03-01'; DROP TABLE e_fatura; --"_s;
    // A time after the date makes the whole argument invalid, even though it starts with a valid
    // date.
    QTest::newRow("send, date with a time")
        << full
        << QStringList{u"send"_s, u"--all"_s, u"--from"_s, u"2024-03-01"_s, u"--to"_s, u"2024-03-05T10:00"_s}
        << u"Geçersiz tarih: 2024-03-05T10:00"_s;
    QTest::newRow("incoming, Turkish date with more after it")
        << full << QStringList{u"incoming"_s, u"--from"_s, u"01.03.2024x"_s, u"--to"_s, u"05.03.2024"_s}
        << u"Geçersiz tarih: 01.03.2024x"_s;
    // A minus would vanish from the words, or the whole amount round to nothing.
    QTest::newRow("amount in words, a negative amount")
        << full << QStringList{u"amount-in-words"_s, u"--"_s, u"-0.005"_s} << u"Eksi tutar"_s;
    // "--" ends option parsing, so the negative number reaches the command as a value instead of
    // being taken for an option.
    QTest::newRow("amount in words, a negative whole amount")
        << full << QStringList{u"amount-in-words"_s, u"--"_s, u"-18"_s} << u"Eksi tutar"_s;
    // A path-like argument is refused as an invoice key before it can be used anywhere.
    QTest::newRow("cancel, not a UUID")
        << full << QStringList{u"cancel"_s, u"efatura"_s, u"../YOK"_s} << u"Geçersiz fatura kimliği"_s;

    // Every command that needs the parameter record names it when it is missing, rather than blaming
    // the integrator for a ticket it could not grant.
    const QString noRecord = u"Parametreler tablosunda kayıt yok"_s;
    // A valid, ordered ISO range, so these rows are refused only for the missing parameter row.
    const QStringList range{u"--from"_s, u"2024-03-01"_s, u"--to"_s, u"2024-03-05"_s};
    const QList<QStringList> needRecord{
        {u"ticket"_s},
        {u"check-buyer"_s, u"1234567890"_s},
        QStringList{u"sent"_s, u"--kind"_s, u"earsiv"_s} + range,
        {u"get"_s, u"pdf"_s, kUuid, u"--out"_s, u"OUT/x.pdf"_s, u"--kind"_s, u"earsiv"_s},
        {u"cancel"_s, u"earsiv"_s, kUuid},
        QStringList{u"queue"_s} + range,
        QStringList{u"send"_s, u"--all"_s} + range,
        QStringList{u"incoming"_s} + range,
        {u"accept"_s, kUuid},
        {u"reject"_s, kUuid},
        {u"export"_s, u"sent"_s, u"--out"_s, u"OUT"_s},
        {u"pdf"_s, kUuid, u"--out"_s, u"OUT"_s, u"--kind"_s, u"earsiv"_s},
        {u"mail"_s, kUuid, u"--kind"_s, u"earsiv"_s, u"--to"_s, u"a@b.com.tr"_s},
        {u"build-document"_s, u"1"_s},
    };
    // Row names take the command word, for example "no parameter record: ticket". Each command
    // appears once in needRecord, so the names are unique.
    for (const QStringList &args : needRecord)
        QTest::addRow("no parameter record: %s", qPrintable(args.first())) << u"none"_s << args << noRecord;
    // A row exists but E_KULLANICIKODU is empty. The message names the field's label and its
    // column.
    QTest::newRow("no integrator account")
        << u"no-account"_s << QStringList{u"ticket"_s} << u"\"Kullanıcı Kodu\" (E_KULLANICIKODU) boş"_s;
}

void TestCliRefusals::refusals()
{
    QFETCH(QString, parameters);
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    if (parameters == u"full"_s)
        fillParameters();
    else if (parameters == u"no-account"_s)
        QVERIFY(TestDatabase::exec(u"INSERT INTO parametreler (E_FIRMA_ADI) VALUES ('Firma')"_s).ok());
    // Case-sensitive substring replace: "OUT" becomes <dir>/out and "OUT/x.pdf" becomes
    // <dir>/out/x.pdf, while the lower-case "--out" is left alone.
    args.replaceInStrings(u"OUT"_s, m_dir.filePath(u"out"_s));

    const CliRun r = test::runCli(m_settings, args);
    const QString err = QString::fromUtf8(r.err);
    // Exit code 2 marks a refusal. On failure the real code and stderr are printed.
    QVERIFY2(r.code == 2, qPrintable(u"exit %1: %2"_s.arg(r.code).arg(err)));
    QVERIFY2(err.contains(message), qPrintable(err));
    QVERIFY2(!err.contains(u"Onay"_s), qPrintable(err));
    // A refusal writes nothing to stdout, so scripts reading the output get no partial result.
    QVERIFY(r.out.isEmpty());
    // Refused before the integrator was asked anything.
    QCOMPARE(m_sandbox.calls().size(), 0);
    // Not even the output directory may be created by a refused command.
    QVERIFY(!QFile::exists(m_dir.filePath(u"out"_s)));
}

void TestCliRefusals::readableSettingsWarnedOnce()
{
    fillParameters();
    // Group and others can read this file, and it holds the integrator password written by
    // writeSettings.
    const QString readable =
        writeSettings(u"acik.ini"_s, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                         QFileDevice::ReadGroup | QFileDevice::ReadOther);
    QVERIFY(!readable.isEmpty());
    const CliRun warned = test::runCli(readable, {u"ticket"_s});
    QCOMPARE(warned.code, 0);
    const QString err = QString::fromUtf8(warned.err);
    // The chmod 600 hint names the file and appears exactly once, even though the command ran to
    // success.
    QCOMPARE(err.count(u"chmod 600 "_s + readable), 1);
    // The warning is the first thing on stderr.
    QVERIFY2(err.startsWith(u"Uyarı: "_s + readable), qPrintable(err));

    // Owner-only, or without a password in it, there is nothing to say.
    QVERIFY(test::runCli(m_settings, {u"ticket"_s}).err.isEmpty());
    const QString noPassword = m_dir.filePath(u"parolasiz.ini"_s);
    QFile f(noPassword);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Only an update section, so the file holds no password even though others can read it.
    f.write("[update]\nenabled = false\n");
    f.close();
    QVERIFY(QFile::setPermissions(noPassword, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ReadGroup | QFileDevice::ReadOther));
    const CliRun quiet = test::runCli(noPassword, {u"settings"_s});
    QCOMPARE(quiet.code, 0);
    QVERIFY2(quiet.err.isEmpty(), quiet.err.constData());

    // A file named on the command line that is not there is an error naming it, whatever the command.
    const QString missing = m_dir.filePath(u"yok/efatura.ini"_s);
    // The settings command and a command that needs the database give the same refusal.
    for (const QStringList &args : {QStringList{u"settings"_s}, QStringList{u"ticket"_s}}) {
        const CliRun r = test::runCli(missing, args);
        QCOMPARE(r.code, 2);
        QVERIFY2(QString::fromUtf8(r.err).contains(u"Ayar dosyası bulunamadı: "_s + missing),
                 r.err.constData());
        QVERIFY(r.out.isEmpty());
    }
}

void TestCliRefusals::failedQueueListingPrintsNoCount()
{
    fillParameters();
    const QDate day(2024, 3, 5);
    // One row with DURUM_KODU '1', dated inside the range queried below, so the queue listing has
    // a row to work on.
    QVERIFY(TestDatabase::exec(u"INSERT INTO e_fatura (E_ID, BELGENO, TARIH, DURUM_KODU, VKN) "
                               u"VALUES ('Q-1', 'BLG-1', :t, '1', '1234567890')"_s,
                               {{u":t"_s, day}})
                .ok());
    // CheckCustomerTaxIdbyDate answers with an error result carrying this message and code 3001.
    QVERIFY(m_sandbox.injectFault(u"CheckCustomerTaxIdbyDate"_s, TestSandbox::Fault::ErrorResult, 0, 0,
                                  u"Sorgu servisi kapalı"_s, 3001));
    const CliRun r =
        test::runCli(m_settings, {u"queue"_s, u"--from"_s, u"2024-03-01"_s, u"--to"_s, u"2024-03-31"_s});
    // Exit code 1, not 2: the command was accepted and failed while working.
    QCOMPARE(r.code, 1);
    QVERIFY2(QString::fromUtf8(r.err).contains(u"Sorgu servisi kapalı"_s), r.err.constData());
    // No " fatura" count line reaches stdout once the listing has failed.
    QVERIFY2(!QString::fromUtf8(r.out).contains(u" fatura"_s), r.out.constData());
}

QTEST_GUILESS_MAIN(TestCliRefusals)
#include "tst_clirefusals.moc"
