#pragma once

#include "core/acl/acl_test_support.h"
#include "support/test_paths.h"

#include <QFile>
#include <QProcessEnvironment>

namespace kto::testing {

// The stand-in for the ACL program, copied under the names the launcher and the settings expect.
inline QString installAclStandin(const QString &folder) {
    const QString source = kto::test::toolsDir() + QStringLiteral("/acl-standin/kto_acl_standin");
    for (const char *name : {"aclwin.exe", "ACLScript.exe"}) {
        const QString target = folder + QLatin1Char('/') + QLatin1String(name);
        QFile::remove(target);
        EXPECT_TRUE(QFile::copy(source, target)) << source.toStdString();
        QFile(target).setPermissions(QFile(source).permissions());
    }
    return folder + QStringLiteral("/aclwin.exe");
}

// Sets the stand-in's knobs for one test and clears them again.
class StandinKnobs {
public:
    ~StandinKnobs() {
        for (const QByteArray &name : set_)
            qunsetenv(name.constData());
    }
    void set(const char *name, const QString &value) {
        qputenv(name, value.toUtf8());
        set_.append(name);
    }

private:
    QList<QByteArray> set_;
};

// A project with one table "Claims" of two fields, 30 bytes a record.
inline const QByteArray kClaimsProject = "^LAYOUT   Claims   30 D.T,\n"
                                         "Amount NUMERIC 1 10 2\n"
                                         "Vendor ASCII 11 20\n"
                                         "^BATCH   Month End\n"
                                         "OPEN Claims\n";

} // namespace kto::testing
