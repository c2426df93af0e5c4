/*
 * Builds and sends one mail over SMTP with libcurl. SmtpAccount::fromParameters reads and checks
 * the account from the parameter record. composeMessage turns a MailMessage into multipart/mixed
 * MIME text with a Base64 body and Base64 attachments. sendMail opens libcurl, sets the options on
 * an EasyHandle, and runs the transfer on a worker thread through performOnWorker. The EasyHandle
 * is shared with the worker, so its error buffer, recipient list and upload outlive the transfer.
 * On failure, curlError turns the libcurl code, the SMTP reply code and the last refused reply
 * line caught by the debug callback into a Turkish message.
 */
#include "SmtpMailer.h"

#include "CurlWorker.h"
#include "common/Clock.h"
#include "data/ParameterRecord.h"

#include <QLocale>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrl>

#include <cstdio>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace efatura::mail {

namespace {

Q_LOGGING_CATEGORY(lcMail, "efatura.mail")

constexpr qsizetype kBase64LineLength = 76;

QByteArray base64Lines(const QByteArray &bytes)
{
    const QByteArray encoded = bytes.toBase64();
    QByteArray out;
    // Room for the encoded text plus a CRLF for each full line and for the last line.
    out.reserve(encoded.size() + encoded.size() / kBase64LineLength * 2 + 2);
    // Every slice of 76 characters, the last possibly shorter, ends with CRLF. Empty input gives
    // empty output.
    for (qsizetype i = 0; i < encoded.size(); i += kBase64LineLength) {
        out += encoded.mid(i, kBase64LineLength);
        out += "\r\n";
    }
    return out;
}

bool isPlainAscii(const QString &text)
{
    // Only printable ASCII counts, so a tab or any non-ASCII character sends the text through
    // encoded words.
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return false;
    return true;
}

bool hasLineBreak(const QString &text)
{
    return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'));
}

// RFC 2047 encoded words, each at most 75 characters, cut only between whole UTF-8 characters and
// joined by folding white space.
QByteArray encodedWords(const QString &text)
{
    constexpr qsizetype maxBytes = 45; // 60 Base64 characters + "=?UTF-8?B?" + "?=" stays within 75
    QList<QByteArray> words;
    QByteArray chunk;
    for (qsizetype i = 0; i < text.size();) {
        // A surrogate pair is taken together, so toUtf8 always sees a whole character.
        const qsizetype n = (text.at(i).isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
        const QByteArray bytes = text.mid(i, n).toUtf8();
        // A new word is started before a character would push the chunk past 45 bytes. For
        // example, a two-byte UTF-8 letter repeated fills 44 bytes with 22 copies, and the 23rd
        // begins the next word.
        if (chunk.size() + bytes.size() > maxBytes) {
            words.append(chunk);
            chunk.clear();
        }
        chunk += bytes;
        i += n;
    }
    // Empty text still yields one empty encoded word.
    if (!chunk.isEmpty() || words.isEmpty())
        words.append(chunk);
    QByteArray out;
    for (const QByteArray &w : words) {
        if (!out.isEmpty())
            out += "\r\n ";
        out += "=?UTF-8?B?" + w.toBase64() + "?=";
    }
    return out;
}

QByteArray headerText(const QString &text)
{
    return isPlainAscii(text) ? text.toLatin1() : encodedWords(text);
}

QByteArray mailbox(const QString &name, const QString &address)
{
    // A blank display name gives the bare address without angle brackets.
    if (name.trimmed().isEmpty())
        return address.toLatin1();
    QByteArray display;
    if (isPlainAscii(name)) {
        QString quoted = name;
        // Quoted-string escaping: backslash first, then the double quote, so a"b becomes "a\"b".
        quoted.replace(u"\\"_s, u"\\\\"_s).replace(u"\""_s, u"\\\""_s);
        display = '"' + quoted.toLatin1() + '"';
    } else {
        display = encodedWords(name);
    }
    return display + " <" + address.toLatin1() + '>';
}

// The attachment's name for Content-Type and Content-Disposition; never a quote, backslash or path.
QString cleanAttachmentName(const QString &fileName)
{
    // Keeps the part after the last '/' or '\', so "C:\dir\file.pdf" becomes "file.pdf". An empty
    // result falls back to a fixed name.
    QString name = fileName.section(QLatin1Char('/'), -1).section(QLatin1Char('\\'), -1);
    name.remove(QLatin1Char('"'));
    name.remove(QLatin1Char('\r'));
    name.remove(QLatin1Char('\n'));
    return name.isEmpty() ? u"ek"_s : name;
}

QByteArray attachmentNameParameters(const QString &fileName)
{
    if (isPlainAscii(fileName))
        return "filename=\"" + fileName.toLatin1() + '"';
    // RFC 2231 for readers that know it, the encoded word in the plain parameter for those that do not.
    return "filename=\"" + encodedWords(fileName) + "\";\r\n filename*=UTF-8''" +
           QUrl::toPercentEncoding(fileName);
}

QByteArray newBoundary()
{
    // "=_" never occurs in Base64, so the boundary cannot occur in an encoded part.
    QByteArray b = "=_efatura_";
    // Four random 32-bit values in hex follow the prefix.
    for (int i = 0; i < 4; ++i)
        b += QByteArray::number(QRandomGenerator::global()->generate(), 16);
    return b;
}

QByteArray messageId(const QString &fromAddress)
{
    // The text after the first '@'. composeMessage has validated the sender by then, so it is
    // never empty there.
    const QString domain = fromAddress.section(QLatin1Char('@'), 1);
    // A random 64-bit value and the current milliseconds, both in hex, form the local part.
    return '<' + QByteArray::number(QRandomGenerator::global()->generate64(), 16) + '.' +
           QByteArray::number(Clock::now().toMSecsSinceEpoch(), 16) + '@' +
           (domain.isEmpty() ? QByteArray("efatura.local") : domain.toLatin1()) + '>';
}

Error mailError(const QString &message, const QString &detail = {}, int code = 0)
{
    // Used for failures before any transfer, such as curl_easy_init failing.
    return makeError(ErrorKind::Network, message, detail, code);
}

// Where the mail account is edited, for the messages that say what to check.
const QString kWhere = u"Parametreler penceresinin \"E-Posta Hesabı\" sayfasında"_s;

// The message says what went wrong in Turkish and what to check; the detail carries the server's own
// reply when there was one. libcurl's English words go to the log only.
Error curlError(CURLcode code, long response, const QString &serverReply, const SmtpAccount &account)
{
    // "host:port", shown in the messages that concern the connection.
    const QString server = u"%1:%2"_s.arg(account.host).arg(account.port);
    QString message;
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
        message = u"Posta sunucusu bulunamadı (%1). %2 SMTP sunucusunun adını kontrol ediniz."_s.arg(
            account.host, kWhere);
        break;
    case CURLE_COULDNT_CONNECT:
        message = u"Posta sunucusuna bağlanılamadı (%1). %2 SMTP sunucusunu ve portunu kontrol ediniz."_s.arg(
            server, kWhere);
        break;
    case CURLE_OPERATION_TIMEDOUT:
        message = u"Posta sunucusu zamanında yanıt vermedi (%1). %2 SMTP portunu ve güvenli bağlantı "
                  "ayarını kontrol ediniz."_s.arg(server, kWhere);
        break;
    case CURLE_LOGIN_DENIED:
        message = u"Posta sunucusu kullanıcı adını veya parolayı kabul etmedi. %1 e-posta adresini ve "
                  "parolasını kontrol ediniz."_s.arg(kWhere);
        break;
    case CURLE_USE_SSL_FAILED:
        message = u"Posta sunucusu güvenli bağlantıyı (STARTTLS) desteklemiyor (%1). %2 güvenli bağlantı "
                  "ayarını ve portu kontrol ediniz."_s.arg(server, kWhere);
        break;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
        message = u"Posta sunucusunun sertifikası doğrulanamadı (%1). Sunucu adının sertifikadakiyle aynı "
                  "olduğunu kontrol ediniz; firmanın kendi sertifika makamı varsa kurulum ayarlarında "
                  "[mail] ca_file ile tanıtınız."_s.arg(server);
        break;
    case CURLE_SSL_CONNECT_ERROR:
        message = u"Posta sunucusuyla güvenli bağlantı kurulamadı (%1). %2 güvenli bağlantı ayarını ve "
                  "portu kontrol ediniz (465: SSL/TLS, 587: STARTTLS)."_s.arg(server, kWhere);
        break;
    default:
        // When the libcurl code is not a specific one, the SMTP reply code decides: 530 means
        // login is required, and any other 4xx or 5xx is a refusal of the message.
        if (response == 530)
            message = u"Posta sunucusu oturum açılmasını istiyor (SMTP 530). %1 e-posta adresini ve "
                      "parolasını giriniz."_s.arg(kWhere);
        else if (response >= 400)
            message = u"Posta sunucusu iletiyi kabul etmedi (SMTP %1). Alıcının e-posta adresini ve "
                      "\"E-Posta Hesabı\" sayfasındaki hesabın bu sunucudan posta gönderme iznini kontrol "
                      "ediniz."_s.arg(response);
        else if (code == CURLE_GOT_NOTHING || code == CURLE_RECV_ERROR || code == CURLE_SEND_ERROR ||
                 code == CURLE_WEIRD_SERVER_REPLY)
            message = u"Posta sunucusuyla bağlantı koptu (%1). %2 SMTP portunu ve güvenli bağlantı "
                      "ayarını kontrol ediniz."_s.arg(server, kWhere);
        else
            message = u"E-posta gönderilemedi (%1). %2 posta hesabının bilgilerini kontrol ediniz."_s.arg(
                server, kWhere);
        break;
    }
    // A server that answered and said no is a refusal; everything else is the way there.
    const bool refused = response >= 400 || code == CURLE_LOGIN_DENIED;
    const QString detail = serverReply.isEmpty() ? QString() : u"Sunucunun yanıtı: "_s + serverReply;
    // The error's code is the SMTP reply code, 0 when the server never answered.
    return makeError(refused ? ErrorKind::Service : ErrorKind::Network, message, detail, int(response));
}

struct Upload {
    QByteArray data;
    qsizetype offset = 0;

