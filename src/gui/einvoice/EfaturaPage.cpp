/*
 * Builds the shared parts that each page arranges in its own layout: the exit bar, the tool panel,
 * date boxes, command buttons, the status line, the archive button and the choice bar over a grid.
 * Every builder parents its widgets to the page, and builders given a layout append to it, so the
 * order of the calls decides the order on screen. showOnly and showAll work through the row filter
 * of the grid handed to addChoiceBar, and do nothing before that call. F5 reaches a page through
 * pressListButton, which clicks the button registered by listOnF5.
 */
#include "EfaturaPage.h"

#include "ArchiveBar.h"
#include "widgets/DataGrid.h"
#include "widgets/DateEdit.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QDateEdit>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

namespace efatura::gui {

EfaturaPage::EfaturaPage(Efaturafrm *window, const QString &objectName) : QWidget(), m_window(window)
{
    setObjectName(objectName);
}

bool EfaturaPage::restoreGridLayout(const QString &path)
{
    Q_UNUSED(path);
    // The base page has no grid, so nothing is restored; a page with a grid overrides this.
    return false;
}

QPushButton *EfaturaPage::addExitBar(QBoxLayout *pageLayout, const QString &buttonName)
{
    auto *bar = new QFrame(this);
    bar->setObjectName(buttonName + QStringLiteral("Bar"));
    bar->setFrameShape(QFrame::StyledPanel);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 6, 8, 6);
    row->addStretch(1);
    auto *exit = new QPushButton(QStringLiteral("Çı&kış"), bar);
    exit->setObjectName(buttonName);
    exit->setMinimumWidth(120);
    row->addWidget(exit);
    pageLayout->addWidget(bar);
    // The button only emits exitRequested; the window connects that to its close().
    connect(exit, &QPushButton::clicked, this, &EfaturaPage::exitRequested);
    return exit;
}

QFrame *EfaturaPage::addToolPanel(QBoxLayout *pageLayout, QHBoxLayout **row)
{
    auto *panel = new QFrame(this);
    panel->setFrameShape(QFrame::StyledPanel);
    auto *layout = new QHBoxLayout(panel);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(6);
    // The panel is already placed in the page layout here, so its position follows the order of
    // this call; the caller fills the row handed back through `row`.
    pageLayout->addWidget(panel);
    *row = layout;
    return panel;
}

QDateEdit *EfaturaPage::createDateEdit(const QString &name)
{
    auto *edit = new DateEdit(this);
    edit->setObjectName(name);
    edit->setMinimumWidth(110);
    return edit;
}

void EfaturaPage::pressListButton()
{
    // With no registered button, or one the page has disabled or hidden, F5 does nothing.
    if (m_listButton && m_listButton->isEnabled() && m_listButton->isVisible())
        m_listButton->click();
}

QPushButton *EfaturaPage::createButton(const QString &text, const QString &name, int minimumWidth)
{
    auto *button = new QPushButton(text, this);
    button->setObjectName(name);
    button->setMinimumWidth(minimumWidth);
    return button;
}

QLabel *EfaturaPage::addStatusLine(QBoxLayout *pageLayout)
{
    auto *label = new QLabel(this);
    label->setObjectName(QStringLiteral("statusLabel"));
    label->setWordWrap(true);
    label->setContentsMargins(4, 0, 4, 0);
    pageLayout->addWidget(label);
    return label;
}

ArchiveBar *EfaturaPage::addArchiveButton(QHBoxLayout *tools, const QDateEdit *from, const QDateEdit *to)
{
    // The lambda keeps the two date boxes and reads them on each call, so the run uses the dates
    // shown at the click, not at construction; the boxes must live as long as the bar.
    auto *bar = new ArchiveBar(
        m_window,
        [from, to] {
            return std::pair{from->date(), to->date()};
        },
        this);
    // Only the button goes into the tool row; the bar is returned for the page to place.
    tools->addWidget(bar->archiveButton);
    return bar;
}

void EfaturaPage::addChoiceBar(QBoxLayout *pageLayout, DataGrid *grid)
{
    m_choiceGrid = grid;
    m_choiceBar = new QFrame(this);
    m_choiceBar->setObjectName(QStringLiteral("choiceBar"));
    m_choiceBar->setStyleSheet(
        QStringLiteral("QFrame#choiceBar { background: #fff8e6; border: 1px solid #e8c77a; }"));
    auto *row = new QHBoxLayout(m_choiceBar);
    row->setContentsMargins(8, 3, 8, 3);
    m_choiceLabel = new QLabel(m_choiceBar);
    m_choiceLabel->setObjectName(QStringLiteral("choiceLabel"));
    m_choiceLabel->setWordWrap(true);
    row->addWidget(m_choiceLabel, 1);
    auto *all = new QPushButton(QStringLiteral("Tümünü Göster"), m_choiceBar);
    all->setObjectName(QStringLiteral("showAllButton"));
    row->addWidget(all);
    connect(all, &QPushButton::clicked, this, &EfaturaPage::showAll);
    m_choiceBar->hide();
    pageLayout->addWidget(m_choiceBar);
}

void EfaturaPage::showOnly(const QString &what, std::function<bool(const MemTable &, int)> accepts)
{
    // Ignored until addChoiceBar has given the page a grid.
    if (!m_choiceGrid)
        return;
    m_choice = what;
    // The new filter replaces any earlier one and stays on the grid over later listings until
    // showAll.
    m_choiceGrid->setRowFilter(std::move(accepts));
    m_choiceLabel->setText(QStringLiteral("Yalnızca gösterilen: %1").arg(what));
    m_choiceBar->show();
}

void EfaturaPage::showAll()
{
    if (!m_choiceGrid)
        return;
    m_choice.clear();
    // An empty function is handed to the grid, which the header describes as showing every row
    // again.
    m_choiceGrid->setRowFilter({});
    m_choiceBar->hide();
}

} // namespace efatura::gui
