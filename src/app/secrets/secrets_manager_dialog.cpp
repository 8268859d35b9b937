/*
 * Lists a project's secrets in a table and lets the user add, edit and delete them without showing
 * a stored value. The form dialog only collects input into a result; the manager dialog opens the
 * project database, writes that result through the repository and then reads the whole list again.
 * Deleting goes through one path, whether it starts from a table row or from the form: scan for
 * references, ask, delete, reload. Each database step opens its own scope and lets it end before
 * the next dialog or step.
 */
#include "secrets/secrets_manager_dialog.h"

#include "project/duckdb_manager.h"
#include "secrets/dpapi_secret_encryption.h"
#include "secrets/secret_pick_rows.h"
#include "secrets/secrets_reference_scanner.h"
#include "secrets/secrets_repository.h"
#include "theme/app_theme.h"
#include "theme/theme_helper.h"
#include "widgets/material_icons.h"
#include "widgets/modal_scrim.h"
#include "widgets/notice.h"
#include "widgets/progress_ring.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace kto {

namespace {

// The values are the stack's page indexes and must follow the order in which the constructor adds
// the ring, the message and the table.
enum Page { loadingPage, messagePage, tablePage };

// Dark text on a light red, white on a deep one: whichever reads better.
QColor onDanger() {
    // Squaring each channel approximates the step from sRGB to linear light before the weighted
    // sum. Pure red gives 0.2126, above 0.18, and gets dark text; #b00000 gives about 0.10 and
    // gets white.
    const QColor red = ThemeHelper::getErrorColor();
    const double luminance =
        0.2126 * red.redF() * red.redF() + 0.7152 * red.greenF() * red.greenF() + 0.0722 * red.blueF() * red.blueF();
    return luminance > 0.18 ? QColor(0x1a, 0x1a, 0x1a) : QColor(Qt::white);
}

QString dangerButtonStyle() {
    const QColor red = ThemeHelper::getErrorColor();
    // The places are filled by number, not by where they stand in the text: %1 the fill, %2 the
    // darker fill under the pointer, %3 the text colour.
    return QStringLiteral("QPushButton { background: %1; color: %3; border: none; border-radius: 4px; "
                          "padding: 6px 14px; font-weight: 600; } QPushButton:hover { background: %2; }")
        .arg(red.name(), red.darker(115).name(), onDanger().name());
}

QLabel *smallGreyText(const QString &text) {
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    label->setFont(AppTheme::font(TextRole::bodySmall));
    ThemeHelper::useSecondaryText(label);
    return label;
}

// Blank input becomes none rather than an empty string: "  " gives nullopt, " bob " gives "bob".
std::optional<QString> nonBlank(const QString &text) {
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional(trimmed);
}

} // namespace

