// The incoming invoices against the sandbox and the database: listing, accept once (with the archive),
// reject, view, and two workstations accepting the same document.
#include "TestAwait.h"
#include "TestDatabase.h"
#include "TestSandbox.h"
#include "common/Files.h"
#include "data/DataModule1.h"
#include "data/Database.h"
#include "workflows/ArchiveManifest.h"
#include "workflows/IncomingInvoices.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;
using namespace efatura;
using efatura::test::await;
using efatura::test::TestDatabase;
using efatura::test::TestSandbox;

namespace {

// Counts the rows of gelen_uid whose GELEN_UID equals uid, through a bound :u parameter, so a
// quote in the value travels as data. Returns -1 when runSql yields nothing or the query has no
// row. A database failure therefore never reads as the 0 or 1 that the tests compare against.
int acceptedRows(const QString &uid, const QSqlDatabase &db = Database::Baglanti())
{
    auto q = runSql(u"SELECT COUNT(*) FROM gelen_uid WHERE GELEN_UID = :u"_s, {{u":u"_s, uid}}, db);
    // The check on q comes first, so next() is never called on an empty result; the first column
    // is the COUNT(*) value.
    return q && q->next() ? q->value(0).toInt() : -1;
}

// Reads the whole file, or returns an empty array when it cannot be opened. A missing archive file
// therefore compares unequal to any non-empty served XML.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The manifest's lines, as "<sha256>  <path>".
QStringList manifestLines(const QString &folder)
{
    // A missing manifest reads as empty bytes, which split() turns into one empty piece that the
    // loop skips. The tests rely on that when they expect isEmpty() after a failed archive.
    QStringList lines;
    // Splitting on '\n' leaves an empty last piece when the file ends in a newline; skipping empty
    // pieces keeps the count at one per entry.
    for (const QByteArray &line : readFile(joinPath(folder, kManifestName)).split('\n'))
        if (!line.isEmpty())
            lines.append(QString::fromUtf8(line));
    return lines;
}

// `sha256sum -c --strict` in the folder: its exit code and what it said.
QPair<int, QString> sha256sumCheck(const QString &folder)
{
    // Runs the external sha256sum tool on the manifest. Exit code 0 means every listed file exists
    // with the listed hash; --strict also fails on lines that are not well formed.
    QProcess p;
    // The manifest holds paths relative to the archive folder, such as 2023/06/gelen/<uid>.xml, so
    // the check must run from inside that folder.
    p.setWorkingDirectory(folder);
    p.start(u"sha256sum"_s, {u"-c"_s, u"--strict"_s, kManifestName});
    // After one minute without the process ending, -1 is returned with a message of its own, so a
    // hung tool fails the QVERIFY2 check instead of blocking the run.
    if (!p.waitForFinished(60000))
        return {-1, u"sha256sum did not finish"_s};
    // stdout and stderr are joined so that a failed QVERIFY2 shows which file sha256sum found
    // missing or changed.
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError())};
}

// The files of the folder, hidden ones too, but the manifest.
QStringList filesIn(const QString &folder)
{
    QStringList files;
    // Hidden files are included so that a leftover dot-file from an interrupted write still shows
    // up. Subdirectories lets the walk reach the year/month/gelen tree; a folder that does not
    // exist yields no entries.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        // The relative form, for example 2023/06/gelen/<uid>.xml, is what the tests compare and
        // what the manifest lines name.
        const QString relative = QDir(folder).relativeFilePath(it.next());
        // Only the manifest at the folder's top level is left out; any other file, a temporary one
        // included, makes the comparison fail.
        if (relative != kManifestName)
            files.append(relative);
    }
    // Sorting makes the result independent of the iterator's order, so a comparison with a literal
    // list is stable.
    files.sort();
    return files;
}

// A document of the demo account, issued in a month nothing else of the sandbox is in.
QJsonObject incomingDoc(const QString &id, const QString &profile = u"TICARIFATURA"_s,
                        const QString &date = u"2023-06-05"_s)
{
    // One line of 2 × 500 at 20 % VAT gives 1000 net plus 200 tax, so 1200 payable; the listing
    // test checks those two sums. The supplier and issue time stay fixed, and only id, profile and
    // date vary between callers.
    return {{u"id"_s, id},
            {u"profileId"_s, profile},
            {u"issueDate"_s, date},
            {u"issueTime"_s, u"09:07:00"_s},
            {u"supplier"_s,
             QJsonObject{{u"id"_s, u"3880426915"_s}, {u"name"_s, u"Güneş Oto Yedek Parça A.Ş."_s}}},
            {u"lines"_s, QJsonArray{QJsonObject{{u"name"_s, u"Fren balatası"_s},
                                                {u"quantity"_s, 2},
                                                {u"unitPrice"_s, 500},
                                                {u"vatPercent"_s, 20}}}}};
}

} // namespace

// Registers Fault with the meta-type system so it can be a QTest data column and be read back with
// QFETCH.
Q_DECLARE_METATYPE(efatura::test::TestSandbox::Fault)

class TestIncoming : public QObject {
    Q_OBJECT

private slots:
    // initTestCase runs once before all slots and init runs before each one, so every test starts
    // from the same database, sandbox and folders.
    void initTestCase();
    void init();

    void listing();
    void listingReusesTheTicket();
    void listingErrorAnswer();
    void listingNeedsATicket();
    void listingWithAnUnreadableAmount();
    // Each *_data slot fills the rows that its slot of the same name is run once for.
    void listingInParts_data();
    void listingInParts();

    void acceptFirstTime();
    void acceptSecondTimeWithoutCall();
    void acceptRefusedByTheService();
    void acceptArchiveFailsThenFetchedAgain();
    void acceptAgainFindsTheKeptXml_data();
    void acceptAgainFindsTheKeptXml();
    void acceptXmlWithoutIssueDate();
    void acceptKeepsNonUtf8Bytes();
    void acceptTwoWorkstations();
    void acceptAnswerLost_data();
    void acceptAnswerLost();
    void settleCompletesAcceptances();

    void rejectAnswerLost_data();
    void rejectAnswerLost();
    void rejectWritesTheServiceLine();
    void rejectSendsTheReason_data();
    void rejectSendsTheReason();

    void viewWritesThePdfOnce();
    void viewErrorAnswers_data();
    void viewErrorAnswers();

private:
    // Built anew on each call from m_dir, so repeated calls inside one test give the same paths.
    IncomingOptions options() const;
    // Builds a fresh ticket cache on each call; a test that counts ticket requests must keep one
    // instance itself.
    integrator::TicketCache cache() const;

    // The database under test; m_db.clear() empties it before each slot.
    TestDatabase m_db{u"incoming"_s};
    TestSandbox m_sandbox;
    // Holds the arsiv, eski and program folders of every test; the temporary directory goes away
    // with the test object.
    QTemporaryDir m_dir;
};

void TestIncoming::initTestCase()
{
    // Without the database the whole class is skipped rather than failed.
    if (!TestDatabase::available())
        QSKIP("needs the database that scripts/test starts");
    const Status created = m_db.create();
    // The error text is built only when the status failed, so error() is read on a failed status
    // only.
    QVERIFY2(created.ok(), qPrintable(created.ok() ? QString() : created.error().fullText()));
    QVERIFY2(m_sandbox.start(), qPrintable(m_sandbox.errorString()));
    DataModule1 &dm = DataModule1::instance();
    // The shared DataModule1 singleton is pointed at the sandbox, so workflow code that reads
    // these settings reaches the sandbox, not a real service.
    dm.settings = m_sandbox.settings();
    const auto c = TestSandbox::demoCredentials();
    // The demo account's three credential values are stored under the keys read from sqlbilgiler,
    // matching what cache() passes to TicketCache.
    dm.sqlbilgiler.set(u"E_KULLANICIKODU"_s, c.CorporateCode);
    dm.sqlbilgiler.set(u"E_KULLANICIADI"_s, c.LoginName);
    dm.sqlbilgiler.set(u"E_PAROLA"_s, c.Password);
    // Ends with '/' and lies under m_dir, the same program folder that options().tempFolder uses.
    dm.inianayol = m_dir.filePath(u"program"_s) + u'/';
}

