#include "acl/acl_project_dialogs.h"

#include "acl/acl_project_creation.h"
#include "acl/acl_project_info.h"
#include "acl/acl_project_parser.h"
#include "builder/builder_controller.h"
#include "platform/console.h"
#include "shell/recent_list_storage.h"
#include "theme/app_theme.h"
#include "theme/theme_helper.h"
#include "widgets/file_dialogs.h"
#include "widgets/material_icons.h"
#include "widgets/notice.h"
#include "widgets/danger_button.h"

#include <QDateTime>
#include <QDir>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace kto {

namespace {

QLabel *iconLabel(const QString &glyph, const QColor &color, int size, QWidget *parent) {
    auto *label = new QLabel(parent);
    label->setPixmap(MaterialIcons::pixmap(glyph, size, color));
    return label;
}

QWidget *statCard(const QColor &color, const QString &glyph, const QString &label, const QString &value,
                  QWidget *parent) {
    auto *card = new QFrame(parent);
    card->setObjectName(QStringLiteral("statCard"));
    QColor faint = color;
    faint.setAlphaF(0.12);
    card->setStyleSheet(
        QStringLiteral("#statCard { background: %1; border-radius: 8px; }").arg(faint.name(QColor::HexArgb)));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(8, 10, 8, 10);
    layout->setSpacing(2);
    layout->addWidget(iconLabel(glyph, color, 24, card), 0, Qt::AlignHCenter);
    auto *number = new QLabel(value, card);
    QFont big = number->font();
    big.setPixelSize(22);
    big.setBold(true);
    number->setFont(big);
    number->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
    layout->addWidget(number, 0, Qt::AlignHCenter);
    auto *caption = new QLabel(label, card);
    QFont small = caption->font();
    small.setPixelSize(12);
    caption->setFont(small);
    layout->addWidget(caption, 0, Qt::AlignHCenter);
    return card;
}

QDialog *messageDialog(QWidget *parent, const QString &title, const QString &text, bool okButton) {
    auto *dialog = new QDialog(parent);
    dialog->setWindowTitle(title);
    auto *layout = new QVBoxLayout(dialog);
    auto *label = new QLabel(text, dialog);
    label->setWordWrap(true);
    layout->addWidget(label);
    if (okButton) {
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, dialog);
        QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
        layout->addWidget(buttons);
    }
    return dialog;
}

QString recentDisplayName(const Json &entry) {
    return AclProjectCreation::formatProjectName(entry.contains("name") && entry["name"].is_string()
                                                     ? QString::fromStdString(entry["name"].get<std::string>())
                                                     : QString());
}

