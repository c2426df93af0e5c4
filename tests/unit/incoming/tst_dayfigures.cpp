// The day's figures without a database: the answer an integrator's status text tells, the days left to
// object, the answers marked on an incoming list with what they add up to, and the figures' JSON, exit
// code and notification.
#include "workflows/DayFigures.h"
#include "workflows/IncomingList.h"

#include <QJsonArray>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;
using namespace efatura;
using namespace efatura::day;

// Registering Answer as a metatype lets it serve as a QTest data column; addColumn and QFETCH need
// it.
Q_DECLARE_METATYPE(efatura::day::Answer)

class TestDayFigures : public QObject {
    Q_OBJECT

private slots:
    void answerFromStatus_data();
    void answerFromStatus();
    void daysLeft_data();
    void daysLeft();
    void queueLimit();
    void marksAnswersAndCounts();
    void exitCode_data();
    void exitCode();
    void jsonKeys();
    void notification();
};

void TestDayFigures::answerFromStatus_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<Answer>("answer");
    // Matching is expected to ignore case and wording: lower case, capitals and the longer formal
    // phrase all count as acceptance.
    QTest::newRow("accepted") << u"Kabul edildi"_s << Answer::Accepted;
    // This row uses the dotted capital İ, so the match must treat it as the capital of the
    // lowercase i in the other rows.
    QTest::newRow("accepted, capitals") << u"KABUL EDİLDİ"_s << Answer::Accepted;
    QTest::newRow("accepted, formal") << u"Fatura Kabul Edilmiştir"_s << Answer::Accepted;
    QTest::newRow("rejected") << u"Reddedildi"_s << Answer::Rejected;
    QTest::newRow("rejected, capitals") << u"REDDEDİLDİ"_s << Answer::Rejected;
    QTest::newRow("rejected, two words") << u"Ret edildi"_s << Answer::Rejected;
    // These statuses contain the positive roots ("Kabul", "Reddedil") yet must give None, so a
    // bare substring search on the root would fail these rows.
    QTest::newRow("not accepted") << u"Kabul edilmedi"_s << Answer::None;
    QTest::newRow("rejection failed") << u"Reddedilemedi"_s << Answer::None;
    QTest::newRow("delivered") << u"Başarıyla tamamlandı"_s << Answer::None;
    QTest::newRow("waiting for acceptance") << u"Kabul bekleniyor"_s << Answer::None;
    // A null status must give None, not an error.
    QTest::newRow("empty") << QString() << Answer::None;
}

void TestDayFigures::answerFromStatus()
{
    QFETCH(QString, status);
    QFETCH(Answer, answer);
    QCOMPARE(day::answerFromStatus(status), answer);
}

void TestDayFigures::daysLeft_data()
{
    QTest::addColumn<int>("daysAgo");
    QTest::addColumn<int>("left");
    // The expected values follow left = 8 − daysAgo, reaching 0 on the eighth day and going
    // negative after it.
    QTest::newRow("today") << 0 << 8;
    QTest::newRow("6 days ago") << 6 << 2;
    QTest::newRow("8 days ago: due today") << 8 << 0;
    QTest::newRow("9 days ago: overdue") << 9 << -1;
}

void TestDayFigures::daysLeft()
{
    QFETCH(int, daysAgo);
    QFETCH(int, left);
    // Six days back from 1 March 2024 is 24 February, so only counting real calendar days gives
    // the expected 2. Taking the day-of-month difference would not.
    const QDate today(2024, 3, 1); // across the end of February of a leap year
    QCOMPARE(day::daysLeft(today.addDays(-daysAgo), today), left);
}

void TestDayFigures::queueLimit()
{
    const QDate today(2024, 3, 9);
    QVERIFY(!isLate(QDate(2024, 3, 2), today)); // 7 days: still in time
    QVERIFY(isLate(QDate(2024, 3, 1), today));
    // A date of today is not late.
    QVERIFY(!isLate(today, today));
    // A null date is never counted late.
    QVERIFY(!isLate(QDate(), today));
}