void TestIncoming::init()
{
    // The database is emptied first, so acceptedRows starts at 0 for every uid.
    QVERIFY(m_db.clear().ok());
    // Reset first and then faults and call log cleared, so no injected fault or recorded call
    // carries over from a previous slot.
    QVERIFY(m_sandbox.resetToDemo());
    m_sandbox.clearFaults();
    m_sandbox.clearCalls();
    // The three folders are removed so that each slot can tell what its own run wrote: an archive,
    // the old archive folder or temporary files.
    QDir(m_dir.filePath(u"arsiv"_s)).removeRecursively();
    QDir(m_dir.filePath(u"eski"_s)).removeRecursively();
    QDir(m_dir.filePath(u"program"_s)).removeRecursively();
}

IncomingOptions TestIncoming::options() const
{
    IncomingOptions o;
    // Left uncreated; acceptRefusedByTheService takes its absence afterwards as proof that nothing
    // was written.
    o.archiveFolder = m_dir.filePath(u"arsiv/firma"_s); // not there yet
    // A nested path under eski; acceptFirstTime checks it never appears, and
    // acceptAgainFindsTheKeptXml writes an XML there by hand.
    o.oldArchiveFolder = m_dir.filePath(u"eski/EFATURA/ZELMAR/GELEN/GELENFATURALAR"_s);
    o.tempFolder = m_dir.filePath(u"program/Temp"_s);
    // No wait before archiving, which keeps the slots fast.
    o.archiveWaitMs = 0;
    // Up to 20000 ms of waiting, polled every 20 ms (about 1000 tries), comfortably more than the
    // 700 ms of latency that acceptTwoWorkstations injects while one side holds the lock.
    o.lockWaitMs = 20000;
    o.lockPollMs = 20;
    return o;
}

integrator::TicketCache TestIncoming::cache() const
{
    // Each TicketCache shares the sandbox's client and the demo credentials.
    return integrator::TicketCache(m_sandbox.client(), TestSandbox::demoCredentials());
}

void TestIncoming::listing()
{
    // A second document with an 11-digit supplier id and a 600-character name, so the listing's
    // width limit on Partyname can be checked.
    QJsonObject wide = incomingDoc(u"GLN2023000000501"_s);
    wide.insert(u"supplier"_s, QJsonObject{{u"id"_s, u"12345678901"_s}, {u"name"_s, QString(600, u'Ş')}});
    wide.insert(u"issueDate"_s, u"2023-06-30"_s); // the end day, asked for at 00:00:00
    wide.insert(u"issueTime"_s, u"23:05:09"_s);
    // The addIncoming calls return the document's UUID, or an empty string when the sandbox
    // refused it.
    const QString uid1 = m_sandbox.addIncoming(incomingDoc(u"GLN2023000000500"_s));
    const QString uid2 = m_sandbox.addIncoming(wide);
    QVERIFY(!uid1.isEmpty() && !uid2.isEmpty());
    // Dated 1 July, one day past the range asked for, so it must not appear; that is why the row
    // count is 2.
    QVERIFY(!m_sandbox.addIncoming(incomingDoc(u"GLN2023000000502"_s, u"TICARIFATURA"_s, u"2023-07-01"_s))
                 .isEmpty());

    const auto listing =
        await(listIncoming(cache(), QDate(2023, 6, 1), QDate(2023, 6, 30), options().tempFolder));
    QVERIFY2(listing.ok(), qPrintable(listing.ok() ? QString() : listing.error().fullText()));
    QVERIFY(listing->listed);
    QVERIFY(QFileInfo(options().tempFolder).isDir());
    const MemTable &t = listing->table;
    // Rows are found by UID, not by position, because the listing's row order is not asserted
    // here.
    QCOMPARE(t.rowCount(), 2);
    const int a = t.find(u"UID"_s, uid1);
    const int b = t.find(u"UID"_s, uid2);
    QVERIFY(a >= 0 && b >= 0);
    QCOMPARE(t.text(a, u"BELGENO"_s), u"GLN2023000000500"_s);
    QCOMPARE(t.text(a, u"E_ID"_s), u"GLN2023000000500"_s);
    // Issue date and time are joined and shown as dd.MM.yyyy HH:mm:ss: 2023-06-05 with 09:07:00
    // becomes 05.06.2023 09:07:00.
    QCOMPARE(t.text(a, u"Issuedate"_s), u"05.06.2023 09:07:00"_s);
    QCOMPARE(t.text(a, u"SENARYO"_s), u"TICARIFATURA"_s);
    QCOMPARE(t.text(a, u"Partyname"_s), u"Güneş Oto Yedek Parça A.Ş."_s);
    // The sums come from incomingDoc's single line: 1000 net and 200 tax give 1200 payable.
    QCOMPARE(t.real(a, u"Payableamount"_s), 1200.0);
    QCOMPARE(t.real(a, u"TaxTotalAmount"_s), 200.0);
    QCOMPARE(t.text(b, u"Issuedate"_s), u"30.06.2023 23:05:09"_s);
    // The 600-character name arrives cut down to 500 characters.
    QCOMPARE(t.text(b, u"Partyname"_s).size(), 500);

    const QJsonArray calls = m_sandbox.calls();
    // The last recorded call is the listing itself, since any ticket request comes before it.
    const QJsonObject params = calls.last().toObject().value(u"parameters"_s).toObject();
    QCOMPARE(params.value(u"StartDate"_s).toString(), u"2023-06-01T00:00:00"_s);
    // The end date is sent at 00:00:00, yet the document issued at 23:05:09 on that day was listed
    // above.
    QCOMPARE(params.value(u"EndDate"_s).toString(), u"2023-06-30T00:00:00"_s);
    QCOMPARE(params.value(u"CorporateCode"_s).toString(), TestSandbox::demoCredentials().CorporateCode);

    // A range with nothing in it is an empty list, not an error.
    const auto empty = await(listIncoming(cache(), QDate(2001, 1, 1), QDate(2001, 1, 31), QString()));
    // With an empty temp folder argument the listing still succeeds.
    QVERIFY(empty.ok() && empty->listed);
    QCOMPARE(empty->table.rowCount(), 0);
}

void TestIncoming::listingReusesTheTicket()
{
    // One cache kept across all three listings, so the ticket it gets first is reused.
    const integrator::TicketCache kept = cache();
    for (int i = 0; i < 3; ++i) {
        const auto listing =
            await(listIncoming(kept, QDate::currentDate().addDays(-20), QDate::currentDate(), {}));
        QVERIFY(listing.ok() && listing->listed);
        // The range of the last 20 days is relative to today, which the demo data is placed
        // around.
        QCOMPARE(listing->table.rowCount(), 4); // the demo's incoming invoices
    }
    // Three listings but one ticket request prove that the ticket is cached.
    QCOMPARE(m_sandbox.calls(u"GetFormsAuthenticationTicket"_s).size(), 1);

    // An expired ticket is renewed once, and the listing still comes.
    QVERIFY(m_sandbox.expireTickets());
    const auto after = await(listIncoming(kept, QDate::currentDate().addDays(-20), QDate::currentDate(), {}));
    QVERIFY(after.ok() && after->listed);
    // The expired ticket costs exactly one more request, making two in total, and the listing
    // still succeeds.
    QCOMPARE(m_sandbox.calls(u"GetFormsAuthenticationTicket"_s).size(), 2);
}

