#include "ButtonEdit.h"

#include <QHBoxLayout>

namespace efatura::gui {

ButtonEdit::ButtonEdit(QWidget *parent)
    : QWidget(parent), m_edit(new QLineEdit(this)), m_button(new QToolButton(this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(m_edit, 1);
    layout->addWidget(m_button);
    m_button->setText(QStringLiteral("…"));
    m_button->setFixedWidth(28);
    m_button->setFocusPolicy(Qt::TabFocus);
    setFocusProxy(m_edit);
    connect(m_button, &QToolButton::clicked, this, &ButtonEdit::buttonClicked);
    // A long path does not fit the box; the hint shows all of it.
    connect(m_edit, &QLineEdit::textChanged, m_edit, &QLineEdit::setToolTip);
}

} // namespace efatura::gui
