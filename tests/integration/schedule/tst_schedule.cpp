// Scheduled sending: the command line the systemd user service runs, as systemd would run it, sends
// the queue of its date window with the user's settings; the window can be changed, a window date(1)
// cannot read sends nothing, and two runs at once send every invoice once.
#include "../outgoing/OutgoingFixture.h"
#include "TestCli.h"

#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>

using namespace Qt::Literals::StringLiterals;
using namespace efatura;
using namespace efatura::test;

namespace {

struct ServiceUnit {
    QProcessEnvironment environment; // the unit's Environment= lines
    QString script;                  // what ExecStart hands to /bin/sh -c
    QString problem;
};

// systemd's specifiers and "$$" as the user manager replaces them; a specifier this test does not know
// is named in `unknown` (systemd would refuse it, or put in something unintended).
QString expand(const QString &text, const QString &configHome, const QString &home, QString &unknown)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const QChar next = i + 1 < text.size() ? text.at(i + 1) : QChar();
        if (c == u'%' && next == u'%') {
            out += u'%';
        } else if (c == u'%' && next == u'E') {
            out += configHome;
        } else if (c == u'%' && next == u'h') {
            out += home;
        } else if (c == u'$' && next == u'$') {
            out += u'$';
        } else if (c == u'%') {
            unknown = text.mid(i, 2);
            out += c;
            continue;
        } else {
            out += c;
            continue;
        }
        ++i;
    }
    return out;
}

ServiceUnit readService(const QString &configHome, const QString &home)
{
    ServiceUnit unit;
    QFile f(sourcePath(u"packaging/systemd/efatura-send.service"_s));
    if (!f.open(QIODevice::ReadOnly)) {
        unit.problem = f.errorString();
        return unit;
    }
    static const QRegularExpression assignment(uR"re(^"?([A-Z_]+)=(.*?)"?$)re"_s);
    for (const QString &raw : QString::fromUtf8(f.readAll()).split(u'\n')) {
        QString unknown;
        const QString line = expand(raw, configHome, home, unknown);
        if (!unknown.isEmpty() && !raw.startsWith(u'#'))
            unit.problem = u"specifier %1 in: %2"_s.arg(unknown, raw);
        if (line.startsWith(u"Environment="_s)) {
            const QRegularExpressionMatch m = assignment.match(line.mid(12));
            unit.environment.insert(m.captured(1), m.captured(2));
        } else if (line.startsWith(u"ExecStart=/bin/sh -c '"_s) && line.endsWith(u'\'')) {
            unit.script = line.mid(22, line.size() - 23);
        } else if (line.startsWith(u"ExecStart="_s)) {
            unit.problem = u"ExecStart is not a /bin/sh -c '...' line: "_s + line;
        }
    }
    if (unit.script.isEmpty() && unit.problem.isEmpty())
        unit.problem = u"no ExecStart"_s;
    return unit;
}

} // namespace

class TestSchedule : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void defaultRunSendsTheLastWeekWithTheUsersSettings();
    void windowIsConfigurable();
    void unreadableWindowSendsNothing();
    void overlappingRunsSendEachInvoiceOnce();

private:
    // The service started with the unit's environment, `changes` on top (as a drop-in would set them).
    QProcess *start(const QStringList &changes = {});
    int finish(QProcess *run, QString *output);
    QStringList queued(const QDate &from, const QDate &to);

    OutgoingFixture m_fx{u"schedule"_s};
    QString m_home;
    QString m_configHome;
    ServiceUnit m_unit;
    QList<QProcess *> m_runs;
};

void TestSchedule::initTestCase()
{
    QString why;
    if (!m_fx.start(&why))
        QSKIP(qPrintable(why));
    m_home = m_fx.dir.filePath(u"home"_s);
    m_configHome = m_home + u"/.config"_s;
    m_unit = readService(m_configHome, m_home);
    QVERIFY2(m_unit.problem.isEmpty(), qPrintable(m_unit.problem));
}

void TestSchedule::cleanupTestCase()
{
    qDeleteAll(m_runs);
    m_runs.clear();
}

void TestSchedule::init()
{
    cleanupTestCase();
    // The queue spread over the six days up to today, as a firm's would be.
    demo::Options options;
    options.count = 12;
    options.baseDate = QDate::currentDate();
    options.outputFolder = m_fx.dir.filePath(u"giden"_s);
    options.xsltEfatura = options.xsltEarsiv = sourcePath(u"tests/data/document/stil.xslt"_s);
    QVERIFY(m_fx.reset());
    QVERIFY(demo::load(Database::Baglanti(), options).ok());
    QVERIFY(m_fx.sandbox.resetToDemo());
    m_fx.sandbox.clearCalls();

    // The user's own settings file, where the program looks for it.
    Settings settings = DataModule1::instance().settings;
    QVERIFY(QDir().mkpath(m_configHome + u"/efatura"_s));
    QVERIFY(settings.save(m_configHome + u"/efatura/efatura.ini"_s).ok());
}

