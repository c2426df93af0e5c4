#pragma once

#include "common/Result.h"

#include <QSslConfiguration>
#include <QString>
#include <QUrl>

namespace efatura::net {

// An address of a server the program talks to. One without a scheme gets "https://" in front; any
// scheme other than https is refused, so nothing travels unencrypted.
Result<QUrl> httpsUrl(const QString &address);

// TLS settings for every request: the system's authorities plus the installation's extra one (a file
// of PEM certificates, optional). The peer is always verified.
Result<QSslConfiguration> tlsConfiguration(const QString &caFile);

} // namespace efatura::net
