#include "Dialogs.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace efatura::gui {

namespace {

Dialogs::Hook *&currentHook()
{
    static Dialogs::Hook *hook = nullptr;
    return hook;
}

QMessageBox::Icon toQt(MessageIcon icon)
{
    switch (icon) {
    case MessageIcon::Information:
        return QMessageBox::Information;
    case MessageIcon::Warning:
        return QMessageBox::Warning;
    case MessageIcon::Critical:
        return QMessageBox::Critical;
    case MessageIcon::Question:
        return QMessageBox::Question;
    case MessageIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

QString record(const QString &kind, const QString &caption, MessageIcon icon, const QString &text)
{
    currentHook()->shown.append(DialogRecord{kind, caption, icon, text});
    return currentHook()->take().toString();
}

} // namespace

Dialogs::Hook::Hook()
{
    currentHook() = this;
}

Dialogs::Hook::~Hook()
{
    if (currentHook() == this)
        currentHook() = nullptr;
}

QVariant Dialogs::Hook::take()
{
    return answers.isEmpty() ? QVariant() : answers.takeFirst();
}

void Dialogs::message(QWidget *parent, const QString &text, const QString &caption, MessageIcon icon)
{
    if (currentHook()) {
        record(QStringLiteral("message"), caption, icon, text);
        return;
    }
    QMessageBox box(toQt(icon), caption, text, QMessageBox::Ok, parent);
    box.exec();
}

bool Dialogs::question(QWidget *parent, const QString &text, const QString &caption, MessageIcon icon)
{
    if (currentHook()) {
        currentHook()->shown.append(DialogRecord{QStringLiteral("question"), caption, icon, text});
        return currentHook()->take().toBool();
    }
    QMessageBox box(toQt(icon), caption, text, QMessageBox::Yes | QMessageBox::No, parent);
    box.button(QMessageBox::Yes)->setText(QStringLiteral("Evet"));
    box.button(QMessageBox::No)->setText(QStringLiteral("Hayır"));
    return box.exec() == QMessageBox::Yes;
}

QString Dialogs::existingFolder(QWidget *parent, const QString &caption, const QString &start)
{
    if (currentHook())
        return record(QStringLiteral("folder"), caption, MessageIcon::None, start);
    return QFileDialog::getExistingDirectory(parent, caption, start);
}

QString Dialogs::openFile(QWidget *parent, const QString &caption, const QString &start,
                          const QString &filter)
{
    if (currentHook())
        return record(QStringLiteral("openFile"), caption, MessageIcon::None, start);
    return QFileDialog::getOpenFileName(parent, caption, start, filter);
}

QString Dialogs::saveFile(QWidget *parent, const QString &caption, const QString &start,
                          const QString &filter)
{
    if (currentHook())
        return record(QStringLiteral("saveFile"), caption, MessageIcon::None, start);
    return QFileDialog::getSaveFileName(parent, caption, start, filter);
}

} // namespace efatura::gui
