/*
 * Builds a modal dialog that shows one connection as two small task cards joined by an arrow, and
 * lets the user delete it. The constructor reads the controller's flow once for the connection's
 * number and both tasks, so an open dialog does not follow later changes of the flow. OK simply
 * accepts, while Delete runs through the confirmation and the controller first, and a refused
 * confirmation leaves the dialog open. The dialog works on its own copy of the connection, which
 * stays valid when the flow's list changes.
 */
#include "canvas/connection_details_dialog.h"

#include "builder/builder_controller.h"
#include "canvas/connector_geometry.h"
#include "canvas/flow_delete_confirm.h"
#include "canvas/task_type_icon.h"
#include "theme/theme_helper.h"
#include "widgets/material_icons.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace kto {

namespace {

// A 120 x 110 card: the task's colour, its type icon, type name and title; "Unknown" without a task.
class TaskPreviewCard : public QWidget {
public:
    explicit TaskPreviewCard(const RaruzazizTask *task, QWidget *parent = nullptr) : QWidget(parent) {
        setFixedSize(120, 110);
        // The task is copied, so the card no longer depends on the pointer once it is built. A
        // null pointer leaves task_ empty, and paintEvent then takes its "Unknown" branch.
        if (task)
            task_.emplace(*task);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const QRectF area = rect();
        if (!task_) {
            p.setBrush(ThemeHelper::getSurfaceVariantBackgroundColor());
            p.drawRoundedRect(area, 8, 8);
            const QColor text = ThemeHelper::getPrimaryTextColor();
            p.drawPixmap(QPointF(48, 28), MaterialIcons::pixmap(QStringLiteral("help_outline"), 24, text));
            p.setPen(text);
            p.drawText(QRectF(0, 58, 120, 24), Qt::AlignCenter, QStringLiteral("Unknown"));
            return;
        }
        // Setting the top byte forces full opacity, because fromRgba reads alpha from there: a
        // stored 0x00336699 is painted as 0xFF336699.
        p.setBrush(QColor::fromRgba(task_->color | 0xFF000000u));
        p.drawRoundedRect(area, 8, 8);
        TaskTypeIcon::paint(p, QRectF(48, 22, 24, 24), task_->type, task_->icon, Qt::white);
        p.setPen(Qt::white);
        QFont font = p.font();
        // These metrics measure the painter's own font and must be taken before the pixel size
        // changes, since the type name is drawn first. The title below is elided with metrics of
        // the 11 px font instead. Both texts get 112 px, the card's 120 less 4 on each side.
        const QFontMetrics metrics(font);
        p.drawText(QRectF(4, 52, 112, 20), Qt::AlignCenter, metrics.elidedText(task_->type, Qt::ElideRight, 112));
        font.setPixelSize(11);
        p.setFont(font);
        p.drawText(QRectF(4, 72, 112, 18), Qt::AlignCenter,
                   QFontMetrics(font).elidedText(task_->name, Qt::ElideRight, 112));
    }

private:
    std::optional<RaruzazizTask> task_;
};

// A line with an open arrow head at its right end.
class HorizontalArrow : public QWidget {
public:
    explicit HorizontalArrow(const QColor &color, QWidget *parent = nullptr) : QWidget(parent), color_(color) {
        setFixedSize(48, 24);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(color_, 2, Qt::SolidLine, Qt::RoundCap));
        const double w = width(), h = height();
        // In the 48 x 24 widget the shaft runs from x = 0 to 38 at y = 12, and the two strokes of
        // the head run back from the tip at (48, 12) to (38, 6) and (38, 18).
        p.drawLine(QPointF(0, h / 2), QPointF(w - 10, h / 2));
        p.drawLine(QPointF(w, h / 2), QPointF(w - 10, h / 2 - 6));
        p.drawLine(QPointF(w, h / 2), QPointF(w - 10, h / 2 + 6));
    }

private:
    QColor color_;
};

} // namespace

