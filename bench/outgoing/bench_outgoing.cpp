// The outgoing workflow at size, against the real database and the integrator sandbox (HTTPS):
//  - the queue listing of 1,000 invoices with 50 ms per service call, on three distributions of buyers
//    and days: each buyer's invoices on one day (300 buyers, the best case), the demo data's own
//    distribution, and every invoice its own buyer; each listed twice with the per-user file of past
//    registrations, so the second listing shows what the kept answers spare; beside it the original way
//    (one question per invoice, one after the other, one UPDATE per registered row), measured;
//  - the listing of 10,000 invoices of 300 buyers with no added latency, ours beside the original way;
//  - the send run of 100 invoices without a wait and with the shipped wait before each send (the
//    original way's fixed wait), both measured.
// Run it through bench/outgoing/run, which starts a private database. --quick skips the original
// listing at 50 ms (about 50 s) and sends only 10 invoices with the shipped wait; --send-only runs the
// send runs alone.
#include "TestAwait.h"
#include "TestDatabase.h"
#include "TestPaths.h"
#include "TestSandbox.h"
#include "common/Clock.h"
#include "common/TaxIds.h"
#include "data/DataModule1.h"
#include "data/Database.h"
#include "demo/DemoData.h"
#include "settings/Settings.h"
#include "workflows/QueueListing.h"
#include "workflows/QueueStore.h"
#include "workflows/SendRun.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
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

enum class Spread {
    BuyerPerDay, // `buyers` buyers, all of one buyer's invoices on one day
    Demo,        // the demo data as it comes: its buyers, any of the six newest days
    Distinct,    // every invoice its own buyer, the days spread over the range
};

QString spreadName(Spread s)
{
    switch (s) {
    case Spread::BuyerPerDay:
        return u"300 buyers, each buyer's invoices on one day"_s;
    case Spread::Demo:
        return u"the demo data's buyers and days"_s;
    case Spread::Distinct:
        return u"every invoice its own buyer and day"_s;
    }
    return {};
}

