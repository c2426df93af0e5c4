// The incoming list at size:
//  - a month of 200,000 incoming invoices listed through the integrator sandbox (HTTPS) with the client's
//    shipped answer limit, which the month's answer exceeds: wall time, the calls it took and the
//    program's peak memory (getrusage ru_maxrss); then, by turns, one raw call of the whole month without
//    the limit and a listing that knows the earlier listings' answer sizes (goal: at most 1.3 times the
//    raw call);
//  - the list and its Excel export at 10,000 invoices, without the network: the best and the median of
//    the rounds for each step.
//  - the Excel export of 300,000 journal lines: the memory the workbook's writing adds per line;
//   bench_incoming [COUNT] [ROUNDS] [--month N] [--month-rounds N] [--no-month] [--export-lines N]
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

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <limits>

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

struct MonthListing {
    double seconds = 0;
    int calls = 0;
    bool whole = false;
    QString error;
};

// The month once through `cache`: wall time, the calls it took, whether every document came once.
MonthListing listOnce(const TicketCache &cache, const QDate &first, const QDate &last, int count,
                      const QString &sizes)
{
    MonthListing out;
    RangeProgress lastProgress;
    QElapsedTimer t;
    t.start();
    const auto listing = test::await(listIncoming(
        cache, first, last, QString(), [&lastProgress](const RangeProgress &p) { lastProgress = p; }, sizes));
    out.seconds = t.elapsed() / 1000.0;
    out.calls = lastProgress.calls;
    if (!listing || !listing->listed) {
        out.error = listing ? listing->description : listing.error().fullText();
        return out;
    }
    const MemTable &table = listing->table;
    QSet<QString> uids;
    for (int r = 0; r < table.rowCount(); ++r)
        uids.insert(table.text(r, u"UID"_s));
    out.whole = table.rowCount() == count && uids.size() == count;
    return out;
}

QString monthLine(const QString &what, const MonthListing &m)
{
    return u"  %1 %2 s  (%3 çağrı, sınırı aşan yanıtlar dahil; %4)\n"_s.arg(what.leftJustified(34))
        .arg(m.seconds, 6, 'f', 2)
        .arg(m.calls)
        .arg(!m.error.isEmpty() ? u"HATA: "_s + m.error
             : m.whole          ? u"ay eksiksiz"_s
                                : u"EKSİK"_s);
}

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v.at(v.size() / 2) : (v.at(v.size() / 2 - 1) + v.at(v.size() / 2)) / 2;
}

// The month through the sandbox, with the client's answer limit and the file of earlier listings' answer
// sizes the program keeps: the first listing, then by turns one raw call of the whole month (a client
// without the limit) and a listing that knows the sizes. Runs first, so that the peak it prints is the
// first listing's own.
bool listMonth(QTextStream &out, int count, int rounds)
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
    QTemporaryDir dir;
    const QString sizes = dir.filePath(u"liste-boyutlari.txt"_s);
    const IntegrationClient client = sandbox.client(300);
    const TicketCache cache(client, test::TestSandbox::demoCredentials());
    IntegrationClient::Config unlimited = client.config();
    unlimited.maxAnswerBytes = std::numeric_limits<qint64>::max();
    const TicketCache rawCache(IntegrationClient(unlimited), test::TestSandbox::demoCredentials());
    out << u"Gelen faturalar, bir ay (%1 - %2), %3 fatura, entegratör sandbox'ı üzerinden; yanıt sınırı %4 MB\n"_s
               .arg(first.toString(u"dd.MM.yyyy"_s), last.toString(u"dd.MM.yyyy"_s))
               .arg(count)
               .arg(client.config().maxAnswerBytes / (1024 * 1024));
    out.flush();

    const MonthListing firstListing = listOnce(cache, first, last, count, sizes);
    const double peak = peakMB();
    out << monthLine(u"ilk listeleme"_s, firstListing);
    constexpr double goalS = 60, goalMB = 1024;
    out << QString::asprintf("  ilk listeleme %7.1f s  (goal < %.0f s)  %s\n", firstListing.seconds, goalS,
                             firstListing.seconds < goalS ? "ok" : "SLOW");
    out << QString::asprintf("  tepe bellek %7.0f MB  (başlangıçta %.0f MB; goal < %.0f MB)  %s\n", peak,
                             before, goalMB, peak < goalMB ? "ok" : "SLOW");
    out.flush();
    if (!firstListing.whole)
        return false;

    QList<double> raw, known;
    bool whole = true;
    for (int r = 0; r < rounds; ++r) {
        const MonthListing once = listOnce(rawCache, first, last, count, QString());
        out << monthLine(u"tek çağrı, sınırsız yanıt"_s, once);
        const MonthListing again = listOnce(cache, first, last, count, sizes);
        out << monthLine(u"yanıt boyutlarını bilen listeleme"_s, again);
        out.flush();
        whole = whole && once.whole && again.whole && once.calls == 1;
        raw.append(once.seconds);
        known.append(again.seconds);
    }
    const double ratio = median(known) / median(raw);
    out << QString::asprintf(
        "  ikinci ve sonraki listelemeler / tek çağrı: %.2f x (medyanlar %.2f s / %.2f s; "
        "goal <= 1.30 x)  %s\n",
        ratio, median(known), median(raw), whole && ratio <= 1.3 ? "ok" : "SLOW");
    out.flush();
    return whole;
}

