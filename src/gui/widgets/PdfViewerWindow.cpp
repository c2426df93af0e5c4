/*
 * Builds a top-level PDF window from a toolbar and a view that the ViewerEngine creates; the
 * engine does the loading, page counting, paging and zooming for that view. open() is the only way
 * to get a window: it fetches the engine, builds the window, loads the file and deletes the window
 * again if loading gives a reason. display() either hands the file to the desktop or goes through
 * open(). updatePageLabel() keeps the page label and buttons current and is also the callback
 * handed to the engine with the view. The window deletes itself on close, and its destructor first
 * cuts every child's connections to it.
 */
#include "PdfViewerWindow.h"

#include "Desktop.h"
#include "Dialogs.h"
#include "common/Files.h"
#include "viewer/ViewerEngine.h"

#include <QBoxLayout>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>

using namespace Qt::Literals::StringLiterals;

namespace efatura::gui {

namespace {

// Appends a text-only button with the given object name, text and tooltip to the bar, which owns
// it.
QToolButton *toolButton(QToolBar *bar, const QString &name, const QString &text, const QString &tip)
{
    auto *b = new QToolButton(bar);
    b->setObjectName(name);
    b->setText(text);
    b->setToolTip(tip);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    bar->addWidget(b);
    return b;
}

} // namespace

// Private: only open() builds a window. Qt::Window makes it top-level even when it has a parent.
PdfViewerWindow::PdfViewerWindow(ViewerEngine *engine, QWidget *parent)
    : QWidget(parent, Qt::Window), m_engine(engine)
{
    setObjectName(u"PdfViewerWindow"_s);
    // Closing, Esc included, destroys the window, so a pointer returned by open() must not be used
    // after the window closes.
    setAttribute(Qt::WA_DeleteOnClose);

    auto *bar = new QToolBar(this);
    bar->setObjectName(u"toolBar"_s);
    previousButton = toolButton(bar, u"previousButton"_s, u"◀ Önceki"_s, u"Önceki sayfa"_s);
    pageLabel = new QLabel(bar);
    pageLabel->setObjectName(u"pageLabel"_s);
    pageLabel->setMinimumWidth(110);
    pageLabel->setAlignment(Qt::AlignCenter);
    bar->addWidget(pageLabel);
    nextButton = toolButton(bar, u"nextButton"_s, u"Sonraki ▶"_s, u"Sonraki sayfa"_s);
    bar->addSeparator();
    zoomOutButton = toolButton(bar, u"zoomOutButton"_s, u"−"_s, u"Küçült"_s);
    zoomInButton = toolButton(bar, u"zoomInButton"_s, u"+"_s, u"Büyüt"_s);
    fitWidthButton =
        toolButton(bar, u"fitWidthButton"_s, u"Sayfa Genişliği"_s, u"Sayfayı pencereye sığdır"_s);
    bar->addSeparator();
    saveAsButton = toolButton(bar, u"saveAsButton"_s, u"Farklı Kaydet…"_s, u"PDF'in bir kopyasını kaydet"_s);
    externalButton = toolButton(bar, u"externalButton"_s, u"Varsayılan Programla Aç"_s,
                                u"Bilgisayarın PDF programında aç"_s);

    view = m_engine->createPdfView(this, this, [this] { updatePageLabel(); });
    view->setObjectName(u"pdfView"_s);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    // Stretch 1 gives all spare height to the view, none to the toolbar.
    layout->addWidget(view, 1);

    // goToPage ignores pages out of range, so these steps cannot move past the first or last page.
    connect(previousButton, &QToolButton::clicked, this, [this] { goToPage(currentPage() - 1); });
    connect(nextButton, &QToolButton::clicked, this, [this] { goToPage(currentPage() + 1); });
    // 1.25 × 0.8 = 1, so one zoom in followed by one zoom out returns to the same scale.
    connect(zoomInButton, &QToolButton::clicked, this, [this] { zoomBy(1.25); });
    connect(zoomOutButton, &QToolButton::clicked, this, [this] { zoomBy(0.8); });
    connect(fitWidthButton, &QToolButton::clicked, this, [this] { m_engine->pdfFitToWidth(view); });
    connect(saveAsButton, &QToolButton::clicked, this, &PdfViewerWindow::saveAs);
    connect(externalButton, &QToolButton::clicked, this, [this] {
        // m_path is only set by open() after a successful load.
        if (!Desktop::openFile(m_path))
            Dialogs::message(this, u"PDF, bilgisayarın PDF programıyla açılamadı."_s, u"UYARI"_s,
                             MessageIcon::Warning);
    });

    // The default size is bounded by 90% of the free screen area in each dimension. For example, a
    // free area of 1024 × 728 gives 921 × 655, so the window opens at 860 × 655.
    QSize size(860, 1000);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableGeometry().size() * 0.9);
    resize(size);
}

