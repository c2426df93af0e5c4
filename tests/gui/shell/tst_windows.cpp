// Every window driven by the keyboard and at small sizes: no Alt letter twice, nothing cut off at
// 800 × 560, 1024 × 768 and 1366 × 768, F5, Ctrl+Tab and the tabs' letters in the working window. The
// offscreen screen is 1440 × 900. With EFATURA_SCREENSHOTS=DIR the working window is saved as PNG files.
#include "app/Anafrm.h"
#include "app/DayPanel.h"
#include "data/DataModule1.h"
#include "einvoice/Efaturafrm.h"
#include "einvoice/ExportDialog.h"
#include "einvoice/GidecekFaturalarPage.h"
#include "einvoice/GidenFaturalarPage.h"
#include "login/Loginfrm.h"
#include "settings/Parametrelerfrm.h"
#include "settings/Pdfyolfrm.h"
#include "viewer/Efaturagosterfrm.h"
#include "widgets/DataGrid.h"
#include "widgets/Dialogs.h"
#include "widgets/UserState.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMultiMap>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace efatura;
using namespace efatura::gui;

namespace {

// The Alt letters the user can press now in a window: those of the shown buttons, labels with a buddy,
// group boxes and tab bars. Letters are compared the Turkish way ("ı" and "I" are one key).
QMultiMap<QString, QString> mnemonics(QWidget *window)
{
    QMultiMap<QString, QString> out;
    const auto add = [&out](const QString &text, const QString &owner) {
        for (qsizetype i = 0; i + 1 < text.size(); ++i) {
            if (text.at(i) != u'&')
                continue;
            if (text.at(i + 1) == u'&') {
                ++i;
                continue;
            }
            out.insert(QLocale(QLocale::Turkish).toUpper(QString(text.at(i + 1))), owner);
            break;
        }
    };
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (!w->isVisibleTo(window) || !w->isEnabled())
            continue;
        if (auto *b = qobject_cast<QAbstractButton *>(w))
            add(b->text(), b->objectName() + u" \""_s + b->text() + u'"');
        else if (auto *l = qobject_cast<QLabel *>(w); l && l->buddy())
            add(l->text(), l->objectName() + u" \""_s + l->text() + u'"');
        else if (auto *g = qobject_cast<QGroupBox *>(w))
            add(g->title(), g->objectName() + u" \""_s + g->title() + u'"');
        else if (auto *bar = qobject_cast<QTabBar *>(w))
            for (int t = 0; t < bar->count(); ++t)
                if (bar->isTabVisible(t) && bar->isTabEnabled(t))
                    add(bar->tabText(t), u"tab \""_s + bar->tabText(t) + u'"');
    }
    return out;
}

QString duplicateMnemonics(QWidget *window)
{
    const QMultiMap<QString, QString> all = mnemonics(window);
    QStringList twice;
    for (const QString &letter : all.uniqueKeys())
        if (all.count(letter) > 1)
            twice.append(letter + u": "_s + QStringList(all.values(letter)).join(u", "_s));
    return twice.join(u"; "_s);
}

// Shown controls that their parent cuts: a part of them lies outside it (a scroll area's content may be
// larger than its view-port: it scrolls), or a button narrower than its text.
QStringList cutOffWidgets(QWidget *window)
{
    QStringList out;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (!w->isVisibleTo(window) || w->isWindow())
            continue;
        QWidget *parent = w->parentWidget();
        if (!parent || qobject_cast<QAbstractScrollArea *>(parent->parentWidget()) ||
            qobject_cast<QAbstractScrollArea *>(parent) || qobject_cast<QAbstractItemView *>(parent) ||
            qobject_cast<QAbstractItemView *>(parent->parentWidget()) ||
            parent->objectName() == u"footerClip"_s)
            continue;
        const bool control = qobject_cast<QAbstractButton *>(w) || qobject_cast<QLabel *>(w) ||
                             qobject_cast<QLineEdit *>(w) || qobject_cast<QComboBox *>(w) ||
                             qobject_cast<QAbstractSpinBox *>(w) || qobject_cast<QAbstractScrollArea *>(w);
        if (!control || (w->inherits("QLineEdit") && qobject_cast<QAbstractSpinBox *>(parent)))
            continue;
        if (qobject_cast<QComboBox *>(parent) || qobject_cast<QTabBar *>(parent) ||
            parent->inherits("QMdiSubWindow") || parent->inherits("QScrollBar"))
            continue;
        const QString name = QLatin1StringView(w->metaObject()->className()) + u' ' + w->objectName();
        if (!parent->rect().contains(w->geometry()))
            out.append(name + u" outside its parent"_s);
        else if (auto *b = qobject_cast<QPushButton *>(w);
                 b && !b->text().isEmpty() && b->width() < b->minimumSizeHint().width())
            out.append(name + u" narrower than its text"_s);
    }
    return out;
}

