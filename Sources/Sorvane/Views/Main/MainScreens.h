#pragma once

#include "Dictation/DictationTypes.h"
#include "State/HistoryListModel.h"
#include "MainWindow/ImmediateActionGuard.h"
#include "MainWindow/TermListModel.h"

#include <QObject>
#include <QQuickTextDocument>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace sorvane {

class AppState;

// The texts and choices of the main window's screens, for QML: each is one of the
// tested functions of the core.
class MainScreens : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QStringList sectionTitles READ sectionTitles CONSTANT)
    Q_PROPERTY(QString versionString READ versionString CONSTANT)
    // The values of AppSection, in order, for the screens to compare and assign.
    Q_PROPERTY(int homeSection READ homeSection CONSTANT)
    Q_PROPERTY(int historySection READ historySection CONSTANT)
    Q_PROPERTY(int modelsSection READ modelsSection CONSTANT)
    Q_PROPERTY(int settingsSection READ settingsSection CONSTANT)

public:
    using QObject::QObject;

    static QStringList sectionTitles();
    static QString versionString();
    static int homeSection() { return int(AppSection::Home); }
    static int historySection() { return int(AppSection::History); }
    static int modelsSection() { return int(AppSection::Models); }
    static int settingsSection() { return int(AppSection::Settings); }

    Q_INVOKABLE static bool showsMainShell(bool onboardingComplete);
    Q_INVOKABLE static QString weeklyMinutesLabel(int minutes);
    // The sidebar's width and a section screen's side margins for the sizes they have
    // (MainWindowLayout).
    Q_INVOKABLE static int sidebarWidth(qreal windowWidth);
    Q_INVOKABLE static int screenMargin(qreal screenWidth);
    // Whether something holds the global shortcuts for the program in this session: its
    // own key grabs (X11) or the desktop's portal; not where the user binds the control command.
    Q_INVOKABLE static bool globalShortcutsAvailable();
    // `toggleRefusal` is AppState.shortcutRefusals["toggle"] (empty when it works).
    Q_INVOKABLE static QString historyEmptyLine(const QString &search, const QString &toggleDisplayName,
                                                const QString &toggleRefusal = {});
    // `status` is AppState.status (a CaptureStatus).
    Q_INVOKABLE static QString dictationButtonTitle(const QVariant &status);
    // `selectedModel` is AppState.selectedModel (a SpeechModel, or null).
    Q_INVOKABLE static QString vocabularyBehaviourSentence(const QVariant &selectedModel);
    Q_INVOKABLE static bool canAddVocabularyTerm(const QString &fieldText);
    // The "Model" fact of the home screen.
    Q_INVOKABLE static QString selectedModelName(const QVariant &selectedModel);
    // Home's column in `available` height, from its parts' own heights (HomeLayout::fit):
    // {space, margin, headlineScale, needsYouHeight, height}.
    Q_INVOKABLE static QVariantMap homeFit(qreal readiness, qreal headline, qreal statementRest, qreal needsYou,
                                           qreal needsYouMinimum, qreal metadata, qreal available);

    // Adds `extra` logical pixels between the lines of a text edit's document (Qt Quick's
    // TextEdit has no line-height of its own). Call again after the text changes.
    Q_INVOKABLE static void setLineSpacing(QQuickTextDocument *document, qreal extra);

    // Copies through the program's clipboard, so its change count sees the copy (a
    // pending clipboard restore then leaves it alone).
    Q_INVOKABLE static void copyText(sorvane::AppState *state, const QString &text);
    // Deletes a history row's record: a dictation from the history, a conversation
    // through the state (which deletes one that is in use once its Command has ended).
    // False when nothing was deleted now.
    Q_INVOKABLE static bool deleteHistoryEntry(sorvane::AppState *state, const QString &entryId, bool isCommand);
    // Whether a history row is the conversation a Command works on (the state's
    // agentWorkingConversationID); its delete button waits for the Command, and says why.
    Q_INVOKABLE static bool historyEntryInUse(const QVariant &workingConversationID, const QString &entryId, bool isCommand);
    Q_INVOKABLE static QString deleteButtonTooltip(bool inUse);
};

// The core's list models and helpers, as QML types of the module.
class HistoryListModelItem : public HistoryListModel {
    Q_OBJECT
    QML_NAMED_ELEMENT(HistoryListModel)
public:
    using HistoryListModel::HistoryListModel;
};

class TermListModelItem : public TermListModel {
    Q_OBJECT
    QML_NAMED_ELEMENT(TermListModel)
public:
    using TermListModel::TermListModel;
};

class ImmediateActionGuardItem : public ImmediateActionGuard {
    Q_OBJECT
    QML_NAMED_ELEMENT(ImmediateActionGuard)
public:
    using ImmediateActionGuard::ImmediateActionGuard;
};

} // namespace sorvane
