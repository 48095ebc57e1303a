// The state's operations that the screens call directly: the overlay click that leads
// to where an error is fixed, the permission requests, onboarding's speech model, the
// vocabulary, the prompt profiles and the removal of a speech model.
#include "TestAppState.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace sorvane;
using namespace sorvane::testing;
using namespace std::chrono_literals;

// Registers ErrorResolutionDestination with Qt's meta-type system, which QTest::addColumn and
// QFETCH need before they can carry it as a column of the data-driven overlay case.
Q_DECLARE_METATYPE(sorvane::ErrorResolutionDestination)

namespace {

// The shortcut the prompt profile case expects: option and control held, with the given key code
// and label, and every other field of KeyboardShortcutSetting left at its default.
KeyboardShortcutSetting altControl(quint32 keyCode, const char *label)
{
    KeyboardShortcutSetting shortcut;
    shortcut.keyCode = keyCode;
    shortcut.keyLabel = QString::fromLatin1(label);
    shortcut.option = true;
    shortcut.control = true;
    return shortcut;
}

// Joins the catalogue's file name for the model to the fake state's models folder; find's result
// is dereferenced unchecked, so the id must name a model in the catalogue.
QString speechModelFile(const TestAppState &t, const QString &id)
{
    return QDir(t.modelsFolder()).filePath(SpeechModel::find(id)->fileName);
}

} // namespace

class ScreenActionsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // One row per kind of destination; the last three columns are what the tap must leave
    // selected, and attention is the permission request counter, which only the permissions row
    // expects to reach 1.
    void overlayTapRoutes_data()
    {
        QTest::addColumn<ErrorResolutionDestination>("destination");
        QTest::addColumn<AppSection>("section");
        QTest::addColumn<SettingsArea>("area");
        QTest::addColumn<AgentWritingProvider>("provider");
        QTest::addColumn<int>("attention");

        QTest::newRow("key of Mistral") << ErrorResolutionDestination::apiKeys(AgentWritingProvider::Mistral)
                                        << AppSection::Settings << SettingsArea::Account << AgentWritingProvider::Mistral << 0;
        QTest::newRow("speech models") << ErrorResolutionDestination::dictationModels() << AppSection::Models
                                       << SettingsArea::Shortcuts << AgentWritingProvider::OpenAI << 0;
        QTest::newRow("writing models") << ErrorResolutionDestination::commandModels() << AppSection::Models
                                        << SettingsArea::Shortcuts << AgentWritingProvider::OpenAI << 0;
        QTest::newRow("Command settings") << ErrorResolutionDestination::commandSettings() << AppSection::Settings
                                          << SettingsArea::Behaviour << AgentWritingProvider::OpenAI << 0;
        QTest::newRow("permissions") << ErrorResolutionDestination::permissions() << AppSection::Settings
                                     << SettingsArea::Account << AgentWritingProvider::OpenAI << 1;
    }
    // An error status with a resolution and a pending overlay hide is set up, then tapped: the tap
    // must route the screens, raise the window, cancel the hide and take the overlay down, while
    // the resolution itself survives.
    void overlayTapRoutes()
    {
        QFETCH(ErrorResolutionDestination, destination);
        QFETCH(AppSection, section);
        QFETCH(SettingsArea, area);
        QFETCH(AgentWritingProvider, provider);
        QFETCH(int, attention);

        TestAppState t;
        AppState &state = t.build();
        state.setStatus(CaptureStatus::error(QStringLiteral("Something to fix.")));
        state.setErrorResolution(ErrorResolution(QStringLiteral("Something to fix."), destination));
        // Gives the tap a pending hide to cancel; without it the check that nothing is pending
        // afterwards would pass whatever the tap did.
        state.scheduleAgentOverlayHide(3.0);
        // Drops the window calls made while building, so a "raise" found afterwards can only come
        // from the tap.
        t.windows.calls.clear();

        state.handleOverlayTap();
        QCOMPARE(state.selectedSection(), section);
        QCOMPARE(state.selectedSettingsArea(), area);
        QCOMPARE(state.selectedAPIKeyProvider(), provider);
        QCOMPARE(state.permissionAttentionRequest(), attention);
        QVERIFY(t.windows.calls.contains(QStringLiteral("raise")));
        QVERIFY(!state.isOverlayHidePending());
        QVERIFY(t.overlay && !t.overlay->presented);
        // The banner stays until it is dismissed or replaced.
        QVERIFY(state.errorResolution());
    }

    // A tap without an error status is ignored: the section stays Home, no window call is made and
    // the success status is not replaced.
    void overlayTapWithoutErrorDoesNothing()
    {
        TestAppState t;
        AppState &state = t.build();
        state.setStatus(CaptureStatus::success(QStringLiteral("done")));
        state.handleOverlayTap();
        QCOMPARE(state.selectedSection(), AppSection::Home);
        QVERIFY(t.windows.calls.isEmpty());
        QCOMPARE(state.status().kind(), CaptureStatus::Kind::Success);
    }

    // Tapping a permission error resets the status to Idle, clears the attention flag, counts one
    // request and opens the Account area; only a new message lets a later tap count again.
    void overlayTapOnPermissionMessageEndsIt()
    {
        TestAppState t;
        AppState &state = t.build();
        state.showPermissionError(PermissionAttention::Microphone);
        QCOMPARE(state.status().kind(), CaptureStatus::Kind::Error);
        state.handleOverlayTap();
        QCOMPARE(state.status().kind(), CaptureStatus::Kind::Idle);
        QVERIFY(!state.permissionAttention());
        QCOMPARE(state.permissionAttentionRequest(), 1);
        QCOMPARE(state.selectedSettingsArea(), SettingsArea::Account);
        // The overlay no longer shows the message: a click does nothing more.
        state.handleOverlayTap();
        QCOMPARE(state.permissionAttentionRequest(), 1);
        // Each message clicked asks again; the counter only grows.
        state.showPermissionError(PermissionAttention::Microphone);
        state.handleOverlayTap();
        QCOMPARE(state.permissionAttentionRequest(), 2);
    }

    // Both permissions start denied and the fake does not grant on request, so each request falls
    // back to opening a link: the microphone's at once, the screen recording's only after 400 ms
    // on the fake timers.
    void permissionRequests()
    {
        TestAppState t;
        t.permissions.microphone = false;
        t.permissions.screenRecording = false;
        AppState &state = t.build();

        state.requestMicrophone();
        QVERIFY(!state.microphoneGranted());
        QCOMPARE(t.links.opened.size(), 1);

        state.requestScreenRecording();
        QVERIFY(!state.screenRecordingGranted());
        QCOMPARE(t.links.opened.size(), 1);
        // At 399 ms the second link has not opened; one more millisecond reaches 400 ms and it
        // does.
        t.timers.advance(399ms);
        QCOMPARE(t.links.opened.size(), 1);
        t.timers.advance(1ms);
        QCOMPARE(t.links.opened.size(), 2);

        // Once the fake grants what is asked, both requests succeed at once and no link opens, not
        // even after a full second has passed for the delayed one.
        t.permissions.grantOnRequest = true;
        state.requestMicrophone();
        state.requestScreenRecording();
        QVERIFY(state.microphoneGranted());
        QVERIFY(state.screenRecordingGranted());
        t.timers.advance(1s);
        QCOMPARE(t.links.opened.size(), 2);
    }

    // The swift file is placed before build, so the model is already present: preparing it leaves
    // no pending preferred model and no download error, and completing onboarding selects it and
    // returns from Models to Home.
    void onboardingWithPresentModel()
    {
        TestAppState t;
        t.placeSpeechModelFile(QStringLiteral("swift"));
        AppState &state = t.build();
        state.setSelectedSection(AppSection::Models);

        state.prepareSpeechModelForOnboarding(*SpeechModel::find(QStringLiteral("swift")));
        QVERIFY(!state.pendingPreferredSpeechModelID());
        QVERIFY(!state.preferredSpeechModelDownloadError());

        state.completeOnboarding(*SpeechModel::find(QStringLiteral("swift")));
        QCOMPARE(state.selectedModelID(), QStringLiteral("swift"));
        QVERIFY(state.onboardingComplete());
        QCOMPARE(state.selectedSection(), AppSection::Home);
    }

    // Entries are trimmed and kept in sorted order, blank ones are dropped, and a word already
    // held in another letter case is refused; each change is saved to the settings under
    // "vocabulary".
    void vocabulary()
    {
        TestAppState t;
        AppState &state = t.build();
        state.addVocabulary(QStringLiteral("zeta"));
        state.addVocabulary(QStringLiteral("Alpha"));
        QCOMPARE(state.vocabulary(), (QStringList{QStringLiteral("Alpha"), QStringLiteral("zeta")}));

        state.addVocabulary(QStringLiteral("kubernetes"));
        // Trimmed, this is "Kubernetes", which differs from the stored "kubernetes" only in case
        // and is refused; the whitespace-only entry after it is refused as blank.
        state.addVocabulary(QStringLiteral("  Kubernetes\n"));
        state.addVocabulary(QStringLiteral(" \n "));
        QCOMPARE(state.vocabulary(), (QStringList{QStringLiteral("Alpha"), QStringLiteral("kubernetes"), QStringLiteral("zeta")}));

        // Removal is exact: no trimming, case counts.
        state.removeVocabulary(QStringLiteral("alpha"));
        // The trailing space keeps this from matching "zeta", so the list still holds three.
        state.removeVocabulary(QStringLiteral("zeta "));
        QCOMPARE(state.vocabulary().size(), 3);
        state.removeVocabulary(QStringLiteral("Alpha"));
        QCOMPARE(state.vocabulary(), (QStringList{QStringLiteral("kubernetes"), QStringLiteral("zeta")}));
        QCOMPARE(t.fakes.settings->stringListValue(QStringLiteral("vocabulary")), std::optional(state.vocabulary()));
    }

    // Each new profile is named "Profile N" from the count after adding, gets the first shortcut
    // not in use with option and control held, starts with an empty prompt and has its shortcut
    // registered as a hot key.
    void promptProfiles()
    {
        TestAppState t;
        AppState &state = t.build();
        state.addPromptProfile();
        state.addPromptProfile();
        auto profiles = state.agentSettings().promptProfiles;
        QCOMPARE(profiles.size(), 2);
        QCOMPARE(profiles[0].name, QStringLiteral("Profile 1"));
        QCOMPARE(profiles[0].shortcut, altControl(18, "1"));
        QCOMPARE(profiles[1].name, QStringLiteral("Profile 2"));
        QCOMPARE(profiles[1].shortcut, altControl(19, "2"));
        QVERIFY(profiles[0].prompt.isEmpty());
        // Each profile's shortcut is registered as 100 + its place.
        const auto registered = [&](quint32 id) {
            return std::any_of(t.fakes.hotKeys->registrations.begin(), t.fakes.hotKeys->registrations.end(),
                               [&](const auto &r) { return r.id == id; });
        };
        QVERIFY(registered(100) && registered(101));

        // Named by count, given the first free shortcut.
        state.removePromptProfile(profiles[0].id);
        // With the first profile removed, its shortcut is free: the new profile is appended, named
        // by the new count of two, so both are now called "Profile 2", and takes the freed key
        // code 18 labelled "1".
        state.addPromptProfile();
        profiles = state.agentSettings().promptProfiles;
        QCOMPARE(profiles.size(), 2);
        QCOMPARE(profiles[1].name, QStringLiteral("Profile 2"));
        QCOMPARE(profiles[1].shortcut, altControl(18, "1"));

        // Adds past the cap: the list stops at maximumPromptProfiles and the last profile kept has
        // key code 23 labelled "5".
        for (int i = 0; i < 5; ++i)
            state.addPromptProfile();
        QCOMPARE(state.agentSettings().promptProfiles.size(), AppState::maximumPromptProfiles);
        QCOMPARE(state.agentSettings().promptProfiles.last().shortcut, altControl(23, "5"));
    }

    // Only velocity is selected; removing it deletes its file and moves the selection to pocket,
    // the other model placed on disk.
    void removeModel()
    {
        TestAppState t;
        t.placeSpeechModelFile(QStringLiteral("pocket"));
        t.placeSpeechModelFile(QStringLiteral("velocity"));
        AppState &state = t.build();
        state.setSelectedModelID(QStringLiteral("velocity"));

        QVERIFY(state.removeModel(*SpeechModel::find(QStringLiteral("pocket"))).ok());
        QVERIFY(QFile::exists(speechModelFile(t, QStringLiteral("pocket"))));
        QCOMPARE(state.selectedModelID(), QStringLiteral("velocity"));

        QVERIFY(state.removeModel(*SpeechModel::find(QStringLiteral("velocity"))).ok());
        QVERIFY(!QFile::exists(speechModelFile(t, QStringLiteral("velocity"))));
        QCOMPARE(state.selectedModelID(), QStringLiteral("pocket"));
    }
};

QTEST_GUILESS_MAIN(ScreenActionsTest)
#include "tst_screen_actions.moc"