// One row of the recent-projects menu: the name on one line, cut with an ellipsis, and under it the age in
// small faded type. The menu itself takes the pointer and the keys; the row only draws, highlighted while
// its action is the menu's active one.
class RecentProjectRow : public QWidget {
public:
    RecentProjectRow(QMenu *menu, QAction *action, const QString &name, const QString &age)
        : QWidget(menu), menu_(menu), action_(action), name_(name), age_(age) {
        setObjectName(QStringLiteral("recentProjectRow"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedHeight(46);
        setAccessibleName(name);
        setAccessibleDescription(age);
        connect(menu, &QMenu::hovered, this, [this] { update(); });
    }

    // The menu lays out a widget row by its size hint and leaves a row of no width out altogether.
    QSize sizeHint() const override { return {280, 46}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        const QColor ink = ThemeHelper::getPrimaryTextColor();
        if (menu_->activeAction() == action_)
            painter.fillRect(rect(), withOpacity(ThemeHelper::getPrimaryColor(), 0.14));
        const QRect text = rect().adjusted(16, 5, -16, -5);
        QFont nameFont = font();
        nameFont.setPixelSize(14);
        nameFont.setWeight(QFont::Medium);
        painter.setFont(nameFont);
        painter.setPen(ink);
        const QFontMetrics nameMetrics(nameFont);
        painter.drawText(QRect(text.left(), text.top(), text.width(), nameMetrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, nameMetrics.elidedText(name_, Qt::ElideRight, text.width()));
        QFont ageFont = font();
        ageFont.setPixelSize(11);
        painter.setFont(ageFont);
        painter.setPen(withOpacity(ThemeHelper::getSecondaryTextColor(), 0.75));
        painter.drawText(
            QRect(text.left(), text.top() + nameMetrics.height() + 2, text.width(), QFontMetrics(ageFont).height()),
            Qt::AlignLeft | Qt::AlignVCenter, age_);
    }

private:
    QMenu *menu_;
    QAction *action_;
    QString name_, age_;
};

} // namespace

QDialog *AclProjectDialogs::buildProjectInfoDialog(QWidget *parent, const std::optional<QString> &projectName,
                                                   const QString &projectPath) {
    std::optional<AclProjectCounts> counts;
    try {
        counts = AclProjectInfo::countProject(projectPath);
        if (!counts)
            return messageDialog(parent, QStringLiteral("ACL Project Info"),
                                 QStringLiteral("Selected project file does not exist."), false);
    } catch (const std::exception &error) {
        return messageDialog(parent, QStringLiteral("ACL Project Info"),
                             QStringLiteral("Error reading project info: ") + QString::fromUtf8(error.what()), true);
    }
    auto *dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("aclProjectInfoDialog"));
    dialog->setWindowTitle(QStringLiteral("ACL Project Info"));
    dialog->setFixedWidth(400);
    auto *layout = new QVBoxLayout(dialog);
    auto *title = new QHBoxLayout;
    title->addWidget(iconLabel(QStringLiteral("folder"), ThemeHelper::getPrimaryColor(), 24, dialog));
    auto *heading = new QLabel(QStringLiteral("ACL Project Info"), dialog);
    heading->setFont(AppTheme::font(TextRole::titleMedium));
    title->addWidget(heading, 1);
    layout->addLayout(title);
    auto *line = new QFrame(dialog);
    line->setFrameShape(QFrame::HLine);
    layout->addWidget(line);
    auto *fileBox = new QFrame(dialog);
    fileBox->setObjectName(QStringLiteral("projectFileBox"));
    fileBox->setStyleSheet(QStringLiteral("#projectFileBox { border: 1px solid %1; border-radius: 8px; }")
                               .arg(ThemeHelper::getPrimaryBorderColor().name()));
    auto *fileLayout = new QHBoxLayout(fileBox);
    fileLayout->addWidget(iconLabel(QStringLiteral("description"), ThemeHelper::getPrimaryColor(), 22, fileBox));
    auto *fileText = new QVBoxLayout;
    fileText->addWidget(new QLabel(QStringLiteral("ACL Project File loaded"), fileBox));
    // The file as it is named on disk (Audit.ACL), where the project's name is known to have one.
    const QString name = projectName && !projectName->isEmpty() ? *projectName : QStringLiteral("Unknown");
    const QString onDisk = QFileInfo(projectPath).fileName();
    auto *nameLabel = new QLabel(onDisk.isEmpty() ? name + QStringLiteral(".acl") : onDisk, fileBox);
    nameLabel->setObjectName(QStringLiteral("projectFileName"));
    QFont bold = nameLabel->font();
    bold.setBold(true);
    nameLabel->setFont(bold);
    fileText->addWidget(nameLabel);
    fileLayout->addLayout(fileText, 1);
    layout->addWidget(fileBox);
    auto *cards = new QHBoxLayout;
    cards->addWidget(statCard(QColor(0x1E88E5), QStringLiteral("table_chart"), QStringLiteral("Tables"),
                              QString::number(counts->tables), dialog),
                     1);
    cards->addWidget(statCard(QColor(0x43A047), QStringLiteral("play_arrow"), QStringLiteral("Scripts"),
                              QString::number(counts->scripts), dialog),
                     1);
    cards->addWidget(statCard(QColor(0x8E24AA), QStringLiteral("account_tree"), QStringLiteral("Flows"),
                              QString::number(counts->flows), dialog),
                     1);
    layout->addLayout(cards);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    layout->addWidget(buttons);
    return dialog;
}

QDialog *AclProjectDialogs::buildTablePropertiesDialog(QWidget *parent, const AclTableProperties &properties) {
    auto *dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("aclTablePropertiesDialog"));
    dialog->setWindowTitle(QStringLiteral("Table Properties"));
    dialog->resize(560, 520);
    auto *layout = new QVBoxLayout(dialog);
    auto *scroll = new QScrollArea(dialog);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget(scroll);
    auto *rows = new QVBoxLayout(content);
    auto row = [&](const QString &label, const QString &value, bool multiline = false) {
        auto *line = new QHBoxLayout;
        auto *caption = new QLabel(label, content);
        QFont bold = caption->font();
        bold.setBold(true);
        caption->setFont(bold);
        caption->setFixedWidth(120);
        caption->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        line->addWidget(caption);
        auto *text = new QLabel(value, content);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        text->setWordWrap(multiline);
        if (multiline) {
            QFont small = text->font();
            small.setPixelSize(12);
            text->setFont(small);
        }
        line->addWidget(text, 1);
        rows->addLayout(line);
        rows->addSpacing(4);
    };
    row(QStringLiteral("Table Name:"), properties.tableName);
    if (properties.location)
        row(QStringLiteral("File Location:"), *properties.location, true);
    if (properties.sizeBytes)
        row(QStringLiteral("File Size:"), AclProjectInfo::formatFileSize(*properties.sizeBytes));
    row(QStringLiteral("Record Count:"), AclProjectInfo::formatRecordCount(properties.recordCount));
    row(QStringLiteral("Field Count:"), QString::number(properties.fields.size()));
    auto *fieldsHeading = new QLabel(QStringLiteral("Fields:"), content);
    QFont bold = fieldsHeading->font();
    bold.setBold(true);
    fieldsHeading->setFont(bold);
    rows->addWidget(fieldsHeading);
    const QString grey = cssColor(ThemeHelper::getSecondaryTextColor());
    for (const AclField &field : properties.fields) {
        // "<b>NAME</b>: PACKED (position: 21, length: 6, 2 decimals)" with the formula on its own line.
        QString description = AclProjectInfo::fieldDescription(field).toHtmlEscaped();
        description.replace(QLatin1Char('\n'), QStringLiteral("<br>"))
            .replace(QStringLiteral("    "), QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;"));
        auto *text = new QLabel(QStringLiteral("<b>%1</b><span style=\"color:%2; font-size:12px\">: %3</span>")
                                    .arg(field.name().toHtmlEscaped(), grey, description),
                                content);
        text->setTextFormat(Qt::RichText);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        text->setContentsMargins(16, 0, 0, 0);
        rows->addWidget(text);
    }
    rows->addStretch();
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);
    auto *buttons = new QDialogButtonBox(dialog);
    buttons->addButton(QStringLiteral("Close"), QDialogButtonBox::RejectRole);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    return dialog;
}

