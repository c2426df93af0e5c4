// The outgoing workflow at size, against the real database and the integrator sandbox (HTTPS):
//  - the queue listing of 1,000 invoices of 300 buyers with 50 ms per service call, and of 10,000
//    invoices with no added latency: ours (one question per buyer and day, 4 at a time) beside the
//    original way (one question per invoice, one after the other, one UPDATE per registered row);
//  - the send run of 100 invoices with no wait and no latency (build, validation, encoding, call,
//    updates), beside the original way's figure (the same work plus its fixed 2-second wait).
// Run it through bench/outgoing/run, which starts a private database. --quick skips the original
// listing at 50 ms (it takes about 50 s).
#include "TestAwait.h"
#include "TestDatabase.h"
#include "TestPaths.h"
#include "TestSandbox.h"
#include "common/TaxIds.h"
#include "data/DataModule1.h"
#include "data/Database.h"
#include "demo/DemoData.h"
#include "workflows/QueueListing.h"
#include "workflows/QueueStore.h"
#include "workflows/SendRun.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTextStream>

using namespace Qt::Literals::StringLiterals;
using namespace efatura;
using namespace efatura::test;

namespace {

QTextStream out(stdout);
const QDate BaseDate(2024, 3, 15);

QString buyerVkn(int b)
{
    return vknWithCheckDigit(QString::number(300000000 + b * 7919));
}

// Demo invoices rewritten to `buyers` buyers, all of one buyer's invoices on one day, a third of the
// buyers registered at the sandbox.
bool prepareQueue(TestSandbox &sandbox, const QString &folder, int count, int buyers)
{
    demo::Options options;
    options.count = count;
    options.baseDate = BaseDate;
    options.outputFolder = folder;
    options.xsltEfatura = options.xsltEarsiv = sourcePath(u"tests/data/document/stil.xslt"_s);
    if (!demo::load(Database::Baglanti(), options))
        return false;
    QList<QPair<QString, Binds>> updates;
    auto q = runSql(u"select SN from e_fatura order by SN"_s);
    int i = 0;
    while (q->next()) {
        const int b = i++ % buyers;
        updates.append(
            {u"UPDATE e_fatura SET VKN=:v, TCKN='', TARIH=:t WHERE SN=:sn"_s,
             {{u":v"_s, buyerVkn(b)}, {u":t"_s, BaseDate.addDays(-(b % 6))}, {u":sn"_s, q->value(0)}}});
    }
    if (!runInTransaction(updates))
        return false;
    QJsonArray users;
    for (int b = 0; b < buyers; b += 3)
        users.append(QJsonObject{{u"identifier"_s, buyerVkn(b)},
                                 {u"alias"_s, u"urn:mail:defaultpk@alici%1.com.tr"_s.arg(b)},
                                 {u"type"_s, u"ÖZEL"_s},
                                 {u"name"_s, u"Alıcı %1 Ltd. Şti."_s.arg(b)},
                                 {u"registered"_s, u"2019-01-01"_s}});
    return sandbox.resetToDemo() && sandbox.seed(QJsonObject{{u"users"_s, users}});
}

struct Listed {
    int rows = 0;
    int calls = 0;
    int efatura = 0;
    double seconds = 0;
    QString error;
};

Listed ours(int maxInFlight)
{
    QueueListingRequest r;
    r.from = BaseDate.addDays(-10);
    r.to = BaseDate;
    r.maxInFlight = maxInFlight;
    r.db = Database::Baglanti();
    QElapsedTimer t;
    t.start();
    const QueueListing l = await(listQueue(r));
    return {l.rows.rowCount(), l.registrationCalls, l.registered, t.elapsed() / 1000.0,
            l.error ? l.error->fullText() : QString()};
}

// The original way of listing: a question per row, in order, and an UPDATE per registered row at once.
QCoro::Task<Listed> originalWay()
{
    Listed out;
    QElapsedTimer t;
    t.start();
    integrator::TicketCache tickets;
    const Result<QString> ticket = co_await tickets.obtain();
    if (!ticket || ticket->isEmpty()) {
        out.error = u"bilet yok"_s;
        co_return out;
    }
    Result<MemTable> rows = queue::readQueue(BaseDate.addDays(-10), BaseDate, Database::Baglanti());
    MemTable list(queue::listFields());
    const integrator::IntegrationClient client = tickets.client();
    for (int r = 0; r < rows->rowCount(); ++r) {
        const QString vkn = rows->text(r, u"VKN"_s);
        const QString id = vkn.isEmpty() ? rows->text(r, u"TCKN"_s) : vkn;
        auto answer = co_await client.CheckCustomerTaxIdbyDate(
            ticket.value(), id, QDateTime(rows->date(r, u"TARIH"_s), QTime(0, 0)));
        ++out.calls;
        if (!answer) {
            out.error = answer.error().fullText();
            break;
        }
        const bool registered =
            !answer->CustomerInfoList.isEmpty() && answer->CustomerInfoList.first().IsExist;
        const int n = list.append();
        for (const FieldDef &f : list.fields())
            if (rows->hasField(f.name))
                list.set(n, f.name, rows->value(r, f.name));
        list.set(n, u"FATURA_TIPI"_s, registered ? u"e-Fatura"_s : u"e-Arşiv"_s);
        if (registered) {
            ++out.efatura;
            (void)runSql(u"UPDATE fatura_ust set E_FATURA=1 Where FATURANO=:n"_s,
                         {{u":n"_s, rows->text(r, u"BELGENO"_s)}});
        }
    }
    out.rows = list.rowCount();
    out.seconds = t.elapsed() / 1000.0;
    co_return out;
}

void line(const QString &what, const Listed &l)
{
    out << u"  %1 %2 s  (%3 rows, %4 e-Fatura, %5 registration calls)%6\n"_s.arg(what.leftJustified(14))
               .arg(l.seconds, 6, 'f', 2)
               .arg(l.rows)
               .arg(l.efatura)
               .arg(l.calls)
               .arg(l.error.isEmpty() ? QString() : u"  HATA: "_s + l.error);
    out.flush();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const bool quick = app.arguments().contains(u"--quick"_s);
    if (!TestDatabase::available()) {
        out << "bench_outgoing: no database (run bench/outgoing/run)\n";
        return 2;
    }
    QTemporaryDir dir;
    TestDatabase db(u"bench_outgoing"_s);
    TestSandbox sandbox;
    if (const Status c = db.create(); !c) {
        out << c.error().fullText() << '\n';
        return 2;
    }
    if (!sandbox.start()) {
        out << sandbox.errorString() << '\n';
        return 2;
    }
    DataModule1 &dm = DataModule1::instance();
    dm.settings = sandbox.settings(60);
    dm.settings.database = db.settings();

    out << "Queue listing, 1,000 invoices of 300 buyers, 50 ms per service call (goal: under 5 s)\n";
    if (!prepareQueue(sandbox, dir.filePath(u"giden"_s), 1000, 300) || !dm.reloadParameters()) {
        out << "bench_outgoing: the data could not be prepared\n";
        return 2;
    }
    sandbox.injectFault(u"CheckCustomerTaxIdbyDate"_s, TestSandbox::Fault::Latency, 0, 50);
    line(u"ours"_s, ours(dm.settings.integrator.maxInFlight));
    if (quick)
        out << "  original way   (skipped with --quick; about 1,000 x 50 ms = 50 s)\n";
    else
        line(u"original way"_s, await(originalWay()));
    sandbox.clearFaults();

    out << "Queue listing, 10,000 invoices of 300 buyers, no added latency (goal: under 1 s)\n";
    if (!prepareQueue(sandbox, dir.filePath(u"giden"_s), 10000, 300)) {
        out << "bench_outgoing: the data could not be prepared\n";
        return 2;
    }
    ours(dm.settings.integrator.maxInFlight); // warm up the database's caches
    line(u"ours"_s, ours(dm.settings.integrator.maxInFlight));
    line(u"original way"_s, await(originalWay()));

    out << "Send run, 100 invoices, no wait, no added latency (goal: under 5 s in all)\n";
    demo::Options options;
    options.count = 100;
    options.baseDate = BaseDate;
    options.outputFolder = dir.filePath(u"giden100"_s);
    options.xsltEfatura = options.xsltEarsiv = sourcePath(u"tests/data/document/stil.xslt"_s);
    if (!demo::load(Database::Baglanti(), options) || !sandbox.resetToDemo() || !dm.reloadParameters()) {
        out << "bench_outgoing: the data could not be prepared\n";
        return 2;
    }
    QueueListing listing = [] {
        QueueListingRequest r;
        r.from = BaseDate.addDays(-10);
        r.to = BaseDate;
        r.db = Database::Baglanti();
        return await(listQueue(r));
    }();
    for (int r = 0; r < listing.rows.rowCount(); ++r)
        listing.rows.set(r, u"SECIM"_s, u"True"_s);
    SendJournal journal(SendJournal::defaultPath(db.settings()));
    SendRunRequest request;
    request.queue = &listing.rows;
    request.parameters = dm.sqlbilgiler;
    request.db = Database::Baglanti();
    request.journal = &journal;
    request.waitMs = 0;
    QElapsedTimer t;
    t.start();
    const SendRunResult result = await(runSend(request));
    const double seconds = t.elapsed() / 1000.0;
    out << u"  %1 %2 s  (%3 sent, %4 failed; %5 ms per invoice)\n"_s.arg(u"ours"_s.leftJustified(14))
               .arg(seconds, 6, 'f', 2)
               .arg(result.sent)
               .arg(result.failed)
               .arg(seconds * 1000.0 / std::max(1, result.total), 0, 'f', 1);
    out << u"  %1 %2 s  (the same work and the fixed 2,000 ms wait per invoice)\n"_s
               .arg(u"original way"_s.leftJustified(14))
               .arg(seconds + result.total * 2.0, 6, 'f', 2);
    if (!result.memo.isEmpty())
        out << "  " << result.memo.join(u"\n  "_s) << '\n';
    return 0;
}
