/*
 * Declares a Qt plugin that is exported under the viewer engine interface id and implements
 * ViewerEngine for two kinds of view. A caller first makes a view with createHtmlView or
 * createPdfView. It then passes that same QWidget back as the handle to each load, print, page and
 * zoom call.
 */
#pragma once

#include "viewer/ViewerEngine.h"

#include <QObject>

namespace efatura::gui {

// The viewer plugin: Qt WebEngine for the integrator's HTML, Qt Pdf for PDF files.
class ViewerPlugin : public QObject, public ViewerEngine {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID EFATURA_VIEWER_ENGINE_IID)
    Q_INTERFACES(efatura::gui::ViewerEngine)

public:
    ViewerPlugin();

    QWidget *createHtmlView(QWidget *parent, QObject *context, std::function<void(bool)> loaded) override;
    void loadHtml(QWidget *view, const QUrl &url) override;
    QString defaultPrinter() override;
    void printHtml(QWidget *view, QObject *context, std::function<void(bool)> done) override;

    QWidget *createPdfView(QWidget *parent, QObject *context, std::function<void()> pageChanged) override;
    QString loadPdf(QWidget *view, const QString &path) override;
    int pdfPageCount(QWidget *view) override;
    int pdfCurrentPage(QWidget *view) override;
    void pdfGoToPage(QWidget *view, int page) override;
    void pdfZoomBy(QWidget *view, double factor) override;
    void pdfFitToWidth(QWidget *view) override;
};

} // namespace efatura::gui
