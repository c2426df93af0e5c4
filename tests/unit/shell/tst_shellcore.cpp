// The pieces of the login and the version check that need no window: the version file, the help
// archive, the user match and the server addresses.
#include "ZipWriter.h"
#include "common/Zip.h"
#include "common/ZipLibrary.h"
#include "net/Https.h"
#include "workflows/Login.h"
#include "workflows/VersionCheck.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace efatura;

using efatura::test::writeZip;
using efatura::test::ZipEntries;

namespace {

// Returns an empty array when the file cannot be opened, so a check against a missing file sees
// empty content instead of failing to open.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Each X_data slot feeds rows to X, and QTEST compares a value with the same-named column of the
// current row.
class TestShellCore : public QObject {
    Q_OBJECT

private slots:
    void versionFile_data();
    void versionFile();
    void windows1254();
    void unzip_data();
    void unzip();
    void unzipBrokenArchive();
    void unzipWithoutLibzip();
    void foldUserName_data();
    void foldUserName();
    void decideLogin_data();
    void decideLogin();
    void httpsUrl_data();
    void httpsUrl();
    void serverAddresses();
};

// The layout is: marker line, version line, one skipped line, then change lines. The marker must
// equal "ok" exactly ("ok " is not marked), but an unmarked file still parses. The version is kept
// verbatim, leading blank included. LF and CRLF are both accepted, trailing empty lines are
// dropped, and fewer than two lines is a parse error. A UTF-8 byte-order mark is stripped, and a
// non-UTF-8 file is read as Windows-1254.
void TestShellCore::versionFile_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("parsed");
    QTest::addColumn<bool>("marked");
    QTest::addColumn<QString>("newest");
    QTest::addColumn<QStringList>("changes");

    QTest::newRow("lf") << QByteArray("ok\n1.2.3.4\n\nbir\niki\n") << true << true << u"1.2.3.4"_s
                        << QStringList{u"bir"_s, u"iki"_s};
    QTest::newRow("crlf") << QByteArray("ok\r\n1.2.3.4\r\n\r\nbir\r\niki\r\n") << true << true << u"1.2.3.4"_s
                          << QStringList{u"bir"_s, u"iki"_s};
    QTest::newRow("no final line end")
        << QByteArray("ok\r\n1.2.3.4\r\n\r\nbir") << true << true << u"1.2.3.4"_s << QStringList{u"bir"_s};
    QTest::newRow("three lines") << QByteArray("ok\n2.0.0.0\n\n") << true << true << u"2.0.0.0"_s
                                 << QStringList{};
    QTest::newRow("two lines") << QByteArray("ok\n2.0.0.0") << true << true << u"2.0.0.0"_s << QStringList{};
    QTest::newRow("utf-8 with byte-order mark")
        << QByteArray("\xEF\xBB\xBFok\n1.0.0.1\n\nİşlem tarihi düzeltildi\n") << true << true << u"1.0.0.1"_s
        << QStringList{u"İşlem tarihi düzeltildi"_s};
    QTest::newRow("windows-1254") << QByteArray("ok\r\n1.0.0.1\r\n\r\n\xDD\xFE"
                                                "le\xE7 \xFE"
                                                "ekli g\xFC\xE7l\xFC\r\n")
                                  << true << true << u"1.0.0.1"_s << QStringList{u"İşleç şekli güçlü"_s};
    QTest::newRow("not marked") << QByteArray("hata\n3.0.0.0\n\nbir\n") << true << false << u"3.0.0.0"_s
                                << QStringList{u"bir"_s};
    QTest::newRow("marker with blank")
        << QByteArray("ok \n3.0.0.0\n") << true << false << u"3.0.0.0"_s << QStringList{};
    QTest::newRow("blanks kept in version")
        << QByteArray("ok\n 1.0.0.0\n") << true << true << u" 1.0.0.0"_s << QStringList{};
    QTest::newRow("one line") << QByteArray("ok\n") << false << false << QString() << QStringList{};
    QTest::newRow("empty") << QByteArray() << false << false << QString() << QStringList{};
}

void TestShellCore::versionFile()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, parsed);
    // For a failed parse only a non-empty error message is required; the accessors are checked
    // only on success.
    const auto file = VersionFile::parse(bytes);
    QCOMPARE(file.ok(), parsed);
    if (!parsed) {
        QVERIFY(!file.error().message.isEmpty());
        return;
    }
    QTEST(file->marked(), "marked");
    QTEST(file->newest(), "newest");
    QTEST(file->changes(), "changes");
}

