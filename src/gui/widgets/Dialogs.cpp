/*
 * Shows message boxes, questions, text prompts and file dialogs or, while a Hook is current,
 * records each one as a DialogRecord and answers it from the hook's queue. Every function here
 * reads the one static hook pointer on each call, so installing or destroying a hook switches all
 * of them at once. Message boxes come from one helper in both modes, so a recorded box carries the
 * button captions the user would see.
 */
#include "Dialogs.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

#include <memory>

namespace efatura::gui {

namespace {

// Shared slot for the current test hook; null means the real dialogs are shown.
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

// Used by the folder and file dialogs: an empty queue yields an invalid QVariant whose text is
// empty, which the callers read as cancelled.
QString record(const QString &kind, const QString &caption, MessageIcon icon, const QString &text)
{
    currentHook()->shown.append(DialogRecord{kind, caption, icon, text, {}});
    return currentHook()->take().toString();
}

// The box as it appears: an OK button, or Yes and No, in the language Qt's translations give.
std::unique_ptr<QMessageBox> messageBox(QWidget *parent, const QString &text, const QString &caption,
                                        MessageIcon icon, bool question)
{
    // An empty caption becomes the program name in the title, while the recorded caption stays as
    // passed.
    auto box = std::make_unique<QMessageBox>(
        toQt(icon), caption.isEmpty() ? QStringLiteral("E-Fatura") : caption, text,
        question ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, parent);
    if (question) {
        box->button(QMessageBox::Yes)->setText(QStringLiteral("&Evet"));
        box->button(QMessageBox::No)->setText(QStringLiteral("&Hayır"));
        // Enter answers Yes; Escape answers No.
        box->setDefaultButton(QMessageBox::Yes);
        box->setEscapeButton(QMessageBox::No);
    }
    return box;
}

QStringList buttonTexts(const QMessageBox &box)
{
    QStringList texts;
    for (QAbstractButton *b : box.buttons())
        texts.append(b->text());
    return texts;
}

} // namespace

Dialogs::Hook::Hook()
{
    currentHook() = this;
}

Dialogs::Hook::~Hook()
{
    // A hook already replaced by a newer one must not clear the newer one's slot.
    if (currentHook() == this)
        currentHook() = nullptr;
}

// Answers are consumed first in, first out, one per dialog.
QVariant Dialogs::Hook::take()
{
    return answers.isEmpty() ? QVariant() : answers.takeFirst();
}

void Dialogs::message(QWidget *parent, const QString &text, const QString &caption, MessageIcon icon)
{
    if (currentHook()) {
        // Built without a parent and never shown, only to read the buttons it would have.
        const auto box = messageBox(nullptr, text, caption, icon, false);
        currentHook()->shown.append(
            DialogRecord{QStringLiteral("message"), caption, icon, text, buttonTexts(*box)});
        // One answer is used up even by a message box, so queued answers stay lined up with the
        // dialogs in the order they appear.
        currentHook()->take();
        return;
    }
    messageBox(parent, text, caption, icon, false)->exec();
}

bool Dialogs::question(QWidget *parent, const QString &text, const QString &caption, MessageIcon icon)
{
    if (currentHook()) {
        const auto box = messageBox(nullptr, text, caption, icon, true);
        currentHook()->shown.append(
            DialogRecord{QStringLiteral("question"), caption, icon, text, buttonTexts(*box)});
        // An empty queue gives an invalid QVariant, which converts to false, so the question
        // counts as No.
        return currentHook()->take().toBool();
    }
    return messageBox(parent, text, caption, icon, true)->exec() == QMessageBox::Yes;
}

std::optional<QString> Dialogs::text(QWidget *parent, const QString &label, const QString &caption,
                                     const QString &initial)
{
    if (currentHook()) {
        // For a text box the label goes into text and the initial value into buttons.
        currentHook()->shown.append(
            DialogRecord{QStringLiteral("text"), caption, MessageIcon::None, label, {initial}});
        const QVariant answer = currentHook()->take();
        // An invalid answer, as from an empty queue, means cancelled; a queued empty string is a
        // written answer.
        if (!answer.isValid())
            return std::nullopt;
        return answer.toString();
    }
    bool ok = false;
    const QString written = QInputDialog::getText(parent, caption, label, QLineEdit::Normal, initial, &ok);
    if (!ok)
        return std::nullopt;
    return written;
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
