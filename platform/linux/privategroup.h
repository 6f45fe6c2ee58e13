#pragma once

#include <QByteArray>
#include <QList>

#include <optional>

#include <sys/types.h>

/**
 * @brief Whether a group is a user's own private group: the user's primary group, which no other
 * account has as its primary group and which lists no other member.
 *
 * A folder writable by such a group is as safe as an owner-only one; with per-user groups and
 * umask 002 (Debian's default set-up) that is what the user's own folders look like.
 */
namespace PrivateGroup {

struct Account {
    QByteArray name;
    uid_t uid = 0;
    gid_t primaryGroup = 0;
};

struct Group {
    gid_t gid = 0;
    QList<QByteArray> members; ///< the supplementary members, by name
};

/// The rule, over the given accounts and the group's entry (none: no such group).
[[nodiscard]] bool isPrivate(gid_t gid, uid_t user, const QList<Account> &accounts, const std::optional<Group> &group);

/// The rule over the system's account and group databases, for this process's effective user.
[[nodiscard]] bool isPrivateToThisUser(gid_t gid);

}