    // libcurl's read callback copies up to size*count bytes from the current offset. Returning 0
    // at the end tells libcurl the upload is complete.
    static size_t read(char *buffer, size_t size, size_t count, void *userp)
    {
        auto *self = static_cast<Upload *>(userp);
        const size_t room = size * count;
        const size_t left = size_t(self->data.size() - self->offset);
        const size_t n = std::min(room, left);
        memcpy(buffer, self->data.constData() + self->offset, n);
        self->offset += qsizetype(n);
        return n;
    }
};

struct EasyHandle {
    // `easy` is null when curl_easy_init fails; sendMail checks this before setting any option.
    explicit EasyHandle(const CurlCalls &library) : curl(library), easy(library.easy_init()) {}
    EasyHandle(const EasyHandle &) = delete;
    EasyHandle &operator=(const EasyHandle &) = delete;

    const CurlCalls &curl;
    CURL *easy;
    curl_slist *recipients = nullptr;
    // CURLOPT_ERRORBUFFER requires a buffer of at least CURL_ERROR_SIZE bytes.
    char errorBuffer[CURL_ERROR_SIZE] = {};
    Upload upload;
    // The server's last refusal (a 4xx or 5xx reply line), written on the worker, read after the transfer;
    // the "221" that answers the QUIT after a refusal does not replace it.
    QByteArray lastRefusal;
    bool echo = false; // EFATURA_CURL_VERBOSE: the conversation on stderr as well

