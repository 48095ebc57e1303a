/*
 * Keeps the user settings in one JSON file, storing each value as a one-member object that names
 * its kind. Entries whose kind or shape is not recognised are kept apart as raw JSON, so they
 * survive later rewrites. The constructor reads and decodes the file once. After that, setValue,
 * remove and setUndecodedEntry change the two in-memory maps and rewrite the whole file through
 * save(); in ReadOnly mode they return without changing anything. The constructor and the static
 * decode share decodeContents, so both apply the same rules.
 */
#include "Platform/SettingsStore.h"

#include "Support/StoredJson.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <cmath>

namespace sorvane {

namespace {

// Maps the variant's active alternative to a single key naming its kind. decodeValue reverses this
// mapping key by key.
QJsonObject encodeValue(const SettingValue &value)
{
    struct Encoder {
        QJsonObject operator()(bool v) const { return {{QStringLiteral("bool"), v}}; }
        QJsonObject operator()(qint64 v) const { return {{QStringLiteral("int"), QString::number(v)}}; }
        QJsonObject operator()(double v) const { return {{QStringLiteral("double"), v}}; }
        QJsonObject operator()(const QString &v) const { return {{QStringLiteral("string"), v}}; }
        QJsonObject operator()(const QStringList &v) const
        {
            return {{QStringLiteral("strings"), QJsonArray::fromStringList(v)}};
        }
        QJsonObject operator()(const QByteArray &v) const
        {
            // Base64 output is pure ASCII, so Latin-1 converts it to text without loss.
            return {{QStringLiteral("bytes"), QString::fromLatin1(v.toBase64())}};
        }
    };
    return std::visit(Encoder{}, value);
}

// Gives nothing for anything other than exactly one known kind whose JSON type matches. The caller
// then keeps the entry as unknown. For example, {"int": 3} with a JSON number, not text, is not
// decoded.
std::optional<SettingValue> decodeValue(const QJsonValue &json)
{
    if (!json.isObject())
        return std::nullopt;
    const QJsonObject object = json.toObject();
    // Rejects both an empty object and one with two kinds, such as {"bool": true, "int": "1"}.
    if (object.size() != 1)
        return std::nullopt;
    const QString kind = object.begin().key();
    const QJsonValue value = object.begin().value();
    if (kind == QLatin1String("bool") && value.isBool())
        return SettingValue(value.toBool());
    if (kind == QLatin1String("int") && value.isString()) {
        // Written as text so that every 64-bit value survives.
        bool ok = false;
        // A JSON double holds integers exactly only up to 2^53. For example, 9007199254740993 as a
        // number would read back as 9007199254740992, but as text it round-trips.
        const qint64 number = value.toString().toLongLong(&ok);
        if (ok)
            return SettingValue(number);
        return std::nullopt;
    }
    if (kind == QLatin1String("double") && value.isDouble())
        return SettingValue(value.toDouble());
    if (kind == QLatin1String("string") && value.isString())
        return SettingValue(value.toString());
    if (kind == QLatin1String("strings") && value.isArray()) {
        QStringList list;
        // One non-text item rejects the whole list: ["a", 1] is kept as an unknown entry.
        for (const QJsonValue &item : value.toArray()) {
            if (!item.isString())
                return std::nullopt;
            list.append(item.toString());
        }
        return SettingValue(list);
    }
    if (kind == QLatin1String("bytes") && value.isString()) {
        // With the abort flag, a character outside base64 gives an empty result. The code then
        // falls through to nullopt instead of returning partial bytes.
        const auto decoded = QByteArray::fromBase64Encoding(value.toString().toLatin1(),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        if (decoded)
            return SettingValue(*decoded);
    }
    return std::nullopt;
}

} // namespace

// Notices from StoredFile are passed to the user through tell(). When read() gives nothing, the
// store starts empty. Bytes that are not a settings object leave it empty and mark the file
// unreadable.
JsonFileSettingsStore::JsonFileSettingsStore(QString path, Mode mode)
    : m_file(std::move(path), QStringLiteral("settings")), m_mode(mode)
{
    m_file.setNotice([this](const QString &message) { tell(message); });
    const std::optional<QByteArray> bytes = m_file.read();
    if (!bytes)
        return;
    if (auto contents = decodeContents(*bytes)) {
        m_values = std::move(contents->values);
        m_unknownEntries = std::move(contents->unknownEntries);
    } else
        m_file.markUnreadable();
}

// Resolved under the desktop's generic config folder on each call.
QString JsonFileSettingsStore::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/Sorvane/settings.json");
}

// Same file name as defaultPath, in a different folder under the same config location.
QString JsonFileSettingsStore::legacyPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/Brivel Plus/settings.json");
}

std::optional<SettingValue> JsonFileSettingsStore::value(const QString &key) const
{
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd())
        return std::nullopt;
    return *it;
}

// Dropping the unknown entry keeps each key in at most one of the two maps, so undecodedEntries()
// no longer reports it.
void JsonFileSettingsStore::setValue(const QString &key, const SettingValue &value)
{
    if (m_mode == Mode::ReadOnly)
        return;
    m_values.insert(key, value);
    m_unknownEntries.remove(key);
    save();
}

void JsonFileSettingsStore::remove(const QString &key)
{
    // When the key is in neither map, the file is not rewritten.
    if (m_mode == Mode::ReadOnly || (!m_values.contains(key) && !m_unknownEntries.contains(key)))
        return;
    m_values.remove(key);
    m_unknownEntries.remove(key);
    save();
}

// The reverse of setValue: the key leaves the decoded values and its raw JSON is written back as
// given.
void JsonFileSettingsStore::setUndecodedEntry(const QString &key, const QJsonValue &stored)
{
    if (m_mode == Mode::ReadOnly)
        return;
    m_values.remove(key);
    m_unknownEntries.insert(key, stored);
    save();
}

// Lists decoded values only; keys held as unknown entries are not included.
QStringList JsonFileSettingsStore::keys() const
{
    return m_values.keys();
}

// Starts from the unknown entries and overlays the values, so on a shared key the decoded value
// wins.
QByteArray JsonFileSettingsStore::encode(const QMap<QString, SettingValue> &values, const QJsonObject &unknownEntries)
{
    QJsonObject object = unknownEntries;
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        object.insert(it.key(), encodeValue(it.value()));
    return storedjson::encode(object);
}

// A top-level array or scalar, or bytes that do not parse, give nothing. Otherwise every member
// lands in exactly one of the two maps.
std::optional<JsonFileSettingsStore::Contents> JsonFileSettingsStore::decodeContents(const QByteArray &bytes)
{
    const auto document = storedjson::parseDocument(bytes);
    if (!document || !document->isObject())
        return std::nullopt;
    Contents contents;
    const QJsonObject object = document->object();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (auto value = decodeValue(it.value()))
            contents.values.insert(it.key(), *value);
        else
            contents.unknownEntries.insert(it.key(), it.value());
    }
    return contents;
}

// Entries of an unknown kind are dropped here, so writing the result back would lose them.
std::optional<QMap<QString, SettingValue>> JsonFileSettingsStore::decode(const QByteArray &bytes)
{
    auto contents = decodeContents(bytes);
    if (!contents)
        return std::nullopt;
    return std::move(contents->values);
}

void JsonFileSettingsStore::save()
{
    // While an unreadable file cannot be moved aside, the change stays in memory and
    // the next one tries again.
    (void)m_file.write(encode(m_values, m_unknownEntries));
}

} // namespace sorvane
