/*
 * Drives the Settings view through its tab buttons and reads the scroll position of one shared
 * scroller as the areas change. The window is kept short so every area scrolls. The test leaves
 * Shortcuts at its end and Behaviour at 80, then visits Account. It expects a newly opened area to
 * start at 0 and each revisited area to return to the place it was left.
 */
#include "Kit/Fonts.h"
#include "QmlScene.h"
#include "TestAppState.h"

#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

using namespace sorvane;
using namespace sorvane::testing;
using sorvane::test::QmlScene;

// Each Settings area opens at its top, or where the user left that same area.
class SettingsScrollPlacesTest : public QObject {
    Q_OBJECT

    static void clickTab(QmlScene &scene, const char *area)
    {
        QQuickItem *tab = scene.find(QStringLiteral("tab_") + QLatin1String(area));
        QVERIFY(tab);
        // Forcing an update and waiting up to 5000 ms for a swapped frame lets the current layout
        // reach the screen before the click. The tab's mapped centre then matches what is drawn.
        QSignalSpy frame(scene.window(), &QQuickWindow::frameSwapped);
        scene.window()->update();
        frame.wait(5000);
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, tab->mapToScene(tab->boundingRect().center()).toPoint());
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(Fonts::load()); }

    void eachAreaKeepsItsOwnPlace()
    {
        TestAppState t;
        t.build().setOnboardingComplete(true);
        QmlScene scene(&t.state());
        // Short enough that every area scrolls.
        QVERIFY2(scene.load("import Sorvane\nSettingsView {}", QSize(908, 420)), scene.errors());
        QQuickItem *scroller = scene.find("settingsScroller");
        QVERIFY(scroller);
        const auto contentY = [scroller] { return scroller->property("contentY").toReal(); };
        const auto bottom = [scroller] {
            // Largest reachable contentY, clamped to 0 when the content is shorter than the view.
            return std::max(0.0, scroller->property("contentHeight").toReal() - scroller->height());
        };
        const auto showsArea = [&scene](const char *name) { return scene.find(QLatin1String(name)) != nullptr; };

        // More than 100 pixels of scroll, so the remembered Shortcuts place is clearly distinct
        // from the top.
        QTRY_VERIFY(showsArea("shortcutsArea") && bottom() > 100);
        const qreal shortcutsPlace = bottom();
        scroller->setProperty("contentY", shortcutsPlace);

        clickTab(scene, "Behaviour");
        QTRY_VERIFY(showsArea("behaviourArea"));
        // Compared at once rather than polled: a new area is already at its top when it appears.
        QCOMPARE(contentY(), 0.0);
        QTRY_VERIFY(bottom() > 80);
        scroller->setProperty("contentY", 80.0);

        clickTab(scene, "Account");
        QTRY_VERIFY(showsArea("accountArea"));
        QCOMPARE(contentY(), 0.0);

        clickTab(scene, "Shortcuts");
        QTRY_VERIFY(showsArea("shortcutsArea"));
        // Polled, because the saved place can be restored only after the area's content has grown
        // tall enough.
        QTRY_COMPARE(contentY(), shortcutsPlace);
        clickTab(scene, "Behaviour");
        QTRY_COMPARE(contentY(), 80.0);
    }
};

QTEST_MAIN(SettingsScrollPlacesTest)
#include "tst_settings_scroll_places.moc"