void TestIncoming::listingErrorAnswer()
{
    const auto before = await(listIncoming(cache(), QDate(2023, 6, 1), QDate(2023, 6, 30), {}));
    // A successful listing first, so the faults below are compared against a working state.
    QVERIFY(before.ok() && before->listed);

    // An error result: not listed, with the service's words; the caller keeps the list it has.
    QVERIFY(m_sandbox.injectFault(u"GetIncomingInvoicesByIssueDate"_s, TestSandbox::Fault::ErrorResult, 1, 0,
                                  u"Liste şu an verilemiyor"_s, 4711));
    const auto refused = await(listIncoming(cache(), QDate(2023, 6, 1), QDate(2023, 6, 30), {}));
    // An ErrorResult answer is a successful Result with listed false, carrying the service's
    // description and code (4711 here). The SoapFault below is a failed Result instead.
    QVERIFY(refused.ok());
    QVERIFY(!refused->listed);
    QCOMPARE(refused->description, u"Liste şu an verilemiyor"_s);
    QCOMPARE(refused->errorCode, 4711);

    // A fault is an error of the listing: the caller keeps the list it has.
    QVERIFY(m_sandbox.injectFault(u"GetIncomingInvoicesByIssueDate"_s, TestSandbox::Fault::SoapFault, 1, 0,
                                  u"Servis bakımda"_s));
    const auto faulted = await(listIncoming(cache(), QDate(2023, 6, 1), QDate(2023, 6, 30), {}));
    // A SOAP fault comes back as a failed Result whose full text includes the fault message.
    QVERIFY(!faulted.ok());
    QVERIFY(faulted.error().fullText().contains(u"Servis bakımda"_s));
}

void TestIncoming::listingNeedsATicket()
{
    integrator::Credentials wrong = TestSandbox::demoCredentials();
    // A wrong password means no ticket can be obtained, so the listing fails before any listing
    // call.
    wrong.Password = u"yanlış"_s;
    const auto listing = await(listIncoming(integrator::TicketCache(m_sandbox.client(), wrong),
                                            QDate(2023, 6, 1), QDate(2023, 6, 30), {}));
    QVERIFY(!listing.ok());
    // isNoTicket classifies the error, and the user-facing message is compared word for word.
    QVERIFY(integrator::isNoTicket(listing.error()));
    QCOMPARE(listing.error().message, u"Entegratör Firmadan Onay Bileti Alınamadı"_s);
}

void TestIncoming::listingWithAnUnreadableAmount()
{
    // A valid document in the same month, so the failure below is caused by the bad amount alone.
    QVERIFY(!m_sandbox.addIncoming(incomingDoc(u"GLN2023000000540"_s)).isEmpty());
    QString xml = QString::fromUtf8(m_sandbox.sampleInvoice(
        u"efatura"_s, u"3880426915"_s, u"GLN2023000000541"_s, QString(), QDate(2023, 6, 7)));
    // Captures the opening tag with any attributes and the closing tag, so only the text between
    // them is replaced.
    static const QRegularExpression payable(u"(<cbc:PayableAmount[^>]*>)[^<]*(</cbc:PayableAmount>)"_s);
    const QRegularExpressionMatch m = payable.match(xml);
    QVERIFY(m.hasMatch());
    // Only the first PayableAmount is rewritten, to 1,180.00 with a thousands comma that the
    // listing cannot read as a number.
    xml.replace(m.capturedStart(), m.capturedLength(), m.captured(1) + u"1,180.00"_s + m.captured(2));
    QVERIFY(!m_sandbox.addIncoming({{u"xml"_s, xml}}).isEmpty());

    const auto listing = await(listIncoming(cache(), QDate(2023, 6, 1), QDate(2023, 6, 30), {}));
    // One unreadable amount fails the whole listing rather than dropping that row, and the message
    // names both the document number and the raw text.
    QVERIFY(!listing.ok());
    QVERIFY2(listing.error().message.contains(u"GLN2023000000541"_s), qPrintable(listing.error().message));
    QVERIFY(listing.error().message.contains(u"1,180.00"_s));
}

void TestIncoming::listingInParts_data()
{
    // 200 KB cannot hold the month in one answer but can hold it in parts; 8 KB cannot hold even
    // one day's 30 invoices.
    QTest::addColumn<int>("limitKB"); // the client's answer limit
    QTest::addColumn<bool>("whole");  // false: a single day is still too large
    QTest::newRow("a month in parts") << 200 << true;
    QTest::newRow("one day too large") << 8 << false;
}

// A month of 900 invoices (30 a day), made up by the sandbox, through a client whose answer limit is
// smaller than the month's answer: the same list as one answer gives, from several calls.
void TestIncoming::listingInParts()
{
    QFETCH(int, limitKB);
    QFETCH(bool, whole);
    // The sandbox generates 900 invoices spread over June, 30 a day.
    QVERIFY(m_sandbox.seed(
        QJsonObject{{u"generatedIncoming"_s,
                     QJsonArray{QJsonObject{
                         {u"from"_s, u"2023-06-01"_s}, {u"to"_s, u"2023-06-30"_s}, {u"count"_s, 900}}}}}));
    const QDate from(2023, 6, 1), to(2023, 6, 30);
    // The reference listing goes through the default client, whose limit holds the whole month in
    // one answer.
    const auto oneAnswer = await(listIncoming(cache(), from, to, {}));
    QVERIFY(oneAnswer.ok() && oneAnswer->listed);
    QCOMPARE(oneAnswer->table.rowCount(), 900);
    // The call log is cleared so that only the limited client's calls are counted below.
    m_sandbox.clearCalls();

    integrator::IntegrationClient::Config config = m_sandbox.client().config();
    // The limit is given in bytes: for the 8 KB row that is 8 × 1024 = 8192.
    config.maxAnswerBytes = qint64(limitKB) * 1024;
    const integrator::TicketCache small(integrator::IntegrationClient(config),
                                        TestSandbox::demoCredentials());
    int reports = 0;
    const auto parts =
        await(listIncoming(small, from, to, {}, [&reports](const RangeProgress &) { ++reports; }));
    const QJsonArray calls = m_sandbox.calls(u"GetIncomingInvoicesByIssueDate"_s);
    QVERIFY(calls.size() > 2);
    const QJsonObject firstCall = calls.first().toObject().value(u"parameters"_s).toObject();
    // The first call still asks for the whole month, so the listing narrows its range only after
    // an answer over the limit.
    QCOMPARE(firstCall.value(u"StartDate"_s).toString(), u"2023-06-01T00:00:00"_s);
    QCOMPARE(firstCall.value(u"EndDate"_s).toString(), u"2023-06-30T00:00:00"_s);
    if (!whole) {
        QVERIFY(!parts.ok());
        QCOMPARE(
            parts.error().message,
            u"Entegratörün 01.06.2023 tarihli gelen fatura listesi tek başına yanıt sınırını (8 KB) aşıyor; "
            "liste alınamadı. Ayarlardaki [integrator] max_answer_kb değeri büyütülmelidir."_s);
        const QJsonObject last = calls.last().toObject().value(u"parameters"_s).toObject();
        QCOMPARE(last.value(u"StartDate"_s).toString(), u"2023-06-01T00:00:00"_s);
        // The last call asked for 1 June alone: narrowing stops at a single day and then gives up.
        QCOMPARE(last.value(u"EndDate"_s).toString(), u"2023-06-01T00:00:00"_s);
        return;
    }
    QVERIFY2(parts.ok(), qPrintable(parts.ok() ? QString() : parts.error().fullText()));
    QVERIFY(parts->listed);
    const MemTable &a = oneAnswer->table, &b = parts->table;
    QCOMPARE(b.rowCount(), a.rowCount());
    // Cell by cell, so the parts must be joined in the same row order and with the same values as
    // the single answer.
    for (int r = 0; r < a.rowCount(); ++r)
        for (int f = 0; f < a.fieldCount(); ++f)
            QCOMPARE(b.value(r, f), a.value(r, f));
    QVERIFY(reports >= 2);
}

