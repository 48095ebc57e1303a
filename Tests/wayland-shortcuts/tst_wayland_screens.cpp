// What the screens say of the shortcuts where the desktop holds the keys: Settings ›
// Shortcuts shows the desktop's keys and its settings with the portal, the command to
// bind (selectable, with "Copy") without it, and records only where Sorvane grabs keys
// itself; and the rules the screens bind to.
#include "Main/HomeAttentionModel.h"
#include "MainWindow/OnboardingRules.h"
#include "QmlScene.h"
#include "Services/Shell/HotKeyManager.h"
#include "Shell/ControlCommand.h"
#include "TestAppState.h"
#include "Kit/Fonts.h"
#include "Settings/SettingsAreaRules.h"

#include <QQuickItem>
#include <QTest>

using namespace sorvane;
using namespace sorvane::testing;
using sorvane::test::QmlScene;

namespace {

const QUuid profileId = QUuid::fromString(QStringLiteral("{0b6a8f4e-2c1d-4e5f-9a7b-3c2d1e0f9a8b}"));

} // namespace

class WaylandScreensTest : public QObject {
    Q_OBJECT

    struct Screen {
        TestAppState t;
        std::unique_ptr<QmlScene> scene;
        explicit Screen(HotKeyService service)
        {
            t.fakes.hotKeys->serviceValue = service;
            t.fakes.hotKeys->triggers.insert(HotKeyManager::ToggleId, QStringLiteral("Meta+D"));
        }
        bool show()
        {
            AppState &state = t.build();
            state.setOnboardingComplete(true);
            scene = std::make_unique<QmlScene>(&state);
            return scene->load("import Sorvane\nShortcutsArea { width: 900 }", QSize(900, 1400));
        }
        QQuickItem *in(const QString &recorder, const QString &part) const
        {
            QQuickItem *under = scene->find(recorder);
            return under ? qobject_cast<QQuickItem *>(QmlScene::findObject(under, part)) : nullptr;
        }
    };

private Q_SLOTS:
    void initTestCase() { QVERIFY(Fonts::load()); }

    void rules_data()
    {
        QTest::addColumn<int>("service");
        QTest::addColumn<bool>("records");
        QTest::addColumn<QStringList>("noteSays");
        QTest::newRow("X11: Sorvane grabs the keys") << int(HotKeyService::KeyGrab) << true << QStringList();
        QTest::newRow("the desktop's portal") << int(HotKeyService::DesktopPortal) << false
                                              << QStringList{QStringLiteral("keyboard settings")};
        QTest::newRow("the control command")
            << int(HotKeyService::ControlCommand) << false
            << QStringList{QStringLiteral("Bind it in your desktop\u2019s keyboard settings"),
                           QStringLiteral("bindsym --no-repeat"), QStringLiteral("bindsym --release"),
                           QStringLiteral("bindr"), QStringLiteral("GNOME")};
    }

    void rules()
    {
        QFETCH(int, service);
        QFETCH(bool, records);
        QFETCH(QStringList, noteSays);
        QCOMPARE(SettingsAreaRules::recordsShortcuts(service), records);
        const QString note = SettingsAreaRules::desktopShortcutsNote(service);
        QCOMPARE(note.isEmpty(), noteSays.isEmpty());
        for (const QString &part : std::as_const(noteSays))
            QVERIFY2(note.contains(part), qPrintable(note));
    }

    void requestsOfEachRecorder_data()
    {
        QTest::addColumn<QString>("recorder");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("toggle") << "toggle" << QStringList{"sorvane --toggle-dictation"};
        QTest::newRow("push-to-talk: press, then release")
            << "pushToTalk" << QStringList{"sorvane --push-to-talk-press", "sorvane --push-to-talk-release"};
        QTest::newRow("Command") << "agent" << QStringList{"sorvane --toggle-command"};
        QTest::newRow("with screenshot") << "agentScreenshot" << QStringList{"sorvane --toggle-command-screenshot"};
        QTest::newRow("cancel") << "cancel" << QStringList{"sorvane --cancel"};
        QTest::newRow("a profile, by its id (as the screens write it)")
            << QStringLiteral("profile:") + profileId.toString(QUuid::WithoutBraces).toUpper()
            << QStringList{QStringLiteral("sorvane --toggle-command-profile=") + profileId.toString(QUuid::WithoutBraces)};
        QTest::newRow("unknown") << "volume" << QStringList();
        QTest::newRow("a profile without an id") << "profile:" << QStringList();
    }

