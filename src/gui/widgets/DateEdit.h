#pragma once

#include <QDateEdit>

namespace efatura::gui {

// The date box of the pages: day.month.year in Turkish, a Turkish calendar that drops down, and a date
// typed over a selected one taking its place (the plain box ignores the first digit when the whole
// text is selected, because "1" alone is no date).
class DateEdit : public QDateEdit {
    Q_OBJECT
public:
    explicit DateEdit(QWidget *parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    // Tab leaves the box: day, month and year are reached with the arrows, not with three Tab presses.
    bool focusNextPrevChild(bool next) override { return QWidget::focusNextPrevChild(next); }

private:
    bool m_movedOn = false; // the last digit filled a part and the box went on to the next
};

} // namespace efatura::gui
