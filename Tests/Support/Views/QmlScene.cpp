/*
 * Hosts one QML component in a transparent QQuickWindow for tests. load or loadUrl builds the
 * component, and show() parents its root item into the window, sizes it and waits until it is
 * exposed, keeping any failure in m_errors. find, read and isShown look up parts by objectName
 * through findObject. settle waits for a drawn frame so that click acts on current geometry. Each
 * load replaces the previous root.
 */
#include "QmlScene.h"

#include "ViewsModule.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QSignalSpy>
#include <QTest>
#include <QtMath>

namespace sorvane::test {

QmlScene::QmlScene(QObject *appState)
{
    views::initialise();
    m_engine = std::make_unique<QQmlEngine>();
    views::prepareEngine(*m_engine);
    m_engine->rootContext()->setContextProperty(QStringLiteral("appState"), appState);
    m_window = std::make_unique<QQuickWindow>();
    m_window->setColor(Qt::transparent);
}

QmlScene::~QmlScene()
{
    // The root is tied to the window only as a visual parent, so it is deleted here, before the
    // window and the engine that created it.
    delete m_root;
    m_window.reset();
    m_engine.reset();
}

void QmlScene::setContextProperty(const QString &name, QObject *object)
{
    m_engine->rootContext()->setContextProperty(name, object);
}

bool QmlScene::load(const QByteArray &qml, QSize size)
{
    QQmlComponent component(m_engine.get());
    // The qrc URL gives inline source a base, so relative URLs inside it resolve under qrc:/test/.
    component.setData(qml, QUrl(QStringLiteral("qrc:/test/Scene.qml")));
    return show(component, size);
}

bool QmlScene::loadUrl(const QUrl &url, QSize size)
{
    QQmlComponent component(m_engine.get(), url);
    return show(component, size);
}

bool QmlScene::show(QQmlComponent &component, QSize size)
{
    // The earlier root is destroyed first, so a failed load leaves root() null rather than stale.
    delete m_root;
    m_root = nullptr;
    m_errors.clear();
    QObject *created = component.create();
    if (!created) {
        m_errors = component.errorString().toUtf8();
        return false;
    }
    m_root = qobject_cast<QQuickItem *>(created);
    if (!m_root) {
        delete created;
        m_errors = "the component's root is not an item";
        return false;
    }
    m_root->setParentItem(m_window->contentItem());
    // QSize is empty when either side is zero or less. An implicit size of 120.3 by 0 gives 121 by
    // 0, which is still empty, so the explicit size is tried next; a root with neither ends at 1
    // by 1.
    if (size.isEmpty())
        size = QSize(qCeil(m_root->implicitWidth()), qCeil(m_root->implicitHeight()));
    if (size.isEmpty())
        size = QSize(qCeil(m_root->width()), qCeil(m_root->height()));
    size = size.expandedTo(QSize(1, 1));
    m_root->setSize(size);
    m_window->resize(size);
    m_window->show();
    if (!QTest::qWaitForWindowExposed(m_window.get(), 20000)) {
        m_errors = "the window was never shown";
        return false;
    }
    return true;
}

QObject *QmlScene::findObject(QObject *under, const QString &objectName)
{
    if (!under)
        return nullptr;
    if (under->objectName() == objectName)
        return under;
    // Object children are searched depth first, before visual children, and the first match in
    // that order wins.
    for (QObject *child : under->children()) {
        if (QObject *found = findObject(child, objectName))
            return found;
    }
    if (auto *item = qobject_cast<QQuickItem *>(under)) {
        for (QQuickItem *child : item->childItems()) {
            if (child->parent() == under)
                continue; // already searched as an object child
            if (QObject *found = findObject(child, objectName))
                return found;
        }
    }
    return nullptr;
}

QVariant QmlScene::read(const QString &objectName, const char *property) const
{
    QObject *object = find<QObject>(objectName);
    return object ? object->property(property) : QVariant();
}

bool QmlScene::isShown(const QString &objectName) const
{
    QQuickItem *item = find<QQuickItem>(objectName);
    if (!item)
        return false;
    for (; item; item = item->parentItem()) {
        if (!item->isVisible())
            return false;
    }
    return true;
}

QImage QmlScene::grab()
{
    return m_window->grabWindow();
}

void QmlScene::settle()
{
    // The spy is attached before update() so that the requested swap cannot be missed; after 5 s
    // without a frame the method returns anyway.
    QSignalSpy frame(m_window.get(), &QQuickWindow::frameSwapped);
    m_window->update();
    frame.wait(5000);
}

void QmlScene::click(QQuickItem *item)
{
    settle();
    // Since the root sits in the window's content item, the centre mapped to scene coordinates is
    // also the position within the window.
    const QPoint at = item->mapToScene(item->boundingRect().center()).toPoint();
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, at);
}

} // namespace sorvane::test