    // Runs on the worker during the transfer. For SMTP, HEADER_IN delivers the server's reply
    // lines. Only lines starting with 4 or 5 are kept, so a later 221 never overwrites a refusal.
    // libcurl requires the return value 0.
    static int debug(CURL *, curl_infotype type, char *data, size_t size, void *userp)
    {
        auto *self = static_cast<EasyHandle *>(userp);
        if (type == CURLINFO_HEADER_IN) {
            const QByteArray line = QByteArray(data, qsizetype(size)).trimmed();
            if (line.size() >= 3 && (line.at(0) == '4' || line.at(0) == '5'))
                self->lastRefusal = line;
        }
        if (self->echo &&
            (type == CURLINFO_TEXT || type == CURLINFO_HEADER_IN || type == CURLINFO_HEADER_OUT))
            fwrite(data, 1, size, stderr);
        return 0;
    }

    // Runs when the last shared owner lets go, which is either sendMail or the worker's copy.
    ~EasyHandle()
    {
        if (recipients)
            curl.slist_free_all(recipients);
        if (easy)
            curl.easy_cleanup(easy);
    }
};

} // namespace

std::optional<SmtpAccount::Security> parseMailSsl(const QString &value, int port)
{
    // Compared case-insensitively after trimming; an empty value means no encryption.
    const QString v = value.trimmed().toLower();
    if (v.isEmpty() || v == u"false"_s || v == u"0"_s || v == u"hayır"_s || v == u"hayir"_s || v == u"no"_s ||
        v == u"none"_s || v == u"yok"_s)
        return SmtpAccount::Security::None;
    if (v == u"starttls"_s)
        return SmtpAccount::Security::StartTls;
    // A yes-like value means implicit TLS only on port 465 and STARTTLS otherwise. For example,
    // "true" with port 0 gives StartTls and then the default port 587.
    if (v == u"true"_s || v == u"1"_s || v == u"evet"_s || v == u"yes"_s || v == u"ssl"_s || v == u"tls"_s ||
        v == u"ssl/tls"_s)
        return port == 465 ? SmtpAccount::Security::Tls : SmtpAccount::Security::StartTls;
    // Any other word is refused, and fromParameters reports it as a configuration error.
    return std::nullopt;
}