// One form serves both cases. Given a secret, it fills in the metadata, locks the name, since
// updates are addressed by it, and offers Delete. The value field starts empty either way; a
// stored value is never put into it.
SecretFormDialog::SecretFormDialog(const std::optional<KtoSecret> &secret, QWidget *parent)
    : QDialog(parent), editing_(secret.has_value()) {
    setWindowTitle(editing_ ? QStringLiteral("Edit Secret") : QStringLiteral("Add Secret"));
    setObjectName(QStringLiteral("secretForm"));
    setFixedWidth(420);
    auto *layout = new QVBoxLayout(this);
    auto *title = new QLabel(windowTitle());
    title->setFont(AppTheme::font(TextRole::titleLarge));
    layout->addWidget(title);

    auto *form = new QFormLayout;
    form->setRowWrapPolicy(QFormLayout::WrapAllRows);
    name_ = new QLineEdit(secret ? secret->secretName : QString());
    name_->setObjectName(QStringLiteral("secretName"));
    name_->setPlaceholderText(QStringLiteral("e.g. SQL_Prod"));
    name_->setEnabled(!editing_);
    name_->setStyleSheet(
        QStringLiteral("QLineEdit:disabled { color: %1; }").arg(ThemeHelper::getDisabledTextColor().name()));
    form->addRow(QStringLiteral("Secret name"), name_);
    nameProblem_ = new QLabel;
    nameProblem_->setWordWrap(true);
    nameProblem_->setStyleSheet(QStringLiteral("color: %1;").arg(ThemeHelper::getErrorColor().name()));
    nameProblem_->setVisible(false);
    form->addRow(nameProblem_);
    if (editing_) {
        auto *note = smallGreyText(QStringLiteral("Name cannot be changed — ODBC/API tasks reference it by name."));
        note->setMaximumHeight(note->fontMetrics().lineSpacing() * 2 + 2);
        form->addRow(note);
    }
    type_ = new QComboBox;
    type_->setObjectName(QStringLiteral("secretType"));
    for (KtoSecretType type : KtoSecretType::all())
        type_->addItem(type.storageValue(), static_cast<int>(type));
    // Using the enum value as an index requires the types to be numbered from 0 in the order of
    // all(); save reads the index back through the same list.
    type_->setCurrentIndex(static_cast<int>(secret ? secret->secretType : KtoSecretType(KtoSecretType::password)));
    form->addRow(QStringLiteral("Type"), type_);
    username_ = new QLineEdit(secret ? secret->username.value_or(QString()) : QString());
    username_->setObjectName(QStringLiteral("secretUsername"));
    form->addRow(QStringLiteral("Username (optional)"), username_);
    description_ = new QLineEdit(secret ? secret->description.value_or(QString()) : QString());
    description_->setObjectName(QStringLiteral("secretDescription"));
    form->addRow(QStringLiteral("Description (optional)"), description_);
    value_ = new QLineEdit;
    value_->setObjectName(QStringLiteral("secretValue"));
    value_->setEchoMode(QLineEdit::Password);
    value_->setStyleSheet(QStringLiteral("lineedit-password-character: 8226;"));
    value_->setContextMenuPolicy(Qt::NoContextMenu); // nothing to copy out of it
    form->addRow(editing_ ? QStringLiteral("New password/token (leave blank to keep)")
                          : QStringLiteral("Password / token"),
                 value_);
    layout->addLayout(form);
    layout->addWidget(
        smallGreyText(QStringLiteral("Values are encrypted with a key kept for your user only (libsodium) and never "
                                     "displayed after save.")));

    auto *buttons = new QHBoxLayout;
    if (editing_) {
        auto *remove =
            new QPushButton(MaterialIcons::icon(QStringLiteral("delete"), onDanger()), QStringLiteral("Delete"));
        remove->setObjectName(QStringLiteral("secretFormDelete"));
        remove->setStyleSheet(dangerButtonStyle());
        // Save is the button meant for Enter; an auto-default Delete or Cancel would take Enter
        // over once it had the focus.
        remove->setAutoDefault(false);
        connect(remove, &QPushButton::clicked, this, &SecretFormDialog::requestDelete);
        buttons->addWidget(remove);
    }
    buttons->addStretch();
    auto *cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("secretFormCancel"));
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    auto *save = new QPushButton(QStringLiteral("Save"));
    save->setObjectName(QStringLiteral("secretFormSave"));
    save->setDefault(true);
    connect(save, &QPushButton::clicked, this, &SecretFormDialog::save);
    buttons->addWidget(save);
    layout->addLayout(buttons);
    (editing_ ? static_cast<QWidget *>(value_) : name_)->setFocus();
}

// Leaves the dialog open and result_ untouched when the name is missing, or the value when adding.
// While editing, an empty value is allowed and stays unset in the result, which applyForm takes as
// keeping the stored one.
void SecretFormDialog::save() {
    const QString name = name_->text().trimmed();
    if (name.isEmpty() || (!editing_ && value_->text().isEmpty()))
        return;
    // The name is checked only when adding, as its field is disabled while editing.
    if (!editing_) {
        if (const auto problem = SecretsRepository::nameProblem(name)) {
            nameProblem_->setText(*problem);
            nameProblem_->setVisible(true);
            return;
        }
    }
    SecretFormResult result;
    result.name = name;
    result.type = KtoSecretType::all().value(type_->currentIndex(), KtoSecretType::password);
    result.username = nonBlank(username_->text());
    result.description = nonBlank(description_->text());
    // The value is taken as typed, without trimming, since spaces may belong to a password.
    if (!value_->text().isEmpty())
        result.value = value_->text();
    result_ = result;
    // The result now holds the value; the field is emptied so the text does not stay in the
    // widget.
    value_->clear();
    accept();
}

