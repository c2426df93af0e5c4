/*
 * Implements ViewerEngine on Qt WebEngine and Qt Pdf. The constructor creates an application-wide
 * shared OpenGL context when QtGui has none and registers its removal at shutdown. HTML views are
 * QWebEngineViews with file, remote and plugin access turned off. PDF views are QPdfViews with a
 * QPdfDocument. Each per-view call casts the QWidget back with qobject_cast; when the widget is
 * not of its kind, the call does nothing or returns a neutral value.
 */
#include "ViewerPlugin.h"

#include <QCoreApplication>
#include <QOpenGLContext>
#include <QPdfDocument>
#include <QPdfPageNavigator>
#include <QPdfView>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTimer>
#include <QUrl>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <memory>

using namespace Qt::Literals::StringLiterals;

// QtGui's own setter of the application-wide shared context (exported, not in a public header). A
// QGuiApplication made with Qt::AA_ShareOpenGLContexts creates that context at start; the program sets the
// attribute only now, so the context is made here, when WebEngine first comes in.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);

namespace efatura::gui {

namespace {

// Set only when this plugin created the shared context; otherwise it stays null.
QOpenGLContext *sharedContext = nullptr;

// The global share context is cleared only if it is still the one made here, so a context set by
// someone else is left alone. The plugin's own context is then deleted.
void dropSharedContext()
{
    if (QOpenGLContext::globalShareContext() == sharedContext)
        qt_gl_set_global_share_context(nullptr);
    delete sharedContext;
    sharedContext = nullptr;
}

// Maps a load error to a Turkish message. DataNotYetAvailable and Unknown fall through to the
// generic text.
QString loadError(QPdfDocument::Error e)
{
    switch (e) {
    case QPdfDocument::Error::None:
        return {};
    case QPdfDocument::Error::FileNotFound:
        return u"Dosya bulunamadı."_s;
    case QPdfDocument::Error::InvalidFileFormat:
        return u"Dosya bir PDF değil ya da bozuk."_s;
    case QPdfDocument::Error::IncorrectPassword:
        return u"Dosya parolalı."_s;
    case QPdfDocument::Error::UnsupportedSecurityScheme:
        return u"Dosyanın güvenlik biçimi desteklenmiyor."_s;
    case QPdfDocument::Error::DataNotYetAvailable:
    case QPdfDocument::Error::Unknown:
        break;
    }
    return u"PDF okunamadı."_s;
}

// Returns null for any widget that is not a QWebEngineView, so the callers below ignore a PDF view
// or a plain label.
QWebEngineView *htmlView(QWidget *view)
{
    return qobject_cast<QWebEngineView *>(view);
}

QPdfView *pdfView(QWidget *view)
{
    return qobject_cast<QPdfView *>(view);
}

} // namespace

ViewerPlugin::ViewerPlugin()
{
    // Only when QtGui has no share context yet; otherwise the existing one is used and no cleanup
    // is registered.
    if (!QOpenGLContext::globalShareContext()) {
        sharedContext = new QOpenGLContext;
        sharedContext->create();
        qt_gl_set_global_share_context(sharedContext);
        // Before the platform integration goes at exit.
        qAddPostRoutine(dropSharedContext);
    }
}

QWidget *ViewerPlugin::createHtmlView(QWidget *parent, QObject *context, std::function<void(bool)> loaded)
{
    auto *browser = new QWebEngineView(parent);
    // The integrator's HTML runs its own script (the QR code) but reaches neither other files nor the net.
    QWebEngineSettings *s = browser->settings();
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    // With `context` as receiver, deleting it disconnects `loaded`. The callback gets the outcome
    // of every load, not just the first.
    QObject::connect(browser, &QWebEngineView::loadFinished, context, std::move(loaded));
    return browser;
}

void ViewerPlugin::loadHtml(QWidget *view, const QUrl &url)
{
    if (QWebEngineView *browser = htmlView(view))
        browser->load(url);
}

QString ViewerPlugin::defaultPrinter()
{
    const QPrinterInfo printer = QPrinterInfo::defaultPrinter();
    return printer.isNull() ? QString() : printer.printerName();
}

void ViewerPlugin::printHtml(QWidget *view, QObject *context, std::function<void(bool)> done)
{
    QWebEngineView *browser = htmlView(view);
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (!browser || info.isNull()) {
        // Even a failure is reported through a zero-delay timer, so `done` never runs inside this
        // call. The caller in Efaturagosterfrm awaits the signal only after the call returns.
        QTimer::singleShot(0, context, [done = std::move(done)] { done(false); });
        return;
    }
    // The printer lives until the view has finished with it.
    auto printer = std::make_shared<QPrinter>(info, QPrinter::HighResolution);
    // The lambda holds the shared_ptr. The single-shot connection drops the lambda, and with it
    // the printer, after the first printFinished.
    QObject::connect(
        browser, &QWebEngineView::printFinished, context,
        [printer, done = std::move(done)](bool ok) { done(ok); }, Qt::SingleShotConnection);
    browser->print(printer.get());
}

QWidget *ViewerPlugin::createPdfView(QWidget *parent, QObject *context, std::function<void()> pageChanged)
{
    // The document goes before the view: closing, it still tells the view.
    auto *document = new QPdfDocument(parent);
    auto *view = new QPdfView(parent);
    view->setDocument(document);
    view->setPageMode(QPdfView::PageMode::MultiPage);
    view->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    view->setPageSpacing(12);
    // Both a page move and a change in page count call `pageChanged`, so the caller can refresh
    // its page indicator from either.
    QObject::connect(view->pageNavigator(), &QPdfPageNavigator::currentPageChanged, context,
                     [pageChanged] { pageChanged(); });
    QObject::connect(document, &QPdfDocument::pageCountChanged, context, [pageChanged] { pageChanged(); });
    return view;
}

QString ViewerPlugin::loadPdf(QWidget *view, const QString &path)
{
    QPdfView *pdf = pdfView(view);
    if (!pdf || !pdf->document())
        return u"PDF okunamadı."_s;
    const QPdfDocument::Error e = pdf->document()->load(path);
    if (e != QPdfDocument::Error::None)
        return loadError(e);
    // A document that loads but has no pages is still reported as not shown.
    if (pdf->document()->pageCount() < 1)
        return u"PDF'te sayfa yok."_s;
    return {};
}

int ViewerPlugin::pdfPageCount(QWidget *view)
{
    QPdfView *pdf = pdfView(view);
    return pdf && pdf->document() ? pdf->document()->pageCount() : 0;
}

int ViewerPlugin::pdfCurrentPage(QWidget *view)
{
    QPdfView *pdf = pdfView(view);
    // A widget that is not a PDF view reports page 0.
    return pdf ? pdf->pageNavigator()->currentPage() : 0;
}

void ViewerPlugin::pdfGoToPage(QWidget *view, int page)
{
    if (QPdfView *pdf = pdfView(view))
        pdf->pageNavigator()->jump(page, QPointF(), pdf->pageNavigator()->currentZoom());
}

void ViewerPlugin::pdfZoomBy(QWidget *view, double factor)
{
    QPdfView *pdf = pdfView(view);
    if (!pdf)
        return;
    const double current = pdf->zoomFactor();
    // Custom mode is needed, or fit-to-width would keep overriding the factor. The result is
    // bounded to 0.1–8.0: for example 1.0 × 1.25 gives 1.25, while 7.0 × 1.25 = 8.75 becomes 8.0.
    pdf->setZoomMode(QPdfView::ZoomMode::Custom);
    pdf->setZoomFactor(qBound(0.1, current * factor, 8.0));
}

void ViewerPlugin::pdfFitToWidth(QWidget *view)
{
    // Returns to fit-to-width, dropping any custom factor set by pdfZoomBy.
    if (QPdfView *pdf = pdfView(view))
        pdf->setZoomMode(QPdfView::ZoomMode::FitToWidth);
}

} // namespace efatura::gui
