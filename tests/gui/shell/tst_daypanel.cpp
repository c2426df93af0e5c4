// The day at a glance against the database and the sandbox: the database's figures come first while the
// integrator's are awaited, a late queue is marked, a figure opens its rows, and a figure the service
// cannot give says so instead of keeping the old value.
#include "TestAwait.h"
#include "TestDatabase.h"
#include "TestSandbox.h"
#include "app/DayPanel.h"
#include "data/DataModule1.h"
#include "data/Database.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;
using namespace efatura;
using namespace efatura::gui;
using efatura::test::TestDatabase;
using efatura::test::TestSandbox;

class TestDayPanel : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void fillsInAndOpens();
    void serviceDownIsSaid();

private:
    TestDatabase m_db{u"daypanel"_s};
    TestSandbox m_sandbox;
    QTemporaryDir m_dir;
};

void TestDayPanel::initTestCase()
{
    if (!TestDatabase::available())
        QSKIP("needs the database that scripts/test starts");
    QVERIFY(m_db.create().ok());
    QVERIFY2(m_sandbox.start(), qPrintable(m_sandbox.errorString()));
    DataModule1 &dm = DataModule1::instance();
    dm.settings = m_sandbox.settings();
    dm.settings.database = m_db.settings();
    dm.settings.archive.folder = m_dir.filePath(u"arsiv"_s);
    const auto c = TestSandbox::demoCredentials();
    dm.sqlbilgiler.set(u"E_KULLANICIKODU"_s, c.CorporateCode);
    dm.sqlbilgiler.set(u"E_KULLANICIADI"_s, c.LoginName);
    dm.sqlbilgiler.set(u"E_PAROLA"_s, c.Password);
    // One invoice 9 days old in the queue: past the limit.
    QVERIFY(TestDatabase::exec(u"INSERT INTO e_fatura (E_ID, BELGENO, TARIH, DURUM_KODU, GENELTOPLAM) "
                               u"VALUES ('E1', 'B1', :t, '1', 1200)"_s,
                               {{u":t"_s, QDate::currentDate().addDays(-9)}})
                .ok());
}

void TestDayPanel::fillsInAndOpens()
{
    DayPanel panel;
    panel.resize(1024, 600);
    panel.show();
    // The integrator answers late: the database's figures are there before it does.
    m_sandbox.injectFault(u"GetIncomingInvoicesByIssueDate"_s, TestSandbox::Fault::Latency, 1, 1500);
    QSignalSpy done(&panel, &DayPanel::refreshed);
    panel.refresh();
    QTRY_VERIFY(panel.button(DayPanel::Target::Queue)->text().contains(u"1 fatura"_s));
    QVERIFY2(panel.button(DayPanel::Target::ToAnswer)->text().contains(u"bekleniyor"_s),
             qPrintable(panel.button(DayPanel::Target::ToAnswer)->text()));
    QVERIFY(done.isEmpty());
    QVERIFY(done.wait(20000));
    m_sandbox.clearFaults();

    QVERIFY(panel.button(DayPanel::Target::LateQueue)->text().contains(u"1 fatura"_s));
    QVERIFY(panel.button(DayPanel::Target::LateQueue)->property("alert").toBool());
    // The demo's commercial invoices of the last days wait for an answer.
    const day::DayFigures &f = panel.figures();
    QVERIFY(f.incoming && f.incoming->toAnswer > 0);
    QVERIFY(
        panel.button(DayPanel::Target::ToAnswer)->text().contains(u"%1 fatura"_s.arg(f.incoming->toAnswer)));

    QSignalSpy opened(&panel, &DayPanel::open);
    panel.button(DayPanel::Target::LateQueue)->click();
    QCOMPARE(opened.size(), 1);
    QCOMPARE(opened.first().first().value<DayPanel::Target>(), DayPanel::Target::LateQueue);
}

void TestDayPanel::serviceDownIsSaid()
{
    DayPanel panel;
    QVERIFY(test::await([&]() -> QCoro::Task<bool> {
        co_await panel.refresh();
        co_return true;
    }()));
    QVERIFY(panel.figures().incoming);
    m_sandbox.injectFault(u"*"_s, TestSandbox::Fault::Http500);
    QVERIFY(test::await([&]() -> QCoro::Task<bool> {
        co_await panel.refresh();
        co_return true;
    }()));
    m_sandbox.clearFaults();
    QPushButton *toAnswer = panel.button(DayPanel::Target::ToAnswer);
    QVERIFY2(toAnswer->text().contains(u"alınamadı"_s), qPrintable(toAnswer->text()));
    QVERIFY(!toAnswer->isEnabled());
    QVERIFY(!panel.figures().incoming);
    QVERIFY(panel.stateLabel()->text().contains(u"alınamadı"_s));
    // The database's figures stand.
    QVERIFY(panel.button(DayPanel::Target::Queue)->text().contains(u"1 fatura"_s));
}

QTEST_MAIN(TestDayPanel)
#include "tst_daypanel.moc"
