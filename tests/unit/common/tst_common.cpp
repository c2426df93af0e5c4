// Shared routines, tax numbers, file helpers, the in-memory table and the installation settings.
#include "common/BuildInfo.h"
#include "common/Files.h"
#include "common/Paths.h"
#include "common/Routines.h"
#include "common/TaxIds.h"
#include "common/Version.h"
#include "data/MemTable.h"
#include "settings/IniFile.h"
#include "settings/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;
using namespace efatura;

class TestCommon : public QObject {
    Q_OBJECT

private slots:
    void split_data();
    void split();
    void base64_data();
    void base64();
    void base64Lines_data();
    void base64Lines();
    void fileSize_data();
    void fileSize();
    void dosyaboyutuReadsTheFile();
    void buildInfo();
    void taxIds_data();
    void taxIds();
    void safeNames_data();
    void safeNames();
    void atomicWrite();
    void memTableTypesAndWidths();
    void memTableFindAndRemove();
    void iniParse_data();
    void iniParse();
    void settingsDefaultsAndRoundTrip();
    void settingsBadValueNamesFile();
    void addressesShownWithoutCredentials_data();
    void addressesShownWithoutCredentials();
    void longTextsShownCut();
    void settingsThatCouldReleaseASendUnderWay_data();
    void settingsThatCouldReleaseASendUnderWay();
    void programFolderInstalledOrNot();
    void settingsNamedFile_data();
    void settingsNamedFile();
};

void TestCommon::split_data()
{
    QTest::addColumn<QChar>("delimiter");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("items");
    const QChar blank(u' ');
    QTest::newRow("two words") << blank << u"Ali Veli"_s << QStringList{u"Ali"_s, u"Veli"_s};
    QTest::newRow("double blank gives empty item")
        << blank << u"Ali  Veli"_s << QStringList{u"Ali"_s, QString(), u"Veli"_s};
    QTest::newRow("empty text") << blank << QString() << QStringList{};
    QTest::newRow("date and time") << blank << u"2019-05-01 00:00:00"_s
                                   << QStringList{u"2019-05-01"_s, u"00:00:00"_s};
    QTest::newRow("display date-time")
        << blank << u"05.03.2024 09:07:00"_s << QStringList{u"05.03.2024"_s, u"09:07:00"_s};
    QTest::newRow("other delimiter still breaks at blanks")
        << QChar(u';') << u"a;b c"_s << QStringList{u"a"_s, u"b"_s, u"c"_s};
    QTest::newRow("trailing comma gives final empty item")
        << QChar(u',') << u"a,"_s << QStringList{u"a"_s, QString()};
    QTest::newRow("leading comma gives first empty item")
        << QChar(u',') << u",a"_s << QStringList{QString(), u"a"_s};
    QTest::newRow("leading blanks skipped") << QChar(u',') << u"   a,b"_s << QStringList{u"a"_s, u"b"_s};
    QTest::newRow("quoted item keeps blanks and commas")
        << QChar(u',') << u"\"a b,c\",d"_s << QStringList{u"a b,c"_s, u"d"_s};
    QTest::newRow("doubled quote inside quotes")
        << QChar(u',') << u"\"say \"\"hi\"\"\""_s << QStringList{u"say \"hi\""_s};
    QTest::newRow("control characters separate")
        << QChar(u',') << u"a\tb\nc"_s << QStringList{u"a"_s, u"b"_s, u"c"_s};
    QTest::newRow("Turkish letters stay")
        << blank << u"Şükrü Çağlar İnce"_s << QStringList{u"Şükrü"_s, u"Çağlar"_s, u"İnce"_s};
    QTest::newRow("blanks around comma") << QChar(u',') << u"a , b"_s << QStringList{u"a"_s, u"b"_s};
}

void TestCommon::split()
{
    QFETCH(QChar, delimiter);
    QFETCH(QString, text);
    QFETCH(QStringList, items);
    QStringList list{u"stale"_s};
    Split(delimiter, text, list);
    QCOMPARE(list, items);
}

void TestCommon::base64_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("encoded");
    // RFC 4648, section 10.
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("f") << u"f"_s << u"Zg=="_s;
    QTest::newRow("fo") << u"fo"_s << u"Zm8="_s;
    QTest::newRow("foo") << u"foo"_s << u"Zm9v"_s;
    QTest::newRow("foob") << u"foob"_s << u"Zm9vYg=="_s;
    QTest::newRow("fooba") << u"fooba"_s << u"Zm9vYmE="_s;
    QTest::newRow("foobar") << u"foobar"_s << u"Zm9vYmFy"_s;
    QTest::newRow("abc") << u"abc"_s << u"YWJj"_s;
    QTest::newRow("s-cedilla is two UTF-8 bytes") << u"ş"_s << u"xZ8="_s;
    QTest::newRow("lira sign") << u"₺"_s << u"4oK6"_s;
    QTest::newRow("long text stays on one line") << QString(100, QLatin1Char('a')) << QString();
}

