/*
 * Plays the shipped sounds through QSoundEffect. The constructor makes one effect per sound file
 * that is found and keeps it under its name; play() stops the current sound first, then starts the
 * named effect and remembers it for isPlaying() and stop(). beep() only forwards to the injected
 * bell.
 */
#include "Platform/Multimedia/QtSoundPlayer.h"

#include "Platform/ResourceLocator.h"

#include <QSoundEffect>
#include <QUrl>

namespace sorvane {

namespace {

QUrl soundUrl(const QString &name)
{
    const auto path = ResourceLocator::file(QStringLiteral("sounds/%1.wav").arg(name));
    if (!path)
        return {};
    // Resource paths begin with ':', so ":/sounds/x.wav" becomes the URL "qrc:/sounds/x.wav"; any
    // other path becomes a file URL.
    if (path->startsWith(QLatin1Char(':')))
        return QUrl(QStringLiteral("qrc") + *path);
    return QUrl::fromLocalFile(*path);
}

} // namespace

QtSoundPlayer::QtSoundPlayer(std::function<void()> bell, QObject *parent) : QObject(parent), m_bell(std::move(bell))
{
    for (const QString &sound : shippedSounds()) {
        const QUrl url = soundUrl(sound);
        // A sound with no file gets no effect, so play() of that name returns false.
        if (url.isEmpty())
            continue;
        auto *effect = new QSoundEffect(this);
        effect->setSource(url);
        m_effects.insert(sound, effect);
    }
}

QtSoundPlayer::~QtSoundPlayer() = default;

bool QtSoundPlayer::play(const QString &name, double volume)
{
    // The previous sound is stopped even when this play then fails.
    stop();
    QSoundEffect *effect = m_effects.value(name);
    if (!effect || effect->status() == QSoundEffect::Error)
        return false;
    effect->setVolume(float(volume));
    // A sound still loading starts as soon as it is loaded.
    effect->play();
    m_current = effect;
    return true;
}

void QtSoundPlayer::stop()
{
    if (m_current)
        m_current->stop();
    m_current = nullptr;
}

bool QtSoundPlayer::isPlaying() const
{
    // A loading effect counts as playing, since play() starts it once it has loaded.
    return m_current && (m_current->isPlaying() || m_current->status() == QSoundEffect::Loading);
}

void QtSoundPlayer::beep()
{
    // An empty bell makes beep() do nothing.
    if (m_bell)
        m_bell();
}

QSoundEffect *QtSoundPlayer::effect(const QString &name) const { return m_effects.value(name); }

} // namespace sorvane