bool isValidAddress(const QString &address)
{
    // Local part: no blanks, '@', angle brackets, parentheses, quotes, commas, semicolons, colons,
    // backslashes or square brackets. Domain: letters, digits, dots and hyphens, neither starting
    // nor ending with a dot or hyphen.
    static const QRegularExpression pattern(
        uR"re(^[^\s@<>()",;:\\\[\]]+@[A-Za-z0-9](?:[A-Za-z0-9.-]*[A-Za-z0-9])?$)re"_s);
    return address.size() <= 254 && isPlainAscii(address) && pattern.match(address).hasMatch();
}

Result<SmtpAccount> SmtpAccount::fromParameters(const ParameterRecord &record)
{
    const Status present = record.require({u"SMTP_HOST"_s, u"EPOSTA"_s}, u"e-posta gönderimi"_s);
    if (!present)
        return present.error();
    SmtpAccount account;
    account.host = record.text(u"SMTP_HOST"_s).trimmed();
    account.address = record.text(u"EPOSTA"_s).trimmed();
    account.password = record.text(u"PAROLA"_s);
    // The port is read before MAIL_SSL is parsed, because the meaning of "true" depends on it.
    const qint64 port = record.integer(u"SMTP_PORT"_s);
    const auto security = parseMailSsl(record.text(u"MAIL_SSL"_s), int(port));
    if (!security)
        return makeError(
            ErrorKind::Config,
            u"Parametrelerdeki MAIL_SSL değeri anlaşılamadı: \"%1\" (true, false veya STARTTLS olmalı). "
            "Parametreler penceresinin \"E-Posta Hesabı\" sayfasında Güvenli Bağlantı'yı seçiniz."_s.arg(
                record.text(u"MAIL_SSL"_s)));
    account.security = *security;
    // Checked after MAIL_SSL, so an unreadable MAIL_SSL is reported first.
    if (port < 0 || port > 65535)
        return makeError(
            ErrorKind::Config,
            u"Parametrelerdeki SMTP portu geçersiz: %1. %2 SMTP portunu düzeltiniz."_s.arg(port).arg(kWhere));
    // Port 0 picks the usual port for the security: 465 for implicit TLS, 587 for STARTTLS, 25 for
    // none.
    if (port == 0)
        account.port = account.security == Security::Tls        ? 465
                       : account.security == Security::StartTls ? 587
                                                                : 25;
    else
        account.port = int(port);
    if (!isValidAddress(account.address))
        return makeError(ErrorKind::Config,
                         u"Parametrelerdeki gönderen e-posta adresi geçersiz: \"%1\". %2 e-posta adresini "
                         "düzeltiniz."_s.arg(account.address, kWhere));
    // The host goes into the URL, so a line break, '/' or '@' in it is refused.
    if (hasLineBreak(account.host) || account.host.contains(QLatin1Char('/')) ||
        account.host.contains(QLatin1Char('@')))
        return makeError(
            ErrorKind::Config,
            u"Parametrelerdeki SMTP sunucusu geçersiz: \"%1\". %2 SMTP sunucusunu düzeltiniz."_s.arg(
                account.host, kWhere));
    return account;
}

QString SmtpAccount::url() const
{
    QString h = host;
    // A host containing ':' is bracketed, so "::1" becomes "[::1]" before the port is appended.
    if (h.contains(QLatin1Char(':')) && !h.startsWith(QLatin1Char('[')))
        h = u"["_s + h + u"]"_s; // an IPv6 address
    // smtps is used only for implicit TLS. STARTTLS uses smtp, and CURLOPT_USE_SSL in sendMail
    // raises it to TLS.
    return u"%1://%2:%3"_s.arg(security == Security::Tls ? u"smtps"_s : u"smtp"_s, h).arg(port);
}

