#pragma once

// A demo company database and a private sandbox for the outgoing workflow's tests.
#include "TestDatabase.h"
#include "TestPaths.h"
#include "TestSandbox.h"
#include "data/DataModule1.h"
#include "data/Database.h"
#include "demo/DemoCatalog.h"
#include "demo/DemoData.h"
#include "settings/SendTimes.h"
#include "workflows/RegistrationCache.h"
#include "workflows/SendJournal.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

namespace efatura::test {

inline QVariant scalar(const QString &sql, const Binds &binds = {})
{
    auto q = runSql(sql, binds);
    if (!q || !q->next())
        return {};
    return q->value(0);
}

inline QJsonArray callsOf(TestSandbox &sandbox, const QString &operation)
{
    QJsonArray out;
    for (const QJsonValue &c : sandbox.calls())
        if (operation.isEmpty() ||
            c.toObject().value(QStringLiteral("operation")).toString().startsWith(operation))
            out.append(c);
    return out;
}

inline const demo::Buyer *buyerOf(const QString &id)
{
    for (const demo::Buyer &b : demo::buyers())
        if (b.identifier() == id)
            return &b;
    return nullptr;
}

// What every send, however it went, must end with: the integrator holds each queued invoice once, and
// the database records each with the integrator's number, the UUID the program put in the document and
// the envelope (G_ETT). Returns why not, or the empty text.
inline QString everyInvoiceOnceRecorded(TestSandbox &sandbox, const QSqlDatabase &db)
{
    struct Doc {
        QString id;
        QString envelope;
        int matched = 0;
    };
    QHash<QString, Doc> docs;
    const QJsonArray received = sandbox.received();
    for (const QJsonValue &v : received) {
        const QJsonObject d = v.toObject();
        const QString uuid = d.value(QStringLiteral("uuid")).toString().toUpper();
        if (docs.contains(uuid))
            return QStringLiteral("the integrator holds %1 twice").arg(uuid);
        docs.insert(uuid, {d.value(QStringLiteral("id")).toString(),
                           d.value(QStringLiteral("envelopeId")).toString(), 0});
    }
    auto q = runSql(QStringLiteral("SELECT e.BELGENO, e.DURUM_KODU, e.G_ETT, u.LOGO_EVRAKNO, u.GIB_UUID FROM "
                                   "e_fatura e JOIN fatura_ust u ON u.E_ID=e.E_ID"),
                    {}, db);
    if (!q)
        return q.error().fullText();
    int rows = 0;
    while (q->next()) {
        ++rows;
        const QString belgeno = q->value(0).toString();
        if (q->value(1).toString() != QStringLiteral("4"))
            return QStringLiteral("%1 is not recorded as sent (DURUM_KODU %2)")
                .arg(belgeno, q->value(1).toString());
        const QString uuid = q->value(4).toString();
        auto doc = docs.find(uuid.toUpper());
        if (doc == docs.end())
            return QStringLiteral("%1 is recorded with %2, which the integrator does not hold")
                .arg(belgeno, uuid);
        if (uuid != uuid.toUpper())
            return QStringLiteral("%1: GIB_UUID %2 is not the document's own form").arg(belgeno, uuid);
        if (++doc->matched > 1)
            return QStringLiteral("%1: UUID %2 recorded for two invoices").arg(belgeno, uuid);
        if (q->value(3).toString() != doc->id)
            return QStringLiteral("%1: LOGO_EVRAKNO %2, the integrator's number %3")
                .arg(belgeno, q->value(3).toString(), doc->id);
        if (q->value(2).toString() != doc->envelope || doc->envelope.isEmpty())
            return QStringLiteral("%1: G_ETT \"%2\", the envelope %3")
                .arg(belgeno, q->value(2).toString(), doc->envelope);
    }
    if (rows != docs.size())
        return QStringLiteral("%1 invoices, %2 documents at the integrator").arg(rows).arg(docs.size());
    return QString();
}

// Moves the database server's clock, as this connection reads it, `seconds` on from now; 0 sets it back
// to the real time. Every workstation reads a claim's age from this clock.
inline bool moveServerClock(int seconds, const QSqlDatabase &db = Database::Baglanti())
{
    if (seconds == 0)
        return runSql(QStringLiteral("SET timestamp = DEFAULT"), {}, db).ok();
    return runSql(QStringLiteral("SET timestamp = UNIX_TIMESTAMP(NOW(6)) + :s"),
                  {{QStringLiteral(":s"), seconds}}, db)
        .ok();
}

// Numbers the integrator assigns: the documents carry none of GİB's form. A return invoice names the
// returned one by a number of GİB's form, which these lack: GİB's rules refuse it before sending, so every
// invoice becomes a sale.
inline bool numbersByIntegrator()
{
    return TestDatabase::exec(QStringLiteral("UPDATE fatura_ust SET FATURANO=CONCAT('T', RIGHT(REFNO, 6))"))
               .ok() &&
           TestDatabase::exec(
               QStringLiteral("UPDATE fatura_ust SET E_FATURA_TIPI='SATIS' WHERE E_FATURA_TIPI='IADE'"))
               .ok();
}

class OutgoingFixture {
public:
    // The newest invoice date of the demo queue; invoices are spread over the six days before it.
    static QDate baseDate() { return QDate(2024, 3, 15); }

    explicit OutgoingFixture(const QString &name) : db(name) {}

    // Once per test executable.
    bool start(QString *why)
    {
        // Journals and other per-user files stay inside the test's folder.
        qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("xdg")).toUtf8());
        if (!TestDatabase::available()) {
            *why = QStringLiteral("needs the database that scripts/test starts");
            return false;
        }
        if (const Status c = db.create(); !c) {
            *why = c.error().fullText();
            return false;
        }
        if (!sandbox.start()) {
            *why = sandbox.errorString();
            return false;
        }
        return true;
    }

    // Before each test: fresh demo data, a fresh sandbox, no journal, no kept registrations, no waits.
    bool reset(int count = 24)
    {
        if (!Database::Baglanti().isOpen() && !Database::connect(db.settings()))
            return false;
        demo::Options options;
        options.count = count;
        options.baseDate = baseDate();
        options.outputFolder = dir.filePath(QStringLiteral("giden"));
        options.xsltEfatura = options.xsltEarsiv =
            sourcePath(QStringLiteral("tests/data/document/stil.xslt"));
        if (!demo::load(Database::Baglanti(), options))
            return false;
        sandbox.clearFaults();
        if (!sandbox.resetToDemo())
            return false;
        sandbox.clearCalls();
        DataModule1 &dm = DataModule1::instance();
        dm.settings = sandbox.settings();
        dm.settings.database = db.settings();
        dm.settings.waits.sendMs = 0;
        QFile::remove(journalPath());
        QFile::remove(RegistrationCache::defaultPath());
        return dm.reloadParameters().ok();
    }

    QString journalPath() const { return SendJournal::defaultPath(db.settings()); }

    QTemporaryDir dir;
    TestDatabase db;
    TestSandbox sandbox;
};

} // namespace efatura::test