// Deletes nothing itself: it closes the form with a deletion marker, on which editSecret starts
// the usual question. The form must close as accepted, because formRunner_ turns any other outcome
// into nullopt.
void SecretFormDialog::requestDelete() {
    result_ = SecretFormResult::deletion();
    accept();
}

// Blocks until the dialog is closed, so a caller can reload its own lists right after it.
void SecretsManagerDialog::show(QWidget *context, const QString &projectPath) {
    SecretsManagerDialog dialog(projectPath, context);
    const ModalScrim scrim(context); // the sidebar's text behind the dialog reads as the page's, not cut short
    dialog.exec();
}

SecretsManagerDialog::SecretsManagerDialog(const QString &projectPath, QWidget *parent)
    : QDialog(parent), projectPath_(projectPath) {
    setWindowTitle(QStringLiteral("Secrets Manager"));
    setObjectName(QStringLiteral("secretsManager"));
    setModal(true);
    const QWidget *window = parent ? parent->window() : nullptr;
    // Takes 92 percent of the parent's window, held between 960 and 1200: a window of 1000 gives
    // 920 and so 960, 1200 gives 1104, 1400 gives 1288 and so 1200. Without a parent it is 960.
    const int width = std::clamp(window ? window->width() * 92 / 100 : 960, 960, 1200);
    resize(width, 480 + 110);

    // addSecret and editSecret reach the form through this function; nullopt means cancelled.
    formRunner_ = [](QWidget *owner, const std::optional<KtoSecret> &secret) -> std::optional<SecretFormResult> {
        SecretFormDialog form(secret, owner);
        if (form.exec() != QDialog::Accepted)
            return std::nullopt;
        return form.formResult();
    };
    confirmDelete_ = [](QWidget *owner, const QString &question) {
        QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Delete Secret"), question, QMessageBox::NoButton, owner);
        QPushButton *cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        QPushButton *remove = box.addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
        remove->setStyleSheet(dangerButtonStyle());
        box.setDefaultButton(cancel); // Enter never deletes
        box.setEscapeButton(cancel);
        box.exec();
        // Anything but the Delete button, Escape included, counts as no.
        return box.clickedButton() == remove;
    };

    auto *layout = new QVBoxLayout(this);
    auto *header = new QHBoxLayout;
    auto *lock = new QLabel;
    lock->setPixmap(MaterialIcons::pixmap(QStringLiteral("lock"), 24, ThemeHelper::getPrimaryTextColor()));
    header->addWidget(lock);
    auto *title = new QLabel(QStringLiteral("Secrets Manager"));
    title->setFont(AppTheme::font(TextRole::titleLarge));
    header->addWidget(title);
    header->addStretch();
    layout->addLayout(header);

    stack_ = new QStackedWidget;
    stack_->setMinimumHeight(480);
    auto *loading = new QWidget;
    auto *loadingLayout = new QVBoxLayout(loading);
    loadingLayout->addWidget(new ProgressRing(36, 4, ThemeHelper::getPrimaryColor()), 0, Qt::AlignCenter);
    stack_->addWidget(loading);
    message_ = new QLabel;
    message_->setObjectName(QStringLiteral("secretsMessage"));
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    stack_->addWidget(message_);
    table_ = new QTableWidget(0, 6);
    table_->setObjectName(QStringLiteral("secretsTable"));
    table_->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Type"), QStringLiteral("Username"),
                                       QStringLiteral("Value"), QStringLiteral("Description"),
                                       QStringLiteral("Actions")});
    table_->verticalHeader()->setVisible(false);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setFocusPolicy(Qt::NoFocus);
    table_->setShowGrid(false);
    table_->setTextElideMode(Qt::ElideRight);
    table_->setWordWrap(false);
    table_->setStyleSheet(QStringLiteral("QTableWidget::item { padding: 0 10px; } "
                                         "QHeaderView::section { padding: 6px 3px; font-weight: 600; }"));
    table_->verticalHeader()->setDefaultSectionSize(36);
    QHeaderView *columns = table_->horizontalHeader();
    columns->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The first four columns can be dragged, Description takes the remaining width and Actions
    // stays at 96.
    for (int c : {0, 1, 2, 3})
        columns->setSectionResizeMode(c, QHeaderView::Interactive);
    columns->setSectionResizeMode(4, QHeaderView::Stretch);
    columns->setSectionResizeMode(5, QHeaderView::Fixed);
    columns->resizeSection(5, 96);
    stack_->addWidget(table_);
    layout->addWidget(stack_, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *add = new QPushButton(QStringLiteral("Add Secret"));
    add->setObjectName(QStringLiteral("addSecret"));
    add->setAutoDefault(false);
    connect(add, &QPushButton::clicked, this, &SecretsManagerDialog::addSecret);
    buttons->addWidget(add);
    auto *close = new QPushButton(QStringLiteral("Close"));
    close->setObjectName(QStringLiteral("closeSecretsManager"));
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(close);
    layout->addLayout(buttons);

    reload();
}