void TestCommon::base64()
{
    QFETCH(QString, text);
    QFETCH(QString, encoded);
    const QString result = base64encode2(text);
    if (text.size() == 100) {
        QVERIFY(!result.contains(QLatin1Char('\n')));
        QCOMPARE(QByteArray::fromBase64(result.toLatin1()), text.toUtf8());
        return;
    }
    QCOMPARE(result, encoded);
}

void TestCommon::base64Lines_data()
{
    QTest::addColumn<int>("bytes");
    QTest::addColumn<QList<int>>("lineLengths");
    QTest::newRow("empty") << 0 << QList<int>{};
    QTest::newRow("57 bytes fill one line") << 57 << QList<int>{76};
    QTest::newRow("58 bytes spill four characters") << 58 << QList<int>{76, 4};
    QTest::newRow("114 bytes two full lines") << 114 << QList<int>{76, 76};
    QTest::newRow("115 bytes") << 115 << QList<int>{76, 76, 4};
}

void TestCommon::base64Lines()
{
    QFETCH(int, bytes);
    QFETCH(QList<int>, lineLengths);
    QByteArray content;
    for (int i = 0; i < bytes; ++i)
        content.append(char(i * 37 + 11));

    const QString text = efatura::base64Lines(content);
    QVERIFY(!text.endsWith(u"\r\n"_s));
    const QStringList lines = text.isEmpty() ? QStringList{} : text.split(u"\r\n"_s);
    QList<int> lengths;
    for (const QString &l : lines)
        lengths.append(int(l.size()));
    QCOMPARE(lengths, lineLengths);
    QCOMPARE(QByteArray::fromBase64(text.toLatin1()), content);
}

void TestCommon::fileSize_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("turkish");
    QTest::addColumn<QString>("english");
    QTest::newRow("zero has no digit") << qint64(0) << u" bytes"_s << u" bytes"_s;
    QTest::newRow("one byte") << qint64(1) << u"1 bytes"_s << u"1 bytes"_s;
    QTest::newRow("1024 stays bytes") << qint64(1024) << u"1024 bytes"_s << u"1024 bytes"_s;
    QTest::newRow("1025 is 1 KB") << qint64(1025) << u"1 KB"_s << u"1 KB"_s;
    QTest::newRow("1536 is 1,5 KB") << qint64(1536) << u"1,5 KB"_s << u"1.5 KB"_s;
    QTest::newRow("1048576 stays KB") << qint64(1048576) << u"1024 KB"_s << u"1024 KB"_s;
    QTest::newRow("1048577 is MB") << qint64(1048577) << u"1 MB"_s << u"1 MB"_s;
    QTest::newRow("3 MB") << qint64(3145728) << u"3 MB"_s << u"3 MB"_s;
    QTest::newRow("two decimals") << qint64(1024 + 1024 * 33 / 100) << u"1,33 KB"_s << u"1.33 KB"_s;
    QTest::newRow("1 GB stays MB") << qint64(1073741824) << u"1024 MB"_s << u"1024 MB"_s;
    QTest::newRow("over 2 GiB") << qint64(3221225472) << u"3 GB"_s << u"3 GB"_s;
}

void TestCommon::fileSize()
{
    QFETCH(qint64, size);
    QFETCH(QString, turkish);
    QFETCH(QString, english);
    QCOMPARE(fileSizeText(size, QLocale(QLocale::Turkish, QLocale::Turkey)), turkish);
    QCOMPARE(fileSizeText(size, QLocale::c()), english);
}

void TestCommon::dosyaboyutuReadsTheFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"belge.html"_s);
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(1536, 'x'));
    f.close();
    QCOMPARE(dosyaboyutu(path, QLocale(QLocale::Turkish)), u"1,5 KB"_s);
    QCOMPARE(dosyaboyutu(dir.filePath(u"yok.html"_s)), QString());
}

void TestCommon::buildInfo()
{
    const BuildInfo info = GetBuildInfo();
    QCOMPARE(info.text(), QString::fromLatin1(EFATURA_VERSION_TEXT).section(QLatin1Char('.'), 0, 3));
    QCOMPARE(info.text().count(QLatin1Char('.')), 3);
}

