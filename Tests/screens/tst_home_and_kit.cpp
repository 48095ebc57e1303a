// Home's Dictation button in view however much needs the user, and the kit's
// translucent colours drawn as light as the designs mean them.
#include "FakeShellControllers.h"
#include "Kit/Fonts.h"
#include "MainWindow/HomeFit.h"
#include "QmlScene.h"
#include "TestAppState.h"

#include <QQuickItem>
#include <QTest>

Q_DECLARE_METATYPE(sorvane::HomeHeights)
Q_DECLARE_METATYPE(sorvane::HomeFit)

using namespace sorvane;
using namespace sorvane::testing;
using sorvane::test::QmlScene;

namespace {

// Readiness, the shortcut's line, the promise, four items (their label and first item
// alone), the facts row.
const HomeHeights fourItems{14, 126, 48, 360, 111, 52};
const HomeHeights nothingNeeded{14, 126, 48, 0, 0, 52};

} // namespace

class HomeAndKitTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(Fonts::load()); }

    void homeGivesWayInItsOrder_data()
    {
        QTest::addColumn<HomeHeights>("heights");
        QTest::addColumn<qreal>("available");
        QTest::addColumn<HomeFit>("expected");
        // At their own sizes the four items need 864.
        QTest::newRow("room to spare") << fourItems << 900.0 << HomeFit{40, 72, 1, 360, 864};
        QTest::newRow("the spaces give way first") << fourItems << 834.0 << HomeFit{30, 72, 1, 360, 834};
        QTest::newRow("then the margins") << fourItems << 772.0 << HomeFit{16, 62, 1, 360, 772};
        QTest::newRow("then the shortcut's line") << fourItems << 650.0 << HomeFit{16, 32, 1 - 62.0 / 126, 360, 650};
        QTest::newRow("then the list scrolls") << fourItems << 500.0 << HomeFit{16, 32, 0.5, 211, 500};
        QTest::newRow("the first item stays whole") << fourItems << 300.0 << HomeFit{16, 32, 0.5, 111, 400};
        QTest::newRow("nothing needed: two spaces") << nothingNeeded << 400.0 << HomeFit{16, 64, 1, 0, 400};
    }
    void homeGivesWayInItsOrder()
    {
        QFETCH(HomeHeights, heights);
        QFETCH(qreal, available);
        QFETCH(HomeFit, expected);
        const HomeFit fit = HomeLayout::fit(heights, available);
        QCOMPARE(fit.space, expected.space);
        QCOMPARE(fit.margin, expected.margin);
        QCOMPARE(fit.headlineScale, expected.headlineScale);
        QCOMPARE(fit.needsYouHeight, expected.needsYouHeight);
        QCOMPARE(fit.height, expected.height);
    }

    // Every kind of item at once: the Dictation button is in view without scrolling, at the
    // default size with every item whole, at the smallest size too.
    void theDictationButtonStaysInView_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("everyItemWhole");
        // The main window's default and smallest sizes, less the menu bar.
        QTest::newRow("default size") << QSize(1160, 670) << true;
        QTest::newRow("half a screen") << QSize(960, 630) << false;
    }
    void theDictationButtonStaysInView()
    {
        QFETCH(QSize, size);
        QFETCH(bool, everyItemWhole);
        TestAppState t;
        t.permissions.microphone = false;
        t.permissions.accessibility = false;
        AppState &state = t.build();
        state.setOnboardingComplete(true);
        AgentSettings settings = state.agentSettings();
        settings.writingProvider = AgentWritingProvider::Gemini;
        state.setAgentSettings(settings);
        FakeUpdates updater;
        QmlScene scene(&state);
        scene.setContextProperty("updater", &updater);
        QVERIFY2(scene.load("import Sorvane\nMainShell { updates: updater }", size), scene.errors());
        QTRY_VERIFY(scene.find("attention_cloud-key-gemini"));
        QCOMPARE(scene.read("homeView", "attention").value<QObject *>()->property("count").toInt(), 4);

        QQuickItem *view = scene.find("homeView");
        QQuickItem *button = scene.find("dictationButton");
        QCOMPARE(scene.read("homeScroller", "contentY").toReal(), 0.0);
        QTRY_VERIFY(button->mapRectToItem(view, button->boundingRect()).bottom() <= view->height());
        const QRectF placed = button->mapRectToItem(view, button->boundingRect());
        QVERIFY2(placed.top() >= 0 && placed.bottom() <= view->height(),
                 qPrintable(QStringLiteral("button from %1 to %2 in %3").arg(placed.top()).arg(placed.bottom())
                                .arg(view->height())));
        // The shortcut keeps at least half its size.
        QVERIFY(scene.read("homeView", "fit").toMap().value("headlineScale").toReal() >= 0.5);
        if (everyItemWhole)
            QVERIFY(!scene.read("needsYouScroller", "interactive").toBool());
    }

    // The toolkit's primary (black at 0.85) and secondary (black at 0.5) are translucent: a
    // variant of them keeps that and applies its own opacity on top.
    void translucentColoursMultiplyTheirOpacity_data()
    {
        QTest::addColumn<QByteArray>("qml");
        QTest::addColumn<QString>("item");
        QTest::addColumn<QByteArray>("property");
        QTest::addColumn<QColor>("expected");
        QTest::newRow("inactive status dot") << QByteArray("StatusDot { active: false }") << QString() << QByteArray("fill")
                                             << QColor::fromRgbF(0, 0, 0, 0.5 * 0.34);
        QTest::newRow("unselected sidebar row") << QByteArray("SidebarSectionRow { title: \"History\" }")
                                                << "sectionTitle" << QByteArray("color")
                                                << QColor::fromRgbF(0, 0, 0, 0.85 * 0.72);
        QTest::newRow("disabled primary button")
            << QByteArray("PrimaryButton { title: \"Finish setup\"; disabled: true }") << "background"
            << QByteArray("fill") << QColor::fromRgbF(0, 0, 0, 0.85 * 0.07);
    }
    void translucentColoursMultiplyTheirOpacity()
    {
        QFETCH(QByteArray, qml);
        QFETCH(QString, item);
        QFETCH(QByteArray, property);
        QFETCH(QColor, expected);
        QmlScene scene;
        QVERIFY2(scene.load("import Sorvane\n" + qml), scene.errors());
        QObject *drawn = item.isEmpty() ? scene.root() : scene.find<QObject>(item);
        if (!drawn && item == QLatin1String("background"))
            drawn = scene.root()->property("background").value<QObject *>();
        QVERIFY(drawn);
        const QColor colour = drawn->property(property.constData()).value<QColor>();
        QCOMPARE(colour.rgb() & 0xffffff, expected.rgb() & 0xffffff);
        QVERIFY2(qAbs(colour.alphaF() - expected.alphaF()) < 0.005,
                 qPrintable(QStringLiteral("opacity %1, expected %2").arg(colour.alphaF()).arg(expected.alphaF())));
    }
};

QTEST_MAIN(HomeAndKitTest)
#include "tst_home_and_kit.moc"
