#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "support/test_files.h"

namespace kto::testing {

// "12 3C" -> the two bytes 0x12 0x3C.
inline QByteArray hexBytes(const char *hex) { return QByteArray::fromHex(QByteArray(hex).replace(' ', "")); }

// A folder with one project file, "Audit.ACL", written from the given text.
class AclProjectFixture : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString project;

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        project = dir.filePath("Audit.ACL");
    }
    QString writeProject(const QByteArray &text) { return writeBytes(project, text); }
    QString workingCopy() const { return dir.filePath("Audit.AC"); }
    QByteArray projectText() const { return readBytes(project); }
};

// "Audit.ACL" in `dir` with one table Items: CODE text (4), AMOUNT PRINT with 2 decimals, RATE PRINT with 9
// decimals and the computed TOTAL. The project names its data file `storedPath`; the file itself, 20
// bytes a record, lies in `dir` as "Items.fil". Record i holds "C" and i in three digits, i * 1.5, 0.5.
inline QString writeItemsTable(const QTemporaryDir &dir, int records, const QString &storedPath = "Items.fil") {
    QString project = dir.filePath("Audit.ACL");
    writeBytes(project, "@ACL1800\n^LAYOUT   Items   20 D.T,\n"
                        "CODE   ASCII   1 4\n"
                        "AMOUNT PRINT   5 8 2\n"
                        "RATE   PRINT  13 8 9\n"
                        "TOTAL  COMPUTED\n"
                        "*N 2 0\n"
                        "AMOUNT * 2\n"
                        "^FORMAT Items Items \"\" \"" +
                            storedPath.toUtf8() + "\" 0 ASCII\n");
    QByteArray bytes;
    for (int i = 0; i < records; ++i)
        bytes += QByteArray("C") + QByteArray::number(i % 1000).rightJustified(3, '0') +
                 QByteArray::number(i * 1.5, 'f', 2).rightJustified(8) + QByteArray("0.5").rightJustified(8);
    writeBytes(dir.filePath("Items.fil"), bytes);
    return project;
}

} // namespace kto::testing
