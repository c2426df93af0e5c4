#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QBoxLayout;
class QDateEdit;
class QFrame;
class QHBoxLayout;
class QLabel;
class QPushButton;

namespace efatura {
class MemTable;
}

namespace efatura::gui {

class ArchiveBar;
class DataGrid;
class Efaturafrm;

// One page of the working window. Each page builds and fills itself in its own file; the window only
// hosts the pages and keeps what they share.
class EfaturaPage : public QWidget {
    Q_OBJECT
public:
    EfaturaPage(Efaturafrm *window, const QString &objectName);

    Efaturafrm *workingWindow() const { return m_window; }

    // The name of the page's grid layout file in the program folder; empty for a page without a grid.
    virtual QString gridLayoutFile() const { return {}; }
    // Restores the grid's layout from that file; false when nothing was restored. A page with a grid
    // does `grid->setLayoutFile(path); return grid->restoreLayout().ok();`.
    virtual bool restoreGridLayout(const QString &path);
    // The page has just become the active one.
    virtual void activated() {}
    // F5 anywhere in the working window presses the current page's listing button, if it is enabled.
    void pressListButton();

    // Shows only the rows of the page's grid that a figure of the day stands for; a bar above the grid
    // names them, and its "Tümünü Göster" shows every row again. The choice stays over new listings
    // until then.
    void showOnly(const QString &what, std::function<bool(const MemTable &, int)> accepts);
    void showAll();
    // What the grid is limited to now; empty when it shows every row.
    QString shownChoice() const { return m_choice; }

signals:
    // "Çıkış": the working window closes.
    void exitRequested();

protected:
    // A bar across the bottom with the page's "Çıkış" button at the right; returns the button.
    QPushButton *addExitBar(QBoxLayout *pageLayout, const QString &buttonName);
    // The panel of tools across the top of a page; its row takes the page's controls.
    QFrame *addToolPanel(QBoxLayout *pageLayout, QHBoxLayout **row);
    // A date box (dates only, day.month.year) with a Turkish calendar.
    QDateEdit *createDateEdit(const QString &name);
    // The page's listing button, which F5 presses (see pressListButton()).
    void listOnF5(QAbstractButton *button) { m_listButton = button; }
    // A command button of the tool panel, never narrower than `minimumWidth`.
    QPushButton *createButton(const QString &text, const QString &name, int minimumWidth);
    // The page's status line, on a line of its own below the tools: a long message in the tool row
    // would squeeze the buttons over each other.
    QLabel *addStatusLine(QBoxLayout *pageLayout);
    // "Arşivle" for the dates between `from` and `to` as they stand at the click: its button goes at the
    // end of `tools`, the bar (progress and summary) is for the page to put on a line of its own.
    ArchiveBar *addArchiveButton(QHBoxLayout *tools, const QDateEdit *from, const QDateEdit *to);
    // The bar of showOnly(), hidden until then, over `grid`.
    void addChoiceBar(QBoxLayout *pageLayout, DataGrid *grid);

private:
    Efaturafrm *m_window;
    QAbstractButton *m_listButton = nullptr;
    DataGrid *m_choiceGrid = nullptr;
    QFrame *m_choiceBar = nullptr;
    QLabel *m_choiceLabel = nullptr;
    QString m_choice;
};

} // namespace efatura::gui
