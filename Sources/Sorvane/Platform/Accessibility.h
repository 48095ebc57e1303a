#pragma once

#include <QString>
#include <optional>

namespace sorvane {

// A text range counted in UTF-16 code units of an element's value.
struct TextRange {
    qint64 location = 0;
    qint64 length = 0;
    friend bool operator==(const TextRange &, const TextRange &) = default;
};

// One element of another application's user interface, as the accessibility
// service names it (on Linux: the AT-SPI bus name and object path).
struct AccessibleElement {
    QString service;
    QString path;
    friend bool operator==(const AccessibleElement &, const AccessibleElement &) = default;
};

// What the capture services ask of the system's accessibility layer. Every call is
// synchronous, made on the main thread, and bounded in time.
class Accessibility {
public:
    virtual ~Accessibility() = default;

    // Whether we may read other applications' elements and send them keystrokes.
    virtual bool isTrusted() = 0;
    // The "Allow" action: switches the system's accessibility on where that is ours
    // to do, then answers isTrusted() again.
    virtual bool requestTrust() = 0;

    // The element with keyboard focus. The application with the given process id
    // (the one in front) is searched first.
    virtual std::optional<AccessibleElement> focusedElement(qint64 frontmostProcessId) = 0;
    virtual std::optional<qint64> processId(const AccessibleElement &element) = 0;

    // Whether the element is a terminal, or lies in one (a terminal role on it or on an
    // element it lies in): a terminal reads a copy keystroke as an interrupt, and the
    // paste keystroke of other programs as "insert the next key literally".
    virtual bool isTerminal(const AccessibleElement &element) = 0;
    // Whether the element lies in a web document (a page in a browser or in an editor
    // built on one), where a plain text entry may be a terminal of the page's own.
    virtual bool isInWebDocument(const AccessibleElement &element) = 0;

    // The selection, or the caret as an empty range; absent when the element has no text.
    virtual std::optional<TextRange> selectedRange(const AccessibleElement &element) = 0;
    // The selected text; the empty text when the element has text and nothing of it is
    // selected, absent when it has no text (or does not answer).
    virtual std::optional<QString> selectedText(const AccessibleElement &element) = 0;
    // The element's whole text; absent when it has none.
    virtual std::optional<QString> value(const AccessibleElement &element) = 0;
    virtual bool setSelectedRange(const AccessibleElement &element, TextRange range) = 0;
};

} // namespace sorvane