// Replaces secrets_ with a fresh read and picks the page that fits it. The read runs on the
// calling thread, so the dialog is up to date on return. Successful adds, edits and deletions all
// end here, so the table is never patched row by row.
void SecretsManagerDialog::reload() {
    stack_->setCurrentIndex(loadingPage);
    try {
        // If the read throws, the assignment does not happen and secrets_ keeps its earlier list,
        // while the error page covers the table.
        ProjectDatabaseScope scope(DuckDbManager::instance(), projectPath_);
        secrets_ = SecretsRepository(DpapiSecretEncryption::instance()).listSecrets(scope.manager());
    } catch (const std::exception &error) {
        message_->setText(secretsErrorText(error));
        stack_->setCurrentIndex(messagePage);
        return;
    }
    if (secrets_.isEmpty()) {
        message_->setText(QStringLiteral("No secrets saved yet.\nClick Add Secret to store a password or token."));
        stack_->setCurrentIndex(messagePage);
        return;
    }
    fillTable();
    stack_->setCurrentIndex(tablePage);
}

void SecretsManagerDialog::fillTable() {
    table_->setRowCount(static_cast<int>(secrets_.size()));
    const auto cell = [](const QString &text) {
        auto *item = new QTableWidgetItem(text);
        item->setToolTip(text);
        return item;
    };
    const QString dash = QStringLiteral("—");
    for (int row = 0; row < secrets_.size(); ++row) {
        const KtoSecret &secret = secrets_[row];
        table_->setItem(row, 0, cell(secret.secretName));
        table_->setItem(row, 1, cell(secret.secretType.storageValue()));
        table_->setItem(row, 2, cell(secret.username ? *secret.username : dash));
        // A constant mask of eight stars, so neither the value nor its length shows, and without
        // the tooltip the other text cells get.
        table_->setItem(row, 3, new QTableWidgetItem(QStringLiteral("********")));
        table_->setItem(row, 4, cell(secret.description ? *secret.description : dash));
        auto *actions = new QWidget;
        auto *actionsLayout = new QHBoxLayout(actions);
        actionsLayout->setContentsMargins(4, 0, 4, 0);
        actionsLayout->setSpacing(4);
        auto *edit = new QToolButton;
        edit->setObjectName(QStringLiteral("editSecret"));
        edit->setIcon(MaterialIcons::icon(QStringLiteral("edit"), ThemeHelper::getPrimaryTextColor()));
        edit->setToolTip(QStringLiteral("Edit metadata or re-enter secret"));
        edit->setAutoRaise(true);
        // The buttons keep a copy of the name, not the row number or the reference: reload
        // replaces secrets_ and may shift rows, and the name is what editing and deleting look up
        // by.
        const QString name = secret.secretName;
        connect(edit, &QToolButton::clicked, this, [this, name] { editSecret(name); });
        auto *remove = new QToolButton;
        remove->setObjectName(QStringLiteral("deleteSecret"));
        remove->setIcon(MaterialIcons::icon(QStringLiteral("delete"), ThemeHelper::getErrorColor()));
        remove->setToolTip(QStringLiteral("Delete"));
        remove->setAutoRaise(true);
        connect(remove, &QToolButton::clicked, this, [this, name] { deleteSecret(name); });
        actionsLayout->addWidget(edit);
        actionsLayout->addWidget(remove);
        actionsLayout->addStretch();
        table_->setCellWidget(row, 5, actions);
    }
    QHeaderView *columns = table_->horizontalHeader();
    // Each column is fitted to its contents and widened by 20, so 80 becomes 100. This happens on
    // every fill and so resets widths the user has dragged.
    for (int c : {0, 1, 2, 3}) {
        columns->setSectionResizeMode(c, QHeaderView::Interactive);
        table_->resizeColumnToContents(c);
        columns->resizeSection(c, columns->sectionSize(c) + 20); // the space between columns
    }
    columns->setSectionResizeMode(4, QHeaderView::Stretch);
    columns->resizeSection(5, 96);
}