void TestDayFigures::marksAnswersAndCounts()
{
    const QDate today(2024, 3, 20);
    // Each row holds the inputs of one incoming invoice, followed by the CEVAP and KALAN_GUN that
    // markAnswers must leave on it.
    struct Row {
        const char *id;
        const char *profile;
        int receivedDaysAgo;
        const char *status;
        const char *answer; // expected CEVAP
        QVariant left;      // expected KALAN_GUN
    };
    // Unanswered TICARIFATURA rows read "Bekliyor" with 8 − days ago left (A: 6 → 2, C: 10 → −2,
    // G: 31 → −23). D is answered through the UID list, E through its status, F's TEMELFATURA
    // profile gets no answer or count, and H shows the profile is matched in any case.
    const Row rows[] = {
        {"A", "TICARIFATURA", 6, "Başarıyla tamamlandı", "Bekliyor", 2},
        {"B", "TICARIFATURA", 8, "Başarıyla tamamlandı", "Bekliyor", 0},
        {"C", "TICARIFATURA", 10, "Başarıyla tamamlandı", "Bekliyor", -2},
        {"D", "TICARIFATURA", 9, "Başarıyla tamamlandı", "Kabul edildi", QVariant()}, // in gelen_uid
        {"E", "TICARIFATURA", 3, "Reddedildi", "Reddedildi", QVariant()},
        {"F", "TEMELFATURA", 2, "Başarıyla tamamlandı", "", QVariant()},
        {"G", "TICARIFATURA", 31, "Başarıyla tamamlandı", "Bekliyor", -23}, // older than the window
        {"H", "ticarifatura", 2, "Başarıyla tamamlandı", "Bekliyor", 6},
    };
    // The table starts empty with the incoming list's fields, so the columns set below exist by
    // name.
    MemTable t = makeHafizagelen();
    for (const Row &row : rows) {
        const int r = t.append();
        t.set(r, u"BELGENO"_s, QString::fromLatin1(row.id) + u"2024000000001"_s);
        t.set(r, u"UID"_s, u"UUID-"_s + QString::fromLatin1(row.id));
        t.set(r, u"SENARYO"_s, QString::fromLatin1(row.profile));
        t.set(r, u"STATUS"_s, QString::fromUtf8(row.status));
        // KALAN_GUN is counted from this received date.
        t.set(r, u"ALINMA_TARIHI"_s, today.addDays(-row.receivedDaysAgo));
        t.set(r, u"Partyname"_s, u"Tedarikçi "_s + QString::fromLatin1(row.id));
    }
    // The answered list is matched against the UID column, so only D reads "Kabul edildi", even
    // though its status says delivered.
    markAnswers(t, {u"UUID-D"_s}, today);
    for (int r = 0; r < t.rowCount(); ++r) {
        const QByteArray id(rows[r].id);
        QCOMPARE(t.text(r, u"CEVAP"_s), QString::fromUtf8(rows[r].answer));
        // Comparing nullness first makes a missing or unexpected KALAN_GUN fail with the row's id
        // as the message.
        QVERIFY2(t.isNull(r, u"KALAN_GUN"_s) == rows[r].left.isNull(), id.constData());
        if (!rows[r].left.isNull())
            QCOMPARE(t.integer(r, u"KALAN_GUN"_s), rows[r].left.toInt());
    }

    // G also waits, yet it is excluded from both toAnswer (4) and overdue (1, only C). The next
    // deadline is the smallest days-left that is not negative: B's 0 rather than A's 2 or H's 6,
    // so it falls today.
    const IncomingFigures f = incomingFigures(t, today);
    QCOMPARE(f.toAnswer, 4);         // A, B, C, H
    QCOMPARE(f.overdue, 1);          // C
    QCOMPARE(f.nextDeadline, today); // B's last day
    // The next invoice and party are taken from the same row as the next deadline: B's BELGENO and
    // Partyname.
    QCOMPARE(f.nextInvoice, u"B2024000000001"_s);
    QCOMPARE(f.nextParty, u"Tedarikçi B"_s);

    // Nothing left in time: no next deadline.
    MemTable late = makeHafizagelen();
    // The row has only a profile and a received date 12 days back, which gives 8 − 12 = −4 days
    // left.
    const int r = late.append();
    late.set(r, u"SENARYO"_s, u"TICARIFATURA"_s);
    late.set(r, u"ALINMA_TARIHI"_s, today.addDays(-12));
    // With an empty answered list the row waits and counts both as to answer and as overdue.
    markAnswers(late, {}, today);
    const IncomingFigures none = incomingFigures(late, today);
    QCOMPARE(none.toAnswer, 1);
    QCOMPARE(none.overdue, 1);
    // An overdue row supplies no deadline, so nextDeadline stays a null QDate.
    QVERIFY(!none.nextDeadline.isValid());
}

namespace {

// This is the baseline with nothing late or failing: queue count 2, total 1500.5, late 0; no
// unresolved; 3 sent today; one incoming invoice to answer by 25 March, none overdue.
DayFigures clean()
{
    DayFigures d;
    d.date = QDate(2024, 3, 20);
    d.queue = QueueFigures{2, 1500.5, 0, QDate(2024, 3, 18), QDate(2024, 3, 19)};
    d.unresolved = 0;
    d.sent = SentFigures{3, 900};
    d.incoming = IncomingFigures{1, 0, QDate(2024, 3, 25), u"ABC2024000000007"_s, {}, {}};
    return d;
}

} // namespace

