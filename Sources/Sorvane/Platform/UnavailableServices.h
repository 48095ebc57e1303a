#pragma once

#include "Platform/Keystrokes.h"
#include "Platform/SystemClipboard.h"
#include "Platform/WindowCapture.h"

namespace sorvane {

// What stands in where the desktop offers no way at all: each says so through its
// interface, so the flows above tell the user instead of claiming what did not happen.

// No synthetic keystroke reaches other programs: a paste leaves the text on the clipboard.
class UnavailableKeystrokeSender final : public KeystrokeSender {
public:
    explicit UnavailableKeystrokeSender(bool asksEachTime = false) : m_asksEachTime(asksEachTime) {}
    bool isAvailable() override { return false; }
    bool asksEachTime() const override { return m_asksEachTime; }
    QCoro::Task<bool> send(KeyChord chord) override;

private:
    bool m_asksEachTime;
};

// No window's image can be read, asked or not.
class UnavailableWindowCapture final : public WindowCapture {
public:
    bool isAvailable() override { return false; }
    bool isAccessGranted() override { return false; }
    bool requestAccess() override { return false; }
    QCoro::Task<std::optional<QImage>> grab(quint64 window, QSize size) override;
};

// A clipboard that other programs never see: it holds nothing and takes nothing, so no
// write is ever mistaken for one that arrived.
class UnwritableClipboard final : public SystemClipboard {
    Q_OBJECT
public:
    using SystemClipboard::SystemClipboard;

    qint64 changeCount() const override { return 0; }
    QList<ClipboardItem> items() override { return {}; }
    std::optional<QString> text() override { return std::nullopt; }
    void clear() override {}
    void write(const QList<ClipboardItem> &) override {}
    void setText(const QString &) override {}
    qint64 fetchCount() const override { return 0; }
    bool isWritable() const override { return false; }
};

} // namespace sorvane
