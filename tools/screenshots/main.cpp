// efatura-screenshots: opens the program's windows against a database, grabs each one into a PNG.
#include "app/Anafrm.h"
#include "app/Application.h"
#include "data/DataModule1.h"
#include "einvoice/Efaturafrm.h"
#include "login/Loginfrm.h"
#include "settings/Parametrelerfrm.h"
#include "settings/Pdfyolfrm.h"
#include "widgets/ButtonEdit.h"
#include "widgets/Dialogs.h"
#include "workflows/VersionCheck.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDeadlineTimer>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QTextStream>
#include <QThread>

using namespace Qt::Literals::StringLiterals;
using namespace efatura;
using namespace efatura::gui;

namespace {

// Shared stdout stream; each saved path, failure line and recorded message goes through it and is
// flushed, so a calling script sees progress while the run is still going.
QTextStream out(stdout);

// Runs the event loop until ms milliseconds have passed, in slices of up to 20 ms with 5 ms sleeps
// between them, so that pending layout, paint and queued work are handled before a grab; with ms
// of 0 the deadline has already expired and no events are processed.
void settle(int ms = 150)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

// Settles first, then renders the widget into folder/name; success prints the path and failure
// prints a line with the path, and the run goes on in both cases.
void save(QWidget *window, const QString &folder, const QString &name)
{
    settle();
    const QString path = QDir(folder).filePath(name);
    if (window->grab().save(path))
        out << path << '\n';
    else
        out << "kaydedilemedi: " << path << '\n';
    out.flush();
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(u"efatura"_s);
    applyTheme(app);

    QCommandLineParser parser;
    parser.addOption({u"settings"_s, u"Ayar dosyası"_s, u"dosya"_s});
    parser.addOption({u"out"_s, u"Resimlerin klasörü"_s, u"klasör"_s, u"screenshots"_s});
    parser.addOption({u"user"_s, u"Kullanıcı adı"_s, u"ad"_s, u"demo"_s});
    parser.addOption({u"password"_s, u"Parola"_s, u"parola"_s, u"demo"_s});
    parser.addHelpOption();
    parser.process(app);
    const QString folder = parser.value(u"out"_s);
    // Creates the output folder, parents included; the default is "screenshots" in the working
    // directory.
    QDir().mkpath(folder);

    auto settings = Settings::load(parser.value(u"settings"_s));
    // A settings file that fails to load stops the run with exit code 1 before any window is
    // shown.
    if (!settings) {
        QTextStream(stderr) << settings.error().fullText() << '\n';
        return 1;
    }
    DataModule1 &dm = DataModule1::instance();
    dm.settings = settings.value();
    // The loaded settings are copied into the DataModule1 instance, and update.enabled is turned
    // off on that copy only.
    dm.settings.update.enabled = false;

    // Messages are written out instead of waiting for a click.
    Dialogs::Hook hook;

    auto *login = new Loginfrm;
    login->show();
    save(login, folder, u"01-giris.png"_s);

    // The new-version page as a check finds it.
    const auto sample = VersionFile::parse(
        QStringLiteral("ok\r\n1.0.1.0\r\n\r\nFatura listesinde çift tıklama ile görüntüleme\r\n"
                       "Gelen faturalarda İşlem tarihi sütunu\r\n"
                       "e-Arşiv iptal işlemlerinde düzeltme\r\n")
            .toUtf8());
    // The new-version page is prepared before its labels and list are touched, and GetBuildInfo
    // runs before V1..V4 are read into a four-part version such as 1.0.0.0.
    login->GetBuildInfo();
    login->ensureNewVersionPage();
    login->lblversiyon->setText(sample->newest());
    login->lbl_mevcut->setText(u"%1.%2.%3.%4"_s.arg(login->V1).arg(login->V2).arg(login->V3).arg(login->V4));
    // Each change line from the sample becomes a two-column row: "Y" in the first column and the
    // line text in the second.
    auto *model = qobject_cast<QStandardItemModel *>(login->changeList->model());
    for (const QString &line : sample->changes())
        model->appendRow({new QStandardItem(u"Y"_s), new QStandardItem(line)});
    // Page 1 is shown only for this grab; page 0 is restored before the credentials are filled in.
    login->pages->setCurrentIndex(1);
    save(login, folder, u"02-yeni-versiyon.png"_s);
    login->pages->setCurrentIndex(0);

    login->userEdit->setText(parser.value(u"user"_s));
    login->passwordEdit->setText(parser.value(u"password"_s));
    login->passwordEdit->setFocus();
    save(login, folder, u"01-giris-dolu.png"_s);
    // After login() the loop polls in 50 ms settles until the login window hides or 20000 ms have
    // passed.
    login->login();
    QDeadlineTimer deadline(20000);
    while (login->isVisible() && !deadline.hasExpired())
        settle(50);
    // The hook records dialogs instead of blocking on them, so printing them shows any message
    // raised during login.
    for (const DialogRecord &shown : hook.shown)
        out << "ileti: " << shown.caption << ": " << shown.text << '\n';
    if (login->result() != Loginfrm::Ok) {
        out << "giriş olmadı\n";
        return 1;
    }
    // The login window is deleted only after its result has been read.
    delete login;

    auto *main = new Anafrm;
    main->showMaximized();
    save(main, folder, u"03-ana-pencere.png"_s);

    main->openEfaturafrm();
    save(main, folder, u"04-efatura.png"_s);
    Efaturafrm *efatura = main->efaturafrm();
    const QStringList pages = {u"05-efatura-gelen.png"_s, u"06-efatura-giden.png"_s,
                               u"07-efatura-sorgu.png"_s};
    // Pages 1 to 3 are grabbed; page 0 is already in 04-efatura.png. For example, i = 0 shows
    // index 1 and saves 05-efatura-gelen.png.
    for (int i = 0; i < pages.size(); ++i) {
        efatura->pages->setCurrentIndex(i + 1);
        save(main, folder, pages.at(i));
    }
    efatura->pages->setCurrentIndex(0);

    main->openParametrelerfrm();
    // Settles before the lookup, since parametrelerfrm() may return null.
    settle();
    if (Parametrelerfrm *parametreler = main->parametrelerfrm()) {
        save(parametreler, folder, u"08-parametreler.png"_s);
        parametreler->pages->setCurrentIndex(1);
        save(parametreler, folder, u"09-parametreler-2.png"_s);
        parametreler->pages->setCurrentIndex(2);
        save(parametreler, folder, u"09-parametreler-eposta.png"_s);
        parametreler->close();
    } else {
        // When no form is found, every recorded message is printed, including those from login.
        for (const DialogRecord &shown : hook.shown)
            out << "ileti: " << shown.caption << ": " << shown.text << '\n';
    }

    Pdfyolfrm::ask(efatura, main);
    settle();
    // Pdfyolfrm is found as a child of main; a fixed folder is typed into it for the grab, and
    // nothing is saved when no such child exists.
    if (auto *pdf = main->findChild<Pdfyolfrm *>()) {
        pdf->folderEdit->setText(u"/home/muhasebe/Belgeler/Faturalar"_s);
        save(pdf, folder, u"10-pdf-kayit.png"_s);
        pdf->close();
    }
    out.flush();
    return 0;
}
