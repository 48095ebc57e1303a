/*
 * Shows agent results in two QML windows that are made on first use and share one QQmlEngine: a
 * fixed-size toast that never takes focus, and a normal conversation window. showResult picks a
 * screen from the active window's centre and places the toast. Each time the toast is mapped it
 * reapplies the X11 hints and the shape, then arms a single-shot hide timer that hovering holds
 * back. The toast's Open and Paste actions act on the conversation recorded by the last showResult
 * that found a screen. Closing the conversation window is caught by an event filter and reported
 * to the state.
 */
#include "AgentResultPanelController.h"

#include "AgentConversationViewModel.h"
#include "AgentPanelRules.h"
#include "State/AppState.h"
#include "Overlay/DesktopColorScheme.h"
#include "Overlay/OverlayX11.h"
#include "Shell/X11SelectionOwner.h"
#include "ViewsModule.h"

#include <QEvent>
#include <QPointer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QPainterPath>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>

namespace sorvane {

AgentResultPanelController::AgentResultPanelController(AppState &state, Options options)
    : m_state(state), m_options(std::move(options))
{
    // Single-shot, so each arming gives exactly one hide; stopping and starting it again gives the
    // full delay anew.
    m_hideTimer.setSingleShot(true);
    m_hideTimer.setInterval(m_options.toastHideDelay);
    connect(&m_hideTimer, &QTimer::timeout, this, &AgentResultPanelController::hideResult);
    connect(&state, &AppState::overlayAppearanceChanged, this, &AgentResultPanelController::appearanceChanged);
    // The paste need and the delivery abilities both feed toastOffersPaste and toastCopiedNote, so
    // a change in either makes the toast's bindings read them again.
    connect(&state, &AppState::agentResultNeedsPasteChanged, this, &AgentResultPanelController::toastActionsChanged);
    connect(state.delivery(), &DesktopDelivery::changed, this, &AgentResultPanelController::toastActionsChanged);
    // An empty function from the caller is replaced by the X11 query.
    if (!m_options.activeWindowCentre)
        m_options.activeWindowCentre = [] { return OverlayX11::activeWindowCentre(); };
    // Watches who owns the compositing-manager selection: when a compositor starts or stops, a
    // visible toast has its shape redone, masked without a compositor and unmasked with one.
    m_compositor = std::make_unique<X11SelectionOwner>(QByteArrayLiteral("_NET_WM_CM_S"));
    connect(m_compositor.get(), &X11SelectionOwner::ownerChanged, this, [this] {
        if (m_toast && m_toast->isVisible())
            applyToastShape();
    });
    if (!m_options.systemPrefersDark) {
        DesktopColorScheme &scheme = DesktopColorScheme::shared();
        connect(&scheme, &DesktopColorScheme::changed, this, &AgentResultPanelController::appearanceChanged);
        // Captured through a QPointer, so the function answers false instead of calling into a
        // destroyed scheme object.
        m_options.systemPrefersDark = [scheme = QPointer<DesktopColorScheme>(&scheme)] {
            return scheme && scheme->isDark();
        };
    }
}

AgentResultPanelController::AgentResultPanelController(AppState &state) : AgentResultPanelController(state, Options{})
{
}

AgentResultPanelController::~AgentResultPanelController()
{
    // The windows' items go before the engine and the models they bind to.
    m_toast.reset();
    // Reverse declaration order would also destroy these before m_engine and m_conversationModel;
    // the explicit resets keep that order even if the members are rearranged.
    m_conversation.reset();
}

bool AgentResultPanelController::toastOffersPaste() const
{
    const DesktopDelivery &delivery = *m_state.delivery();
    return m_state.agentResultNeedsPaste()
           && AgentPanelRules::offersPaste(delivery.keystrokesPaste(), delivery.clipboardWritable());
}

QString AgentResultPanelController::toastCopiedNote() const
{
    const DesktopDelivery &delivery = *m_state.delivery();
    // The paste key name is asked for the conversation the toast shows, which showResult records
    // before it emits toastActionsChanged.
    return AgentPanelRules::copiedNote(m_state.agentResultNeedsPaste(), delivery.keystrokesPaste(),
                                       delivery.clipboardWritable(), m_state.agentPasteKeyName(m_resultConversation));
}

std::function<std::unique_ptr<AgentResultPresenter>(AppState &)> AgentResultPanelController::factory()
{
    // Default Options, so the X11 query and the desktop colour scheme are used.
    return [](AppState &state) -> std::unique_ptr<AgentResultPresenter> {
        return std::make_unique<AgentResultPanelController>(state);
    };
}

QQmlEngine &AgentResultPanelController::engine()
{
    // Built when the first window is made. initialise runs before the engine exists, and the model
    // and the three context properties are set before any QML is created, so component bindings
    // find them at creation.
    if (!m_engine) {
        views::initialise();
        m_engine = std::make_unique<QQmlEngine>();
        views::prepareEngine(*m_engine);
        m_conversationModel = std::make_unique<AgentConversationViewModel>(m_state);
        m_engine->rootContext()->setContextProperty(QStringLiteral("appState"), &m_state);
        m_engine->rootContext()->setContextProperty(QStringLiteral("resultPanel"), this);
        m_engine->rootContext()->setContextProperty(QStringLiteral("conversationModel"), m_conversationModel.get());
    }
    return *m_engine;
}

std::unique_ptr<QQuickWindow> AgentResultPanelController::makeWindow(const char *qml, bool transparent)
{
    QQmlEngine &qmlEngine = engine();
    auto window = std::make_unique<QQuickWindow>();
    // The alpha buffer is requested on the format before the platform window exists; it is created
    // later by create() or show().
    if (transparent) {
        QSurfaceFormat format = window->format();
        format.setAlphaBufferSize(8);
        window->setFormat(format);
        window->setColor(Qt::transparent);
    }
    QQmlComponent component(&qmlEngine);
    // The type is wrapped in a one-line document: "AgentResultToast" becomes "import
    // Sorvane\nAgentResultToast {}\n". The qrc URL is the base for relative URLs and error
    // messages.
    component.setData(QByteArray("import Sorvane\n") + qml + " {}\n", QUrl(QStringLiteral("qrc:/sorvane/panels.qml")));
    QObject *object = component.create();
    auto *item = qobject_cast<QQuickItem *>(object);
    // On failure an empty window is still returned, so callers set flags and show it without a
    // null check; only the warning reports the error.
    if (!item) {
        qWarning("Command panel could not be made: %s", qPrintable(component.errorString()));
        delete object;
        return window;
    }
    // As the item's QObject parent, the window deletes it and findChild on the window reaches it
    // and its children, such as toastCard and followUpField.
    item->setParent(window.get());
    item->setParentItem(window->contentItem());
    item->setSize(window->size());
    QQuickItem *content = window->contentItem();
    // The item follows the content item's size; using the item as the connections' context drops
    // them when the item is destroyed.
    connect(content, &QQuickItem::widthChanged, item, [item, content] { item->setWidth(content->width()); });
    connect(content, &QQuickItem::heightChanged, item, [item, content] { item->setHeight(content->height()); });
    return window;
}

void AgentResultPanelController::ensureToast()
{
    if (m_toast)
        return;
    m_toast = makeWindow("AgentResultToast", true);
    m_toast->setObjectName(QStringLiteral("agentResultToastWindow"));
    // Like the overlay: above everything, out of the task bar, never focused.
    Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus;
    if (OverlayX11::bypassesWindowManager())
        flags |= Qt::BypassWindowManagerHint;
    m_toast->setFlags(flags);
    // Minimum and maximum equal the size, so the toast cannot be resized.
    m_toast->resize(AgentPanelRules::toastSize);
    m_toast->setMinimumSize(AgentPanelRules::toastSize);
    m_toast->setMaximumSize(AgentPanelRules::toastSize);
    connect(m_toast.get(), &QWindow::visibleChanged, this, &AgentResultPanelController::toastShownChanged);
}

void AgentResultPanelController::ensureConversationWindow()
{
    if (m_conversation)
        return;
    m_conversation = makeWindow("AgentConversationPanelView", false);
    m_conversation->setObjectName(QStringLiteral("agentConversationWindow"));
    m_conversation->setFlags(Qt::Window);
    m_conversation->setTitle(QString::fromUtf8(conversationTitle));
    m_conversation->resize(AgentPanelRules::conversationSize);
    m_conversation->setMinimumSize(AgentPanelRules::conversationMinimumSize);
    // Lets eventFilter see this window's Close events.
    m_conversation->installEventFilter(this);
}

QScreen *AgentResultPanelController::preferredScreen() const
{
    // geometries stays index-aligned with screens, so the index the rule returns selects the
    // QScreen.
    const QList<QScreen *> screens = QGuiApplication::screens();
    QList<QRect> geometries;
    for (QScreen *screen : screens)
        geometries.append(screen->geometry());
    // indexOf gives -1 when the primary screen is missing from the list; the rule receives that
    // value unchanged.
    const int primary = int(screens.indexOf(QGuiApplication::primaryScreen()));
    const std::optional<QPoint> centre = m_options.activeWindowCentre ? m_options.activeWindowCentre() : std::nullopt;
    const int index = AgentPanelRules::toastScreenIndex(geometries, primary, centre);
    return index >= 0 ? screens[index] : nullptr;
}

void AgentResultPanelController::showResult(const QUuid &conversationId)
{
    // Without a screen nothing is shown, and the conversation recorded earlier stays in place.
    QScreen *screen = preferredScreen();
    if (!screen)
        return;
    ensureToast();
    // Recorded before the signal, so toastCopiedNote and openResult already see the new
    // conversation.
    m_resultConversation = conversationId;
    Q_EMIT toastActionsChanged();
    m_toast->setScreen(screen);
    // Placed again on every call, even while visible, so a newer result follows the active
    // window's screen.
    m_toast->setPosition(AgentPanelRules::toastTopLeft(screen->availableGeometry(), m_toast->size()));
    if (!m_toast->isVisible()) {
        // The window manager forgets the hints when a window is unmapped.
        m_toast->create();
        OverlayX11::applyHints(*m_toast);
        applyToastShape();
        m_toast->setVisible(true);
    }
    if (OverlayX11::isAvailable())
        m_toast->raise();
    // Each result restarts the full delay. While the toast is hovered the timer stays off until
    // setToastHovered(false) starts it.
    m_hideTimer.stop();
    if (!m_toastHovered)
        m_hideTimer.start();
}

void AgentResultPanelController::applyToastShape()
{
    if (!m_toast || !OverlayX11::isAvailable())
        return;
    // With a compositor the transparent corners blend, so an empty region removes any earlier
    // mask.
    if (OverlayX11::compositorRunning()) {
        m_toast->setMask(QRegion());
        return;
    }
    // The toast's item belongs to the window (see makeWindow), its card to the item.
    const auto *card = m_toast->findChild<QQuickItem *>(QStringLiteral("toastCard"));
    if (!card)
        return;
    // A card without a radius property reads as 0, which gives a rectangular mask.
    const qreal radius = card->property("radius").toReal();
    QPainterPath path;
    // mapToScene gives the card's top-left in window coordinates, as setMask expects; the rounded
    // path is flattened to a polygon for QRegion.
    path.addRoundedRect(QRectF(card->mapToScene(QPointF(0, 0)), card->size()), radius, radius);
    m_toast->setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void AgentResultPanelController::hideResult()
{
    m_hideTimer.stop();
    if (m_toast)
        m_toast->hide();
    // Cleared so the next showResult arms the timer even if no pointer leave arrived;
    // m_resultConversation is kept for a later Open.
    m_toastHovered = false;
}

void AgentResultPanelController::setToastHovered(bool hovered)
{
    // Repeated reports of the same state are ignored, so they cannot restart the delay.
    if (hovered == m_toastHovered)
        return;
    m_toastHovered = hovered;
    if (hovered)
        m_hideTimer.stop();
    else if (isToastShown())
        m_hideTimer.start();
}

bool AgentResultPanelController::isToastShown() const
{
    return m_toast && m_toast->isVisible();
}

void AgentResultPanelController::openResult()
{
    // The run that finished, not whatever is active by the time of the click.
    const std::optional<QUuid> id = m_resultConversation ? m_resultConversation : m_state.activeAgentConversationID();
    if (id)
        m_state.openAgentConversation(*id);
}

void AgentResultPanelController::pasteResult()
{
    m_state.pasteAgentResult();
}

bool AgentResultPanelController::usesDarkAppearance() const
{
    const bool systemDark = m_options.systemPrefersDark && m_options.systemPrefersDark();
    return AgentPanelRules::usesDarkAppearance(m_state.overlayAppearance(), systemDark);
}

bool AgentResultPanelController::isConversationPanelVisible() const
{
    return m_conversation && m_conversation->isVisible();
}

void AgentResultPanelController::centreConversationPanel()
{
    // The window is made even when no screen is found; it then keeps its current position.
    ensureConversationWindow();
    QScreen *screen = preferredScreen();
    if (!screen)
        return;
    m_conversation->setScreen(screen);
    m_conversation->setPosition(AgentPanelRules::centredTopLeft(screen->availableGeometry(), m_conversation->size()));
}

void AgentResultPanelController::presentConversationPanel()
{
    ensureConversationWindow();
    // Only the minimized bit is cleared, so a maximized state is kept.
    if (m_conversation->windowStates() & Qt::WindowMinimized)
        m_conversation->setWindowStates(m_conversation->windowStates() & ~Qt::WindowMinimized);
    m_conversation->show();
    m_conversation->raise();
    m_conversation->requestActivate();
    // Each opening starts in the composer, ready for a typed follow-up.
    if (auto *field = m_conversation->findChild<QQuickItem *>(QStringLiteral("followUpField")))
        field->forceActiveFocus(Qt::ActiveWindowFocusReason);
}

bool AgentResultPanelController::eventFilter(QObject *watched, QEvent *event)
{
    // Closing by any means (the close button, the window manager, Alt+F4) comes here;
    // hiding for other reasons does not.
    if (watched == m_conversation.get() && event->type() == QEvent::Close)
        m_state.setAgentPanelVisible(false);
    // The base call does not consume the event, so the close still goes ahead; the filter only
    // observes it.
    return QObject::eventFilter(watched, event);
}

} // namespace sorvane
