/*
 * Holds the sandbox's in-memory world (accounts, registered users, stored documents, generated
 * incoming batches, the mail outbox, call log, fault rules and login tickets) and moves it to and
 * from JSON. Seeding and restoring both start from clear(). fromJson passes accounts, users and
 * generated batches through applySeed, then appends documents directly and rebuilds the index.
 * Documents live in one list, and m_byUuid maps "account|UPPERCASE-UUID" to each document's
 * position, so every addition must go through addDocument or be followed by reindex(). takeFault
 * uses up fault rules per operation, and issued tickets map back to accounts until they expire.
 */
#include "SandboxState.h"

#include "common/BuildInfo.h"
#include "demo/DemoCatalog.h"
#include "document/UblNamespaces.h"

#include <QRandomGenerator>
#include <QUuid>

#include <zip.h>

using namespace Qt::Literals::StringLiterals;

namespace efatura::sandbox {

// Gives the box's name as used in saved JSON. boxFromName is its inverse, and fromJson rejects any
// other name. An enum value outside the three cases yields an empty string.
QString boxName(Box box)
{
    switch (box) {
    case Box::EFatura:
        return u"efatura"_s;
    case Box::EArsiv:
        return u"earsiv"_s;
    case Box::Incoming:
        return u"incoming"_s;
    }
    return QString();
}

namespace {

// The match is exact and case-sensitive. Anything else gives nullopt, which fromJson turns into an
// input error.
std::optional<Box> boxFromName(const QString &name)
{
    if (name == u"efatura"_s)
        return Box::EFatura;
    if (name == u"earsiv"_s)
        return Box::EArsiv;
    if (name == u"incoming"_s)
        return Box::Incoming;
    return std::nullopt;
}

// An invalid time is written as an empty string, which parseTime reads back as an invalid
// QDateTime.
QString iso(const QDateTime &t)
{
    return t.isValid() ? t.toString(Qt::ISODate) : QString();
}

// Accepts a full ISO date-time, or a bare yyyy-mm-dd date taken as midnight. An empty or
// unreadable value gives an invalid date, which makes the QDateTime invalid too, and callers test
// for that before putting in their own defaults.
QDateTime parseTime(const QJsonValue &v)
{
    const QString s = v.toString();
    QDateTime t = QDateTime::fromString(s, Qt::ISODate);
    if (!t.isValid())
        t = QDateTime(QDate::fromString(s, Qt::ISODate), QTime(0, 0));
    return t;
}

// Builds a small zip holding a help page and a readme, entirely in memory with libzip, and returns
// its bytes. It returns an empty array if the buffer, the archive or the final write fails.
QByteArray makeHelpArchive()
{
    const QByteArray page =
        u"<!DOCTYPE html><html lang=\"tr\"><head><meta charset=\"utf-8\"><title>E-Fatura Yardım</title>"
        "</head><body><h1>E-Fatura Bildirim Sistemi Yardım</h1>"
        "<p>Gönderilecek faturalar sayfasında tarih aralığını seçip \"Faturaları Listele\" düğmesine "
        "basınız. Göndermek istediğiniz faturaları işaretleyip \"Gönder\" düğmesine basınız.</p>"
        "<p>Gelen faturalar sayfasında faturayı görüntüleyebilir, kabul edebilir ya da "
        "reddedebilirsiniz.</p></body></html>\n"_s.toUtf8();
    const QByteArray readme =
        u"Yardım dosyasını açmak için Yardim/Yardim.html dosyasını tarayıcıda açınız.\n"_s.toUtf8();

    zip_error_t error;
    zip_error_init(&error);
    // An empty, growable buffer source is the archive's target, so nothing touches the disk.
    zip_source_t *target = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!target)
        return {};
    // The extra reference keeps the buffer alive through zip_close, which would otherwise free it
    // along with the archive. The zip_source_free at the end drops this reference.
    zip_source_keep(target);
    zip_t *archive = zip_open_from_source(target, ZIP_TRUNCATE, &error);
    if (!archive) {
        zip_source_free(target);
        return {};
    }
    // Each entry's source points at the QByteArray's memory without freeing it (freep 0). page and
    // readme must therefore outlive zip_close, which is when the data is actually read. If adding
    // fails, the archive does not own the source, so it is freed here.
    const auto add = [&](const char *name, const QByteArray &data) {
        zip_source_t *s = zip_source_buffer(archive, data.constData(), zip_uint64_t(data.size()), 0);
        if (s && zip_file_add(archive, name, s, ZIP_FL_ENC_UTF_8) < 0)
            zip_source_free(s);
    };
    add("Yardim/Yardim.html", page);
    add("Yardim/BENIOKU.txt", readme);
    QByteArray out;
    // zip_close writes the finished archive into target, and only after that can the buffer be
    // reopened and read. If either step fails, out stays empty.
    if (zip_close(archive) == 0 && zip_source_open(target) == 0) {
        // Seeking to the end and calling tell gives the written size. The source is then rewound
        // and read in a single call.
        zip_source_seek(target, 0, SEEK_END);
        const zip_int64_t size = zip_source_tell(target);
        zip_source_seek(target, 0, SEEK_SET);
        out.resize(size);
        zip_source_read(target, out.data(), zip_uint64_t(size));
        zip_source_close(target);
    }
    zip_source_free(target);
    return out;
}

// A small style sheet of the sender's own, so the sandbox has a document that carries one.
QByteArray senderStylesheet()
{
    // The inv, cac and cbc prefixes are bound to the ubl namespace constants. As a result the
    // template matches only a root Invoice element in that namespace, and its select paths resolve
    // against the same UBL namespaces.
    return QByteArray(R"(<?xml version="1.0" encoding="UTF-8"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
  xmlns:inv=")") +
           ubl::InvoiceNs + R"("
  xmlns:cac=")" +
           ubl::CacNs + R"("
  xmlns:cbc=")" +
           ubl::CbcNs + R"(">
  <xsl:output method="html" encoding="UTF-8"/>
  <xsl:template match="/inv:Invoice">
    <html><head><meta charset="utf-8"/><title>Fatura <xsl:value-of select="cbc:ID"/></title></head>
    <body style="font-family: sans-serif">
      <h2><xsl:value-of select="cac:AccountingSupplierParty/cac:Party/cac:PartyName/cbc:Name"/></h2>
      <p>Fatura No: <xsl:value-of select="cbc:ID"/> - Tarih: <xsl:value-of select="cbc:IssueDate"/></p>
      <p>ETTN: <xsl:value-of select="cbc:UUID"/></p>
      <table border="1" cellpadding="4">
        <tr><th>Mal/Hizmet</th><th>Miktar</th><th>Tutar</th></tr>
        <xsl:for-each select="cac:InvoiceLine">
          <tr><td><xsl:value-of select="cac:Item/cbc:Name"/></td>
              <td><xsl:value-of select="cbc:InvoicedQuantity"/></td>
              <td><xsl:value-of select="cbc:LineExtensionAmount"/></td></tr>
        </xsl:for-each>
      </table>
      <p><b>Ödenecek Tutar: <xsl:value-of select="cac:LegalMonetaryTotal/cbc:PayableAmount"/> TL</b></p>
    </body></html>
  </xsl:template>
</xsl:stylesheet>
)";
}

