// Loads the demo data into a running database: efatura-demo-data [--settings F] [--port N] [--count N] ...
#include "DemoData.h"
#include "data/Database.h"
#include "settings/Settings.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTextStream>

using namespace Qt::Literals::StringLiterals;
using namespace efatura;

// Each step returns at its first failure, in this order: bad settings or bad option values exit 2,
// and a failed connection or load exits 1. On success it prints the counts and the time and exits
// 0.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(u"Fills the company database with deterministic demo invoices."_s);
    parser.addHelpOption();
    const QCommandLineOption settingsOpt(u"settings"_s, u"Installation settings file."_s, u"file"_s);
    const QCommandLineOption hostOpt(u"host"_s, u"Database host."_s, u"host"_s);
    const QCommandLineOption portOpt(u"port"_s, u"Database port."_s, u"port"_s);
    const QCommandLineOption dbOpt(u"database"_s, u"Database name."_s, u"name"_s);
    const QCommandLineOption userOpt(u"user"_s, u"Database user."_s, u"user"_s);
    const QCommandLineOption passOpt(u"password"_s, u"Database password."_s, u"password"_s);
    // The default value "60" means value(countOpt) always has text to convert, even when --count
    // is left out.
    const QCommandLineOption countOpt(u"count"_s, u"Queued invoices (default 60)."_s, u"n"_s, u"60"_s);
    const QCommandLineOption dateOpt(u"date"_s, u"Newest invoice date, yyyy-mm-dd (default today)."_s,
                                     u"date"_s);
    const QCommandLineOption outOpt(u"out-folder"_s, u"Folder for built documents (E_FATURA_MUHURSUZ)."_s,
                                    u"folder"_s);
    const QCommandLineOption xsltOpt(u"xslt"_s, u"Style sheet for both document kinds."_s, u"file"_s);
    parser.addOptions(
        {settingsOpt, hostOpt, portOpt, dbOpt, userOpt, passOpt, countOpt, dateOpt, outOpt, xsltOpt});
    parser.process(app);

    QTextStream err(stderr);
    auto settings = Settings::load(parser.value(settingsOpt));
    if (!settings) {
        err << settings.error().fullText() << '\n';
        return 2;
    }
    // This is a copy of the settings' database block. Only the options actually given replace its
    // fields, so the settings file supplies the rest.
    Settings::Database db = settings->database;
    if (parser.isSet(hostOpt))
        db.host = parser.value(hostOpt);
    if (parser.isSet(portOpt))
        db.port = parser.value(portOpt).toInt();
    if (parser.isSet(dbOpt))
        db.name = parser.value(dbOpt);
    if (parser.isSet(userOpt))
        db.user = parser.value(userOpt);
    if (parser.isSet(passOpt))
        db.password = parser.value(passOpt);

    demo::Options options;
    bool ok = false;
    options.count = parser.value(countOpt).toInt(&ok);
    // toInt fails on text such as "abc", which sets ok to false. Zero passes this check and asks
    // for no queued invoices.
    if (!ok || options.count < 0) {
        err << "--count must be a number\n";
        return 2;
    }
    // Without --date, baseDate stays a null QDate, which load reads as today.
    if (parser.isSet(dateOpt)) {
        options.baseDate = QDate::fromString(parser.value(dateOpt), Qt::ISODate);
        if (!options.baseDate.isValid()) {
            err << "--date must be yyyy-mm-dd\n";
            return 2;
        }
    }
    // A relative folder is resolved against the current directory of this run, so "out" started in
    // /srv/work becomes /srv/work/out. When the option is not set, the folder is an empty string.
    options.outputFolder = parser.isSet(outOpt) ? QDir(parser.value(outOpt)).absolutePath() : QString();
    if (parser.isSet(xsltOpt))
        options.xsltEfatura = options.xsltEarsiv = QDir(parser.value(xsltOpt)).absolutePath();

    // load takes the connection from Database::Baglanti(), so the connection must be made here
    // first, using the settings after the overrides.
    if (const Status connected = Database::connect(db); !connected) {
        err << connected.error().fullText() << '\n';
        return 1;
    }
    QElapsedTimer timer;
    // The reported time covers only the load, not the connection.
    timer.start();
    auto loaded = demo::load(Database::Baglanti(), options);
    if (!loaded) {
        err << loaded.error().fullText() << '\n';
        return 1;
    }
    QTextStream(stdout) << u"%1 invoices (%2 lines, %3 to registered buyers) loaded in %4 ms\n"_s
                               .arg(loaded->invoices)
                               .arg(loaded->lines)
                               .arg(loaded->efatura)
                               .arg(timer.elapsed());
    return 0;
}
