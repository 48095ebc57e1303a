/*
 * Records each page and folder it is asked to open, even when `available` is false, and answers
 * every open, openFolder and canOpen with `available`.
 */
#pragma once

#include "Platform/SystemLinks.h"

#include <QList>
#include <QStringList>

namespace sorvane::testing {

// Remembers which settings pages and folders were opened.
class FakeSystemLinks final : public SystemLinks {
public:
    QList<Page> opened;
    QStringList openedFolders;
    bool available = true;

    bool open(Page page) override
    {
        opened.append(page);
        return available;
    }

    bool canOpen(Page) const override { return available; }

    bool openFolder(const QString &path) override
    {
        openedFolders.append(path);
        return available;
    }
};

} // namespace sorvane::testing
