/*
 * Serves the Accessibility interface over AT-SPI. It asks the session bus for the accessibility
 * bus's address, opens a private connection to that bus, and makes every element call there as a
 * blocking call limited by callTimeout. Small helpers (call, property, children, states, role,
 * parent) wrap single calls and turn any failed or oddly shaped reply into an empty optional; the
 * public methods are built from them. The focus search walks the registry's applications and their
 * windows under one shared limit. Text offsets are converted between the element's own unit and
 * UTF-16 using a per-connection cache of toolkit names.
 */
#include "AtSpiAccessibility.h"

#include "Platform/DBus/FocusSearch.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDateTime>

namespace sorvane {

namespace {

const QString busService = QStringLiteral("org.a11y.Bus");
const QString busPath = QStringLiteral("/org/a11y/bus");
const QString statusInterface = QStringLiteral("org.a11y.Status");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString accessibleInterface = QStringLiteral("org.a11y.atspi.Accessible");
const QString textInterface = QStringLiteral("org.a11y.atspi.Text");
const QString applicationInterface = QStringLiteral("org.a11y.atspi.Application");
const QString rootPath = QStringLiteral("/org/a11y/atspi/accessible/root");
// The path AT-SPI uses for "no object"; children and parents at this path are dropped.
const QString nullPath = QStringLiteral("/org/a11y/atspi/null");

// Each call may take this long before the application counts as not answering.
constexpr std::chrono::milliseconds callTimeout{500};
// The search for the focused element gives up after this long or this many elements.
constexpr std::chrono::milliseconds focusSearchTime{1500};
constexpr int focusSearchElements = 4000;
// ATSPI_ROLE_TERMINAL, ATSPI_ROLE_APPLICATION, ATSPI_ROLE_DOCUMENT_WEB.
constexpr uint terminalRole = 60;
constexpr uint applicationRole = 75;
constexpr uint webDocumentRole = 95;
// How far up from the focused element its surroundings are looked for.
constexpr int ancestorLimit = 64;

// Properties.Get replies wrap their value in a D-Bus variant. This peels off that one layer so
// that toBool and toString see the value itself; anything else passes through unchanged.
QVariant unwrapped(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<QDBusVariant>())
        return value.value<QDBusVariant>().variant();
    return value;
}

} // namespace

// The keystroke check is stored and asked again on every isTrusted().
AtSpiAccessibility::AtSpiAccessibility(std::function<bool()> keystrokesAvailable)
    : m_keystrokesAvailable(std::move(keystrokesAvailable))
{
}

// Only the private connection this object opened is closed; the session bus is left alone.
AtSpiAccessibility::~AtSpiAccessibility()
{
    if (!m_connectionName.isEmpty())
        QDBusConnection::disconnectFromBus(m_connectionName);
}

// Asked on the session bus, not the accessibility bus. An error, a timeout or an empty reply reads
// as disabled.
bool AtSpiAccessibility::isEnabled()
{
    QDBusMessage message = QDBusMessage::createMethodCall(busService, busPath, propertiesInterface, QStringLiteral("Get"));
    message << statusInterface << QStringLiteral("IsEnabled");
    const QDBusMessage reply = QDBusConnection::sessionBus().call(message, QDBus::Block, int(callTimeout.count()));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    return unwrapped(reply.arguments().first()).toBool();
}

bool AtSpiAccessibility::isTrusted()
{
    // The keystroke check comes first, so when it fails no bus call is made.
    return m_keystrokesAvailable() && isEnabled();
}

bool AtSpiAccessibility::requestTrust()
{
    // IsEnabled is written only when it is off. The Set reply is ignored, and the answer comes
    // from asking again.
    if (!isEnabled()) {
        QDBusMessage message =
            QDBusMessage::createMethodCall(busService, busPath, propertiesInterface, QStringLiteral("Set"));
        message << statusInterface << QStringLiteral("IsEnabled") << QVariant::fromValue(QDBusVariant(true));
        QDBusConnection::sessionBus().call(message, QDBus::Block, int(callTimeout.count()));
    }
    return isTrusted();
}

// Reuses the named connection while it stays connected; otherwise it asks GetAddress again and
// opens a fresh connection.
std::optional<QDBusConnection> AtSpiAccessibility::bus()
{
    if (!m_connectionName.isEmpty()) {
        QDBusConnection existing(m_connectionName);
        if (existing.isConnected())
            return existing;
    }
    const QDBusMessage reply = QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall(busService, busPath, busService, QStringLiteral("GetAddress")), QDBus::Block,
        int(callTimeout.count()));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    const QString address = reply.arguments().first().toString();
    if (address.isEmpty())
        return std::nullopt;
    if (!m_connectionName.isEmpty())
        QDBusConnection::disconnectFromBus(m_connectionName);
    // The toolkit cache belongs to one connection, so a new connection starts it empty.
    m_toolkits.clear();
    m_connectionName = QStringLiteral("sorvane-accessibility-%1").arg(QDateTime::currentMSecsSinceEpoch());
    QDBusConnection connection = QDBusConnection::connectToBus(address, m_connectionName);
    // A connection that failed keeps its name in m_connectionName, so the next attempt disconnects
    // it before trying again.
    if (!connection.isConnected())
        return std::nullopt;
    return connection;
}