void TestDayFigures::exitCode_data()
{
    // change selects a mutation of clean(), and code is the exit code expected for it.
    QTest::addColumn<int>("change");
    QTest::addColumn<int>("code");
    QTest::newRow("nothing late") << 0 << 0;
    QTest::newRow("queue late") << 1 << 1;
    QTest::newRow("unresolved") << 2 << 1;
    QTest::newRow("incoming overdue") << 3 << 1;
    // A figure that could not be read gives 2 when nothing is late.
    QTest::newRow("service down") << 4 << 2;
    // Something late with a figure missing gives 1, so a late item outranks a failure here.
    QTest::newRow("service down, queue late") << 5 << 1;
    QTest::newRow("database down") << 6 << 2;
}

void TestDayFigures::exitCode()
{
    QFETCH(int, change);
    QFETCH(int, code);
    DayFigures d = clean();
    switch (change) {
    case 1:
        d.queue->late = 1;
        break;
    case 2:
        d.unresolved = 1;
        break;
    case 3:
        d.incoming->overdue = 1;
        break;
    // Case 5 falls through into case 4, so it marks the queue late and then drops the incoming
    // figure as in case 4.
    case 5:
        d.queue->late = 2;
        [[fallthrough]];
    case 4:
        // Resetting the optional marks the figure as not obtained, and its error is stored under
        // the same key.
        d.incoming.reset();
        d.errors.insert(u"incoming"_s, u"Entegratör Firma İle Bağlantı Kurulamadı."_s);
        break;
    case 6:
        // Two figures missing at once still give 2.
        d.queue.reset();
        d.unresolved.reset();
        d.errors.insert(u"queue"_s, u"bağlantı yok"_s);
        d.errors.insert(u"unresolved"_s, u"bağlantı yok"_s);
        break;
    }
    QCOMPARE(d.exitCode(), code);
}

void TestDayFigures::jsonKeys()
{
    const QJsonObject j = clean().toJson();
    QCOMPARE(j.value(u"date"_s).toString(), u"2024-03-20"_s);
    const QJsonObject queue = j.value(u"queue"_s).toObject();
    QCOMPARE(queue.value(u"count"_s).toInt(), 2);
    QCOMPARE(queue.value(u"total"_s).toDouble(), 1500.5);
    // The default of -1 makes a missing key fail the check instead of reading as 0.
    QCOMPARE(queue.value(u"late"_s).toInt(-1), 0);
    QCOMPARE(j.value(u"unresolved"_s).toInt(-1), 0);
    const QJsonObject incoming = j.value(u"incoming"_s).toObject();
    QCOMPARE(incoming.value(u"toAnswer"_s).toInt(), 1);
    QCOMPARE(incoming.value(u"overdue"_s).toInt(-1), 0);
    QCOMPARE(incoming.value(u"nextDeadline"_s).toString(), u"2024-03-25"_s);
    QCOMPARE(j.value(u"sent"_s).toObject().value(u"today"_s).toInt(), 3);
    // With no errors the "errors" key is left out entirely, not written as an empty object.
    QVERIFY(!j.contains(u"errors"_s));

    // A figure not had is null, never a zero that reads as "nothing to do".
    DayFigures down = clean();
    down.incoming.reset();
    down.errors.insert(u"incoming"_s, u"hizmet yok"_s);
    down.incoming = std::nullopt;
    const QJsonObject d = down.toJson();
    // A missing figure is written as JSON null, and its message appears under "errors" with the
    // same key.
    QVERIFY(d.value(u"incoming"_s).isNull());
    QCOMPARE(d.value(u"errors"_s).toObject().value(u"incoming"_s).toString(), u"hizmet yok"_s);
    DayFigures nothingNext = clean();
    nothingNext.incoming->nextDeadline = QDate();
    // A null nextDeadline is written as JSON null rather than an empty date string.
    QVERIFY(nothingNext.toJson().value(u"incoming"_s).toObject().value(u"nextDeadline"_s).isNull());
}

void TestDayFigures::notification()
{
    DayFigures quiet = clean();
    // With the queue emptied, clean()'s single incoming invoice that is still in time gives no
    // notification.
    quiet.queue = QueueFigures{};
    QVERIFY(!quiet.notification());

    DayFigures busy = clean();
    busy.queue->late = 1;
    busy.incoming->overdue = 2;
    // The notification is optional; its second member is the text, which must state the queue
    // count 2 with 1 late, and the 2 overdue incoming invoices.
    const auto n = busy.notification();
    QVERIFY(n);
    QVERIFY2(n->second.contains(u"2 fatura gönderilmeyi bekliyor, 1 tanesi 7 günü geçti."_s),
             qPrintable(n->second));
    QVERIFY2(n->second.contains(u"2 gelen faturanın cevap süresi geçti."_s), qPrintable(n->second));

    // Nothing is late here, but a figure that could not be read still produces a notification.
    DayFigures down = quiet;
    down.incoming.reset();
    down.errors.insert(u"incoming"_s, u"hizmet yok"_s);
    QVERIFY(down.notification());
}

// The test runs without a GUI application object.
QTEST_GUILESS_MAIN(TestDayFigures)
#include "tst_dayfigures.moc"
