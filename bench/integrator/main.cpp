// The envelope codec's speed: a send request carrying a 1 MB document (the client encodes, the service
// decodes) and a 5,000-entry list answer (the service encodes, the client decodes). Prints microseconds
// per call and MB/s. Goal: the 5,000-entry list decodes in under 50 ms.
#include "UblDocument.h"
#include "integrator/SoapCodec.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>
#include <QXmlStreamReader>

#include <libxml/parser.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <vector>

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
    const double us = double(times.at(times.size() / 2)) / 1000.0;
    const double mbs = double(bytes) / (1024.0 * 1024.0) / (us / 1e6);
    out << QString::fromLatin1(name).leftJustified(44) << QString::number(us, 'f', 0).rightJustified(10)
        << " us/call" << QString::number(mbs, 'f', 1).rightJustified(10) << " MB/s"
        << QString::number(bytes).rightJustified(12) << " bytes" << '\n';
    out.flush();
    return us;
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

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsSet("BENCH_DECODE_ONLY")) { // for a profiler
        const QByteArray answer =
            SoapCodec::encodeResponse(Operation::GetAvailableSentInvoicesByDate, bigList(5000));
        for (int i = 0; i < 20; ++i)
            (void)SoapCodec::decodeResponse<InvoicePackResult>(Operation::GetAvailableSentInvoicesByDate,
                                                               answer);
        return 0;
    }
    out << "efatura integrator codec benchmark (median of repeated runs)\n\n";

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
        const auto r = SoapCodec::decodeRequest(request);
        if (!r || r->value(u"InvoiceRawData"_s).size() != raw.size())
            qFatal("send request did not decode");
    });

    const InvoicePackResult list = bigList(5000);
    const QByteArray answer = SoapCodec::encodeResponse(Operation::GetAvailableSentInvoicesByDate, list);
    measure("list answer, 5,000 entries: encode (service)", answer.size(),
            [&] { (void)SoapCodec::encodeResponse(Operation::GetAvailableSentInvoicesByDate, list); });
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
    qint64 decodeNs = 0;
    measure("list answer, 5,000 entries: decode", answer.size(), [&] {
        QElapsedTimer t;
        t.start();
        const auto r =
            SoapCodec::decodeResponse<InvoicePackResult>(Operation::GetAvailableSentInvoicesByDate, answer);
        decodeNs = t.nsecsElapsed();
        if (!r || r->Invoices.size() != 5000)
            qFatal("list answer did not decode");
    });
    out << "\ngoal: decoding the 5,000-entry list in under 50 ms; last run "
        << QString::number(decodeNs / 1e6, 'f', 1) << " ms\n";
    return 0;
}
