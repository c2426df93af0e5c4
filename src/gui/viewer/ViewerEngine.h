#pragma once

#include "common/Result.h"

#include <QString>
#include <QtPlugin>

#include <functional>

class QObject;
class QUrl;
class QWidget;

namespace efatura::gui {

// What the document windows need of Qt WebEngine (HTML) and Qt Pdf. Both engines, and the OpenGL context
// that WebEngine wants, live in the plugin "efatura-viewer", loaded when a document is first shown: the
// program starts without them. The views are plain widgets for the windows; every call names the view
// it acts on. Callbacks run on the UI thread with `context` as receiver, so that disconnecting a view
// from `context` (or deleting `context`) stops them.
class ViewerEngine {
public:
    virtual ~ViewerEngine() = default;

    // An HTML view for one local file: the file's own script runs (the QR code), but it reaches neither
    // other files nor the network. `loaded` gets the outcome of every load.
    virtual QWidget *createHtmlView(QWidget *parent, QObject *context, std::function<void(bool)> loaded) = 0;
    virtual void loadHtml(QWidget *view, const QUrl &url) = 0;
    // The name of the default printer; empty when the system has none.
    virtual QString defaultPrinter() = 0;
    // The view's page on the default printer, without a print dialog. `done` is called once, later, with
    // the outcome.
    virtual void printHtml(QWidget *view, QObject *context, std::function<void(bool)> done) = 0;

    // A PDF view: pages one under another, fitted to the width. `pageChanged` follows the current page and
    // the page count.
    virtual QWidget *createPdfView(QWidget *parent, QObject *context, std::function<void()> pageChanged) = 0;
    // Loads a file; the text says why it could not be shown (empty when it was).
    virtual QString loadPdf(QWidget *view, const QString &path) = 0;
    virtual int pdfPageCount(QWidget *view) = 0;
    virtual int pdfCurrentPage(QWidget *view) = 0;
    virtual void pdfGoToPage(QWidget *view, int page) = 0;
    virtual void pdfZoomBy(QWidget *view, double factor) = 0;
    virtual void pdfFitToWidth(QWidget *view) = 0;
};

// The plugin, loaded on the first call and kept for the program's life. Looked for beside the program
// (the build tree) and in the installed library folder.
Result<ViewerEngine *> viewerEngine();

} // namespace efatura::gui

#define EFATURA_VIEWER_ENGINE_IID "tr.com.zelmaryazilim.efatura.ViewerEngine/1"
Q_DECLARE_INTERFACE(efatura::gui::ViewerEngine, EFATURA_VIEWER_ENGINE_IID)
