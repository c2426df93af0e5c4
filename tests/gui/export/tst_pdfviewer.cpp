// The PDF viewer window of incoming invoices, and the viewer plugin that brings Qt Pdf and Qt WebEngine.
#include "viewer/ViewerEngine.h"
#include "widgets/Desktop.h"
#include "widgets/Dialogs.h"
#include "widgets/PdfViewerWindow.h"

#include <QFile>
#include <QLabel>
#include <QOpenGLContext>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;
using namespace efatura;
using namespace efatura::gui;

namespace {

// Writes a PDF with the given number of A4 pages at 72 dpi, so painter coordinates are in points.
// Each page gets a heading with its number and a rectangle. newPage() runs before every page but
// the first, because the writer starts with one page already open. The path is returned so the
// call can be nested in open().
QString writePdf(const QString &path, int pages)
{
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(72);
    QPainter p(&writer);
    QFont f = p.font();
    f.setPointSize(20);
    p.setFont(f);
    for (int i = 0; i < pages; ++i) {
        if (i > 0)
            writer.newPage();
        p.drawText(QPointF(60, 80), u"e-Fatura — Sayfa %1"_s.arg(i + 1));
        p.drawRect(QRectF(60, 120, 470, 200));
    }
    p.end();
    return path;
}

// Whether a library of that name is loaded into this process.
bool loaded(const char *library)
{
    // Reads the process memory map as exposed on Linux. If the map cannot be opened, the answer is
    // false. Any substring counts as a match, so a versioned name such as libQt6Pdf.so.6 is found
    // too.
    QFile maps(u"/proc/self/maps"_s);
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(library);
}

} // namespace

class TestPdfViewer : public QObject {
    Q_OBJECT

private slots:
    void enginesComeWithTheFirstDocument(); // first: nothing else may have loaded them
    void showsPagesAndSteps();
    void brokenFileIsAnError();
    void externalProgram();
};

void TestPdfViewer::enginesComeWithTheFirstDocument()
{
    // Like the program, this test links neither engine: they and the shared OpenGL context that WebEngine
    // wants are not there until a document is shown.
    QVERIFY(!loaded("libQt6Pdf.so"));
    QVERIFY(!loaded("libQt6WebEngineCore.so"));
    QVERIFY(!QOpenGLContext::globalShareContext());

    QTemporaryDir dir;
    // Opening the first PDF is what must pull the Pdf library into the process.
    auto opened = PdfViewerWindow::open(writePdf(dir.filePath(u"a.pdf"_s), 1), QString());
    QVERIFY2(opened.ok(), qPrintable(opened.ok() ? QString() : opened.error().fullText()));
    QVERIFY(loaded("libQt6Pdf.so"));
    opened.value()->close();

    // An HTML document, as the viewer of sent documents shows it, with its own script running.
    auto engine = viewerEngine();
    QVERIFY(engine.ok());
    QVERIFY(QOpenGLContext::globalShareContext());
    QFile html(dir.filePath(u"belge.html"_s));
    QVERIFY(html.open(QIODevice::WriteOnly));
    html.write(
        "<html><body><p id='p'>Fatura</p><script>document.title = 'TED' + 2024;</script></body></html>");
    html.close();
    QWidget window;
    QList<bool> outcomes;
    // The callback records each load result; exactly one true result is expected.
    QWidget *view =
        engine.value()->createHtmlView(&window, &window, [&outcomes](bool ok) { outcomes.append(ok); });
    window.resize(400, 300);
    window.show();
    engine.value()->loadHtml(view, QUrl::fromLocalFile(html.fileName()));
    // A long timeout is used because the first WebEngine page load can take far longer than the
    // default QTRY wait.
    QTRY_COMPARE_WITH_TIMEOUT(outcomes.size(), 1, 30000);
    QVERIFY(outcomes.first());
    // The page's own script sets the title ('TED' + 2024 gives TED2024), so a match shows that
    // scripts run in the view.
    QTRY_COMPARE(view->property("title").toString(), u"TED2024"_s);
}

void TestPdfViewer::showsPagesAndSteps()
{
    QTemporaryDir dir;
    // A two-page file gives a page label and step buttons with both ends to check.
    const QString path = writePdf(dir.filePath(u"5b0e2b7c.pdf"_s), 2);
    auto opened = PdfViewerWindow::open(path, u"Gelen Fatura TED2024000000001"_s);
    QVERIFY2(opened.ok(), qPrintable(opened.ok() ? QString() : opened.error().fullText()));
    QPointer<PdfViewerWindow> w = opened.value();
    QVERIFY(w->isVisible());
    QCOMPARE(w->windowTitle(), u"Gelen Fatura TED2024000000001"_s);
    QCOMPARE(w->pageCount(), 2);
    QCOMPARE(w->pageLabel->text(), u"Sayfa 1 / 2"_s);
    // On page 1 Previous is disabled. After one step to page 2 of 2, Next is disabled instead.
    QVERIFY(!w->previousButton->isEnabled());
    w->nextButton->click();
    QTRY_COMPARE(w->pageLabel->text(), u"Sayfa 2 / 2"_s);
    QVERIFY(!w->nextButton->isEnabled());
    if (const QString shots = qEnvironmentVariable("EFATURA_SCREENSHOTS"); !shots.isEmpty()) {
        w->previousButton->click();
        QTest::qWait(200);
        w->grab().save(shots + u"/pdf-viewer.png"_s);
    }
    QTest::keyClick(w, Qt::Key_Escape);
    // Escape must close and delete the window, so the guarded pointer turns null.
    QTRY_VERIFY(w.isNull()); // closed and deleted
}

void TestPdfViewer::brokenFileIsAnError()
{
    QTemporaryDir dir;
    QFile broken(dir.filePath(u"bozuk.pdf"_s));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    // HTML bytes under a .pdf name make a file that cannot be loaded as a PDF.
    broken.write("<html>Hata</html>");
    broken.close();
    const auto opened = PdfViewerWindow::open(broken.fileName(), QString());
    QVERIFY(!opened.ok());
    QVERIFY(opened.error().message.contains(u"bozuk.pdf"_s));
    // The failed open must leave no viewer window as the first top-level widget.
    QVERIFY(QApplication::topLevelWidgets().isEmpty() ||
            !QApplication::topLevelWidgets().constFirst()->inherits("efatura::gui::PdfViewerWindow"));
}

void TestPdfViewer::externalProgram()
{
    QTemporaryDir dir;
    const QString path = writePdf(dir.filePath(u"a.pdf"_s), 1);
    Desktop::Hook desktop;
    // With true as the third argument the file is handed to the desktop hook rather than the
    // internal window. A refusal by the desktop becomes an error whose message contains
    // "açılamadı".
    QVERIFY(PdfViewerWindow::display(path, QString(), true).ok());
    QCOMPARE(desktop.opened, QStringList{path});
    desktop.result = false;
    const Status refused = PdfViewerWindow::display(path, QString(), true);
    QVERIFY(!refused.ok());
    QVERIFY(refused.error().message.contains(u"açılamadı"_s));
}

QTEST_MAIN(TestPdfViewer)
#include "tst_pdfviewer.moc"
