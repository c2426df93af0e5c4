// The incoming list at size:
//  - a month of 200,000 incoming invoices listed through the integrator sandbox (HTTPS) with the client's
//    shipped answer limit, which the month's answer exceeds: wall time, the calls it took and the
//    program's peak memory (getrusage ru_maxrss);
//  - the list and its Excel export at 10,000 invoices, without the network: the best and the median of
//    the rounds for each step.
//   bench_incoming [COUNT] [ROUNDS] [--month N] [--no-month]
#include "SoapService.h"
#include "TestAwait.h"
#include "TestSandbox.h"
#include "integrator/SoapCodec.h"
#include "workflows/ExcelExport.h"
#include "workflows/IncomingInvoices.h"
#include "workflows/ListValues.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>

#include <QJsonArray>
#include <QJsonObject>
#include <QSet>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

using namespace Qt::Literals::StringLiterals;
using namespace efatura;
using namespace efatura::integrator;

namespace {

QByteArray listingAnswer(int count)
{
    InvoicePackResult pack;
    pack.Invoices.reserve(count);
    for (int i = 0; i < count; ++i) {
        InvoiceInfoResult e;
        e.UUID = u"%1-6D0A-4E55-9C1F-0A1B2C3D4E5F"_s.arg(i, 8, 16, QLatin1Char('0')).toUpper();
        e.InvoiceId = u"TED2024%1"_s.arg(i + 1, 9, 10, QLatin1Char('0'));
        e.Invoicetypecode = i % 7 == 0 ? u"IADE"_s : u"SATIS"_s;
        e.Profileid = i % 3 == 0 ? u"TEMELFATURA"_s : u"TICARIFATURA"_s;
        e.StatusDescription = u"Alındı"_s;
        e.StatusCode = 1300;
        e.Sendertaxid = QString::number(1000000000LL + i * 37);
        e.Receivertaxid = u"4820197365"_s;
        e.ReceiverPostBoxName = u"urn:mail:defaultpk@ornekfilo.com.tr"_s;
        e.SenderPostBoxName = u"urn:mail:defaultgb@tedarikci%1.com.tr"_s.arg(i % 250);
        e.Partyname = u"Tedarikçi %1 Oto Yedek Parça Sanayi ve Ticaret A.Ş."_s.arg(i % 250);
        e.DocumentCurrency = u"TRY"_s;
        e.Issuedate = QDateTime(QDate(2024, 3, 1).addDays(i % 31), QTime(0, 0));
        e.Issuetime = QDateTime(QDate(1, 1, 1), QTime(8 + i % 10, i % 60, (i * 7) % 60));
        const double net = 100.0 + (i % 997) * 13.37;
        e.TaxTotalAmount = QString::number(net * 0.2, 'f', 2);
        e.Payableamount = QString::number(net * 1.2, 'f', 2);
        e.AllowanceTotalAmount = u"0"_s;
        e.ChargeTotalAmount = QString::number(net, 'f', 2);
        pack.Invoices.append(e);
    }
    return SoapService::encodeResponse(Operation::GetIncomingInvoicesByIssueDate, pack);
}

// The thread's own processor time, which other work on a shared machine does not inflate.
double cpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

struct Figures {
    QList<double> ms;
    QList<double> cpu;
    double cpuMedian() const
    {
        QList<double> s = cpu;
        std::sort(s.begin(), s.end());
        return s.at(s.size() / 2);
    }
    double best() const { return *std::min_element(ms.begin(), ms.end()); }
    double median() const
    {
        QList<double> s = ms;
        std::sort(s.begin(), s.end());
        return s.at(s.size() / 2);
    }
};

void print(QTextStream &out, const char *what, const Figures &f, double goalMs)
{
    out << QString::asprintf("%-44s best %7.1f ms  median %7.1f ms  cpu %7.1f ms  (goal < %.0f ms)  %s\n",
                             what, f.best(), f.median(), f.cpuMedian(), goalMs,
                             f.median() < goalMs ? "ok" : "SLOW");
}

double peakMB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0; // kilobytes on Linux
}

