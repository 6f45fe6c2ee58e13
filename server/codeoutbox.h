#pragma once

#include <QString>

#include <mutex>
#include <optional>

/**
 * @brief Where sign-in codes go instead of e-mail: standard output and, when named, a codes file.
 *
 * The codes file gets one line per code, the address and the code separated by a space; it is
 * created readable by its owner only. Codes go nowhere else. Also owns standard output, so
 * lines from several threads never interleave.
 */
class CodeOutbox
{
public:
    explicit CodeOutbox(QString codesFile = {}) : m_codesFile(std::move(codesFile)) {}

    /// Creates the codes file if needed; the error says why it cannot be written.
    [[nodiscard]] std::optional<QString> prepare();
    /// Writes one line to standard output and flushes it.
    void print(const QString &line);
    /// Delivers a code; false when the codes file could not take it.
    bool deliver(const QString &address, const QString &code);

private:
    QString m_codesFile;
    std::mutex m_mutex;
};