// Every element call goes through here. An element with no service or path, no bus, or an error
// reply (a timeout included) all give nothing.
std::optional<QDBusMessage> AtSpiAccessibility::call(const AccessibleElement &element, const QString &interface,
                                                     const QString &method, const QVariantList &arguments)
{
    if (element.service.isEmpty() || element.path.isEmpty())
        return std::nullopt;
    const auto connection = bus();
    if (!connection)
        return std::nullopt;
    QDBusMessage message = QDBusMessage::createMethodCall(element.service, element.path, interface, method);
    message.setArguments(arguments);
    const QDBusMessage reply = connection->call(message, QDBus::Block, int(callTimeout.count()));
    if (reply.type() != QDBusMessage::ReplyMessage)
        return std::nullopt;
    return reply;
}

std::optional<QVariant> AtSpiAccessibility::property(const AccessibleElement &element, const QString &interface,
                                                     const QString &name)
{
    const auto reply = call(element, propertiesInterface, QStringLiteral("Get"), {interface, name});
    if (!reply || reply->arguments().isEmpty())
        return std::nullopt;
    return unwrapped(reply->arguments().first());
}

// GetChildren answers an array of (bus name, object path) pairs with signature a(so); any other
// shape gives nothing. Children at the null path are skipped, so an empty list means the element
// answered but has no real children.
std::optional<QList<AccessibleElement>> AtSpiAccessibility::children(const AccessibleElement &element)
{
    const auto reply = call(element, accessibleInterface, QStringLiteral("GetChildren"));
    if (!reply || reply->arguments().isEmpty())
        return std::nullopt;
    const QVariant value = reply->arguments().first();
    if (!value.canConvert<QDBusArgument>())
        return std::nullopt;
    const QDBusArgument argument = value.value<QDBusArgument>();
    if (argument.currentSignature() != QLatin1String("a(so)"))
        return std::nullopt;
    QList<AccessibleElement> list;
    argument.beginArray();
    while (!argument.atEnd()) {
        AccessibleElement child;
        QDBusObjectPath path;
        argument.beginStructure();
        argument >> child.service >> path;
        argument.endStructure();
        child.path = path.path();
        if (child.path != nullPath)
            list.append(child);
    }
    argument.endArray();
    return list;
}

// The state set arrives as 32-bit words: the first fills the low half of the result and the second
// the high half. For example, words 2 and 1 give 2 + (1 << 32), and a missing word leaves its half
// zero. The reply may come as a raw D-Bus argument or as a ready list, so both forms are read.
std::optional<quint64> AtSpiAccessibility::states(const AccessibleElement &element)
{
    const auto reply = call(element, accessibleInterface, QStringLiteral("GetState"));
    if (!reply || reply->arguments().isEmpty())
        return std::nullopt;
    QList<uint> words;
    const QVariant value = reply->arguments().first();
    if (value.canConvert<QDBusArgument>()) {
        const QDBusArgument argument = value.value<QDBusArgument>();
        argument >> words;
    } else {
        words = value.value<QList<uint>>();
    }
    quint64 bits = 0;
    if (!words.isEmpty())
        bits |= words.at(0);
    if (words.size() > 1)
        bits |= quint64(words.at(1)) << 32;
    return bits;
}

// Asks the accessibility bus's daemon, not the element, which process owns the element's bus name;
// the path plays no part.
std::optional<qint64> AtSpiAccessibility::processId(const AccessibleElement &element)
{
    const auto connection = bus();
    if (!connection || element.service.isEmpty())
        return std::nullopt;
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixProcessID"));
    message << element.service;
    const QDBusMessage reply = connection->call(message, QDBus::Block, int(callTimeout.count()));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return qint64(reply.arguments().first().toUInt());
}

std::optional<uint> AtSpiAccessibility::role(const AccessibleElement &element)
{
    const auto reply = call(element, accessibleInterface, QStringLiteral("GetRole"));
    if (!reply || reply->arguments().isEmpty())
        return std::nullopt;
    return reply->arguments().first().toUInt();
}