void TestShellCore::windows1254()
{
    // Every byte maps somewhere; the Turkish letters land on their own code points.
    QByteArray all;
    // All 256 byte values are decoded together. The size check shows that each byte yields exactly
    // one UTF-16 code unit, and no byte is dropped or expanded.
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    const QString text = decodeWindows1254(all);
    QCOMPARE(text.size(), 256);
    QCOMPARE(text.at(0x41), QChar(u'A'));
    QCOMPARE(text.at(0x80), QChar(0x20AC));
    QCOMPARE(text.at(0xD0), QChar(u'Ğ'));
    QCOMPARE(text.at(0xDD), QChar(u'İ'));
    QCOMPARE(text.at(0xDE), QChar(u'Ş'));
    QCOMPARE(text.at(0xF0), QChar(u'ğ'));
    QCOMPARE(text.at(0xFD), QChar(u'ı'));
    QCOMPARE(text.at(0xFE), QChar(u'ş'));
    QCOMPARE(text.at(0xE7), QChar(u'ç'));
    QCOMPARE(text.at(0xD6), QChar(u'Ö'));
    // Valid UTF-8 is read as UTF-8, anything else as the Turkish code page.
    QCOMPARE(decodeText("\xC4\xB0stanbul"), u"İstanbul"_s);
    QCOMPARE(decodeText("\xDDstanbul"), u"İstanbul"_s);
}

// Accepted cases cover folder entries with a trailing slash, nested paths whose parent folders
// must be created, and UTF-8 names. Refused cases cover any entry that climbs above the target, an
// absolute path, a drive letter, or a parent step written with backslashes. In "parent folder" a
// good entry comes first, so one bad entry must refuse the whole archive.
void TestShellCore::unzip_data()
{
    QTest::addColumn<ZipEntries>("entries");
    QTest::addColumn<bool>("extracted");
    QTest::addColumn<QStringList>("expectedFiles");

    using Entries = ZipEntries;
    QTest::newRow("files and folders")
        << Entries{{"yardim/", {}},
                   {"yardim/index.html", "<html/>"},
                   {"oku.txt", "merhaba"},
                   {"a/b/c.txt", "derin"}}
        << true << QStringList{u"yardim/index.html"_s, u"oku.txt"_s, u"a/b/c.txt"_s};
    QTest::newRow("turkish names") << Entries{{"Yardım Kılavuzu.txt", "içerik"}} << true
                                   << QStringList{u"Yardım Kılavuzu.txt"_s};
    QTest::newRow("parent folder") << Entries{{"oku.txt", "x"}, {"../kacak.txt", "kötü"}} << false
                                   << QStringList{};
    QTest::newRow("parent inside path") << Entries{{"a/../../kacak.txt", "kötü"}} << false << QStringList{};
    QTest::newRow("absolute path") << Entries{{"/tmp/kacak.txt", "kötü"}} << false << QStringList{};
    QTest::newRow("drive letter") << Entries{{"C:/kacak.txt", "kötü"}} << false << QStringList{};
    QTest::newRow("backslash parent") << Entries{{"a\\..\\..\\kacak.txt", "kötü"}} << false << QStringList{};
}

void TestShellCore::unzip()
{
    QFETCH(ZipEntries, entries);
    QFETCH(bool, extracted);
    QFETCH(QStringList, expectedFiles);

    QTemporaryDir dir;
    const QString archive = dir.filePath(u"yardim.zip"_s);
    QVERIFY(writeZip(archive, entries));
    const QString target = dir.filePath(u"program/klasor"_s);
    QVERIFY(QDir().mkpath(target));
    // An existing file is replaced.
    QFile old(QDir(target).filePath(u"oku.txt"_s));
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("eski");
    old.close();

    const Status status = UnZipFile(archive, target);
    QCOMPARE(status.ok(), extracted);
    if (!extracted) {
        QVERIFY(status.error().message.contains(u"güvensiz"_s));
        // Refused before anything was written, inside or outside the folder.
        QCOMPARE(readAll(QDir(target).filePath(u"oku.txt"_s)), QByteArray("eski"));
        QVERIFY(!QFile::exists(dir.filePath(u"program/kacak.txt"_s)));
        QVERIFY(!QFile::exists(dir.filePath(u"kacak.txt"_s)));
        // /tmp/kacak.txt may already exist for unrelated reasons, so only its content is checked,
        // not its presence.
        QVERIFY(!QFile::exists(u"/tmp/kacak.txt"_s) || readAll(u"/tmp/kacak.txt"_s) != "kötü");
        return;
    }
    // Each expected file is compared with the data of the entry of the same name. If several
    // entries share a name, the last one found is used.
    for (const QString &file : expectedFiles) {
        QByteArray content;
        for (const auto &[name, data] : entries)
            if (QString::fromUtf8(name) == file)
                content = data;
        QCOMPARE(readAll(QDir(target).filePath(file)), content);
    }
}