// The main window as the cases use it. Shown, its day panel asks the database and the integrator; the
// window does not outlive those questions, so none is left waiting when the cases end.
class MainWindow : public Anafrm {
public:
    ~MainWindow() override
    {
        if (!QTest::qWaitFor([this] { return !dayPanel->isRefreshing(); }, 30000))
            qWarning("the day panel was still asking after 30 s");
    }
};

} // namespace

class TestWindows : public QObject {
    Q_OBJECT

private slots:
    void init();
    void mnemonicsUniqueInEveryWindow();
    void nothingCutOff_data();
    void nothingCutOff();
    void workingWindowKeyboard();
    void gridLayoutKeptForNextStart();

private:
    QTemporaryDir m_dir;
};

void TestWindows::init()
{
    QFile::remove(UserState::filePath());
    DataModule1 &dm = DataModule1::instance();
    dm.settings = Settings();
    dm.settings.paths.programFolder = m_dir.path();
    // No integrator here: a port nobody listens on refuses at once, where a name would wait on DNS.
    dm.settings.integrator.endpoint = u"https://127.0.0.1:9/IntegrationService.asmx"_s;
}

void TestWindows::mnemonicsUniqueInEveryWindow()
{
    MainWindow main;
    main.resize(1024, 768);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    QCOMPARE(duplicateMnemonics(&main), QString());
    main.openEfaturafrm();
    Efaturafrm *window = main.efaturafrm();
    for (int page = 0; page < window->pages->count(); ++page) {
        if (!window->pages->isTabVisible(page))
            continue;
        window->pages->setCurrentIndex(page);
        QVERIFY2(duplicateMnemonics(&main).isEmpty(),
                 qPrintable(window->pages->tabText(page) + u": "_s + duplicateMnemonics(&main)));
    }
    Pdfyolfrm pdf(window);
    pdf.show();
    QCOMPARE(duplicateMnemonics(&pdf), QString());
    Parametrelerfrm parameters;
    parameters.setAttribute(Qt::WA_DeleteOnClose, false);
    parameters.show();
    auto *tabs = parameters.findChild<QTabWidget *>();
    QVERIFY(tabs);
    for (int page = 0; page < tabs->count(); ++page) {
        tabs->setCurrentIndex(page);
        QVERIFY2(duplicateMnemonics(&parameters).isEmpty(),
                 qPrintable(tabs->tabText(page) + u": "_s + duplicateMnemonics(&parameters)));
    }
    Loginfrm login;
    login.show();
    QCOMPARE(duplicateMnemonics(&login), QString());

    // The viewer, on each of its pages: the document, the cancel question and the mail question with its
    // address field.
    Efaturagosterfrm viewer(window);
    SentDocument document;
    document.UUID = u"5b0d9a9e-8c1a-4f7e-9d0b-2f8c3a1e7d11"_s;
    document.InvoiceId = u"ABC2024000000001"_s;
    document.Profileid = u"TICARIFATURA"_s;
    for (const auto request : {Efaturagosterfrm::Goster, Efaturagosterfrm::Iptal, Efaturagosterfrm::Mail}) {
        viewer.setRequest(document, request);
        viewer.show();
        QVERIFY2(duplicateMnemonics(&viewer).isEmpty(),
                 qPrintable(u"Görünüm %1: "_s.arg(int(request)) + duplicateMnemonics(&viewer)));
    }
    QVERIFY(mnemonics(&viewer).contains(u"A"_s)); // "Alıcı e-posta", the mail's address
    viewer.hide();

    // The export dialog of both lists.
    const MemTable memexcel = makeMemexcel();
    for (const ExportKind kind : {ExportKind::Sent, ExportKind::Incoming}) {
        ExportDialog dialog(kind, &memexcel, window);
        dialog.show();
        QCOMPARE(duplicateMnemonics(&dialog), QString());
    }
}

