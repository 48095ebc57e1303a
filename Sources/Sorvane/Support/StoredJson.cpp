#include "Support/StoredJson.h"

#include <QJsonDocument>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimeZone>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sorvane::storedjson {

QString uuidText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> parseUuid(const QString &text)
{
    // Only the plain 36-character form is accepted, in either case.
    if (text.size() != 36)
        return std::nullopt;
    const QUuid id = QUuid::fromString(text);
    if (id.isNull() && text != QStringLiteral("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;
    return id;
}

QString dateText(const QDateTime &date)
{
    QDateTime utc = date.toUTC();
    utc.setTime(QTime(utc.time().hour(), utc.time().minute(), utc.time().second()));
    return utc.toString(Qt::ISODate);
}

std::optional<QDateTime> parseDate(const QString &text)
{
    QDateTime date = QDateTime::fromString(text, Qt::ISODate);
    if (!date.isValid())
        date = QDateTime::fromString(text, Qt::ISODateWithMs);
    // A date without a zone is ambiguous; stored dates always carry one.
    if (!date.isValid() || date.timeSpec() == Qt::LocalTime)
        return std::nullopt;
    // Only a date that can be written back: an offset can carry a date past the year
    // 9999 (or before the year 1) in UTC, for which the writer has no text; such a date
    // would make the next save write a file that cannot be read.
    const QDateTime utc = date.toUTC();
    if (dateText(utc).isEmpty())
        return std::nullopt;
    return utc;
}

QByteArray encode(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

QByteArray encode(const QJsonArray &array)
{
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

std::optional<QJsonDocument> parseDocument(const QByteArray &bytes)
{
    QJsonParseError error;
    QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || document.isNull())
        return std::nullopt;
    return document;
}

bool writeFileAtomically(const QString &path, const QByteArray &bytes, QString *error)
{
    const auto fail = [error](int code) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(code));
        return false;
    };
    // The new copy is written beside the file under a name that is ours alone
    // ("history.json.sorvane-save-Ab12Cd"), so that a start after a save cut short removes
    // it and never a copy the user made; it is made owner only, whatever the umask.
    QByteArray temporary = QFile::encodeName(path) + saveCopyMark + "XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return fail(errno);
    const auto discard = [&](int code) {
        ::close(fd);
        ::unlink(temporary.constData());
        return fail(code);
    };
    if (::fchmod(fd, 0600) != 0)
        return discard(errno);
    for (qsizetype written = 0; written < bytes.size();) {
        const ssize_t count = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (count < 0 && errno == EINTR)
            continue;
        // A write cut short by a full disk reports no error; the next one gives the reason.
        if (count <= 0)
            return discard(count < 0 ? errno : EIO);
        written += count;
    }
    // Whole on the disk before it takes the file's name: a power cut never leaves a
    // short file under it.
    if (::fdatasync(fd) != 0)
        return discard(errno);
    if (::close(fd) != 0) {
        const int code = errno;
        ::unlink(temporary.constData());
        return fail(code);
    }
    if (::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0) {
        const int code = errno;
        ::unlink(temporary.constData());
        return fail(code);
    }
    return true;
}

bool isSaveCopyName(const QString &fileName)
{
    static const QRegularExpression pattern(QStringLiteral("^.+\\.sorvane-save-[A-Za-z0-9]{6}$"));
    return pattern.match(fileName).hasMatch();
}

std::optional<QString> moveAside(const QString &path)
{
    if (!QFileInfo::exists(path))
        return std::nullopt;
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = path + QStringLiteral(".unreadable-") + stamp;
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = path + QStringLiteral(".unreadable-") + stamp + QLatin1Char('-') + QString::number(n);
    if (!QFile::rename(path, aside))
        return std::nullopt;
    return aside;
}

ObjectReader::ObjectReader(const QJsonValue &value)
{
    if (value.isObject())
        m_object = value.toObject();
    else
        fail(QString());
}

void ObjectReader::fail(const QString &key)
{
    if (m_ok)
        m_failedKey = key;
    m_ok = false;
}

bool ObjectReader::has(const QString &key) const
{
    return present(key).has_value();
}

std::optional<QJsonValue> ObjectReader::present(const QString &key) const
{
    const auto it = m_object.constFind(key);
    if (it == m_object.constEnd() || it->isNull() || it->isUndefined())
        return std::nullopt;
    return *it;
}

QString ObjectReader::string(const QString &key)
{
    if (auto value = optionalString(key))
        return *value;
    fail(key);
    return {};
}

bool ObjectReader::boolean(const QString &key)
{
    if (auto value = optionalBoolean(key))
        return *value;
    fail(key);
    return false;
}

double ObjectReader::number(const QString &key)
{
    if (auto value = optionalNumber(key))
        return *value;
    fail(key);
    return 0;
}

qint64 ObjectReader::integer(const QString &key)
{
    if (auto value = optionalInteger(key))
        return *value;
    fail(key);
    return 0;
}

QUuid ObjectReader::uuid(const QString &key)
{
    if (auto value = optionalUuid(key))
        return *value;
    fail(key);
    return {};
}

QDateTime ObjectReader::date(const QString &key)
{
    if (auto value = optionalDate(key))
        return *value;
    fail(key);
    return {};
}

QStringList ObjectReader::strings(const QString &key)
{
    const QJsonArray items = array(key);
    QStringList result;
    for (const QJsonValue &item : items) {
        if (!item.isString()) {
            fail(key);
            return {};
        }
        result.append(item.toString());
    }
    return result;
}

QJsonArray ObjectReader::array(const QString &key)
{
    if (auto value = optionalArray(key))
        return *value;
    fail(key);
    return {};
}

QJsonObject ObjectReader::object(const QString &key)
{
    if (auto value = optionalObject(key))
        return *value;
    fail(key);
    return {};
}

std::optional<QString> ObjectReader::optionalString(const QString &key)
{
    const auto value = present(key);
    if (!value)
        return std::nullopt;
    if (!value->isString()) {
        fail(key);
        return std::nullopt;
    }
    return value->toString();
}

std::optional<bool> ObjectReader::optionalBoolean(const QString &key)
{
    const auto value = present(key);
    if (!value)
        return std::nullopt;
    if (!value->isBool()) {
        fail(key);
        return std::nullopt;
    }
    return value->toBool();
}

std::optional<double> ObjectReader::optionalNumber(const QString &key)
{
    const auto value = present(key);
    if (!value)
        return std::nullopt;
    if (!value->isDouble()) {
        fail(key);
        return std::nullopt;
    }
    return value->toDouble();
}

std::optional<qint64> ObjectReader::optionalInteger(const QString &key)
{
    const auto number = optionalNumber(key);
    if (!number)
        return std::nullopt;
    // Whole numbers only, and within what a double holds exactly.
    if (std::trunc(*number) != *number || std::fabs(*number) > 9007199254740992.0) {
        fail(key);
        return std::nullopt;
    }
    return static_cast<qint64>(*number);
}

std::optional<QUuid> ObjectReader::optionalUuid(const QString &key)
{
    const auto text = optionalString(key);
    if (!text)
        return std::nullopt;
    if (auto id = parseUuid(*text))
        return id;
    fail(key);
    return std::nullopt;
}

std::optional<QDateTime> ObjectReader::optionalDate(const QString &key)
{
    const auto text = optionalString(key);
    if (!text)
        return std::nullopt;
    if (auto date = parseDate(*text))
        return date;
    fail(key);
    return std::nullopt;
}

std::optional<QJsonArray> ObjectReader::optionalArray(const QString &key)
{
    const auto value = present(key);
    if (!value)
        return std::nullopt;
    if (!value->isArray()) {
        fail(key);
        return std::nullopt;
    }
    return value->toArray();
}

std::optional<QJsonObject> ObjectReader::optionalObject(const QString &key)
{
    const auto value = present(key);
    if (!value)
        return std::nullopt;
    if (!value->isObject()) {
        fail(key);
        return std::nullopt;
    }
    return value->toObject();
}

} // namespace sorvane::storedjson
