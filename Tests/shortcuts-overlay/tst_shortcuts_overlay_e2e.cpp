// The built program on the test desktop, with Cancel recorded on the Dictate keys and a
// notice pending about a history file that could not be read: the Shortcuts area says
// the clash under the Cancel recorder, and a click on the overlay while a recording
// runs leaves the user where they are and the recording going.
#include "../e2e/E2eTools.h"
#include "SpeechModelFiles.h"
#include "../models/AtSpiDriver.h"
#include "Dictation/SpeechModel.h"
#include "Platform/SettingsStore.h"
#include "Shared/AppPaths.h"
#include "Shared/KeyboardShortcutSetting.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace sorvane;
using namespace sorvane::testing;

namespace {

const QString transcript = QStringLiteral("Still listening after the click.");
const KeyboardShortcutSetting ctrlAltD{2, QStringLiteral("D"), false, true, true, false};
constexpr int wait = 30000;

quint64 activeWindow()
{
    const auto window = runTool(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")});
    return window ? window->trimmed().toULongLong() : 0;
}

bool pressDictate() { return runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+alt+d")}).has_value(); }

// The overlay's window while it is shown; 0 otherwise.
quint64 shownOverlay()
{
    const auto found = runTool(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                           QStringLiteral("--name"), QStringLiteral("^Sorvane overlay$")});
    return found ? found->split('\n').value(0).trimmed().toULongLong() : 0;
}

// A window's place on the screen.
std::optional<QRect> geometryOf(quint64 window)
{
    const auto shell = runTool(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"),
                                                           QString::number(window)});
    if (!shell)
        return std::nullopt;
    QHash<QByteArray, int> values;
    for (const QByteArray &line : shell->split('\n'))
        if (const int equals = line.indexOf('='); equals > 0)
            values.insert(line.left(equals), line.mid(equals + 1).toInt());
    return QRect(values.value("X"), values.value("Y"), values.value("WIDTH"), values.value("HEIGHT"));
}

} // namespace

class ShortcutsOverlayEndToEndTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<QProcess> sorvane;
    QByteArray output;
    AtSpiDriver accessibility;
    QString sink;

    QString configHome() const { return home->filePath(QStringLiteral("config")); }
    QString dataHome() const { return home->filePath(QStringLiteral("data")); }

    // Toggle in the target window, with a tone into the test microphone meanwhile; `during`
    // runs while it records.
    void dictate(const TargetWindow &target, const std::function<void()> &during = {})
    {
        QTRY_VERIFY_WITH_TIMEOUT(
            runTool(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QString::number(target.window)})
                && activeWindow() == target.window,
            wait);
        const QString tone = home->filePath(QStringLiteral("tone.wav"));
        QVERIFY(writeTone(tone));
        const int streamsBefore = recordingStreams();
        QVERIFY(streamsBefore >= 0);
        QVERIFY(pressDictate());
        QTRY_VERIFY_WITH_TIMEOUT(recordingStreams() > streamsBefore, wait);
        QTRY_VERIFY_WITH_TIMEOUT(shownOverlay() != 0, wait);
        if (during)
            during();
        QCOMPARE(QProcess::execute(QStringLiteral("paplay"), {QStringLiteral("--device=") + sink, tone}), 0);
        QVERIFY(pressDictate());
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!displayAndMicrophoneProvided())
            return;
        sink = qEnvironmentVariable("SORVANE_TEST_PULSE_SINK");
        for (const char *tool : {"xdotool", "sox", "paplay", "pactl"})
            QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty(), tool);
        // Allowed as the user would, so the paste this test waits for does not hang on
        // an earlier test having turned the accessibility bus on.
        QVERIFY(accessibilityBusOn());
        QVERIFY2(accessibility.connect(), "no accessibility bus in this session");
    }

    void init()
    {
        home = std::make_unique<QTemporaryDir>();
        QVERIFY(home->isValid());
        QDir().mkpath(configHome() + QStringLiteral("/Sorvane"));
        JsonFileSettingsStore settings(configHome() + QStringLiteral("/Sorvane/settings.json"));
        settings.setValue(QStringLiteral("onboardingComplete"), true);
        settings.setValue(QStringLiteral("selectedModelID"), QStringLiteral("pocket"));
        settings.setValue(QStringLiteral("completionSoundEnabled"), false);
        ctrlAltD.save(settings, QStringLiteral("toggleShortcut"));
        ctrlAltD.save(settings, QStringLiteral("cancelShortcut"));
        useDataHome(dataHome());
        const SpeechModel *model = SpeechModel::find(QStringLiteral("pocket"));
        QVERIFY(model);
        QVERIFY(writeFile(AppPaths::models() + QLatin1Char('/') + model->fileName, asSpeechModelFile()));
        // Set aside at the first save, with a notice that stays pending.
        QVERIFY(writeFile(AppPaths::history(), "{ not a history"));
    }

    void cleanup()
    {
        if (sorvane)
            stopProgram(*sorvane);
        sorvane.reset();
        runTool(QStringLiteral("xdotool"), {QStringLiteral("keyup"), QStringLiteral("ctrl+alt+d")});
    }

    void theCancelClashIsShownAndAClickOnTheRecordingOverlayChangesNothing()
    {
        sorvane = std::make_unique<QProcess>();
        QProcessEnvironment environment = sorvaneEnvironment(dataHome(), configHome(), transcript,
                                                             home->filePath(QStringLiteral("agent.log")));
        environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        sorvane->setProcessEnvironment(environment);
        sorvane->setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(sorvane.get(), &QProcess::readyRead, [this] { output += sorvane->readAll(); });
        sorvane->start(buildDirectory() + QStringLiteral("/bin/sorvane"), {});
        QVERIFY(sorvane->waitForStarted(10000));
        const auto app = accessibility.application(QStringLiteral("sorvane"), wait);
        QVERIFY2(app, output.constData());
        // A second start brings the main window forward; the user opens the settings.
        QProcess again;
        again.setProcessEnvironment(environment);
        again.start(buildDirectory() + QStringLiteral("/bin/sorvane"), {});
        QVERIFY(again.waitForFinished(20000));
        QVERIFY2(accessibility.clickButton(*app, QStringLiteral("Settings"), wait), output.constData());

        // The clash, under the Cancel recorder (the area's own line about it is further
        // down, out of sight).
        const auto recorder = accessibility.waitFor(*app, accessibility.named(QStringLiteral("Cancel shortcut")), wait);
        const auto note = accessibility.waitFor(*app, accessibility.named(QStringLiteral("Already used by Dictate")), wait);
        QVERIFY2(recorder && note, qPrintable(accessibility.dump(*app)));
        const auto recorderPlace = accessibility.extents(*recorder);
        const auto notePlace = accessibility.extents(*note);
        QVERIFY(recorderPlace && notePlace);
        QVERIFY2(notePlace->top() >= recorderPlace->bottom() && notePlace->top() - recorderPlace->bottom() < 20
                     && notePlace->right() >= recorderPlace->left() && notePlace->left() <= recorderPlace->right(),
                 "the note is not under the Cancel recorder");

        // A first Dictation into another window saves the history: the unreadable file is
        // set aside and its notice stays pending.
        TargetWindow target;
        QVERIFY2(target.start(), "the target window did not become active");
        dictate(target);
        QTRY_COMPARE_WITH_TIMEOUT(target.text.count(transcript), 1, wait);
        // The run has ended once its overlay is gone.
        QTRY_COMPARE_WITH_TIMEOUT(shownOverlay(), quint64(0), wait);
        QVERIFY(accessibility.clickButton(*app, QStringLiteral("Models"), wait));
        QVERIFY2(accessibility.waitFor(*app, [this](const AtSpiNode &node) {
            return accessibility.name(node) == QLatin1String("Why the last action failed")
                && accessibility.description(node).contains(QLatin1String("could not be read"));
        }, wait), qPrintable(accessibility.dump(*app)));
        // The user moves on to Home; the notice stays pending.
        QVERIFY(accessibility.clickButton(*app, QStringLiteral("Home"), wait));
        const auto selected = [&](const QString &section) {
            const auto row = accessibility.find(*app, accessibility.named(section));
            return row && accessibility.selected(*row);
        };
        QTRY_VERIFY_WITH_TIMEOUT(selected(QStringLiteral("Home")), wait);

        // The second: a click on the "Listening" pill midway.
        dictate(target, [&] {
            const quint64 overlay = shownOverlay();
            const auto place = geometryOf(overlay);
            QVERIFY(place && !place->isEmpty());
            QVERIFY(clickOnScreen(place->center(), 1));
        });
        // The recording went on to its end and was pasted where the user is: the click
        // neither led to the notice's screen nor stopped anything.
        QTRY_COMPARE_WITH_TIMEOUT(target.text.count(transcript), 2, wait);
        QCOMPARE(activeWindow(), target.window);
        QVERIFY(selected(QStringLiteral("Home")));
        QVERIFY(!selected(QStringLiteral("Models")));
    }
};

QTEST_MAIN(ShortcutsOverlayEndToEndTest)
#include "tst_shortcuts_overlay_e2e.moc"
