/*
 * The working window puts the five pages in a tab widget inside a scroll area, wires its
 * window-wide shortcuts, layout saving and page activation, and keeps what the pages share: the
 * integrator ticket cache, the outcome of the PDF dialog and the list of restored layout files.
 * presetForFirstOpening sets the dates and kinds of the first showing, with remembered values laid
 * over the defaults. showDayRows is the path from a figure of the day to the right page, listed
 * over the dates it needs and then filtered. Closing never destroys the window: closeEvent saves
 * the grid layouts, ignores the event and emits closeRequested for the owner to act on.
 */
#include "Efaturafrm.h"

#include "GelenFaturalarPage.h"
#include "GidecekFaturalarPage.h"
#include "GidenFaturalarPage.h"
#include "SorguPage.h"
#include "common/Files.h"
#include "widgets/DataGrid.h"
#include "widgets/Dialogs.h"
#include "widgets/UserState.h"
#include "workflows/DayFigures.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QShortcut>
#include <QTabWidget>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace efatura::gui {

Efaturafrm::Efaturafrm(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Tefaturafrm"));
    setWindowTitle(QStringLiteral("E-FATURA"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // On a small screen (or a main window made small) the pages keep their size and the window scrolls:
    // squeezed, the tools would be cut off.
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("pagesScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    layout->addWidget(scroll);
    // Created without a parent; setWidget below hands it to the scroll area, which owns it from
    // then on.
    pages = new QTabWidget;
    pages->setObjectName(QStringLiteral("pages"));
    pages->setDocumentMode(true);
    scroll->setWidget(pages);

    gidecekFaturalar = new GidecekFaturalarPage(this);
    gelenFaturalar = new GelenFaturalarPage(this);
    gidenFaturalar = new GidenFaturalarPage(this);
    sorgu = new SorguPage(this);
    durum = new QWidget;
    durum->setObjectName(QStringLiteral("Durum"));
    // Alt and the marked letter open a page; the letters are free on every page.
    pages->addTab(gidecekFaturalar, QStringLiteral("Gönderile&cek Faturalar"));
    pages->addTab(gelenFaturalar, QStringLiteral(" Gelen &Faturalar   "));
    pages->addTab(gidenFaturalar, QStringLiteral("Gönderile&n Faturalar"));
    pages->addTab(sorgu, QStringLiteral("S&orgu Ekranı"));
    pages->addTab(durum, QStringLiteral("Durum"));
    // Durum is a tab but stays hidden; showEvent hides it again on each showing, and stepPage
    // skips hidden tabs.
    pages->setTabVisible(pages->indexOf(durum), false);
    // The mail and archive texts send the user to the parameters: they open from here too.
    parametersButton = new QPushButton(u"&Parametreler"_s, pages);
    parametersButton->setObjectName(u"parametersButton"_s);
    parametersButton->setFlat(true);
    pages->setCornerWidget(parametersButton, Qt::TopRightCorner);
    connect(parametersButton, &QPushButton::clicked, this, &Efaturafrm::parametersRequested);

    // Only the four list and query pages have a "Çıkış"; close() goes through closeEvent, so it
    // puts the window away like the close box.
    for (EfaturaPage *page :
         {static_cast<EfaturaPage *>(gidecekFaturalar), static_cast<EfaturaPage *>(gelenFaturalar),
          static_cast<EfaturaPage *>(gidenFaturalar), static_cast<EfaturaPage *>(sorgu)})
        connect(page, &EfaturaPage::exitRequested, this, &QWidget::close);
    // F5 lists and Ctrl+Tab / Ctrl+PgDn (Ctrl+Shift+Tab / Ctrl+PgUp) go to the next (previous) page from
    // wherever the focus is in this window: a grid, the tab bar or the window's frame.
    const auto shortcut = [this](const QKeySequence &keys, auto action) {
        // With Qt::WindowShortcut a key fires anywhere in the top-level window, which may hold
        // other sub-windows besides this one; the ownsFocus check limits the action to focus in
        // this window.
        auto *s = new QShortcut(keys, this);
        s->setContext(Qt::WindowShortcut);
        connect(s, &QShortcut::activated, this, [this, action] {
            if (ownsFocus())
                action();
        });
    };
    shortcut(QKeySequence(Qt::Key_F5), [this] {
        // Durum is a plain QWidget, so the cast gives null there and F5 does nothing.
        if (auto *page = qobject_cast<EfaturaPage *>(pages->currentWidget()))
            page->pressListButton();
    });
    for (const QKeySequence &keys :
         {QKeySequence(Qt::CTRL | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageDown)})
        shortcut(keys, [this] { stepPage(1); });
    // Qt delivers Ctrl+Shift+Tab as Backtab, so both forms are bound.
    for (const QKeySequence &keys :
         {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab),
          QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageUp)})
        shortcut(keys, [this] { stepPage(-1); });
    // The layout of every list is kept for the next start, and a save by the row-number header says so.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { saveGridLayouts(); });
    // Only pages that have both a DataGrid and a label named "statusLabel" get the message;
    // findChild gives the first grid found on the page.
    for (int i = 0; i < pages->count(); ++i) {
        auto *grid = pages->widget(i)->findChild<DataGrid *>();
        auto *status = pages->widget(i)->findChild<QLabel *>(u"statusLabel"_s);
        if (grid && status)
            connect(grid, &DataGrid::layoutSaved, status, [status](const QString &path) {
                status->setText(u"Liste görünümü kaydedildi: %1"_s.arg(QDir::toNativeSeparators(path)));
            });
    }
    // Runs on every tab change, including those made by stepPage, showDayRows and
    // presetForFirstOpening.
    connect(pages, &QTabWidget::currentChanged, this, [this](int index) {
        if (auto *page = qobject_cast<EfaturaPage *>(pages->widget(index)))
            page->activated();
    });
}

Efaturafrm::~Efaturafrm() = default;

bool Efaturafrm::ownsFocus() const
{
    // A window that is put away claims no keys.
    if (!isVisible())
        return false;
    // A focus widget that is a QMdiSubWindow and an ancestor of this window is this window's own
    // frame, so it counts as inside.
    const QWidget *focus = QApplication::focusWidget();
    // No focus, this window, its frame (a sub-window of the main window) or anything inside it.
    return !focus || focus == this || isAncestorOf(focus) ||
           (focus->inherits("QMdiSubWindow") && focus->isAncestorOf(this));
}

void Efaturafrm::stepPage(int step)
{
    const int n = pages->count();
    int index = pages->currentIndex();
    for (int i = 0; i < n; ++i) {
        // Adding n keeps the index non-negative when stepping back: from index 0 with 5 tabs, (0 -
        // 1 + 5) % 5 = 4. At most n tabs are tried; if none is visible and enabled the current
        // page stays.
        index = (index + step + n) % n;
        if (pages->isTabVisible(index) && pages->isTabEnabled(index)) {
            pages->setCurrentIndex(index);
            return;
        }
    }
}

void Efaturafrm::presetForFirstOpening(const QDate &today)
{
    // Read before the boxes change: a change of kind is remembered at once.
    const QString queueKind = UserState::text(u"gidecek/tur"_s);
    const QString sentKind = UserState::text(u"giden/tur"_s);
    // The defaults are set first; the kinds read above and the remembered ranges below override
    // them where they exist.
    gidecekFaturalar->kindCombo->setCurrentIndex(2);
    gidecekFaturalar->fromDate->setDate(today);
    gidecekFaturalar->toDate->setDate(today);
    gidenFaturalar->fromDate->setDate(today);
    gidenFaturalar->toDate->setDate(today);
    // From day 1 to day 1 plus daysInMonth - 1: in a 30-day month that is the 1st to the 30th.
    const QDate first(today.year(), today.month(), 1);
    gelenFaturalar->fromDate->setDate(first);
    gelenFaturalar->toDate->setDate(first.addDays(today.daysInMonth() - 1));
    // What this user listed last time, where there is something remembered.
    const auto remembered = [&today](const QString &page, QDateEdit *from, QDateEdit *to) {
        // When nothing is remembered for the page, the defaults set above stand.
        if (const auto range = UserState::range(page, today)) {
            from->setDate(range->from);
            to->setDate(range->to);
        }
    };
    remembered(u"gidecek"_s, gidecekFaturalar->fromDate, gidecekFaturalar->toDate);
    remembered(u"gelen"_s, gelenFaturalar->fromDate, gelenFaturalar->toDate);
    remembered(u"giden"_s, gidenFaturalar->fromDate, gidenFaturalar->toDate);
    // An empty remembered kind is not looked up, and one that findText cannot find (-1) leaves the
    // combo as set above.
    for (const auto &[kind, combo] :
         {std::pair{queueKind, gidecekFaturalar->kindCombo}, std::pair{sentKind, gidenFaturalar->kindCombo}})
        if (const int index = kind.isEmpty() ? -1 : combo->findText(kind); index >= 0)
            combo->setCurrentIndex(index);
    // Setting index 0 emits currentChanged only if another page was current, so activated() is not
    // called again for a page already current.
    pages->setCurrentIndex(0);
}

QStringList Efaturafrm::restoreGridLayouts(const QString &programFolder)
{
    QStringList restored;
    // Only the three list pages are asked; the query page and Durum are not.
    for (EfaturaPage *page :
         {static_cast<EfaturaPage *>(gelenFaturalar), static_cast<EfaturaPage *>(gidecekFaturalar),
          static_cast<EfaturaPage *>(gidenFaturalar)}) {
        const QString file = page->gridLayoutFile();
        if (file.isEmpty())
            continue;
        const QString path = joinPath(programFolder, file);
        if (!QFileInfo::exists(path))
            continue;
        // The path is recorded whatever restoreGridLayout returns: the list holds the files handed
        // over, not those that were restored successfully.
        page->restoreGridLayout(path);
        restored.append(path);
    }
    m_restoredLayouts = restored;
    return restored;
}

QCoro::Task<> Efaturafrm::showDayRows(DayRows rows, QDate today, QDate queueFrom, QDate queueTo,
                                      QHash<QString, QString> failed)
{
    // The window may be destroyed while a listing is awaited; the pointer becomes null then, and
    // each co_await is followed by a check before any member is touched.
    QPointer<Efaturafrm> self(this);
    switch (rows) {
    case DayRows::Queue:
    case DayRows::LateQueue:
    case DayRows::Unresolved:
    case DayRows::Failed: {
        GidecekFaturalarPage *page = gidecekFaturalar;
        pages->setCurrentWidget(page);
        // A page that is already busy is only shown; the request ends there and the page keeps its
        // current dates, kind and choice.
        if (page->busy())
            co_return;
        // The range is widened to take in today: a queue whose oldest invoice is later than today
        // still starts today. An invalid date falls back to today alone.
        const QDate from = queueFrom.isValid() ? std::min(queueFrom, today) : today;
        const QDate to = queueTo.isValid() ? std::max(queueTo, today) : today;
        page->fromDate->setDate(from);
        page->toDate->setDate(to);
        page->kindCombo->setCurrentIndex(page->kindCombo->count() - 1); // "Tümü"
        // The old choice is dropped before listing; the new one is set only after the list has
        // arrived.
        page->showAll();
        co_await page->listInvoices();
        if (!self)
            co_return;
        // Queue shows every row; the other three queue cases add a filter to the fresh list.
        if (rows == DayRows::LateQueue) {
            page->showOnly(u"satıştan 7 günü geçmiş faturalar (VUK 231/5)"_s,
                           [today](const MemTable &t, int r) {
                               return day::isLate(t.value(r, u"TARIH"_s).toDate(), today);
                           });
        } else if (rows == DayRows::Unresolved) {
            page->showOnly(u"gönderim sonucu bekleyen faturalar"_s, [](const MemTable &t, int r) {
                return GidecekFaturalarPage::isUnderWay(t.text(r, u"DURUM"_s));
            });
        } else if (rows == DayRows::Failed) {
            // The reasons are handed to the page before the filter is set; only rows whose E_ID is
            // a key of `failed` pass, so an empty hash shows no rows.
            page->markFailed(failed);
            const QSet<QString> ids(failed.keyBegin(), failed.keyEnd());
            page->showOnly(u"son gönderimlerde gönderilemeyen faturalar"_s,
                           [ids](const MemTable &t, int r) { return ids.contains(t.text(r, u"E_ID"_s)); });
        }
        break;
    }
    case DayRows::ToAnswer:
    case DayRows::Overdue: {
        GelenFaturalarPage *page = gelenFaturalar;
        pages->setCurrentWidget(page);
        if (page->busy())
            co_return;
        // Documents reach the firm some days after their issue date; the list goes by issue date.
        page->fromDate->setDate(today.addDays(-(day::IncomingDays + day::IssueDays)));
        page->toDate->setDate(today);
        page->showAll();
        co_await page->listInvoices();
        if (!self)
            co_return;
        const bool overdueOnly = rows == DayRows::Overdue;
        page->showOnly(overdueOnly ? u"8 günlük itiraz süresi geçmiş, cevaplanmamış ticari faturalar"_s
                                   : u"cevap bekleyen ticari faturalar (son %1 gün)"_s.arg(day::IncomingDays),
                       [today, overdueOnly](const MemTable &t, int r) {
                           // A row passes only when it has no answer, a valid receipt date no more
                           // than IncomingDays days before today, and, for Overdue, a negative
                           // KALAN_GUN: -1 passes, 0 does not.
                           if (t.text(r, u"CEVAP"_s) != day::answerText(day::Answer::None))
                               return false;
                           const QDate received = t.value(r, u"ALINMA_TARIHI"_s).toDate();
                           if (!received.isValid() || received.daysTo(today) > day::IncomingDays)
                               return false;
                           return !overdueOnly || t.value(r, u"KALAN_GUN"_s).toInt() < 0;
                       });
        break;
    }
    case DayRows::SentToday: {
        GidenFaturalarPage *page = gidenFaturalar;
        pages->setCurrentWidget(page);
        if (page->busy())
            co_return;
        // Today in both kinds; no filter is set afterwards.
        page->fromDate->setDate(today);
        page->toDate->setDate(today);
        page->kindCombo->setCurrentIndex(page->kindCombo->count() - 1); // "Tümü": both kinds
        co_await page->listInvoices();
        break;
    }
    }
}

// Grids without a layout file are skipped; a failed save adds its message and the remaining grids
// are still saved.
QStringList Efaturafrm::saveGridLayouts()
{
    QStringList errors;
    for (int i = 0; i < pages->count(); ++i) {
        const auto *grid = pages->widget(i)->findChild<DataGrid *>();
        if (!grid || grid->layoutFile().isEmpty())
            continue;
        if (const Status saved = grid->saveLayout(); !saved)
            errors.append(saved.error().fullText());
    }
    return errors;
}

void Efaturafrm::dropTicket()
{
    // A fresh cache replaces the old one, so its ticket is gone and the next call signs in again.
    m_webservis = integrator::TicketCache();
}

void Efaturafrm::setPdfKayit(PdfKayit durum, const QString &yol)
{
    m_pdfkayitdurum = durum;
    m_pdfkayityol = yol;
}

void Efaturafrm::closeEvent(QCloseEvent *event)
{
    // Ignored so Qt does not close the window; what happens next is left to whoever handles
    // closeRequested.
    event->ignore();
    // Said once a run: a folder that cannot be written stays so, and the window must still close.
    if (const QStringList errors = saveGridLayouts(); !errors.isEmpty() && !m_layoutErrorShown) {
        m_layoutErrorShown = true;
        Dialogs::message(this, errors.join(u'\n'), u"Hata"_s, MessageIcon::Warning);
    }
    emit closeRequested();
}

void Efaturafrm::keyPressEvent(QKeyEvent *event)
{
    // Esc that no control of the pages wanted closes the window.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // close() goes through closeEvent, so Esc saves the layouts and emits closeRequested like
        // the close box.
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void Efaturafrm::showEvent(QShowEvent *event)
{
    // Hidden again on each showing, so the Durum tab never appears whatever was done to it
    // meanwhile.
    pages->setTabVisible(pages->indexOf(durum), false);
    QWidget::showEvent(event);
}

} // namespace efatura::gui