void AclProjectDialogs::showProjectInfo(QWidget *parent, const std::optional<QString> &projectName,
                                        const QString &projectPath) {
    QDialog *dialog = buildProjectInfoDialog(parent, projectName, projectPath);
    dialog->exec();
    delete dialog;
}

void AclProjectDialogs::showTableProperties(QWidget *parent, const QString &tableName, const QString &projectPath) {
    AclTableProperties properties;
    try {
        properties = AclProjectInfo::tableProperties(projectPath, tableName);
    } catch (const std::exception &error) {
        Notice::show(parent, QStringLiteral("Error loading table properties: ") + QString::fromUtf8(error.what()),
                     ThemeHelper::getErrorColor());
        return;
    }
    QDialog *dialog = buildTablePropertiesDialog(parent, properties);
    dialog->exec();
    delete dialog;
}

namespace {

// Where the project pickers start: the open project's folder, or the picker's own choice without one.
QString openProjectFolder(const BuilderController &controller) {
    const QString project = controller.session().aclProjectPath.value_or(QString());
    return project.isEmpty() ? QString() : QFileInfo(project).absolutePath();
}

} // namespace

bool AclProjectDialogs::confirmReplacingTasks(QWidget *parent, BuilderController &controller, bool fromFileDialog) {
    // A script or another item open with unsaved edits is asked about as every other switch asks; the
    // flow behind it was settled when that item was opened.
    const UiViewMode view = controller.workspace().viewMode;
    if (view == UiViewMode::viewCode || view == UiViewMode::viewVisualization)
        return controller.checkUnsavedChangesBeforeSwitch(QStringLiteral("loading another ACL project")) !=
               UnsavedChangesAnswer::cancel;
    // A flow stored as it stands loses nothing.
    if (!controller.hasCanvasTasks() || controller.flow().saved)
        return true;
    // A read-only project takes no save: the question offers none and says why.
    const std::optional<QString> readOnly = controller.readOnlyProjectReason();
    const QString removes = fromFileDialog ? QStringLiteral("Loading a new ACL project will remove all current tasks "
                                                            "and connections. You will lose all your work.")
                                           : QStringLiteral("Loading a new ACL project will remove all current tasks "
                                                            "and connections.");
    QMessageBox box(QMessageBox::Question,
                    fromFileDialog ? QStringLiteral("Load New ACL Project?") : QStringLiteral("Load ACL Project?"),
                    readOnly ? removes +
                                   QStringLiteral(" The current workflow cannot be saved first: the open ACL "
                                                  "project is read-only (") +
                                   *readOnly + QStringLiteral(").")
                             : removes + QStringLiteral(" Do you want to save your current workflow first?"),
                    QMessageBox::NoButton, parent);
    box.setObjectName(QStringLiteral("confirmReplacingTasks"));
    QPushButton *cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    // "&&": a single ampersand would be taken for a mnemonic and vanish from the label.
    box.addButton(fromFileDialog ? QStringLiteral("Load && Overwrite") : QStringLiteral("Discard"),
                  QMessageBox::DestructiveRole);
    QPushButton *save = readOnly ? nullptr : box.addButton(QStringLiteral("Save && Load"), QMessageBox::AcceptRole);
    box.setDefaultButton(save ? save : cancel);
    box.exec();
    if (box.clickedButton() == cancel)
        return false;
    // A save that did not happen (name prompt cancelled, ACL holding the project, a run going on) keeps
    // the flow: loading now would empty the canvas and its undo with nothing stored.
    if (save && box.clickedButton() == save && !controller.saveFlowIntoAclProject()) {
        Notice::show(parent, QStringLiteral("The flow was not saved, so the other ACL project was not loaded."),
                     ThemeHelper::getWarningColor(), 6000);
        return false;
    }
    return true;
}