// Copies a demo buyer into the sample-invoice party shape, with identifier() as the id.
SampleParty partyOf(const demo::Buyer &b)
{
    return {b.identifier(), b.name, b.address, b.district, b.city, b.taxOffice, b.email};
}

// Only the demo firm's own VKN gets a full address from the demo catalog. Any other account gets
// just its VKN, name and email, with the street, district, city and tax office left empty.
SampleParty partyOf(const Account &a)
{
    const demo::Firm &f = demo::firm();
    if (a.vkn == f.vkn)
        return {f.vkn, f.name, f.address, f.district, f.city, f.taxOffice, f.email};
    return {a.vkn, a.name, QString(), QString(), QString(), QString(), a.email};
}

// An empty or missing object means the fallback is used. A non-empty object replaces it entirely,
// so any key it omits becomes an empty string rather than the fallback's value.
SampleParty partyFromJson(const QJsonObject &o, const SampleParty &fallback)
{
    if (o.isEmpty())
        return fallback;
    SampleParty p;
    p.id = o.value(u"id"_s).toString();
    p.name = o.value(u"name"_s).toString();
    p.street = o.value(u"street"_s).toString();
    p.district = o.value(u"district"_s).toString();
    p.city = o.value(u"city"_s).toString();
    p.taxOffice = o.value(u"taxOffice"_s).toString();
    p.email = o.value(u"email"_s).toString();
    return p;
}

} // namespace

// Starts with the default version text and the built help archive, but with no accounts or
// documents; seeding happens afterwards.
SandboxState::SandboxState()
{
    versionText = defaultVersionText();
    helpArchive = makeHelpArchive();
}

// The text is "ok" and the build info on the first two lines, followed by a blank line and two
// descriptive lines.
QString SandboxState::defaultVersionText()
{
    return u"ok\n%1\n\nE-Fatura ve e-Arşiv faturalarının gönderimi\nGelen faturaların kabul ve reddi\n"_s.arg(
        GetBuildInfo().text());
}

// Empties every collection, including the UUID index. ticketLifetimeS, versionText and helpArchive
// keep their values.
void SandboxState::clear()
{
    accounts.clear();
    users.clear();
    documents.clear();
    generated.clear();
    outbox.clear();
    calls.clear();
    faults.clear();
    tickets.clear();
    m_byUuid.clear();
}

