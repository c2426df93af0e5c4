// Builds, writes and validates a 10-line and a 1,000-line invoice many times and prints the median time
// of each step in microseconds: the thread's CPU time, which a busy shared machine disturbs far less than
// the wall clock (the wall-clock median of build+serialise follows in brackets).
// bench_document [--sheet FILE] [--lines N] (defaults: GİB's display style sheet; 10 and 1,000 lines).
#include "document/DocumentBuilder.h"
#include "document/UblValidator.h"
#include "document/UblWriter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTextStream>

#include <algorithm>
#include <ctime>
#include <vector>

using namespace Qt::Literals::StringLiterals;
using namespace efatura;

namespace {

// Fixed seller parameters that the builder reads, the same for every round and line count.
ParameterRecord parameters()
{
    ParameterRecord p;
    const std::pair<const char16_t *, const char16_t *> values[] = {
        {u"E_UBL_VERSIYON", u"2.1"},
        {u"E_UBL_OZEL", u"TR1.2"},
        {u"E_PARABIRIMI", u"TRY"},
        {u"E_VERGI_N", u"4820197360"},
        {u"E_FIRMA_ADI", u"Örnek Filo Kiralama ve Turizm Ticaret A.Ş."},
        {u"E_ADRES", u"İçerenköy Mah. Çayır Cad. No:5 Kat:3"},
        {u"E_ILCE", u"Ataşehir"},
        {u"E_SEHIR", u"İstanbul"},
        {u"E_POSTA_KODU", u"34752"},
        {u"E_ULKE", u"Türkiye"},
        {u"E_VERGI_D", u"Kozyatağı"},
        {u"E_FIRMAMAIL", u"fatura@ornekfilo.com.tr"},
        {u"IBAN", u"TR330006100519786457841326"},
        {u"SERINO_KULLAN", u"false"},
    };
    for (const auto &[field, value] : values)
        p.set(QString::fromUtf16(field), QString::fromUtf16(value));
    return p;
}

struct Invoice {
    FaturaUst header;
    QList<FaturaAlt> lines;
};

// Line i has quantity 1 + i % 7 and unit price 1450.5 + i, and its VAT rate cycles through 20, 10
// and 1. For i = 4: quantity 5, price 1454.5, total 7272.5, rate 10, VAT 727.25. The header totals
// are the sums over all lines.
Invoice invoice(int lineCount)
{
    Invoice inv;
    FaturaUst &h = inv.header;
    h.FATURATARIH = QDate(2026, 3, 10);
    h.SAAT = QTime(14, 5);
    h.FATURANO = u"ABC2026000000001"_s;
    h.E_FATURA = u"1"_s;
    h.REFNO = u"R-1"_s;
    h.HESAP_ADI = u"Çağlayan Lojistik ve Taşımacılık A.Ş."_s;
    h.ADRES = u"Levent Mah. Büyükdere Cad. No:185"_s;
    h.F_ILCE = u"Beşiktaş"_s;
    h.F_IL = u"İstanbul"_s;
    h.POSTAKODU = u"34330"_s;
    h.F_ULKE = u"Türkiye"_s;
    h.VDAIRE = u"Beşiktaş"_s;
    h.VNO = u"1827364511"_s;
    h.E_SENARYO = u"TICARIFATURA"_s;
    h.E_ODEME_KODU = u"42"_s;
    h.E_BELGEDUZEN = u"false"_s;
    h.E_FATURA_TIPI = u"SATIS"_s;
    h.ACIKLAMA = u"Kira sözleşmesi RA-2026-10001"_s;
    double net = 0, vat = 0;
    for (int i = 0; i < lineCount; ++i) {
        FaturaAlt l;
        l.STOKKODU = u"ARC-%1"_s.arg(i);
        l.STOKCINSI = u"Araç Kiralama - Fiat Egea 1.3 Multijet (Günlük)"_s;
        l.MIKTAR = 1 + i % 7;
        l.DONUSUM_KODU = u"DAY"_s;
        l.BIRIMFIYATIYTL = l.ISKBIRIMFIYATYTL = 1450.5 + i;
        l.KDV = i % 3 == 0 ? 20 : (i % 3 == 1 ? 10 : 1);
        l.TOPLAMTUTARYTL = l.SATIRTOPLAMIYTL = l.MIKTAR * l.BIRIMFIYATIYTL;
        l.KDVTUTARIYTL = l.TOPLAMTUTARYTL * l.KDV / 100;
        l.MARKA = u"Fiat"_s;
        l.OZELKOD3 = u"L-%1"_s.arg(i);
        net += l.TOPLAMTUTARYTL;
        vat += l.KDVTUTARIYTL;
        inv.lines.append(l);
    }
    h.TOPLAMTUTAR = net;
    h.KDVTUTAR = vat;
    h.GENELTOPLAM = net + vat;
    return inv;
}

// Reads the calling thread's CPU clock in nanoseconds, which time spent waiting or descheduled
// does not advance.
qint64 cpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Sorts the caller's vector in place and returns its upper-middle element converted to
// microseconds. It needs a non-empty vector, which holds because every line count runs at least 60
// rounds.
double median(std::vector<qint64> &ns)
{
    std::sort(ns.begin(), ns.end());
    return double(ns[ns.size() / 2]) / 1000.0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    // The default sheet path is built from the EFATURA_UBLTR_DIR macro at compile time.
    QString sheetPath = QStringLiteral(EFATURA_UBLTR_DIR "/xslt/general.xslt");
    const QStringList args = app.arguments();
    if (const qsizetype i = args.indexOf(u"--sheet"_s); i >= 0 && i + 1 < args.size())
        sheetPath = args.at(i + 1);
    QList<int> lineCounts = {10, 1000};
    // `--lines` replaces both default sizes with one count of at least 1.
    if (const qsizetype i = args.indexOf(u"--lines"_s); i >= 0 && i + 1 < args.size())
        lineCounts = {std::max(1, args.at(i + 1).toInt())};
    QFile sheetFile(sheetPath);
    if (!sheetFile.open(QIODevice::ReadOnly)) {
        out << "cannot read " << sheetPath << '\n';
        return 2;
    }
    const QByteArray sheet = sheetFile.readAll();
    const ParameterRecord p = parameters();

    QElapsedTimer t;
    t.start();
    // The schema is loaded once and timed on its own, so the per-round validation times exclude
    // parsing it.
    if (const Status loaded = UblValidator::preload(); !loaded) {
        out << loaded.error().fullText() << '\n';
        return 1;
    }
    out << "schema parse (once per process): " << double(t.nsecsElapsed()) / 1000.0 << " us\n";
    out << "style sheet: " << sheetPath << " (" << sheet.size() << " bytes)\n";

    for (const int lines : lineCounts) {
        const Invoice inv = invoice(lines);
        // Smaller invoices get more rounds: 10 lines gives 2000 rounds, 1,000 lines gives 20,
        // which is raised to 60, and 1 line gives 20000, which is capped at 2000.
        const int rounds = std::clamp(20000 / lines, 60, 2000);
        std::vector<qint64> build, write, validate, total, wall;
        qsizetype size = 0;
        for (int r = 0; r < rounds; ++r) {
            t.restart();
            const qint64 c0 = cpuNs();
            auto built =
                buildInvoice(inv.header, inv.lines, p, u"5A0C1E22-7B1D-4C3F-9E2A-6D4B8F0A1C35"_s, sheet);
            const qint64 c1 = cpuNs();
            const QByteArray xml = writeInvoiceXml(built->invoice);
            const qint64 c2 = cpuNs();
            // The wall-clock stamp is taken before validation, so `wall` covers build and
            // serialise only, matching `total`.
            wall.push_back(t.nsecsElapsed());
            const Status valid = UblValidator::validateInvoice(xml);
            const qint64 c3 = cpuNs();
            if (!valid) {
                out << valid.error().fullText() << '\n';
                return 1;
            }
            // The printed size is the last round's XML; every round builds the same invoice.
            size = xml.size();
            build.push_back(c1 - c0);
            write.push_back(c2 - c1);
            validate.push_back(c3 - c2);
            total.push_back(c2 - c0);
        }
        // The median of `total` is taken per round, so it need not equal the build median plus the
        // serialise median.
        out << lines << " lines (" << size << " bytes), median of " << rounds << ": build " << median(build)
            << " us, serialise " << median(write) << " us, build+serialise " << median(total) << " us ("
            << median(wall) << " us wall); XSD validation " << median(validate) << " us\n";
    }
    return 0;
}
