/*
 * Loads a stored flow, macro or script and shows it in a frameless modal dialog without any way to
 * edit it. The public show functions hand a loader and a display step to loadThen, which runs one
 * after the other and turns exceptions into text for the error sink. A graph becomes a FlowDrawing
 * inside a scroll area, a script a read-only text field, and buildDialog puts a header above
 * either and fixes the size. The display step blocks in exec until the dialog closes, then deletes
 * it together with its content.
 */
#include "viewer/quick_view.h"

#include "canvas/task_type_icon.h"
#include "model/task/task_type_info.h"
#include "theme/app_theme.h"
#include "widgets/material_icons.h"

#include <QDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace kto {

namespace {

constexpr int kSlotWidth = 156, kCardWidth = 120, kCardHeight = 110;

// The flow as the canvas drew it: connections first, then a card per task at its own coordinates.
class FlowDrawing : public QWidget {
public:
    FlowDrawing(QuickViewGraph graph, bool quindle) : graph_(std::move(graph)), quindle_(quindle) {
        const QSizeF extent = graph_.contentExtent();
        // The minimum size makes the scroll area show scroll bars once the viewport is smaller
        // than the graph; in a larger viewport the widget grows and the background grid fills the
        // rest.
        setMinimumSize(extent.toSize());
        // The drawing handles no input, so mouse events pass to the widgets beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ColorScheme &s = AppTheme::current().scheme;
        p.fillRect(rect(), s.surface);
        p.setPen(QPen(withOpacity(s.outlineVariant, 0.5), 1));
        for (int x = 0; x < width(); x += 24)
            p.drawLine(x, 0, x, height());
        for (int y = 0; y < height(); y += 24)
            p.drawLine(0, y, width(), y);
        // Connections name their ends by task id, so the nodes are indexed first. The pointers
        // refer into graph_.nodes, which must not change while painting. If two nodes share an id
        // the later one receives the connections, though both cards are drawn.
        QHash<QString, const QuickViewNode *> byId;
        for (const QuickViewNode &node : graph_.nodes)
            byId.insert(node.id, &node);
        for (const QuickViewConnection &c : graph_.connections) {
            const QuickViewNode *from = byId.value(c.sourceTaskId), *to = byId.value(c.targetTaskId);
            const QRectF a = cardRect(*from), b = cardRect(*to);
            // A curve leaves the middle of the source card's right edge and enters the middle of
            // the target's left edge.
            const QPointF start(a.right(), a.center().y()), end(b.left(), b.center().y());
            QPainterPath path(start);
            // The control points lie half the horizontal distance out, but at least 40: a gap of
            // 280 bends by 140, a gap of 50 by 40 instead of 25. The absolute value keeps a link
            // to a card further left leaving to the right and arriving from the left.
            const double bend = std::max(40.0, std::abs(end.x() - start.x()) / 2);
            path.cubicTo(start + QPointF(bend, 0), end - QPointF(bend, 0), end);
            p.setPen(QPen(QColor::fromRgba(c.color), 2.5));
            p.setBrush(Qt::NoBrush);
            p.drawPath(path);
            // Join Table inputs: L and R in the Korvel mode, numbered in the ACL mode.
            if (to->type == QLatin1String("Join Table")) {
                // The mark follows the order in the target's own inputConnections, not the order
                // of drawing: index 0 gives L or 1, index 1 gives R or 2.
                const qsizetype at = to->inputConnections.indexOf(c.sourceTaskId);
                const QString mark =
                    quindle_ ? (at == 0 ? QStringLiteral("L") : QStringLiteral("R")) : QString::number(at + 1);
                p.setPen(s.onSurface);
                p.drawText(QRectF(end.x() - 18, end.y() - 18, 14, 14), Qt::AlignCenter, mark);
            }
        }
        for (const QuickViewNode &node : graph_.nodes)
            drawCard(p, node);
    }

private:
    // Centres the card in its slot, 18 in from the left, and puts its top 5 below the node's y: a
    // node at (100, 200) gets a card from (118, 205) to (238, 315). Connections and cards both use
    // this, so the curves meet the edges.
    static QRectF cardRect(const QuickViewNode &node) {
        return {node.position.x() + (kSlotWidth - kCardWidth) / 2.0, node.position.y() - 20 + 25, double(kCardWidth),
                double(kCardHeight)};
    }
    // Paints the shadow, the body, the icon and up to four lines of text from the top down. The
    // shadow is the same rounded shape 3 lower, so it has to come before the body.
    void drawCard(QPainter &p, const QuickViewNode &node) const {
        const QRectF card = cardRect(node);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 40));
        p.drawRoundedRect(card.translated(0, 3), 12, 12);
        p.setBrush(QColor::fromRgba(node.color));
        p.drawRoundedRect(card, 12, 12);
        p.save();
        // Clipping keeps icon and text inside the card; the restore at the end lifts it again,
        // along with the font and pen that the text lines change.
        p.setClipRect(card);
        const QIcon icon = TaskTypeIcon::icon(TaskTypeInfo::getTaskTypeFromString(node.type), Qt::white);
        icon.paint(&p, QRect(int(card.center().x()) - 12, int(card.top()) + 8, 24, 24));
        double y = card.top() + 36;
        // Draws one centred, elided line and moves y down by the font size plus 5. With all four
        // lines y goes from 36 below the card's top to 52, 67, 81 and 95, which still fits the
        // height of 110.
        const auto line = [&](const QString &text, int pixels, bool bold, bool italic, const QColor &color) {
            QFont font = p.font();
            font.setPixelSize(pixels);
            font.setBold(bold);
            font.setItalic(italic);
            p.setFont(font);
            p.setPen(color);
            const QRectF area(card.left() + 4, y, card.width() - 8, pixels + 4);
            p.drawText(area, Qt::AlignHCenter | Qt::AlignVCenter,
                       QFontMetrics(font).elidedText(text, Qt::ElideRight, int(area.width())));
            y += pixels + 5;
        };
        line(node.type, 11, true, false, Qt::white);
        line(node.name, 10, false, false, Qt::white);
        // The detail and output lines are optional, and a skipped line leaves no gap because y
        // moves only when a line is drawn.
        if (const QString detail = QuickViewLayout::cardDetailLine(node); !detail.isEmpty())
            line(detail, 9, false, true, Qt::white);
        if (QuickViewLayout::cardShowsOutput(node.type) && !node.outputTableName.trimmed().isEmpty())
            line(QStringLiteral("Output -> ") + node.outputTableName, 9, true, false, QColor(0xFF, 0xEB, 0x3B));
        p.restore();
    }

    QuickViewGraph graph_;
    bool quindle_;
};

