/*
 * Supplies the fixed catalogue behind the demo data: one selling firm with its integrator account,
 * a list of buyers, and the program's demo login. Each accessor builds its data once in a
 * function-local static and returns a const reference, so every caller sees the same objects for
 * the life of the process. Buyers come from two builders, one for firms identified by VKN and one
 * for persons identified by TCKN. The order of the buyer list matters: the demo loader picks
 * buyers by index from a seeded random stream and takes the first registered firm for its large
 * invoice.
 */
#include "DemoCatalog.h"

#include "common/TaxIds.h"

using namespace Qt::Literals::StringLiterals;

namespace efatura::demo {

// Returns the one demo firm; callers hold a reference to the static, never a copy made here.
const Firm &firm()
{
    // Aggregate initialisation, so the values bind to Firm's fields strictly in declaration order;
    // inserting or reordering a field in Firm shifts every value after it without a compile error
    // when the types are all QString.
    static const Firm f{
        u"Örnek Filo Kiralama ve Turizm Ticaret A.Ş."_s,
        vknWithCheckDigit(u"482019736"_s),
        u"Kozyatağı"_s,
        u"İçerenköy Mah. Çayır Cad. No:5 Kat:3"_s,
        u"Ataşehir"_s,
        u"İstanbul"_s,
        u"34752"_s,
        u"Türkiye"_s,
        u"0216 555 12 34"_s,
        u"0216 555 12 35"_s,
        u"fatura@ornekfilo.com.tr"_s,
        u"www.ornekfilo.com.tr"_s,
        u"TR330006100519786457841326"_s,
        u"ORNEKFILO"_s,
        u"entegrasyon"_s,
        u"Demo.2026!"_s,
        u"urn:mail:defaultgb@ornekfilo.com.tr"_s,
    };
    return f;
}

namespace {

// Builds a firm buyer; the last two parameters default, so only a buyer whose user type differs
// from "ÖZEL" passes a type, and an unregistered firm needs no date at all.
Buyer firmBuyer(const QString &code, const QString &name, const QString &nine, bool registered,
                const QString &office, const QString &address, const QString &district, const QString &city,
                const QString &postal, const QString &email, const QDate &since = QDate(2019, 1, 1),
                const QString &type = u"ÖZEL"_s)
{
    Buyer b;
    b.accountCode = code;
    b.name = name;
    // Only the nine given digits are written here; the stored VKN is whatever vknWithCheckDigit
    // returns for them, so the identifier field holds its result, not the literal.
    b.vkn = vknWithCheckDigit(nine);
    b.registered = registered;
    b.userType = type;
    // An unregistered buyer gets an invalid QDate even if a date was passed, so a caller can test
    // registeredSince.isValid() as well as registered.
    b.registeredSince = registered ? since : QDate();
    // The post-box is built from the e-mail's domain: for "name@domain" section('@', 1) gives
    // "domain" and the alias becomes "urn:mail:defaultpk@domain". Unregistered buyers get an empty
    // alias.
    b.alias = registered ? u"urn:mail:defaultpk@"_s + email.section(QLatin1Char('@'), 1) : QString();
    b.taxOffice = office;
    b.address = address;
    b.district = district;
    b.city = city;
    b.postalCode = postal;
    b.email = email;
    return b;
}

// Builds a person buyer: the identifier goes into tckn and vkn stays empty, which is what makes
// isPerson() true and identifier() return the TCKN. The user type is always "ÖZEL" and the tax
// office a fixed text.
Buyer personBuyer(const QString &code, const QString &name, const QString &nine, bool registered,
                  const QString &address, const QString &district, const QString &city, const QString &postal,
                  const QString &email)
{
    Buyer b;
    b.accountCode = code;
    b.name = name;
    // The stored TCKN is the result of tcknWithCheckDigits over the nine given digits.
    b.tckn = tcknWithCheckDigits(nine);
    b.registered = registered;
    b.userType = u"ÖZEL"_s;
    // Unlike firmBuyer, every registered person gets the same fixed registration date; no
    // parameter sets it.
    b.registeredSince = registered ? QDate(2021, 6, 1) : QDate();
    // Same alias rule as for firms; a registered person with no e-mail would get an alias ending
    // in "@".
    b.alias = registered ? u"urn:mail:defaultpk@"_s + email.section(QLatin1Char('@'), 1) : QString();
    b.taxOffice = u"Şahıs"_s;
    b.address = address;
    b.district = district;
    b.city = city;
    b.postalCode = postal;
    b.email = email;
    return b;
}

} // namespace

// Returns the buyers built once on first call. Account codes all start with "120.", matching the
// account prefix the demo loader writes into the parameters.
const QList<Buyer> &buyers()
{
    // Twelve registered firms come first, then seven unregistered firms and ten persons, of whom
    // one is registered. The loader draws buyers with below(size) and picks the first registered
    // firm for its fleet invoice, so adding, removing or reordering entries changes which buyer
    // every generated invoice gets for a given seed.
    static const QList<Buyer> list = {
        firmBuyer(u"120.01.001"_s, u"Çağlayan Lojistik ve Taşımacılık A.Ş."_s, u"182736451"_s, true,
                  u"Beşiktaş"_s, u"Levent Mah. Büyükdere Cad. No:185"_s, u"Beşiktaş"_s, u"İstanbul"_s,
                  u"34330"_s, u"muhasebe@caglayanlojistik.com.tr"_s, QDate(2018, 3, 12)),
        firmBuyer(u"120.01.002"_s, u"Güneşli Yapı Malzemeleri San. ve Tic. Ltd. Şti."_s, u"293847562"_s, true,
                  u"Güneşli"_s, u"Evren Mah. Gülbahar Cad. No:42"_s, u"Bağcılar"_s, u"İstanbul"_s, u"34212"_s,
                  u"finans@gunesliyapi.com.tr"_s, QDate(2020, 1, 2)),
        firmBuyer(u"120.01.003"_s, u"Ege Işık Enerji Üretim A.Ş."_s, u"304958673"_s, true, u"Karşıyaka"_s,
                  u"Bostanlı Mah. Cemal Gürsel Cad. No:310"_s, u"Karşıyaka"_s, u"İzmir"_s, u"35590"_s,
                  u"efatura@egeisik.com.tr"_s, QDate(2017, 9, 1)),
        firmBuyer(u"120.01.004"_s, u"Ankara Şölen Organizasyon Ltd. Şti."_s, u"415069784"_s, true,
                  u"Çankaya"_s, u"Kızılay Mah. Atatürk Bulvarı No:98/4"_s, u"Çankaya"_s, u"Ankara"_s,
                  u"06420"_s, u"info@ankarasolen.com.tr"_s, QDate(2022, 11, 15)),
        firmBuyer(u"120.01.005"_s, u"Öztürk İnşaat Taahhüt ve Ticaret A.Ş."_s, u"526170895"_s, true,
                  u"Marmara Kurumlar"_s, u"Barbaros Mah. Ihlamur Sok. No:7"_s, u"Ataşehir"_s, u"İstanbul"_s,
                  u"34746"_s, u"fatura@ozturkinsaat.com.tr"_s, QDate(2016, 1, 1)),
        firmBuyer(u"120.01.006"_s, u"Akdeniz Turizm Otelcilik A.Ş."_s, u"637281906"_s, true,
                  u"Antalya Kurumlar"_s, u"Lara Cad. No:211"_s, u"Muratpaşa"_s, u"Antalya"_s, u"07230"_s,
                  u"muhasebe@akdenizturizm.com.tr"_s, QDate(2019, 5, 20)),
        firmBuyer(u"120.01.007"_s, u"Bursa Çelik Döküm San. A.Ş."_s, u"748392017"_s, true, u"Nilüfer"_s,
                  u"Organize Sanayi Bölgesi Mavi Cad. No:14"_s, u"Nilüfer"_s, u"Bursa"_s, u"16140"_s,
                  u"efatura@bursacelik.com.tr"_s, QDate(2015, 7, 1)),
        firmBuyer(u"120.01.008"_s, u"Karadeniz Fındık İhracat Ltd. Şti."_s, u"859403128"_s, true,
                  u"Trabzon"_s, u"Kemerkaya Mah. Uzun Sok. No:33"_s, u"Ortahisar"_s, u"Trabzon"_s, u"61030"_s,
                  u"info@karadenizfindik.com.tr"_s, QDate(2021, 2, 8)),
        firmBuyer(u"120.01.009"_s, u"İstanbul Büyükşehir Belediyesi İştiraki Ulaşım A.Ş."_s, u"960514239"_s,
                  true, u"Boğaziçi Kurumlar"_s, u"Merkez Efendi Mah. Yeşil Sok. No:1"_s, u"Zeytinburnu"_s,
                  u"İstanbul"_s, u"34015"_s, u"fatura@ulasimas.com.tr"_s, QDate(2014, 1, 1), u"KAMU"_s),
        firmBuyer(u"120.01.010"_s, u"Doğuş Medikal Cihazlar Tic. A.Ş."_s, u"171625340"_s, true, u"Kadıköy"_s,
                  u"Caferağa Mah. Moda Cad. No:64"_s, u"Kadıköy"_s, u"İstanbul"_s, u"34710"_s,
                  u"efatura@dogusmedikal.com.tr"_s, QDate(2023, 4, 3)),
        firmBuyer(u"120.01.011"_s, u"Kapadokya Balon Turları Ltd. Şti."_s, u"282736451"_s, true,
                  u"Nevşehir"_s, u"Göreme Kasabası Müze Yolu No:12"_s, u"Merkez"_s, u"Nevşehir"_s, u"50180"_s,
                  u"rezervasyon@kapadokyabalon.com.tr"_s, QDate(2024, 6, 1)),
        firmBuyer(u"120.01.012"_s, u"Şişli Eczane Deposu A.Ş."_s, u"393847560"_s, true, u"Şişli"_s,
                  u"Halaskargazi Cad. No:221"_s, u"Şişli"_s, u"İstanbul"_s, u"34371"_s,
                  u"muhasebe@sislieczane.com.tr"_s, QDate(2020, 10, 10)),
        firmBuyer(u"120.02.001"_s, u"Yıldız Kırtasiye Ltd. Şti."_s, u"504958671"_s, false, u"Konak"_s,
                  u"Kemeraltı Çarşısı No:19"_s, u"Konak"_s, u"İzmir"_s, u"35250"_s,
                  u"yildizkirtasiye@eposta.com.tr"_s),
        firmBuyer(u"120.02.002"_s, u"Gökçe Tekstil Konfeksiyon San. Tic. Ltd. Şti."_s, u"615069782"_s, false,
                  u"Merter"_s, u"Keresteciler Sitesi Fatih Cad. No:8"_s, u"Güngören"_s, u"İstanbul"_s,
                  u"34173"_s, u"gokcetekstil@eposta.com.tr"_s),
        firmBuyer(u"120.02.003"_s, u"Uğur Oto Ekspertiz Hizmetleri Ltd. Şti."_s, u"726170893"_s, false,
                  u"Ostim"_s, u"Ostim OSB 1234. Cad. No:5"_s, u"Yenimahalle"_s, u"Ankara"_s, u"06370"_s,
                  u"ugurekspertiz@eposta.com.tr"_s),
        firmBuyer(u"120.02.004"_s, u"Çiçek Pastanesi Gıda İşletmeleri Ltd. Şti."_s, u"837281904"_s, false,
                  u"Muratpaşa"_s, u"Işıklar Cad. No:57"_s, u"Muratpaşa"_s, u"Antalya"_s, u"07100"_s,
                  u"cicekpastanesi@eposta.com.tr"_s),
        firmBuyer(u"120.02.005"_s, u"Bağcılar Mobilya Dekorasyon Ltd. Şti."_s, u"948392015"_s, false,
                  u"Bağcılar"_s, u"Mahmutbey Mah. Taşocağı Yolu No:21"_s, u"Bağcılar"_s, u"İstanbul"_s,
                  u"34218"_s, u"bagcilarmobilya@eposta.com.tr"_s),
        firmBuyer(u"120.02.006"_s, u"Şahin Tarım Ürünleri Ltd. Şti."_s, u"159403126"_s, false, u"Selçuklu"_s,
                  u"Fevzi Çakmak Mah. Gülistan Cad. No:3"_s, u"Selçuklu"_s, u"Konya"_s, u"42050"_s,
                  u"sahintarim@eposta.com.tr"_s),
        firmBuyer(u"120.02.007"_s, u"Özdemir Reklam Ajansı Ltd. Şti."_s, u"260514237"_s, false,
                  u"Mecidiyeköy"_s, u"Esentepe Mah. Talatpaşa Cad. No:4"_s, u"Şişli"_s, u"İstanbul"_s,
                  u"34394"_s, u"ozdemirreklam@eposta.com.tr"_s),
        personBuyer(u"120.03.001"_s, u"Ayşe Yılmaz"_s, u"104567893"_s, false, u"Bağdat Cad. No:402 D:7"_s,
                    u"Kadıköy"_s, u"İstanbul"_s, u"34728"_s, u"ayse.yilmaz@eposta.com.tr"_s),
        personBuyer(u"120.03.002"_s, u"Mehmet Ali Çelik"_s, u"205678914"_s, false,
                    u"Alsancak Mah. 1453 Sok. No:9"_s, u"Konak"_s, u"İzmir"_s, u"35220"_s,
                    u"mehmetali.celik@eposta.com.tr"_s),
        personBuyer(u"120.03.003"_s, u"Zeynep Şahin Öztürk"_s, u"306789125"_s, false,
                    u"Bahçelievler Mah. 7. Cad. No:15"_s, u"Çankaya"_s, u"Ankara"_s, u"06490"_s,
                    u"zeynep.ozturk@eposta.com.tr"_s),
        personBuyer(u"120.03.004"_s, u"İsmail Güneş"_s, u"407891236"_s, false, u"Konyaaltı Cad. No:88"_s,
                    u"Konyaaltı"_s, u"Antalya"_s, u"07070"_s, u"ismail.gunes@eposta.com.tr"_s),
        personBuyer(u"120.03.005"_s, u"Gülşen Doğan"_s, u"508912347"_s, false, u"Atatürk Bulvarı No:12"_s,
                    u"Osmangazi"_s, u"Bursa"_s, u"16050"_s, u"gulsen.dogan@eposta.com.tr"_s),
        personBuyer(u"120.03.006"_s, u"Oğuz Kağan Aydın"_s, u"609123458"_s, false, u"Cumhuriyet Cad. No:3"_s,
                    u"Ürgüp"_s, u"Nevşehir"_s, u"50400"_s, u"oguz.aydin@eposta.com.tr"_s),
        personBuyer(u"120.03.007"_s, u"Şükrü Ünal"_s, u"710234569"_s, true, u"Saray Mah. Çınar Sok. No:2"_s,
                    u"Akyurt"_s, u"Ankara"_s, u"06750"_s, u"sukru@unalnakliyat.com.tr"_s),
        personBuyer(u"120.03.008"_s, u"Çiğdem İnce"_s, u"811345670"_s, false,
                    u"Ortaköy Mah. Dereboyu Cad. No:44"_s, u"Beşiktaş"_s, u"İstanbul"_s, u"34347"_s,
                    u"cigdem.ince@eposta.com.tr"_s),
        // Persons without an e-mail address: their e-Arşiv invoices are handed over on paper.
        personBuyer(u"120.03.009"_s, u"Hasan Kaya"_s, u"912456781"_s, false,
                    u"Cumhuriyet Mah. Okul Sok. No:5"_s, u"Merkez"_s, u"Kırşehir"_s, u"40100"_s, QString()),
        personBuyer(u"120.03.010"_s, u"Elif Nur Aksoy"_s, u"123567892"_s, false,
                    u"Yeni Mah. Gül Sok. No:17 D:2"_s, u"Tepebaşı"_s, u"Eskişehir"_s, u"26130"_s, QString()),
    };
    return list;
}

// The name and password returned here are the row load() writes into the kullanici table.
QString demoUserName()
{
    return u"demo"_s;
}

QString demoUserPassword()
{
    return u"demo"_s;
}

} // namespace efatura::demo
