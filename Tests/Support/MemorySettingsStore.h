#pragma once

#include "Platform/SettingsStore.h"

namespace sorvane::testing {

// Settings held in memory, for tests.
class MemorySettingsStore final : public SettingsStore {
public:
    std::optional<SettingValue> value(const QString &key) const override
    {
        const auto it = values.constFind(key);
        return it == values.constEnd() ? std::nullopt : std::optional<SettingValue>(*it);
    }
    void setValue(const QString &key, const SettingValue &value) override
    {
        values.insert(key, value);
        ++writes;
    }
    void remove(const QString &key) override
    {
        values.remove(key);
        ++writes;
    }
    QStringList keys() const override { return values.keys(); }
    QJsonObject undecodedEntries() const override { return undecoded; }
    void setUndecodedEntry(const QString &key, const QJsonValue &stored) override
    {
        values.remove(key);
        undecoded.insert(key, stored);
        ++writes;
    }

    QMap<QString, SettingValue> values;
    // Entries in a stored form the program does not read, as a settings file keeps them.
    QJsonObject undecoded;
    int writes = 0;
};

} // namespace sorvane::testing
