// efatura-cli: the program's workflows without a window, for scheduled sending and scripts.
#include "Command.h"
#include "common/BuildInfo.h"

#include <QCoreApplication>
#include <QCoroTask>

using namespace Qt::Literals::StringLiterals;
using namespace efatura;
using namespace efatura::cli;

namespace {

// Prints the global usage, then every registered command sorted by name, with its synopsis padded
// to a fixed column and its summary after it.
void printHelp(QTextStream &out)
{
    out << "Kullanım: efatura-cli [--settings DOSYA] [--json] KOMUT [seçenekler]\n"
           "         efatura-cli --version\n\nKomutlar:\n";
    QList<CommandInfo> commands = CommandTable::all();
    std::sort(commands.begin(), commands.end(),
              [](const CommandInfo &a, const CommandInfo &b) { return a.name < b.name; });
    // A synopsis too long for its column puts its summary on a line of its own, under the others.
    constexpr int column = 52;
    for (const CommandInfo &c : commands) {
        out << "  " << c.usage.leftJustified(column) << ' ';
        // leftJustified does not cut a longer synopsis. For example, a 60-character synopsis
        // overruns the column, so its summary moves to the next line and is indented by 55 spaces
        // (2 leading, 52 for the column, 1 separator) to line up with the other summaries.
        if (c.usage.size() > column)
            out << '\n' << QString(column + 3, u' ');
        out << c.summary << '\n';
    }
    out.flush();
}

} // namespace

// Reads global options that come before the command name, looks the command up, and also accepts
// --json and --settings after it. It then loads the settings and runs the command's coroutine to
// completion; the command's int becomes the process exit code.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"efatura"_s);
    QCoreApplication::setApplicationVersion(GetBuildInfo().text());

    Context ctx;
    QStringList args = app.arguments().mid(1);
    QString settingsPath;
    // The first word that does not start with "--" ends the loop and is taken as the command name.
    while (!args.isEmpty() && args.first().startsWith(u"--"_s)) {
        const QString a = args.takeFirst();
        // --version and --help return before any settings are loaded, so they work even when the
        // settings file cannot be read.
        if (a == u"--version"_s) {
            ctx.out << "efatura-cli " << GetBuildInfo().text() << '\n';
            return Success;
        }
        if (a == u"--help"_s || a == u"-h"_s) {
            printHelp(ctx.out);
            return Success;
        }
        if (a == u"--json"_s) {
            ctx.json = true;
        } else if (a == u"--settings"_s) {
            if (args.isEmpty())
                return ctx.usage(u"--settings bir dosya adı ister."_s);
            settingsPath = args.takeFirst();
        } else if (a.startsWith(u"--settings="_s)) {
            // 11 is the length of "--settings=", so the rest of the word is the path.
            settingsPath = a.mid(11);
        } else {
            return ctx.usage(u"Bilinmeyen seçenek: %1 (--help ile kullanım)"_s.arg(a));
        }
    }
    // With no command left, the help text goes to the error stream and the exit code is
    // UsageError.
    if (args.isEmpty()) {
        printHelp(ctx.err);
        return UsageError;
    }
    const CommandInfo *command = CommandTable::find(args.first());
    if (!command)
        return ctx.usage(u"Bilinmeyen komut: %1 (--help ile kullanım)"_s.arg(args.first()));
    // Global options may also follow the command name.
    ctx.args = args.mid(1);
    if (ctx.args.removeAll(u"--json"_s) > 0)
        ctx.json = true;
    // Only the first "--settings" after the command is taken, together with the word after it. A
    // "--settings" that ends the list stays in ctx.args, and the "--settings=" form is not
    // recognised here.
    const qsizetype s = ctx.args.indexOf(u"--settings"_s);
    if (s >= 0 && s + 1 < ctx.args.size()) {
        settingsPath = ctx.args.at(s + 1);
        ctx.args.remove(s, 2);
    }

    // A file named on the command line must be there; only the default file may be missing.
    auto settings = Settings::loadNamed(settingsPath);
    if (!settings)
        return ctx.fail(settings.error());
    ctx.settings = settings.value();
    // A permission warning is printed, but the run goes on.
    if (const QString warning = ctx.settings.permissionWarning(); !warning.isEmpty()) {
        ctx.err << warning << '\n';
        ctx.err.flush();
    }
    // waitFor runs an event loop until the command's task finishes and hands back its int result.
    return QCoro::waitFor(command->run(ctx));
}
