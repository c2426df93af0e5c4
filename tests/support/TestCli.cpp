/*
 * Starts the built efatura-cli as a child process with a given settings file, collects its exit
 * code and both output streams, and parses standard output as one JSON object for tests.
 */
#include "TestCli.h"

#include "TestPaths.h"

#include <QJsonDocument>
#include <QProcess>

using namespace Qt::Literals::StringLiterals;

namespace efatura::test {

QJsonObject CliRun::json() const
{
    // Output that is not one whole JSON object fails every test that reads it.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(out, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return {{QStringLiteral("unreadable output"), QString::fromUtf8(out.left(2000))}};
    return document.object();
}

CliRun runCli(const QString &settingsFile, const QStringList &args, int timeoutMs)
{
    QProcess p;
    p.start(binaryPath(u"bin/efatura-cli"_s), QStringList{u"--settings"_s, settingsFile} + args);
    CliRun r;
    // On timeout the run comes back with code -1 and empty output.
    if (!p.waitForFinished(timeoutMs))
        return r;
    r.code = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

} // namespace efatura::test
