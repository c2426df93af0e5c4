// How soon the main window's day figures appear for a busy firm: 1,000 invoices in the queue (a tenth
// of them claimed, a third past the 7-day limit) and 10,000 incoming invoices in the month, listed
// through the integrator sandbox (HTTPS). Printed per round: the time until the database's figures are
// there (the window shows them first) and until the incoming figures are. Goal: both within 1 s.
// Run it through bench/day/run, which starts a private database.
//   bench_day [QUEUED] [INCOMING] [ROUNDS]
#include "TestAwait.h"
#include "TestDatabase.h"
#include "TestSandbox.h"
#include "data/DataModule1.h"
#include "data/Database.h"
#include "workflows/DayFigures.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QTextStream>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;
using namespace efatura;

namespace {

// Inserts `count` queued invoices in slices of 200 rows, each slice as one multi-row INSERT into
// e_fatura and one into fatura_ust. Five binds per row keep every statement at no more than 1,000
// placeholders. With count 450 the slices are rows 0–199, 200–399 and 400–449. It returns false at
// the first failed statement, and the slices already inserted stay in the tables.
bool seedQueue(int count)
{
    const QDate today = QDate::currentDate();
    constexpr int slice = 200;
    for (int first = 0; first < count; first += slice) {
        QStringList queue, headers;
        Binds binds;
        // Placeholders carry the row index as a suffix (`:e7`, `:b7`), so one `binds` list serves
        // both statements of the slice.
        for (int i = first; i < std::min(count, first + slice); ++i) {
            const QString n = QString::number(i);
            queue << u"(:e%1, :b%1, :t%1, '1', :g%1)"_s.arg(n);
            // The header reuses `:e` for both REFNO and E_ID and `:g` for both TOPLAMTUTAR and
            // GENELTOPLAM, with discount and VAT fixed at 0.
            headers << u"(:e%1, :b%1, '10:00:00', :e%1, 'H', 'Müşteri', 'Adres', '34000', 'VD', '1', '', "
                       u":g%1, 0, 0, "
                       u":g%1, :u%1)"_s.arg(n);
            // TARIH steps back `i % 21` days, so dates run from today to 20 days ago. Only every
            // tenth row (i = 0, 10, 20…) gets a GIB_UUID; the others bind a null QVariant.
            binds << qMakePair(u":e"_s + n, QVariant(u"BENCH-%1"_s.arg(i, 6, 10, QLatin1Char('0'))))
                  << qMakePair(u":b"_s + n, QVariant(u"BNC2026%1"_s.arg(i, 9, 10, QLatin1Char('0'))))
                  << qMakePair(u":t"_s + n, QVariant(today.addDays(-(i % 21))))
                  << qMakePair(u":g"_s + n, QVariant(100.0 + i))
                  << qMakePair(u":u"_s + n, i % 10 == 0 ? QVariant(u"0190F1A2-0000-7000-8000-%1"_s.arg(
                                                              i, 12, 10, QLatin1Char('0')))
                                                        : QVariant());
        }
        if (!test::TestDatabase::exec(
                u"INSERT INTO e_fatura (E_ID, BELGENO, TARIH, DURUM_KODU, GENELTOPLAM) VALUES "_s +
                    queue.join(u','),
                binds))
            return false;
        if (!test::TestDatabase::exec(
                u"INSERT INTO fatura_ust (REFNO, FATURANO, SAAT, E_ID, HESAP_KODU, HESAP_ADI, "
                u"ADRES, POSTAKODU, VDAIRE, VNO, ACIKLAMA, TOPLAMTUTAR, ISKTUTAR, KDVTUTAR, "
                u"GENELTOPLAM, GIB_UUID) VALUES "_s +
                    headers.join(u','),
                binds))
            return false;
    }
    return true;
}

// Takes the list by value, so sorting leaves the caller's list as it was. For an even count it
// returns the upper middle: {3, 1, 4, 2} sorts to 1, 2, 3, 4 and yields 3. An empty list gives 0.
double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v.at(v.size() / 2);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    // Positional arguments only; a non-numeric one reads as 0.
    const int queued = args.size() > 0 ? args.at(0).toInt() : 1000;
    const int incoming = args.size() > 1 ? args.at(1).toInt() : 10000;
    const int rounds = args.size() > 2 ? args.at(2).toInt() : 5;
    QTextStream out(stdout);
    // Setup failures exit with 2, and missing figures after the rounds exit with 1.
    if (!test::TestDatabase::available()) {
        out << "bench_day: no database (run bench/day/run)\n";
        return 2;
    }
    test::TestDatabase db(u"benchday"_s);
    if (const Status created = db.create(); !created) {
        out << "bench_day: " << created.error().fullText() << '\n';
        return 2;
    }
    test::TestSandbox sandbox;
    if (!sandbox.start()) {
        out << "bench_day: " << sandbox.errorString() << '\n';
        return 2;
    }
    const QDate today = QDate::currentDate();
    // Incoming invoices are spread from 29 days ago to today, a 30-day span counting both ends.
    if (!seedQueue(queued) ||
        !sandbox.seed(
            QJsonObject{{u"generatedIncoming"_s,
                         QJsonArray{QJsonObject{{u"from"_s, today.addDays(-29).toString(Qt::ISODate)},
                                                {u"to"_s, today.toString(Qt::ISODate)},
                                                {u"count"_s, incoming}}}}})) {
        out << "bench_day: seeding failed " << sandbox.errorString() << '\n';
        return 2;
    }
    const integrator::TicketCache cache(sandbox.client(60), test::TestSandbox::demoCredentials());
    out << u"Günün rakamları: kuyrukta %1 fatura, son 30 günde %2 gelen fatura (entegratör sandbox'ı, HTTPS)\n"_s
               .arg(queued)
               .arg(incoming);
    QList<double> dbMs, allMs;
    day::DayFigures last;
    for (int round = 0; round < rounds; ++round) {
        day::DayRequest request;
        request.today = today;
        request.db = Database::Baglanti();
        request.tickets = cache;
        QElapsedTimer t;
        double first = -1;
        // The callback holds `t` and `first` by reference and keeps only the first update that
        // already has queue figures. If no such update comes, `first` stays -1 and that -1 goes
        // into `dbMs`.
        request.changed = [&](const day::DayFigures &d) {
            if (first < 0 && d.queue)
                first = t.nsecsElapsed() / 1e6;
        };
        // The timer starts only after the request is fully set up, so each round measures
        // `collectDay` alone.
        t.start();
        // `last` is overwritten every round, so the completeness check below sees only the final
        // round's figures.
        last = test::await(day::collectDay(request));
        allMs << t.nsecsElapsed() / 1e6;
        dbMs << first;
        out << QString::asprintf("  tur %d: veritabanı rakamları %6.1f ms, gelen faturalarla %7.1f ms\n",
                                 round + 1, first, allMs.last());
        out.flush();
    }
    const double goal = 1000;
    const double dbMedian = median(dbMs), allMedian = median(allMs);
    // Only the overall median is judged against the goal; the database median is printed for
    // comparison.
    out << QString::asprintf("  ortanca: veritabanı %6.1f ms, tümü %7.1f ms  (goal < %.0f ms)  %s\n",
                             dbMedian, allMedian, goal, allMedian < goal ? "ok" : "SLOW");
    if (!last.complete() || !last.queue || !last.incoming) {
        out << "  HATA: rakamlar eksik: " << QStringList(last.errors.values()).join(u"; "_s) << '\n';
        return 1;
    }
    out << u"  kuyruk %1 (%2 geç), sonucu bekleyen %3, cevap bekleyen %4 (%5 süresi geçmiş)\n"_s
               .arg(last.queue->count)
               .arg(last.queue->late)
               .arg(last.unresolved.value_or(-1))
               .arg(last.incoming->toAnswer)
               .arg(last.incoming->overdue);
    return 0;
}
