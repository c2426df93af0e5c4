#pragma once

#include <QCoroTask>
#include <QElapsedTimer>
#include <QString>

class QApplication;

namespace efatura::gui {

struct StartupOptions {
    QString settingsPath;
    // Print how long it took until the login window could be used, then end.
    bool measureStartup = false;
};

// The program's look: Fusion with a calm light palette.
void applyTheme(QApplication &app);

// Turkish everywhere, whatever the desktop's language: Qt's own texts (message box buttons, file
// dialogs, the calendar's context menu) from Qt's Turkish translations, dates and calendars in Turkish.
// True when Qt's translations were found. Safe to call more than once.
bool installTurkish();

// After the settings: the login window, and after a successful login the main window. Leaving the
// login without signing in ends the message loop with 0.
QCoro::Task<> startSession(StartupOptions options, QElapsedTimer sinceMain = QElapsedTimer());

// Start-up: settings, login, and after a successful login the main window; then the message loop.
// `sinceMain` was started first thing in main().
int runApplication(QApplication &app, const StartupOptions &options, const QElapsedTimer &sinceMain);

} // namespace efatura::gui
