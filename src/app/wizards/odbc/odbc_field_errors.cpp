#include "wizards/odbc/odbc_field_errors.h"

#include "theme/theme_helper.h"

#include <QLabel>

namespace kto {

QLabel *OdbcFieldErrors::label(const QString &key) {
    auto *label = new QLabel;
    label->setWordWrap(true);
    label->setStyleSheet(
        QStringLiteral("color: %1; font-size: 12px;").arg(ThemeHelper::getErrorColor().name(QColor::HexArgb)));
    label->hide();
    labels_.insert(key, label);
    return label;
}

void OdbcFieldErrors::set(const QString &key, const std::optional<QString> &message) {
    if (message)
        messages_.insert(key, *message);
    else
        messages_.remove(key);
    show();
}

void OdbcFieldErrors::show() {
    for (auto it = labels_.begin(); it != labels_.end(); ++it) {
        it.value()->setText(messages_.value(it.key()));
        it.value()->setVisible(messages_.contains(it.key()));
    }
}

} // namespace kto