void AclProjectDialogs::announceOpenedProject(QWidget *parent, const QString &path, const QString &name) {
    showProjectInfo(parent, name, path);
    RecentProjectsManager::acl().addRecentProject(path, name);
    Notice::show(parent, QStringLiteral("ACL project loaded: ") + name, ThemeHelper::getSuccessColor());
}

void AclProjectDialogs::createProjectInBuilder(QWidget *parent, BuilderController &controller) {
    if (!confirmReplacingTasks(parent, controller, true))
        return;
    createNewProject(
        parent,
        [parent, &controller](const QString &path) {
            const QString name = AclProjectCreation::projectNameFromFileName(QFileInfo(path).fileName());
            if (controller.switchAclProject(path, name))
                announceOpenedProject(parent, path, name);
        },
        openProjectFolder(controller),
        // The run is asked about before the chosen file is replaced, so that Cancel there keeps it.
        [&controller] { return controller.releaseAclRunForSwitch(); });
}

bool AclProjectDialogs::confirmRelink(QWidget *parent, const QString &tableName, const AclTableProperties &before,
                                      const QString &newFile, std::optional<qint64> newCount) {
    const QString text =
        QStringLiteral("Table \"") + tableName + QStringLiteral("\" will read its records from\n") +
        QDir::toNativeSeparators(newFile) + QStringLiteral("\ninstead of\n") +
        (before.location ? QDir::toNativeSeparators(*before.location) : QStringLiteral("(no data file found)")) +
        QStringLiteral("\n\nRecords now: ") + AclProjectInfo::formatRecordCount(before.recordCount) +
        QStringLiteral("\nRecords in the new file: ") + AclProjectInfo::formatRecordCount(newCount);
    QMessageBox box(QMessageBox::Question, QStringLiteral("Link to New Data File?"), text, QMessageBox::NoButton,
                    parent);
    box.setObjectName(QStringLiteral("aclRelinkQuestion"));
    QPushButton *cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    QPushButton *link = box.addButton(QStringLiteral("Link"), QMessageBox::AcceptRole);
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == link;
}

