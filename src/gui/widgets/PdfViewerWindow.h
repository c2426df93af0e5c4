#pragma once

#include "common/Result.h"

#include <QWidget>

class QLabel;
class QToolButton;

namespace efatura::gui {

class ViewerEngine;

// A window that shows one PDF file: pages one under another, page steps, zoom, "Farklı Kaydet" and
// "Varsayılan Programla Aç". It is its own top-level window, deleted when closed; Esc closes it.
class PdfViewerWindow : public QWidget {
    Q_OBJECT
public:
    // Loads the file and shows the window. A file that is not a readable PDF is an error and no window
    // appears.
    static Result<PdfViewerWindow *> open(const QString &path, const QString &title,
                                          QWidget *parent = nullptr);

    // Shows the PDF the way the installation prefers: this window, or the desktop's PDF program.
    static Status display(const QString &path, const QString &title, bool external,
                          QWidget *parent = nullptr);
    ~PdfViewerWindow() override;

    QString filePath() const { return m_path; }
    int pageCount() const;
    int currentPage() const;

    QWidget *view; // a QPdfView from the viewer plugin
    QToolButton *previousButton;
    QToolButton *nextButton;
    QLabel *pageLabel;
    QToolButton *zoomOutButton;
    QToolButton *zoomInButton;
    QToolButton *fitWidthButton;
    QToolButton *saveAsButton;
    QToolButton *externalButton;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    PdfViewerWindow(ViewerEngine *engine, QWidget *parent);
    void goToPage(int page);
    void zoomBy(double factor);
    void saveAs();
    void updatePageLabel();

    ViewerEngine *m_engine;
    QString m_path;
};

} // namespace efatura::gui