// Connections are matched by their two task ids alone, and the first match wins. In a list of A to
// B and B to C, asking for B to C gives 2, while C to B gives 0 because direction counts.
int ConnectionDetailsDialog::connectionNumber(const QList<TaskConnection> &connections,
                                              const TaskConnection &connection) {
    for (int i = 0; i < connections.size(); ++i)
        if (connections.at(i).sourceTaskId == connection.sourceTaskId &&
            connections.at(i).targetTaskId == connection.targetTaskId)
            return i + 1;
    return 0;
}

ConnectionDetailsDialog::ConnectionDetailsDialog(BuilderController &controller, const TaskConnection &connection,
                                                 QWidget *parent)
    : QDialog(parent), controller_(controller), connection_(connection) {
    setObjectName(QStringLiteral("connectionDetailsDialog"));
    setWindowTitle(QStringLiteral("Connection"));
    setModal(true);
    auto *layout = new QVBoxLayout(this);
    // Rows and widgets are created without a parent. Adding them to the layout installed on the
    // dialog makes the dialog their parent, so they are destroyed with it.
    auto *titleRow = new QHBoxLayout;
    auto *cable = new QLabel;
    cable->setPixmap(MaterialIcons::pixmap(QStringLiteral("cable"), 22, ThemeHelper::getPrimaryTextColor()));
    auto *title = new QLabel(QStringLiteral("Connection"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    // The number is taken at construction from the flow's current list; a connection that is not
    // in it shows as "#0".
    auto *number =
        new QLabel(QStringLiteral("#") + QString::number(connectionNumber(controller.flow().connections, connection)));
    number->setObjectName(QStringLiteral("connectionNumber"));
    QFont italic = number->font();
    italic.setItalic(true);
    number->setFont(italic);
    titleRow->addWidget(cable);
    titleRow->addWidget(title);
    titleRow->addWidget(number);
    titleRow->addStretch();
    layout->addLayout(titleRow);
    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);

    auto *cards = new QHBoxLayout;
    cards->setSpacing(12);
    const QList<RaruzazizTask> &tasks = controller.flow().tasks;
    // A null result from findTask becomes an "Unknown" card, so a connection whose task is gone
    // can still be shown and deleted.
    cards->addWidget(new TaskPreviewCard(findTask(tasks, connection.sourceTaskId)));
    cards->addWidget(new HorizontalArrow(ThemeHelper::getPrimaryColor()), 0, Qt::AlignVCenter);
    cards->addWidget(new TaskPreviewCard(findTask(tasks, connection.targetTaskId)));
    layout->addLayout(cards);

    auto *buttons = new QHBoxLayout;
    auto *remove = new QPushButton(MaterialIcons::icon(QStringLiteral("delete"), ThemeHelper::getErrorColor()),
                                   QStringLiteral("Delete"));
    remove->setObjectName(QStringLiteral("deleteConnection"));
    remove->setFlat(true);
    remove->setStyleSheet(QStringLiteral("color: %1;").arg(ThemeHelper::getErrorColor().name()));
    auto *ok = new QPushButton(QStringLiteral("OK"));
    ok->setObjectName(QStringLiteral("connectionOk"));
    // Enter presses OK rather than Delete, unless another button has the focus.
    ok->setDefault(true);
    buttons->addWidget(remove);
    buttons->addStretch();
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(remove, &QPushButton::clicked, this, &ConnectionDetailsDialog::deleteConnection);
}

void ConnectionDetailsDialog::deleteConnection() {
    if (!confirmFlowDeleteIfNeeded(this, controller_.settings().confirmFlowDelete,
                                   QStringLiteral("Are you sure you want to delete this connection?"),
                                   QStringLiteral("Delete Connection")))
        return;
    // The removal goes first and uses the dialog's own copy, so it holds even if the caller's
    // connection was an element of the list being changed. The dialog then closes as accepted, so
    // its result alone does not tell a deletion from OK.
    controller_.removeConnection(connection_);
    accept();
}

} // namespace kto