// Parent is a property of type (so). A parent with an empty name, an empty path, the null path or
// another shape counts as none, which ends upward walks.
std::optional<AccessibleElement> AtSpiAccessibility::parent(const AccessibleElement &element)
{
    const auto value = property(element, accessibleInterface, QStringLiteral("Parent"));
    if (!value || !value->canConvert<QDBusArgument>())
        return std::nullopt;
    const QDBusArgument argument = value->value<QDBusArgument>();
    if (argument.currentSignature() != QLatin1String("(so)"))
        return std::nullopt;
    AccessibleElement parent;
    QDBusObjectPath path;
    argument.beginStructure();
    argument >> parent.service >> path;
    argument.endStructure();
    parent.path = path.path();
    if (parent.service.isEmpty() || parent.path.isEmpty() || parent.path == nullPath)
        return std::nullopt;
    return parent;
}

// Walks up at most ancestorLimit elements looking for `wanted`. It stops with false at an element
// that does not answer its role, at an application-role element, or after checking the registry
// root, so roles above the application never count. For example, an entry inside a terminal-role
// widget: step 0 finds the entry's own role, step 1 the parent's terminal role, which gives true.
bool AtSpiAccessibility::hasAncestorRole(const AccessibleElement &element, uint wanted, bool includingSelf)
{
    std::optional<AccessibleElement> current = includingSelf ? std::optional(element) : parent(element);
    for (int step = 0; current && step < ancestorLimit; ++step) {
        const auto found = role(*current);
        if (!found || *found == applicationRole)
            return false;
        if (*found == wanted)
            return true;
        if (current->path == rootPath)
            return false;
        current = parent(*current);
    }
    return false;
}

// Both checks include the element itself, so a focused terminal widget counts as a terminal.
bool AtSpiAccessibility::isTerminal(const AccessibleElement &element)
{
    return hasAncestorRole(element, terminalRole, true);
}

bool AtSpiAccessibility::isInWebDocument(const AccessibleElement &element)
{
    return hasAncestorRole(element, webDocumentRole, true);
}

// A service that does not answer is cached with an empty name, so it is not asked again until
// bus() opens a new connection.
QString AtSpiAccessibility::toolkitOf(const QString &service)
{
    auto it = m_toolkits.constFind(service);
    if (it != m_toolkits.constEnd())
        return *it;
    const auto name = property({service, rootPath}, applicationInterface, QStringLiteral("ToolkitName"));
    const QString toolkit = name ? name->toString() : QString();
    m_toolkits.insert(service, toolkit);
    return toolkit;
}

// The applications are the registry root's children; the first one whose process is
// frontmostProcessId goes to the head of the list. Applications whose process id cannot be read
// are skipped.
std::optional<AccessibleElement> AtSpiAccessibility::focusedElement(qint64 frontmostProcessId)
{
    const auto applications = children({QStringLiteral("org.a11y.atspi.Registry"), rootPath});
    if (!applications)
        return std::nullopt;
    // The application in front first; the others only through a window that is active.
    const qint64 ownProcess = QCoreApplication::applicationPid();
    QList<AccessibleElement> ordered;
    std::optional<AccessibleElement> front;
    for (const AccessibleElement &application : *applications) {
        const auto pid = processId(application);
        if (!pid || *pid == ownProcess)
            continue; // we cannot answer our own calls while we wait for them
        if (*pid == frontmostProcessId && !front)
            front = application;
        else
            ordered.append(application);
    }
    if (front)
        ordered.prepend(*front);

    // One limit for the whole search, across every window it looks into.
    FocusSearchLimit limit(focusSearchTime, focusSearchElements);
    const AccessibleTreeReader tree{[this](const AccessibleElement &element) { return states(element); },
                                    [this](const AccessibleElement &element) { return children(element); }};
    // Within each application only active windows are searched. For the front application, its
    // showing but inactive windows are also searched, after its active ones fail. Once the shared
    // limit is exhausted no further application is tried.
    for (const AccessibleElement &application : ordered) {
        const auto windows = children(application);
        if (!windows)
            continue;
        QList<AccessibleElement> showing;
        for (const AccessibleElement &window : *windows) {
            const auto bits = states(window);
            if (!bits)
                continue;
            if (atspistate::has(*bits, atspistate::active)) {
                if (auto found = searchFocusedElement(window, tree, limit))
                    return found;
            } else if (atspistate::has(*bits, atspistate::showing)) {
                showing.append(window);
            }
        }
        if (front && application == *front) {
            for (const AccessibleElement &window : showing)
                if (auto found = searchFocusedElement(window, tree, limit))
                    return found;
        }
        if (limit.isExhausted())
            break;
    }
    return std::nullopt;
}