void TestWindows::nothingCutOff_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("800x560") << QSize(800, 560);
    QTest::newRow("1024x768") << QSize(1024, 768);
    QTest::newRow("1366x768") << QSize(1366, 768);
}

void TestWindows::nothingCutOff()
{
    QFETCH(QSize, size);
    MainWindow main;
    main.resize(size);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    main.openEfaturafrm();
    Efaturafrm *window = main.efaturafrm();
    const QString shots = qEnvironmentVariable("EFATURA_SCREENSHOTS");
    for (int page = 0; page < 4; ++page) {
        window->pages->setCurrentIndex(page);
        QApplication::processEvents();
        QCOMPARE(main.size(), size);
        // The working window fits the main window; what does not fit scrolls.
        QVERIFY(main.mdiArea->rect().contains(main.efaturaSubWindow()->geometry()));
        const QStringList cut = cutOffWidgets(&main);
        QVERIFY2(cut.isEmpty(), qPrintable(window->pages->tabText(page) + u": "_s + cut.join(u"; "_s)));
        if (!shots.isEmpty())
            main.grab().save(
                u"%1/working-%2x%3-%4.png"_s.arg(shots).arg(size.width()).arg(size.height()).arg(page));
    }
}

// F5 lists from the tab bar and from the window with no control focused; Ctrl+Tab and Alt letters go through
// the pages.
void TestWindows::workingWindowKeyboard()
{
    MainWindow main;
    main.resize(1024, 768);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    main.openEfaturafrm();
    Efaturafrm *window = main.efaturafrm();
    QApplication::setActiveWindow(&main);
    QTabWidget *pages = window->pages;
    QTabBar *bar = pages->tabBar();

    pages->setCurrentIndex(0);
    Dialogs::Hook dialogs;
    QSignalSpy listed(window->gidecekFaturalar->listButton, &QPushButton::clicked);
    for (QWidget *focus : {static_cast<QWidget *>(bar), static_cast<QWidget *>(window)}) {
        // The listing of the press before (it fails here: no database) has finished.
        QTRY_VERIFY(window->gidecekFaturalar->listButton->isEnabled());
        const int before = int(listed.count());
        focus->setFocus();
        QTest::keyClick(focus, Qt::Key_F5);
        QVERIFY2(listed.count() == before + 1,
                 qPrintable(QLatin1StringView(focus->metaObject()->className()) + u" focus: "_s +
                            QLatin1StringView(QApplication::focusWidget()
                                                  ? QApplication::focusWidget()->metaObject()->className()
                                                  : "none") +
                            u" active: "_s +
                            QLatin1StringView(QApplication::activeWindow()
                                                  ? QApplication::activeWindow()->metaObject()->className()
                                                  : "none")));
    }

    window->gidecekFaturalar->queueGrid->view()->setFocus();
    QWidget *grid = window->gidecekFaturalar->queueGrid->view();
    QTest::keyClick(grid, Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(pages->currentIndex(), 1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown, Qt::ControlModifier);
    QCOMPARE(pages->currentIndex(), 2);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(pages->currentIndex(), 1);
    window->stepPage(-1);
    window->stepPage(-1); // round the start, past the hidden page
    QCOMPARE(pages->currentIndex(), 3);

    // Every shown page has an Alt letter of its own.
    for (int page = 0; page < 4; ++page) {
        const QString text = pages->tabText(page);
        const qsizetype amp = text.indexOf(u'&');
        QVERIFY2(amp >= 0, qPrintable(text));
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : bar,
                        text.at(amp + 1).toLower().toLatin1(), Qt::AltModifier);
        QCOMPARE(pages->currentIndex(), page);
    }

    // A date box is one Tab stop.
    pages->setCurrentIndex(0);
    QDateEdit *from = window->gidecekFaturalar->fromDate;
    QTRY_VERIFY(from->isEnabled()); // the last listing is over
    from->setFocus();
    QVERIFY2(from->hasFocus(),
             qPrintable(QApplication::focusWidget()
                            ? QApplication::focusWidget()->objectName() + u" "_s +
                                  QLatin1StringView(QApplication::focusWidget()->metaObject()->className())
                            : u"none"_s));
    QTest::keyClick(from, Qt::Key_Tab);
    QVERIFY2(!from->hasFocus(), qPrintable(QApplication::focusWidget()->objectName()));
}