// Runs load, then show with its result, in the same call, which is why the callers' lambdas can
// capture by reference. Exceptions from show are caught here too, not just those of the loader.
template <typename Load, typename Show>
void loadThen(QWidget *context, const QuickView::ErrorSink &showError, Load load, Show show) {
    QPointer<QWidget> guard(context);
    try {
        auto loaded = load();
        // The QPointer turns null if the context is destroyed during loading. A result for a
        // destroyed, hidden or null context is dropped without a message, whereas an error needs
        // only a living context and a sink that is set.
        if (guard && guard->isVisible())
            show(loaded);
    } catch (const QuickViewLoadException &error) {
        if (guard && showError)
            showError(error.message());
    } catch (const std::exception &error) {
        if (guard && showError)
            showError(QString::fromUtf8(error.what()));
    }
}

// The title stored in the graph wins over the name passed by the caller, which is used only when
// that title is empty.
void showGraph(QWidget *context, const QuickViewGraph &graph, const QString &name, bool quindle) {
    QDialog *dialog = QuickView::buildDialog(context, graph.title.isEmpty() ? name : graph.title,
                                             QuickView::flowContent(graph, quindle), graph.contentExtent());
    dialog->exec();
    delete dialog;
}

void showScript(QWidget *context, const QuickViewScript &script, const QString &name) {
    // Uses the same 1280 x 800 fallback as buildDialog, so the script's content size and the
    // dialog's size are worked out from the same window.
    const QSizeF window = context && context->window() ? QSizeF(context->window()->size()) : QSizeF(1280, 800);
    QDialog *dialog = QuickView::buildDialog(context, script.title.isEmpty() ? name : script.title,
                                             QuickView::scriptContent(script.body),
                                             QuickViewLayout::scriptContentSize(script.body, window));
    dialog->exec();
    delete dialog;
}

} // namespace

// Returns a widget without a parent; it belongs to the caller until a layout or parent takes it. A
// graph without nodes gives a plain label instead of an empty drawing.
QWidget *QuickView::flowContent(const QuickViewGraph &graph, bool quindleMode) {
    if (graph.nodes.isEmpty()) {
        auto *empty = new QLabel(QStringLiteral("This item has no tasks."));
        empty->setObjectName(QStringLiteral("quickViewEmpty"));
        empty->setAlignment(Qt::AlignCenter);
        return empty;
    }
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("quickViewFlow"));
    scroll->setWidget(new FlowDrawing(graph, quindleMode));
    scroll->setWidgetResizable(true); // a drawing smaller than the dialog fills it and never scrolls
    // In a dark scheme the border takes the surface colour and so merges with the background; in a
    // light one it is a pale grey.
    const ColorScheme &s = AppTheme::current().scheme;
    scroll->setStyleSheet(QStringLiteral("#quickViewFlow { border: 1px solid %1; border-radius: 8px; }")
                              .arg(cssColor(s.dark ? s.surface : QColor(0xE0, 0xE0, 0xE0))));
    return scroll;
}

// Only a body that is blank throughout is replaced by the placeholder; otherwise the text is shown
// untrimmed, with its leading and trailing lines.
QWidget *QuickView::scriptContent(const QString &body) {
    auto *text = new QPlainTextEdit(body.trimmed().isEmpty() ? QStringLiteral("// (empty script)") : body);
    text->setObjectName(QStringLiteral("quickViewScript"));
    text->setReadOnly(true);
    // Has to follow setReadOnly, which resets the interaction flags and would drop selection by
    // keyboard.
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    return text;
}

