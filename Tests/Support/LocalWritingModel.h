#pragma once

// A local writing model for the built program's Commands: its files in place (stand-ins
// that only a fake runtime is given) and the model chosen in the program's settings. This
// computer has no on-device model, so a Command needs such a model before it can start.

#include "Command/AgentModelDescriptor.h"
#include "Command/AgentSettings.h"
#include "Platform/SettingsStore.h"
#include "Shared/AppPaths.h"
#include "Support/StoredJson.h"
#include "TestPaths.h"

namespace sorvane::testing {

inline const QString localWritingModelID = QStringLiteral("qwen3-4b-q4");

// A local model that takes images too, for Commands with a screenshot.
inline const QString localVisionModelID = QStringLiteral("qwen25-vl-3b-q4");

// Into the data home that AppPaths names now.
inline bool chooseLocalWritingModel(SettingsStore &settings, const QString &modelID = localWritingModelID)
{
    for (const AgentModelDescriptor &model : AgentModelDescriptor::catalog()) {
        if (model.id != modelID)
            continue;
        for (const AgentModelArtifact &artifact : model.artifacts)
            if (!writeFile(AppPaths::agentModels() + QLatin1Char('/') + model.id + QLatin1Char('/') + artifact.fileName,
                           "weights"))
                return false;
        AgentSettings command = AgentSettings::defaults();
        command.writingProvider = AgentWritingProvider::Local;
        command.selectedModelID = model.id;
        settings.setValue(QStringLiteral("agentSettings"), storedjson::encode(command.toJson()));
        return true;
    }
    return false;
}

} // namespace sorvane::testing