// A reply to GetNSelections shows that the element has a text interface. With a selection, only
// selection 0 is read and its ends are put in order; with none, the caret offset gives an empty
// range. Offsets here are still in the element's own unit, and a negative start gives nothing.
std::optional<AtSpiAccessibility::NativeSelection> AtSpiAccessibility::nativeSelection(const AccessibleElement &element)
{
    const auto count = call(element, textInterface, QStringLiteral("GetNSelections"));
    if (!count || count->arguments().isEmpty())
        return std::nullopt; // no text interface
    NativeSelection selection;
    selection.count = count->arguments().first().toInt();
    if (selection.count > 0) {
        const auto range = call(element, textInterface, QStringLiteral("GetSelection"), {0});
        if (!range || range->arguments().size() < 2)
            return std::nullopt;
        selection.start = range->arguments().at(0).toLongLong();
        selection.end = range->arguments().at(1).toLongLong();
        if (selection.start > selection.end)
            std::swap(selection.start, selection.end);
    } else {
        const auto caret = property(element, textInterface, QStringLiteral("CaretOffset"));
        if (!caret)
            return std::nullopt;
        selection.start = selection.end = caret->toLongLong();
    }
    if (selection.start < 0)
        return std::nullopt;
    return selection;
}

// Whole text, CharacterCount (-1 when unanswered) and the service's toolkit name all go to
// detectTextOffsetUnit, which picks the unit the element's offsets use.
std::optional<std::pair<QString, TextOffsetUnit>> AtSpiAccessibility::textAndUnit(const AccessibleElement &element)
{
    const auto text = value(element);
    if (!text)
        return std::nullopt;
    const auto count = property(element, textInterface, QStringLiteral("CharacterCount"));
    const TextOffsetUnit unit = detectTextOffsetUnit(*text, count ? count->toLongLong() : -1, toolkitOf(element.service));
    return std::pair{*text, unit};
}

// Both ends are converted through the same text and unit; the length is their difference, zero for
// a caret.
std::optional<TextRange> AtSpiAccessibility::selectedRange(const AccessibleElement &element)
{
    const auto selection = nativeSelection(element);
    if (!selection)
        return std::nullopt;
    const auto text = textAndUnit(element);
    if (!text)
        return std::nullopt;
    const qint64 start = toUtf16Offset(text->first, selection->start, text->second);
    const qint64 end = toUtf16Offset(text->first, selection->end, text->second);
    return TextRange{start, end - start};
}

std::optional<QString> AtSpiAccessibility::selectedText(const AccessibleElement &element)
{
    // A text element that holds no selection says so, whether or not it tells its caret.
    const auto count = call(element, textInterface, QStringLiteral("GetNSelections"));
    if (!count || count->arguments().isEmpty())
        return std::nullopt; // no text interface
    if (count->arguments().first().toInt() <= 0)
        return QString();
    // Only the first selection's text is returned, and a selection with equal ends gives the empty
    // text without a GetText call.
    const auto selection = nativeSelection(element);
    if (!selection)
        return std::nullopt;
    if (selection->count == 0 || selection->start == selection->end)
        return QString();
    const auto reply = call(element, textInterface, QStringLiteral("GetText"),
                            {int(selection->start), int(selection->end)});
    if (!reply || reply->arguments().isEmpty())
        return std::nullopt;
    return reply->arguments().first().toString();
}

std::optional<QString> AtSpiAccessibility::value(const AccessibleElement &element)
{
    // GetText from 0 to -1 asks for the text up to its end; an element without a text interface
    // gives nothing.
    const auto reply = call(element, textInterface, QStringLiteral("GetText"), {0, -1});
    if (!reply || reply->arguments().isEmpty())
        return std::nullopt;
    return reply->arguments().first().toString();
}

// Converts the UTF-16 range back to the element's unit. An empty range removes every selection,
// last index first so that the indices still to go stay valid, and then places the caret there. A
// non-empty range replaces selection 0 when there is one and otherwise adds one. Success is the
// boolean the element answers to the final call; the replies to RemoveSelection are not checked.
bool AtSpiAccessibility::setSelectedRange(const AccessibleElement &element, TextRange range)
{
    if (range.location < 0 || range.length < 0)
        return false;
    const auto selection = nativeSelection(element);
    const auto text = textAndUnit(element);
    if (!selection || !text)
        return false;
    const int start = int(fromUtf16Offset(text->first, range.location, text->second));
    const int end = int(fromUtf16Offset(text->first, range.location + range.length, text->second));
    const auto succeeded = [](const std::optional<QDBusMessage> &reply) {
        return reply && !reply->arguments().isEmpty() && reply->arguments().first().toBool();
    };
    if (start == end) {
        for (int i = selection->count - 1; i >= 0; --i)
            call(element, textInterface, QStringLiteral("RemoveSelection"), {i});
        return succeeded(call(element, textInterface, QStringLiteral("SetCaretOffset"), {start}));
    }
    if (selection->count > 0)
        return succeeded(call(element, textInterface, QStringLiteral("SetSelection"), {0, start, end}));
    return succeeded(call(element, textInterface, QStringLiteral("AddSelection"), {start, end}));
}

} // namespace sorvane
