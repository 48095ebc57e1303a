// The screens under the keyboard: every focusable control of the kit shows where the
// focus is once Tab brings it there (and not after a click), and the key-removal dialog
// of Settings › Account takes the keyboard as the model-removal dialog does.
#include "Kit/Fonts.h"
#include "QmlScene.h"
#include "TestAppState.h"

#include <QQuickItem>
#include <QTest>

using namespace sorvane;
using namespace sorvane::testing;
using sorvane::test::QmlScene;

namespace {

QQuickItem *child(QQuickItem *under, const QString &name)
{
    return under ? qobject_cast<QQuickItem *>(QmlScene::findObject(under, name)) : nullptr;
}

bool ringShown(QQuickItem *control)
{
    QQuickItem *ring = child(control, QStringLiteral("focusRing"));
    return ring && ring->isVisible();
}

} // namespace

class DepthScreensTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(Fonts::load()); }

    // Tab from a field before it brings the focus to the control, and its ring shows;
    // Shift+Tab takes both away again.
    void tabShowsWhereTheFocusIs_data()
    {
        QTest::addColumn<QByteArray>("control");
        QTest::newRow("primary button") << QByteArray("PrimaryButton { objectName: \"control\"; title: \"Continue\" }");
        QTest::newRow("quiet button") << QByteArray("QuietButton { objectName: \"control\"; title: \"Back\" }");
        QTest::newRow("switch") << QByteArray("KitSwitch { objectName: \"control\"; accessibleName: \"Play sounds\" }");
        QTest::newRow("picker") << QByteArray("KitPicker { objectName: \"control\"; model: [\"Left\", \"Right\"]; selectedIndex: 0 }");
        QTest::newRow("stepper") << QByteArray("KitStepper { objectName: \"control\"; from: 1; to: 9; current: 3 }");
    }
    void tabShowsWhereTheFocusIs()
    {
        QFETCH(QByteArray, control);
        QmlScene scene;
        QVERIFY2(scene.load("import QtQuick\nimport Sorvane\nColumn {\n padding: 12\n spacing: 12\n"
                            " TextInput { objectName: \"before\"; width: 80; height: 20; focus: true; activeFocusOnTab: true }\n "
                                + control + "\n}",
                            QSize(260, 140)),
                 scene.errors());
        QQuickItem *item = scene.find("control");
        QVERIFY(item);
        QTRY_VERIFY(scene.find("before")->hasActiveFocus());
        QVERIFY(!ringShown(item));
        QTest::keyClick(scene.window(), Qt::Key_Tab);
        QTRY_VERIFY(item->hasActiveFocus());
        QVERIFY(ringShown(item));
        QTest::keyClick(scene.window(), Qt::Key_Backtab);
        QTRY_VERIFY(scene.find("before")->hasActiveFocus());
        QVERIFY(!ringShown(item));
        // A click is no keyboard: no ring after it.
        item->forceActiveFocus(Qt::MouseFocusReason);
        QVERIFY(!ringShown(item));
    }

    // The Settings tabs, the shortcut recorder and the set-up's model rows, where they stand.
    void theScreensControlsShowTheirFocus_data()
    {
        QTest::addColumn<QByteArray>("screen");
        QTest::addColumn<QString>("control");
        QTest::newRow("settings tab") << QByteArray("SettingsView {}") << "tab_Behaviour";
        QTest::newRow("shortcut recorder") << QByteArray("SettingsView {}") << "recorderButton";
        QTest::newRow("set-up model row") << QByteArray("OnboardingModelsPage {}") << "onboardingRow_pocket";
    }
    void theScreensControlsShowTheirFocus()
    {
        QFETCH(QByteArray, screen);
        QFETCH(QString, control);
        TestAppState t;
        t.placeSpeechModelFile(QStringLiteral("pocket"));
        AppState &state = t.build();
        state.setOnboardingComplete(true);
        QmlScene scene(&state);
        QVERIFY2(scene.load("import Sorvane\n" + screen, QSize(908, 760)), scene.errors());
        QQuickItem *item = nullptr;
        QTRY_VERIFY((item = scene.find(control)));
        QVERIFY(!ringShown(item));
        item->forceActiveFocus(Qt::TabFocusReason);
        QTRY_VERIFY(item->hasActiveFocus());
        QVERIFY(ringShown(item));
        item->setFocus(false);
        scene.root()->forceActiveFocus();
        QTRY_VERIFY(!ringShown(item));
    }

    // "Remove key": the dialog takes the keyboard on its Cancel; Tab stays inside it and
    // shows where it is; Escape closes it and the key stays.
    void theKeyRemovalDialogTakesTheKeyboard()
    {
        TestAppState t;
        t.fakes.secretStore->items.insert({QStringLiteral("com.sorvane.local.openai-api"), QStringLiteral("OPENAI_API_KEY")},
                                          QByteArrayLiteral("sk-test-0123456789abcdef"));
        AppState &state = t.build();
        state.setOnboardingComplete(true);
        QTRY_VERIFY(state.cloudKeysLoaded());
        state.openAPIKeySettings(AgentWritingProvider::OpenAI);
        QmlScene scene(&state);
        QVERIFY2(scene.load("import Sorvane\nSettingsView {}", QSize(908, 760)), scene.errors());
        QQuickItem *remove = nullptr;
        QTRY_VERIFY((remove = child(scene.find("keyRow_OpenAI"), QStringLiteral("removeKey"))) && remove->isVisible());
        scene.click(remove);
        QObject *dialog = QmlScene::findObject(scene.root(), QStringLiteral("removalDialog"));
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->property("opened").toBool());
        auto *content = dialog->property("contentItem").value<QQuickItem *>();
        QQuickItem *cancel = child(content, QStringLiteral("cancelRemoval"));
        QQuickItem *confirm = child(content, QStringLiteral("confirmRemoval"));
        QTRY_VERIFY(cancel->hasActiveFocus());
        QVERIFY(ringShown(cancel));

        QTest::keyClick(scene.window(), Qt::Key_Tab);
        QTRY_VERIFY(confirm->hasActiveFocus());
        QVERIFY(ringShown(confirm));
        QVERIFY(!ringShown(cancel));
        QTest::keyClick(scene.window(), Qt::Key_Tab);
        QTRY_VERIFY(cancel->hasActiveFocus()); // round inside the dialog, never the page behind

        QTest::keyClick(scene.window(), Qt::Key_Escape);
        QTRY_VERIFY(!dialog->property("visible").toBool());
        QVERIFY(t.fakes.secretStore->items.contains(
            {QStringLiteral("com.sorvane.local.openai-api"), QStringLiteral("OPENAI_API_KEY")}));

        // Opened again, Space on Cancel closes it as well; Tab then Space removes.
        scene.click(remove);
        QTRY_VERIFY(dialog->property("opened").toBool());
        QTRY_VERIFY(cancel->hasActiveFocus());
        QTest::keyClick(scene.window(), Qt::Key_Space);
        QTRY_VERIFY(!dialog->property("visible").toBool());
        scene.click(remove);
        QTRY_VERIFY(dialog->property("opened").toBool());
        QTRY_VERIFY(cancel->hasActiveFocus());
        QTest::keyClick(scene.window(), Qt::Key_Tab);
        QTRY_VERIFY(confirm->hasActiveFocus());
        QTest::keyClick(scene.window(), Qt::Key_Space);
        QTRY_VERIFY(!t.fakes.secretStore->items.contains(
            {QStringLiteral("com.sorvane.local.openai-api"), QStringLiteral("OPENAI_API_KEY")}));
    }
};

QTEST_MAIN(DepthScreensTest)
#include "tst_depth_screens.moc"