// Replaces the whole state: the demo firm as the only account, the firm and the registered demo
// buyers as users, and four incoming invoices.
void SandboxState::seedDemo()
{
    clear();
    const demo::Firm &f = demo::firm();
    Account a;
    a.corporateCode = f.corporateCode;
    a.loginName = f.loginName;
    a.password = f.password;
    a.vkn = f.vkn;
    a.name = f.name;
    a.alias = f.alias;
    a.email = f.email;
    accounts.append(a);

    // The firm itself receives e-invoices, so its suppliers find it in the list too.
    users.append({f.vkn, u"urn:mail:defaultpk@"_s + f.email.section(u'@', 1), u"ÖZEL"_s, f.name,
                  QDateTime(QDate(2016, 1, 1), QTime(0, 0))});
    // Only buyers marked registered become users, each with its own alias, user type and
    // registration date at midnight.
    for (const demo::Buyer &b : demo::buyers())
        if (b.registered)
            users.append(
                {b.identifier(), b.alias, b.userType, b.name, QDateTime(b.registeredSince, QTime(0, 0))});

    // Incoming invoices from registered firms, dated over the last two weeks.
    const QDate today = QDate::currentDate();
    // buyer is an index into demo::buyers(), read with at(), so each value must be below the
    // catalog's size.
    struct Incoming {
        int buyer;
        int daysAgo;
        QString profile;
        QList<SampleLine> lines;
        bool ownStylesheet;
    };
    // The second entry is the only one with ownStylesheet set, so exactly one demo document
    // carries an embedded XSLT.
    const QList<Incoming> incoming = {
        {6,
         1,
         u"TICARIFATURA"_s,
         {{u"Filo bakım ve onarım hizmeti"_s, 3, 2450.00, 20}, {u"Yedek parça"_s, 8, 312.50, 20}},
         false},
        {2, 3, u"TICARIFATURA"_s, {{u"Jeneratör kiralama"_s, 1, 18500.00, 20}}, true},
        {11,
         6,
         u"TEMELFATURA"_s,
         {{u"İlk yardım malzemesi"_s, 24, 145.90, 10}, {u"Dezenfektan"_s, 12, 89.00, 20}},
         false},
        {0, 10, u"TICARIFATURA"_s, {{u"Araç transfer hizmeti"_s, 4, 3750.00, 20}}, false},
    };
    const QList<demo::Buyer> &buyers = demo::buyers();
    // n counts the invoices and sets each one's time and number. For n = 2, for example, the issue
    // time is 11:30 and the id ends in 000000103.
    int n = 0;
    for (const Incoming &i : incoming) {
        const demo::Buyer &supplier = buyers.at(i.buyer);
        SampleInvoice s;
        s.profileId = i.profile;
        s.issueDate = today.addDays(-i.daysAgo);
        // With four entries n runs from 0 to 3, giving 09:00, 10:15, 11:30 and 12:45. The minutes
        // term stays valid for a QTime only while 15 * n is below 60.
        s.issueTime = QTime(9 + n, 15 * n, 0);
        // The id is "GLN", then the four-digit year, then a nine-digit zero-padded number starting
        // at 101. That makes 16 characters, the shape nextNumber counts.
        s.id = u"GLN%1%2"_s.arg(s.issueDate.year()).arg(101 + n, 9, 10, QLatin1Char('0'));
        s.supplier = partyOf(supplier);
        s.customer = partyOf(a);
        s.lines = i.lines;
        if (i.ownStylesheet)
            s.embeddedXslt = senderStylesheet();
        // Each document is recorded as created ten minutes after its issue time.
        auto added =
            addIncoming(a.corporateCode, makeInvoiceXml(s), QDateTime(s.issueDate, s.issueTime).addSecs(600));
        // A refused invoice only logs a warning, and the remaining ones are still added.
        if (!added)
            qWarning("efatura-sandbox: demo incoming invoice refused: %s", qPrintable(added.error().message));
        ++n;
    }
}

