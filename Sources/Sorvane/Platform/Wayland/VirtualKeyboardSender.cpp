#include "VirtualKeyboardSender.h"
#include "WaylandClient.h"

#include "virtual-keyboard-unstable-v1-client-protocol.h"

#include <QCoroTimer>
#include <QList>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

namespace sorvane {

namespace {

// xkb's key codes are the kernel's plus 8; the protocol carries the kernel's.
constexpr uint32_t xkbKeycodeOffset = 8;

uint32_t now()
{
    return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

uint32_t maskOf(xkb_keymap *keymap, const char *modifier)
{
    const xkb_mod_index_t index = xkb_keymap_mod_get_index(keymap, modifier);
    return index == XKB_MOD_INVALID ? 0 : uint32_t(1) << index;
}

} // namespace

VirtualKeyboardSender::VirtualKeyboardSender(std::shared_ptr<WaylandClient> client) : m_client(std::move(client))
{
    makeKeyboard();
}

VirtualKeyboardSender::~VirtualKeyboardSender()
{
    if (m_keyboard) {
        zwp_virtual_keyboard_v1_destroy(m_keyboard);
        m_client->flush();
    }
    if (m_keymap)
        xkb_keymap_unref(m_keymap);
    if (m_context)
        xkb_context_unref(m_context);
}

bool VirtualKeyboardSender::makeKeyboard()
{
    if (!m_client || !m_client->virtualKeyboardManager() || !m_client->seat())
        return false;
    m_context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!m_context)
        return false;
    // The layout from the environment (XKB_DEFAULT_*) or xkb's own default; "us" when
    // that cannot be compiled. Only the chord's keys are ever pressed on it.
    const xkb_rule_names defaults{};
    m_keymap = xkb_keymap_new_from_names(m_context, &defaults, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!m_keymap) {
        const xkb_rule_names us{"evdev", "pc105", "us", "", ""};
        m_keymap = xkb_keymap_new_from_names(m_context, &us, XKB_KEYMAP_COMPILE_NO_FLAGS);
    }
    if (!m_keymap)
        return false;
    m_controlMask = maskOf(m_keymap, XKB_MOD_NAME_CTRL);
    m_shiftMask = maskOf(m_keymap, XKB_MOD_NAME_SHIFT);
    m_altMask = maskOf(m_keymap, XKB_MOD_NAME_ALT);
    m_seatHadKeyboard = m_client->seatHasKeyboard();
    m_made.start();
    m_keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(m_client->virtualKeyboardManager(),
                                                                         m_client->seat());
    if (!uploadKeymap())
        return false;
    // The compositor has the keyboard and its keymap before the first key.
    return m_client->roundtrip(deliveryWait);
}

bool VirtualKeyboardSender::uploadKeymap()
{
    char *text = xkb_keymap_get_as_string(m_keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
    if (!text)
        return false;
    const size_t size = std::strlen(text) + 1;
    const int fd = memfd_create("sorvane-keymap", MFD_CLOEXEC);
    bool written = fd >= 0;
    for (size_t done = 0; written && done < size;) {
        const ssize_t n = ::write(fd, text + done, size - done);
        written = n > 0;
        done += written ? size_t(n) : 0;
    }
    std::free(text);
    if (written)
        zwp_virtual_keyboard_v1_keymap(m_keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, uint32_t(size));
    // The request carries a copy of the descriptor.
    if (fd >= 0)
        ::close(fd);
    m_client->flush();
    return written;
}

bool VirtualKeyboardSender::isAvailable() { return m_keyboard && m_client->isConnected(); }

std::optional<VirtualKeyboardSender::Key> VirtualKeyboardSender::keyFor(const QString &keysymName) const
{
    const xkb_keysym_t keysym = xkb_keysym_from_name(keysymName.toUtf8().constData(), XKB_KEYSYM_NO_FLAGS);
    if (keysym == XKB_KEY_NoSymbol)
        return std::nullopt;
    // The first level that gives the keysym on the first layout: the plain key, else the
    // shifted one.
    for (xkb_level_index_t level = 0; level < 2; ++level) {
        const xkb_keycode_t last = xkb_keymap_max_keycode(m_keymap);
        for (xkb_keycode_t code = xkb_keymap_min_keycode(m_keymap); code <= last; ++code) {
            if (level >= xkb_keymap_num_levels_for_key(m_keymap, code, 0))
                continue;
            const xkb_keysym_t *symbols = nullptr;
            const int count = xkb_keymap_key_get_syms_by_level(m_keymap, code, 0, level, &symbols);
            for (int i = 0; i < count; ++i)
                if (symbols[i] == keysym && code >= xkbKeycodeOffset)
                    return Key{code - xkbKeycodeOffset, level == 1};
        }
    }
    return std::nullopt;
}

void VirtualKeyboardSender::press(uint32_t code, bool down)
{
    zwp_virtual_keyboard_v1_key(m_keyboard, now(), code,
                                down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
}

QCoro::Task<bool> VirtualKeyboardSender::send(KeyChord chord)
{
    if (!isAvailable())
        co_return false;
    if (!m_seatHadKeyboard && m_made.elapsed() < firstKeyboardSettle.count()) {
        const std::weak_ptr<bool> alive = m_alive;
        co_await QCoro::sleepFor(firstKeyboardSettle - std::chrono::milliseconds(m_made.elapsed()));
        if (alive.expired() || !isAvailable())
            co_return false;
    }
    const std::optional<Key> key = keyFor(chord.key);
    if (!key)
        co_return false;
    struct Modifier {
        const char *keysym;
        uint32_t mask;
    };
    QList<Modifier> modifiers;
    if (chord.control)
        modifiers.append({"Control_L", m_controlMask});
    if (chord.shift || key->shifted)
        modifiers.append({"Shift_L", m_shiftMask});
    if (chord.alt)
        modifiers.append({"Alt_L", m_altMask});
    QList<uint32_t> modifierCodes;
    for (const Modifier &modifier : modifiers) {
        const std::optional<Key> code = keyFor(QString::fromLatin1(modifier.keysym));
        if (!code || modifier.mask == 0)
            co_return false;
        modifierCodes.append(code->code);
    }

    // The compositor does not work out the modifiers from a virtual keyboard's keys: each
    // press and release of a modifier key goes with the state it leaves.
    uint32_t held = 0;
    for (int i = 0; i < modifiers.size(); ++i) {
        press(modifierCodes[i], true);
        held |= modifiers[i].mask;
        zwp_virtual_keyboard_v1_modifiers(m_keyboard, held, 0, 0, 0);
    }
    press(key->code, true);
    press(key->code, false);
    for (int i = int(modifiers.size()) - 1; i >= 0; --i) {
        press(modifierCodes[i], false);
        held &= ~modifiers[i].mask;
        zwp_virtual_keyboard_v1_modifiers(m_keyboard, held, 0, 0, 0);
    }
    m_client->flush();
    // Taken once the compositor has handled the requests; a connection that failed
    // meanwhile delivered nothing we can vouch for.
    co_return m_client->roundtrip(deliveryWait);
}

} // namespace sorvane