    void requestsOfEachRecorder()
    {
        QFETCH(QString, recorder);
        QFETCH(QStringList, lines);
        QStringList made;
        for (const ControlRequest &request : controlcommand::requestsForRecorder(recorder))
            made.append(controlcommand::commandLine(request));
        QCOMPARE(made, lines);
    }

    void programABindingNames_data()
    {
        QTest::addColumn<QString>("appImage");
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QString>("onPath");
        QTest::addColumn<QString>("program");
        QTest::newRow("installed on the PATH") << "" << "/usr/bin/sorvane" << "/usr/bin/sorvane" << "sorvane";
        QTest::newRow("a portable image") << "/home/u/Sorvane.AppImage" << "/tmp/.mount_x/usr/bin/sorvane"
                                          << "" << "/home/u/Sorvane.AppImage";
        QTest::newRow("another sorvane on the PATH") << "" << "/opt/sorvane/bin/sorvane" << "/usr/bin/sorvane"
                                                     << "/opt/sorvane/bin/sorvane";
        QTest::newRow("not on the PATH") << "" << "/home/u/build/bin/sorvane" << "" << "/home/u/build/bin/sorvane";
    }

    void programABindingNames()
    {
        QFETCH(QString, appImage);
        QFETCH(QString, executable);
        QFETCH(QString, onPath);
        QFETCH(QString, program);
        QCOMPARE(controlcommand::bindingProgram(appImage, executable, onPath), program);
    }

    // Nothing holds the keys: the reason is what to do, not "not available".
    void refusalsSayWhatToDo()
    {
        const QString bind = HotKeyManager::refusalReason(HotKeyError(HotKeyError::Kind::Unavailable));
        QCOMPARE(bind, QStringLiteral("Bind it in your desktop\u2019s keyboard settings"));
        QCOMPARE(OnboardingRules::shortcutRefusalNote(bind), bind);
        QCOMPARE(OnboardingRules::shortcutRefusalNote(QStringLiteral("In use by another program")),
                 QStringLiteral("Not available: in use by another program"));
        QCOMPARE(HotKeyManager::refusalReason(HotKeyError(HotKeyError::Kind::NotBound)),
                 QStringLiteral("Not bound by the desktop"));
    }

    void withoutThePortalTheCommandToBind()
    {
        Screen s(HotKeyService::ControlCommand);
        QVERIFY2(s.show(), s.scene->errors());
        QmlScene &scene = *s.scene;
        QVERIFY(scene.isShown(QStringLiteral("desktopShortcutsNote")));
        QVERIFY(!s.in(QStringLiteral("toggleRecorder"), QStringLiteral("recorderButton"))->isVisible());
        QVERIFY(!s.in(QStringLiteral("toggleRecorder"), QStringLiteral("desktopShortcut"))->isVisible());
        QQuickItem *command = s.in(QStringLiteral("toggleRecorder"), QStringLiteral("controlCommand"));
        QVERIFY(command && command->isVisible());
        QVERIFY(command->property("text").toString().endsWith(QLatin1String(" --toggle-dictation")));
        QCOMPARE(command->property("readOnly").toBool(), true);
        QCOMPARE(command->property("selectByMouse").toBool(), true);
        const QStringList pushToTalk =
            s.in(QStringLiteral("pushToTalkRecorder"), QStringLiteral("controlCommand"))->property("text").toString().split('\n');
        QCOMPARE(pushToTalk.size(), 2);
        QVERIFY(pushToTalk.at(0).endsWith(QLatin1String(" --push-to-talk-press")));
        QVERIFY(pushToTalk.at(1).endsWith(QLatin1String(" --push-to-talk-release")));
        // No refusal in the error colour under it: the command is what to do.
        QVERIFY(!s.in(QStringLiteral("toggleRecorder"), QStringLiteral("recorderHint"))->isVisible());

        QQuickItem *copy = s.in(QStringLiteral("cancelRecorder"), QStringLiteral("copyControlCommand"));
        QVERIFY(copy && copy->isVisible());
        QVERIFY(QMetaObject::invokeMethod(copy, "clicked"));
        QTRY_VERIFY(s.t.fakes.clipboard->text().value_or(QString()).endsWith(QLatin1String(" --cancel")));
    }