void TestIncoming::acceptFirstTime()
{
    const QString uid = m_sandbox.addIncoming(incomingDoc(u"GLN2023000000510"_s));
    QVERIFY(!uid.isEmpty());
    // The full accept path: the accept call, the gelen_uid row, then fetching and archiving the
    // XML.
    const auto done = await(acceptIncoming(cache(), uid, options()));
    QVERIFY2(done.ok(), qPrintable(done.ok() ? QString() : done.error().fullText()));
    QCOMPARE(done->kind, AcceptOutcome::Kind::Accepted);
    QVERIFY(done->memoLine().isEmpty()); // a clean acceptance adds no line
    // Exactly one row for the uid records the acceptance in the database.
    QCOMPARE(acceptedRows(uid), 1);
    QVERIFY(done->archive);
    QVERIFY(!done->archive->error);
    // parsed is set when the XML could be read, which is needed to get the issue date that picks
    // the folder.
    QVERIFY(done->archive->parsed);
    // In the firm's archive by the document's issue date, with its manifest line; nothing else left.
    const QString folder = options().archiveFolder;
    // The year and month come from the issue date 2023-06-05 that incomingDoc gives.
    const QString relative = u"2023/06/gelen/"_s + uid + u".xml"_s;
    QCOMPARE(done->archive->path, folder + u'/' + relative);
    const QByteArray served = m_sandbox.document(uid).value(u"xml"_s).toString().toUtf8();
    // The archived file holds exactly the bytes the sandbox serves, with no reformatting.
    QCOMPARE(readFile(done->archive->path), served);
    // Manifest line format: hex SHA-256, two spaces, path relative to the archive folder, which is
    // the form sha256sum -c reads.
    QCOMPARE(manifestLines(folder), QStringList{QString::fromLatin1(sha256Hex(served)) + u"  "_s + relative});
    // Nothing but the XML is in the archive, so no temporary file was left behind by the write.
    QCOMPARE(filesIn(folder), QStringList{relative});
    const auto check = sha256sumCheck(folder);
    QVERIFY2(check.first == 0, qPrintable(check.second));
    QVERIFY(!QFileInfo::exists(options().oldArchiveFolder)); // the old folder is never written
    // The sandbox recorded the acceptance on its side as well.
    QCOMPARE(m_sandbox.document(uid).value(u"answer"_s).toString(), u"accepted"_s);
}

void TestIncoming::acceptSecondTimeWithoutCall()
{
    const QString uid = m_sandbox.addIncoming(incomingDoc(u"GLN2023000000511"_s));
    // The first acceptance; its call is then cleared, so the AcceptInvoice count below covers only
    // the repeats.
    QCOMPARE(await(acceptIncoming(cache(), uid, options()))->kind, AcceptOutcome::Kind::Accepted);
    m_sandbox.clearCalls();

    // The row recorded by another workstation counts the same way; the lower-case form is the same UUID.
    for (const QString &asked : {uid, uid.toLower()}) {
        const auto again = await(acceptIncoming(cache(), asked, options()));
        QVERIFY(again.ok());
        QCOMPARE(again->kind, AcceptOutcome::Kind::AlreadyProcessed);
        // Only the exact uid is checked for no fetch; for the lower-case form just the kind is
        // asserted.
        if (asked == uid)
            QVERIFY(!again->archive); // the archive is there: nothing fetched
    }
    // Both repeats were answered from gelen_uid without asking the integrator.
    QCOMPARE(m_sandbox.calls(u"AcceptInvoice"_s).size(), 0);
    QCOMPARE(acceptedRows(uid), 1);

    // Accepting, then rejecting: the rejection is sent (the service decides), gelen_uid keeps its row.
    const auto rejected = await(rejectIncoming(cache(), uid));
    QVERIFY(rejected.ok());
    // After an acceptance the rejection is still sent once, and the gelen_uid row is not removed
    // by it.
    QCOMPARE(m_sandbox.calls(u"RejectInvoice"_s).size(), 1);
    QCOMPARE(acceptedRows(uid), 1);

    // A quote in a UUID is a value like any other.
    QVERIFY(
        TestDatabase::exec(u"INSERT INTO gelen_uid (GELEN_UID) VALUES (:u)"_s, {{u":u"_s, u"AB'CD"_s}}).ok());
    const auto quoted = await(acceptIncoming(cache(), u"AB'CD"_s, options()));
    QVERIFY(quoted.ok());
    QCOMPARE(quoted->kind, AcceptOutcome::Kind::AlreadyProcessed);
}

void TestIncoming::acceptRefusedByTheService()
{
    // The sandbox, like the integrator, refuses to accept a basic-scenario invoice.
    const QString uid = m_sandbox.addIncoming(incomingDoc(u"GLN2023000000512"_s, u"TEMELFATURA"_s));
    // The refusal is a successful Result of kind Refused that carries the service's words as its
    // memo line.
    const auto done = await(acceptIncoming(cache(), uid, options()));
    QVERIFY(done.ok());
    QCOMPARE(done->kind, AcceptOutcome::Kind::Refused);
    QCOMPARE(done->memoLine(), u"Temel faturalar kabul ya da ret edilemez"_s);
    QVERIFY(!done->archive);
    QCOMPARE(acceptedRows(uid), 0);
    // A refused acceptance writes no row and does not even create the archive folder.
    QVERIFY(!QFileInfo::exists(options().archiveFolder));

    // A transport failure of the accept call records nothing either.
    const QString other = m_sandbox.addIncoming(incomingDoc(u"GLN2023000000513"_s));
    // A single HTTP 500 on the accept call.
    QVERIFY(m_sandbox.injectFault(u"AcceptInvoice"_s, TestSandbox::Fault::Http500, 1));
    const auto dropped = await(acceptIncoming(cache(), other, options()));
    // A transport failure is a failed Result, unlike the refusal above, and still writes no row.
    QVERIFY(!dropped.ok());
    QCOMPARE(acceptedRows(other), 0);
}