void SecretsManagerDialog::addSecret() {
    if (const auto result = formRunner_(this, std::nullopt))
        applyForm(std::nullopt, *result);
}

void SecretsManagerDialog::editSecret(const QString &name) {
    const auto it = std::find_if(secrets_.begin(), secrets_.end(),
                                 [&](const KtoSecret &secret) { return secret.secretName == name; });
    if (it == secrets_.end())
        return;
    // A copy, because the form runs its own event loop and a reload replaces the list the iterator
    // points into.
    const KtoSecret edited = *it;
    const auto result = formRunner_(this, edited);
    if (!result)
        return;
    // A deletion asked for in the form passes through the same reference scan and question as the
    // row's button.
    if (result->remove) {
        deleteSecret(edited.secretName);
        return;
    }
    applyForm(edited, *result);
}

// Writes one form result: without edited it adds a secret, otherwise it updates the one named
// there. The scope ends with the try block, before reload opens its own. A failure is shown and
// skips the reload.
void SecretsManagerDialog::applyForm(const std::optional<KtoSecret> &edited, const SecretFormResult &result) {
    try {
        ProjectDatabaseScope scope(DuckDbManager::instance(), projectPath_);
        SecretsRepository repository(DpapiSecretEncryption::instance());
        if (!edited) {
            repository.addSecret(scope.manager(), result.name, result.type, result.value.value_or(QString()),
                                 result.username, result.description);
        } else {
            // Addressed by the stored name, not the form's. The last two flags are true when
            // username or description was left blank, so a blank field is passed on explicitly and
            // not just as an absent value.
            repository.updateMetadata(scope.manager(), edited->secretName, result.type, result.username,
                                      result.description, !result.username, !result.description);
            // No value in the result means the field was left blank, and the stored value is not
            // touched.
            if (result.value)
                repository.replaceSecretValue(scope.manager(), *result.value, edited->secretName);
        }
    } catch (const std::exception &error) {
        showSaveError(secretsErrorText(error));
        return;
    }
    reload();
}

// The text is kept in lastSaveError_ even when the dialog is not visible and no notice is shown.
void SecretsManagerDialog::showSaveError(const QString &text) {
    lastSaveError_ = QStringLiteral("Error saving secret: ") + text;
    if (isVisible())
        Notice::show(this, lastSaveError_, ThemeHelper::getErrorColor(), 6000);
}

// A secret without referencers gets a one-line question. Otherwise they are listed: one referencer
// gives five lines, namely the heading, a blank, its bullet, a blank and "Delete anyway?".
QString SecretsManagerDialog::deleteQuestion(const QString &name, const QStringList &referencers) {
    if (referencers.isEmpty())
        return QStringLiteral("Delete secret \"") + name + QStringLiteral("\"?");
    QStringList lines{QStringLiteral("Secret \"") + name + QStringLiteral("\" is referenced by:"), QString()};
    for (const QString &referencer : referencers)
        lines << QStringLiteral("• ") + referencer;
    lines << QString() << QStringLiteral("Delete anyway?");
    return lines.join(QLatin1Char('\n'));
}

// References do not block a deletion, they only change the question. If the scan throws, nothing
// is asked and nothing is deleted.
void SecretsManagerDialog::deleteSecret(const QString &name) {
    QStringList referencers;
    try {
        // This scope closes with the scan, so none is held while the question waits for an answer;
        // the deletion opens a new one.
        ProjectDatabaseScope scope(DuckDbManager::instance(), projectPath_);
        referencers = SecretsReferenceScanner::findReferencersForSecret(scope.manager(), name);
    } catch (const std::exception &) {
        return;
    }
    if (!confirmDelete_(this, deleteQuestion(name, referencers)))
        return;
    try {
        ProjectDatabaseScope scope(DuckDbManager::instance(), projectPath_);
        SecretsRepository(DpapiSecretEncryption::instance()).deleteSecret(scope.manager(), name);
    } catch (const std::exception &) {
        return;
    }
    reload();
}

} // namespace kto