// The month through the sandbox. Runs first, so that the peak it prints is its own.
bool listMonth(QTextStream &out, int count)
{
    const double before = peakMB();
    test::TestSandbox sandbox;
    if (!sandbox.start()) {
        out << "bench_incoming: " << sandbox.errorString() << '\n';
        return false;
    }
    const QDate first(2024, 3, 1), last(2024, 3, 31);
    if (!sandbox.seed(QJsonObject{
            {u"generatedIncoming"_s, QJsonArray{QJsonObject{{u"from"_s, first.toString(Qt::ISODate)},
                                                            {u"to"_s, last.toString(Qt::ISODate)},
                                                            {u"count"_s, count}}}}})) {
        out << "bench_incoming: " << sandbox.errorString() << '\n';
        return false;
    }
    const IntegrationClient client = sandbox.client(300);
    const TicketCache cache(client, test::TestSandbox::demoCredentials());
    out << u"Gelen faturalar, bir ay (%1 - %2), %3 fatura, entegratör sandbox'ı üzerinden; yanıt sınırı %4 MB\n"_s
               .arg(first.toString(u"dd.MM.yyyy"_s), last.toString(u"dd.MM.yyyy"_s))
               .arg(count)
               .arg(client.config().maxAnswerBytes / (1024 * 1024));
    out.flush();
    RangeProgress lastProgress;
    QElapsedTimer t;
    t.start();
    const auto listing = test::await(listIncoming(
        cache, first, last, QString(), [&lastProgress](const RangeProgress &p) { lastProgress = p; }));
    const double seconds = t.elapsed() / 1000.0;
    const double peak = peakMB();
    if (!listing || !listing->listed) {
        out << "  HATA: " << (listing ? listing->description : listing.error().fullText()) << '\n';
        return false;
    }
    const MemTable &table = listing->table;
    QSet<QString> uids;
    for (int r = 0; r < table.rowCount(); ++r)
        uids.insert(table.text(r, u"UID"_s));
    const bool whole = table.rowCount() == count && uids.size() == count;
    constexpr double goalS = 60, goalMB = 1024;
    out << QString::asprintf("  süre %7.1f s  (goal < %.0f s)  %s\n", seconds, goalS,
                             seconds < goalS ? "ok" : "SLOW");
    out << QString::asprintf("  tepe bellek %7.0f MB  (başlangıçta %.0f MB; goal < %.0f MB)  %s\n", peak,
                             before, goalMB, peak < goalMB ? "ok" : "FAZLA");
    out << u"  %1 satır, %2 ayrı UUID, %3 çağrı (sınırı aşan yanıtlar dahil): %4\n"_s.arg(table.rowCount())
               .arg(uids.size())
               .arg(lastProgress.calls)
               .arg(whole ? u"ay eksiksiz"_s : u"EKSİK"_s);
    out.flush();
    return whole;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    int month = 200000;
    if (const qsizetype m = args.indexOf(u"--month"_s); m >= 0 && m + 1 < args.size()) {
        month = args.at(m + 1).toInt();
        args.remove(m, 2);
    }
    if (args.removeAll(u"--no-month"_s) > 0)
        month = 0;
    const int count = args.size() > 0 ? args.at(0).toInt() : 10000;
    const int rounds = args.size() > 1 ? args.at(1).toInt() : 5;
    QTextStream out(stdout);

    if (month > 0 && !listMonth(out, month))
        return 1;

    const QByteArray answer = listingAnswer(count);
    out << u"%1 gelen fatura, SOAP cevabı %2 KB, %3 tur\n"_s.arg(count).arg(answer.size() / 1024).arg(rounds);

    Figures decode, fill, listing, lines, workbook, exportAll;
    MemTable hafizagelen;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer t;
        double c0 = cpuMs();
        t.start();
        auto pack =
            SoapCodec::decodeResponse<InvoicePackResult>(Operation::GetIncomingInvoicesByIssueDate, answer);
        const double d = t.nsecsElapsed() / 1e6;
        const double dc = cpuMs() - c0;
        if (!pack || pack->Invoices.size() != count) {
            out << "decode failed\n";
            return 1;
        }
        c0 = cpuMs();
        t.restart();
        auto table = fillHafizagelen(pack->Invoices);
        const double f = t.nsecsElapsed() / 1e6;
        const double fc = cpuMs() - c0;
        if (!table) {
            out << table.error().fullText() << '\n';
            return 1;
        }
        decode.ms.append(d);
        decode.cpu.append(dc);
        fill.ms.append(f);
        fill.cpu.append(fc);
        listing.ms.append(d + f);
        listing.cpu.append(dc + fc);
        hafizagelen = std::move(table).value();
    }

    QTemporaryDir dir;
    qint64 size = 0;
    for (int r = 0; r < rounds; ++r) {
        MemTable memexcel = makeMemexcel();
        QElapsedTimer t;
        double c0 = cpuMs();
        t.start();
        if (Status s = excelegonder(ExportKind::Incoming, hafizagelen, memexcel); !s) {
            out << s.error().fullText() << '\n';
            return 1;
        }
        const double l = t.nsecsElapsed() / 1e6;
        const double lc = cpuMs() - c0;
        c0 = cpuMs();
        t.restart();
        auto written = writeExcelWorkbook(memexcel, dir.path(), ExportKind::Incoming);
        const double w = t.nsecsElapsed() / 1e6;
        const double wc = cpuMs() - c0;
        if (!written) {
            out << written.error().fullText() << '\n';
            return 1;
        }
        size = QFileInfo(written.value()).size();
        lines.ms.append(l);
        lines.cpu.append(lc);
        workbook.ms.append(w);
        workbook.cpu.append(wc);
        exportAll.ms.append(l + w);
        exportAll.cpu.append(lc + wc);
    }

    print(out, "liste: SOAP cevabının çözümü", decode, 200);
    print(out, "liste: hafizagelen doldurma", fill, 200);
    print(out, "liste: çözüm + doldurma", listing, 200);
    print(out, "dışa aktarma: memexcel (3 satır/fatura)", lines, 1000);
    print(out, "dışa aktarma: XLSX yazımı", workbook, 1000);
    print(out, "dışa aktarma: toplam", exportAll, 1000);
    out << u"çalışma kitabı: %1 satır, %2 KB\n"_s.arg(count * 3 + 1).arg(size / 1024);
    return 0;
}
