// Start-up of the desktop program to a painted login window, beside a bare Qt login form built with the
// same Qt (bench_startup_form), taking turns so that a busy machine weighs on both alike. Each figure is
// the wall time from starting the process to the line it prints after its first paint; one warm-up run
// of each is not counted. Goal: the program at most 1.5 times the bare form (medians).
// Run it through bench/startup/run, which provides an X server.
//   bench_startup [--runs N]
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

QTextStream out(stdout);

// Milliseconds from the start of `program` to its line starting with `marker`; -1 when it did not come.
double timeToPaint(const QString &program, const QStringList &arguments, const QByteArray &marker,
                   const QProcessEnvironment &environment)
{
    QProcess p;
    p.setProcessEnvironment(environment);
    p.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer t;
    t.start();
    p.start(program, arguments);
    double ms = -1;
    QByteArray seen;
    while (t.elapsed() < 30000 && p.state() != QProcess::NotRunning) {
        if (!p.waitForReadyRead(30000 - int(t.elapsed())))
            break;
        seen += p.readAllStandardOutput();
        if (seen.startsWith(marker) || seen.contains('\n' + marker)) {
            ms = t.nsecsElapsed() / 1e6;
            break;
        }
    }
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished();
    }
    if (ms < 0)
        out << "  " << program << ": no paint; " << QString::fromLocal8Bit(seen + p.readAllStandardError())
            << '\n';
    return ms;
}

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v.at(v.size() / 2) : (v.at(v.size() / 2 - 1) + v.at(v.size() / 2)) / 2;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    int runs = 11;
    if (const qsizetype i = args.indexOf(u"--runs"_s); i >= 0 && i + 1 < args.size())
        runs = std::max(1, args.at(i + 1).toInt());

    const QDir bin(QCoreApplication::applicationDirPath());
    const QString program = bin.filePath(u"efatura"_s);
    const QString form = bin.filePath(u"bench_startup_form"_s);

    // A private user: no saved window state, no update check over the network.
    QTemporaryDir home;
    const QString settings = home.filePath(u"efatura.ini"_s);
    {
        QFile ini(settings);
        if (!ini.open(QIODevice::WriteOnly) || ini.write("[update]\nenabled=false\n") < 0) {
            out << "bench_startup: cannot write " << settings << '\n';
            return 2;
        }
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"HOME"_s, home.path());
    env.insert(u"XDG_CONFIG_HOME"_s, home.filePath(u"config"_s));
    env.insert(u"XDG_DATA_HOME"_s, home.filePath(u"data"_s));
    env.insert(u"XDG_CACHE_HOME"_s, home.filePath(u"cache"_s));
    const QStringList programArgs{u"--measure-startup"_s, u"--settings"_s, settings};

    out << "Start-up to a painted login window, " << runs << " runs each, taking turns (QPA "
        << env.value(u"QT_QPA_PLATFORM"_s, u"xcb"_s) << ")\n";
    out.flush();
    // Warm-up: the files in the page cache for both.
    if (timeToPaint(program, programArgs, "startup_ms=", env) < 0 ||
        timeToPaint(form, {}, "painted", env) < 0)
        return 1;

    QList<double> ours, bare;
    for (int r = 0; r < runs; ++r) {
        const bool programFirst = r % 2 == 0;
        for (int k = 0; k < 2; ++k) {
            const bool isProgram = (k == 0) == programFirst;
            const double ms = isProgram ? timeToPaint(program, programArgs, "startup_ms=", env)
                                        : timeToPaint(form, {}, "painted", env);
            if (ms < 0)
                return 1;
            (isProgram ? ours : bare).append(ms);
        }
    }
    const auto line = [](const char *what, const QList<double> &v) {
        out << QString::asprintf("  %-34s median %7.1f ms  best %7.1f ms\n", what, median(v),
                                 *std::min_element(v.cbegin(), v.cend()));
    };
    line("efatura, login window", ours);
    line("bare Qt login form", bare);
    const double ratio = median(ours) / median(bare);
    out << QString::asprintf("  ratio %.2f x  (goal <= 1.50 x)  %s\n", ratio, ratio <= 1.5 ? "ok" : "SLOW");
    return 0;
}
