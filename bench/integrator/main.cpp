// The envelope codec's speed: a send request carrying a 1 MB document (the client encodes, the service
// decodes) and a 5,000-entry list answer (the service encodes, the client decodes). Prints microseconds
// per call and MB/s, the list decode's time against a bare libxml2 SAX pass over the same answer, and
// the heap it takes per entry at its peak (the decoded list included). Goals: the 5,000-entry list decodes
// in under 50 ms with at most 2 KB per entry; its time against the bare pass is printed without a goal.
#include "SoapService.h"
#include "UblDocument.h"
#include "integrator/SoapCodec.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>
#include <QXmlStreamReader>

#include <libxml/parser.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <functional>
#include <vector>

#include <malloc.h>

// While heapCounting is on, every heap block the process takes or gives back is counted (its usable size,
// as the allocator hands it out), so that the decoder's peak can be read off: the program's malloc family
// in front of glibc's. Off, it only passes the calls on, so that timings are not burdened.
extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *p, size_t size);
void *__libc_memalign(size_t alignment, size_t size);
void __libc_free(void *p);
}

namespace {

bool heapCounting = false;
std::atomic<qint64> heapLive{0};
std::atomic<qint64> heapPeak{0};

void *counted(void *p)
{
    if (p && heapCounting) {
        const qint64 live = heapLive.fetch_add(qint64(malloc_usable_size(p))) + qint64(malloc_usable_size(p));
        qint64 peak = heapPeak.load();
        while (live > peak && !heapPeak.compare_exchange_weak(peak, live)) {
        }
    }
    return p;
}

void uncounted(void *p)
{
    if (p && heapCounting)
        heapLive.fetch_sub(qint64(malloc_usable_size(p)));
}

} // namespace

extern "C" {
void *malloc(size_t size)
{
    return counted(__libc_malloc(size));
}
void *calloc(size_t count, size_t size)
{
    return counted(__libc_calloc(count, size));
}
void free(void *p)
{
    uncounted(p);
    __libc_free(p);
}
// A moved block is counted twice until the old one goes, as it lives twice for a moment.
void *realloc(void *p, size_t size)
{
    const qint64 before = p && heapCounting ? qint64(malloc_usable_size(p)) : 0;
    void *q = __libc_realloc(p, size);
    if (heapCounting && (q || size == 0)) {
        counted(q);
        heapLive.fetch_sub(before);
    }
    return q;
}
void *memalign(size_t alignment, size_t size)
{
    return counted(__libc_memalign(alignment, size));
}
void *aligned_alloc(size_t alignment, size_t size)
{
    return counted(__libc_memalign(alignment, size));
}
int posix_memalign(void **out, size_t alignment, size_t size)
{
    void *p = __libc_memalign(alignment, size);
    if (!p)
        return ENOMEM;
    *out = counted(p);
    return 0;
}
}

using namespace Qt::Literals::StringLiterals;
using namespace efatura;
using namespace efatura::integrator;

