#include "alteryx/alteryx_import_name_dialog.h"

#include "theme/theme_helper.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kto {

AlteryxImportNameDialog::AlteryxImportNameDialog(const QString &initialName, int taskCount, int commentCount,
                                                 int reviewCount, QWidget *parent)
    : QDialog(parent), initialName_(initialName) {
    setObjectName(QStringLiteral("alteryxImportNameDialog"));
    setWindowTitle(QStringLiteral("Import Alteryx flow"));
    setModal(true);
    setFixedWidth(420);
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(8);

    QString summary = QStringLiteral("%1 Korvel task(s) · %2 Comment(s)").arg(taskCount).arg(commentCount);
    if (reviewCount > 0)
        summary += QStringLiteral(" · %1 item(s) to review after import").arg(reviewCount);
    auto *counts = new QLabel(summary);
    counts->setObjectName(QStringLiteral("importSummary"));
    counts->setWordWrap(true);
    ThemeHelper::useSecondaryText(counts);
    layout->addWidget(counts);

    auto *label = new QLabel(QStringLiteral("Flow name"));
    field_ = new QLineEdit(initialName);
    field_->setObjectName(QStringLiteral("flowNameField"));
    label->setBuddy(field_);
    layout->addSpacing(4);
    layout->addWidget(label);
    layout->addWidget(field_);

    auto *buttons = new QDialogButtonBox;
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    QPushButton *import = buttons->addButton(QStringLiteral("Import"), QDialogButtonBox::AcceptRole);
    import->setObjectName(QStringLiteral("importButton"));
    import->setDefault(true);
    layout->addSpacing(4);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(field_, &QLineEdit::returnPressed, this, &QDialog::accept);
    field_->setFocus();
    field_->selectAll();
}

QString AlteryxImportNameDialog::chosenName() const {
    const QString name = field_->text().trimmed();
    return name.isEmpty() ? initialName_ : name;
}

std::optional<QString> showAlteryxImportNameDialog(QWidget *parent, const QString &initialName, int taskCount,
                                                   int commentCount, int reviewCount) {
    AlteryxImportNameDialog dialog(initialName, taskCount, commentCount, reviewCount, parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.chosenName();
}

} // namespace kto
