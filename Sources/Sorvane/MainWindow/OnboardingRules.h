#pragma once

#include "Platform/HotKeyBackend.h"

#include <QList>
#include <QString>
#include <optional>

namespace sorvane {

// The first-run set-up's steps, footer, header dots and the model page's status line.
namespace OnboardingRules {

constexpr int stepCount = 4;
enum class Page { Welcome, Microphone, Accessibility, SpeechModel };
Page pageFor(int step);

struct Footer {
    bool showsBack = false;
    QString primaryTitle;
    QString primaryIcon;
    // The primary button ends the set-up (else it moves one step on).
    bool finishes = false;
    // Only the last step can be refused: it needs a model of the catalogue.
    bool primaryEnabled = true;
    friend bool operator==(const Footer &, const Footer &) = default;
};
Footer footer(int step, bool hasChosenModel);

struct Dot {
    bool wide = false;
    bool filled = false;
    friend bool operator==(const Dot &, const Dot &) = default;
};
QList<Dot> dots(int step, int steps = stepCount);

// Under a shortcut of the welcome picture that the system refused (`refusalReason` is
// the recorder's "In use by another program"); empty for one that works.
QString shortcutRefusalNote(const QString &refusalReason);
// Below the shortcuts when any of them was refused: where to choose another, by who holds
// the keys (`service`): Settings records them only where Sorvane holds them itself.
QString shortcutRefusalHint(bool anyRefused, HotKeyService service);
// A shortcut as the welcome page names it: the keys that fire it now (`workingKeys`, the
// state's workingShortcutKeys()), else the stored ones, which a refusal note follows.
QString shortcutLabel(const QString &workingKeys, const QString &storedKeys, const QString &role);

// The line under the model table. `selectedModelName`: the model Dictation uses now, only
// when its file is there (a model without its file is active in name only).
struct StatusLine {
    enum class Kind { Error, Downloading, Default };
    Kind kind = Kind::Default;
    QString text;
    friend bool operator==(const StatusLine &, const StatusLine &) = default;
};
StatusLine statusLine(const std::optional<QString> &downloadError, const std::optional<QString> &chosenModelName,
                      bool chosenDownloading, double chosenProgress, const std::optional<QString> &selectedModelName);

// What a permission page shows.
struct PermissionPage {
    QString number;
    QString icon; // the page's own symbol, or "checkmark" when granted
    QString title;
    QString explanation;
    QString buttonTitle;
    QString buttonIcon;
    bool buttonEnabled = true;
    friend bool operator==(const PermissionPage &, const PermissionPage &) = default;
};
PermissionPage microphonePage(bool granted);
// Where no keystroke can paste on this desktop, accessibility cannot make auto-paste
// happen: the page says so and has nothing to allow. `asksEachTime`: none can only because
// the desktop would ask the user at every run.
PermissionPage accessibilityPage(bool granted, bool autoPasteAvailable = true, bool asksEachTime = false);

} // namespace OnboardingRules
} // namespace sorvane
