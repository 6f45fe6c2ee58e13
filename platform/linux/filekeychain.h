#pragma once

#include "platform/keychainbackend.h"

/**
 * @brief An owner-only folder of item files, for systems without a Secret Service.
 *
 * One file per item, named by the item, holding its bytes unencrypted (like an SSH key):
 * the folder is 0700 and the files 0600, both owned by the user, each file with a single
 * link. The folders above it, from the one named at construction down, must be owned by the
 * user or root and writable by nobody else. Anything else, or a link in the place of a
 * folder or file, is refused (unsafeStorage), and nothing here ever widens a permission.
 * Updates replace a file atomically; an add never replaces an existing file, also against
 * another process adding at the same time.
 */
class FileKeychain : public KeychainBackend
{
public:
    /// Items kept in `folder`, which is created (0700) on the first write. When `folder` lies
    /// below `checkedFrom`, every folder from `checkedFrom` down is checked too.
    explicit FileKeychain(QString folder, QString checkedFrom = {});

    /// `$XDG_DATA_HOME/corvane/keychain` (XDG_DATA_HOME defaults to ~/.local/share).
    [[nodiscard]] static QString defaultFolder();
    /// `$XDG_DATA_HOME`, where the checks of the default folder begin.
    [[nodiscard]] static QString dataFolder();
    [[nodiscard]] const QString &folder() const { return m_folder; }

    ReadResult read(const QString &item, bool interactive) override;
    qint32 update(const QString &item, const QByteArray &bytes) override;
    qint32 add(const QString &item, const QByteArray &bytes, bool interactive) override;
    qint32 remove(const QString &item) override;

private:
    QString m_folder;
    QString m_checkedFrom;
};
