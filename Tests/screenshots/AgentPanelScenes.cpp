/*
 * Builds the screenshot scenes of the Command result toast and of the conversation window. Each
 * scene sets the fake keystroke and clipboard services first, then builds a PanelPicture over a
 * TestAppState. It exposes the state, the result panel controller and the conversation model to
 * QML as context properties and fills the conversation store or the result fields. Only then does
 * it load the QML. The returned shared pointer keeps the picture, and with it every object the QML
 * is bound to, alive while the caller holds it.
 */
#include "ScreenshotScenes.h"

#include "State/AppState.h"
#include "Panels/AgentConversationViewModel.h"
#include "Panels/AgentResultPanelController.h"
#include "TestAppState.h"

using namespace sorvane;
using namespace sorvane::test;
using namespace sorvane::testing;

namespace {

// A state over fakes with the panels' controller and the conversation window's model.
struct PanelPicture {
    // Declared before panel and model, so it is destroyed after them; both are built over the
    // state it owns.
    TestAppState t;
    std::unique_ptr<AgentResultPanelController> panel;
    std::unique_ptr<AgentConversationViewModel> model;

    AppState &state() { return t.state(); }
    // Returns a reference without checking the pointer, so it is only used after makePicture has
    // built the state.
    AgentConversationStore &store() { return *t.agentConversationStore; }
};

// `keystrokes`: a keystroke can paste on this desktop; `writable`: the clipboard takes text.
std::shared_ptr<PanelPicture> makePicture(QmlScene &scene, bool keystrokes = true, bool writable = true)
{
    // Held by a shared pointer so that the scene builders can return it as std::shared_ptr<void>
    // and keep it alive.
    auto picture = std::make_shared<PanelPicture>();
    // Both fakes are set before build(), so the state is created with them already in place.
    picture->t.fakes.keystrokes->available = keystrokes;
    picture->t.fakes.clipboard->writable = writable;
    AppState &state = picture->t.build();
    AgentResultPanelController::Options options;
    // The panel's dark-mode probe always answers false, so what it reads from the desktop cannot
    // change the picture.
    options.systemPrefersDark = [] { return false; };
    picture->panel = std::make_unique<AgentResultPanelController>(state, options);
    picture->model = std::make_unique<AgentConversationViewModel>(state);
    // Context properties are set here, before any load(), so the QML finds appState, resultPanel
    // and conversationModel when it is created.
    scene.setContextProperty(QStringLiteral("appState"), &state);
    scene.setContextProperty(QStringLiteral("resultPanel"), picture->panel.get());
    scene.setContextProperty(QStringLiteral("conversationModel"), picture->model.get());
    return picture;
}

// Builds one attachment with a fresh id and the current UTC time; only a SelectedText attachment
// gets body text, the others carry just their kind and display name.
AgentContextAttachment attachment(AgentAttachmentKind kind, const QString &name)
{
    AgentContextAttachment value;
    value.id = QUuid::createUuid();
    value.kind = kind;
    value.displayName = name;
    if (kind == AgentAttachmentKind::SelectedText)
        value.text = QStringLiteral("Hi team, the launch moves to Thursday.");
    value.createdAt = QDateTime::currentDateTimeUtc();
    return value;
}

// Opens a conversation with a prompt, one selected-text and one screenshot attachment and a target
// app name. It adds the assistant's reply only when answered is true, makes the conversation the
// active one and returns its id for later turns.
QUuid firstTurn(PanelPicture &picture, bool answered)
{
    const QUuid id = QUuid::createUuid();
    picture.store().createConversation(id, QStringLiteral("Make this announcement friendlier"),
                                       {attachment(AgentAttachmentKind::SelectedText, QStringLiteral("Selected text")),
                                        attachment(AgentAttachmentKind::Screenshot, QStringLiteral("Window screenshot"))},
                                       QStringLiteral("Text Editor"));
    if (answered)
        picture.store().addAssistantMessage(
            QStringLiteral("Hi everyone! Quick heads-up: we're moving the launch to Thursday so we can polish the "
                           "last details. Thanks for your patience, it'll be worth it."),
            id);
    picture.state().setActiveAgentConversationID(id);
    return id;
}

std::shared_ptr<void> toast(QmlScene &scene, bool dark, bool keystrokes = true)
{
    auto picture = makePicture(scene, keystrokes);
    picture->state().setOverlayAppearance(dark ? OverlayAppearance::Dark : OverlayAppearance::Light);
    picture->state().setAgentResultText(
        QStringLiteral("Hi everyone! Quick heads-up: we're moving the launch to Thursday so we can polish it."));
    // True for the dark picture and whenever keystrokes are unavailable. Worked through: light
    // with keystrokes gives false; dark gives true; copy-only (dark false, keystrokes false) gives
    // !false, so true.
    picture->state().setAgentResultNeedsPaste(dark || !keystrokes);
    // On a grey backdrop, so both cards show their edges.
    scene.load(R"(
import QtQuick
import Sorvane
Rectangle {
    color: "#8c9099"
    width: 374
    height: 140
    AgentResultToast { x: 12; y: 12 }
}
)");
    // The PanelPicture converts to shared_ptr<void>, keeping the controller and the model alive
    // while the toast is shown.
    return picture;
}

void loadWindow(QmlScene &scene)
{
    // The same 560 by 680 size is given to the QML root and to the scene, so the view fills the
    // picture exactly.
    scene.load("import Sorvane\nAgentConversationPanelView { width: 560; height: 680 }\n", QSize(560, 680));
}

// Each entry pairs a picture name with a builder. Every builder prepares the state before
// loadWindow, so the window's first frame already shows that state.
QList<ScreenshotScene> agentPanelScenes()
{
    QList<ScreenshotScene> scenes;
    scenes << ScreenshotScene{QStringLiteral("command-toast-light"), [](QmlScene &scene) { return toast(scene, false); }};
    scenes << ScreenshotScene{QStringLiteral("command-toast-dark"), [](QmlScene &scene) { return toast(scene, true); }};
    // No keystroke can paste on this desktop: the result waits on the clipboard.
    scenes << ScreenshotScene{QStringLiteral("command-toast-copy-only"),
                              [](QmlScene &scene) { return toast(scene, false, false); }};
    scenes << ScreenshotScene{QStringLiteral("command-conversation-copy-only"), [](QmlScene &scene) {
                                  // Keystrokes off and the clipboard writable: the answered turn
                                  // is copied before the window opens.
                                  auto picture = makePicture(scene, false);
                                  firstTurn(*picture, true);
                                  // Runs the model's copy action against the fake clipboard before
                                  // loading.
                                  picture->model->copyLatest();
                                  loadWindow(scene);
                                  return std::shared_ptr<void>(picture);
                              }};
    scenes << ScreenshotScene{QStringLiteral("command-conversation-no-clipboard"), [](QmlScene &scene) {
                                  // Keystrokes available, but the fake clipboard does not take
                                  // text.
                                  auto picture = makePicture(scene, true, false);
                                  firstTurn(*picture, true);
                                  loadWindow(scene);
                                  return std::shared_ptr<void>(picture);
                              }};
    // A conversation with a prompt, no attachments and no reply.
    scenes << ScreenshotScene{QStringLiteral("command-conversation-empty"), [](QmlScene &scene) {
                                  auto picture = makePicture(scene);
                                  const QUuid id = QUuid::createUuid();
                                  picture->store().createConversation(id, QStringLiteral("Summarise this page"), {},
                                                                      QStringLiteral("Web Browser"));
                                  picture->state().setActiveAgentConversationID(id);
                                  loadWindow(scene);
                                  return std::shared_ptr<void>(picture);
                              }};
    // Two complete turns, plus follow-up text placed in the model's field.
    scenes << ScreenshotScene{QStringLiteral("command-conversation-two-turns"), [](QmlScene &scene) {
                                  auto picture = makePicture(scene);
                                  const QUuid id = firstTurn(*picture, true);
                                  picture->store().addUserMessage(QStringLiteral("Shorter, and keep the thanks"), {}, id);
                                  picture->store().addAssistantMessage(
                                      QStringLiteral("Hi everyone! The launch moves to Thursday. Thanks for your patience!"), id);
                                  picture->model->setFollowUp(QStringLiteral("Add an emoji at the end"));
                                  loadWindow(scene);
                                  return std::shared_ptr<void>(picture);
                              }};
    scenes << ScreenshotScene{QStringLiteral("command-conversation-streaming"), [](QmlScene &scene) {
                                  auto picture = makePicture(scene);
                                  const QUuid id = firstTurn(*picture, true);
                                  picture->store().addUserMessage(QStringLiteral("Shorter, and keep the thanks"), {}, id);
                                  AppState &state = picture->state();
                                  // Both phases are set in turn, LoadingModel then Generating, so
                                  // the state ends in Generating after passing through the earlier
                                  // phase.
                                  state.setAgentPhase(AgentPhase::LoadingModel);
                                  state.setAgentPhase(AgentPhase::Generating);
                                  state.setAgentStreamedText(QStringLiteral("Hi everyone! The launch moves to Thurs"));
                                  // Flushed by hand before loading, so the partial streamed text
                                  // is already in the model when the window first draws.
                                  picture->model->flushStream();
                                  loadWindow(scene);
                                  return std::shared_ptr<void>(picture);
                              }};
    scenes << ScreenshotScene{QStringLiteral("command-conversation-error"), [](QmlScene &scene) {
                                  auto picture = makePicture(scene);
                                  // One answered turn, after which the screenshot attach is tried
                                  // and a follow-up is filled in.
                                  firstTurn(*picture, true);
                                  // The camera with a model that takes no images: its message shows in red.
                                  picture->model->attachScreenshot();
                                  picture->model->setFollowUp(QStringLiteral("Look at the chart too"));
                                  loadWindow(scene);
                                  return std::shared_ptr<void>(picture);
                              }};
    // A conversation whose first request failed: there is no reply, only the failure message.
    scenes << ScreenshotScene{QStringLiteral("command-conversation-failed"), [](QmlScene &scene) {
                                  auto picture = makePicture(scene);
                                  const QUuid id = QUuid::createUuid();
                                  picture->store().createConversation(id, QStringLiteral("Make this announcement friendlier"),
                                                                      {}, QStringLiteral("Mail"));
                                  // Called without a kind, so the failure kind is setFailure's
                                  // default. The set-aside and cancelled scenes below pass a kind.
                                  picture->store().setFailure(
                                      QStringLiteral("The writing model could not be reached: Connection refused."), id);
                                  picture->state().setActiveAgentConversationID(id);
                                  loadWindow(scene);
                                  return std::shared_ptr<void>(picture);
                              }};
    // A follow-up refused for its own content: set aside, and said so under it and after it.
    scenes << ScreenshotScene{QStringLiteral("command-conversation-set-aside"), [](QmlScene &scene) {
                                  auto picture = makePicture(scene);
                                  const QUuid id = firstTurn(*picture, true);
                                  picture->store().addUserMessage(QStringLiteral("Add the whole report as an appendix"), {}, id);
                                  picture->store().setFailure(
                                      QStringLiteral("The selected context is too large for this writing model."), id,
                                      AgentTurnFailureKind::SetAside);
                                  loadWindow(scene);
                                  return std::shared_ptr<void>(picture);
                              }};
    // A follow-up user message whose turn ends with the Cancelled failure kind.
    scenes << ScreenshotScene{QStringLiteral("command-conversation-cancelled"), [](QmlScene &scene) {
                                  auto picture = makePicture(scene);
                                  const QUuid id = firstTurn(*picture, true);
                                  picture->store().addUserMessage(QStringLiteral("Translate to German"), {}, id);
                                  picture->store().setFailure(QStringLiteral("The Command was cancelled."), id,
                                                              AgentTurnFailureKind::Cancelled);
                                  loadWindow(scene);
                                  return std::shared_ptr<void>(picture);
                              }};
    // The active id names no conversation in the store.
    scenes << ScreenshotScene{QStringLiteral("command-conversation-missing"), [](QmlScene &scene) {
                                  auto picture = makePicture(scene);
                                  // A fresh random id that was never passed to createConversation,
                                  // so the store has no conversation under it.
                                  picture->state().setActiveAgentConversationID(QUuid::createUuid());
                                  loadWindow(scene);
                                  return std::shared_ptr<void>(picture);
                              }};
    return scenes;
}

} // namespace

// Registers the list builder with the screenshot run.
SORVANE_SCREENSHOTS(agentPanelScenes);