void TestIncoming::acceptArchiveFailsThenFetchedAgain()
{
    const QString uid = m_sandbox.addIncoming(incomingDoc(u"GLN2023000000514"_s));
    // A single HTTP 500 on the XML fetch, after the acceptance itself has gone through.
    QVERIFY(m_sandbox.injectFault(u"GetInvoiceXML"_s, TestSandbox::Fault::Http500, 1));
    const auto done = await(acceptIncoming(cache(), uid, options()));
    QVERIFY(done.ok());
    QCOMPARE(done->kind, AcceptOutcome::Kind::Accepted); // the acceptance stands
    QCOMPARE(acceptedRows(uid), 1);
    // The acceptance and its row stand; only the archive part failed, and the memo line says so.
    QVERIFY(done->archive && done->archive->error);
    QVERIFY(done->memoLine().contains(u"kabul edildi ancak XML arşivlenemedi"_s));
    // A failed fetch leaves neither a manifest line nor a file.
    QVERIFY(manifestLines(options().archiveFolder).isEmpty());
    QVERIFY(filesIn(options().archiveFolder).isEmpty());

    // "KABUL ET" again: already processed, no second acceptance, and the missing XML is fetched.
    m_sandbox.clearCalls();
    const auto again = await(acceptIncoming(cache(), uid, options()));
    QVERIFY(again.ok());
    QCOMPARE(again->kind, AcceptOutcome::Kind::AlreadyProcessed);
    QCOMPARE(m_sandbox.calls(u"AcceptInvoice"_s).size(), 0);
    // The repeat finds the row, skips the accept call, and fetches the XML that is still missing;
    // this time the fetch works.
    QVERIFY(again->archive && !again->archive->error);
    QCOMPARE(readFile(again->archive->path), m_sandbox.document(uid).value(u"xml"_s).toString().toUtf8());
    // The memo line names the uid of the document whose XML was just archived.
    QVERIFY(again->memoLine().contains(uid));
    QCOMPARE(manifestLines(options().archiveFolder).size(), 1);
    const auto check = sha256sumCheck(options().archiveFolder);
    // The file written on the repeat matches its manifest line.
    QVERIFY2(check.first == 0, qPrintable(check.second));
}

void TestIncoming::acceptAgainFindsTheKeptXml_data()
{
    QTest::addColumn<QString>("kept");    // where the earlier acceptance left the XML
    QTest::addColumn<bool>("fetched");    // asked of the integrator again
    QTest::addColumn<QString>("problem"); // in the memo line; empty: none
    // old: the XML sits only in the old folder. archive: it is still in the archive. none: it is
    // nowhere and must be fetched. gone: its manifest line is kept but the file was deleted.
    QTest::newRow("in the old folder") << u"old"_s << false << QString();
    QTest::newRow("in the archive") << u"archive"_s << false << QString();
    QTest::newRow("nowhere") << u"none"_s << true << QString();
    QTest::newRow("listed, its file gone") << u"gone"_s << false << u"SHA256SUMS"_s;
}

// "KABUL ET" on a document accepted before reads both the archive and the folder earlier versions used.
void TestIncoming::acceptAgainFindsTheKeptXml()
{
    QFETCH(QString, kept);
    QFETCH(bool, fetched);
    QFETCH(QString, problem);
    const QString uid = m_sandbox.addIncoming(incomingDoc(u"GLN2023000000519"_s));
    // The first acceptance archives the XML normally; each row then changes where that XML can be
    // found.
    QCOMPARE(await(acceptIncoming(cache(), uid, options()))->kind, AcceptOutcome::Kind::Accepted);
    const QString folder = options().archiveFolder;
    const QString archived = folder + u"/2023/06/gelen/"_s + uid + u".xml"_s;
    const QByteArray served = readFile(archived);
    QVERIFY(!served.isEmpty());
    // For old and none the whole archive is deleted, manifest included; for old a copy is then put
    // into the old folder under <uid>.xml.
    if (kept == u"old"_s || kept == u"none"_s) {
        QVERIFY(QDir(folder).removeRecursively());
        if (kept == u"old"_s) {
            QVERIFY(QDir().mkpath(options().oldArchiveFolder));
            QVERIFY(writeFileAtomically(options().oldArchiveFolder + u'/' + uid + u".xml"_s, served).ok());
        }
    } else if (kept == u"gone"_s) {
        // Only the file goes; its manifest line stays, which makes the mismatch the repeat must
        // report.
        QVERIFY(QFile::remove(archived));
    }
    // The manifest is read after the change, so the comparisons below see what the repeat itself
    // did.
    const QStringList linesBefore = manifestLines(folder);
    m_sandbox.clearCalls();

    const auto again = await(acceptIncoming(cache(), uid, options()));
    QVERIFY(again.ok());
    QCOMPARE(again->kind, AcceptOutcome::Kind::AlreadyProcessed);
    QCOMPARE(m_sandbox.calls(u"AcceptInvoice"_s).size(), 0);
    // The integrator is asked for the XML only when no copy exists in either place.
    QCOMPARE(m_sandbox.calls(u"GetInvoiceXML"_s).size(), fetched ? 1 : 0);
    if (!problem.isEmpty()) {
        // For the gone row nothing is fetched or written: the result carries an archive error, and
        // the memo names both the problem and the missing path.
        QVERIFY(again->archive && again->archive->error);
        QVERIFY2(again->memoLine().contains(problem) && again->memoLine().contains(archived),
                 qPrintable(again->memoLine()));
        QCOMPARE(manifestLines(folder), linesBefore); // the line stays; --verify names the file
        QVERIFY(!QFileInfo::exists(archived));
        return;
    }
    // An archive result is present exactly when the XML had to be fetched.
    QCOMPARE(bool(again->archive), fetched);
    if (kept == u"old"_s) {
        QVERIFY(again->memoLine().isEmpty());
        // A copy found in the old folder is enough: nothing is written and the archive folder is
        // not recreated.
        QVERIFY(!QFileInfo::exists(folder)); // the archive run moves it; the action leaves it be
        return;
    }
    if (fetched) {
        // Fetched anew, the XML goes to the same path as on first acceptance, and the memo names
        // that path.
        QVERIFY(!again->archive->error);
        QCOMPARE(again->archive->path, archived);
        QVERIFY2(again->memoLine().contains(archived), qPrintable(again->memoLine()));
    } else {
        // A copy still in the archive needs nothing: an empty memo and an unchanged manifest.
        QVERIFY(again->memoLine().isEmpty());
        QCOMPARE(manifestLines(folder), linesBefore);
    }
    // The archive, whether kept or rewritten, ends with the same bytes as first served, one
    // manifest line, and a passing check.
    QCOMPARE(readFile(archived), served);
    QCOMPARE(manifestLines(folder).size(), 1);
    const auto check = sha256sumCheck(folder);
    QVERIFY2(check.first == 0, qPrintable(check.second));
}

// An XML without its issue date has no month to be kept under: the acceptance stands, the user is told,
// and nothing enters the archive.
void TestIncoming::acceptXmlWithoutIssueDate()
{
    // A fixed UUID also written into the XML, because the sandbox takes the document's UUID from
    // its XML and returns it.
    const QString uid = u"7C1A4F0E-5D2B-4E8A-9F10-3B6C2D1E0A55"_s;
    const QString xml = u"<Invoice xmlns=\"urn:oasis:names:specification:ubl:schema:xsd:Invoice-2\" "
                        u"xmlns:cbc=\"urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2\">"
                        u"<cbc:ProfileID>TICARIFATURA</cbc:ProfileID><cbc:ID>GLN2023000000521</cbc:ID>"
                        u"<cbc:UUID>%1</cbc:UUID></Invoice>"_s.arg(uid);
    // The document has profile, number and UUID but no IssueDate element.
    QCOMPARE(m_sandbox.addIncoming({{u"xml"_s, xml}}), uid);
    const auto done = await(acceptIncoming(cache(), uid, options()));
    QVERIFY2(done.ok(), qPrintable(done.ok() ? QString() : done.error().fullText()));
    QCOMPARE(done->kind, AcceptOutcome::Kind::Accepted);
    QCOMPARE(acceptedRows(uid), 1);
    // The row is written, but the archive fails, and the memo names the missing IssueDate.
    QVERIFY(done->archive && done->archive->error);
    QVERIFY2(done->memoLine().contains(u"kabul edildi ancak XML arşivlenemedi"_s) &&
                 done->memoLine().contains(u"IssueDate"_s),
             qPrintable(done->memoLine()));
    // With no month to place the file, no manifest line and no file are written.
    QVERIFY(manifestLines(options().archiveFolder).isEmpty());
    QVERIFY(filesIn(options().archiveFolder).isEmpty());
}