namespace {

QTextStream out(stdout);

qint64 threadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void printLine(const QString &name, qint64 ns, qint64 bytes)
{
    const double us = double(ns) / 1000.0;
    out << name.leftJustified(44) << QString::number(us, 'f', 0).rightJustified(10) << " us/call"
        << QString::number(double(bytes) / (1024.0 * 1024.0) / (us / 1e6), 'f', 1).rightJustified(10)
        << " MB/s" << QString::number(bytes).rightJustified(12) << " bytes" << '\n';
    out.flush();
}

// Runs `f` until about a second has gone (at least 5 times) and reports the median of the thread's CPU
// time per call, which other work on a shared machine does not inflate.
double measure(const char *name, qint64 bytes, const std::function<void()> &f)
{
    f(); // warm up
    std::vector<qint64> times;
    QElapsedTimer total;
    total.start();
    while (times.size() < 5 || (total.elapsed() < 1000 && times.size() < 200)) {
        const qint64 start = threadCpuNs();
        f();
        times.push_back(threadCpuNs() - start);
    }
    std::sort(times.begin(), times.end());
    const qint64 ns = times.at(times.size() / 2);
    printLine(QString::fromLatin1(name), ns, bytes);
    return double(ns) / 1000.0;
}

QByteArray bigDocument()
{
    sandbox::SampleInvoice s;
    s.issueDate = QDate(2024, 3, 5);
    s.supplier = {u"4820197360"_s,
                  u"Örnek Filo Kiralama ve Turizm Ticaret A.Ş."_s,
                  u"Çayır Cad. No:5"_s,
                  u"Ataşehir"_s,
                  u"İstanbul"_s,
                  u"Kozyatağı"_s,
                  u"fatura@ornekfilo.com.tr"_s};
    s.customer = {u"1827364511"_s,
                  u"Çağlayan Lojistik ve Taşımacılık A.Ş."_s,
                  u"Levent Mah."_s,
                  u"Beşiktaş"_s,
                  u"İstanbul"_s,
                  u"Beşiktaş"_s,
                  u"muhasebe@caglayanlojistik.com.tr"_s};
    QByteArray xml;
    for (int lines = 500; xml.size() < 1024 * 1024; lines += 250) {
        s.lines.clear();
        for (int i = 0; i < lines; ++i)
            s.lines.append(
                {u"Araç kiralama hizmeti, plaka 34 ABC %1, günlük"_s.arg(i), 1.0 + i % 7, 1250.0 + i, 20});
        xml = sandbox::makeInvoiceXml(s);
    }
    return xml.left(1024 * 1024 - 16) + "<!-- pad -->";
}

InvoicePackResult bigList(int entries)
{
    InvoicePackResult pack;
    for (int i = 0; i < entries; ++i) {
        InvoiceInfoResult e;
        e.UUID = u"7D3A6C1E-2F4B-4C8D-9E0F-%1"_s.arg(i, 12, 10, QLatin1Char('0'));
        e.InvoiceId = u"ZEF2024%1"_s.arg(i, 9, 10, QLatin1Char('0'));
        e.StatusDescription = u"Başarıyla tamamlandı"_s;
        e.StatusCode = 1300;
        e.Invoicetypecode = u"SATIS"_s;
        e.Sendertaxid = u"4820197360"_s;
        e.Receivertaxid = u"1827364511"_s;
        e.Profileid = u"TICARIFATURA"_s;
        e.Payableamount = u"1500.00"_s;
        // Every entry has its own moment, as real lists do.
        const QDateTime issued = QDateTime(QDate(2024, 3, 1), QTime(8, 0)).addSecs(qint64(i) * 437);
        e.Issuedate = QDateTime(issued.date(), QTime(0, 0));
        e.Issuetime = issued;
        e.Partyname = u"Çağlayan Lojistik ve Taşımacılık A.Ş."_s;
        e.ReceiverPostBoxName = u"urn:mail:defaultpk@caglayanlojistik.com.tr"_s;
        e.SenderPostBoxName = u"urn:mail:defaultgb@ornekfilo.com.tr"_s;
        e.DocumentCurrency = u"TRY"_s;
        e.AllowanceTotalAmount = u"0"_s;
        e.ChargeTotalAmount = u"0"_s;
        e.TaxTotalAmount = u"250.00"_s;
        e.PaymentDueDate = QDateTime(QDate(2024, 4, 1), QTime(0, 0));
        e.Createdate = issued.addSecs(3600 + i % 97);
        e.Direction = Direction::Outgoing;
        pack.Invoices.append(e);
    }
    return pack;
}

// The bare pass the decoder is held against: libxml2's SAX2 parser over the same answer, handing every
// start, end and text to a handler that does nothing with it.
void barePass(const QByteArray &answer)
{
    xmlSAXHandler sax{};
    sax.initialized = XML_SAX2_MAGIC;
    sax.startElementNs = [](void *, const xmlChar *, const xmlChar *, const xmlChar *, int, const xmlChar **,
                            int, int, const xmlChar **) {};
    sax.endElementNs = [](void *, const xmlChar *, const xmlChar *, const xmlChar *) {};
    sax.characters = [](void *, const xmlChar *, int) {};
    xmlSAXUserParseMemory(&sax, nullptr, answer.constData(), int(answer.size()));
}

struct Comparison {
    qint64 bareNs = 0;   // median
    qint64 decodeNs = 0; // median
    int turns = 0;
    double ratio() const { return double(decodeNs) / double(bareNs); }
};

// The bare pass and the decode take turns, one run each, for about two seconds: a busy moment of the
// shared machine then weighs on both alike, where whole blocks of runs of one and then of the other
// would each meet a different moment. The decoded list is dropped after its run's time is taken, as
// the bare pass keeps nothing either.
Comparison compare(const QByteArray &answer, int entries)
{
    std::vector<qint64> bare, decode;
    QElapsedTimer total;
    total.start();
    while (bare.size() < 21 || (total.elapsed() < 2000 && bare.size() < 400)) {
        qint64 start = threadCpuNs();
        barePass(answer);
        bare.push_back(threadCpuNs() - start);
        start = threadCpuNs();
        auto decoded =
            SoapCodec::decodeResponse<InvoicePackResult>(Operation::GetAvailableSentInvoicesByDate, answer);
        decode.push_back(threadCpuNs() - start);
        if (!decoded || decoded->Invoices.size() != entries)
            qFatal("list answer did not decode");
    }
    std::sort(bare.begin(), bare.end());
    std::sort(decode.begin(), decode.end());
    return {bare.at(bare.size() / 2), decode.at(decode.size() / 2), int(bare.size())};
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsSet("BENCH_DECODE_ONLY")) { // for a profiler
        const QByteArray answer =
            SoapService::encodeResponse(Operation::GetAvailableSentInvoicesByDate, bigList(5000));
        const int rounds = std::max(1, qEnvironmentVariableIntValue("BENCH_DECODE_ONLY"));
        for (int i = 0; i < rounds; ++i)
            (void)SoapCodec::decodeResponse<InvoicePackResult>(Operation::GetAvailableSentInvoicesByDate,
                                                               answer);
        return 0;
    }
    out << "efatura integrator codec benchmark (median of repeated runs)\n\n";