    void withThePortalTheDesktopsKeys()
    {
        Screen s(HotKeyService::DesktopPortal);
        QVERIFY2(s.show(), s.scene->errors());
        QVERIFY(!s.in(QStringLiteral("toggleRecorder"), QStringLiteral("recorderButton"))->isVisible());
        QVERIFY(!s.in(QStringLiteral("toggleRecorder"), QStringLiteral("controlCommandRow"))->isVisible());
        QCOMPARE(s.in(QStringLiteral("toggleRecorder"), QStringLiteral("desktopTrigger"))->property("text").toString(),
                 QStringLiteral("Meta+D"));
        QCOMPARE(s.in(QStringLiteral("agentRecorder"), QStringLiteral("desktopTrigger"))->property("text").toString(),
                 QStringLiteral("Not bound by the desktop"));
        // Cancel is held only while a recording runs.
        QCOMPARE(s.in(QStringLiteral("cancelRecorder"), QStringLiteral("desktopTrigger"))->property("text").toString(),
                 QStringLiteral("Esc while recording"));
        // The desktop reports other keys: the row follows.
        s.t.fakes.hotKeys->triggers.insert(HotKeyManager::AgentId, QStringLiteral("Meta+C"));
        Q_EMIT s.t.fakes.hotKeys->triggersChanged();
        QTRY_COMPARE(s.in(QStringLiteral("agentRecorder"), QStringLiteral("desktopTrigger"))->property("text").toString(),
                     QStringLiteral("Meta+C"));
        QQuickItem *open = s.in(QStringLiteral("toggleRecorder"), QStringLiteral("openDesktopSettings"));
        QVERIFY(QMetaObject::invokeMethod(open, "clicked"));
        QCOMPARE(s.t.links.opened, QList<SystemLinks::Page>{SystemLinks::Page::KeyboardShortcuts});
    }

    // Home names the keys the desktop reports, which the user may have changed there.
    void homeNamesTheDesktopsKeys()
    {
        TestAppState t;
        t.fakes.hotKeys->serviceValue = HotKeyService::DesktopPortal;
        AppState &state = t.build();
        HomeAttentionModel home;
        home.setState(&state);
        QCOMPARE(home.headline(), state.toggleShortcut().displayName());
        t.fakes.hotKeys->triggers.insert(HotKeyManager::ToggleId, QStringLiteral("Meta+D"));
        t.fakes.hotKeys->triggers.insert(HotKeyManager::AgentId, QStringLiteral("Meta+C"));
        Q_EMIT t.fakes.hotKeys->triggersChanged();
        QTRY_COMPARE(home.headline(), QStringLiteral("Meta+D"));
        QCOMPARE(home.commandShortcut(), QStringLiteral("Meta+C"));
    }

    void onX11TheRecorders()
    {
        Screen s(HotKeyService::KeyGrab);
        QVERIFY2(s.show(), s.scene->errors());
        QVERIFY(!s.scene->isShown(QStringLiteral("desktopShortcutsNote")));
        QVERIFY(s.in(QStringLiteral("toggleRecorder"), QStringLiteral("recorderButton"))->isVisible());
        QVERIFY(!s.in(QStringLiteral("toggleRecorder"), QStringLiteral("desktopShortcut"))->isVisible());
        QVERIFY(!s.in(QStringLiteral("toggleRecorder"), QStringLiteral("controlCommandRow"))->isVisible());
    }
};

QTEST_MAIN(WaylandScreensTest)
#include "tst_wayland_screens.moc"
