#pragma once

#include "common/Result.h"
#include "data/MemTable.h"
#include "settings/Settings.h"

#include <QCoroTask>
#include <QDate>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTextStream>

#include <functional>

namespace efatura::cli {

// Exit codes: 0 success, 1 the service (or the work itself) said no, 2 usage or transport errors.
enum ExitCode { Success = 0, ServiceError = 1, UsageError = 2 };

struct Context {
    Settings settings;
    bool json = false;
    QStringList args; // the command's own arguments, after its name
    QTextStream out{stdout};
    QTextStream err{stderr};

    // Connects the company database and reads the parameter record into DataModule1.
    Status connectDatabase();

    // Prints a JSON document (with --json) and returns the code.
    int printJson(const QJsonObject &object, int code = Success);
    // Prints the error and returns the exit code for its kind.
    int fail(const Error &error);
    int usage(const QString &message);
};

using CommandFn = std::function<QCoro::Task<int>(Context &)>;

struct CommandInfo {
    QString name;
    QString usage;   // "check-buyer ID [--date D]"
    QString summary; // one line
    CommandFn run;
};

// Every command registers itself from its own file with EFATURA_CLI_COMMAND.
class CommandTable {
public:
    static bool add(CommandInfo info);
    static const QList<CommandInfo> &all();
    static const CommandInfo *find(const QString &name);
};

// Reads "--name value" and flags out of a command's arguments.
class ArgReader {
public:
    explicit ArgReader(QStringList args) : m_args(std::move(args)) {}
    // Removes "--name value"; returns the value or the fallback.
    QString option(const QString &name, const QString &fallback = {});
    QStringList options(const QString &name); // every occurrence
    bool flag(const QString &name);
    QStringList positional() const { return m_args; }
    // An option left over that no one asked for, or empty.
    QString unknownOption() const;

private:
    QStringList m_args;
};

// A row of a list as JSON: numbers as numbers, dates as "2024-03-05", the rest as text.
QJsonObject rowJson(const MemTable &table, int row);

// A date as the commands take it: "2024-03-05" or "05.03.2024"; invalid otherwise.
QDate parseCliDate(const QString &text);

} // namespace efatura::cli

#define EFATURA_CLI_CONCAT_(a, b) a##b
#define EFATURA_CLI_CONCAT(a, b) EFATURA_CLI_CONCAT_(a, b)
#define EFATURA_CLI_COMMAND(...)                                                                             \
    static const bool EFATURA_CLI_CONCAT(registered_, __LINE__) =                                            \
        ::efatura::cli::CommandTable::add(__VA_ARGS__)
