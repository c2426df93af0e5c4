// GİB's rules at the size of a working day, against the real database:
//  - "Kontrol Et" of 100 ticked demo invoices (each built, checked against the schema and the rules in
//    one Java process), three times; the goal is under 5 s for the whole check;
//  - the checker alone: how long Java takes to start and compile the rules, and the time per document
//    once it runs (what the integrator sandbox pays per received document);
//  - for comparison, one Java start per document, as a check without a long-lived process would do.
// Every figure is wall-clock time. Run it through bench/rules/run, which starts a private database.
#include "TestAwait.h"
#include "TestDatabase.h"
#include "TestPaths.h"
#include "data/DataModule1.h"
#include "data/Database.h"
#include "demo/DemoData.h"
#include "document/DocumentBuilder.h"
#include "document/RulesCheck.h"
#include "workflows/DocumentCheck.h"
#include "workflows/QueueStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;
using namespace efatura;
using namespace efatura::test;

namespace {

QTextStream out(stdout);

// The queue list as the listing leaves it: registered buyers' invoices as e-Fatura, every row ticked.
MemTable tickedQueue(int count)
{
    MemTable queue(queue::listFields());
    auto q =
        runSql(u"SELECT e.BELGENO, u.E_SENARYO FROM e_fatura e JOIN fatura_ust u ON u.FATURANO = e.BELGENO "
               "ORDER BY e.SN LIMIT :n"_s,
               {{u":n"_s, count}});
    while (q && q->next()) {
        const int r = queue.append();
        queue.set(r, u"SECIM"_s, u"True"_s);
        queue.set(r, u"BELGENO"_s, q->value(0));
        queue.set(r, u"FATURA_TIPI"_s,
                  q->value(1).toString() == u"EARSIVFATURA"_s ? u"e-Arşiv"_s : queue::efaturaKind());
    }
    return queue;
}

double median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (!TestDatabase::available()) {
        out << "bench_rules: no database (run bench/rules/run)\n";
        return 2;
    }
    if (const QString missing = RulesChecker::unavailableReason(); !missing.isEmpty()) {
        out << "bench_rules: " << missing << '\n';
        return 2;
    }
    QTemporaryDir dir;
    TestDatabase db(u"bench_rules"_s);
    if (const Status c = db.create(); !c) {
        out << c.error().fullText() << '\n';
        return 2;
    }
    DataModule1 &dm = DataModule1::instance();
    dm.settings.database = db.settings();
    demo::Options options;
    options.count = 110; // the fleet invoice of 500 lines is among the first hundred
    options.baseDate = QDate(2026, 3, 10);
    options.outputFolder = dir.filePath(u"giden"_s);
    options.xsltEfatura = options.xsltEarsiv = sourcePath(u"resources/ubl-tr/xslt/general.xslt"_s);
    if (!demo::load(Database::Baglanti(), options) || !dm.reloadParameters()) {
        out << "bench_rules: the demo data could not be loaded\n";
        return 2;
    }
    const MemTable queue = tickedQueue(100);

    out << "Kontrol Et, 100 ticked demo invoices (GİB's display style sheet embedded)\n";
    for (int round = 1; round <= 3; ++round) {
        DocumentCheckRequest request;
        request.queue = &queue;
        request.parameters = dm.sqlbilgiler;
        request.db = Database::Baglanti();
        QElapsedTimer t;
        t.start();
        const DocumentCheckResult result = await(runDocumentCheck(request));
        const double seconds = t.elapsed() / 1000.0;
        out << u"  run %1: %2 s, %3 invoices, %4 not valid%5  goal under 5 s: %6\n"_s.arg(round)
                   .arg(seconds, 0, 'f', 2)
                   .arg(result.outcomes.size())
                   .arg(result.failed())
                   .arg(result.notice.isEmpty() ? QString() : u" ("_s + result.notice + u")"_s)
                   .arg(seconds < 5 && result.outcomes.size() == queue.rowCount() ? u"ok"_s : u"SLOW"_s);
        for (const DocumentCheckOutcome &o : result.outcomes)
            if (!o.passed)
                out << u"    %1: %2\n"_s.arg(o.belgeno, o.message);
        out.flush();
    }

    // The documents themselves, for the checker alone.
    QList<QPair<QByteArray, RuleSet>> documents;
    for (int r = 0; r < queue.rowCount() && documents.size() < 20; ++r) {
        BuildOptions o;
        o.checkOnly = true;
        o.kind = queue.text(r, u"FATURA_TIPI"_s) == queue::efaturaKind() ? DocumentKind::EFatura
                                                                         : DocumentKind::EArsiv;
        const auto prepared =
            prepareDocument(queue.text(r, u"BELGENO"_s), o, dm.sqlbilgiler, Database::Baglanti());
        if (prepared)
            documents.append(
                {prepared->xml, o.kind == DocumentKind::EFatura ? RuleSet::EFatura : RuleSet::EArsiv});
    }
    out << "The checker alone, " << documents.size() << " documents\n";
    RulesChecker checker;
    QElapsedTimer t;
    t.start();
    checker.launch();
    auto first = await(checker.check(documents.first().first, documents.first().second));
    out << u"  Java start, rules compiled and the first document: %1 s%2\n"_s
               .arg(t.elapsed() / 1000.0, 0, 'f', 2)
               .arg(first.ok() ? QString() : u" ("_s + first.error().fullText() + u")"_s);
    QList<double> times;
    for (int round = 0; round < 3; ++round)
        for (const auto &[xml, set] : std::as_const(documents)) {
            t.restart();
            (void)await(checker.check(xml, set));
            times.append(t.nsecsElapsed() / 1e6);
        }
    out << u"  per document once running: median %1 ms, slowest %2 ms\n"_s.arg(median(times), 0, 'f', 1)
               .arg(*std::max_element(times.cbegin(), times.cend()), 0, 'f', 1);
    checker.stop();

    t.restart();
    for (int i = 0; i < 3; ++i) {
        RulesChecker once;
        (void)await(once.check(documents.at(i).first, documents.at(i).second));
    }
    out << u"  one Java start per document instead: %1 s per document\n"_s.arg(t.elapsed() / 3000.0, 0, 'f',
                                                                               2);
    out.flush();
    return 0;
}
