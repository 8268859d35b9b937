// "Create New ACL Project": the name gets ".ACL" unless it ends ".acl", an existing file is replaced only
// after "Overwrite", and the new file holds exactly the ACL header.

#include "../shell/modal_helper.h"
#include "acl/acl_project_dialogs.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kto;
using test::whenModal;

namespace {

QByteArray contents(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Answers the save dialog with `chosen`, then (when asked) the overwrite question with `answer`.
QStringList create(const QString &chosen, const QString &answer = {}) {
    whenModal<QFileDialog>([chosen](QFileDialog *dialog) {
        EXPECT_EQ(dialog->windowTitle(), "Create New ACL Project");
        // The name goes into the dialog's own name field: selecting an existing file is applied by the
        // dialog's directory model only once that has loaded, which may be after the accept.
        dialog->setDirectory(QFileInfo(chosen).absolutePath());
        if (auto *name = dialog->findChild<QLineEdit *>("fileNameEdit"))
            name->setText(QFileInfo(chosen).fileName());
        else
            dialog->selectFile(chosen);
        QMetaObject::invokeMethod(dialog, "accept");
    });
    if (!answer.isEmpty())
        whenModal<QMessageBox>([answer](QMessageBox *box) {
            EXPECT_EQ(box->windowTitle(), "File Exists");
            for (QAbstractButton *button : box->buttons())
                if (button->text() == answer)
                    button->click();
        });
    QStringList created;
    AclProjectDialogs::createNewProject(nullptr, [&](const QString &path) { created << path; });
    return created;
}

TEST(AclNewProjectDialog, WritesTheHeaderAndAsksBeforeReplacingAFile) {
    QTemporaryDir dir;
    const QString audit = dir.filePath("Audit.ACL");
    EXPECT_EQ(create(dir.filePath("Audit")), QStringList{audit});
    EXPECT_EQ(contents(audit), QByteArray("@ACL1800\n"));
    EXPECT_EQ(create(dir.filePath("lower.acl")), QStringList{dir.filePath("lower.acl")}) << "kept as typed";

    QFile changed(audit);
    ASSERT_TRUE(changed.open(QIODevice::WriteOnly));
    changed.write("^BATCH Mine\n");
    changed.close();
    EXPECT_EQ(create(audit, "Cancel"), QStringList{});
    EXPECT_EQ(contents(audit), QByteArray("^BATCH Mine\n")) << "Cancel leaves the file alone";
    EXPECT_EQ(create(audit, "Overwrite"), QStringList{audit});
    EXPECT_EQ(contents(audit), QByteArray("@ACL1800\n"));
}

} // namespace
