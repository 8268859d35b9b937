#include "wizards/print_report/report_text_pane.h"

#include "importers/print_report/report_reader_controller.h"
#include "theme/app_theme.h"
#include "wizards/import_wizard_common.h"
#include "widgets/flow_layout.h"
#include "widgets/material_icons.h"
#include "wizards/print_report/print_report_dialogs.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace kto {

namespace {

QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(alpha);
    return color;
}

QColor kindColor(LineType type, const ColorScheme &s) {
    switch (type) {
    case LineType::header: return s.secondaryContainer;
    case LineType::data: return s.tertiaryContainer;
    case LineType::footer: return s.errorContainer;
    case LineType::unknown: break;
    }
    return s.surfaceVariant;
}

QFont reportFont() {
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::TypeWriter);
    font.setPixelSize(12);
    return font;
}

} // namespace

ReportLinesView::ReportLinesView(ReportReaderController &controller, QWidget *parent)
    : QAbstractScrollArea(parent), controller_(controller) {
    setObjectName(QStringLiteral("kto_report_lines"));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setMouseTracking(false);
    connect(&controller_, &ReportReaderController::changed, this, [this] {
        longest_ = 0;
        for (const ReportLine &line : controller_.lines())
            longest_ = std::max<int>(longest_, int(line.text.size()));
        updateScrollBars();
        if (controller_.hoveredFieldIndex())
            pulse_.start();
        else
            pulse_.stop();
        viewport()->update();
    });
    connect(&pulse_, &HoverPulse::ticked, viewport(), qOverload<>(&QWidget::update));
}

