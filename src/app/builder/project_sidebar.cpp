/*
 * Shows a project's items as a scrolling column of coloured boxes under section headers, or a
 * centred placeholder when the content has no sections to show. rebuild() stores the content and
 * build() makes the whole column anew from it; a theme change runs build() again on the stored
 * content. The boxes turn double clicks, keys and right clicks into signals of the sidebar, and a
 * drag into a JSON payload, so what opening, adding or a menu means is decided by the receivers.
 */
#include "builder/project_sidebar.h"

#include "canvas/canvas_payload.h"
#include "tour/ftx_targets.h"
#include "widgets/rebuilt_layout.h"
#include "theme/app_theme.h"
#include "theme/theme_helper.h"
#include "theme/theme_notifier.h"
#include "widgets/grabbing_cursor.h"
#include "widgets/material_icons.h"

#include <QApplication>
#include <QDrag>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolButton>
#include <QTransform>
#include <QVBoxLayout>

namespace kto {

// There is no default case, so a compiler can warn about a kind that was added but not handled.
// The log leaves the switch and takes the orange at the end.
QColor sidebarItemColor(SidebarItemKind kind) {
    switch (kind) {
    case SidebarItemKind::table: return QColor(0x1E88E5);
    case SidebarItemKind::flow: return QColor(0x8E24AA);
    case SidebarItemKind::script: return QColor(0x43A047);
    case SidebarItemKind::visualization: return QColor(0x00897B);
    case SidebarItemKind::macro: return QColor(0x5E35B1);
    case SidebarItemKind::log: break;
    }
    return QColor(0xFB8C00);
}

namespace {

// The tour points at the column of table, flow and log entries.
void attachTourTarget(SidebarItemKind kind, const QList<QWidget *> &entries) {
    // Scripts, visualizations and macros have no target and are skipped. build() makes new widgets
    // each time, so the targets have to be attached again on every build.
    switch (kind) {
    case SidebarItemKind::table: FtxTargets::attach(FtxHighlightTarget::tablesList, entries); return;
    case SidebarItemKind::flow: FtxTargets::attach(FtxHighlightTarget::flowsList, entries); return;
    case SidebarItemKind::log: FtxTargets::attach(FtxHighlightTarget::commandLog, entries); return;
    default: return;
    }
}

// One item: its coloured box with icon and label; double click opens, right click asks for the menu,
// press-and-move drags the payload.
class SidebarItemBox : public QFrame {
public:
    SidebarItemBox(const SidebarItem &item, ProjectSidebar *sidebar) : item_(item), sidebar_(sidebar) {
        setObjectName(QStringLiteral("sidebarItem"));
        // Keeps the full name on the widget, since the label's text may be cut.
        setProperty("itemName", item.name);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        const QColor color = sidebarItemColor(item.kind);
        // An active item is slightly see-through and gets a black border; the others are opaque
        // and have none.
        const QColor fill =
            item.active ? withOpacity(color, item.kind == SidebarItemKind::visualization ? 0.85 : 0.8) : color;
        // The rules name the object, so the fill and border do not spread to the labels inside.
        // The :focus rule is the more specific one, so a focused active item shows the 2 px focus
        // border instead of its black one.
        setStyleSheet(QStringLiteral("#sidebarItem{background:%1;border-radius:6px;border:%2;}"
                                     "#sidebarItem:focus{border:2px solid %3;}")
                          .arg(cssColor(fill), item.active ? QStringLiteral("3px solid black") : QStringLiteral("none"),
                               cssColor(ThemeHelper::getPrimaryColor())));
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(8, 5, 8, 5);
        row->setSpacing(item.benford ? 6 : 8);
        // The benford flag overrides the item's own icon. With no glyph at all no icon label is
        // made, and the name starts at the left margin.
        const QString glyph = item.benford ? QStringLiteral("analytics") : item.icon;
        if (!glyph.isEmpty()) {
            auto *icon = new QLabel;
            const int size = item.kind == SidebarItemKind::visualization ? 16 : 18;
            QPixmap pixmap = MaterialIcons::pixmap(glyph, size, Qt::white);
            if (item.iconQuarterTurn)
                pixmap = pixmap.transformed(QTransform().rotate(90));
            icon->setPixmap(pixmap);
            row->addWidget(icon);
        }
        // Left without text here: how much of the name fits is known only once the box has a
        // width, so resizeEvent() fills it in.
        label_ = new QLabel;
        QFont font = label_->font();
        font.setPixelSize(12);
        font.setBold(true);
        label_->setFont(font);
        label_->setStyleSheet(QStringLiteral("color:white;background:transparent;"));
        label_->setMinimumWidth(20);
        row->addWidget(label_, 1);
        setAccessibleName(item.name);
    }

protected:
    void resizeEvent(QResizeEvent *event) override {
        QFrame::resizeEvent(event);
        // Cut with an ellipsis; the tooltip only while the name does not fit.
        const QFontMetrics metrics(label_->font());
        // The layout has handled this resize before the event arrives here, so the label already
        // has its new width. A name 150 px wide in a 100 px label is cut and gets the tooltip;
        // widened to 150 it is shown whole and the tooltip is cleared.
        const int available = label_->width();
        const bool fits = metrics.horizontalAdvance(item_.name) <= available;
        label_->setText(fits ? item_.name : metrics.elidedText(item_.name, Qt::ElideRight, available));
        setToolTip(fits ? QString() : item_.name);
    }
    void mouseDoubleClickEvent(QMouseEvent *) override { emit sidebar_->itemActivated(item_); }
    // Gives the keyboard what the mouse has. The menu key comes with no pointer position, so the
    // box's centre stands in for it, and other keys go to the base class.
    void keyPressEvent(QKeyEvent *event) override {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
            emit sidebar_->itemActivated(item_);
        else if (event->key() == Qt::Key_Menu)
            emit sidebar_->itemContextMenuRequested(item_, mapToGlobal(rect().center()));
        else
            QFrame::keyPressEvent(event);
    }
    void contextMenuEvent(QContextMenuEvent *event) override {
        emit sidebar_->itemContextMenuRequested(item_, event->globalPos());
    }
    void mousePressEvent(QMouseEvent *event) override {
        // The press point serves twice: as the start for measuring the drag distance and as the
        // hot spot of the dragged picture.
        if (event->button() == Qt::LeftButton)
            pressAt_ = event->position().toPoint();
        QFrame::mousePressEvent(event);
    }
    void mouseMoveEvent(QMouseEvent *event) override {
        // The distance is counted along both axes: with a start distance of 10, moving 6 across
        // and 4 down begins the drag, while 5 and 4 is still a click.
        if (!(event->buttons() & Qt::LeftButton) || !item_.draggable() ||
            (event->position().toPoint() - pressAt_).manhattanLength() < QApplication::startDragDistance())
            return;
        auto *mime = new QMimeData;
        // The payload travels as compact JSON under the canvas's own type; the plain name goes
        // along for targets that take only text.
        mime->setData(kCanvasEntryMimeType,
                      QJsonDocument(QJsonObject::fromVariantMap(item_.payload)).toJson(QJsonDocument::Compact));
        mime->setText(item_.name);
        // QDrag takes over the mime data and Qt disposes of the drag object once the drag is over,
        // so neither is deleted here.
        auto *drag = new QDrag(this);
        drag->setMimeData(mime);
        drag->setPixmap(feedback());
        // In the box's coordinates. The picture is as high as the box, so the grabbed point keeps
        // its height within it.
        drag->setHotSpot(pressAt_);
        GrabbingCursor::applyTo(*drag, Qt::CopyAction);
        setGraphicsEffectOpacity(0.5);
        drag->exec(Qt::CopyAction);
        setGraphicsEffectOpacity(1.0);
    }

private:
    // Works through the style sheet and not a graphics effect, so only the background fades; icon
    // and name stay fully opaque.
    void setGraphicsEffectOpacity(double opacity) {
        const QColor color = sidebarItemColor(item_.kind);
        setStyleSheet(QStringLiteral("#sidebarItem{background:%1;border-radius:6px;}")
                          .arg(cssColor(withOpacity(color, opacity))));
    }
    QPixmap feedback() const {
        const int w = item_.kind == SidebarItemKind::visualization ? 140 : 120;
        QPixmap pixmap(w, height());
        // A new pixmap has undefined content; cleared first, the corners outside the rounded shape
        // stay see-through.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(withOpacity(sidebarItemColor(item_.kind), 0.9));
        painter.setPen(Qt::NoPen);
        painter.drawRoundedRect(pixmap.rect(), 6, 6);
        painter.setPen(Qt::white);
        QFont font = label_->font();
        painter.setFont(font);
        // The text has 8 px free on each side, so a picture 120 wide leaves 104 for the name, the
        // same w - 16 it is cut to.
        painter.drawText(pixmap.rect().adjusted(8, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft,
                         QFontMetrics(font).elidedText(item_.name, Qt::ElideRight, w - 16));
        return pixmap;
    }

    SidebarItem item_;
    ProjectSidebar *sidebar_;
    QLabel *label_;
    QPoint pressAt_;
};

QLabel *greyLabel(const QString &text, int pixelSize, bool bold = false) {
    auto *label = new QLabel(text);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    ThemeHelper::useSecondaryText(label);
    return label;
}

} // namespace

ProjectSidebar::ProjectSidebar(QWidget *parent) : QScrollArea(parent) {
    setObjectName(QStringLiteral("projectSidebar"));
    // The column follows the viewport's width. With the horizontal bar off this is what makes long
    // names shorten instead of running out of view.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar that is always there keeps the column's width the same whether or not the content
    // needs scrolling, so names are not cut anew when it grows.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto *inner = new QWidget;
    inner->setObjectName(QStringLiteral("projectSidebarColumn"));
    column_ = new QVBoxLayout(inner);
    column_->setContentsMargins(10, 10, 8, 10);
    column_->setSpacing(0);
    setWidget(inner);
    // The sidebar shows its panel's colour, not a viewport of its own.
    viewport()->setAutoFillBackground(false);
    // Has to come after setWidget(), which switches this property on for the widget it is given.
    inner->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("#projectSidebar,#projectSidebarColumn{background:transparent;}"));
    // Theme colours are baked into the style sheets and icon pixmaps, so the widgets must be made
    // again. Before the first rebuild() there is no content to show, hence the check.
    ThemeNotifier::follow(this, [this] {
        if (built_)
            build();
    });
}

QWidget *ProjectSidebar::buildItem(const SidebarItem &item) { return new SidebarItemBox(item, this); }

void ProjectSidebar::rebuild(const SidebarContent &content) {
    // Equal content keeps the present widgets, and with them the focus and scroll position. The
    // built_ check lets the first call through even when its content equals a default-made one.
    if (built_ && content == content_)
        return;
    content_ = content;
    built_ = true;
    build();
}

void ProjectSidebar::build() {
    const SidebarContent &content = content_;
    // Read before the column is emptied, because a shrinking range can move the value; it is put
    // back after the sections are in place. The placeholder branch returns without it.
    const int scroll = verticalScrollBar()->value();
    clearRebuiltLayout(column_);
    if (content.state != SidebarContent::State::sections) {
        column_->addStretch(1);
        // Only the state without a project has an icon and a title; any other state without
        // sections shows the text alone, centred between the two stretches.
        if (content.state == SidebarContent::State::noProject) {
            auto *icon = new QLabel;
            icon->setPixmap(MaterialIcons::pixmap(content.placeholderIcon, 48, ThemeHelper::getSecondaryTextColor()));
            icon->setAlignment(Qt::AlignCenter);
            column_->addWidget(icon);
            column_->addWidget(greyLabel(content.placeholderTitle, 14, true));
        }
        column_->addSpacing(6);
        column_->addWidget(greyLabel(content.placeholderText, 12));
        column_->addStretch(1);
        return;
    }
    bool first = true;
    for (const SidebarSection &section : content.sections) {
        if (!first)
            column_->addSpacing(16);
        first = false;
        auto *header = new QHBoxLayout;
        auto *title = new QLabel(section.header);
        title->setObjectName(QStringLiteral("sectionHeader"));
        QFont font = title->font();
        font.setPixelSize(14);
        font.setBold(true);
        title->setFont(font);
        header->addWidget(title, 1);
        // An empty tooltip means that the section has no plus button.
        if (!section.plusTooltip.isEmpty()) {
            auto *plus = new QToolButton;
            plus->setObjectName(QStringLiteral("add_") + section.header);
            // Anything but "purple" gives green, an empty or unknown colour name included.
            const QColor color = section.plusColor == QLatin1String("purple") ? QColor(0x8E24AA) : QColor(0x43A047);
            plus->setIcon(MaterialIcons::icon(QStringLiteral("add"), color));
            plus->setIconSize({18, 18});
            plus->setAutoRaise(true);
            plus->setToolTip(section.plusTooltip);
            plus->setAccessibleName(section.plusTooltip);
            plus->setCursor(Qt::PointingHandCursor);
            // The kind is copied into the handler, since `section` refers to content that the next
            // rebuild() replaces while the click comes later.
            connect(plus, &QToolButton::clicked, this, [this, kind = section.kind] { emit addRequested(kind); });
            header->addWidget(plus);
            if (section.kind == SidebarItemKind::table)
                FtxTargets::attach(FtxHighlightTarget::addTable, plus);
            else if (section.kind == SidebarItemKind::flow)
                FtxTargets::attach(FtxHighlightTarget::newFlow, plus);
        }
        // The header row sits in a widget of its own, so the column holds just widgets and
        // spacings and no nested layout.
        auto *headerWidget = new QWidget;
        headerWidget->setLayout(header);
        header->setContentsMargins(0, 0, 0, 4);
        column_->addWidget(headerWidget);
        if (section.items.isEmpty()) {
            auto *empty = greyLabel(section.emptyText, 12);
            // greyLabel() centres its text for the placeholder; under a header it has to line up
            // with the left edge.
            empty->setAlignment(Qt::AlignLeft);
            column_->addWidget(empty);
        }
        QList<QWidget *> entries;
        for (const SidebarItem &item : section.items) {
            // The gaps add up between neighbours: 2 below and 2 above make 4 between two tables, 4
            // and 2 make 6 between visualizations. Log entries get none and follow each other
            // directly.
            if (item.kind != SidebarItemKind::log)
                column_->addSpacing(2);
            entries.append(buildItem(item));
            column_->addWidget(entries.last());
            if (item.kind != SidebarItemKind::log)
                column_->addSpacing(item.kind == SidebarItemKind::visualization ? 4 : 2);
        }
        attachTourTarget(section.kind, entries);
    }
    // Takes up the spare height, so a short list stays at the top instead of being spread over the
    // panel.
    column_->addStretch(1);
    verticalScrollBar()->setValue(scroll);
}

} // namespace kto
