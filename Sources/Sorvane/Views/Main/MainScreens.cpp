/*
 * Exposes the core's layout, home-screen, vocabulary and history helpers to QML as static
 * functions. QML values such as QVariant and string ids are turned into the core's types, and
 * results come back as strings, maps and booleans. Three functions act on an AppState passed in by
 * the caller: copying through its clipboard, and deleting history records or conversations. No
 * function keeps anything between calls.
 */
#include "MainScreens.h"

#include "State/AppState.h"
#include "BuildConfig.h"
#include "MainWindow/HistoryEntry.h"
#include "MainWindow/HomeAttention.h"
#include "MainWindow/HomeFit.h"
#include "MainWindow/MainWindowLayout.h"
#include "MainWindow/Vocabulary.h"
#include "Shell/ControlCommand.h"
#include "Shell/SessionNotice.h"
#include "Platform/HotKeyBackend.h"
#include "Platform/SystemClipboard.h"
#include "Support/StoredJson.h"

#include <QDir>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>

namespace sorvane {

namespace {

// Both tests must pass, so a null variant of the right type counts as no model, the same as a
// value of another type.
std::optional<SpeechModel> speechModelOf(const QVariant &value)
{
    if (value.canConvert<SpeechModel>() && !value.isNull())
        return value.value<SpeechModel>();
    return std::nullopt;
}

} // namespace

QStringList MainScreens::sectionTitles()
{
    QStringList titles;
    // Titles come in the order allCases gives the sections.
    for (AppSection section : allCases<AppSection>())
        titles.append(toText(section));
    return titles;
}

int MainScreens::sidebarWidth(qreal windowWidth)
{
    return MainWindowLayout::sidebarWidth(windowWidth);
}

int MainScreens::screenMargin(qreal screenWidth)
{
    return MainWindowLayout::screenMargin(screenWidth);
}

QString MainScreens::versionString()
{
    return MainWindowLayout::versionString(QStringLiteral(SORVANE_VERSION));
}

bool MainScreens::showsMainShell(bool onboardingComplete)
{
    // The second argument is always false here, and only whether the chosen screen is MainShell is
    // returned.
    return MainWindowLayout::chooseRoot(onboardingComplete, false).screen == RootScreen::MainShell;
}

QVariantMap MainScreens::homeFit(qreal readiness, qreal headline, qreal statementRest, qreal needsYou,
                                 qreal needsYouMinimum, qreal metadata, qreal available)
{
    // The six heights are passed in the order HomeLayout::fit's input takes them; the map keys are
    // the names QML reads back.
    const HomeFit fit = HomeLayout::fit({readiness, headline, statementRest, needsYou, needsYouMinimum, metadata},
                                        available);
    return {{QStringLiteral("space"), fit.space},
            {QStringLiteral("margin"), fit.margin},
            {QStringLiteral("headlineScale"), fit.headlineScale},
            {QStringLiteral("needsYouHeight"), fit.needsYouHeight},
            {QStringLiteral("height"), fit.height}};
}

bool MainScreens::globalShortcutsAvailable()
{
    // True for every hot-key service but ControlCommand.
    return sessionHotKeyService() != HotKeyService::ControlCommand;
}

QString MainScreens::historyEmptyLine(const QString &search, const QString &toggleDisplayName,
                                      const QString &toggleRefusal)
{
    // The session's shortcut availability and the control-command binding for toggling dictation
    // are added here, so QML supplies only the search and shortcut texts.
    return sorvane::historyEmptyLine(search, toggleDisplayName, globalShortcutsAvailable(), toggleRefusal,
                                     controlcommand::bindingCommand({ShortcutAction::ToggleDictation, {}}));
}

QString MainScreens::weeklyMinutesLabel(int minutes)
{
    return HomeScreen::weeklyMinutesLabel(minutes);
}

QString MainScreens::dictationButtonTitle(const QVariant &status)
{
    // A status that holds no CaptureStatus yields a default-constructed one.
    return HomeScreen::dictationButtonTitle(status.value<CaptureStatus>().kind());
}

QString MainScreens::vocabularyBehaviourSentence(const QVariant &selectedModel)
{
    const auto model = speechModelOf(selectedModel);
    // The model is passed by address, or null when there is none; the pointer lives only for this
    // call.
    return Vocabulary::behaviourSentence(model ? &*model : nullptr);
}

bool MainScreens::canAddVocabularyTerm(const QString &fieldText)
{
    return Vocabulary::canAdd(fieldText);
}

QString MainScreens::selectedModelName(const QVariant &selectedModel)
{
    const auto model = speechModelOf(selectedModel);
    // "None" both for null and for a value that is not a SpeechModel.
    return model ? model->name : QStringLiteral("None");
}

void MainScreens::setLineSpacing(QQuickTextDocument *document, qreal extra)
{
    QTextDocument *text = document ? document->textDocument() : nullptr;
    if (!text)
        return;
    QTextBlockFormat format;
    // LineDistanceHeight adds `extra` to each line's natural height rather than fixing the height.
    format.setLineHeight(extra, QTextBlockFormat::LineDistanceHeight);
    for (QTextBlock block = text->begin(); block.isValid(); block = block.next()) {
        // Blocks that already carry this exact spacing are skipped, so a repeat call after a text
        // change rewrites only the blocks that lack it.
        if (block.blockFormat().lineHeight() == extra
            && block.blockFormat().lineHeightType() == QTextBlockFormat::LineDistanceHeight)
            continue;
        QTextCursor(block).mergeBlockFormat(format);
    }
}

void MainScreens::copyText(AppState *state, const QString &text)
{
    if (!state)
        return;
    SystemClipboard &clipboard = state->clipboard();
    clipboard.clear();
    clipboard.setText(text);
}

bool MainScreens::deleteHistoryEntry(AppState *state, const QString &entryId, bool isCommand)
{
    if (!state)
        return false;
    // An id that does not parse as a UUID deletes nothing and returns false.
    const auto id = storedjson::parseUuid(entryId);
    if (!id)
        return false;
    if (isCommand)
        return state->deleteAgentConversation(*id);
    HistoryStore &history = state->historyStore();
    const HistoryItem *item = history.records().find(*id);
    // An id no longer in the history returns false without touching the store.
    if (!item)
        return false;
    history.deleteItem(*item);
    return true;
}

bool MainScreens::historyEntryInUse(const QVariant &workingConversationID, const QString &entryId, bool isCommand)
{
    if (!isCommand)
        return false;
    const auto working = storedjson::parseUuid(workingConversationID.toString());
    // An unparsable working id, or an unparsable entry id, gives false, so a row counts as in use
    // only when both parse and are equal.
    return working && working == storedjson::parseUuid(entryId);
}

QString MainScreens::deleteButtonTooltip(bool inUse)
{
    return inUse ? QStringLiteral("Command is still working on this conversation.")
                 : QStringLiteral("Delete");
}

} // namespace sorvane
