#include "runner/generate_sql_dialog.h"

#include "project/duckdb_manager.h"
#include "runner/generated_sql.h"
#include "theme/theme_helper.h"
#include "widgets/background_task.h"
#include "widgets/file_dialogs.h"
#include "widgets/material_icons.h"
#include "widgets/notice.h"
#include "widgets/dialog_button_row.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>

namespace kto {

GenerateSqlDialog::GenerateSqlDialog(const QString &script, QWidget *parent) : QDialog(parent) {
    setObjectName(QStringLiteral("generateSqlDialog"));
    setWindowTitle(QStringLiteral("Generated SQL Code"));
    if (QWidget *window = parent ? parent->window() : nullptr)
        resize(qMax(int(window->width() * 0.8), 560), qMax(int(window->height() * 0.8), 400));
    else
        resize(960, 640);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(0);
    auto *heading = new QLabel(QStringLiteral("Generated SQL Code"));
    QFont headingFont = heading->font();
    headingFont.setPointSize(20);
    headingFont.setBold(true);
    heading->setFont(headingFont);
    layout->addWidget(heading);
    layout->addSpacing(16);
    view_ = new QPlainTextEdit(script);
    view_->setObjectName(QStringLiteral("generatedSqlView"));
    view_->setReadOnly(true);
    view_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    view_->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont mono(QStringLiteral("Courier New"));
    mono.setStyleHint(QFont::Monospace);
    mono.setPointSize(14);
    view_->setFont(mono);
    view_->document()->setDocumentMargin(10);
    view_->setStyleSheet(QStringLiteral("QPlainTextEdit { border: 1px solid %1; border-radius: 4px; }")
                             .arg(cssColor(ThemeHelper::getPrimaryBorderColor())));
    layout->addWidget(view_, 1);
    layout->addSpacing(16);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch(1);
    auto *close = new QPushButton(QStringLiteral("Close"));
    close->setObjectName(QStringLiteral("closeButton"));
    close->setFlat(true);
    close->setAutoDefault(false);
    auto *save = new QPushButton(QStringLiteral("Save as SQL Script"));
    save->setObjectName(QStringLiteral("saveButton"));
    save->setIcon(MaterialIcons::icon(QStringLiteral("save_as"), AppTheme::current().raisedButtonText));
    save->setAutoDefault(false);
    save->setMinimumWidth(save->fontMetrics().horizontalAdvance(save->text()) + 64);
    row->addWidget(close);
    row->addWidget(save);
    layout->addLayout(row);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(save, &QPushButton::clicked, this, [this] {
        saveRequested_ = true;
        accept();
    });
}

GeneratedScriptNameDialog::GeneratedScriptNameDialog(QWidget *parent) : QDialog(parent) {
    setObjectName(QStringLiteral("generatedScriptNameDialog"));
    setWindowTitle(QStringLiteral("Save SQL Script"));
    setMinimumWidth(440);
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    auto *title = new QLabel(QStringLiteral("Save SQL Script"));
    title->setFont(AppTheme::font(TextRole::titleLarge));
    layout->addWidget(title);
    layout->addSpacing(12);
    layout->addWidget(new QLabel(QStringLiteral("Enter a name for the SQL script:")));
    layout->addSpacing(8);
    layout->addWidget(new QLabel(QStringLiteral("Script Name")));
    layout->addSpacing(4);
    name_ = new QLineEdit;
    name_->setObjectName(QStringLiteral("scriptNameField"));
    name_->setPlaceholderText(QStringLiteral("e.g., AR_Aging_2024"));
    layout->addWidget(name_);
    layout->addSpacing(16);
    layout->addWidget(new QLabel(QStringLiteral("Description (optional):")));
    layout->addSpacing(8);
    layout->addWidget(new QLabel(QStringLiteral("Description")));
    layout->addSpacing(4);
    description_ = new QPlainTextEdit;
    description_->setObjectName(QStringLiteral("scriptDescriptionField"));
    description_->setPlaceholderText(QStringLiteral("Friendly description of the script"));
    description_->setTabChangesFocus(true);
    description_->setFixedHeight(description_->fontMetrics().lineSpacing() * 3 + 14);
    layout->addWidget(description_);
    layout->addSpacing(16);
    QPushButton *save = nullptr;
    layout->addLayout(cancelAndActionRow(this, QStringLiteral("Save"), QStringLiteral("saveButton"), true, &save));
    connect(save, &QPushButton::clicked, this, &GeneratedScriptNameDialog::trySave);
    connect(name_, &QLineEdit::returnPressed, this, &GeneratedScriptNameDialog::trySave);
    name_->setFocus();
}

QString GeneratedScriptNameDialog::name() const { return name_->text().trimmed(); }
QString GeneratedScriptNameDialog::description() const { return description_->toPlainText().trimmed(); }

void GeneratedScriptNameDialog::trySave() {
    if (!name().isEmpty())
        accept();
}

void GenerateSqlDialog::generateSqlCode(QWidget *context, DuckDbManager &manager, const GenerateSqlRequest &request,
                                        const std::function<void()> &reloadProjectObjects) {
    if (!context)
        return;
    // A Visualization step saves its chart into the project as the script is generated, so the generation
    // runs off the window's thread; without a project file there is nowhere to save a chart.
    const std::shared_ptr<DuckDbManager> store = generatedSqlSavesIntoProject(request) ? manager.share() : nullptr;
    const QPointer<QWidget> guard(context);
    runInBackground<QString>(
        context, [store, request] { return generateSqlForDialog(request, store.get()); },
        [guard, &manager, request, reloadProjectObjects](const std::optional<QString> &script, const QString &error) {
            if (!script) {
                Notice::show(guard, QStringLiteral("Error generating SQL code: ") + error, ThemeHelper::getErrorColor(),
                             5000);
                return;
            }
            showGenerated(guard, manager, request, *script, reloadProjectObjects);
        });
}

void GenerateSqlDialog::showGenerated(QWidget *context, DuckDbManager &manager, const GenerateSqlRequest &request,
                                      const QString &script, const std::function<void()> &reloadProjectObjects) {
    const QPointer<QWidget> guard(context);
    GenerateSqlDialog dialog(script, context);
    if (dialog.exec() != QDialog::Accepted || !dialog.saveRequested() || !guard)
        return;
    const QString projectName = generatedSqlProjectName(request);

    if (!generatedSqlSavesIntoProject(request)) {
        const QString path =
            FileDialogs::saveFileName(guard, QStringLiteral("Save SQL Script"), suggestedSqlScriptFileName(projectName),
                                      QStringLiteral("SQL (*.sql)"));
        if (path.isEmpty() || !guard)
            return;
        QSaveFile file(path); // replaced whole or not at all
        const QByteArray bytes = script.toUtf8();
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
            Notice::show(guard, QStringLiteral("Error saving SQL code: ") + file.errorString(),
                         ThemeHelper::getErrorColor(), 5000);
            return;
        }
        Notice::show(guard, QStringLiteral("SQL code saved to ") + path, ThemeHelper::getSuccessColor(), 4000);
        return;
    }

    GeneratedScriptNameDialog names(guard);
    if (names.exec() != QDialog::Accepted || names.name().isEmpty() || !guard)
        return;
    const std::shared_ptr<DuckDbManager> db = manager.share();
    const QString projectPath = *request.projectPath;
    const QString name = names.name();
    const QString description = names.description();
    runInBackground<QString>(
        guard,
        [db, projectPath, name, description, script] {
            return storeGeneratedSqlScript(*db, projectPath, name, description, script);
        },
        [guard, name, reloadProjectObjects](const std::optional<QString> &id, const QString &error) {
            if (!id) {
                Notice::show(guard, QStringLiteral("Error saving SQL script: ") + error, ThemeHelper::getErrorColor(),
                             5000);
                return;
            }
            if (reloadProjectObjects)
                reloadProjectObjects();
            Notice::show(guard, QStringLiteral("SQL script \"") + name + QStringLiteral("\" saved successfully"),
                         ThemeHelper::getSuccessColor(), 4000);
        });
}

} // namespace kto
