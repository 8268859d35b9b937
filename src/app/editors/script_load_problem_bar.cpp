#include "editors/script_load_problem_bar.h"

#include "theme/theme_helper.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace kto {

ScriptLoadProblemBar::ScriptLoadProblemBar(const QString &objectNamePrefix, std::function<void()> retry,
                                           QWidget *parent)
    : QFrame(parent) {
    setObjectName(objectNamePrefix + QStringLiteral("LoadProblem"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 4);
    text_ = new QLabel;
    text_->setObjectName(objectNamePrefix + QStringLiteral("LoadProblemText"));
    text_->setWordWrap(true);
    text_->setStyleSheet(QStringLiteral("color:%1;").arg(ThemeHelper::getErrorColor().name()));
    row->addWidget(text_, 1);
    auto *button = new QPushButton(QStringLiteral("Retry"));
    button->setObjectName(objectNamePrefix + QStringLiteral("RetryLoad"));
    connect(button, &QPushButton::clicked, this, [retry = std::move(retry)] { retry(); });
    row->addWidget(button);
    hide();
}

void ScriptLoadProblemBar::showError(const std::optional<QString> &error) {
    setVisible(error.has_value());
    if (error)
        text_->setText(QStringLiteral("The script could not be loaded: ") + *error);
}

} // namespace kto