void TestCommon::taxIds_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<bool>("vkn");
    QTest::addColumn<bool>("tckn");
    QTest::newRow("known valid TCKN") << u"10000000146"_s << false << true;
    QTest::newRow("TCKN bad check") << u"10000000147"_s << false << false;
    QTest::newRow("TCKN leading zero") << u"01234567890"_s << false << false;
    QTest::newRow("VKN built") << vknWithCheckDigit(u"123456789"_s) << true << false;
    QTest::newRow("VKN with letters") << u"12345678A0"_s << false << false;
    QTest::newRow("empty") << QString() << false << false;
}

void TestCommon::taxIds()
{
    QFETCH(QString, number);
    QFETCH(bool, vkn);
    QFETCH(bool, tckn);
    QCOMPARE(isValidVkn(number), vkn);
    QCOMPARE(isValidTckn(number), tckn);
    if (vkn) {
        // Changing any one digit breaks the check digit.
        QString broken = number;
        broken[3] = QLatin1Char(number.at(3) == QLatin1Char('9') ? '0' : char(number.at(3).toLatin1() + 1));
        QVERIFY(!isValidVkn(broken) || broken == number);
    }
    QCOMPARE(tcknWithCheckDigits(u"100000001"_s), u"10000000146"_s);
}

void TestCommon::safeNames_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("safe");
    QTest::newRow("uuid unchanged") << u"0B7D1C2A-1F3E-4A5B-9C8D-7E6F5A4B3C2D"_s
                                    << u"0B7D1C2A-1F3E-4A5B-9C8D-7E6F5A4B3C2D"_s;
    QTest::newRow("parent folder") << u"../../etc/passwd"_s << u"_._.._etc_passwd"_s;
    QTest::newRow("absolute path") << u"/tmp/x"_s << u"_tmp_x"_s;
    QTest::newRow("backslashes") << u"..\\x"_s << u"_._x"_s;
    QTest::newRow("dots alone") << u".."_s << u"_."_s;
    QTest::newRow("empty") << QString() << u"_"_s;
    QTest::newRow("Turkish letters replaced") << u"ŞÇ123"_s << u"__123"_s;
}

void TestCommon::safeNames()
{
    QFETCH(QString, value);
    QFETCH(QString, safe);
    QCOMPARE(safeFileName(value), safe);
    QVERIFY(!safeFileName(value).contains(QLatin1Char('/')));
    QCOMPARE(joinPath(u"/a/b/"_s, safe), u"/a/b/"_s + safe);
    QCOMPARE(joinPath(u"/a/b"_s, safe), u"/a/b/"_s + safe);
}

void TestCommon::atomicWrite()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"sub/dir/file.bin"_s);
    QVERIFY(!writeFileAtomically(path, "x").ok()); // folder missing: an error, not a crash
    QVERIFY(ensureFolder(dir.filePath(u"sub/dir"_s)).ok());
    QVERIFY(writeFileAtomically(path, "first").ok());
    QVERIFY(writeFileAtomically(path, "second").ok());
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("second"));
    QCOMPARE(QDir(dir.filePath(u"sub/dir"_s)).entryList(QDir::Files).size(), 1);
}

void TestCommon::memTableTypesAndWidths()
{
    MemTable t({{u"AD"_s, FieldType::Text, 5},
                {u"SAYI"_s, FieldType::Integer, 0},
                {u"TUTAR"_s, FieldType::Real, 0},
                {u"TARIH"_s, FieldType::Date, 0},
                {u"SINIRSIZ"_s, FieldType::Text, 0}});
    const int r = t.append();
    t.set(r, u"AD"_s, u"Çağlayan"_s);
    t.set(r, u"SAYI"_s, u"42"_s);
    t.set(r, u"TUTAR"_s, 1234.5);
    t.set(r, u"TARIH"_s, QDate(2024, 3, 5));
    t.set(r, u"SINIRSIZ"_s, QString(1000, QLatin1Char('x')));
    QCOMPARE(t.text(r, u"AD"_s), u"Çağla"_s); // cut to five characters, not five bytes
    QCOMPARE(t.integer(r, u"SAYI"_s), 42);
    QCOMPARE(t.value(r, u"SAYI"_s).typeId(), QMetaType::LongLong);
    QCOMPARE(t.real(r, u"TUTAR"_s), 1234.5);
    QCOMPARE(t.date(r, u"TARIH"_s), QDate(2024, 3, 5));
    QCOMPARE(t.text(r, u"SINIRSIZ"_s).size(), 1000);

    const int empty = t.append();
    QCOMPARE(t.text(empty, u"AD"_s), QString());
    QCOMPARE(t.real(empty, u"TUTAR"_s), 0.0);
    QVERIFY(t.isNull(empty, u"TARIH"_s));
    QVERIFY(!t.date(empty, u"TARIH"_s).isValid());
    t.set(empty, u"AD"_s, QVariant());
    QVERIFY(t.isNull(empty, u"AD"_s));
    QCOMPARE(t.fieldIndex(u"YOK"_s), -1);
}