// Builds the dialog around the content but neither shows nor deletes it, so the caller must do
// both. Adding the content to the layout makes it a child of the dialog, and it is destroyed with
// it.
QDialog *QuickView::buildDialog(QWidget *context, const QString &title, QWidget *content, QSizeF contentSize) {
    QWidget *window = context ? context->window() : nullptr;
    const QSizeF windowSize = window ? QSizeF(window->size()) : QSizeF(1280, 800);
    const QSize size = QuickViewLayout::dialogSizeFor(contentSize, windowSize).toSize();
    auto *dialog = new QDialog(context, Qt::Dialog | Qt::FramelessWindowHint);
    dialog->setObjectName(QStringLiteral("quickViewDialog"));
    dialog->setFixedSize(size);
    // The offset is measured inside the window and mapped to the screen, because a top-level
    // dialog is positioned in global coordinates. Without a window the placement is left to Qt.
    if (window) // over the workspace, beside the sidebar and below the top band
        dialog->move(window->mapToGlobal(QPoint(188, 92)));
    const ColorScheme &s = AppTheme::current().scheme;
    dialog->setStyleSheet(
        QStringLiteral("#quickViewDialog { background: %1; border: 1px solid %2; border-radius: 12px; }")
            .arg(cssColor(s.surface), cssColor(s.outlineVariant)));
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(16, 12, 16, 16);
    auto *header = new QHBoxLayout;
    auto *eye = new QLabel;
    eye->setPixmap(MaterialIcons::icon(QStringLiteral("visibility"), s.primary).pixmap(22, 22));
    header->addWidget(eye);
    auto *heading = new QLabel;
    heading->setObjectName(QStringLiteral("quickViewTitle"));
    QFont bold = heading->font();
    bold.setBold(true);
    bold.setPixelSize(18);
    heading->setFont(bold);
    const QString full = QString::fromUtf8("Quick view — ") + title;
    // The 100 pixels held back leave room for the icon, the close button and the margins: a dialog
    // 600 wide gives the heading 500. The tooltip keeps the full text.
    heading->setText(QFontMetrics(bold).elidedText(full, Qt::ElideRight, size.width() - 100));
    heading->setToolTip(full);
    header->addWidget(heading, 1);
    auto *close = new QToolButton;
    close->setObjectName(QStringLiteral("quickViewClose"));
    close->setToolTip(QStringLiteral("Close"));
    close->setAutoRaise(true);
    close->setIcon(MaterialIcons::icon(QStringLiteral("close"), s.onSurfaceVariant));
    // The frameless dialog has no title bar, so this button stands in for the usual close control.
    QObject::connect(close, &QToolButton::clicked, dialog, &QDialog::reject);
    header->addWidget(close);
    layout->addLayout(header);
    auto *note = new QLabel(QStringLiteral("Read-only preview"));
    note->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(s.onSurfaceVariant)));
    layout->addWidget(note);
    // The stretch gives the content all the height that the header and the note leave over.
    layout->addWidget(content, 1);
    return dialog;
}

// The final true selects L and R as the marks on join inputs; showMacro passes the same, while
// showAclFlow passes false for numbers.
void QuickView::showKoFlow(QWidget *context, DuckDbManager &database, const QString &path, const QString &flowId,
                           const QString &flowName, const ErrorSink &showError) {
    loadThen(
        context, showError, [&] { return QuickViewLoaders::loadKoFlow(database, path, flowId, flowName); },
        [&](const QuickViewGraph &graph) { showGraph(context, graph, flowName, true); });
}

void QuickView::showMacro(QWidget *context, DuckDbManager &database, const QString &path, const QString &macroId,
                          const QString &name, const ErrorSink &showError) {
    loadThen(
        context, showError, [&] { return QuickViewLoaders::loadMacro(database, path, macroId, name); },
        [&](const QuickViewGraph &graph) { showGraph(context, graph, name, true); });
}

void QuickView::showAclFlow(QWidget *context, const QString &aclProjectPath, const QString &flowName,
                            const ErrorSink &showError) {
    loadThen(
        context, showError, [&] { return QuickViewLoaders::loadAclFlow(aclProjectPath, flowName); },
        [&](const QuickViewGraph &graph) { showGraph(context, graph, flowName, false); });
}

// The name comes before the id here but after it in the loader. Both are QString, so the compiler
// would not notice a swap.
void QuickView::showKoScript(QWidget *context, DuckDbManager &database, const QString &path, const QString &scriptName,
                             const QString &scriptId, const ErrorSink &showError) {
    loadThen(
        context, showError, [&] { return QuickViewLoaders::loadKoScript(database, path, scriptId, scriptName); },
        [&](const QuickViewScript &script) { showScript(context, script, scriptName); });
}

void QuickView::showAclScript(QWidget *context, const QString &aclProjectPath, const QString &scriptName,
                              const ErrorSink &showError) {
    loadThen(
        context, showError, [&] { return QuickViewLoaders::loadAclScript(aclProjectPath, scriptName); },
        [&](const QuickViewScript &script) { showScript(context, script, scriptName); });
}

} // namespace kto
