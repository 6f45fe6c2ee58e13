/*
 * Tests the rule in PrivateGroup::isPrivate on hand-built account lists and group entries, and
 * tests isPrivateToThisUser once against the system's own databases. Each row gives the accounts,
 * an optional group entry, a user id and the expected answer.
 */
#include "platform/linux/privategroup.h"

#include <QtTest>

using Accounts = QList<PrivateGroup::Account>;
using GroupEntry = std::optional<PrivateGroup::Group>;
// Registering these types lets the account list and the optional group serve as QTest data
// columns.
Q_DECLARE_METATYPE(Accounts)
Q_DECLARE_METATYPE(GroupEntry)

/// Which groups count as a user's own private group.
class TestPrivateGroup : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void rule_data()
    {
        QTest::addColumn<Accounts>("accounts");
        QTest::addColumn<GroupEntry>("group");
        QTest::addColumn<uint>("user");
        QTest::addColumn<bool>("isPrivate");
        // Each account is a name, a uid and a primary gid. Here each user's primary group number
        // equals its uid.
        const Accounts usual{{"root", 0, 0}, {"ann", 1000, 1000}, {"bob", 1001, 1001}};
        const auto group = [](gid_t gid, QList<QByteArray> members) { return GroupEntry(PrivateGroup::Group{gid, std::move(members)}); };
        QTest::newRow("the user's own group") << usual << group(1000, {}) << 1000u << true;
        QTest::newRow("listing the user alone") << usual << group(1000, {"ann"}) << 1000u << true;
        // Listing any member besides the user makes the group shared.
        QTest::newRow("listing another member") << usual << group(1000, {"ann", "bob"}) << 1000u << false;
        QTest::newRow("another account's primary group too")
            << (usual + Accounts{{"carl", 1002, 1000}}) << group(1000, {}) << 1000u << false;
        QTest::newRow("another user's group") << usual << group(1001, {}) << 1000u << false;
        QTest::newRow("a shared group the user is in") << usual << group(100, {"ann"}) << 1000u << false;
        QTest::newRow("a group without an entry") << usual << GroupEntry() << 1000u << false;
        // 1005 matches no account, so even a group with the same number as the user is not
        // private.
        QTest::newRow("a user without an entry") << usual << group(1005, {}) << 1005u << false;
        QTest::newRow("root's group") << usual << group(0, {}) << 0u << true;
    }
    void rule()
    {
        QFETCH(Accounts, accounts);
        QFETCH(GroupEntry, group);
        QFETCH(uint, user);
        QFETCH(bool, isPrivate);
        // Without a group entry the test still passes gid 1000, ann's group number, so only the
        // missing entry decides the result.
        const gid_t gid = group ? group->gid : 1000;
        QCOMPARE(PrivateGroup::isPrivate(gid, uid_t(user), accounts, group), isPrivate);
    }

    // The system's databases: a group nobody has is nobody's private group.
    void anUnknownGroupOfTheSystemIsNotPrivate() { QVERIFY(!PrivateGroup::isPrivateToThisUser(gid_t(3999999999u))); }
};

QTEST_GUILESS_MAIN(TestPrivateGroup)
#include "test_privategroup.moc"