// Reads the sections in a fixed order: accounts, users, incoming, then generatedIncoming. Later
// sections can therefore refer to accounts from the same seed. The first error returns at once,
// and whatever was applied before it stays in place.
Status SandboxState::applySeed(const QJsonObject &seed, bool replace)
{
    if (replace)
        clear();
    for (const QJsonValue &v : seed.value(u"accounts"_s).toArray()) {
        const QJsonObject o = v.toObject();
        Account a;
        a.corporateCode = o.value(u"corporateCode"_s).toString();
        a.loginName = o.value(u"loginName"_s).toString();
        a.password = o.value(u"password"_s).toString();
        a.vkn = o.value(u"vkn"_s).toString();
        a.name = o.value(u"name"_s).toString();
        a.alias = o.value(u"alias"_s).toString();
        a.email = o.value(u"email"_s).toString();
        // A prefix that is absent keeps Account's default value.
        a.efaturaPrefix = o.value(u"efaturaPrefix"_s).toString(a.efaturaPrefix);
        a.earsivPrefix = o.value(u"earsivPrefix"_s).toString(a.earsivPrefix);
        // The check runs only after parsing. A record without a code aborts the seed, and accounts
        // merged before it remain.
        if (a.corporateCode.isEmpty())
            return makeError(ErrorKind::Input, u"Hesapta corporateCode yok"_s);
        // An account with the same corporate code is overwritten as a whole. It is not merged
        // field by field.
        if (Account *existing = account(a.corporateCode))
            *existing = a;
        else
            accounts.append(a);
    }
    for (const QJsonValue &v : seed.value(u"users"_s).toArray()) {
        const QJsonObject o = v.toObject();
        RegisteredUser u;
        u.identifier = o.value(u"identifier"_s).toString();
        u.alias = o.value(u"alias"_s).toString();
        u.type = o.value(u"type"_s).toString(u"ÖZEL"_s);
        u.name = o.value(u"name"_s).toString();
        u.registered = parseTime(o.value(u"registered"_s));
        // A missing or unreadable registration time becomes a fixed default, which affects where
        // this user sorts in usersOf.
        if (!u.registered.isValid())
            u.registered = QDateTime(QDate(2010, 1, 1), QTime(0, 0));
        if (u.identifier.isEmpty())
            return makeError(ErrorKind::Input, u"Kayıtlı kullanıcıda identifier yok"_s);
        // Users are keyed by identifier plus alias. The same pair replaces the old entry, while a
        // new alias for a known identifier adds another postbox.
        users.removeIf(
            [&](const RegisteredUser &x) { return x.identifier == u.identifier && x.alias == u.alias; });
        users.append(u);
    }
    for (const QJsonValue &v : seed.value(u"incoming"_s).toArray()) {
        const QJsonObject o = v.toObject();
        // Without an "account" key, the first account is used, which may come from this same seed.
        // With no accounts at all the code is empty, and the lookup below fails.
        const QString code =
            o.value(u"account"_s).toString(accounts.isEmpty() ? QString() : accounts.first().corporateCode);
        const Account *a = account(code);
        if (!a)
            return makeError(ErrorKind::Input, u"Gelen belge için hesap bulunamadı: %1"_s.arg(code));
        QByteArray xml;
        // The XML comes from one of three sources, in priority order: a literal "xml" string
        // encoded as UTF-8, base64 bytes, or a sample invoice built from the remaining fields.
        if (o.contains(u"xml"_s)) {
            xml = o.value(u"xml"_s).toString().toUtf8();
        } else if (o.contains(u"xmlBase64"_s)) {
            xml = QByteArray::fromBase64(o.value(u"xmlBase64"_s).toString().toLatin1());
        } else {
            SampleInvoice s;
            s.id = o.value(u"id"_s).toString();
            s.uuid = o.value(u"uuid"_s).toString();
            s.profileId = o.value(u"profileId"_s).toString(s.profileId);
            s.invoiceTypeCode = o.value(u"invoiceTypeCode"_s).toString(s.invoiceTypeCode);
            // A missing issue date defaults to today. The issue time replaces SampleInvoice's
            // default only when it parses as HH:mm:ss.
            s.issueDate = QDate::fromString(o.value(u"issueDate"_s).toString(), Qt::ISODate);
            if (!s.issueDate.isValid())
                s.issueDate = QDate::currentDate();
            const QTime t = QTime::fromString(o.value(u"issueTime"_s).toString(), u"HH:mm:ss"_s);
            if (t.isValid())
                s.issueTime = t;
            // The supplier defaults to the first demo buyer, and the customer defaults to the
            // account's own party.
            s.supplier = partyFromJson(o.value(u"supplier"_s).toObject(), partyOf(demo::buyers().first()));
            s.customer = partyFromJson(o.value(u"customer"_s).toObject(), partyOf(*a));
            for (const QJsonValue &l : o.value(u"lines"_s).toArray()) {
                const QJsonObject lo = l.toObject();
                // Each field of a line has its own default: name "Hizmet", quantity 1, unit price
                // 100 and VAT 20.
                s.lines.append({lo.value(u"name"_s).toString(u"Hizmet"_s),
                                lo.value(u"quantity"_s).toDouble(1), lo.value(u"unitPrice"_s).toDouble(100),
                                lo.value(u"vatPercent"_s).toInt(20)});
            }
            s.note = o.value(u"note"_s).toString();
            // Without an explicit id, the account's next GLN number for the issue year is used.
            if (s.id.isEmpty())
                s.id = nextNumber(a->corporateCode, u"GLN"_s, s.issueDate.year());
            xml = makeInvoiceXml(s);
        }
        // created falls back to the current time when it is missing or unreadable.
        QDateTime created = parseTime(o.value(u"created"_s));
        if (!created.isValid())
            created = QDateTime::currentDateTime();
        // addIncoming parses the XML again and rejects a UUID the account already holds. That
        // error aborts the rest of the seed.
        auto added = addIncoming(a->corporateCode, xml, created);
        if (!added)
            return added.error();
    }
    for (const QJsonValue &v : seed.value(u"generatedIncoming"_s).toArray()) {
        // Batches are stored as descriptions, not expanded into documents; generatedDocument
        // builds single documents from them on demand.
        GeneratedIncoming g = GeneratedIncoming::fromJson(v.toObject());
        if (g.account.isEmpty() && !accounts.isEmpty())
            g.account = accounts.first().corporateCode;
        const Account *a = account(g.account);
        if (!a)
            return makeError(ErrorKind::Input,
                             u"Üretilecek gelen belgeler için hesap bulunamadı: %1"_s.arg(g.account));
        // Requires valid from and to dates with from <= to, and a count from 0 to MaxCount
        // inclusive.
        if (!g.from.isValid() || !g.to.isValid() || g.to < g.from || g.count < 0 ||
            g.count > GeneratedIncoming::MaxCount)
            return makeError(
                ErrorKind::Input,
                u"generatedIncoming: from, to (yyyy-mm-dd, from <= to) ve count (0..%1) gerekli"_s.arg(
                    GeneratedIncoming::MaxCount));
        // The test is on whether the "batch" key is present, not on its value. Without the key,
        // the batch is one more than the last stored batch, or 1 when none exist.
        if (!v.toObject().contains(u"batch"_s))
            g.batch = generated.isEmpty() ? 1 : generated.last().batch + 1;
        if (g.receiverVkn.isEmpty())
            g.receiverVkn = a->vkn;
        // The receiver postbox defaults to the account VKN's earliest registered alias, because
        // usersOf sorts by registration time. It stays empty if the VKN has no registered user.
        if (g.receiverPostbox.isEmpty())
            for (const RegisteredUser &u : usersOf(a->vkn)) {
                g.receiverPostbox = u.alias;
                break;
            }
        generated.append(g);
    }
    // toInt keeps the current lifetime when the value is not a number.
    if (seed.contains(u"ticketLifetimeS"_s))
        ticketLifetimeS = seed.value(u"ticketLifetimeS"_s).toInt(ticketLifetimeS);
    if (seed.contains(u"version"_s))
        versionText = seed.value(u"version"_s).toString();
    return {};
}