void TestIncoming::acceptKeepsNonUtf8Bytes()
{
    // A supplier's document in the Turkish code page: its bytes are not UTF-8.
    const QByteArray utf8 = m_sandbox.sampleInvoice(u"efatura"_s, u"3880426915"_s, u"GLN2023000000515"_s);
    QVERIFY(!utf8.isEmpty());
    QString text = QString::fromUtf8(utf8);
    // Both spellings of the encoding declaration are switched, so the XML declares the code page
    // its bytes will be in.
    text.replace(u"encoding=\"UTF-8\""_s, u"encoding=\"ISO-8859-9\""_s);
    text.replace(u"encoding=\"utf-8\""_s, u"encoding=\"ISO-8859-9\""_s);
    // Adds Turkish letters to the note so the document holds characters whose bytes differ between
    // UTF-8 and this code page.
    text.replace(u"<cbc:Note>"_s, u"<cbc:Note>Şğüöçı İĞÜÖÇ "_s);
    QByteArray latin5;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const QString map = u"ĞğİıŞş"_s;
        const char codes[] = {'\xD0', '\xF0', '\xDD', '\xFD', '\xDE', '\xFE'};
        // The six letters in map get the byte at the same index of codes; other characters below
        // 256 keep their code as one byte, and anything else becomes '?'.
        const qsizetype i = map.indexOf(c);
        latin5.append(i >= 0 ? codes[i] : char(u < 256 ? u : '?'));
    }
    // Proof that the bytes are not valid UTF-8: decoding them yields replacement characters.
    QVERIFY(QString::fromUtf8(latin5).contains(QChar::ReplacementCharacter));
    const QJsonArray added =
        m_sandbox.adminPost(u"incoming"_s, {{u"xmlBase64"_s, QString::fromLatin1(latin5.toBase64())}})
            .value(u"added"_s)
            .toArray();
    QCOMPARE(added.size(), 1);
    // The sandbox reports the UUID it read from the uploaded document.
    const QString uid = added.first().toObject().value(u"uuid"_s).toString();

    const auto done = await(acceptIncoming(cache(), uid, options()));
    QVERIFY(done.ok());
    QCOMPARE(done->kind, AcceptOutcome::Kind::Accepted);
    QVERIFY(done->archive && !done->archive->error);
    // The XML is parsed despite its code page, so the issue date was found.
    QVERIFY(done->archive->parsed);
    // The archive holds the uploaded bytes exactly, not a re-encoded copy.
    QCOMPARE(readFile(done->archive->path), latin5);
}

void TestIncoming::acceptTwoWorkstations()
{
    const QString uid = m_sandbox.addIncoming(incomingDoc(u"GLN2023000000516"_s));
    // The second workstation: its own session on the same database.
    const QString second = u"ikinci_is_istasyonu"_s;
    // A second named connection to the same database, standing for another workstation.
    QVERIFY(Database::connect(m_db.settings(), second).ok());
    // A slow service keeps the first acceptance inside its lock while the second one arrives.
    QVERIFY(m_sandbox.injectFault(u"AcceptInvoice"_s, TestSandbox::Fault::Latency, 0, 700));

    IncomingOptions one = options();
    IncomingOptions two = options();
    // Only the connection differs between the two runs; the uid and folders are the same.
    two.connectionName = second;
    std::optional<Result<AcceptOutcome>> first, other;
    QEventLoop loop;
    // Each coroutine stores its result and quits the loop once both results are there, whichever
    // finishes last.
    auto run = [&](IncomingOptions o, std::optional<Result<AcceptOutcome>> &into) -> QCoro::Task<> {
        into.emplace(co_await acceptIncoming(cache(), uid, o));
        if (first && other)
            loop.quit();
    };
    QCoro::Task<> a = run(one, first);
    QCoro::Task<> b = run(two, other);
    // If both have already finished before this point, the loop is not started, because no quit()
    // would come.
    if (!(first && other))
        loop.exec();

    QVERIFY(first->ok() && other->ok());
    QList<AcceptOutcome::Kind> kinds{first->value().kind, other->value().kind};
    // Sorted so the outcome does not depend on which side won; the expected list assumes Accepted
    // sorts before AlreadyProcessed.
    std::sort(kinds.begin(), kinds.end());
    QCOMPARE(kinds, (QList<AcceptOutcome::Kind>{AcceptOutcome::Kind::Accepted,
                                                AcceptOutcome::Kind::AlreadyProcessed}));
    // One call and one row: the lock let only one side accept, and the other found the row.
    QCOMPARE(m_sandbox.calls(u"AcceptInvoice"_s).size(), 1);
    QCOMPARE(acceptedRows(uid), 1);
    // Both may have fetched the XML; the archive holds it once, with one line.
    QCOMPARE(manifestLines(options().archiveFolder).size(), 1);
    QCOMPARE(filesIn(options().archiveFolder), QStringList{u"2023/06/gelen/"_s + uid + u".xml"_s});
    const auto check = sha256sumCheck(options().archiveFolder);
    QVERIFY2(check.first == 0, qPrintable(check.second));
    // The second connection is closed only when every check above passed.
    Database::disconnect(second);
}

void TestIncoming::acceptAnswerLost_data()
{
    QTest::addColumn<TestSandbox::Fault>("fault");
    QTest::addColumn<int>("status");
    // Each row is a way for the integrator to accept the document while its answer does not reach
    // the program; status is the HTTP code the fault uses.
    QTest::newRow("gateway 504 after the acceptance") << TestSandbox::Fault::Gateway << 504;
    QTest::newRow("answer cut off") << TestSandbox::Fault::Truncate << 500;
    QTest::newRow("gateway's SOAP fault after the acceptance") << TestSandbox::Fault::GatewayFault << 504;
}

void TestIncoming::acceptAnswerLost()
{
    QFETCH(TestSandbox::Fault, fault);
    QFETCH(int, status);
    const QString uid = m_sandbox.addIncoming(incomingDoc(u"GLN2023000000517"_s));
    // The integrator accepts; its answer never reaches the program.
    QVERIFY(m_sandbox.injectFault(u"AcceptInvoice"_s, fault, 1, 0, QString(), status));
    const auto lost = await(acceptIncoming(cache(), uid, options()));
    QVERIFY(!lost.ok());
    // Not "HTTP 504" alone: what is unknown, about which document, and what to do.
    QVERIFY2(lost.error().message.contains(u"Kabul isteğinin sonucu bilinmiyor (%1)"_s.arg(uid)) &&
                 lost.error().message.contains(u"tekrarlayınız"_s),
             qPrintable(lost.error().fullText()));
    QCOMPARE(m_sandbox.document(uid).value(u"answer"_s).toString(), u"accepted"_s);
    // The sandbox holds the document as accepted while the database has no row: the state the
    // repeat must settle.
    QCOMPARE(acceptedRows(uid), 0);

    // Again: the integrator says it is accepted already; recorded and archived as after an acceptance.
    const auto again = await(acceptIncoming(cache(), uid, options()));
    QVERIFY2(again.ok(), qPrintable(again ? QString() : again.error().fullText()));
    QCOMPARE(again->kind, AcceptOutcome::Kind::Accepted);
    // The integrator's "accepted already" answer is taken as success: kind Accepted with
    // acceptedEarlier set, then the row and the archive as usual.
    QVERIFY(again->acceptedEarlier);
    QVERIFY2(again->memoLine().contains(u"daha önce kabul edilmişti"_s), qPrintable(again->memoLine()));
    QCOMPARE(acceptedRows(uid), 1);
    QVERIFY(again->archive && !again->archive->error && again->archive->parsed);
    QCOMPARE(readFile(again->archive->path), m_sandbox.document(uid).value(u"xml"_s).toString().toUtf8());

    // A third time: known to the database, the integrator is not asked.
    m_sandbox.clearCalls();
    // With the row now present, the database answers and AcceptInvoice is not called.
    QCOMPARE(await(acceptIncoming(cache(), uid, options()))->kind, AcceptOutcome::Kind::AlreadyProcessed);
    QCOMPARE(m_sandbox.calls(u"AcceptInvoice"_s).size(), 0);

    // A document rejected earlier is not taken for accepted.
    const QString other = m_sandbox.addIncoming(incomingDoc(u"GLN2023000000518"_s));
    QVERIFY(await(rejectIncoming(cache(), other))->rejected);
    const auto refused = await(acceptIncoming(cache(), other, options()));
    // "Answered already" after a rejection is not read as accepted: the result is Refused and no
    // row is written.
    QCOMPARE(refused->kind, AcceptOutcome::Kind::Refused);
    QCOMPARE(acceptedRows(other), 0);
}