    // The decode against the bare pass, first in the fresh process, before anything else has run.
    const InvoicePackResult list = bigList(5000);
    const QByteArray answer = SoapService::encodeResponse(Operation::GetAvailableSentInvoicesByDate, list);
    const Comparison fresh = compare(answer, 5000);

    const QByteArray document = bigDocument();
    const QString raw = QString::fromLatin1(document.toBase64());
    const QStringList values{u"5F1B0C3A9E7D4E21A0B6C8D2E4F60718"_s,
                             send::FileTypeTemplate,
                             raw,
                             u"ORNEKFILO"_s,
                             send::MapCodeTemplate,
                             u"urn:mail:defaultpk@caglayanlojistik.com.tr"_s,
                             u"ZEF"_s};
    const QByteArray request =
        SoapCodec::encodeRequest(Operation::SendBase64StringInvoiceWithTemplateCode, values).value();
    measure("send request, 1 MB document: Base64", document.size(),
            [&] { (void)QString::fromLatin1(document.toBase64()); });
    measure("send request, 1 MB document: encode", request.size(), [&] {
        (void)SoapCodec::encodeRequest(Operation::SendBase64StringInvoiceWithTemplateCode, values);
    });
    measure("send request, 1 MB document: decode (service)", request.size(), [&] {
        const auto r = SoapService::decodeRequest(request);
        if (!r || r->value(u"InvoiceRawData"_s).size() != raw.size())
            qFatal("send request did not decode");
    });