Result<QByteArray> composeMessage(const MailMessage &m)
{
    if (!isValidAddress(m.fromAddress))
        return makeError(ErrorKind::Input, u"Gönderen e-posta adresi geçersiz: \"%1\""_s.arg(m.fromAddress));
    if (m.toAddress.trimmed().isEmpty())
        return makeError(ErrorKind::Input, u"Alıcının e-posta adresi boş."_s);
    if (!isValidAddress(m.toAddress))
        return makeError(ErrorKind::Input, u"Alıcının e-posta adresi geçersiz: \"%1\""_s.arg(m.toAddress));
    // A line break in the subject or a name would end the header line, so it is refused.
    if (hasLineBreak(m.subject) || hasLineBreak(m.fromName) || hasLineBreak(m.toName))
        return makeError(ErrorKind::Input, u"E-posta başlığında satır sonu olamaz."_s);

    // An invalid date falls back to the current time.
    const QDateTime date = m.date.isValid() ? m.date : Clock::now();
    const QByteArray boundary = newBoundary();
    QByteArray out;
    // The weekday is written in the C locale, so it stays English whatever the workstation's
    // language, and the RFC 2822 date follows it.
    out += "Date: " + QLocale::c().toString(date, u"ddd, "_s).toLatin1() +
           date.toString(Qt::RFC2822Date).toLatin1() + "\r\n";
    out += "From: " + mailbox(m.fromName, m.fromAddress) + "\r\n";
    out += "To: " + mailbox(m.toName, m.toAddress) + "\r\n";
    out += "Subject: " + headerText(m.subject) + "\r\n";
    out += "Message-ID: " + messageId(m.fromAddress) + "\r\n";
    out += "MIME-Version: 1.0\r\n";
    out += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n";
    out += "\r\n";
    // A preamble for readers without MIME support; MIME readers skip it.
    out += "This is a multi-part message in MIME format.\r\n";

    QString body = m.body;
    // Every CRLF and lone CR becomes LF, then every LF becomes CRLF. For example, "a\rb\r\nc"
    // becomes "a\r\nb\r\nc".
    body.replace(u"\r\n"_s, u"\n"_s).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    body.replace(QLatin1Char('\n'), u"\r\n"_s);
    out += "--" + boundary + "\r\n";
    out += "Content-Type: text/plain; charset=UTF-8\r\n";
    out += "Content-Transfer-Encoding: base64\r\n\r\n";
    out += base64Lines(body.toUtf8());

    for (const MailAttachment &a : m.attachments) {
        const QString name = cleanAttachmentName(a.fileName);
        QByteArray type = a.contentType.toLatin1();
        // The type falls back to octet-stream when it is empty, non-ASCII or contains ';', which
        // would add parameters after it.
        if (type.isEmpty() || !isPlainAscii(a.contentType) || type.contains(';'))
            type = "application/octet-stream";
        out += "--" + boundary + "\r\n";
        out += "Content-Type: " + type + "; name=\"" + headerText(name) + "\"\r\n";
        out += "Content-Transfer-Encoding: base64\r\n";
        out += "Content-Disposition: attachment; " + attachmentNameParameters(name) + "\r\n\r\n";
        out += base64Lines(a.data);
    }
    // The closing boundary, with its trailing "--", ends the multipart body.
    out += "--" + boundary + "--\r\n";
    return out;
}

MailMessage testMessage(const SmtpAccount &account, const QString &firmName)
{
    MailMessage m;
    m.fromAddress = account.address;
    // simplified() collapses whitespace and removes line breaks, so composeMessage does not refuse
    // the firm's name.
    m.fromName = firmName.simplified();
    // The test goes to the account's own address.
    m.toAddress = account.address;
    m.toName = firmName.simplified();
    m.subject = u"E-Fatura deneme postası"_s;
    m.body = u"Bu ileti E-Fatura Bildirim Sisteminin Parametreler penceresinden, posta hesabını denemek için "
             "gönderildi.\n\nSunucu: %1\nGönderen: %2\n\nİleti size ulaştıysa e-Fatura PDF'leri de bu "
             "hesapla müşterilere gönderilebilir."_s.arg(account.url(), account.address);
    return m;
}

