/*
 * Keeps an instruction card lying on the CSV import page, visible while the tour is active at its
 * importData step. refresh() reads that state from the FtxController singleton; it runs on the
 * controller's changed signal and when the page is resized or shown, and calls place() to size and
 * position the card. Dragging and layout meet in stored_: the header adds each move to it, then
 * place() limits it to the page and writes it back.
 */
#include "tour/ftx_csv_import_coach.h"

#include "theme/app_theme.h"
#include "theme/theme_notifier.h"
#include "tour/ftx_controller.h"
#include "tour/ftx_header_drag.h"
#include "tour/ftx_layout.h"
#include "widgets/material_icons.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace kto {

QString FtxCsvImportCoachPanel::bodyText() {
    return QStringLiteral("On this screen:\n\n1) Select the file  <- Already done for this demo\n2) Select the "
                          "separator\n3) Select the table name to import the data into\n4) Select the field types "
                          "or leave it to the wizard to guess\n5) Click Import");
}

// The page must exist: it becomes the parent that frees the card, the area place() measures, and
// the object whose events are watched.
FtxCsvImportCoachPanel::FtxCsvImportCoachPanel(QWidget *page) : QFrame(page) {
    setObjectName(QStringLiteral("ftxCsvImportCoach"));
    setAttribute(Qt::WA_StyledBackground);
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(24);
    shadow->setOffset(0, 6);
    shadow->setColor(QColor(0, 0, 0, 90));
    setGraphicsEffect(shadow);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 14);
    // The drag handler keeps a reference to stored_, so the header has to stay inside this card
    // and go with it.
    QWidget *header = makeFtxDragHeader(QStringLiteral("ftxCoachHeader"), this, stored_, [this] { place(); });
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(8);
    auto *grip = new QLabel;
    row->addWidget(grip);
    auto *title = new QLabel(QStringLiteral("Import CSV"));
    QFont bold = title->font();
    bold.setBold(true);
    bold.setPixelSize(15);
    title->setFont(bold);
    row->addWidget(title, 1);
    auto *number = new QLabel(QStringLiteral("1/") + QString::number(FtxSteps::interactiveSteps().size()));
    number->setObjectName(QStringLiteral("ftxCoachNumber"));
    row->addWidget(number);
    layout->addWidget(header);
    auto *body = new QLabel(bodyText());
    body->setObjectName(QStringLiteral("ftxCoachText"));
    body->setWordWrap(true);
    body->setContentsMargins(16, 6, 16, 0);
    QFont large = body->font();
    large.setPixelSize(16);
    body->setFont(large);
    layout->addWidget(body);
    // Colours enter the style sheet and the grip's pixmap as fixed values, so the same lambda runs
    // once now and is handed on to follow the theme.
    const auto style = [this, grip] {
        const AppTheme &theme = AppTheme::current();
        const ColorScheme &s = theme.scheme;
        setStyleSheet(QStringLiteral("#ftxCsvImportCoach{background:%1;border-radius:12px;border:1px solid %2;}"
                                     "#ftxCoachHeader{background:%3;border-top-left-radius:12px;"
                                     "border-top-right-radius:12px;}"
                                     "#ftxCsvImportCoach QLabel{color:%4;background:transparent;}")
                          .arg(cssColor(theme.card), cssColor(withOpacity(s.outline, 0.4)),
                               cssColor(s.dark ? s.surfaceVariant : s.surfaceVariant.lighter(102)),
                               cssColor(s.onSurface)));
        grip->setPixmap(MaterialIcons::pixmap(QStringLiteral("drag_indicator"), 22, s.onSurfaceVariant));
    };
    style();
    ThemeNotifier::follow(this, style);
    page->installEventFilter(this);
    connect(&FtxController::instance(), &FtxController::changed, this, &FtxCsvImportCoachPanel::refresh);
    // The signal reports later changes only; this call sets the visibility for a tour that is
    // already running.
    refresh();
}

void FtxCsvImportCoachPanel::refresh() {
    const FtxController &tour = FtxController::instance();
    const bool on = tour.isActive() && tour.currentStep() == FtxStepId::importData;
    setVisible(on);
    if (on) {
        place();
        raise();
    }
}

void FtxCsvImportCoachPanel::place() {
    const QSizeF area = parentWidget()->size();
    const double width = FtxLayout::coachWidth(area.width());
    // The width is fixed first because the wrapped text's height depends on it. heightForWidth()
    // gives -1 when a widget has no such dependence, and the size hint stands in then.
    setFixedWidth(static_cast<int>(width));
    const int height =
        heightForWidth(static_cast<int>(width)) > 0 ? heightForWidth(static_cast<int>(width)) : sizeHint().height();
    resize(static_cast<int>(width), height);
    // Centred until the user drags the coach, as the step card.
    const QPointF wanted = stored_.value_or(QPointF((area.width() - width) / 2, (area.height() - height) / 2));
    // An undragged card of 400 by 300 on a page of 1000 by 700 asks for (300, 200).
    const QPointF shown = FtxLayout::clampPosition(wanted, QSizeF(width, height), area);
    // Storing the limited place stops a drag past the edge from adding up, so the card turns back
    // as soon as the pointer does. Without a drag stored_ stays empty, and the card is centred
    // anew after each resize.
    if (stored_)
        stored_ = shown;
    move(shown.toPoint());
}

bool FtxCsvImportCoachPanel::eventFilter(QObject *watched, QEvent *event) {
    if (watched == parentWidget() && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        refresh();
    return QFrame::eventFilter(watched, event);
}

} // namespace kto
