/*
 * Checks configured server addresses and builds TLS settings for requests. Both functions report
 * bad input as Config errors that quote the user's own text, so a wrong setting is caught before
 * any connection is tried.
 */
#include "Https.h"

#include <QDir>
#include <QFile>
#include <QSslCertificate>

using namespace Qt::Literals::StringLiterals;

namespace efatura::net {

Result<QUrl> httpsUrl(const QString &address)
{
    QString text = address.trimmed();
    if (text.isEmpty())
        return makeError(ErrorKind::Config, u"Sunucu adresi boş."_s);
    if (!text.contains(u"://"_s))
        text.prepend(u"https://"_s);
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return makeError(ErrorKind::Config, u"Geçersiz sunucu adresi: %1"_s.arg(address), url.errorString());
    if (url.scheme().compare(u"https"_s, Qt::CaseInsensitive) != 0)
        return makeError(ErrorKind::Config, u"Sunucu adresi https ile başlamalıdır: %1"_s.arg(address));
    return url;
}

Result<QSslConfiguration> tlsConfiguration(const QString &caFile)
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // With no extra file, only the system's authorities are trusted.
    if (caFile.isEmpty())
        return config;
    QFile file(caFile);
    if (!file.open(QIODevice::ReadOnly))
        return makeError(ErrorKind::Config,
                         u"Sertifika dosyası okunamadı: %1"_s.arg(QDir::toNativeSeparators(caFile)),
                         file.errorString());
    const QList<QSslCertificate> extra = QSslCertificate::fromData(file.readAll(), QSsl::Pem);
    // A file that opens but holds no PEM certificate is an error, rather than a silent run with
    // nothing added.
    if (extra.isEmpty())
        return makeError(ErrorKind::Config,
                         u"Sertifika dosyasında sertifika yok: %1"_s.arg(QDir::toNativeSeparators(caFile)));
    // The certificates are added to the defaults, not put in their place.
    config.addCaCertificates(extra);
    return config;
}

} // namespace efatura::net
