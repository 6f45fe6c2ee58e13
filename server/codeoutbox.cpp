/*
 * Sends sign-in codes to standard output and, when a codes file is named, appends them there too.
 * One mutex keeps lines from several threads apart in both places.
 */
#include "codeoutbox.h"

#include <QFile>

#include <cstdio>

std::optional<QString> CodeOutbox::prepare()
{
    if (m_codesFile.isEmpty())
        return std::nullopt;
    QFile file(m_codesFile);
    // Opening for append creates a missing file without truncating an existing one; the
    // permissions are set to owner-only on every prepare.
    if (!file.open(QIODevice::Append) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return QStringLiteral("Cannot write the codes file %1: %2").arg(m_codesFile, file.errorString());
    return std::nullopt;
}

void CodeOutbox::print(const QString &line)
{
    std::lock_guard lock(m_mutex);
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

bool CodeOutbox::deliver(const QString &address, const QString &code)
{
    print(QStringLiteral("Sign-in code for %1: %2").arg(address, code));
    if (m_codesFile.isEmpty())
        return true;
    // print has already taken and released the lock, so the two locks never overlap on this
    // non-recursive mutex.
    std::lock_guard lock(m_mutex);
    QFile file(m_codesFile);
    const QByteArray line = (address + QLatin1Char(' ') + code + QLatin1Char('\n')).toUtf8();
    return file.open(QIODevice::Append) && file.write(line) == line.size() && file.flush();
}
