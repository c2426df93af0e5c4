#pragma once

#include <QLineEdit>
#include <QToolButton>
#include <QWidget>

namespace efatura::gui {

// A text box with a "…" button beside it that picks a file or folder for the box.
class ButtonEdit : public QWidget {
    Q_OBJECT
public:
    explicit ButtonEdit(QWidget *parent = nullptr);

    QLineEdit *edit() const { return m_edit; }
    QToolButton *button() const { return m_button; }

    QString text() const { return m_edit->text(); }
    void setText(const QString &text) { m_edit->setText(text); }
    void setMaxLength(int length) { m_edit->setMaxLength(length); }

signals:
    void buttonClicked();

private:
    QLineEdit *m_edit;
    QToolButton *m_button;
};

} // namespace efatura::gui
