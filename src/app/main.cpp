// The desktop program: start-up only.
#include "app/Application.h"
#include "common/BuildInfo.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTextStream>

#include <cstring>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

void printHelp()
{
    QTextStream(stdout) << "Kullanım: efatura [--settings DOSYA] [--measure-startup]\n"
                           "         efatura --version\n";
}

} // namespace

int main(int argc, char *argv[])
{
    QElapsedTimer sinceMain;
    sinceMain.start();

    // Options that need no window are answered before the window system is contacted.
    efatura::gui::StartupOptions options;
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        if (std::strcmp(a, "--version") == 0) {
            QTextStream(stdout) << "efatura " << efatura::GetBuildInfo().text() << '\n';
            return 0;
        }
        if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
            printHelp();
            return 0;
        }
        if (std::strcmp(a, "--measure-startup") == 0) {
            options.measureStartup = true;
        } else if (std::strcmp(a, "--settings") == 0 && i + 1 < argc) {
            options.settingsPath = QString::fromLocal8Bit(argv[++i]);
        } else if (std::strncmp(a, "--settings=", 11) == 0) {
            options.settingsPath = QString::fromLocal8Bit(a + 11);
        } else if (a[0] == '-' && a[1] == '-') {
            QTextStream(stderr) << "efatura: bilinmeyen seçenek " << a << '\n';
            printHelp();
            return 2;
        }
    }

    // The document viewer's Qt WebEngine wants shared OpenGL contexts, and its Chromium sandbox does not
    // start for root (the demo machine); the viewer only shows local files with network access off.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QApplication app(argc, argv);
    QApplication::setApplicationName(u"efatura"_s);
    QApplication::setApplicationVersion(efatura::GetBuildInfo().text());
    // Wayland desktops find the menu entry, and with it the icon, by this name.
    QGuiApplication::setDesktopFileName(u"efatura"_s);
    return efatura::gui::runApplication(app, options, sinceMain);
}
