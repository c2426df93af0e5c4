// The desktop program: start-up only.
#include "app/Application.h"
#include "common/BuildInfo.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTextStream>

#include <cstring>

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

    // No OpenGL context and no Qt WebEngine here: the viewer plugin brings both when a document is first
    // shown (viewer/ViewerEngine.h), so the login window comes up as fast as a plain Qt form.
    QApplication app(argc, argv);
    QApplication::setApplicationName(u"efatura"_s);
    QApplication::setApplicationVersion(efatura::GetBuildInfo().text());
    // Wayland desktops find the menu entry, and with it the icon, by this name.
    QGuiApplication::setDesktopFileName(u"efatura"_s);
    return efatura::gui::runApplication(app, options, sinceMain);
}
