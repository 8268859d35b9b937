#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kto::testing {

inline QString writeBytes(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
    return path;
}

inline QByteArray readBytes(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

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

} // namespace kto::testing
