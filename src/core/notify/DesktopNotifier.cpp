/*
 * Sends a notice to the desktop's notification service as one blocking D-Bus Notify call on the
 * session bus, and hands back the id the service assigns.
 */
#include "DesktopNotifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

using namespace Qt::Literals::StringLiterals;

namespace efatura {

namespace {

const QString kService = u"org.freedesktop.Notifications"_s;

} // namespace

bool hasSessionBus()
{
    return QDBusConnection::sessionBus().isConnected();
}

Result<uint> notifyDesktop(const DesktopNotice &notice, int timeoutMs)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return makeError(ErrorKind::Network, u"Masaüstü oturumu yok: bildirim gösterilemedi."_s,
                         bus.lastError().message());
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, u"/org/freedesktop/Notifications"_s, kService, u"Notify"_s);
    QVariantMap hints;
    // Urgency byte of the notification standard: 2 is critical, 1 is normal.
    hints.insert(u"urgency"_s, QVariant::fromValue<uchar>(notice.urgent ? 2 : 1));
    hints.insert(u"desktop-entry"_s, u"efatura"_s);
    // Notify's arguments in the standard's order: application name, id to replace (0 means a new
    // notice), icon, summary, body, no actions, hints, and -1 to leave the display time to the
    // service.
    call << u"E-Fatura"_s << uint(0) << u"efatura"_s << notice.summary << notice.body << QStringList()
         << hints << qint32(-1);
    const QDBusMessage reply = bus.call(call, QDBus::Block, timeoutMs);
    // An error reply, a time-out and a reply without arguments all end here.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return makeError(ErrorKind::Network, u"Masaüstü bildirimi gösterilemedi."_s, reply.errorMessage());
    return reply.arguments().first().toUInt();
}

} // namespace efatura
