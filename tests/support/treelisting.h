#pragma once

#include <QDir>
#include <QDirIterator>
#include <QStringList>

/// What a folder holds, for tests that check what a tool left behind.
namespace TreeListing {
/// Every entry below `path` (hidden ones too, links not followed), relative and sorted.
[[nodiscard]] inline QStringList entriesBelow(const QString &path)
{
    QStringList entries;
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        entries.append(it.next().mid(path.size() + 1));
    entries.sort();
    return entries;
}
}
