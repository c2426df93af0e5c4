#include "DateEdit.h"

#include "common/TurkishFormat.h"

#include <QCalendarWidget>
#include <QKeyEvent>
#include <QLineEdit>

namespace efatura::gui {

DateEdit::DateEdit(QWidget *parent) : QDateEdit(parent)
{
    setLocale(turkishLocale());
    setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    setCalendarPopup(true);
    calendarWidget()->setLocale(turkishLocale());
    calendarWidget()->setFirstDayOfWeek(Qt::Monday);
}

void DateEdit::keyPressEvent(QKeyEvent *event)
{
    // A digit typed over a selection that spans more than one part of the date starts a new date at its
    // day; the box then moves on to the month and the year by itself.
    const QString typed = event->text();
    const bool digit = typed.size() == 1 && typed.at(0).isDigit() && event->modifiers() == Qt::NoModifier;
    if (digit && lineEdit()->hasSelectedText() && lineEdit()->selectedText().contains(QLatin1Char('.')))
        setSelectedSection(DaySection);
    // A part filled with its digits moves on by itself; the dot typed after it must not move once more.
    if (typed == u"." && m_movedOn) {
        m_movedOn = false;
        event->accept();
        return;
    }
    const Section before = currentSection();
    QDateEdit::keyPressEvent(event);
    m_movedOn = digit && currentSection() != before;
}

} // namespace efatura::gui
