/*
 * Lays out the viewer's header bar and shows what it is told to. setContent fills the texts and
 * decides which parts are visible, while the two theme methods colour them and touch neither text
 * nor visibility. Clicks leave as signals and change nothing here, so the chip or the button stays
 * until the owner calls setContent again.
 */
#include "viewer/viewer_title_bar.h"

#include "model/task/task_type_info.h"
#include "theme/app_theme.h"
#include "viewer/viewer_icon_button.h"
#include "widgets/material_icons.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>

namespace kto {

ViewerTitleBar::ViewerTitleBar(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("viewerHeaderBar"));
    auto *header = new QHBoxLayout(this);
    header->setContentsMargins(8, 4, 8, 4);
    header->setSpacing(10);
    titleIcon_ = new QLabel(this);
    titleIcon_->setObjectName(QStringLiteral("viewerTitleIcon"));
    header->addWidget(titleIcon_);
    title_ = new QLabel(this);
    QFont titleFont = font();
    titleFont.setPixelSize(20);
    titleFont.setBold(true);
    title_->setFont(titleFont);
    // Lets the user select the table's name with the mouse and copy it.
    title_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    header->addWidget(title_);
    benfordButton_ = new QPushButton(QStringLiteral("View Benford Analysis Results"), this);
    benfordButton_->setObjectName(QStringLiteral("benfordResultsButton"));
    connect(benfordButton_, &QPushButton::clicked, this, &ViewerTitleBar::benfordResultsRequested);
    header->addWidget(benfordButton_);
    sortChip_ = new QFrame(this);
    // applyTheme's style sheet selects the chip by this name; renamed in one place only, the chip
    // loses its background and border.
    sortChip_->setObjectName(QStringLiteral("quickSortChip"));
    auto *chip = new QHBoxLayout(sortChip_);
    chip->setContentsMargins(8, 2, 4, 2);
    sortChipText_ = new QLabel(sortChip_);
    QFont chipFont = font();
    chipFont.setPixelSize(13);
    chipFont.setBold(true);
    sortChipText_->setFont(chipFont);
    chip->addWidget(sortChipText_);
    // Not kept as a member: it is a child of the chip and is shown and hidden with it.
    auto *chipClose =
        viewerIconButton(sortChip_, QStyle::SP_TitleBarCloseButton, QStringLiteral("Turn off quicksort"), "close");
    chipClose->setIconSize(QSize(14, 14));
    connect(chipClose, &QToolButton::clicked, this, &ViewerTitleBar::quickSortOffRequested);
    chip->addWidget(chipClose);
    header->addWidget(sortChip_);
    // The stretch pushes the row count and the close button to the right edge.
    header->addStretch(1);
    rowCount_ = new QLabel(this);
    QFont countFont = font();
    countFont.setPixelSize(14);
    rowCount_->setFont(countFont);
    header->addWidget(rowCount_);
    close_ = viewerIconButton(this, QStyle::SP_TitleBarCloseButton, QStringLiteral("Close"), "close");
    connect(close_, &QToolButton::clicked, this, &ViewerTitleBar::closeRequested);
    header->addWidget(close_);
}

// Takes the whole state each time: a part that `content` leaves at its default goes back to that
// default, whatever an earlier call showed. Texts are set even on hidden parts.
void ViewerTitleBar::setContent(const Content &content) {
    title_->setVisible(content.showTitle);
    title_->setText(QStringLiteral("Table: ") + content.table);
    titleIcon_->setVisible(content.showTitle);
    benfordButton_->setVisible(content.showBenfordButton);
    sortChip_->setVisible(content.showQuickSort);
    // A column AMOUNT sorted downwards reads "Quick sort: AMOUNT (descending)".
    sortChipText_->setText(QStringLiteral("Quick sort: ") + content.sortColumn + QStringLiteral(" (") +
                           (content.sortAscending ? QStringLiteral("ascending") : QStringLiteral("descending")) +
                           QLatin1Char(')'));
    rowCount_->setVisible(content.showRowCount);
    rowCount_->setText(content.rowCount);
    close_->setVisible(content.showClose);
    // A new part needs its flag in this condition as well, or a bar that holds nothing else stays
    // hidden.
    setVisible(content.showTitle || content.showRowCount || content.showClose || content.showBenfordButton ||
               content.showQuickSort);
}

void ViewerTitleBar::applyTheme(const ColorScheme &s) {
    // The id selectors keep the border off the label inside the chip, which is a frame too and
    // would otherwise get one of its own.
    setStyleSheetIfChanged(
        sortChip_,
        QStringLiteral("#quickSortChip { background: %1; border: 1.5px solid %2; border-radius: 8px; }"
                       "#quickSortChip QLabel { color: %3; }")
            .arg(cssColor(s.primaryContainer), cssColor(withOpacity(s.primary, 0.45)), cssColor(s.onPrimaryContainer)));
}

// The icon is painted into a pixmap in its colour, so a change of theme or of the kind of table
// needs a new call. Until the first call the icon label is empty.
void ViewerTitleBar::applyTitleTheme(const ColorScheme &s, bool benfordTable) {
    const QString glyph = benfordTable ? QStringLiteral("analytics") : QStringLiteral("table_chart");
    const QColor color =
        benfordTable ? QColor::fromRgba(TaskTypeInfo::getStyle(TaskType::benfordAnalysis).color) : s.primary;
    // Without the glyph both kinds of table get the same icon from the style, in the style's own
    // colours.
    titleIcon_->setPixmap(MaterialIcons::hasGlyph(glyph)
                              ? MaterialIcons::icon(glyph, color).pixmap(24, 24)
                              : style()->standardIcon(QStyle::SP_FileDialogListView).pixmap(24, 24));
    benfordButton_->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 16px; padding: 6px 16px;"
                       " font-weight: 500; }")
            .arg(cssColor(s.primary), cssColor(s.onPrimary)));
}

} // namespace kto
