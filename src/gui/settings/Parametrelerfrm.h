#pragma once

#include <QCoroTask>
#include <QDialog>
#include <QHash>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QLabel;
class QPushButton;
class QSpinBox;
class QTabWidget;

namespace efatura::gui {

class ButtonEdit;

// The parameters window `Tparametrelerfrm`: edits the row of `parametreler`. Shown modally and
// destroyed when closed.
class Parametrelerfrm : public QDialog {
    Q_OBJECT
public:
    explicit Parametrelerfrm(QWidget *parent = nullptr);

    QTabWidget *pages;
    QPushButton *kaydetButton;
    QPushButton *cikisButton;
    QComboBox *scenarioCombo;     // "Belge Senaryo"
    QComboBox *pastDateCombo;     // "Geri veya İleri Tarihli Fatura Kesilmesine :"
    QCheckBox *serialNumberCheck; // "E-Fatura'da Stok Kodu Yerine Seri No Kullan"
    // The mail account's page: EPOSTA, PAROLA and SMTP_HOST are text boxes (textEdit()), these the rest.
    QSpinBox *smtpPort;        // SMTP_PORT; 0 ("Varsayılan") is stored as no port
    QComboBox *mailSsl;        // MAIL_SSL: "false", "true", "STARTTLS" (or the value found)
    QPushButton *denemeButton; // "Deneme Postası Gönder"
    QLabel *denemeSonuc;       // how the last test mail went

    // The text box or path box bound to a column of `parametreler`.
    QLineEdit *textEdit(const QString &column) const { return m_texts.value(column); }
    ButtonEdit *buttonEdit(const QString &column) const { return m_paths.value(column); }

    // What "Kaydet" writes, column by column.
    QHash<QString, QVariant> values() const;

public slots:
    // "Kaydet": one statement, then the parameter record is read afresh.
    void kaydet();
    // "Deneme Postası Gönder": a mail with the account as the boxes show it, to its own address.
    QCoro::Task<> denemePostasiGonder();
    // "Çıkış" and the close box: edits not saved are thrown away only when the user says so.
    void reject() override;

public:
    // The boxes differ from what was read or last saved.
    bool hasChanges() const { return values() != m_saved; }

signals:
    // A save changed the integrator account; a ticket obtained with the old one is stale.
    void integratorAccountChanged();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void load();
    void pickStyleSheet(ButtonEdit *box);
    void pickFolder(ButtonEdit *box);

    QHash<QString, QLineEdit *> m_texts;
    QHash<QString, ButtonEdit *> m_paths;
    bool m_mailBusy = false;
    QHash<QString, QVariant> m_saved;
};

} // namespace efatura::gui