void TestShellCore::unzipBrokenArchive()
{
    QTemporaryDir dir;
    const QString archive = dir.filePath(u"yardim.zip"_s);
    QFile f(archive);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The archive holds an HTML page instead of zip data. A missing archive must fail as well.
    f.write("<html>404 Not Found</html>");
    f.close();
    const Status broken = UnZipFile(archive, dir.filePath(u"out"_s));
    QVERIFY(!broken.ok());
    QVERIFY(broken.error().message.startsWith(u"Arşiv açılamadı"_s));
    QVERIFY(!UnZipFile(dir.filePath(u"yok.zip"_s), dir.filePath(u"out"_s)).ok());
}

void TestShellCore::unzipWithoutLibzip()
{
    QTemporaryDir dir;
    const QString archive = dir.filePath(u"yardim.zip"_s);
    QVERIFY(writeZip(archive, {{QByteArray("oku.txt"), QByteArray("yardım")}}));
    const QString target = dir.filePath(u"out"_s);
    // useFile points the loader at a library path that does not exist. It is reset before any
    // QVERIFY, because a failing check returns at once and would leave the broken path in place
    // for later tests.
    zipLibrary().useFile(u"/nonexistent/libzip.so.4"_s);
    const Status missing = UnZipFile(archive, target);
    zipLibrary().useFile({});
    QVERIFY(!missing.ok());
    QCOMPARE(missing.error().message,
             u"Zip arşivi işlenemedi: libzip.so.4 kitaplığı yüklenemedi. Program eksik "
             "kurulmuş olabilir; libzip4 paketinin kurulu olduğunu kontrol ediniz."_s);
    // Nothing is created when the library cannot be loaded, the target folder included. Once the
    // default is restored, the same call succeeds.
    QVERIFY(!QFileInfo::exists(target));
    QVERIFY(UnZipFile(archive, target).ok());
    QCOMPARE(readAll(QDir(target).filePath(u"oku.txt"_s)), QByteArray("yardım"));
}

void TestShellCore::foldUserName_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("same");
    // The company database's collation: I = i = İ, ı apart; other letters by their case.
    QTest::newRow("ascii case") << u"Demo"_s << u"dEMO"_s << true;
    QTest::newRow("dotted capital") << u"İSMAİL"_s << u"ismail"_s << true;
    QTest::newRow("plain capital") << u"ISMAIL"_s << u"ismail"_s << true;
    QTest::newRow("dotted and plain capital") << u"İSMAİL"_s << u"ISMAIL"_s << true;
    QTest::newRow("dotless apart") << u"ısmaıl"_s << u"ismail"_s << false;
    QTest::newRow("dotless against capital") << u"ısmaıl"_s << u"ISMAIL"_s << false;
    QTest::newRow("turkish letters") << u"ŞÜKRÜ ÇAĞLAR"_s << u"şükrü çağlar"_s << true;
    QTest::newRow("accent is not case") << u"müge"_s << u"muge"_s << false;
}

void TestShellCore::foldUserName()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, same);
    // Two names count as the same user when their folded forms are equal. The rows check which
    // letter pairs fold together and which stay apart.
    QCOMPARE(efatura::foldUserName(a) == efatura::foldUserName(b), same);
}

