// What the installation ships beside the programs stays true to them: the manual pages name every
// command and option the programs know, the example settings file holds every key with its default,
// the version is one everywhere, and the windows carry the menu's icon.
#include "TestPaths.h"
#include "app/Application.h"
#include "common/Version.h"
#include "login/Artwork.h"
#include "settings/IniFile.h"
#include "settings/Settings.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;
using namespace efatura;
using namespace efatura::test;

namespace {

// Reads the whole file as UTF-8. A file that cannot be opened gives an empty string, not an error,
// so every caller treats a missing file as having no content.
QString readText(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

// Runs the built program from the build's bin directory with --help and waits up to 30 seconds for
// it. A timeout or a nonzero exit code gives an empty string, and the callers check for that
// before parsing.
QString helpOf(const QString &program)
{
    QProcess p;
    p.start(binaryPath(u"bin/"_s + program), {u"--help"_s});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// A manual page's source as a reader sees its words: no font changes, quotes or escaped hyphens.
QString plainRoff(QString line)
{
    // Removes the roff font switches \fB, \fI, \fR and \fP, so "\fB\-\-from\fR" is reduced to
    // "\-\-from" before the hyphen step below.
    line.replace(QRegularExpression(uR"(\\f[BIRP])"_s), QString());
    // Roff writes a literal hyphen as "\-". Without this step, "\-\-help" in the page would never
    // match "--help" from the program.
    line.replace(u"\\-"_s, u"-"_s);
    // "\%" only controls hyphenation and stands for no visible text, so it is dropped rather than
    // replaced.
    line.replace(u"\\%"_s, QString());
    // Quotes only group macro arguments. Dropping them lets a tag such as .BI "send --from " DATE
    // read as plain space-separated words.
    line.remove(u'"');
    return line;
}

// Holds three lists. itemNames and itemLines run in parallel: entry k of each describes the same
// item, and itemLines[k] is an index into lines.
struct ManualPage {
    QStringList lines;     // plain text of every line
    QStringList itemNames; // first word of each .TP/.TQ item
    QList<int> itemLines;  // where each item starts
};

// Reads the page from the source tree's packaging directory. A .TP or .TQ macro marks the next
// line as an item's tag, and that tag line's first word is recorded together with the index it is
// about to take in lines.
ManualPage readManualPage(const QString &name)
{
    ManualPage page;
    const QStringList raw = readText(sourcePath(u"packaging/man/"_s + name)).split(u'\n');
    bool nextIsItem = false;
    for (const QString &line : raw) {
        const QString plain = plainRoff(line);
        // nextIsItem was set while reading the previous line, so this is the tag line.
        // lines.size() is taken before the append below, so it equals this line's own index.
        if (nextIsItem) {
            // ".BI "send --from " DATE" -> "send"
            const QString words = plain.section(u' ', 1).trimmed();
            page.itemNames.append(words.section(u' ', 0, 0));
            page.itemLines.append(int(page.lines.size()));
        }
        // .TQ adds another tag to the same body, so each alias listed that way gets its own name
        // entry.
        nextIsItem = line.startsWith(u".TP"_s) || line.startsWith(u".TQ"_s);
        page.lines.append(plain);
    }
    return page;
}

// The text of the item whose name is `name`, up to the next item or section.
QString itemText(const ManualPage &page, const QString &name)
{
    // indexOf returns the first item with this name, so a name tagged twice yields only the first
    // entry's text. An unknown name gives an empty string, which callers read as "no entry".
    const qsizetype at = page.itemNames.indexOf(name);
    if (at < 0)
        return QString();
    QStringList text;
    // Collects lines from the tag line up to, but not including, the next .TP or .SH. A .TQ does
    // not stop it, so the extra tags of the same entry stay inside this text.
    for (qsizetype i = page.itemLines.at(at); i < page.lines.size(); ++i) {
        if (i > page.itemLines.at(at) &&
            (page.lines.at(i).startsWith(u".TP"_s) || page.lines.at(i).startsWith(u".SH"_s)))
            break;
        text.append(page.lines.at(i));
    }
    return text.join(u'\n');
}

QStringList optionsIn(const QString &text)
{
    QStringList options;
    // The lookbehind rejects a match preceded by a letter, digit, underscore or hyphen, so "a--b"
    // yields nothing. Options are kept once each, in first-seen order. The pattern is static, so
    // it is compiled only once.
    static const QRegularExpression option(uR"((?<![\w-])--[a-z][a-z-]*)"_s);
    for (const QRegularExpressionMatch &m : option.globalMatch(text))
        if (!options.contains(m.captured()))
            options.append(m.captured());
    return options;
}

// Every (section, key) the program writes, in file order.
QList<QPair<QString, QString>> keysOf(const QString &iniText)
{
    // A line starting with '[' sets the section; mid(1, size - 2) turns "[sunucu]" into "sunucu".
    // Any other line holding '=' that does not start with ';' is a key: the trimmed text before
    // its first '='. Keys that come before any header get an empty section.
    QList<QPair<QString, QString>> keys;
    QString section;
    for (const QString &raw : iniText.split(u'\n')) {
        const QString line = raw.trimmed();
        if (line.startsWith(u'['))
            section = line.mid(1, line.size() - 2);
        else if (line.contains(u'=') && !line.startsWith(u';'))
            keys.append({section, line.section(u'=', 0, 0).trimmed()});
    }
    return keys;
}

} // namespace

class TestInstall : public QObject {
    Q_OBJECT

private slots:
    void manualPageNamesEveryOption_data();
    void manualPageNamesEveryOption();
    void manualPageNamesEveryCommand();
    void manualPageDescribesEverySetting();
    void exampleSettingsHoldEveryKeyWithItsDefault();
    void oneVersionEverywhere();
    void windowsCarryTheMenuIcon();
};

// One row per program, and each program's manual page is named <program>.1.
void TestInstall::manualPageNamesEveryOption_data()
{
    QTest::addColumn<QString>("program");
    QTest::newRow("efatura") << u"efatura"_s;
    QTest::newRow("efatura-cli") << u"efatura-cli"_s;
    QTest::newRow("efatura-sandbox") << u"efatura-sandbox"_s;
}

// Every long option printed by --help must appear in the page as a whole token. The pattern is
// bounded on both sides by "not a word character or hyphen", so "--to" is not satisfied by
// "--total". escape() stops option characters from being read as regex syntax.
void TestInstall::manualPageNamesEveryOption()
{
    QFETCH(QString, program);
    const QString help = helpOf(program);
    QVERIFY2(!help.isEmpty(), qPrintable(program + u" --help failed"_s));
    const ManualPage page = readManualPage(program + u".1"_s);
    QVERIFY(!page.lines.isEmpty());
    const QString text = page.lines.join(u'\n');
    const QStringList options = optionsIn(help);
    // Checks that the help text produced at least --version, so a help format that yields no
    // options cannot pass the loop below with nothing to check.
    QVERIFY(options.contains(u"--version"_s));
    for (const QString &option : options)
        QVERIFY2(text.contains(QRegularExpression(u"(?<![\\w-])"_s + QRegularExpression::escape(option) +
                                                  u"(?![\\w-])"_s)),
                 qPrintable(u"%1(1) does not mention %2 of its --help"_s.arg(program, option)));
}

// Command rows in the help text begin with exactly two spaces and a lowercase word. Capture 1 is
// the command, and capture 2 is the rest of its row.
void TestInstall::manualPageNamesEveryCommand()
{
    // "  send --from TARİH --to TARİH (--all | --belgeno NO ...)   Seçilen faturaları ..."
    const QString help = helpOf(u"efatura-cli"_s);
    const ManualPage page = readManualPage(u"efatura-cli.1"_s);
    static const QRegularExpression commandLine(u"^  ([a-z][a-z-]*)(.*)$"_s,
                                                QRegularExpression::MultilineOption);
    int commands = 0;
    for (const QRegularExpressionMatch &m : commandLine.globalMatch(help)) {
        ++commands;
        const QString command = m.captured(1);
        QVERIFY2(page.itemNames.contains(command),
                 qPrintable(u"efatura-cli(1) has no entry for the command \"%1\""_s.arg(command)));
        // The options its usage shows belong to its own entry.
        const QString entry = itemText(page, command);
        // Each option shown in a command's usage must appear inside that command's own entry, not
        // just somewhere in the page.
        for (const QString &option : optionsIn(m.captured(2)))
            QVERIFY2(entry.contains(option),
                     qPrintable(u"efatura-cli(1) does not give %1 under \"%2\""_s.arg(option, command)));
    }
    // A help text laid out differently would match no rows and pass the loop without checking
    // anything. The count of at least ten catches that case.
    QVERIFY2(commands >= 10, qPrintable(u"no command table in efatura-cli --help:\n"_s + help));
}

void TestInstall::manualPageDescribesEverySetting()
{
    // Writes the defaults into a temporary file, so keysOf sees exactly the sections and keys the
    // program itself writes.
    QTemporaryDir dir;
    const QString path = dir.filePath(u"efatura.ini"_s);
    QVERIFY(Settings().save(path).ok());
    const ManualPage page = readManualPage(u"efatura-cli.1"_s);
    for (const auto &[section, key] : keysOf(readText(path))) {
        // Each section is expected as an item tagged "[section]", with its keys described in that
        // item's text.
        const QString entry = itemText(page, u"["_s + section + u"]"_s);
        QVERIFY2(!entry.isEmpty(), qPrintable(u"efatura-cli(1) has no entry for [%1]"_s.arg(section)));
        // The \b boundaries stop a key from being counted when it only appears as part of a longer
        // word.
        QVERIFY2(entry.contains(QRegularExpression(u"\\b"_s + key + u"\\b"_s)),
                 qPrintable(u"efatura-cli(1) does not describe [%1] %2"_s.arg(section, key)));
    }
}

// Both sides go through IniFile::read, so what is compared is the value IniFile parses from each
// file, not the text as written.
void TestInstall::exampleSettingsHoldEveryKeyWithItsDefault()
{
    QTemporaryDir dir;
    const QString defaults = dir.filePath(u"defaults.ini"_s);
    QVERIFY(Settings().save(defaults).ok());
    auto saved = IniFile::read(defaults);
    QVERIFY(saved.ok());

    const QString examplePath = sourcePath(u"packaging/efatura.ini"_s);
    auto example = IniFile::read(examplePath);
    QVERIFY2(example.ok(), qPrintable(example ? QString() : example.error().fullText()));
    const auto keys = keysOf(readText(defaults));
    // Requiring more than 20 keys stops an empty or cut-short defaults file from passing the loop
    // without checking anything.
    QVERIFY(keys.size() > 20);
    for (const auto &[section, key] : keys) {
        QVERIFY2(example->contains(section, key),
                 qPrintable(u"the example settings file lacks [%1] %2"_s.arg(section, key)));
        QCOMPARE(example->value(section, key), saved->value(section, key));
    }
    // The programs read it as it is.
    auto loaded = Settings::load(examplePath);
    QVERIFY2(loaded.ok(), qPrintable(loaded ? QString() : loaded.error().fullText()));
    QVERIFY(loaded->fileExisted);
}

void TestInstall::oneVersionEverywhere()
{
    const QString version = QString::fromLatin1(EFATURA_VERSION_TEXT);
    // match() returns the first occurrence, so the first <release> in the metainfo file must carry
    // the compiled-in version.
    static const QRegularExpression release(uR"re(<release version="([^"]+)")re"_s);
    const QString metainfo = readText(sourcePath(u"packaging/tr.com.zelmaryazilim.efatura.metainfo.xml"_s));
    QCOMPARE(release.match(metainfo).captured(1), version);
    // Without the multiline option, ^ anchors only at the start of the file, so the changelog must
    // begin with the current version's entry.
    static const QRegularExpression entry(uR"(^efatura \(([^)]+)\))"_s);
    QCOMPARE(entry.match(readText(sourcePath(u"packaging/changelog"_s))).captured(1), version);
}

void TestInstall::windowsCarryTheMenuIcon()
{
    QApplication *app = qApp;
    // applyTheme is expected to set the application-wide window icon, which is then rendered at
    // three sizes.
    gui::applyTheme(*app);
    const QIcon icon = QApplication::windowIcon();
    QVERIFY(!icon.isNull());
    for (const int size : {16, 48, 256}) {
        const QImage image = icon.pixmap(size, size).toImage();
        QCOMPARE(image.size(), QSize(size, size));
        // The blue tile at the edge, the white sheet in the middle.
        const QColor edge = image.pixelColor(size / 16 + 1, size / 2);
        QVERIFY2(edge.blue() > 90 && edge.red() < 60, qPrintable(edge.name()));
        // At size 48 this samples (16, 9), and that pixel must be exactly white.
        QCOMPARE(image.pixelColor(size / 3, size / 5).name(), u"#ffffff"_s);
    }
}

QTEST_MAIN(TestInstall)
#include "tst_install.moc"
