#pragma once

#include "builder/status_bar_parts.h"

#include <QWidget>

class QHBoxLayout;

namespace kto {

// The builder's bottom row: the open project and the open item as coloured labels, the links of the ACL
// mode and the field-error chip, rebuilt from the computed parts.
class StatusBarWidget : public QWidget {
    Q_OBJECT
public:
    explicit StatusBarWidget(QWidget *parent = nullptr);
    // Builds the row anew when the parts differ from the ones shown (and on a theme change).
    void rebuild(const QList<StatusBarPart> &parts);
    // The bar's text as shown, for tests.
    QString plainText() const;

signals:
    void commandTriggered(kto::FrameCommand command);

private:
    void build();

    QHBoxLayout *row_;
    QList<StatusBarPart> parts_;
    bool built_ = false;
};

QColor statusBarValueColor(StatusBarPart::ValueColor color);

} // namespace kto
