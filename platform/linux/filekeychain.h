#pragma once

#include "platform/keychainbackend.h"

#include <QMutex>
#include <QSet>

#include <functional>

#include <sys/types.h>

/**
 * @brief An owner-only folder of item files, for systems without a Secret Service.
 *
 * One file per item, named by the item, holding its bytes unencrypted (like an SSH key):
 * the folder is 0700 and the files 0600, both owned by the user, each file with a single
 * link. The folders above it, from the one named at construction down, must be owned by the
 * user or root and writable by nobody else; a folder writable by its group counts as the
 * user's when that group is the user's own private group (see PrivateGroup). Anything else,
 * or a link in the place of a folder or file, is refused (unsafeStorage), and nothing here
 * ever widens a permission.
 * Updates replace a file atomically; an add never replaces an existing file, also against
 * another process adding at the same time.
 */
class FileKeychain : public KeychainBackend
{
public:
    /// Whether a group is the user's own private group.
    using GroupCheck = std::function<bool(gid_t)>;

    /// What a call refused: a folder above the store, the store's own folder, or an item file.
    struct Refused {
        enum class Place { Above, Folder, Item };
        QByteArray path;
        Place place = Place::Folder;
    };

    /// Items kept in `folder`, which is created (0700) on the first write. When `folder` lies
    /// below `checkedFrom`, every folder from `checkedFrom` down is checked too. `isPrivateGroup`
    /// is the system's answer unless a test gives its own.
    explicit FileKeychain(QString folder, QString checkedFrom = {}, GroupCheck isPrivateGroup = {});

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
    ReadResult readItem(const QString &item, Refused &refused) const;
    qint32 updateItem(const QString &item, const QByteArray &bytes, Refused &refused) const;
    qint32 addItem(const QString &item, const QByteArray &bytes, Refused &refused) const;
    qint32 logged(qint32 status, const Refused &refused);
    void logRefusal(const Refused &refused);

    QString m_folder;
    QString m_checkedFrom;
    GroupCheck m_isPrivateGroup;
    QMutex m_loggedLock;
    QSet<QString> m_logged;
};
