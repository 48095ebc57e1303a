#pragma once

#include "Platform/Keystrokes.h"

#include <QElapsedTimer>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

struct xkb_context;
struct xkb_keymap;
struct zwp_virtual_keyboard_v1;

namespace sorvane {

class WaylandClient;

// Synthetic keystrokes in a Wayland session through the virtual-keyboard protocol
// (sway, Hyprland): one keyboard of our own, made once with the default xkb keymap, on
// which a chord is only a few key events. The compositor sends them to the focused
// window as if typed. Whatever the user still holds on the real keyboard is on another
// keyboard and does not join our chord.
class VirtualKeyboardSender final : public KeystrokeSender {
public:
    explicit VirtualKeyboardSender(std::shared_ptr<WaylandClient> client);
    ~VirtualKeyboardSender() override;
    VirtualKeyboardSender(const VirtualKeyboardSender &) = delete;
    VirtualKeyboardSender &operator=(const VirtualKeyboardSender &) = delete;

    // The compositor offers virtual keyboards and the connection holds.
    bool isAvailable() override;
    QCoro::Task<bool> send(KeyChord chord) override;

    // How long the compositor may take to confirm that it has taken the keys.
    static constexpr std::chrono::milliseconds deliveryWait{500};
    // When our keyboard is the seat's first, the compositor tells every program that the
    // seat now has a keyboard, and a program takes keys only once it has asked for its
    // keyboard in turn, which we cannot see: keys sent sooner than this after ours was
    // made would be lost. With any other keyboard on the seat nothing is lost, whichever
    // keyboard was used last.
    static constexpr std::chrono::milliseconds firstKeyboardSettle{100};

private:
    struct Key {
        uint32_t code = 0; // evdev code, as the protocol carries it
        bool shifted = false;
    };
    bool makeKeyboard();
    bool uploadKeymap();
    std::optional<Key> keyFor(const QString &keysymName) const;
    void press(uint32_t code, bool down);

    std::shared_ptr<WaylandClient> m_client;
    xkb_context *m_context = nullptr;
    xkb_keymap *m_keymap = nullptr;
    zwp_virtual_keyboard_v1 *m_keyboard = nullptr;
    uint32_t m_controlMask = 0;
    uint32_t m_shiftMask = 0;
    uint32_t m_altMask = 0;
    bool m_seatHadKeyboard = true;
    QElapsedTimer m_made;
    // Lets a send that waited find out whether the sender is still there.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace sorvane
