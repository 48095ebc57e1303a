/*
 * Sends one portal method call and hands its later Response signal, or the call's own failure, to
 * a single callback. call() derives the request path from the bus's unique name and a fresh token,
 * subscribes a PortalRequest to it and then sends the call asynchronously. finish() is the one
 * exit: it runs the callback once and then deletes the request.
 */
#include "Platform/DBus/PortalRequest.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>

namespace sorvane {

namespace {

const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");

} // namespace

QString PortalRequest::newToken()
{
    // Counts up for the whole process, so the first token is "sorvane_1" and no two calls share a
    // request path.
    static quint64 next = 0;
    return QStringLiteral("sorvane_%1").arg(++next);
}

PortalRequest::PortalRequest(QDBusConnection bus, QString requestPath, Answer answer, QObject *context)
    : QObject(context), m_bus(std::move(bus)), m_requestPath(std::move(requestPath)), m_answer(std::move(answer))
{
    m_bus.connect(QLatin1String(service), m_requestPath, requestInterface, QStringLiteral("Response"), this,
                  SLOT(respond(uint, QVariantMap)));
}

void PortalRequest::call(const QDBusConnection &bus, const QString &interface, const QString &method,
                         QVariantList arguments, int optionsIndex, Answer answer, QObject *context)
{
    const QString token = newToken();
    QString sender = bus.baseService();
    // The request path uses the unique name without its leading colon and with dots as
    // underscores, so ":1.42" becomes "1_42".
    sender.remove(0, sender.startsWith(QLatin1Char(':')) ? 1 : 0).replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString requestPath = QLatin1String(path) + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
    auto *request = new PortalRequest(bus, requestPath, std::move(answer), context);

    QVariantMap options = arguments.value(optionsIndex).toMap();
    options.insert(QStringLiteral("handle_token"), token);
    arguments[optionsIndex] = options;
    QDBusMessage message = QDBusMessage::createMethodCall(QLatin1String(service), QLatin1String(path), interface, method);
    message.setArguments(arguments);
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(message), request);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, request, [request, watcher] {
        watcher->deleteLater();
        // Only a failed call ends the request here, as response 2 with the error text under
        // "error". A successful reply is ignored, and the Response signal brings the answer.
        if (watcher->isError())
            request->finish(2, {{QStringLiteral("error"), watcher->error().message()}});
    });
}

void PortalRequest::respond(uint response, const QVariantMap &results)
{
    finish(response, results);
}

void PortalRequest::finish(uint response, const QVariantMap &results)
{
    // Both the Response signal and a failed call can arrive, but only the first reaches the
    // callback.
    if (m_done)
        return;
    m_done = true;
    m_bus.disconnect(QLatin1String(service), m_requestPath, requestInterface, QStringLiteral("Response"), this,
                     SLOT(respond(uint, QVariantMap)));
    // The answer may end the owner, and this request with it.
    QPointer<PortalRequest> self(this);
    // The callback is moved out first, so it lives through its own call even if that call destroys
    // this request.
    if (auto answer = std::move(m_answer))
        answer(response, results);
    if (self)
        deleteLater();
}

} // namespace sorvane
