#include "TestCli.h"

#include "TestPaths.h"

#include <QJsonDocument>
#include <QProcess>

using namespace Qt::Literals::StringLiterals;

namespace efatura::test {

QJsonObject CliRun::json() const
{
    return QJsonDocument::fromJson(out).object();
}

CliRun runCli(const QString &settingsFile, const QStringList &args, int timeoutMs)
{
    QProcess p;
    p.start(binaryPath(u"bin/efatura-cli"_s), QStringList{u"--settings"_s, settingsFile} + args);
    CliRun r;
    if (!p.waitForFinished(timeoutMs))
        return r;
    r.code = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

} // namespace efatura::test
