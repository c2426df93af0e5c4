#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

class QWidget;

namespace efatura::gui {

enum class MessageIcon { None, Information, Warning, Critical, Question };

// One shown message or question, as a test reads it back.
struct DialogRecord {
    QString kind; // "message", "question", "text", "folder", "openFile", "saveFile"
    QString caption;
    MessageIcon icon = MessageIcon::None;
    QString text;
    QStringList buttons; // the buttons' captions, as the box shows them ("Tamam"; "&Evet", "&Hayır"); a text
                         // box: its initial text
};

// Every message box and file dialog of the program goes through here, so that tests can answer the
// next dialog and read what was shown. Without a hook the real dialogs appear.
class Dialogs {
public:
    // A plain message box with an OK button.
    static void message(QWidget *parent, const QString &text, const QString &caption = QString(),
                        MessageIcon icon = MessageIcon::None);
    // A Yes/No question; true for Yes.
    static bool question(QWidget *parent, const QString &text, const QString &caption = QString(),
                         MessageIcon icon = MessageIcon::Question);
    // A line of text the user writes, `initial` filled in; nothing when the user cancelled.
    static std::optional<QString> text(QWidget *parent, const QString &label, const QString &caption,
                                       const QString &initial);
    // The chosen folder or file; an empty text when the user cancelled.
    static QString existingFolder(QWidget *parent, const QString &caption, const QString &start = QString());
    static QString openFile(QWidget *parent, const QString &caption, const QString &start,
                            const QString &filter);
    static QString saveFile(QWidget *parent, const QString &caption, const QString &start,
                            const QString &filter);

    // Test hook: while installed, no dialog appears; each one is recorded and answered from the queue
    // (a bool for questions, a text for text boxes and file dialogs; an empty queue answers No / cancel).
    class Hook {
    public:
        Hook();
        ~Hook();
        Hook(const Hook &) = delete;
        Hook &operator=(const Hook &) = delete;

        void answer(const QVariant &value) { answers.append(value); }
        QList<DialogRecord> shown;
        QList<QVariant> answers;

        QVariant take();
        const DialogRecord &last() const { return shown.last(); }
    };
};

} // namespace efatura::gui