void TestIncoming::settleCompletesAcceptances()
{
    // Accepted, its answer lost: no row. Accepted, its XML not fetched: a row, nothing kept. Accepted whole;
    // rejected; waiting: nothing to do for those.
    const QString lost = m_sandbox.addIncoming(incomingDoc(u"GLN2023000000531"_s));
    const QString unkept = m_sandbox.addIncoming(incomingDoc(u"GLN2023000000532"_s));
    const QString whole = m_sandbox.addIncoming(incomingDoc(u"GLN2023000000533"_s));
    const QString rejected = m_sandbox.addIncoming(incomingDoc(u"GLN2023000000534"_s));
    QVERIFY(!m_sandbox.addIncoming(incomingDoc(u"GLN2023000000535"_s)).isEmpty());
    QVERIFY(
        m_sandbox.injectFault(u"AcceptInvoice"_s, TestSandbox::Fault::GatewayFault, 1, 0, QString(), 504));
    // lost: its answer is lost, so there is no row.
    QVERIFY(!await(acceptIncoming(cache(), lost, options())).ok());
    QVERIFY(m_sandbox.injectFault(u"GetInvoiceXML"_s, TestSandbox::Fault::Http500, 1));
    // unkept: accepted with its row, but the XML fetch fails once.
    QVERIFY(await(acceptIncoming(cache(), unkept, options()))->archive->error);
    // whole: accepted and archived; it must not appear in any settlement.
    QVERIFY(!await(acceptIncoming(cache(), whole, options()))->archive->error);
    QVERIFY(await(rejectIncoming(cache(), rejected))->rejected);
    QCOMPARE(acceptedRows(lost), 0);
    QCOMPARE(acceptedRows(unkept), 1);

    // The XML still out of reach: the row is written, the line says what is missing, and it stays to do.
    const QDate from(2023, 6, 1), to(2023, 6, 30);
    m_sandbox.clearCalls();
    // Both documents to settle must fail to fetch their XML in this pass.
    QVERIFY(m_sandbox.injectFault(u"GetInvoiceXML"_s, TestSandbox::Fault::Http500));
    const auto first = await(settleAcceptances(cache(), from, to, options()));
    QVERIFY2(first.ok(), qPrintable(first ? QString() : first.error().fullText()));
    // Only lost and unkept need work; whole, the rejected one and the one still waiting are left
    // out.
    QCOMPARE(first->size(), 2);
    for (const SettledAcceptance &a : first.value()) {
        // Not settled while the XML is missing; the line names the document number and what is
        // missing.
        QVERIFY(!a.settled());
        QVERIFY2(a.line().contains(a.number) && a.line().contains(u"XML arşivlenemedi"_s),
                 qPrintable(a.line()));
    }
    // The pass still wrote lost's row, so it is no longer unknown to the database.
    QCOMPARE(acceptedRows(lost), 1);
    m_sandbox.clearFaults();

    const auto second = await(settleAcceptances(cache(), from, to, options()));
    QVERIFY2(second.ok(), qPrintable(second ? QString() : second.error().fullText()));
    QCOMPARE(second->size(), 2);
    QSet<QString> done;
    for (const SettledAcceptance &a : second.value()) {
        QVERIFY2(a.settled(), qPrintable(a.line()));
        // The rows were written by the first pass, so this pass only archives, and both outcomes
        // are AlreadyProcessed.
        QCOMPARE(a.outcome.kind, AcceptOutcome::Kind::AlreadyProcessed); // the rows were written before
        QVERIFY(a.outcome.archive && a.outcome.archive->parsed);
        QCOMPARE(readFile(a.outcome.archive->path),
                 m_sandbox.document(a.uid).value(u"xml"_s).toString().toUtf8());
        done.insert(a.uid);
    }
    QCOMPARE(done, (QSet<QString>{lost, unkept}));
    // Settling never calls AcceptInvoice; acceptance is taken from the integrator's listing.
    QCOMPARE(m_sandbox.calls(u"AcceptInvoice"_s).size(), 0);
    QCOMPARE(acceptedRows(rejected), 0);

    // Nothing left: nothing fetched, nothing written.
    m_sandbox.clearCalls();
    const auto third = await(settleAcceptances(cache(), from, to, options()));
    // With everything settled, the result is empty and no XML is fetched.
    QVERIFY(third.ok() && third->isEmpty());
    QCOMPARE(m_sandbox.calls(u"GetInvoiceXML"_s).size(), 0);
    for (const QString &uid : {lost, unkept, whole})
        QCOMPARE(acceptedRows(uid), 1);

    // The list out of reach is the settlement's error.
    QVERIFY(m_sandbox.injectFault(u"GetIncomingInvoicesByIssueDate"_s, TestSandbox::Fault::Http500, 1));
    // When the listing fails, the settlement fails as a whole.
    QVERIFY(!await(settleAcceptances(cache(), from, to, options())).ok());
}

void TestIncoming::rejectAnswerLost_data()
{
    QTest::addColumn<TestSandbox::Fault>("fault");
    QTest::addColumn<int>("status");
    // The two ways the rejection takes effect while its answer is lost.
    QTest::newRow("gateway 504 after the rejection") << TestSandbox::Fault::Gateway << 504;
    QTest::newRow("gateway's SOAP fault after the rejection") << TestSandbox::Fault::GatewayFault << 500;
}

void TestIncoming::rejectAnswerLost()
{
    QFETCH(TestSandbox::Fault, fault);
    QFETCH(int, status);
    const QString uid = m_sandbox.addIncoming(incomingDoc(u"GLN2023000000521"_s));
    QVERIFY(m_sandbox.injectFault(u"RejectInvoice"_s, fault, 1, 0, QString(), status));
    const auto lost = await(rejectIncoming(cache(), uid));
    QVERIFY(!lost.ok());
    // The message names the uid, so the user knows which rejection to repeat.
    QVERIFY2(lost.error().message.contains(u"Ret isteğinin sonucu bilinmiyor (%1)"_s.arg(uid)),
             qPrintable(lost.error().fullText()));
    // The sandbox did record the rejection, although the program saw a failure.
    QCOMPARE(m_sandbox.document(uid).value(u"answer"_s).toString(), u"rejected"_s);

    // Repeated: the integrator says it is rejected already, which is what was asked.
    const auto again = await(rejectIncoming(cache(), uid));
    QVERIFY2(again.ok(), qPrintable(again ? QString() : again.error().fullText()));
    QVERIFY(again->rejected);
    // The repeat's "rejected already" answer is success, with rejectedEarlier set and a memo line
    // saying so.
    QVERIFY(again->rejectedEarlier);
    QVERIFY2(again->memoLine().contains(u"daha önce reddedilmişti"_s), qPrintable(again->memoLine()));

    // An accepted document is not taken for rejected.
    const QString accepted = m_sandbox.addIncoming(incomingDoc(u"GLN2023000000522"_s));
    QCOMPARE(await(acceptIncoming(cache(), accepted, options()))->kind, AcceptOutcome::Kind::Accepted);
    const auto refused = await(rejectIncoming(cache(), accepted));
    QVERIFY(refused.ok());
    // "Answered already" after an acceptance is not read as rejected: the Result succeeds with
    // both flags false.
    QVERIFY(!refused->rejected);
    QVERIFY(!refused->rejectedEarlier);
}

