// The desktop program: start-up only.
#include "common/BuildInfo.h"

#include <QApplication>
#include <QLabel>
#include <QTextStream>

using namespace Qt::Literals::StringLiterals;

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(u"efatura"_s);
    QApplication::setApplicationVersion(efatura::GetBuildInfo().text());
    if (app.arguments().contains(u"--version"_s)) {
        QTextStream(stdout) << "efatura " << efatura::GetBuildInfo().text() << '\n';
        return 0;
    }
    QLabel label(u"E-Fatura Bildirim Sistemi"_s);
    label.resize(400, 200);
    label.show();
    return app.exec();
}