void ReportLinesView::updateScrollBars() {
    const int lines = int(controller_.lines().size());
    verticalScrollBar()->setRange(0, std::max(0, lines * kLineHeight - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(kLineHeight);
    const int content = std::max(viewport()->width(), kTextLeft + longest_ * 8 + 24 + 60);
    horizontalScrollBar()->setRange(0, std::max(0, content - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
}

void ReportLinesView::resizeEvent(QResizeEvent *event) {
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
}

std::optional<int> ReportLinesView::columnAt(int x) const {
    const double t = kTextLeft - horizontalScrollBar()->value();
    if (x < t)
        return std::nullopt;
    return int(std::floor((x - t) / kCharWidth));
}

int ReportLinesView::lineAt(int y) const { return (y + verticalScrollBar()->value()) / kLineHeight; }

void ReportLinesView::dragRange(int line, int from, int to) {
    if (line < 0 || line >= controller_.lines().size())
        return;
    const QString &text = controller_.lines()[line].text;
    int lo = std::min(from, to), hi = std::max(from, to);
    if (lo >= hi)
        return;
    hi = std::min<int>(hi, int(text.size()));
    lo = std::max(lo, 0);
    if (lo >= hi)
        return;
    emit rangeSelected({line, lo, hi, text.mid(lo, hi - lo)});
}

void ReportLinesView::mousePressEvent(QMouseEvent *event) {
    const int line = lineAt(int(event->position().y()));
    if (line < 0 || line >= controller_.lines().size())
        return;
    controller_.toggleLineSelection(line, event->modifiers() & Qt::ShiftModifier);
    if (const std::optional<int> column = columnAt(int(event->position().x()))) {
        dragLine_ = line;
        dragStart_ = dragEnd_ = column;
        viewport()->update();
    }
}

void ReportLinesView::mouseMoveEvent(QMouseEvent *event) {
    if (!dragStart_)
        return;
    if (const std::optional<int> column = columnAt(int(event->position().x()))) {
        dragEnd_ = column;
        viewport()->update();
    }
}

void ReportLinesView::mouseReleaseEvent(QMouseEvent *) {
    if (dragStart_ && dragEnd_) {
        const int line = dragLine_, from = *dragStart_, to = *dragEnd_;
        dragStart_.reset();
        dragEnd_.reset();
        viewport()->update();
        dragRange(line, from, to);
    }
}

void ReportLinesView::paintEvent(QPaintEvent *) {
    QPainter p(viewport());
    const ColorScheme &s = AppTheme::current().scheme;
    p.fillRect(viewport()->rect(), s.surface);
    p.setFont(reportFont());
    const int top = verticalScrollBar()->value();
    const int dx = horizontalScrollBar()->value();
    const QList<ReportLine> &lines = controller_.lines();
    const int first = top / kLineHeight;
    const int last = std::min<int>(int(lines.size()) - 1, (top + viewport()->height()) / kLineHeight);
    const QList<print_report::FieldDefinition> &fields = controller_.fields();
    const std::optional<int> hovered = controller_.hoveredFieldIndex();
    const QFontMetrics metrics(p.font());
    // The dark theme's containers are bright: as a light tint over its surface they keep the light text
    // of the lines readable.
    const double lineAlpha = s.dark ? 0.35 : 0.8;
    for (int i = first; i <= last; ++i) {
        const ReportLine &line = lines[i];
        const int y = i * kLineHeight - top;
        const QRect row(0, y, viewport()->width(), kLineHeight);
        const bool selected = controller_.isLineSelected(i);
        if (selected)
            p.fillRect(row, s.primaryContainer);
        else if (line.lineType != LineType::unknown)
            p.fillRect(row, withAlpha(kindColor(line.lineType, s), lineAlpha));
        const double textLeft = kTextLeft - dx;
        if (dragLine_ == i && dragStart_ && dragEnd_) {
            const int lo = std::min(*dragStart_, *dragEnd_), hi = std::max(*dragStart_, *dragEnd_);
            p.fillRect(QRectF(textLeft + lo * kCharWidth, y + 2, (hi - lo) * kCharWidth, 16),
                       withAlpha(s.primary, 0.3));
        }
        if (line.lineType != LineType::unknown)
            for (int f = 0; f < fields.size(); ++f) {
                const print_report::FieldDefinition &field = fields[f];
                if (field.rowType != line.lineType)
                    continue;
                const QRectF box(textLeft + field.startCol * kCharWidth, y + 2,
                                 (field.endCol - field.startCol) * kCharWidth, 16);
                p.fillRect(box, withAlpha(kindColor(field.rowType, s), 0.2));
                p.setPen(QPen(s.outline, 1));
                p.drawRect(box);
                if (hovered == f) {
                    p.setPen(QPen(withAlpha(s.primary, 0.5 + 0.5 * pulse_.value()), 3));
                    p.drawRect(box);
                }
            }
        // Each character at its own column, so the boxes line up whatever the font's own advance.
        p.setPen(s.onSurface);
        const QString text = QString(line.text).remove(u'\r');
        const int baseline = y + (kLineHeight + metrics.ascent() - metrics.descent()) / 2;
        const int firstCol = std::max(0, int((dx - kTextLeft) / kCharWidth));
        const int lastCol =
            std::min<int>(int(text.size()), int((dx - kTextLeft + viewport()->width()) / kCharWidth) + 2);
        for (int c = firstCol; c < lastCol; ++c)
            if (!text[c].isSpace())
                p.drawText(QPointF(textLeft + c * kCharWidth, baseline), QString(text[c]));
        if (!selected && line.lineType != LineType::unknown) {
            QFont small = p.font();
            small.setPixelSize(10);
            p.setFont(small);
            p.setPen(withAlpha(s.onSurface, 0.8));
            const QString kind = lineTypeName(line.lineType);
            p.drawText(QPointF(textLeft + text.size() * kCharWidth + 8, baseline),
                       kind.left(1).toUpper() + kind.mid(1));
            p.setFont(reportFont());
        }
        // The line number over its own column, whatever the horizontal scroll.
        p.fillRect(QRect(0, y, kNumberWidth + 8, kLineHeight),
                   selected ? s.primaryContainer
                            : (line.lineType != LineType::unknown ? withAlpha(kindColor(line.lineType, s), lineAlpha)
                                                                  : s.surface));
        p.setPen(withAlpha(s.onSurface, 0.5));
        p.drawText(QRect(0, y, kNumberWidth, kLineHeight), Qt::AlignRight | Qt::AlignVCenter, QString::number(i + 1));
    }
}

ReportTextPane::ReportTextPane(ReportReaderController &controller, QWidget *parent)
    : QWidget(parent), controller_(controller) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(8);
    // The strip wraps rather than clipping its labels when the pane is narrow.
    auto *strip = new QWidget(this);
    auto *toolbar = new FlowLayout(strip, 8);
    // The buttons are filled with the primary colour: their glyphs take the colour of their labels.
    const QColor iconColor = AppTheme::current().scheme.onPrimary;
    const auto button = [&](const QString &text, const QString &icon) {
        auto *b = new QPushButton(MaterialIcons::icon(icon, iconColor), text, strip);
        toolbar->addWidget(b);
        return b;
    };
    header_ = button(QStringLiteral("Mark as Header"), QStringLiteral("vertical_align_top"));
    data_ = button(QStringLiteral("Mark as Data"), QStringLiteral("table_rows"));
    footer_ = button(QStringLiteral("Mark as Footer"), QStringLiteral("vertical_align_bottom"));
    assign_ = button(QStringLiteral("Assign to Field"), QStringLiteral("view_column"));
    filters_ = button(QStringLiteral("Edit row type definitions"), QStringLiteral("tune"));
    filters_->setToolTip(QStringLiteral("Manage all line filters (header, data, footer)"));
    layout->addWidget(strip);
    view_ = new ReportLinesView(controller, this);
    layout->addWidget(view_, 1);

    connect(header_, &QPushButton::clicked, this, [this] { showRowTypeDialog(int(LineType::header)); });
    connect(data_, &QPushButton::clicked, this, [this] { showRowTypeDialog(int(LineType::data)); });
    connect(footer_, &QPushButton::clicked, this, [this] { showRowTypeDialog(int(LineType::footer)); });
    connect(assign_, &QPushButton::clicked, this, &ReportTextPane::showFieldAssignmentDialog);
    connect(filters_, &QPushButton::clicked, this, &ReportTextPane::showFilterDialog);
    connect(view_, &ReportLinesView::rangeSelected, this, [this](const ReportTextSelection &selection) {
        setSelection(selection);
        // A range on a classified line can only become a field: ask for it at once.
        if (selectedLineType())
            QTimer::singleShot(0, this, &ReportTextPane::showFieldAssignmentDialog);
    });
    connect(&controller_, &ReportReaderController::changed, this, &ReportTextPane::refresh);
    refresh();
}

QPushButton *ReportTextPane::markButton(int lineType) const {
    switch (LineType(lineType)) {
    case LineType::header: return header_;
    case LineType::data: return data_;
    case LineType::footer: return footer_;
    default: return nullptr;
    }
}

void ReportTextPane::setSelection(const ReportTextSelection &selection) {
    selection_ = selection;
    refresh();
}

void ReportTextPane::clearSelection() {
    selection_.reset();
    refresh();
}

std::optional<int> ReportTextPane::selectedLineType() const {
    if (!selection_ || selection_->lineIndex < 0 || selection_->lineIndex >= controller_.lines().size())
        return std::nullopt;
    const LineType type = controller_.lines()[selection_->lineIndex].lineType;
    return type == LineType::unknown ? std::nullopt : std::optional<int>(int(type));
}

void ReportTextPane::refresh() {
    const bool classified = selectedLineType().has_value();
    for (QPushButton *b : {header_, data_, footer_})
        b->setEnabled(selection_ && !classified);
    assign_->setEnabled(selection_ && classified);
}

void ReportTextPane::showRowTypeDialog(int lineType) {
    if (!selection_)
        return;
    const std::optional<LineFilter> filter = kto::showRowTypeDialog(this, LineType(lineType), *selection_);
    clearSelection();
    if (filter)
        controller_.addFilter(*filter);
}

void ReportTextPane::showFieldAssignmentDialog() {
    const std::optional<int> type = selectedLineType();
    if (!selection_ || !type)
        return;
    FieldAssignmentDialog dialog(controller_, LineType(*type), *selection_, this);
    if (dialog.exec() == QDialog::Accepted || dialog.result() == QDialog::Rejected)
        clearSelection();
}

void ReportTextPane::showFilterDialog() { showLineFiltersDialog(this, controller_); }

} // namespace kto
