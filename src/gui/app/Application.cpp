/*
 * Sets up and runs the GUI. `runApplication` applies the Fusion theme, installs the Turkish locale
 * and Qt translations, loads the settings into `DataModule1`, starts the `startSession` coroutine
 * and then enters the message loop. `startSession` opens the login dialog and awaits its
 * `finished` signal, so it continues from inside that loop. On success it opens the main window,
 * and otherwise it exits with 0. Quitting on the last closed window is turned off before the login
 * and turned back on only after the main window is shown. With `measureStartup`, `StartupProbe`
 * prints the start-up times at the login window's first paint and ends the program.
 */
#include "Application.h"

#include "Anafrm.h"
#include "common/TurkishFormat.h"
#include "data/DataModule1.h"
#include "login/Artwork.h"
#include "login/Loginfrm.h"
#include "widgets/Dialogs.h"

#include <QApplication>
#include <QCoroSignal>
#include <QCoroTask>
#include <QFile>
#include <QLibraryInfo>
#include <QLocale>
#include <QPalette>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleFactory>
#include <QTextStream>
#include <QTimer>
#include <QTranslator>

#include <time.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace efatura::gui {

namespace {

// Milliseconds since the process was started by the kernel, or -1 where that cannot be read.
qint64 sinceProcessStart()
{
    // Field 22 of this file, `starttime`, is the process start counted in clock ticks since boot,
    // which is why CLOCK_BOOTTIME is read below.
    QFile stat(u"/proc/self/stat"_s);
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // The command name may hold blanks; the fields after it are counted from its closing parenthesis.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 20)
        return -1;
    const double startTicks = fields.at(19).toDouble();
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const double nowMs = double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
    // Example: with 100 ticks per second and a starttime of 500 ticks, the start lies 5000 ms
    // after boot; if boot time is now 7500 ms, the result is 2500.
    return qint64(nowMs - startTicks * 1000.0 / double(sysconf(_SC_CLK_TCK)));
}

// Waits for the first paint of the login window, prints the figures and ends the program.
class StartupProbe : public QObject {
public:
    // Parented to the window, so the probe is deleted with it.
    StartupProbe(QWidget *window, const QElapsedTimer &sinceMain) : QObject(window), m_sinceMain(sinceMain)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_done) {
            // Set before the timer is queued, so later paints are ignored and the report is
            // printed only once.
            m_done = true;
            // Report once the paint has reached the screen, then leave.
            QTimer::singleShot(0, this, [this, watched] {
                const qint64 main = m_sinceMain.elapsed();
                const qint64 process = sinceProcessStart();
                auto *window = qobject_cast<QWidget *>(watched);
                // Falls back to the time since main() when /proc cannot be read.
                QTextStream(stdout) << "startup_ms=" << (process >= 0 ? process : main) << " main_ms=" << main
                                    << " window=" << (window ? window->objectName() : QString()) << '\n';
                QCoreApplication::exit(0);
            });
        }
        // Returning false lets the paint go on to the window unchanged.
        return false;
    }

private:
    QElapsedTimer m_sinceMain;
    bool m_done = false;
};

} // namespace

bool installTurkish()
{
    // Function-level statics make later calls return the first result without installing the
    // translators twice.
    static bool installed = false;
    static bool found = false;
    if (installed)
        return found;
    installed = true;
    QLocale::setDefault(turkishLocale());
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // qtbase carries the texts of the widgets; the others are there for Qt's other parts.
    for (const QString &name : {u"qtbase"_s, u"qtwebengine"_s}) {
        // Translators are parented to the application object; a translator that fails to load is
        // deleted at once.
        auto *translator = new QTranslator(QCoreApplication::instance());
        if (translator->load(turkishLocale(), name, u"_"_s, folder)) {
            QCoreApplication::installTranslator(translator);
            // Only qtbase counts toward `found`; a lone qtwebengine file still leaves it false.
            found = found || name == u"qtbase"_s;
        } else {
            delete translator;
        }
    }
    if (!found)
        qWarning().noquote() << "Qt'nin Türkçe çevirileri bulunamadı:" << folder;
    return found;
}

// The parameters are taken by value, so they live in the coroutine frame after `runApplication`'s
// references have gone out of scope.
QCoro::Task<> startSession(StartupOptions options, QElapsedTimer sinceMain)
{
    installTurkish();
    // The login window closing must not end the program before the main window is up.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    auto *login = new Loginfrm;
    if (options.measureStartup)
        new StartupProbe(login, sinceMain);
    login->open();
    const int result = co_await qCoro(login, &QDialog::finished);
    // Deletion is deferred to the event loop, because the coroutine resumes from the dialog's own
    // `finished` signal.
    login->deleteLater();
    if (result != Loginfrm::Ok) {
        QCoreApplication::exit(0);
        co_return;
    }
    auto *main = new Anafrm;
    main->setAttribute(Qt::WA_DeleteOnClose);
    // Page 0 is the command page, which covers the document area until it is hidden.
    main->commandPages->setCurrentIndex(0);
    main->showMaximized();
    // Turned on only now, so closing the main window (deleted on close) ends the loop.
    QGuiApplication::setQuitOnLastWindowClosed(true);
}

void applyTheme(QApplication &app)
{
    app.setStyle(QStyleFactory::create(u"Fusion"_s));
    QPalette palette = app.style()->standardPalette();
    palette.setColor(QPalette::Window, QColor(0xf3, 0xf5, 0xf8));
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::AlternateBase, QColor(0xf6, 0xf8, 0xfb));
    palette.setColor(QPalette::Button, QColor(0xf7, 0xf8, 0xfa));
    palette.setColor(QPalette::Highlight, QColor(0x15, 0x58, 0xa0));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, QColor(0x15, 0x58, 0xa0));
    app.setPalette(palette);
    QApplication::setWindowIcon(appIcon());
}

int runApplication(QApplication &app, const StartupOptions &options, const QElapsedTimer &sinceMain)
{
    applyTheme(app);
    installTurkish();
    auto settings = Settings::load(options.settingsPath);
    // A settings error is shown and the program returns 1 before any window is created or the loop
    // starts.
    if (!settings) {
        Dialogs::message(nullptr, settings.error().fullText(), u"Hata"_s, MessageIcon::Critical);
        return 1;
    }
    DataModule1::instance().settings = settings.value();

    // The task runs up to its first `co_await` and is continued by the loop that `app.exec()`
    // starts; its handle is not kept.
    startSession(options, sinceMain);
    return app.exec();
}

} // namespace efatura::gui