// The lists' layout is written when the working window is put away and read at the next start: column
// order, hidden and shown columns, widths and the sort, without a click on the row-number header.
void TestWindows::gridLayoutKeptForNextStart()
{
    struct Seen {
        QList<int> positions;
        QList<bool> visible;
        QList<int> widths;
        QString sortColumn;
        Qt::SortOrder sortOrder;
    };
    const auto seen = [](const DataGrid *grid) {
        Seen out;
        for (const GridColumn &c : grid->model()->columns()) {
            out.positions.append(grid->columnPosition(c.name));
            out.visible.append(grid->isColumnVisible(c.name));
            out.widths.append(grid->columnWidth(c.name));
        }
        out.sortColumn = grid->sortColumn();
        out.sortOrder = grid->sortOrder();
        return out;
    };
    const QString file = QDir(m_dir.path()).filePath(u"e_gidenfaturalar.INI"_s);
    QFile::remove(file);
    Seen before;
    {
        MainWindow main;
        main.resize(1024, 768);
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        main.openEfaturafrm();
        DataGrid *grid = main.efaturafrm()->gidenFaturalar->sentGrid;
        grid->moveColumn(u"Partyname"_s, 1);
        grid->setColumnVisible(u"UUID"_s, true);
        grid->setColumnVisible(u"Createdate"_s, false);
        grid->setColumnWidth(u"Partyname"_s, 311);
        grid->sortByColumn(u"Issuedate"_s, Qt::DescendingOrder);
        before = seen(grid);
        QCOMPARE(before.positions.at(1), 1); // Partyname, second after the row numbers
        QVERIFY(!QFileInfo::exists(file));
        main.efaturafrm()->close();
        QVERIFY(QFileInfo::exists(file));
    }
    MainWindow main;
    main.resize(1024, 768);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    main.openEfaturafrm();
    QVERIFY(main.efaturafrm()->restoredLayoutFiles().contains(file));
    const Seen after = seen(main.efaturafrm()->gidenFaturalar->sentGrid);
    QCOMPARE(after.positions, before.positions);
    QCOMPARE(after.visible, before.visible);
    QCOMPARE(after.widths, before.widths);
    QCOMPARE(after.sortColumn, u"cxGrid4DBTableView1Issuedate"_s);
    QCOMPARE(after.sortOrder, Qt::DescendingOrder);
}

int main(int argc, char *argv[])
{
    QTemporaryFile screenConfig(QDir::temp().filePath(u"efatura-screen-XXXXXX.json"_s));
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if ((platform.isEmpty() || platform.startsWith("offscreen")) && !platform.contains("configfile")) {
        const QJsonObject screen{{u"name"_s, u"ekran"_s},   {u"x"_s, 0},        {u"y"_s, 0},
                                 {u"width"_s, 1440},        {u"height"_s, 900}, {u"logicalDpi"_s, 96},
                                 {u"logicalBaseDpi"_s, 96}, {u"dpr"_s, 1}};
        const QJsonObject config{{u"screens"_s, QJsonArray{screen}}};
        if (screenConfig.open()) {
            screenConfig.write(QJsonDocument(config).toJson());
            screenConfig.flush();
            qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + screenConfig.fileName().toLocal8Bit());
        }
    }
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestWindows test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windows.moc"