void TestIncoming::rejectWritesTheServiceLine()
{
    const QString uid = m_sandbox.addIncoming(incomingDoc(u"GLN2023000000520"_s));
    const auto done = await(rejectIncoming(cache(), uid));
    QVERIFY(done.ok());
    QVERIFY(done->rejected);
    // The memo line is the fixed rejection text, and no gelen_uid row is written.
    QCOMPARE(done->memoLine(), u"Fatura reddedildi"_s);
    QCOMPARE(acceptedRows(uid), 0);
    const QJsonArray calls = m_sandbox.calls();
    // With no reason given, the Description sent is iptal.
    QCOMPARE(calls.last().toObject().value(u"parameters"_s).toObject().value(u"Description"_s).toString(),
             u"iptal"_s);

    // The second time the service says it is rejected already: what was asked is done, in one line.
    const auto again = await(rejectIncoming(cache(), uid));
    QVERIFY(again.ok());
    QVERIFY(again->rejected);
    // A second rejection still counts as rejected, with a memo line about the earlier answer.
    QVERIFY(again->memoLine().contains(u"daha önce yanıt verilmiş"_s));
}

void TestIncoming::rejectSendsTheReason_data()
{
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("sent"); // empty: refused before any call
    // Text is sent as written, including punctuation and digits.
    QTest::newRow("the user's words")
        << u"Fiyat farkı: sözleşmede 1.200 TL"_s << u"Fiyat farkı: sözleşmede 1.200 TL"_s;
    // Leading and trailing blanks are dropped, and inner runs of blanks and newlines become single
    // spaces.
    QTest::newRow("blanks run together") << u"  yanlış\n  miktar "_s << u"yanlış miktar"_s;
    QTest::newRow("empty") << u"   "_s << QString();
    // One character over MaxRejectReason is refused before any call.
    QTest::newRow("too long") << QString(MaxRejectReason + 1, u'x') << QString();
}

void TestIncoming::rejectSendsTheReason()
{
    QFETCH(QString, reason);
    QFETCH(QString, sent);
    const QString uid = m_sandbox.addIncoming(incomingDoc(u"GLN2023000000521"_s));
    m_sandbox.clearCalls();
    const auto done = await(rejectIncoming(cache(), uid, reason));
    if (sent.isEmpty()) {
        // Rejected as bad input: no RejectInvoice call, and the sandbox's document has no answer.
        QVERIFY(!done.ok());
        QCOMPARE(done.error().kind, ErrorKind::Input);
        QVERIFY(m_sandbox.calls(u"RejectInvoice"_s).isEmpty());
        QVERIFY(m_sandbox.document(uid).value(u"answer"_s).toString().isEmpty());
        return;
    }
    QVERIFY(done.ok() && done->rejected);
    const QJsonArray calls = m_sandbox.calls(u"RejectInvoice"_s);
    QCOMPARE(calls.size(), 1);
    // The reason as cleaned is what reaches the service as Description.
    QCOMPARE(calls.first().toObject().value(u"parameters"_s).toObject().value(u"Description"_s).toString(),
             sent);
}

void TestIncoming::viewWritesThePdfOnce()
{
    const QString uid = m_sandbox.addIncoming(incomingDoc(u"GLN2023000000530"_s));
    // The PDF is written into the temp folder as <uid>.pdf, and the returned value is that path.
    const auto first = await(incomingPdf(cache(), uid, options()));
    QVERIFY2(first.ok(), qPrintable(first.ok() ? QString() : first.error().fullText()));
    QCOMPARE(first.value(), options().tempFolder + u'/' + uid + u".pdf"_s);
    const QByteArray bytes = readFile(first.value());
    QVERIFY(isWholePdf(bytes));

    // A later view asks the service again but shows the file it has.
    QFile f(first.value());
    QVERIFY(f.open(QIODevice::Append));
    f.write("\n% eklendi\n%%EOF\n");
    f.close();
    const QByteArray marked = readFile(first.value());
    m_sandbox.clearCalls();
    const auto second = await(incomingPdf(cache(), uid, options()));
    QVERIFY(second.ok());
    QCOMPARE(m_sandbox.calls(u"GetInvoicePDF"_s).size(), 1);
    QCOMPARE(readFile(second.value()), marked);

    // A file that is not whole (an older program's empty file) is replaced by the whole answer.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Truncated to zero bytes, so the file no longer counts as a whole PDF.
    f.close();
    const auto third = await(incomingPdf(cache(), uid, options()));
    QVERIFY(third.ok());
    // The empty file was replaced with a whole PDF from the answer.
    QVERIFY(isWholePdf(readFile(third.value())));
}

void TestIncoming::viewErrorAnswers_data()
{
    QTest::addColumn<QString>("uid");
    // Fault is carried as an int, so -1 can mean no fault.
    QTest::addColumn<int>("fault"); // -1: none
    QTest::addColumn<QString>("expected");
    QTest::newRow("unknown document")
        << u"00000000-0000-0000-0000-000000000000"_s << -1 << u"Belge bulunamadı"_s;
    QTest::newRow("soap fault") << QString() << int(TestSandbox::Fault::SoapFault) << u"PDF üretilemedi"_s;
    QTest::newRow("error result") << QString() << int(TestSandbox::Fault::ErrorResult)
                                  << u"PDF üretilemedi"_s;
    // Only the failure is checked for a cut answer; the message is not.
    QTest::newRow("cut answer") << QString() << int(TestSandbox::Fault::Truncate) << QString();
    // A value that is not a UUID must be refused with an error naming it invalid.
    QTest::newRow("not a uuid") << u"../../etc/passwd"_s << -1 << u"geçersiz"_s;
}

void TestIncoming::viewErrorAnswers()
{
    QFETCH(QString, uid);
    QFETCH(int, fault);
    QFETCH(QString, expected);
    // An empty uid column means a real document is added to fault against.
    if (uid.isEmpty())
        uid = m_sandbox.addIncoming(incomingDoc(u"GLN2023000000531"_s));
    if (fault >= 0)
        QVERIFY(
            m_sandbox.injectFault(u"GetInvoicePDF"_s, TestSandbox::Fault(fault), 1, 0, u"PDF üretilemedi"_s));
    const auto shown = await(incomingPdf(cache(), uid, options()));
    QVERIFY(!shown.ok());
    if (!expected.isEmpty())
        QVERIFY2(shown.error().fullText().contains(expected), qPrintable(shown.error().fullText()));
    // Nothing was written to be opened.
    QVERIFY(QDir(options().tempFolder).entryList(QDir::Files).isEmpty());
}

// Runs the tests under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestIncoming)
#include "tst_incoming.moc"