void AclProjectDialogs::changeTableDataFile(QWidget *parent, BuilderController &controller, const QString &tableName) {
    const QString project = controller.session().aclProjectPath.value_or(QString());
    if (project.isEmpty()) {
        Notice::show(parent, QStringLiteral("No ACL project loaded"), ThemeHelper::getWarningColor(), 4000);
        return;
    }
    try {
        const QString file =
            FileDialogs::openFileName(parent, QStringLiteral("Select .FIL Data File"),
                                      QFileInfo(project).absolutePath(), QStringLiteral("ACL data file (*.fil *.FIL)"));
        if (file.isEmpty())
            return;
        const AclTableProperties before = AclProjectInfo::tableProperties(project, tableName);
        const std::optional<qint64> after = AclProjectInfo::recordCountOf(project, tableName, file);
        if (!confirmRelink(parent, tableName, before, file, after))
            return;
        printLine(QStringLiteral("Linking table ") + tableName + QStringLiteral(" to ") + file);
        if (!AclProjectParser::updateTableDataFile(project, tableName, file)) {
            Notice::show(parent, QStringLiteral("Failed to update data file. Please check the console for details."),
                         ThemeHelper::getErrorColor(), 4000);
            return;
        }
        Notice::show(parent,
                     QStringLiteral("Data file updated for table \"") + tableName +
                         QStringLiteral("\": records before ") + AclProjectInfo::formatRecordCount(before.recordCount) +
                         QStringLiteral(", now ") + AclProjectInfo::formatRecordCount(after),
                     ThemeHelper::getSuccessColor(), 6000);
        controller.aclTableDataFileChanged(tableName);
    } catch (const std::exception &error) {
        printLine(QStringLiteral("Error changing data file: ") + QString::fromUtf8(error.what()));
        Notice::show(parent, QStringLiteral("Error changing data file: ") + QString::fromUtf8(error.what()),
                     ThemeHelper::getErrorColor(), 5000);
    }
}

void AclProjectDialogs::createNewProject(QWidget *parent, const std::function<void(const QString &)> &created,
                                         const QString &startFolder, const std::function<bool()> &mayWrite) {
    try {
        QFileDialog dialog(parent, QStringLiteral("Create New ACL Project"), startFolder,
                           QStringLiteral("ACL project (*.ACL)"));
        dialog.setObjectName(QStringLiteral("createAclProjectDialog"));
        FileDialogs::prepare(dialog);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(QString());                  // ".ACL" is added below, whatever case the name has
        dialog.setOption(QFileDialog::DontConfirmOverwrite); // asked below, for the final name
        dialog.selectFile(QStringLiteral("NewProject.ACL"));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return;
        const QString path = AclProjectCreation::newProjectPath(dialog.selectedFiles().first());
        if (QFileInfo::exists(path) && !confirmOverwriteProjectFile(parent, path))
            return;
        if (mayWrite && !mayWrite())
            return;
        QString error;
        if (!AclProjectCreation::createProjectFile(path, &error))
            throw std::runtime_error(error.toStdString());
        if (created)
            created(path);
    } catch (const std::exception &error) {
        Notice::show(parent, QStringLiteral("Error creating ACL project: ") + QString::fromUtf8(error.what()),
                     ThemeHelper::getErrorColor());
    }
}

bool AclProjectDialogs::confirmOverwriteProjectFile(QWidget *parent, const QString &path) {
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("File Exists"),
                    QStringLiteral("The file \"") + path +
                        QStringLiteral("\" already exists. Do you want to overwrite it?"),
                    QMessageBox::NoButton, parent);
    box.setObjectName(QStringLiteral("aclProjectFileExists"));
    QPushButton *cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    QPushButton *overwrite = box.addButton(QStringLiteral("Overwrite"), QMessageBox::DestructiveRole);
    // Red text alone would stand on the style's blue of a focused button; the button is red, as the
    // other Overwrite buttons are, with ink readable on it.
    overwrite->setStyleSheet(QStringLiteral("background: %1; color: %2;")
                                 .arg(cssColor(ThemeHelper::getErrorColor()),
                                      cssColor(ThemeHelper::readableInkOn(ThemeHelper::getErrorColor()))));
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == overwrite;
}

