#include "shell/project_dialogs.h"

#include "project/kto_project_open_support.h"
#include "shell/project_file_service.h"
#include "shell/wal_recovery_dialog.h"
#include "theme/theme_helper.h"
#include "widgets/file_dialogs.h"
#include "widgets/material_icons.h"
#include "widgets/notice.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace kto {

CreateQuindleProjectDialog::CreateQuindleProjectDialog(QWidget *parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Create New Korvel Project"));
    setModal(true);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Enter a name for your Korvel project:")));
    name_ = new QLineEdit;
    name_->setObjectName(QStringLiteral("projectName"));
    name_->setPlaceholderText(QStringLiteral("Project Name"));
    layout->addWidget(name_);
    layout->addWidget(new QLabel(QStringLiteral("Select location to save the project:")));
    auto *row = new QHBoxLayout;
    locationLabel_ = new QLabel;
    locationLabel_->setObjectName(QStringLiteral("projectLocation"));
    row->addWidget(locationLabel_, 1);
    auto *browse = new QPushButton(MaterialIcons::icon(QStringLiteral("folder"), ThemeHelper::getOnPrimaryColor()),
                                   QStringLiteral("Browse"));
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString folder = FileDialogs::existingFolder(this, QStringLiteral("Select Project Location"));
        if (!folder.isEmpty())
            setLocation(folder);
    });
    row->addWidget(browse);
    layout->addLayout(row);
    auto *buttons = new QDialogButtonBox;
    QPushButton *cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setProperty("flat", true);
    QPushButton *create = buttons->addButton(QStringLiteral("Create"), QDialogButtonBox::AcceptRole);
    create->setObjectName(QStringLiteral("create"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(create, &QPushButton::clicked, this, &CreateQuindleProjectDialog::tryCreate);
    layout->addWidget(buttons);
    setLocation({});
    name_->setFocus();
    resize(460, 220);
}

void CreateQuindleProjectDialog::keyPressEvent(QKeyEvent *event) {
    // Enter goes through the same rule as "Create"; Escape still cancels.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        tryCreate();
    else
        QDialog::keyPressEvent(event);
}

void CreateQuindleProjectDialog::setLocation(const QString &folder) {
    location_ = folder;
    locationLabel_->setText(folder.isEmpty() ? QStringLiteral("No location selected") : folder);
    locationLabel_->setStyleSheet(folder.isEmpty() ? QStringLiteral("color: grey;") : QString());
}

QString CreateQuindleProjectDialog::projectName() const { return name_->text().trimmed(); }

QString CreateQuindleProjectDialog::projectPath() const {
    return QuindleProjectCreator::projectFilePath(location_, projectName());
}

void CreateQuindleProjectDialog::tryCreate() {
    if (!projectName().isEmpty() && !location_.isEmpty())
        accept();
}

void QuindleProjectCreator::createNewQuindleProject(QWidget *context, ProjectFileService &service,
                                                    const ProjectCallback &onCreated) {
    CreateQuindleProjectDialog dialog(context);
    if (dialog.exec() != QDialog::Accepted)
        return;
    QPointer<QWidget> guard(context);
    const QString name = dialog.projectName();
    try {
        const QString path = service.createProject(dialog.location(), name);
        onCreated(path, name);
        if (guard)
            Notice::show(guard, QStringLiteral("Korvel project created: ") + name, ThemeHelper::getSuccessColor());
    } catch (const std::exception &e) {
        if (guard)
            Notice::show(guard, QStringLiteral("Error creating Korvel project: ") + QString::fromUtf8(e.what()),
                         ThemeHelper::getErrorColor());
    }
}

FilePicker QuindleProjectOpener::defaultPicker() {
    return [](QWidget *parent) {
        return FileDialogs::openFileName(parent, QStringLiteral("Select Korvel Project"), {},
                                         QStringLiteral("Korvel project (*.kto)"));
    };
}

void QuindleProjectOpener::openQuindleProject(QWidget *context, ProjectFileService &service,
                                              const ProjectCallback &onOpened,
                                              const std::function<void(const QString &)> &onError,
                                              const FilePicker &pick) {
    const QString path = pick(context);
    if (path.isEmpty())
        return;
    QPointer<QWidget> guard(context);
    try {
        if (!verifyProjectOpenable(service, path, guard))
            return;
        // The page that opens the project says it is loaded.
        onOpened(path, projectNameFromPath(path));
    } catch (const std::exception &e) {
        const QString message = QStringLiteral("Error opening Korvel project: ") + QString::fromUtf8(e.what());
        if (onError)
            onError(message);
        else if (guard)
            Notice::show(guard, message, ThemeHelper::getErrorColor());
    }
}

} // namespace kto
