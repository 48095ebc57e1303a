#pragma once

// The Command panels on the real Command flow: the fake speech engine, the scripted fake
// runtime and the fake desktop of the Command flow's scenarios, with the panels'
// controller the state makes on first use.
#include "../command-flow/CommandHarness.h"
#include "Panels/AgentResultPanelController.h"

#include <QGuiApplication>
#include <QTest>

namespace sorvane::testing {

struct PanelFlow {
    static constexpr int runWait = 20000;

    CommandHarness h;
    AgentResultPanelController *panel = nullptr;

    PanelFlow()
    {
        QGuiApplication::setQuitOnLastWindowClosed(false);
        h.t.resultPanelFactory = [this](AppState &state) -> std::unique_ptr<AgentResultPresenter> {
            AgentResultPanelController::Options options;
            options.systemPrefersDark = [] { return false; };
            auto controller = std::make_unique<AgentResultPanelController>(state, options);
            panel = controller.get();
            return controller;
        };
    }
    AppState &start()
    {
        AppState &state = h.start();
        state.agentResultController();
        return state;
    }
    // A Command from the first press of its shortcut to its end.
    void runCommand(const QByteArray &transcript)
    {
        AppState &state = h.t.state();
        state.toggleAgentRecording(false, std::nullopt);
        QTRY_COMPARE_WITH_TIMEOUT(state.agentPhase(), AgentPhase::Listening, runWait);
        h.willHear(transcript);
        state.toggleAgentRecording(false, std::nullopt);
        QTRY_COMPARE_WITH_TIMEOUT(state.agentPhase(), AgentPhase::Completed, runWait);
    }
};

} // namespace sorvane::testing
