// The archive at size: 10,000 documents (incoming invoices the sandbox makes up, their XML and PDF
// fetched and kept whole with their manifest lines) through the integrator sandbox with 50 ms added to
// every answer, as [integrator] max_in_flight calls at a time, beside the same work one call at a time
// (measured on a sample and scaled, it would take a quarter of an hour whole). Then a second run over the
// same documents, which asks for nothing.
//   bench_archive [COUNT] [--in-flight N] [--sample N] [--latency MS]
#include "TestAwait.h"
#include "TestSandbox.h"
#include "workflows/ArchiveRun.h"
#include "workflows/IncomingInvoices.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTextStream>

using namespace Qt::Literals::StringLiterals;
using namespace efatura;

namespace {

int option(QStringList &args, const QString &name, int fallback)
{
    const qsizetype i = args.indexOf(name);
    if (i < 0 || i + 1 >= args.size())
        return fallback;
    const int value = args.at(i + 1).toInt();
    args.remove(i, 2);
    return value;
}

struct Timed {
    double seconds = 0;
    ArchiveReport report;
    bool ok = false;
    QString error;
};

Timed run(const integrator::TicketCache &cache, const QList<ArchiveDocument> &documents,
          const QString &folder, int inFlight)
{
    ArchiveOptions options;
    options.folder = folder;
    options.maxInFlight = inFlight;
    QElapsedTimer t;
    t.start();
    const ArchiveControl control;
    auto report = test::await(archiveDocuments(cache, documents, options, control));
    Timed timed;
    timed.seconds = t.elapsed() / 1000.0;
    if (!report) {
        timed.error = report.error().fullText();
        return timed;
    }
    timed.report = report.value();
    timed.ok = report->failures.isEmpty() && !report->stopped;
    if (!timed.ok)
        timed.error = report->stopped ? report->stopped->fullText() : report->failures.first().message;
    return timed;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const int inFlight = option(args, u"--in-flight"_s, Settings().integrator.maxInFlight);
    const int sample = option(args, u"--sample"_s, 200);
    const int latency = option(args, u"--latency"_s, 50);
    const int count = args.isEmpty() ? 10000 : args.first().toInt();
    QTextStream out(stdout);

    test::TestSandbox sandbox;
    if (!sandbox.start()) {
        out << "bench_archive: " << sandbox.errorString() << '\n';
        return 1;
    }
    const QDate first(2024, 3, 1), last(2024, 3, 31);
    if (!sandbox.seed(QJsonObject{
            {u"generatedIncoming"_s, QJsonArray{QJsonObject{{u"from"_s, first.toString(Qt::ISODate)},
                                                            {u"to"_s, last.toString(Qt::ISODate)},
                                                            {u"count"_s, count}}}}})) {
        out << "bench_archive: " << sandbox.errorString() << '\n';
        return 1;
    }
    const integrator::TicketCache cache(sandbox.client(120), test::TestSandbox::demoCredentials());
    const QString noTempFolder;
    const std::function<void(const RangeProgress &)> noProgress;
    auto listing = test::await(listIncoming(cache, first, last, noTempFolder, noProgress));
    if (!listing || !listing->listed || listing->table.rowCount() != count) {
        out << "bench_archive: the list of " << count << " invoices could not be had\n";
        return 1;
    }
    QList<ArchiveDocument> documents;
    for (int r = 0; r < listing->table.rowCount(); ++r)
        documents.append({ArchiveKind::Gelen, listing->table.text(r, u"UID"_s),
                          listing->table.text(r, u"BELGENO"_s),
                          listDate(listing->table.text(r, u"Issuedate"_s))});
    if (!sandbox.injectFault(u"*"_s, test::TestSandbox::Fault::Latency, 0, latency)) {
        out << "bench_archive: " << sandbox.errorString() << '\n';
        return 1;
    }
    const int calls = 2 * count;
    out << u"Arşiv: %1 belge (XML ve PDF, %2 çağrı), her yanıt %3 ms gecikmeli, aynı anda %4 çağrı\n"_s
               .arg(count)
               .arg(calls)
               .arg(latency)
               .arg(inFlight);
    out.flush();

    QTemporaryDir dir;
    // One call at a time, on the first documents, scaled to all.
    const QList<ArchiveDocument> few = documents.mid(0, std::min<qsizetype>(sample, documents.size()));
    const Timed single = run(cache, few, dir.filePath(u"tek"_s), 1);
    if (!single.ok) {
        out << "  HATA: " << single.error << '\n';
        return 1;
    }
    const double singleWhole = single.seconds * count / few.size();

    const Timed whole = run(cache, documents, dir.filePath(u"arsiv"_s), inFlight);
    if (!whole.ok || whole.report.filesKept != calls) {
        out << "  HATA: " << (whole.error.isEmpty() ? u"eksik dosya"_s : whole.error) << '\n';
        return 1;
    }
    // The integrator's own pace: every call's latency, `inFlight` of them waiting side by side.
    const double pace = double(calls) * latency / 1000.0 / inFlight;
    const double goal = pace * 1.25;
    out << QString::asprintf(
        "  aynı anda %d çağrı: %8.1f s  (%.1f ms/belge; entegratörün hızı %.1f s, goal < %.1f s)  %s\n",
        inFlight, whole.seconds, whole.seconds * 1000 / count, pace, goal,
        whole.seconds < goal ? "ok" : "SLOW");
    const double speedup = singleWhole / whole.seconds;
    const double speedupGoal = 0.75 * inFlight;
    out << QString::asprintf(
        "  tek tek:           %8.1f s  (%d belgede %.1f s ölçüldü, %d belgeye oranlandı)\n", singleWhole,
        int(few.size()), single.seconds, count);
    out << QString::asprintf("  hızlanma:          %8.1f x  (goal > %.1f x)  %s\n", speedup, speedupGoal,
                             speedup > speedupGoal ? "ok" : "SLOW");
    out.flush();

    // Over the same documents again: nothing is asked for, the manifest is only read.
    const Timed again = run(cache, documents, dir.filePath(u"arsiv"_s), inFlight);
    const double againGoal = 5;
    out << QString::asprintf(
        "  ikinci çalıştırma: %8.1f s  (%d zaten arşivde, %d dosya yazıldı; goal < %.0f s)  %s\n",
        again.seconds, again.report.alreadyArchived, again.report.filesKept, againGoal,
        again.ok && again.report.filesKept == 0 && again.seconds < againGoal ? "ok" : "SLOW");
    return 0;
}