// Each row is "name:password". Granted means the name and password match exactly. CaseOnly means
// they match only once letter case is folded. Unknown means nothing matches, and its row number is
// not checked. An exact match wins over an earlier case variant: the third row expects row 1, not
// row 0.
void TestShellCore::decideLogin_data()
{
    QTest::addColumn<QStringList>("rows"); // "name:password" as the database returned them
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<int>("row");

    const int unknown = int(LoginDecision::Outcome::Unknown);
    const int caseOnly = int(LoginDecision::Outcome::CaseOnly);
    const int granted = int(LoginDecision::Outcome::Granted);
    QTest::newRow("exact") << QStringList{u"demo:demo"_s} << u"demo"_s << u"demo"_s << granted << 0;
    QTest::newRow("no rows") << QStringList{} << u"demo"_s << u"demo"_s << unknown << -1;
    QTest::newRow("password case") << QStringList{u"demo:demo"_s} << u"demo"_s << u"DEMO"_s << caseOnly << 0;
    QTest::newRow("name case") << QStringList{u"demo:demo"_s} << u"Demo"_s << u"demo"_s << caseOnly << 0;
    QTest::newRow("exact row after a case variant")
        << QStringList{u"Demo:x"_s, u"demo:x"_s} << u"demo"_s << u"x"_s << granted << 1;
    QTest::newRow("accent only") << QStringList{u"müge:1"_s} << u"muge"_s << u"1"_s << unknown << -1;
    QTest::newRow("dotted capital") << QStringList{u"İSMAİL:1"_s} << u"ismail"_s << u"1"_s << caseOnly << 0;
}

void TestShellCore::decideLogin()
{
    QFETCH(QStringList, rows);
    QFETCH(QString, user);
    QFETCH(QString, password);
    MemTable table({{u"KULLANICI_ADI"_s, FieldType::Text, 50}, {u"PAROLA"_s, FieldType::Text, 50}});
    for (const QString &r : rows) {
        const int i = table.append();
        table.set(i, u"KULLANICI_ADI"_s, r.section(u':', 0, 0));
        // Taking section 1 without an end keeps everything after the first colon, so a password
        // that itself holds a colon stays whole.
        table.set(i, u"PAROLA"_s, r.section(u':', 1));
    }
    const LoginDecision d = efatura::decideLogin(table, user, password);
    QTEST(int(d.outcome), "outcome");
    if (d.outcome != LoginDecision::Outcome::Unknown)
        QTEST(d.row, "row");
}

// An https address is kept, an upper-case scheme is lowered, and an address with no scheme gets
// https. http, ftp and an empty address are refused with an error result.
void TestShellCore::httpsUrl_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("url"); // empty: refused
    QTest::newRow("https") << u"https://guncelleme.example:8443/x"_s
                           << u"https://guncelleme.example:8443/x"_s;
    QTest::newRow("upper case scheme") << u"HTTPS://guncelleme.example"_s << u"https://guncelleme.example"_s;
    QTest::newRow("no scheme") << u"guncelleme.example/download"_s
                               << u"https://guncelleme.example/download"_s;
    QTest::newRow("http refused") << u"http://guncelleme.example"_s << QString();
    QTest::newRow("ftp refused") << u"ftp://guncelleme.example"_s << QString();
    QTest::newRow("empty") << QString() << QString();
}

void TestShellCore::httpsUrl()
{
    QFETCH(QString, address);
    QFETCH(QString, url);
    const auto result = net::httpsUrl(address);
    QCOMPARE(result.ok(), !url.isEmpty());
    if (result)
        QCOMPARE(result->toString(), url);
}

// The version file lies under download/<folder>/Versiyon.txt below the base, while the help
// archive sits directly under the base. The base's trailing slash is not doubled. path() returns
// the decoded folder name, with its space and Turkish letter.
void TestShellCore::serverAddresses()
{
    Settings settings;
    settings.update.baseUrl = u"https://guncelleme.example:8443/"_s;
    settings.update.folder = u"firma klasörü"_s;
    UpdateServer server(settings);
    const QUrl version = server.versionFileUrl().value();
    QCOMPARE(version.host(), u"guncelleme.example"_s);
    QCOMPARE(version.port(), 8443);
    QCOMPARE(version.path(), u"/download/firma klasörü/Versiyon.txt"_s);
    QCOMPARE(server.helpArchiveUrl()->toString(), u"https://guncelleme.example:8443/yardim.zip"_s);
}

QTEST_GUILESS_MAIN(TestShellCore)
#include "tst_shellcore.moc"
