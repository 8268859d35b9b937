#include "acl/acl_log_entries.h"

#include "core/acl/acl_test_support.h"
#include "core/model/qt_print.h"

#include <gtest/gtest.h>

namespace kto {
namespace {

const QString kLog = QStringLiteral("@ OPEN Claims\n"
                                    "09:00:01 - Unknown\n"
                                    "@ EXTRACT FIELDS ALL TO A\n"
                                    "09:00:02 - 03/04/2026\n"
                                    "some output of the command\n"
                                    "@ EXECUTE 'cmd /c echo Status A  Complete >> \"C:\\x\\KTO_Status.log\"' ASYNC\n"
                                    "09:00:03 - 03/04/2026\n"
                                    "@ OPEN Sales SECONDARY\n"
                                    "@ OPEN Vendors\n"
                                    "\n"
                                    "@ SORT ON Name TO B\n"
                                    "10:00:00 - 04/04/2026\n"
                                    "@ OPEN Claims\n"
                                    "10:01:00 - 04/04/2026\n"
                                    "@ COUNT\n"
                                    "\n"
                                    "@ OPEN Claims\n"
                                    "10:02:00 - 04/04/2026\n");

TEST(AclLogEntries, ParsesCommandsAndTimestamps) {
    const QList<AclLogEntry> entries = AclLogEntries::_parseAclLogEntries(kLog);
    QStringList commands, stamps;
    for (const AclLogEntry &entry : entries) {
        commands.append(entry.command);
        stamps.append(entry.timestamp);
    }
    // The status step and its time stamp are not listed; a command followed by a command has no stamp.
    EXPECT_EQ(commands, QStringList({"OPEN Claims", "EXTRACT FIELDS ALL TO A", "OPEN Sales SECONDARY", "OPEN Vendors",
                                     "SORT ON Name TO B", "OPEN Claims", "COUNT", "OPEN Claims"}));
    EXPECT_EQ(stamps, QStringList({"09:00:01 - Unknown", "09:00:02 - 03/04/2026", "", "", "10:00:00 - 04/04/2026",
                                   "10:01:00 - 04/04/2026", "", "10:02:00 - 04/04/2026"}));
    EXPECT_EQ(entries.at(7).id, "acl_log_7");
    EXPECT_TRUE(AclLogEntries::_isDateTimestamp(" 9:00 - 3/4/26 "));
    EXPECT_FALSE(AclLogEntries::_isDateTimestamp("09:00 - 2026-04-03"));
    EXPECT_EQ(AclLogEntries::_dateKeyFromTimestamp("9:00 - 3/4/26"), "3/4/26");
}

QStringList describe(const QList<AclLogRow> &rows) {
    QStringList lines;
    for (const AclLogRow &row : rows)
        lines.append(QString::number(row.level) + " " + (row.level == 3 ? *row.command : row.label) + " [" +
                     row.key.value_or(row.groupKey.value_or("")) + "]");
    return lines;
}

TEST(AclLogEntries, GroupsByDateAndOpenedTable) {
    const QList<AclLogRow> rows = AclLogEntries::_buildLogHierarchy(AclLogEntries::_parseAclLogEntries(kLog));
    EXPECT_EQ(
        describe(rows),
        QStringList({"1 Unknown date [Unknown date]", "2 OPEN Claims [Unknown date|0:OPEN Claims]",
                     "3 OPEN Claims [Unknown date|0:OPEN Claims]", "1 03/04/2026 [03/04/2026]",
                     // the first command of a date starts a group even when it opens nothing
                     "2 EXTRACT FIELDS ALL TO A [03/04/2026|0:EXTRACT FIELDS ALL TO A]",
                     "3 EXTRACT FIELDS ALL TO A [03/04/2026|0:EXTRACT FIELDS ALL TO A]",
                     "3 OPEN Sales SECONDARY [03/04/2026|0:EXTRACT FIELDS ALL TO A]",
                     "2 OPEN Vendors [03/04/2026|OPEN Vendors]", "3 OPEN Vendors [03/04/2026|OPEN Vendors]",
                     "1 04/04/2026 [04/04/2026]", "2 SORT ON Name TO B [04/04/2026|0:SORT ON Name TO B]",
                     "3 SORT ON Name TO B [04/04/2026|0:SORT ON Name TO B]", "2 OPEN Claims [04/04/2026|OPEN Claims]",
                     "3 OPEN Claims [04/04/2026|OPEN Claims]", "3 COUNT [04/04/2026|OPEN Claims]",
                     "2 OPEN Claims [04/04/2026|OPEN Claims#2]", "3 OPEN Claims [04/04/2026|OPEN Claims#2]"}));
    // Only the newest date and its last table group stay open; a table opened again is a group of its own.
    const QSet<QString> collapsed = AclLogEntries::_initialCollapsedKeysForHierarchy(rows);
    EXPECT_EQ(collapsed, QSet<QString>({"Unknown date", "03/04/2026", "Unknown date|0:OPEN Claims",
                                        "03/04/2026|0:EXTRACT FIELDS ALL TO A", "03/04/2026|OPEN Vendors",
                                        "04/04/2026|0:SORT ON Name TO B", "04/04/2026|OPEN Claims"}));
    QStringList visible;
    for (const AclLogRow &row : rows)
        if (AclLogEntries::isRowVisible(row, collapsed))
            visible.append(row.level == 3 ? *row.command : row.label);
    EXPECT_EQ(visible, QStringList({"Unknown date", "03/04/2026", "04/04/2026", "SORT ON Name TO B", "OPEN Claims",
                                    "OPEN Claims", "OPEN Claims"}));
}

// A generated script begins by closing the tables: its commands are not filed under the table the
// previous run had open last.
TEST(AclLogEntries, ASecondRunOfTheDayStartsItsOwnGroup) {
    const QString log = QStringLiteral("@ CLOSE PRIMARY SECONDARY\n10:00:00 - 04/04/2026\n"
                                       "@ OPEN Claims\n10:00:01 - 04/04/2026\n"
                                       "@ COUNT\n10:00:02 - 04/04/2026\n"
                                       "@ CLOSE PRIMARY SECONDARY\n11:00:00 - 04/04/2026\n"
                                       "@ SET SAFETY OFF\n11:00:00 - 04/04/2026\n"
                                       "@ OPEN Vendors\n11:00:01 - 04/04/2026\n"
                                       "@ CLOSE SECONDARY\n11:00:02 - 04/04/2026\n");
    EXPECT_EQ(describe(AclLogEntries::_buildLogHierarchy(AclLogEntries::_parseAclLogEntries(log))),
              QStringList(
                  {"1 04/04/2026 [04/04/2026]", "2 CLOSE PRIMARY SECONDARY [04/04/2026|0:CLOSE PRIMARY SECONDARY]",
                   "3 CLOSE PRIMARY SECONDARY [04/04/2026|0:CLOSE PRIMARY SECONDARY]",
                   "2 OPEN Claims [04/04/2026|OPEN Claims]", "3 OPEN Claims [04/04/2026|OPEN Claims]",
                   "3 COUNT [04/04/2026|OPEN Claims]", "2 CLOSE PRIMARY SECONDARY [04/04/2026|CLOSE PRIMARY SECONDARY]",
                   "3 CLOSE PRIMARY SECONDARY [04/04/2026|CLOSE PRIMARY SECONDARY]",
                   "3 SET SAFETY OFF [04/04/2026|CLOSE PRIMARY SECONDARY]", "2 OPEN Vendors [04/04/2026|OPEN Vendors]",
                   "3 OPEN Vendors [04/04/2026|OPEN Vendors]",
                   // closing only the secondary table leaves the primary's group going
                   "3 CLOSE SECONDARY [04/04/2026|OPEN Vendors]"}));
}

TEST(AclLogEntries, SelectionAndTheSavedScript) {
    const QList<AclLogEntry> entries = AclLogEntries::_parseAclLogEntries(kLog);
    const QList<AclLogRow> rows = AclLogEntries::_buildLogHierarchy(entries);
    QSet<QString> selected;
    AclLogEntries::toggleSelection(rows.at(12), selected); // the first OPEN Claims group of 04/04
    EXPECT_EQ(AclLogEntries::checkState(rows.at(12), selected), AclLogCheck::ticked);
    EXPECT_EQ(AclLogEntries::checkState(rows.at(9), selected), AclLogCheck::mixed); // its date
    // A command row toggles alone; a partly selected group is cleared whole by its box.
    AclLogEntries::toggleSelection(rows.at(14), selected); // COUNT off
    EXPECT_EQ(AclLogEntries::checkState(rows.at(12), selected), AclLogCheck::mixed);
    AclLogEntries::toggleSelection(rows.at(12), selected);
    EXPECT_TRUE(selected.isEmpty());
    // A date row selects every command of its date, collapsed ones too; the script keeps log order.
    AclLogEntries::toggleSelection(rows.at(11), selected); // SORT command
    AclLogEntries::toggleSelection(rows.at(0), selected);  // Unknown date
    EXPECT_EQ(AclLogEntries::scriptFromSelection(entries, selected), "OPEN Claims\nSORT ON Name TO B\n");
}

// The project's own log is found beside it even when the project file does not list it.
TEST(AclLogEntries, TheProjectsOwnLogIsListed) {
    const struct {
        const char *what;
        const char *file; // the log ACL wrote beside Audit.ACL, or none
        QStringList listed, expected;
    } cases[] = {
        {"not listed", "Audit.LOG", {}, {"Audit.LOG"}},
        {"spelt in small letters", "Audit.log", {"Other.LOG"}, {"Other.LOG", "Audit.log"}},
        {"already listed, as a path", "Audit.LOG", {"C:\\Audit\\audit.LOG"}, {"C:\\Audit\\audit.LOG"}},
        {"no log written", nullptr, {"Other.LOG"}, {"Other.LOG"}},
    };
    for (const auto &c : cases) {
        QTemporaryDir dir;
        const QString project = dir.filePath("Audit.ACL");
        if (c.file)
            testing::writeBytes(dir.filePath(c.file), "@ OPEN A\n10:00 - 1/2/2026\n");
        EXPECT_EQ(AclLogEntries::projectLogNames(project, c.listed), c.expected) << c.what;
        if (c.file) // and it reads, whatever the letter case it is listed with
            EXPECT_EQ(AclLogEntries::loadLogEntries(project, "AUDIT.LOG").size(), 1) << c.what;
    }
    EXPECT_EQ(AclLogEntries::projectLogNames("", {"A.LOG"}), QStringList{"A.LOG"});
}

TEST(AclLogEntries, LoadsTheLogBesideTheProject) {
    QTemporaryDir dir;
    const QString project = dir.filePath("Audit.ACL");
    testing::writeBytes(dir.filePath("Audit.LOG"), "@ OPEN A\n10:00 - 1/2/2026\n");
    EXPECT_EQ(AclLogEntries::loadLogEntries(project, "C:\\old\\place\\Audit.LOG").size(), 1);
    EXPECT_TRUE(AclLogEntries::loadLogEntries(project, "Missing.LOG").isEmpty());
    EXPECT_TRUE(AclLogEntries::loadLogEntries("", "Audit.LOG").isEmpty());
    testing::writeBytes(dir.filePath("Bad.LOG"), "@ OPEN \xff\n");
    EXPECT_TRUE(AclLogEntries::loadLogEntries(project, "Bad.LOG").isEmpty());
}

} // namespace
} // namespace kto