    measure("list answer, 5,000 entries: encode (service)", answer.size(),
            [&] { (void)SoapService::encodeResponse(Operation::GetAvailableSentInvoicesByDate, list); });
    measure("  for comparison: QXmlStreamReader tokens", answer.size(), [&] {
        QXmlStreamReader x(answer);
        while (!x.atEnd())
            x.readNext();
    });
    measure("  for comparison: QXmlStreamReader + text", answer.size(), [&] {
        QXmlStreamReader x(answer);
        while (!x.atEnd())
            if (x.readNext() == QXmlStreamReader::StartElement && x.name().size() > 1000)
                qFatal("x");
            else if (x.isCharacters())
                (void)x.text().toString();
    });
    const QString answerText = QString::fromUtf8(answer);
    measure("  for comparison: QXmlStreamReader, UTF-16", answer.size(), [&] {
        QXmlStreamReader x(answerText);
        while (!x.atEnd())
            x.readNext();
    });
    measure("  for comparison: libxml2 SAX2, no callbacks", answer.size(), [&] {
        xmlSAXHandler sax{};
        sax.initialized = XML_SAX2_MAGIC;
        sax.startElementNs = [](void *, const xmlChar *, const xmlChar *, const xmlChar *, int,
                                const xmlChar **, int, int, const xmlChar **) {};
        sax.characters = [](void *, const xmlChar *, int) {};
        xmlSAXUserParseMemory(&sax, nullptr, answer.constData(), int(answer.size()));
    });
    // And again after the other measurements, when the heap has been used as a long-running program's
    // has: the same decode takes markedly longer then, the bare pass hardly. The 50 ms goal holds this one.
    const Comparison used = compare(answer, 5000);
    printLine(u"list answer, 5,000 entries: bare SAX2 pass"_s, used.bareNs, answer.size());
    printLine(u"list answer, 5,000 entries: decode"_s, used.decodeNs, answer.size());

    // The heap the decoder holds at its peak, the decoded list included, per entry.
    const auto peakPerEntry = [&](const QByteArray &body, int entries) {
        heapLive.store(0);
        heapPeak.store(0);
        heapCounting = true;
        auto r =
            SoapCodec::decodeResponse<InvoicePackResult>(Operation::GetAvailableSentInvoicesByDate, body);
        heapCounting = false;
        if (!r || r->Invoices.size() != entries)
            qFatal("list answer did not decode");
        return double(heapPeak.load()) / entries;
    };
    const double bytesPerEntry = peakPerEntry(answer, 5000);
    const QByteArray bigAnswer =
        SoapService::encodeResponse(Operation::GetAvailableSentInvoicesByDate, bigList(50000));
    const double bytesPerEntryBig = peakPerEntry(bigAnswer, 50000);
    out << QStringLiteral("list answer, 5,000 entries: decode peak heap").leftJustified(44)
        << QString::number(bytesPerEntry, 'f', 0).rightJustified(10) << " bytes/entry\n";
    out << QStringLiteral("list answer, 50,000 entries: decode peak heap").leftJustified(44)
        << QString::number(bytesPerEntryBig, 'f', 0).rightJustified(10) << " bytes/entry"
        << QString::number(bytesPerEntryBig * 50000 / (1024.0 * 1024.0), 'f', 1).rightJustified(10)
        << " MB\n";

    const double decodeMs = used.decodeNs / 1e6;
    const double peakBytes = std::max(bytesPerEntry, bytesPerEntryBig);
    out << "\ngoal: decoding the 5,000-entry list in under 50 ms; " << QString::number(decodeMs, 'f', 1)
        << " ms (median)  " << (decodeMs < 50 ? "ok" : "SLOW") << '\n';
    out << "goal: at most 2,048 bytes of heap per entry at the decode's peak; "
        << QString::number(peakBytes, 'f', 0) << " bytes  " << (peakBytes <= 2048 ? "ok" : "SLOW") << '\n';
    out << "decode time against the bare SAX2 pass (no goal): " << QString::number(used.ratio(), 'f', 2)
        << " x after the other measurements, " << QString::number(fresh.ratio(), 'f', 2)
        << " x in the fresh process (medians of " << used.turns << " and " << fresh.turns
        << " runs each, taking turns)\n";
    return 0;
}
