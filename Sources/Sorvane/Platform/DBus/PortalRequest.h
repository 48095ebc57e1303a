#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QVariantMap>
#include <functional>

namespace sorvane {

// One call to a desktop portal that answers later with the Response signal of a request
// object. The path of that object follows from the caller's bus name and a token of its
// choosing, so the answer is listened for before the call is made (a quick portal may
// answer before the call returns). Deletes itself once answered or when the call fails.
class PortalRequest : public QObject {
    Q_OBJECT
public:
    // response: 0 success, 1 the user cancelled, 2 ended otherwise (the portal's codes);
    // a failed call reports 2 with no results.
    using Answer = std::function<void(uint response, const QVariantMap &results)>;

    static constexpr auto service = "org.freedesktop.portal.Desktop";
    static constexpr auto path = "/org/freedesktop/portal/desktop";

    // Calls `method` of `interface` with `arguments`; the token is put into `options`
    // (the argument at `optionsIndex`) as "handle_token".
    static void call(const QDBusConnection &bus, const QString &interface, const QString &method,
                     QVariantList arguments, int optionsIndex, Answer answer, QObject *context);

    // A token that is new within this process ("sorvane_7").
    static QString newToken();

private Q_SLOTS:
    void respond(uint response, const QVariantMap &results);

private:
    PortalRequest(QDBusConnection bus, QString requestPath, Answer answer, QObject *context);
    void finish(uint response, const QVariantMap &results);

    QDBusConnection m_bus;
    QString m_requestPath;
    Answer m_answer;
    bool m_done = false;
};

} // namespace sorvane