// A figure of /proc/self/status in kB ("VmRSS", "VmHWM"), -1 when it cannot be read.
qint64 statusKb(const QByteArray &key)
{
    QFile f(u"/proc/self/status"_s);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(key + ':'))
            return line.mid(key.size() + 1).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// The export of `lines` journal lines (3 per invoice) and the memory the workbook's writing adds: the
// resident peak while it writes over what was resident before (the list and the lines themselves), the
// process's peak mark reset just before. Goal: at most 0.1 KB per line.
bool exportMemory(QTextStream &out, int lines)
{
    const int invoices = lines / 3;
    MemTable memexcel = makeMemexcel();
    {
        auto pack = SoapCodec::decodeResponse<InvoicePackResult>(Operation::GetIncomingInvoicesByIssueDate,
                                                                 listingAnswer(invoices));
        if (!pack) {
            out << "decode failed\n";
            return false;
        }
        auto table = fillHafizagelen(pack->Invoices);
        if (!table) {
            out << table.error().fullText() << '\n';
            return false;
        }
        if (Status st = excelegonder(ExportKind::Incoming, table.value(), memexcel); !st) {
            out << st.error().fullText() << '\n';
            return false;
        }
    }
    malloc_trim(0); // what the steps before freed is given back, so that it is not counted as spare
    QFile clear(u"/proc/self/clear_refs"_s);
    const bool reset = clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
    clear.close();
    const qint64 before = statusKb("VmRSS");
    QTemporaryDir dir;
    QElapsedTimer t;
    t.start();
    auto written = writeExcelWorkbook(memexcel, dir.path(), ExportKind::Incoming);
    const double seconds = t.elapsed() / 1000.0;
    const qint64 peak = statusKb("VmHWM");
    if (!written) {
        out << written.error().fullText() << '\n';
        return false;
    }
    out << u"Dışa aktarma, %1 satır (%2 fatura), çalışma kitabı %3 MB, %4 s\n"_s.arg(memexcel.rowCount())
               .arg(invoices)
               .arg(QFileInfo(written.value()).size() / (1024.0 * 1024.0), 0, 'f', 1)
               .arg(seconds, 0, 'f', 2);
    if (!reset || before < 0 || peak < 0) {
        out << "  ek bellek ölçülemedi (/proc/self/clear_refs)\n";
        return true;
    }
    const double perLine = double(std::max<qint64>(0, peak - before)) * 1024 / memexcel.rowCount();
    out << QString::asprintf(
        "  yazım sırasında ek bellek %.1f MB, satır başına %.1f bayt (goal <= 102 bayt)  %s\n",
        (peak - before) / 1024.0, perLine, perLine <= 102.4 ? "ok" : "SLOW");
    return true;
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
    int exportLines = 300000;
    if (const qsizetype m = args.indexOf(u"--export-lines"_s); m >= 0 && m + 1 < args.size()) {
        exportLines = args.at(m + 1).toInt();
        args.remove(m, 2);
    }
    int monthRounds = 3;
    if (const qsizetype m = args.indexOf(u"--month-rounds"_s); m >= 0 && m + 1 < args.size()) {
        monthRounds = std::max(1, args.at(m + 1).toInt());
        args.remove(m, 2);
    }
    const int count = args.size() > 0 ? args.at(0).toInt() : 10000;
    const int rounds = args.size() > 1 ? args.at(1).toInt() : 5;
    QTextStream out(stdout);

    if (month > 0 && !listMonth(out, month, monthRounds))
        return 1;

    if (exportLines > 0 && !exportMemory(out, exportLines))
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