QCoro::Task<Status> sendMail(SmtpAccount account, MailMessage message)
{
    // A message without a sender is sent from the account's address.
    if (message.fromAddress.isEmpty())
        message.fromAddress = account.address;
    auto composed = composeMessage(message);
    if (!composed)
        co_return composed.error();

    // The library is opened on first use; if that fails, its error is returned as it stands.
    const auto library = curlLibrary().get();
    if (!library)
        co_return library.error();
    const CurlCalls &curl = *library.value();
    // Shared, so the worker's copy keeps the handle, buffers and upload alive until the transfer
    // ends.
    auto h = std::make_shared<EasyHandle>(curl);
    if (!h->easy)
        co_return mailError(u"E-posta gönderilemedi."_s, u"curl_easy_init"_s);
    h->upload.data = std::move(composed).value();
    // The only recipient, in angle brackets; the EasyHandle destructor frees the list.
    h->recipients = curl.slist_append(nullptr, ('<' + message.toAddress.toLatin1() + '>').constData());

    CURL *e = h->easy;
    // libcurl copies every text option, so these may go when the options are set.
    const QByteArray url = account.url().toUtf8();
    const QByteArray from = '<' + message.fromAddress.toLatin1() + '>';
    const QByteArray user = account.address.toUtf8();
    const QByteArray password = account.password.toUtf8();
    const QByteArray caFile = account.caFile.toLocal8Bit();
    curl.easy_setopt(e, CURLOPT_URL, url.constData());
    // Only SMTP and SMTPS are allowed as protocols.
    curl.easy_setopt(e, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    // libcurl must not use signals for timeouts while it runs on a thread other than the main one.
    curl.easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // The connection says QUIT and closes on the worker, not later in curl_easy_cleanup on this thread.
    curl.easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
    // The server's replies are kept for the messages; its conversation goes through debug() only.
    h->echo = qEnvironmentVariableIsSet("EFATURA_CURL_VERBOSE");
    curl.easy_setopt(e, CURLOPT_DEBUGFUNCTION, &EasyHandle::debug);
    curl.easy_setopt(e, CURLOPT_DEBUGDATA, h.get());
    // VERBOSE is needed for libcurl to call the debug function at all.
    curl.easy_setopt(e, CURLOPT_VERBOSE, 1L);
    curl.easy_setopt(e, CURLOPT_ERRORBUFFER, h->errorBuffer);
    curl.easy_setopt(e, CURLOPT_MAIL_FROM, from.constData());
    curl.easy_setopt(e, CURLOPT_MAIL_RCPT, h->recipients);
    // The composed message is streamed by Upload::read, with its size declared in advance.
    curl.easy_setopt(e, CURLOPT_UPLOAD, 1L);
    curl.easy_setopt(e, CURLOPT_READFUNCTION, &Upload::read);
    curl.easy_setopt(e, CURLOPT_READDATA, &h->upload);
    curl.easy_setopt(e, CURLOPT_INFILESIZE_LARGE, curl_off_t(h->upload.data.size()));
    curl.easy_setopt(e, CURLOPT_TIMEOUT_MS, long(account.timeoutMs));
    // The connection phase is capped at 30 seconds even when the overall timeout is longer.
    curl.easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, long(std::min(account.timeoutMs, 30000)));
    // Any security other than None requires TLS. With STARTTLS, a server without it makes the
    // transfer fail with CURLE_USE_SSL_FAILED.
    curl.easy_setopt(e, CURLOPT_USE_SSL,
                     account.security == SmtpAccount::Security::None ? long(CURLUSESSL_NONE)
                                                                     : long(CURLUSESSL_ALL));
    if (!caFile.isEmpty())
        curl.easy_setopt(e, CURLOPT_CAINFO, caFile.constData());
    // Without a password, no login is attempted.
    if (!account.password.isEmpty()) {
        curl.easy_setopt(e, CURLOPT_USERNAME, user.constData());
        curl.easy_setopt(e, CURLOPT_PASSWORD, password.constData());
    }

    // `h` goes along as the owner, so the worker holds its own reference to it.
    const CURLcode code = co_await performOnWorker(curl, e, h);
    if (code == CURLE_OK)
        co_return Status();
    long response = 0;
    // The last SMTP reply code, 0 when the server never answered.
    curl.easy_getinfo(e, CURLINFO_RESPONSE_CODE, &response);
    // libcurl's detailed error buffer is preferred; the generic text for the code is used only
    // when the buffer is empty.
    QString technical = QString::fromUtf8(h->errorBuffer).trimmed();
    if (technical.isEmpty())
        technical = QString::fromUtf8(curl.easy_strerror(code));
    const QString refusal = QString::fromUtf8(h->lastRefusal);
    // The log holds the URL, libcurl's text and the server's refusal, but not the password.
    qCInfo(lcMail).noquote() << "SMTP" << account.url() << technical << refusal;
    co_return curlError(code, response, refusal, account);
}

} // namespace efatura::mail