void TestCommon::memTableFindAndRemove()
{
    MemTable t({{u"KDV"_s, FieldType::Real, 0}, {u"KOD"_s, FieldType::Text, 3}});
    for (double rate : {18.0, 8.0, 18.0000001}) {
        const int r = t.append();
        t.set(r, u"KDV"_s, rate);
    }
    QCOMPARE(t.find(u"KDV"_s, 18.0), 0);
    QCOMPARE(t.find(u"KDV"_s, 18.0000001), 2); // exact equality
    QCOMPARE(t.find(u"KDV"_s, 1.0), -1);
    t.set(1, u"KOD"_s, u"ABCDEF"_s);
    QCOMPARE(t.find(u"KOD"_s, u"ABCXYZ"_s), 1); // the wanted value is cut like a stored one
    t.removeRow(0);
    QCOMPARE(t.rowCount(), 2);
    QCOMPARE(t.real(0, u"KDV"_s), 8.0);
    t.clear();
    QVERIFY(t.isEmpty());
}

void TestCommon::iniParse_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("password");
    QTest::newRow("plain") << QByteArray("[database]\npassword = gizli\n") << true << u"gizli"_s;
    QTest::newRow("comments and CRLF")
        << QByteArray("; yorum\r\n[database]\r\n# x\r\npassword=a=b\r\n") << true << u"a=b"_s;
    QTest::newRow("quoted keeps blanks")
        << QByteArray("[database]\npassword = \" p \"\n") << true << u" p "_s;
    QTest::newRow("Turkish letters") << QByteArray("[database]\npassword = şifreĞİ\n") << true
                                     << u"şifreĞİ"_s;
    QTest::newRow("BOM") << QByteArray("\xEF\xBB\xBF[database]\npassword = x\n") << true << u"x"_s;
    QTest::newRow("line without equals") << QByteArray("[database]\npassword gizli\n") << false << QString();
    QTest::newRow("key before section") << QByteArray("password = gizli\n") << false << QString();
    QTest::newRow("broken section") << QByteArray("[database\npassword = gizli\n") << false << QString();
    QTest::newRow("not UTF-8") << QByteArray("[database]\npassword = \xFE\xFF\n") << false << QString();
}

void TestCommon::iniParse()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, ok);
    QFETCH(QString, password);
    auto ini = IniFile::parse(content, u"test.ini"_s);
    QCOMPARE(ini.ok(), ok);
    if (ok)
        QCOMPARE(ini->value(u"database"_s, u"password"_s), password);
    else
        QVERIFY(ini.error().message.contains(u"test.ini"_s));
}

void TestCommon::settingsDefaultsAndRoundTrip()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"conf/efatura.ini"_s);
    auto missing = Settings::load(path);
    QVERIFY(missing.ok());
    QVERIFY(!missing->fileExisted);
    QCOMPARE(missing->database.port, 1416);
    QCOMPARE(missing->waits.sendMs, 2000);
    QCOMPARE(missing->waits.viewMs, 3000);
    QCOMPARE(missing->waits.pdfMs, 4000);
    QCOMPARE(missing->waits.archiveMs, 5000);
    QCOMPARE(missing->integrator.timeoutS, 60);
    QVERIFY(missing->update.enabled);
    QVERIFY(missing->incomingArchiveFolder().endsWith(u"EFATURA/ZELMAR/GELEN/GELENFATURALAR"_s));

    Settings s = missing.value();
    s.database.password = u"p'a\\ss şğ"_s;
    s.database.port = 3307;
    s.integrator.endpoint = u"https://127.0.0.1:9443/IntegrationService.asmx"_s;
    s.update.enabled = false;
    s.waits.sendMs = 0;
    QVERIFY(s.save(path).ok());
    const QFileDevice::Permissions perms = QFile::permissions(path);
    QVERIFY(perms.testFlag(QFileDevice::ReadOwner) && perms.testFlag(QFileDevice::WriteOwner));
    QVERIFY(!(perms & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther |
                       QFileDevice::WriteOther)));

    // A key this version does not know survives a save.
    QFile f(path);
    QVERIFY(f.open(QIODevice::Append));
    f.write("\n[gelecek]\nanahtar = değer\n");
    f.close();
    auto again = Settings::load(path);
    QVERIFY(again.ok());
    QVERIFY(again->fileExisted);
    QCOMPARE(again->database.password, s.database.password);
    QCOMPARE(again->database.port, 3307);
    QCOMPARE(again->integrator.endpoint, s.integrator.endpoint);
    QVERIFY(!again->update.enabled);
    QCOMPARE(again->waits.sendMs, 0);
    QVERIFY(again->save().ok());
    auto ini = IniFile::read(path);
    QVERIFY(ini.ok());
    QCOMPARE(ini->value(u"gelecek"_s, u"anahtar"_s), u"değer"_s);
}