PdfViewerWindow::~PdfViewerWindow()
{
    // The document closes when QWidget deletes it, after this part of the window is gone, and its
    // page navigator signals then: no slot of this window may run.
    for (QObject *child : findChildren<QObject *>())
        child->disconnect(this);
}

Result<PdfViewerWindow *> PdfViewerWindow::open(const QString &path, const QString &title, QWidget *parent)
{
    auto engine = viewerEngine();
    if (!engine)
        return makeError(ErrorKind::File, u"PDF gösterilemedi: %1"_s.arg(QDir::toNativeSeparators(path)),
                         engine.error().fullText());
    // The window must exist before loading, because loadPdf works on its view.
    auto *w = new PdfViewerWindow(engine.value(), parent);
    if (const QString why = w->m_engine->loadPdf(w->view, path); !why.isEmpty()) {
        // The window was never shown, so deleting it here means a failed load leaves no window
        // behind.
        delete w;
        return makeError(ErrorKind::File, u"PDF gösterilemedi: %1"_s.arg(QDir::toNativeSeparators(path)),
                         why);
    }
    w->m_path = path;
    // An empty title falls back to the file name, e.g. "/tmp/a/fatura.pdf" gives "fatura.pdf".
    w->setWindowTitle(title.isEmpty() ? QFileInfo(path).fileName() : title);
    // Refreshed after loading, so the label shows the loaded document's count at once.
    w->updatePageLabel();
    w->show();
    w->raise();
    w->activateWindow();
    return w;
}

Status PdfViewerWindow::display(const QString &path, const QString &title, bool external, QWidget *parent)
{
    // With external set, no window is built; the only error is the desktop failing to open the
    // file.
    if (external) {
        if (!Desktop::openFile(path))
            return makeError(ErrorKind::File, u"PDF, bilgisayarın PDF programıyla açılamadı: %1"_s.arg(
                                                  QDir::toNativeSeparators(path)));
        return {};
    }
    // The window pointer is dropped here; the window lives until it is closed.
    auto opened = open(path, title, parent);
    if (!opened)
        return opened.error();
    return {};
}

int PdfViewerWindow::pageCount() const
{
    return m_engine->pdfPageCount(view);
}

int PdfViewerWindow::currentPage() const
{
    return m_engine->pdfCurrentPage(view);
}

void PdfViewerWindow::goToPage(int page)
{
    // Pages are 0-based, valid from 0 to pageCount() − 1; an empty document rejects every page.
    if (page < 0 || page >= pageCount())
        return;
    m_engine->pdfGoToPage(view, page);
    updatePageLabel();
}

void PdfViewerWindow::zoomBy(double factor)
{
    m_engine->pdfZoomBy(view, factor);
}

void PdfViewerWindow::saveAs()
{
    const QString target =
        Dialogs::saveFile(this, u"PDF'i Kaydet"_s, QFileInfo(m_path).fileName(), u"PDF dosyası (*.pdf)"_s);
    // An empty name means the dialog was cancelled.
    if (target.isEmpty())
        return;
    // Saving onto the shown file itself is skipped without writing or a message.
    if (QFileInfo(target).absoluteFilePath() == QFileInfo(m_path).absoluteFilePath())
        return;
    QFile source(m_path);
    // The whole file is read into memory and written atomically; a file that cannot be opened
    // becomes an error with Qt's reason. Success shows nothing.
    Status written = source.open(QIODevice::ReadOnly)
                         ? writeFileAtomically(target, source.readAll())
                         : Status(makeError(ErrorKind::File, u"PDF okunamadı."_s, source.errorString()));
    if (!written)
        Dialogs::message(this, u"PDF kaydedilemedi: %1"_s.arg(QDir::toNativeSeparators(target)), u"Hata"_s,
                         MessageIcon::Critical);
}

void PdfViewerWindow::updatePageLabel()
{
    const int count = pageCount();
    // The label is 1-based. With 5 pages and current page 0 it shows "Sayfa 1 / 5", with Previous
    // disabled and Next enabled. On page index 4 it shows 5 / 5 and Next is disabled. With no
    // pages it shows "Sayfa 0 / 0" and both buttons are disabled.
    const int page = count > 0 ? currentPage() + 1 : 0;
    pageLabel->setText(u"Sayfa %1 / %2"_s.arg(page).arg(count));
    previousButton->setEnabled(page > 1);
    nextButton->setEnabled(page < count);
}

void PdfViewerWindow::keyPressEvent(QKeyEvent *event)
{
    // Esc closes, and so deletes, the window; other keys go to QWidget.
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace efatura::gui
