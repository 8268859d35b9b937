/*
 * Offers a project's stored secrets in a drop-down and reports the chosen name to a callback. A
 * new path, a new reload counter or the first showing starts a background read, whose answer
 * replaces the list and rebuilds the drop-down. The selected name is kept apart from the list, so
 * it outlasts reloads and may name a secret the list does not hold. Each load takes a number, and
 * only the answer to the latest one is used.
 */
#include "secrets/secret_name_picker.h"

#include "widgets/background_task.h"

#include "project/duckdb_manager.h"
#include "secrets/dpapi_secret_encryption.h"
#include "secrets/secret_pick_rows.h"
#include "secrets/secrets_repository.h"
#include "theme/theme_helper.h"
#include "widgets/progress_ring.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>

namespace kto {

SecretNamePicker::SecretNamePicker(QWidget *parent) : QWidget(parent) {
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    box_ = new QGroupBox;
    auto *inner = new QHBoxLayout(box_);
    inner->setContentsMargins(8, 4, 8, 4);
    combo_ = new QComboBox;
    combo_->setObjectName(QStringLiteral("secretNameCombo"));
    combo_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    inner->addWidget(combo_, 1);
    ring_ = new ProgressRing(16, 2, ThemeHelper::getPrimaryColor());
    ring_->setVisible(false);
    inner->addWidget(ring_);
    outer->addWidget(box_);
    // activated fires for a user's choice only, so fill can rebuild the box without reporting a
    // change. The first entry carries a null value and is reported as nullopt.
    connect(combo_, &QComboBox::activated, this, [this](int index) {
        const QVariant value = combo_->itemData(index);
        selected_ = value.isNull() ? std::nullopt : std::optional(value.toString());
        if (onChanged_)
            onChanged_(selected_);
    });
    setVisible(false);
    fill();
}

void SecretNamePicker::setLabel(const QString &label) { box_->setTitle(label); }

void SecretNamePicker::setSelectedName(const std::optional<QString> &name) {
    selected_ = name;
    fill();
}

void SecretNamePicker::setProjectPath(const std::optional<QString> &projectPath) {
    // Before the first load an equal path still goes through, so an initial call with no project
    // also runs load.
    if (projectPath == projectPath_ && loadedOnce_)
        return;
    projectPath_ = projectPath;
    setVisible(projectPath_.has_value());
    load();
}

void SecretNamePicker::setReloadCounter(int counter) {
    if (counter == reloadCounter_ && loadedOnce_)
        return;
    reloadCounter_ = counter;
    load();
}

void SecretNamePicker::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (!loadedOnce_)
        load();
}

void SecretNamePicker::load() {
    loadedOnce_ = true;
    if (!projectPath_ || projectPath_->isEmpty()) {
        // Makes the answer of a read still running stale, so it cannot refill the list for a
        // project that was left.
        ++loadRequest_;
        loading_ = false;
        ring_->setVisible(false);
        combo_->setEnabled(true);
        secrets_.clear();
        fill();
        return;
    }
    loading_ = true;
    ring_->setVisible(true);
    combo_->setEnabled(false);
    // With two loads numbered 1 and 2, the answer to 1 finds loadRequest_ at 2 and is dropped,
    // whatever order they finish in.
    const int request = ++loadRequest_;
    // Read off the UI thread: the project may be busy with a run.
    runInBackground<QList<KtoSecret>>(
        this,
        [manager = DuckDbManager::instance().share(), path = *projectPath_] {
            ProjectDatabaseScope scope(*manager, path);
            return SecretsRepository(DpapiSecretEncryption::instance()).listSecrets(scope.manager());
        },
        [this, request](std::optional<QList<KtoSecret>> listed, const QString &) {
            if (request != loadRequest_)
                return; // a later load answers for the picker
            // On a failure the previous list stays; a picker is no place for a database error.
            if (listed)
                secrets_ = *listed;
            // Must come before fill, which adds " (missing)" only when no load is pending.
            loading_ = false;
            ring_->setVisible(false);
            combo_->setEnabled(true);
            fill();
        });
}

void SecretNamePicker::fill() {
    const QSignalBlocker blocker(combo_);
    combo_->clear();
    combo_->addItem(QStringLiteral("None — enter password manually"), QVariant());
    for (const KtoSecret &secret : secrets_)
        combo_->addItem(secret.secretName +
                            (secret.requiresReentry ? QStringLiteral(" (requires re-entry)") : QString()),
                        secret.secretName);
    // The item data holds the bare name, so "SQL_Prod (requires re-entry)" is still found by
    // SQL_Prod. No selection means entry 0; an unknown name gives -1.
    int index = selected_ ? combo_->findData(*selected_) : 0;
    if (index < 0) {
        // The configuration still names this secret and the import sends its placeholder, so the picker
        // shows it rather than "None": deleted, renamed, or the list could not be read.
        combo_->addItem(loading_ ? *selected_ : *selected_ + QStringLiteral(" (missing)"), *selected_);
        index = combo_->count() - 1;
        if (!loading_)
            combo_->setItemData(
                index,
                QStringLiteral("No stored secret has this name. Add it in the Secrets Manager or choose another."),
                Qt::ToolTipRole);
    }
    combo_->setCurrentIndex(index);
}

} // namespace kto
