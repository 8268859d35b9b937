#include "editors/editor_widgets.h"

#include "theme/theme_helper.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

namespace kto {

QFrame *editorSection(QVBoxLayout **column) {
    auto *frame = new QFrame;
    frame->setObjectName(QStringLiteral("editorSection"));
    frame->setStyleSheet(QStringLiteral("QFrame#editorSection { border: 1px solid %1; border-radius: 6px; }")
                             .arg(ThemeHelper::getPrimaryBorderColor().name()));
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(12, 10, 12, 12);
    layout->setSpacing(6);
    *column = layout;
    return frame;
}

QLabel *editorBoldLabel(const QString &text) {
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    return label;
}

QLabel *editorNote(const QString &text) {
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont small = label->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    label->setFont(small);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(ThemeHelper::getSecondaryTextColor().name()));
    return label;
}

QLabel *editorErrorLine() {
    auto *label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(ThemeHelper::getErrorColor().name()));
    label->hide();
    return label;
}

EditorSwitch editorSwitch(const QString &text, QVBoxLayout *into) {
    EditorSwitch result;
    result.box = new QCheckBox(text);
    result.subtitle = editorNote(QString());
    into->addWidget(result.box);
    into->addWidget(result.subtitle);
    return result;
}

} // namespace kto
