#pragma once

// A demo company database and a private sandbox for the outgoing workflow's tests.
#include "TestDatabase.h"
#include "TestPaths.h"
#include "TestSandbox.h"
#include "data/DataModule1.h"
#include "data/Database.h"
#include "demo/DemoCatalog.h"
#include "demo/DemoData.h"
#include "workflows/SendJournal.h"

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

    // Before each test: fresh demo data, a fresh sandbox, no journal, no waits.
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
        return dm.reloadParameters().ok();
    }

    QString journalPath() const { return SendJournal::defaultPath(db.settings()); }

    QTemporaryDir dir;
    TestDatabase db;
    TestSandbox sandbox;
};

} // namespace efatura::test
