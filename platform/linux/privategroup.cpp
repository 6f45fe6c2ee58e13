/*
 * Decides whether a group belongs to one user alone: isPrivate applies the rule to account and
 * group lists it is given, and isPrivateToThisUser fills those lists from the password and group
 * databases for the effective user before calling it.
 */
#include "platform/linux/privategroup.h"

#include <QMutex>

#include <cerrno>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <vector>

bool PrivateGroup::isPrivate(gid_t gid, uid_t user, const QList<Account> &accounts, const std::optional<Group> &group)
{
    // A group without an entry is nobody's known group: not the user's either.
    if (!group || group->gid != gid)
        return false;
    QByteArray userName;
    bool usersPrimary = false;
    // The loop does not stop at the user's own account, so a later account that shares the gid as
    // its primary group still makes the answer false.
    for (const Account &account : accounts) {
        if (account.uid == user) {
            userName = account.name;
            usersPrimary = usersPrimary || account.primaryGroup == gid;
        } else if (account.primaryGroup == gid) {
            return false; // another account's primary group too
        }
    }
    if (!usersPrimary)
        return false;
    // An empty member list passes, and so does a list that names only the user.
    for (const QByteArray &member : group->members) {
        if (member != userName)
            return false;
    }
    return true;
}

bool PrivateGroup::isPrivateToThisUser(gid_t gid)
{
    // The database walk keeps its place in process-wide state.
    static QMutex walking;
    QMutexLocker locker(&walking);
    QList<Account> accounts;
    ::setpwent();
    while (const passwd *entry = ::getpwent())
        accounts.append({QByteArray(entry->pw_name), entry->pw_uid, entry->pw_gid});
    ::endpwent();

    std::optional<Group> group;
    // The buffer goes 16 KiB, 64 KiB, 256 KiB, then 1 MiB; once it would reach 4 MiB the loop ends
    // with no entry, and the group is judged not private.
    for (std::vector<char> buffer(16 * 1024); buffer.size() <= 1024 * 1024; buffer.resize(buffer.size() * 4)) {
        struct group entry {};
        struct group *found = nullptr;
        const int error = ::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE)
            continue; // a group with many members: a larger buffer
        if (error == 0 && found) {
            group = Group{gid, {}};
            for (char **member = found->gr_mem; member && *member; ++member)
                group->members.append(QByteArray(*member));
        }
        // Any other error, or no entry for the gid, leaves `group` empty, so isPrivate answers
        // false.
        break;
    }
    return isPrivate(gid, ::geteuid(), accounts, group);
}