// A linear search that returns the first match. Pointers into accounts become invalid whenever the
// list grows.
const Account *SandboxState::account(const QString &corporateCode) const
{
    for (const Account &a : accounts)
        if (a.corporateCode == corporateCode)
            return &a;
    return nullptr;
}

// This non-const overload lets applySeed overwrite an existing account in place.
Account *SandboxState::account(const QString &corporateCode)
{
    for (Account &a : accounts)
        if (a.corporateCode == corporateCode)
            return &a;
    return nullptr;
}

// An unknown ticket, or one whose expiry is at or before now, yields null; expired tickets are not
// removed from the map. The result is also null if the account no longer exists.
const Account *SandboxState::accountOfTicket(const QString &ticket) const
{
    const auto it = tickets.constFind(ticket);
    if (it == tickets.cend() || it->expires <= QDateTime::currentDateTime())
        return nullptr;
    return account(it->account);
}

// Builds the ticket from four 64-bit values of the system random generator, each written as 16
// zero-padded upper-case hex digits, for 64 characters in all. The expiry is fixed from
// ticketLifetimeS at issue time.
QString SandboxState::issueTicket(const Account &a)
{
    QString value;
    for (int i = 0; i < 4; ++i)
        value +=
            QString::number(QRandomGenerator::system()->generate64(), 16).rightJustified(16, u'0').toUpper();
    tickets.insert(value, {value, a.corporateCode, QDateTime::currentDateTime().addSecs(ticketLifetimeS)});
    return value;
}

// Rebuilds the index from scratch. It is needed after documents is filled by any path other than
// addDocument, such as fromJson. When a key repeats, the later position wins.
void SandboxState::reindex()
{
    m_byUuid.clear();
    for (qsizetype i = 0; i < documents.size(); ++i)
        m_byUuid.insert(documents.at(i).account + u'|' + documents.at(i).uuid().toUpper(), i);
}

// The UUID is trimmed and upper-cased, so neither case nor surrounding spaces matter. The account
// must match exactly. The pointer stays valid only until documents next grows.
Document *SandboxState::document(const QString &account, const QString &uuid)
{
    const auto it = m_byUuid.constFind(account + u'|' + uuid.trimmed().toUpper());
    return it == m_byUuid.cend() ? nullptr : &documents[*it];
}