QProcess *TestSchedule::start(const QStringList &changes)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"HOME"_s, m_home);
    env.insert(u"XDG_CONFIG_HOME"_s, m_configHome);
    env.insert(u"XDG_DATA_HOME"_s, m_fx.dir.filePath(u"xdg"_s));
    env.insert(u"PATH"_s, binaryPath(u"bin"_s) + u":"_s + env.value(u"PATH"_s));
    for (const QString &key : m_unit.environment.keys())
        env.insert(key, m_unit.environment.value(key));
    for (const QString &change : changes)
        env.insert(change.section(u'=', 0, 0), change.section(u'=', 1));
    auto *run = new QProcess;
    m_runs.append(run);
    run->setProcessEnvironment(env);
    run->start(u"/bin/sh"_s, {u"-c"_s, m_unit.script});
    return run;
}

int TestSchedule::finish(QProcess *run, QString *output)
{
    if (!run->waitForFinished(180000))
        return -1;
    *output = QString::fromUtf8(run->readAllStandardOutput() + run->readAllStandardError());
    return run->exitStatus() == QProcess::NormalExit ? run->exitCode() : -1;
}

QStringList TestSchedule::queued(const QDate &from, const QDate &to)
{
    const CliRun r = runCli(m_configHome + u"/efatura/efatura.ini"_s,
                            {u"--json"_s, u"queue"_s, u"--from"_s, from.toString(Qt::ISODate), u"--to"_s,
                             to.toString(Qt::ISODate)});
    QStringList numbers;
    for (const QJsonValue &row : r.json().value(u"rows"_s).toArray())
        numbers.append(row.toObject().value(u"BELGENO"_s).toString());
    return numbers;
}

void TestSchedule::defaultRunSendsTheLastWeekWithTheUsersSettings()
{
    // The unit's settings file is the one the programs read by default.
    QCOMPARE(QDir::cleanPath(m_unit.environment.value(u"EFATURA_SETTINGS"_s)),
             QDir::cleanPath(m_configHome + u"/efatura/efatura.ini"_s));
    const QDate today = QDate::currentDate();
    const QStringList before = queued(today.addDays(-7), today);
    QCOMPARE(before.size(), 12);

    QString output;
    QCOMPARE(finish(start(), &output), 0);
    QVERIFY2(output.contains(u"12 faturadan 12 gönderildi"_s), qPrintable(output));
    QCOMPARE(m_fx.sandbox.received().size(), 12);
    QVERIFY(queued(today.addDays(-30), today).isEmpty());
}

void TestSchedule::windowIsConfigurable()
{
    const QDate today = QDate::currentDate();
    const QStringList outside = queued(today.addDays(-30), today.addDays(-4)) + queued(today, today);
    const QStringList inside = queued(today.addDays(-3), today.addDays(-1));
    QVERIFY(!outside.isEmpty());
    QVERIFY(!inside.isEmpty());

    QString output;
    QCOMPARE(finish(start({u"EFATURA_SEND_FROM=3 days ago"_s, u"EFATURA_SEND_TO=yesterday"_s}), &output), 0);
    QCOMPARE(m_fx.sandbox.received().size(), inside.size());
    QVERIFY(queued(today.addDays(-3), today.addDays(-1)).isEmpty());
    QCOMPARE(queued(today.addDays(-30), today.addDays(-4)) + queued(today, today), outside);

    // Another settings file: a database that does not exist is an error, and nothing is sent.
    Settings elsewhere = DataModule1::instance().settings;
    elsewhere.database.name = u"baska_firma_yok"_s;
    const QString other = m_fx.dir.filePath(u"baska.ini"_s);
    QVERIFY(elsewhere.save(other).ok());
    QCOMPARE(finish(start({u"EFATURA_SETTINGS="_s + other, u"EFATURA_SEND_FROM=30 days ago"_s}), &output), 2);
    QVERIFY2(output.contains(u"baska_firma_yok"_s), qPrintable(output));
    QCOMPARE(m_fx.sandbox.received().size(), inside.size());
}

void TestSchedule::unreadableWindowSendsNothing()
{
    QString output;
    const int code = finish(start({u"EFATURA_SEND_FROM=geçen salı"_s}), &output);
    QVERIFY2(code != 0 && code != -1, qPrintable(output));
    QVERIFY2(output.contains(u"geçen salı"_s), qPrintable(output));
    QCOMPARE(m_fx.sandbox.received().size(), 0);
    QCOMPARE(m_fx.sandbox.calls().size(), 0);
}

void TestSchedule::overlappingRunsSendEachInvoiceOnce()
{
    // A timer run while another (or a run by hand) is still sending.
    QProcess *first = start();
    QProcess *second = start();
    QString firstOutput;
    QString secondOutput;
    const int firstCode = finish(first, &firstOutput);
    const int secondCode = finish(second, &secondOutput);
    // Each ends as a send run does (an invoice the other took may count against it), never stuck or
    // refused as a usage.
    QVERIFY2((firstCode == 0 || firstCode == 1) && (secondCode == 0 || secondCode == 1),
             qPrintable(firstOutput + u"\n"_s + secondOutput));

    // Every invoice reached the integrator, and no invoice was offered twice (the integrator would
    // refuse a second copy, so only its calls show one).
    QCOMPARE(m_fx.sandbox.received().size(), 12);
    QCOMPARE(callsOf(m_fx.sandbox, u"SendBase64String"_s).size(), 12);
    QVERIFY(queued(QDate::currentDate().addDays(-30), QDate::currentDate()).isEmpty());
}

QTEST_GUILESS_MAIN(TestSchedule)
#include "tst_schedule.moc"