void AclProjectDialogs::selectProject(QWidget *parent, BuilderController &controller) {
    if (!confirmReplacingTasks(parent, controller, true))
        return;
    try {
        const QString path =
            FileDialogs::openFileName(parent, QStringLiteral("Select ACL Project File"), openProjectFolder(controller),
                                      QStringLiteral("ACL project (*.ACL *.acl)"));
        if (path.isEmpty())
            return;
        const QString name = AclProjectCreation::projectNameFromFileName(QFileInfo(path).fileName());
        if (!controller.switchAclProject(path, name))
            return;
        announceOpenedProject(parent, path, name);
    } catch (const std::exception &error) {
        Notice::show(parent, QStringLiteral("Error selecting ACL project file: ") + QString::fromUtf8(error.what()),
                     ThemeHelper::getErrorColor());
    }
}

void AclProjectDialogs::openRecentProject(QWidget *parent, BuilderController &controller, const QString &path) {
    if (!confirmReplacingTasks(parent, controller, false))
        return;
    try {
        if (!QFileInfo(path).isFile()) {
            Notice::show(parent, QStringLiteral("ACL project file not found"), ThemeHelper::getErrorColor());
            return;
        }
        const QString name = AclProjectCreation::projectNameFromPath(path);
        if (!controller.switchAclProject(path, name))
            return;
        announceOpenedProject(parent, path, name);
    } catch (const std::exception &error) {
        Notice::show(parent, QStringLiteral("Error opening ACL project: ") + QString::fromUtf8(error.what()),
                     ThemeHelper::getErrorColor());
    }
}

void AclProjectDialogs::showRecentSubmenu(QWidget *parent, BuilderController &controller, bool centerOnScreen) {
    const QList<Json> recent = RecentProjectsManager::acl().getRecentProjects();
    if (recent.isEmpty()) {
        Notice::show(parent, QStringLiteral("No recent ACL projects found"),
                     AppTheme::current().scheme.primaryContainer);
        return;
    }
    QMenu menu(parent);
    menu.setObjectName(QStringLiteral("recentAclProjectsMenu"));
    menu.setFixedWidth(300);
    if (centerOnScreen) {
        QAction *header = menu.addAction(QStringLiteral("Recent Projects"));
        QFont big = header->font();
        big.setBold(true);
        big.setPixelSize(18);
        header->setFont(big);
        header->setEnabled(false);
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (const Json &entry : recent) {
        const qint64 stamp = entry.contains("timestamp") && entry["timestamp"].is_number_integer()
                                 ? entry["timestamp"].get<qint64>()
                                 : now;
        const QString path = QString::fromStdString(entry["path"].get<std::string>());
        const QString name = recentDisplayName(entry);
        auto *action = new QWidgetAction(&menu);
        action->setText(name);
        action->setDefaultWidget(
            new RecentProjectRow(&menu, action, name, RecentProjectsManager::getRelativeTime(stamp, now)));
        action->setToolTip(path);
        action->setData(path);
        menu.addAction(action);
    }
    menu.addSeparator();
    QAction *clear = menu.addAction(MaterialIcons::icon(QStringLiteral("clear_all"), ThemeHelper::getErrorColor()),
                                    QStringLiteral("Clear Recent Projects"));
    QWidget *window = parent->window();
    const QPoint at = centerOnScreen
                          ? window->mapToGlobal(QPoint((window->width() - 300) / 2, int(window->height() * 0.35)))
                          : window->mapToGlobal(QPoint(280, 80));
    QAction *picked = menu.exec(at);
    if (!picked)
        return;
    if (picked == clear) {
        clearRecentProjects(parent);
        return;
    }
    openRecentProject(parent, controller, picked->data().toString());
}

void AclProjectDialogs::clearRecentProjects(QWidget *parent) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("Clear Recent ACL Projects"),
                    QStringLiteral("Are you sure you want to clear all recent ACL projects?"), QMessageBox::NoButton,
                    parent);
    box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    QPushButton *clear = box.addButton(QStringLiteral("Clear"), QMessageBox::DestructiveRole);
    styleDangerButton(clear);
    box.exec();
    if (box.clickedButton() != clear)
        return;
    RecentListStorage().clear();
    Notice::show(parent, QStringLiteral("Recent ACL projects cleared"), AppTheme::current().scheme.tertiaryContainer);
}

} // namespace kto