// Demo invoices, rewritten to the spread's buyers and days; a third of the rewritten buyers registered at
// the sandbox.
bool prepareQueue(TestSandbox &sandbox, const QString &folder, int count, int buyers,
                  Spread spread = Spread::BuyerPerDay)
{
    demo::Options options;
    options.count = count;
    options.baseDate = BaseDate;
    options.outputFolder = folder;
    options.xsltEfatura = options.xsltEarsiv = sourcePath(u"tests/data/document/stil.xslt"_s);
    if (!demo::load(Database::Baglanti(), options))
        return false;
    if (spread == Spread::Demo)
        return sandbox.resetToDemo();
    if (spread == Spread::Distinct)
        buyers = count;
    QList<QPair<QString, Binds>> updates;
    auto q = runSql(u"select SN from e_fatura order by SN"_s);
    int i = 0;
    while (q->next()) {
        const int b = i++ % buyers;
        const QDate day =
            spread == Spread::Distinct ? BaseDate.addDays(-(b % 11)) : BaseDate.addDays(-(b % 6));
        updates.append({u"UPDATE e_fatura SET VKN=:v, TCKN='', TARIH=:t WHERE SN=:sn"_s,
                        {{u":v"_s, buyerVkn(b)}, {u":t"_s, day}, {u":sn"_s, q->value(0)}}});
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
    int kept = -1; // answers from the file of past registrations; -1 without the file
};

// `registrations`: the file of past registrations the page and the command line use; empty: none.
Listed ours(int maxInFlight, const QString &registrations = QString())
{
    QueueListingRequest r;
    r.from = BaseDate.addDays(-10);
    r.to = BaseDate;
    r.maxInFlight = maxInFlight;
    r.db = Database::Baglanti();
    r.registrationCache = registrations;
    QElapsedTimer t;
    t.start();
    const QueueListing l = await(listQueue(r));
    return {l.rows.rowCount(),
            l.registrationCalls,
            l.registered,
            t.elapsed() / 1000.0,
            l.error ? l.error->fullText() : QString(),
            registrations.isEmpty() ? -1 : l.registrationsKept};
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

// The verdict of a goal as the benches print it.
QString verdict(bool met)
{
    return met ? u"ok"_s : u"SLOW"_s;
}

// `goal`: what the line is held to and its verdict ("under 5 s: ok"); empty: a figure without a goal.
void line(const QString &what, const Listed &l, const QString &goal = QString())
{
    out << u"  %1 %2 s  (%3 rows, %4 e-Fatura, %5 registration calls%6)%7%8\n"_s.arg(what.leftJustified(14))
               .arg(l.seconds, 6, 'f', 2)
               .arg(l.rows)
               .arg(l.efatura)
               .arg(l.calls)
               .arg(l.kept < 0 ? QString() : u", %1 kept answers"_s.arg(l.kept))
               .arg(goal.isEmpty() ? QString() : u"  goal "_s + goal)
               .arg(l.error.isEmpty() ? QString() : u"  HATA: "_s + l.error);
    out.flush();
}

struct Sent {
    SendRunResult result;
    double seconds = 0;
};

// The send run over every queued invoice of the range, as "Gönder" after "Tümünü Seç".
Sent sendAll(int waitMs, const Settings &settings)
{
    QueueListing listing = [] {
        QueueListingRequest r;
        r.from = BaseDate.addDays(-10);
        r.to = BaseDate;
        r.db = Database::Baglanti();
        return await(listQueue(r));
    }();
    for (int r = 0; r < listing.rows.rowCount(); ++r)
        listing.rows.set(r, u"SECIM"_s, u"True"_s);
    SendJournal journal(SendJournal::defaultPath(settings.database));
    SendRunRequest request;
    request.queue = &listing.rows;
    request.parameters = DataModule1::instance().sqlbilgiler;
    request.db = Database::Baglanti();
    request.journal = &journal;
    request.waitMs = waitMs;
    QElapsedTimer t;
    t.start();
    Sent sent;
    sent.result = await(runSend(request));
    sent.seconds = t.elapsed() / 1000.0;
    return sent;
}

void sendLine(const QString &what, const Sent &s, const QString &goal = QString())
{
    out << u"  %1 %2 s  (%3 sent, %4 failed; %5 ms per invoice)%6\n"_s.arg(what.leftJustified(22))
               .arg(s.seconds, 7, 'f', 2)
               .arg(s.result.sent)
               .arg(s.result.failed)
               .arg(s.seconds * 1000.0 / std::max(1, s.result.total), 0, 'f', 1)
               .arg(goal.isEmpty() ? QString() : u"  goal "_s + goal);
    if (!s.result.memo.isEmpty())
        out << "  " << s.result.memo.join(u"\n  "_s) << '\n';
    out.flush();
}

bool loadSendQueue(TestSandbox &sandbox, const QString &folder, int count)
{
    demo::Options options;
    options.count = count;
    options.baseDate = BaseDate;
    options.outputFolder = folder;
    options.xsltEfatura = options.xsltEarsiv = sourcePath(u"tests/data/document/stil.xslt"_s);
    return demo::load(Database::Baglanti(), options) && sandbox.resetToDemo() &&
           DataModule1::instance().reloadParameters();
}

// The buyers with invoices dated today in the queue: the answers a listing must ask again.
int todayBuyers()
{
    auto q = runSql(u"select count(distinct VKN) from e_fatura where TARIH=:t"_s, {{u":t"_s, BaseDate}});
    return q->next() ? q->value(0).toInt() : -1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const bool quick = app.arguments().contains(u"--quick"_s);
    const bool sendOnly = app.arguments().contains(u"--send-only"_s); // the send runs alone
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

    if (!sendOnly) {
        const QString registrations = dir.filePath(u"kayitli-alicilar.txt"_s);
        bool originalDone = false;
        for (const Spread spread : {Spread::BuyerPerDay, Spread::Demo, Spread::Distinct}) {
            out << u"Queue listing, 1,000 invoices, %1, 50 ms per service call\n"_s.arg(spreadName(spread));
            QFile::remove(registrations);
            if (!prepareQueue(sandbox, dir.filePath(u"giden"_s), 1000, 300, spread) ||
                !dm.reloadParameters()) {
                out << "bench_outgoing: the data could not be prepared\n";
                return 2;
            }
            sandbox.injectFault(u"CheckCustomerTaxIdbyDate"_s, TestSandbox::Fault::Latency, 0, 50);
            const Listed first = ours(dm.settings.integrator.maxInFlight, registrations);
            line(u"ours, first"_s, first,
                 spread == Spread::BuyerPerDay
                     ? u"under 5 s: "_s + verdict(first.error.isEmpty() && first.seconds < 5)
                     : QString());
            const Listed second = ours(dm.settings.integrator.maxInFlight, registrations);
            line(u"ours, second"_s, second,
                 u"no registration call: "_s + verdict(second.error.isEmpty() && second.calls == 0));
            // The original way asks once per invoice whatever the distribution: measured once.
            if (quick && !originalDone)
                out << "  original way   (skipped with --quick; one call per invoice, about 1,000 x 50 ms)\n";
            else if (!originalDone)
                line(u"original way"_s, await(originalWay()));
            originalDone = true;
            sandbox.clearFaults();
        }

        // A real queue holds today's invoices: a buyer may still register today, so its answer is asked
        // again at every listing. Here the newest day of the range is today.
        out << "Queue listing, 1,000 invoices of 300 buyers, the newest day today, 50 ms per service call\n";
        QFile::remove(registrations);
        if (!prepareQueue(sandbox, dir.filePath(u"giden"_s), 1000, 300) || !dm.reloadParameters()) {
            out << "bench_outgoing: the data could not be prepared\n";
            return 2;
        }
        Clock::setFixed(QDateTime(BaseDate, QTime(10, 0)));
        sandbox.injectFault(u"CheckCustomerTaxIdbyDate"_s, TestSandbox::Fault::Latency, 0, 50);
        const Listed todayFirst = ours(dm.settings.integrator.maxInFlight, registrations);
        line(u"ours, first"_s, todayFirst);
        const Listed todaySecond = ours(dm.settings.integrator.maxInFlight, registrations);
        const int todayKeys = todayBuyers();
        line(u"ours, second"_s, todaySecond,
             u"only today's %1 buyers asked again: "_s.arg(todayKeys) +
                 verdict(todaySecond.error.isEmpty() && todaySecond.calls == todayKeys));
        sandbox.clearFaults();
        Clock::setSource({});

        out << "Queue listing, 10,000 invoices of 300 buyers, no added latency\n";
        if (!prepareQueue(sandbox, dir.filePath(u"giden"_s), 10000, 300)) {
            out << "bench_outgoing: the data could not be prepared\n";
            return 2;
        }
        ours(dm.settings.integrator.maxInFlight); // warm up the database's caches
        const Listed big = ours(dm.settings.integrator.maxInFlight);
        line(u"ours"_s, big, u"under 1 s: "_s + verdict(big.error.isEmpty() && big.seconds < 1));
        line(u"original way"_s, await(originalWay()));
    }

    const int shippedWaitMs = Settings().waits.sendMs;
    const int waitedCount = quick ? 10 : 100;
    out << u"Send run, no added latency; with the shipped wait of %1 ms before each send, as the original "
           "way always waits\n"_s.arg(shippedWaitMs);
    // A real integrator's service has been running for days: its rules' Java is warm. The sandbox's is
    // warmed by a run of its own before the measured one (this program's own Java starts cold in each run).
    if (!loadSendQueue(sandbox, dir.filePath(u"isinma"_s), 30) || sendAll(0, dm.settings).result.sent != 30) {
        out << "bench_outgoing: the warm-up run failed\n";
        return 2;
    }
    if (!loadSendQueue(sandbox, dir.filePath(u"giden100"_s), 100)) {
        out << "bench_outgoing: the data could not be prepared\n";
        return 2;
    }
    const Sent quickRun = sendAll(0, dm.settings);
    sendLine(u"100 invoices, wait 0"_s, quickRun,
             u"under 3 s: "_s + verdict(quickRun.result.sent == 100 && quickRun.seconds < 3));
    if (!loadSendQueue(sandbox, dir.filePath(u"giden-bekle"_s), waitedCount)) {
        out << "bench_outgoing: the data could not be prepared\n";
        return 2;
    }
    sendLine(u"%1 invoices, wait %2 ms"_s.arg(waitedCount).arg(shippedWaitMs),
             sendAll(shippedWaitMs, dm.settings));
    return 0;
}
