// A bare login form with nothing but Qt Widgets: user name, password and a button. It prints "painted"
// once its first paint has reached the screen and leaves, as `efatura --measure-startup` does for the
// login window; bench_startup times both from their start.
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QTextStream>
#include <QTimer>

using namespace Qt::Literals::StringLiterals;

namespace {

class LoginForm : public QDialog {
public:
    LoginForm()
    {
        setWindowTitle(u"Giriş"_s);
        auto *layout = new QFormLayout(this);
        auto *user = new QLineEdit;
        user->setPlaceholderText(u"Kullanıcı Adı"_s);
        auto *password = new QLineEdit;
        password->setEchoMode(QLineEdit::Password);
        password->setPlaceholderText(u"Şifre"_s);
        layout->addRow(u"Kullanıcı"_s, user);
        layout->addRow(u"Şifre"_s, password);
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        layout->addRow(buttons);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QDialog::paintEvent(event);
        if (m_painted)
            return;
        m_painted = true;
        QTimer::singleShot(0, this, [] {
            QTextStream(stdout) << "painted\n";
            QCoreApplication::exit(0);
        });
    }

private:
    bool m_painted = false;
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    LoginForm form;
    form.show();
    return app.exec();
}
