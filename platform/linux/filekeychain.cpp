#include "platform/linux/filekeychain.h"
#include "platform/linux/posixio.h"
#include "platform/linux/privategroup.h"

#include <QFile>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Items are a few hundred bytes; anything far larger is not ours.
constexpr qint64 maximumItemSize = 1024 * 1024;

class FileDescriptor
{
public:
    explicit FileDescriptor(int fd = -1) : m_fd(fd) {}
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    [[nodiscard]] int get() const { return m_fd; }
    [[nodiscard]] int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void reset(int fd)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

// Item names become file names: plain names only, never hidden files (temporary files are).
bool isValidItemName(const QString &item)
{
    if (item.isEmpty() || item.size() > 128 || item.startsWith(QLatin1Char('.')))
        return false;
    for (const QChar c : item) {
        const bool plain = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.') || c == QLatin1Char('-')
            || c == QLatin1Char('_');
        if (!plain)
            return false;
    }
    return true;
}

bool isOwnerOnly(const struct stat &st)
{
    return st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

// A folder above the store: nobody but the user (or root, who can do anything anyway) may
// change what it holds. Its group may, when that group is the user's alone.
bool isSafeParent(const struct stat &st, const FileKeychain::GroupCheck &isPrivateGroup)
{
    if (!S_ISDIR(st.st_mode) || (st.st_uid != ::geteuid() && st.st_uid != 0) || (st.st_mode & S_IWOTH) != 0)
        return false;
    return (st.st_mode & S_IWGRP) == 0 || isPrivateGroup(st.st_gid);
}

// An item file: a regular file of this user's alone, with no other name it could be
// changed through.
bool isSafeItem(const struct stat &st)
{
    return S_ISREG(st.st_mode) && isOwnerOnly(st) && st.st_nlink == 1;
}

qint32 statusForOpenError(int error)
{
    switch (error) {
    case ENOENT:
        return KeychainStatus::itemNotFound;
    case ELOOP:   // a symbolic link where a folder or file is expected
    case ENOTDIR: // a file where a folder is expected
        return KeychainStatus::unsafeStorage;
    default:
        return KeychainStatus::ioError;
    }
}

// Creates the missing folders of `path`, each 0700; existing ones are left as they are.
void createFolders(const QByteArray &path)
{
    for (qsizetype slash = path.indexOf('/', 1); ; slash = path.indexOf('/', slash + 1)) {
        const QByteArray prefix = slash < 0 ? path : path.left(slash);
        if (!prefix.isEmpty())
            ::mkdir(prefix.constData(), 0700);
        if (slash < 0)
            break;
    }
}

qint32 openError(bool create)
{
    return create && errno == ENOENT ? KeychainStatus::ioError : statusForOpenError(errno);
}

using Refused = FileKeychain::Refused;

qint32 refuse(Refused &refused, const QByteArray &path, Refused::Place place)
{
    refused = {path, place};
    return KeychainStatus::unsafeStorage;
}

// A failed open, recorded where it refuses what it found in the place of a folder or file.
qint32 openFailure(bool create, Refused &refused, const QByteArray &path, Refused::Place place)
{
    const qint32 status = openError(create);
    if (status == KeychainStatus::unsafeStorage)
        refuse(refused, path, place);
    return status;
}

QString ownerName(uid_t uid)
{
    struct passwd entry {};
    struct passwd *found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found)
        return QStringLiteral("%1, uid %2").arg(QString::fromLocal8Bit(found->pw_name)).arg(uid);
    return QStringLiteral("uid %1").arg(uid);
}

// One line that names what was refused, its owner and mode, why, and the fix where a mode is
// the cause; empty when it is gone by now.
QString describe(const Refused &refused, const FileKeychain::GroupCheck &isPrivateGroup)
{
    struct stat st {};
    if (::lstat(refused.path.constData(), &st) != 0)
        return {};
    using Place = Refused::Place;
    const bool item = refused.place == Place::Item;
    const bool mine = st.st_uid == ::geteuid() || (refused.place == Place::Above && st.st_uid == 0);
    const bool othersWrite = (st.st_mode & S_IWOTH) || ((st.st_mode & S_IWGRP) && !isPrivateGroup(st.st_gid));
    QString why;
    if (S_ISLNK(st.st_mode))
        why = QStringLiteral("it is a link, which could lead anywhere");
    else if (!item && !S_ISDIR(st.st_mode))
        why = QStringLiteral("it is not a folder");
    else if (item && !S_ISREG(st.st_mode))
        why = QStringLiteral("it is not a plain file");
    else if (!mine)
        why = QStringLiteral("it belongs to another user");
    else if (othersWrite || (refused.place != Place::Above && (st.st_mode & (S_IWGRP | S_IWOTH))))
        why = refused.place == Place::Above ? QStringLiteral("other users can change it; make it writable by you alone (chmod go-w)")
                                            : QStringLiteral("other users can change it; make it private to you (chmod %1)")
                                                  .arg(item ? QStringLiteral("600") : QStringLiteral("700"));
    else if (refused.place != Place::Above && (st.st_mode & 077))
        why = QStringLiteral("other users can read it; make it private to you (chmod %1)")
                  .arg(item ? QStringLiteral("600") : QStringLiteral("700"));
    else if (item && st.st_nlink > 1)
        why = QStringLiteral("it has another name, through which it could be read or changed");
    else
        return {};
    return QStringLiteral("The keychain's file store refuses the %1 %2 (owner %3, mode %4): %5.")
        .arg(item ? QStringLiteral("file") : QStringLiteral("folder"), QFile::decodeName(refused.path), ownerName(st.st_uid),
             QStringLiteral("%1").arg(st.st_mode & 07777, 4, 8, QLatin1Char('0')), why);
}

// Opens the item folder and checks that only this user can reach into it. When it lies below
// `checkedFrom`, the walk starts there and each folder on the way is opened from the one
// above it, without following links, and checked.
qint32 openFolder(const QString &folder, const QString &checkedFrom, const FileKeychain::GroupCheck &isPrivateGroup, bool create,
                  FileDescriptor &out, Refused &refused)
{
    using Place = Refused::Place;
    const QByteArray path = QFile::encodeName(folder);
    if (create)
        createFolders(path);
    const QByteArray top = QFile::encodeName(checkedFrom);
    const bool walk = !top.isEmpty() && path.startsWith(top + '/');
    struct stat st {};
    if (walk) {
        // The data folder itself may be reached through a link; below it, nothing may.
        out.reset(::open(top.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (out.get() < 0)
            return openFailure(create, refused, top, Place::Above);
        if (::fstat(out.get(), &st) != 0)
            return KeychainStatus::ioError;
        if (!isSafeParent(st, isPrivateGroup))
            return refuse(refused, top, Place::Above);
        const QList<QByteArray> below = path.mid(top.size() + 1).split('/');
        QByteArray reached = top;
        for (qsizetype i = 0; i < below.size(); ++i) {
            if (below[i].isEmpty())
                continue;
            reached += '/' + below[i];
            const Place place = i + 1 < below.size() ? Place::Above : Place::Folder;
            FileDescriptor next(::openat(out.get(), below[i].constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (next.get() < 0)
                return openFailure(create, refused, reached, place);
            out.reset(next.release());
            if (::fstat(out.get(), &st) != 0)
                return KeychainStatus::ioError;
            if (place == Place::Above && !isSafeParent(st, isPrivateGroup))
                return refuse(refused, reached, place);
        }
    } else {
        out.reset(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (out.get() < 0)
            return openFailure(create, refused, path, Place::Folder);
        if (::fstat(out.get(), &st) != 0)
            return KeychainStatus::ioError;
    }
    if (!S_ISDIR(st.st_mode) || !isOwnerOnly(st))
        return refuse(refused, path, Place::Folder);
    return KeychainStatus::success;
}

// The checked folder and the file name of an item.
qint32 openItem(const QString &folderPath, const QString &checkedFrom, const FileKeychain::GroupCheck &isPrivateGroup,
                const QString &item, bool create, FileDescriptor &folder, QByteArray &name, Refused &refused)
{
    if (!isValidItemName(item))
        return KeychainStatus::invalidParameter;
    name = QFile::encodeName(item);
    return openFolder(folderPath, checkedFrom, isPrivateGroup, create, folder, refused);
}

QByteArray itemPath(const QString &folder, const QByteArray &name)
{
    return QFile::encodeName(folder) + '/' + name;
}

// Checks an existing item file without following a link in its place.
qint32 checkItemFile(int folder, const QString &folderPath, const QByteArray &name, Refused &refused)
{
    struct stat st {};
    if (::fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return statusForOpenError(errno);
    if (!isSafeItem(st))
        return refuse(refused, itemPath(folderPath, name), Refused::Place::Item);
    return KeychainStatus::success;
}


// Writes `bytes` to a new owner-only hidden file in the folder; its name goes to `tempName`.
qint32 writeTemporary(int folder, const QByteArray &name, const QByteArray &bytes, QByteArray &tempName)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        tempName = '.' + name + ".tmp-" + QByteArray::number(QRandomGenerator::system()->generate64(), 16);
        FileDescriptor fd(::openat(folder, tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fd.get() < 0) {
            if (errno == EEXIST)
                continue;
            return KeychainStatus::ioError;
        }
        if (!PosixIo::writeAll(fd.get(), bytes) || ::fsync(fd.get()) != 0) {
            ::unlinkat(folder, tempName.constData(), 0);
            return KeychainStatus::ioError;
        }
        return KeychainStatus::success;
    }
    return KeychainStatus::ioError;
}

} // namespace

FileKeychain::FileKeychain(QString folder, QString checkedFrom, GroupCheck isPrivateGroup)
    : m_folder(std::move(folder)),
      m_checkedFrom(std::move(checkedFrom)),
      m_isPrivateGroup(isPrivateGroup ? std::move(isPrivateGroup) : GroupCheck(&PrivateGroup::isPrivateToThisUser))
{
}

QString FileKeychain::dataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString FileKeychain::defaultFolder()
{
    return dataFolder() + QStringLiteral("/corvane/keychain");
}

KeychainBackend::ReadResult FileKeychain::read(const QString &item, bool)
{
    Refused refused;
    ReadResult result = readItem(item, refused);
    if (result.status == KeychainStatus::unsafeStorage)
        logRefusal(refused);
    return result;
}

KeychainBackend::ReadResult FileKeychain::readItem(const QString &item, Refused &refused) const
{
    FileDescriptor folder;
    QByteArray name;
    if (const qint32 status = openItem(m_folder, m_checkedFrom, m_isPrivateGroup, item, false, folder, name, refused);
        status != KeychainStatus::success)
        return {status, std::nullopt};
    // Non-blocking, so that a pipe put in the file's place cannot hang the open.
    FileDescriptor fd(::openat(folder.get(), name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) {
        const qint32 status = statusForOpenError(errno);
        if (status == KeychainStatus::unsafeStorage)
            refuse(refused, itemPath(m_folder, name), Refused::Place::Item);
        return {status, std::nullopt};
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return {KeychainStatus::ioError, std::nullopt};
    if (!isSafeItem(st))
        return {refuse(refused, itemPath(m_folder, name), Refused::Place::Item), std::nullopt};
    if (st.st_size > maximumItemSize)
        return {KeychainStatus::ioError, std::nullopt};

    QByteArray bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return {KeychainStatus::ioError, std::nullopt};
        if (n == 0)
            break;
        bytes.append(buffer, n);
        if (bytes.size() > maximumItemSize)
            return {KeychainStatus::ioError, std::nullopt};
    }
    return {KeychainStatus::success, bytes};
}

qint32 FileKeychain::update(const QString &item, const QByteArray &bytes)
{
    Refused refused;
    return logged(updateItem(item, bytes, refused), refused);
}

qint32 FileKeychain::updateItem(const QString &item, const QByteArray &bytes, Refused &refused) const
{
    FileDescriptor folder;
    QByteArray name;
    if (const qint32 status = openItem(m_folder, m_checkedFrom, m_isPrivateGroup, item, false, folder, name, refused);
        status != KeychainStatus::success)
        return status;
    if (const qint32 status = checkItemFile(folder.get(), m_folder, name, refused); status != KeychainStatus::success)
        return status;
    QByteArray tempName;
    if (const qint32 status = writeTemporary(folder.get(), name, bytes, tempName); status != KeychainStatus::success)
        return status;
    if (::renameat(folder.get(), tempName.constData(), folder.get(), name.constData()) != 0) {
        ::unlinkat(folder.get(), tempName.constData(), 0);
        return KeychainStatus::ioError;
    }
    ::fsync(folder.get());
    return KeychainStatus::success;
}

qint32 FileKeychain::add(const QString &item, const QByteArray &bytes, bool)
{
    Refused refused;
    return logged(addItem(item, bytes, refused), refused);
}

qint32 FileKeychain::addItem(const QString &item, const QByteArray &bytes, Refused &refused) const
{
    FileDescriptor folder;
    QByteArray name;
    if (const qint32 status = openItem(m_folder, m_checkedFrom, m_isPrivateGroup, item, true, folder, name, refused);
        status != KeychainStatus::success)
        return status;
    QByteArray tempName;
    if (const qint32 status = writeTemporary(folder.get(), name, bytes, tempName); status != KeychainStatus::success)
        return status;
    // A rename that never replaces an existing name: of two processes adding at once exactly
    // one wins and the other sees the duplicate, and the item never has a second link.
    const bool renamed = ::renameat2(folder.get(), tempName.constData(), folder.get(), name.constData(), RENAME_NOREPLACE) == 0;
    int placeError = errno;
    bool placed = renamed;
    if (!renamed && placeError == EINVAL) {
        // A file system without that rename: a hard link never replaces a name either, and
        // the temporary name goes right after.
        placed = ::linkat(folder.get(), tempName.constData(), folder.get(), name.constData(), 0) == 0;
        placeError = errno;
    }
    if (!renamed)
        ::unlinkat(folder.get(), tempName.constData(), 0);
    if (!placed)
        return placeError == EEXIST ? KeychainStatus::duplicateItem : KeychainStatus::ioError;
    ::fsync(folder.get());
    return KeychainStatus::success;
}

qint32 FileKeychain::remove(const QString &item)
{
    Refused refused;
    FileDescriptor folder;
    QByteArray name;
    if (const qint32 status = openItem(m_folder, m_checkedFrom, m_isPrivateGroup, item, false, folder, name, refused);
        status != KeychainStatus::success)
        return logged(status, refused);
    if (::unlinkat(folder.get(), name.constData(), 0) != 0)
        return errno == ENOENT ? KeychainStatus::itemNotFound : KeychainStatus::ioError;
    ::fsync(folder.get());
    return KeychainStatus::success;
}

qint32 FileKeychain::logged(qint32 status, const Refused &refused)
{
    if (status == KeychainStatus::unsafeStorage)
        logRefusal(refused);
    return status;
}

void FileKeychain::logRefusal(const Refused &refused)
{
    const QString line = describe(refused, m_isPrivateGroup);
    if (line.isEmpty())
        return;
    // Every item the account reads meets the same refusal: it is said once, until what is
    // refused (or its owner or mode) changes.
    {
        QMutexLocker locker(&m_loggedLock);
        if (m_logged.contains(line))
            return;
        m_logged.insert(line);
    }
    qWarning("%s", qPrintable(line));
}