void TestCommon::settingsBadValueNamesFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"efatura.ini"_s);
    for (const QByteArray &content :
         {QByteArray("[database]\nport = bin dört yüz\n"), QByteArray("[database]\npassword gizli\n"),
          QByteArray("[update]\nenabled = belki\n")}) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
        f.close();
        auto loaded = Settings::load(path);
        QVERIFY2(!loaded.ok(), content.constData());
        QVERIFY(loaded.error().message.contains(path));
    }
}

void TestCommon::addressesShownWithoutCredentials_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("shown");
    QTest::newRow("user and password") << u"https://kim:gizli@entegrator.example/IntegrationService.asmx"_s
                                       << u"https://***@entegrator.example/IntegrationService.asmx"_s;
    QTest::newRow("token as user") << u"https://abc123@host:8443"_s << u"https://***@host:8443"_s;
    QTest::newRow("@ in the password") << u"https://kim:a@b@host/x"_s << u"https://***@host/x"_s;
    QTest::newRow("@ only in the path") << u"https://host/a@b?x=@"_s << u"https://host/a@b?x=@"_s;
    QTest::newRow("none") << u"https://host/IntegrationService.asmx"_s
                          << u"https://host/IntegrationService.asmx"_s;
    QTest::newRow("not an address") << u"kim:gizli"_s << u"kim:gizli"_s;
}

void TestCommon::addressesShownWithoutCredentials()
{
    QFETCH(QString, url);
    QFETCH(QString, shown);
    QCOMPARE(shownUrl(url), shown);
}

void TestCommon::longTextsShownCut()
{
    QCOMPARE(shownText(u"kısa"_s), u"kısa"_s);
    const QString exact(2000, u'a');
    QCOMPARE(shownText(exact), exact);
    const QString cut = shownText(QString(60 * 1024 * 1024, u'x'));
    QVERIFY(cut.size() < 2100);
    QVERIFY2(cut.endsWith(u"(kısaltıldı; tamamı 62.914.560 karakter)"_s), qPrintable(cut.right(80)));
}

void TestCommon::settingsThatCouldReleaseASendUnderWay_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("named"); // empty: the file is taken

    QTest::newRow("release after 10 s")
        << QByteArray("[integrator]\nrelease_unfound_after_s = 10\n")
        << QStringList{u"release_unfound_after_s"_s, u"timeout_s"_s, u"\"10\""_s};
    QTest::newRow("release at once") << QByteArray("[integrator]\nrelease_unfound_after_s = 0\n")
                                     << QStringList{u"release_unfound_after_s"_s, u"timeout_s"_s};
    QTest::newRow("call longer than the claim's time")
        << QByteArray("[integrator]\ntimeout_s = 3600\nrelease_unfound_after_s = 100000\n")
        << QStringList{u"timeout_s = 3600"_s, u"send_ms = 2000"_s, u"release_unfound_after_s"_s};
    QTest::newRow("wait and call together too long")
        << QByteArray("[integrator]\ntimeout_s = 200\n[waits]\nsend_ms = 60000\n")
        << QStringList{u"timeout_s = 200"_s, u"send_ms = 60000"_s};
    QTest::newRow("longest that fits")
        << QByteArray("[integrator]\ntimeout_s = 224\n[waits]\nsend_ms = 2000\n"
                      "release_unfound_after_s = 900\n")
        << QStringList();
}

