// The PDF viewer window of incoming invoices.
#include "widgets/Desktop.h"
#include "widgets/Dialogs.h"
#include "widgets/PdfViewerWindow.h"

#include <QLabel>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;
using namespace efatura;
using namespace efatura::gui;

namespace {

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

} // namespace

class TestPdfViewer : public QObject {
    Q_OBJECT

private slots:
    void showsPagesAndSteps();
    void brokenFileIsAnError();
    void externalProgram();
};

void TestPdfViewer::showsPagesAndSteps()
{
    QTemporaryDir dir;
    const QString path = writePdf(dir.filePath(u"5b0e2b7c.pdf"_s), 2);
    auto opened = PdfViewerWindow::open(path, u"Gelen Fatura TED2024000000001"_s);
    QVERIFY2(opened.ok(), qPrintable(opened.ok() ? QString() : opened.error().fullText()));
    QPointer<PdfViewerWindow> w = opened.value();
    QVERIFY(w->isVisible());
    QCOMPARE(w->windowTitle(), u"Gelen Fatura TED2024000000001"_s);
    QCOMPARE(w->pageCount(), 2);
    QCOMPARE(w->pageLabel->text(), u"Sayfa 1 / 2"_s);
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
    QTRY_VERIFY(w.isNull()); // closed and deleted
}

void TestPdfViewer::brokenFileIsAnError()
{
    QTemporaryDir dir;
    QFile broken(dir.filePath(u"bozuk.pdf"_s));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("<html>Hata</html>");
    broken.close();
    const auto opened = PdfViewerWindow::open(broken.fileName(), QString());
    QVERIFY(!opened.ok());
    QVERIFY(opened.error().message.contains(u"bozuk.pdf"_s));
    QVERIFY(QApplication::topLevelWidgets().isEmpty() ||
            !QApplication::topLevelWidgets().constFirst()->inherits("efatura::gui::PdfViewerWindow"));
}

void TestPdfViewer::externalProgram()
{
    QTemporaryDir dir;
    const QString path = writePdf(dir.filePath(u"a.pdf"_s), 1);
    Desktop::Hook desktop;
    QVERIFY(PdfViewerWindow::display(path, QString(), true).ok());
    QCOMPARE(desktop.opened, QStringList{path});
    desktop.result = false;
    const Status refused = PdfViewerWindow::display(path, QString(), true);
    QVERIFY(!refused.ok());
    QVERIFY(refused.error().message.contains(u"açılamadı"_s));
}

QTEST_MAIN(TestPdfViewer)
#include "tst_pdfviewer.moc"
