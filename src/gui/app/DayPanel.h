#pragma once

#include "integrator/Ticket.h"
#include "workflows/DayFigures.h"

#include <QCoroTask>
#include <QFrame>
#include <QTimer>

class QGridLayout;
class QLabel;
class QPushButton;

namespace efatura::gui {

// The day at a glance on the main window: the queue with its late invoices, sends without an outcome,
// what the last runs could not send, incoming commercial invoices waiting for an answer with the next
// deadline, and what went out today. It shows at once and fills in as the figures arrive (the database's
// first, then the integrator's), refreshes on F5 and every few minutes, and says so when a figure could
// not be had instead of showing an old one. Each figure opens its rows.
class DayPanel : public QFrame {
    Q_OBJECT
public:
    // The rows a figure stands for.
    enum class Target { Queue, LateQueue, Unresolved, Failed, ToAnswer, Overdue, SentToday };
    Q_ENUM(Target)

    static constexpr int RefreshMs = 5 * 60 * 1000;

    explicit DayPanel(QWidget *parent = nullptr);

    // Gathers the figures again; a call while one runs asks for one more run after it.
    QCoro::Task<> refresh();
    bool isRefreshing() const { return m_running; }
    const day::DayFigures &figures() const { return m_figures; }
    // The button of a figure, for the window's tests.
    QPushButton *button(Target target) const;
    QLabel *stateLabel() const { return m_state; }

signals:
    void open(efatura::gui::DayPanel::Target target);
    // After every whole refresh.
    void refreshed();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // Two columns of figures where they fit side by side, one on a narrow window.
    void arrange(int columns);
    QPushButton *addFigure(Target target, const QString &name, const QString &title);
    void showFigures(const day::DayFigures &figures);
    void setFigure(Target target, const QString &value, const QString &detail, bool alert, bool missing,
                   const QString &why = QString());

    QHash<Target, QPushButton *> m_buttons;
    QList<QPushButton *> m_order;
    QGridLayout *m_grid = nullptr;
    int m_columns = 0;
    QLabel *m_failedList = nullptr;
    QLabel *m_archive = nullptr;
    QLabel *m_state = nullptr;
    QTimer m_timer;
    integrator::TicketCache m_tickets;
    day::DayFigures m_figures;
    bool m_running = false;
    bool m_again = false;
};

} // namespace efatura::gui
