#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace efatura::test {

// One run of the built efatura-cli.
struct CliRun {
    int code = -1; // -1 when it did not finish in time
    QByteArray out;
    QByteArray err;
    QJsonObject json() const;
};

// Runs efatura-cli with `--settings settingsFile` before the arguments and waits for it.
CliRun runCli(const QString &settingsFile, const QStringList &args, int timeoutMs = 60000);

} // namespace efatura::test