void TestCommon::settingsThatCouldReleaseASendUnderWay()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, named);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"efatura.ini"_s);
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
    f.close();
    const auto loaded = Settings::load(path);
    if (named.isEmpty()) {
        QVERIFY2(loaded.ok(), qPrintable(loaded.ok() ? QString() : loaded.error().message));
        return;
    }
    QVERIFY(!loaded.ok());
    QVERIFY(loaded.error().message.contains(path));
    for (const QString &text : named)
        QVERIFY2(loaded.error().message.contains(text), qPrintable(loaded.error().message));
}

void TestCommon::programFolderInstalledOrNot()
{
    QTemporaryDir dir;
    const QString root = dir.path();
    const QString data = programFolder(QString(), QString());
    QCOMPARE(data, dataFolder() + u"/"_s);

    // A build tree: the executable's folder, while it is writable.
    QVERIFY(QDir().mkpath(root + u"/build/bin"_s));
    QCOMPARE(programFolder(QString(), root + u"/build/bin"_s), root + u"/build/bin/"_s);
    QVERIFY(installedShareFolder(root + u"/build/bin"_s).isEmpty());

    // An installation writes nothing next to its executable, even where it could (root and /usr/bin).
    QVERIFY(QDir().mkpath(root + u"/usr/bin"_s));
    QVERIFY(QDir().mkpath(root + u"/usr/share/efatura/ubl-tr/xsd"_s));
    QVERIFY(QFileInfo(root + u"/usr/bin"_s).isWritable());
    QCOMPARE(programFolder(QString(), root + u"/usr/bin"_s), data);
    QCOMPARE(installedShareFolder(root + u"/usr/bin"_s), root + u"/usr/share/efatura/"_s);

    // A folder from the settings wins either way.
    QCOMPARE(programFolder(root + u"/kendi"_s, root + u"/usr/bin"_s), root + u"/kendi/"_s);
    QCOMPARE(programFolder(root + u"/kendi/"_s, root + u"/build/bin"_s), root + u"/kendi/"_s);
}

void TestCommon::settingsNamedFile_data()
{
    QTest::addColumn<QString>("content"); // empty: no file; "<folder>": a folder of that name
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("error"); // empty: it loads
    QTest::addColumn<bool>("warns");
    const QString password = u"[database]\npassword = gizli\n"_s;
    QTest::newRow("missing") << QString() << 0 << u"Ayar dosyası bulunamadı: "_s << false;
    QTest::newRow("a folder") << u"<folder>"_s << 0 << u"Ayar dosyası bir dosya değil: "_s << false;
    QTest::newRow("owner only") << password << 0600 << QString() << false;
    QTest::newRow("group may read") << password << 0640 << QString() << true;
    QTest::newRow("everyone may read") << password << 0644 << QString() << true;
    QTest::newRow("everyone may read, no password")
        << u"[update]\nenabled = false\n"_s << 0644 << QString() << false;
}

void TestCommon::settingsNamedFile()
{
    QFETCH(QString, content);
    QFETCH(int, mode);
    QFETCH(QString, error);
    QFETCH(bool, warns);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"efatura.ini"_s);
    if (content == u"<folder>"_s) {
        QVERIFY(QDir().mkpath(path));
    } else if (!content.isEmpty()) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content.toUtf8());
        f.close();
        QFileDevice::Permissions p;
        const std::pair<int, QFileDevice::Permission> bits[] = {
            {0400, QFileDevice::ReadOwner}, {0200, QFileDevice::WriteOwner},
            {0040, QFileDevice::ReadGroup}, {0020, QFileDevice::WriteGroup},
            {0004, QFileDevice::ReadOther}, {0002, QFileDevice::WriteOther}};
        for (const auto &[bit, permission] : bits)
            if (mode & bit)
                p |= permission;
        QVERIFY(QFile::setPermissions(path, p));
    }
    auto loaded = Settings::loadNamed(path);
    if (!error.isEmpty()) {
        QVERIFY(!loaded.ok());
        QCOMPARE(loaded.error().message, error + path);
        // Without a name the default file may be missing; a named one may not.
        QVERIFY(Settings::load(dir.filePath(u"yok.ini"_s)).ok());
        return;
    }
    QVERIFY(loaded.ok());
    const QString warning = loaded->permissionWarning();
    QCOMPARE(!warning.isEmpty(), warns);
    if (warns) {
        QVERIFY(warning.contains(path));
        QVERIFY(warning.contains(u"chmod 600 "_s + path));
    }
}

QTEST_GUILESS_MAIN(TestCommon)
#include "tst_common.moc"