// A linear scan within one account that compares the trimmed envelope id case-insensitively and
// returns the first match. A blank id never matches.
Document *SandboxState::documentByEnvelope(const QString &account, const QString &envelopeId)
{
    if (envelopeId.trimmed().isEmpty())
        return nullptr;
    for (Document &d : documents)
        if (d.account == account && d.envelopeId.compare(envelopeId.trimmed(), Qt::CaseInsensitive) == 0)
            return &d;
    return nullptr;
}

// Checks every account, case-insensitively, but ignores the incoming box, so received documents
// never block a UUID.
bool SandboxState::uuidTaken(const QString &uuid) const
{
    for (const Document &d : documents)
        if (d.box != Box::Incoming && d.uuid().compare(uuid, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Compares ids exactly, within one account, and only across outgoing boxes.
bool SandboxState::numberTaken(const QString &account, const QString &id) const
{
    for (const Document &d : documents)
        if (d.box != Box::Incoming && d.account == account && d.id() == id)
            return true;
    return false;
}

// Looks through all boxes for 16-character ids that start with prefix plus year, takes the highest
// value of the part from position 7 onward, adds one and pads it to nine digits. For a
// three-letter prefix, an existing highest id ending in 000000104 yields one ending in 000000105.
// A non-numeric tail counts as 0.
QString SandboxState::nextNumber(const QString &account, const QString &prefix, int year) const
{
    const QString head = prefix + QString::number(year);
    qint64 last = 0;
    for (const Document &d : documents)
        if (d.account == account && d.id().startsWith(head) && d.id().size() == 16)
            last = std::max(last, d.id().mid(7).toLongLong());
    return head + QString::number(last + 1).rightJustified(9, u'0');
}

// The UUID must be present and not already held by this account, though other accounts may hold
// it. The document gets a new upper-case envelope id, status code 1300 and a success description.
Result<Document *> SandboxState::addIncoming(const QString &accountCode, const QByteArray &xml,
                                             const QDateTime &created)
{
    auto summary = readUbl(xml);
    if (!summary)
        return summary.error();
    if (summary->uuid.isEmpty())
        return makeError(ErrorKind::Input, u"Gelen belgede UUID yok"_s);
    if (document(accountCode, summary->uuid))
        return makeError(ErrorKind::Input, u"Bu UUID ile gelen belge zaten var: %1"_s.arg(summary->uuid));
    Document d;
    d.box = Box::Incoming;
    d.account = accountCode;
    d.xml = xml;
    d.summary = summary.value();
    d.envelopeId = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    d.created = created;
    d.statusCode = 1300;
    d.statusDescription = u"Başarıyla tamamlandı"_s;
    // The sender's outgoing box sits beside its receiving one.
    const auto senders = usersOf(d.summary.supplierId);
    // The sender postbox takes the domain of the supplier's earliest alias and puts it under
    // defaultgb. It stays empty if the supplier is not registered or that alias has no '@'.
    if (!senders.isEmpty() && senders.first().alias.contains(u'@'))
        d.senderPostbox = u"urn:mail:defaultgb@"_s + senders.first().alias.section(u'@', 1);
    // The receiver postbox is the earliest alias of the account's VKN. It stays empty if there is
    // none, and the document is stored even if the account is unknown.
    if (const Account *a = account(accountCode))
        for (const RegisteredUser &u : usersOf(a->vkn)) {
            d.receiverPostbox = u.alias;
            break;
        }
    return addDocument(std::move(d));
}

// Builds a document on demand from the first batch of this account that knows the UUID, without
// storing it or setting an envelope id. It returns nullopt for an unknown account, when no batch
// matches, or when the built XML does not parse.
std::optional<Document> SandboxState::generatedDocument(const QString &accountCode, const QString &uuid) const
{
    const Account *a = account(accountCode);
    if (!a)
        return std::nullopt;
    for (const GeneratedIncoming &g : generated) {
        if (g.account != accountCode)
            continue;
        const auto entry = g.find(uuid);
        if (!entry)
            continue;
        Document d;
        d.box = Box::Incoming;
        d.account = accountCode;
        d.xml = GeneratedIncoming::xml(*entry, partyOf(*a));
        auto summary = readUbl(d.xml);
        if (!summary)
            return std::nullopt;
        d.summary = summary.value();
        d.receiverPostbox = entry->ReceiverPostBoxName;
        d.senderPostbox = entry->SenderPostBoxName;
        d.created = entry->Createdate;
        d.statusCode = entry->StatusCode;
        d.statusDescription = entry->StatusDescription;
        return d;
    }
    return std::nullopt;
}

// When a key repeats, the index entry is overwritten, so the newest document wins. The returned
// pointer stays valid only until the next append.
Document *SandboxState::addDocument(Document document)
{
    documents.append(std::move(document));
    const Document &d = documents.last();
    m_byUuid.insert(d.account + u'|' + d.uuid().toUpper(), documents.size() - 1);
    return &documents.last();
}

// Matches identifiers exactly and sorts by registration time, oldest first. The stable sort keeps
// insertion order for equal times, and callers treat the first entry as the primary postbox.
QList<RegisteredUser> SandboxState::usersOf(const QString &identifier) const
{
    QList<RegisteredUser> out;
    for (const RegisteredUser &u : users)
        if (u.identifier == identifier)
            out.append(u);
    std::stable_sort(out.begin(), out.end(), [](const RegisteredUser &a, const RegisteredUser &b) {
        return a.registered < b.registered;
    });
    return out;
}

// Returns the first matching rule in list order. "*" matches every operation except download and
// help, so a wildcard never affects file serving. The returned copy carries the use count from
// before this call.
std::optional<FaultRule> SandboxState::takeFault(const QString &operation)
{
    for (qsizetype i = 0; i < faults.size(); ++i) {
        FaultRule &f = faults[i];
        const bool soap = operation != u"download"_s && operation != u"help"_s;
        if (f.operation != operation && !(f.operation == u"*"_s && soap))
            continue;
        FaultRule copy = f;
        ++f.used;
        // A rule with times > 0 is removed once it is used up; for example, with times = 2 the
        // second call removes it. A rule with times <= 0 stays until it is deleted.
        if (f.times > 0 && f.used >= f.times)
            faults.removeAt(i);
        return copy;
    }
    return std::nullopt;
}

// Saves accounts, users, documents, the outbox, generated batches, the ticket lifetime and the
// version. Calls, faults and tickets are left out, so a reload loses logins and fault rules.
QJsonObject SandboxState::toJson() const
{
    QJsonArray a, u, d, m;
    for (const Account &x : accounts)
        a.append(QJsonObject{{u"corporateCode"_s, x.corporateCode},
                             {u"loginName"_s, x.loginName},
                             {u"password"_s, x.password},
                             {u"vkn"_s, x.vkn},
                             {u"name"_s, x.name},
                             {u"alias"_s, x.alias},
                             {u"email"_s, x.email},
                             {u"efaturaPrefix"_s, x.efaturaPrefix},
                             {u"earsivPrefix"_s, x.earsivPrefix}});
    for (const RegisteredUser &x : users)
        u.append(QJsonObject{{u"identifier"_s, x.identifier},
                             {u"alias"_s, x.alias},
                             {u"type"_s, x.type},
                             {u"name"_s, x.name},
                             {u"registered"_s, iso(x.registered)}});
    for (const Document &x : documents) {
        // Each document is saved as its summary without XML, plus the raw bytes in base64 so any
        // encoding survives. On loading, fromJson reads only xmlBase64 and parses the summary
        // again.
        QJsonObject o = sandbox::toJson(x, false);
        o.insert(u"xmlBase64"_s, QString::fromLatin1(x.xml.toBase64()));
        d.append(o);
    }
    for (const Mail &x : outbox)
        m.append(sandbox::toJson(x));
    QJsonArray g;
    for (const GeneratedIncoming &x : generated)
        g.append(x.toJson());
    return {{u"accounts"_s, a},          {u"users"_s, u},  {u"documents"_s, d},
            {u"generatedIncoming"_s, g}, {u"outbox"_s, m}, {u"ticketLifetimeS"_s, ticketLifetimeS},
            {u"version"_s, versionText}};
}

// Reuses applySeed with replace set to rebuild accounts, users, the lifetime, the version and
// generated batches. It does not pass incoming invoices through applySeed; instead, documents are
// restored directly with their saved envelope ids and statuses. An error returns with the state
// partly filled.
Status SandboxState::fromJson(const QJsonObject &json)
{
    clear();
    QJsonObject seed{{u"accounts"_s, json.value(u"accounts"_s)}, {u"users"_s, json.value(u"users"_s)}};
    if (json.contains(u"ticketLifetimeS"_s))
        seed.insert(u"ticketLifetimeS"_s, json.value(u"ticketLifetimeS"_s));
    if (json.contains(u"version"_s))
        seed.insert(u"version"_s, json.value(u"version"_s));
    seed.insert(u"generatedIncoming"_s, json.value(u"generatedIncoming"_s));
    if (const Status s = applySeed(seed, true); !s)
        return s;
    for (const QJsonValue &v : json.value(u"documents"_s).toArray()) {
        const QJsonObject o = v.toObject();
        Document d;
        const auto box = boxFromName(o.value(u"box"_s).toString());
        if (!box)
            return makeError(ErrorKind::Input, u"Bilinmeyen kutu: %1"_s.arg(o.value(u"box"_s).toString()));
        d.box = *box;
        d.account = o.value(u"account"_s).toString();
        d.xml = QByteArray::fromBase64(o.value(u"xmlBase64"_s).toString().toLatin1());
        // The summary is recomputed from the XML rather than read from the JSON. XML that does not
        // parse aborts the load.
        auto summary = readUbl(d.xml);
        if (!summary)
            return summary.error();
        d.summary = summary.value();
        d.envelopeId = o.value(u"envelopeId"_s).toString();
        d.receiverPostbox = o.value(u"receiverPostbox"_s).toString();
        d.senderPostbox = o.value(u"senderPostbox"_s).toString();
        d.created = parseTime(o.value(u"created"_s));
        d.statusCode = o.value(u"statusCode"_s).toInt();
        d.statusDescription = o.value(u"statusDescription"_s).toString();
        d.answer = o.value(u"answer"_s).toString();
        d.answerDescription = o.value(u"answerDescription"_s).toString();
        d.cancelled = o.value(u"cancelled"_s).toBool();
        d.cancelledAt = parseTime(o.value(u"cancelledAt"_s));
        documents.append(d);
    }
    for (const QJsonValue &v : json.value(u"outbox"_s).toArray()) {
        const QJsonObject o = v.toObject();
        // pdfBytes is read as a double because JSON numbers are doubles, and is then cast to
        // qint64.
        outbox.append({parseTime(o.value(u"at"_s)), o.value(u"account"_s).toString(),
                       o.value(u"sender"_s).toString(), o.value(u"receiver"_s).toString(),
                       o.value(u"uuid"_s).toString(), o.value(u"invoiceId"_s).toString(),
                       o.value(u"direction"_s).toString(), qint64(o.value(u"pdfBytes"_s).toDouble())});
    }
    // Documents were appended without addDocument, so without this rebuild document() would find
    // none of them.
    reindex();
    return {};
}

// withXml adds the XML decoded as UTF-8 text. size is the byte count of the raw XML.
QJsonObject toJson(const Document &d, bool withXml)
{
    QJsonObject o{{u"box"_s, boxName(d.box)},
                  {u"account"_s, d.account},
                  {u"uuid"_s, d.uuid()},
                  {u"id"_s, d.id()},
                  {u"profileId"_s, d.summary.profileId},
                  {u"invoiceTypeCode"_s, d.summary.invoiceTypeCode},
                  {u"issueDate"_s, d.summary.issueDate.toString(Qt::ISODate)},
                  {u"supplierId"_s, d.summary.supplierId},
                  {u"supplierName"_s, d.summary.supplierName},
                  {u"customerId"_s, d.summary.customerId},
                  {u"customerName"_s, d.summary.customerName},
                  {u"payableAmount"_s, d.summary.payableAmount},
                  {u"taxTotalAmount"_s, d.summary.taxTotalAmount},
                  {u"envelopeId"_s, d.envelopeId},
                  {u"receiverPostbox"_s, d.receiverPostbox},
                  {u"senderPostbox"_s, d.senderPostbox},
                  {u"created"_s, iso(d.created)},
                  {u"statusCode"_s, d.statusCode},
                  {u"statusDescription"_s, d.statusDescription},
                  {u"answer"_s, d.answer},
                  {u"answerDescription"_s, d.answerDescription},
                  {u"cancelled"_s, d.cancelled},
                  {u"cancelledAt"_s, iso(d.cancelledAt)},
                  {u"size"_s, d.xml.size()}};
    if (withXml)
        o.insert(u"xml"_s, QString::fromUtf8(d.xml));
    return o;
}

QJsonObject toJson(const Mail &m)
{
    return {{u"at"_s, iso(m.at)},          {u"account"_s, m.account},  {u"sender"_s, m.sender},
            {u"receiver"_s, m.receiver},   {u"uuid"_s, m.uuid},        {u"invoiceId"_s, m.invoiceId},
            {u"direction"_s, m.direction}, {u"pdfBytes"_s, m.pdfBytes}};
}

QJsonObject toJson(const CallRecord &c)
{
    return {{u"at"_s, iso(c.at)},
            {u"operation"_s, c.operation},
            {u"parameters"_s, c.parameters},
            {u"outcome"_s, c.outcome}};
}

// used is included so the admin side can see how many times a rule has fired.
QJsonObject toJson(const FaultRule &f)
{
    return {{u"operation"_s, f.operation},
            {u"kind"_s, f.kind},
            {u"latencyMs"_s, f.latencyMs},
            {u"times"_s, f.times},
            {u"faultString"_s, f.faultString},
            {u"status"_s, f.status},
            {u"used"_s, f.used}};
}

} // namespace efatura::sandbox
