#include "help/first_time_walkthrough.h"

#include "theme/app_theme.h"
#include "widgets/material_icons.h"

#include <QEasingCurve>
#include <QEvent>
#include <QEventLoop>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace kto {

namespace {

const QString kMenuBar = QStringLiteral("menu_bar");
const QString kSidebar = QStringLiteral("sidebar");
const QString kMainArea = QStringLiteral("main_area");
const QString kStatusBar = QStringLiteral("status_bar");

WalkthroughPage helpMenuPage() {
    return {QStringLiteral("Menu Bar - Help Menu"),
            QStringLiteral("The Help menu opens the help documentation, this walkthrough and information about the "
                           "application."),
            kMenuBar};
}

} // namespace

QList<WalkthroughPage> walkthroughPages(AppMode mode) {
    if (mode == AppMode::Quindle)
        return {
            {QStringLiteral("Welcome to Korvel Zivavador"),
             QStringLiteral("This walkthrough presents the main features of the Korvel mode. Use Next and Previous "
                            "to move between pages."),
             {}},
            {QStringLiteral("Menu Bar - File Menu"),
             QStringLiteral("Open and save Korvel projects (.kto), import from other projects, change the app "
                            "settings, close the project or exit."),
             kMenuBar},
            {QStringLiteral("Menu Bar - Edit Menu"),
             QStringLiteral("Task and connector functions of the flow canvas, Display variables (the project's "
                            "session variables), stopping task monitoring and clearing the task run status."),
             kMenuBar},
            {QStringLiteral("Menu Bar - Korvel Tasks"),
             QStringLiteral("Generate SQL from the workflow, run the flow against the tables, and other SQL-side "
                            "actions."),
             kMenuBar},
            helpMenuPage(),
            {QStringLiteral("Menu Bar - Shortcuts"),
             QStringLiteral("Shortcut icons that change with the current view: save, generate SQL, run, Auto Layout, "
                            "Undo and Redo."),
             kMenuBar},
            {QStringLiteral("Sidebar - Overview"),
             QStringLiteral("The Korvel project in its sections, top to bottom: Tables, Visual Flows, SQL Scripts "
                            "and Logs."),
             kSidebar},
            {QStringLiteral("Sidebar - Tables"),
             QStringLiteral("Double-click a table to view its data; right-click for its actions. + imports Excel, "
                            "Google Sheets, CSV, Parquet, JSON, print/PDF reports, another project, REST API and more. "
                            "Benford result tables show a Benford icon and offer View Benford Results."),
             kSidebar},
            {QStringLiteral("Sidebar - Flows"),
             QStringLiteral("Double-click opens a flow on the canvas; right-click for run, rename and other actions; "
                            "+ creates a flow."),
             kSidebar},
            {QStringLiteral("Sidebar - SQL Scripts"),
             QStringLiteral("Double-click opens a script for editing; dragging one onto the canvas creates a Do "
                            "SCRIPT task; + creates a script."),
             kSidebar},
            {QStringLiteral("Sidebar - Logs"),
             QStringLiteral("The Command Log holds the output of SQL and workflow steps."), kSidebar},
            {QStringLiteral("Variables"),
             QStringLiteral("Write {{variableName}} in filters, paths and text fields. Session variables such as "
                            "{{vCount}} are set by Count, Total, Statistics and Set Variable; flow variables such as "
                            "{{vAvg.Task002}} come from a specific upstream task. F2 picks fields or variables; Edit "
                            "\u2192 Display variables lists the session variables."),
             kMainArea},
            {QStringLiteral("Main Edit Area"),
             QStringLiteral("Shows table data, the SQL or script editor, or the flow canvas, depending on what is "
                            "open."),
             kMainArea},
            {QStringLiteral("Status Bar"),
             QStringLiteral("Shows the Korvel project and the table, script, flow or other item that is open."),
             kStatusBar},
        };
    return {
        {QStringLiteral("Welcome to Korvel Zivavador"),
         QStringLiteral("This walkthrough presents the main features of the application. Use Next and Previous to "
                        "move between pages."),
         {}},
        {QStringLiteral("Menu Bar - File Menu"),
         QStringLiteral("Load and save projects, change the app settings, close ACL projects and close the "
                        "application."),
         kMenuBar},
        {QStringLiteral("Menu Bar - Edit Menu"),
         QStringLiteral("Task and connector functions, Auto Layout (tidies the flow left to right) and the script "
                        "monitoring controls."),
         kMenuBar},
        {QStringLiteral("Menu Bar - ACL Zivavador Tasks"),
         QStringLiteral("Generate the ACL code, run scripts in ACL and launch ACL. ACL compatibility is set under "
                        "Tools \u2192 ACL Settings."),
         kMenuBar},
        helpMenuPage(),
        {QStringLiteral("Menu Bar - Shortcuts"),
         QStringLiteral("Shortcut icons that change with the current mode: save, generate ACL, run and Auto Layout."),
         kMenuBar},
        {QStringLiteral("Sidebar - Overview"),
         QStringLiteral("The ACL project in four sections, top to bottom: Tables, Flows, Scripts and Logs."), kSidebar},
        {QStringLiteral("Sidebar - Tables"),
         QStringLiteral("Double-click a table to view its data; right-click for its properties."), kSidebar},
        {QStringLiteral("Sidebar - Flows"),
         QStringLiteral("Double-click to open and edit; right-click to run, rename, duplicate or delete; + next to "
                        "\"Flows\" creates a flow."),
         kSidebar},
        {QStringLiteral("Sidebar - Scripts"),
         QStringLiteral("Double-click to open and edit; right-click to run, edit, duplicate or delete; + next to "
                        "\"Scripts\" creates a script."),
         kSidebar},
        {QStringLiteral("Sidebar - Logs"),
         QStringLiteral("The logs of ACL. Double-click opens one; selected log lines can be saved as a new script."),
         kSidebar},
        {QStringLiteral("Main Edit Area"),
         QStringLiteral("Where tables are viewed, scripts and flows edited and data worked with."), kMainArea},
        {QStringLiteral("Status Bar"),
         QStringLiteral("Shows the name of the ACL project and of the item that is open."), kStatusBar},
    };
}

std::optional<QRect> walkthroughArea(const QString &target, QSize window) {
    const int w = window.width(), h = window.height();
    if (target == kMenuBar)
        return QRect(QPoint(0, 0), QPoint(w, 44));
    if (target == kSidebar)
        return QRect(QPoint(0, 44), QPoint(180, h - 44));
    if (target == kMainArea)
        return QRect(QPoint(180, 44), QPoint(w, h - 44));
    if (target == kStatusBar)
        return QRect(QPoint(0, h - 44), QPoint(w, h));
    return std::nullopt;
}

FirstTimeWalkthrough::FirstTimeWalkthrough(QWidget *window, AppMode mode)
    : QWidget(window), pages_(walkthroughPages(mode)), card_(new QWidget(this)), title_(new QLabel), text_(new QLabel),
      indicator_(new QLabel), previous_(new QPushButton(QStringLiteral("Previous"))),
      next_(new QPushButton(QStringLiteral("Next"))), pulse_(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("firstTimeWalkthrough"));
    setFocusPolicy(Qt::StrongFocus);
    const ColorScheme &scheme = AppTheme::current().scheme;
    card_->setObjectName(QStringLiteral("walkthroughCard"));
    card_->setAttribute(Qt::WA_StyledBackground);
    card_->setFixedWidth(500);
    card_->setStyleSheet(QStringLiteral("#walkthroughCard{background:%1;border-radius:16px;}"
                                        "#walkthroughCard QLabel{background:transparent;}")
                             .arg(cssColor(scheme.surface)));
    auto *shadow = new QGraphicsDropShadowEffect(card_);
    shadow->setBlurRadius(20);
    shadow->setOffset(0, 10);
    shadow->setColor(QColor(0, 0, 0, 77));
    card_->setGraphicsEffect(shadow);
    auto *layout = new QVBoxLayout(card_);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(0);
    const auto styleLabel = [&scheme](QLabel *label, int size, bool bold, double opacity) {
        QFont font = label->font();
        font.setPixelSize(size);
        font.setBold(bold);
        label->setFont(font);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignCenter);
        label->setStyleSheet(QStringLiteral("color:%1;").arg(cssColor(withOpacity(scheme.onSurface, opacity))));
    };
    title_->setObjectName(QStringLiteral("walkthroughTitle"));
    text_->setObjectName(QStringLiteral("walkthroughText"));
    indicator_->setObjectName(QStringLiteral("walkthroughIndicator"));
    styleLabel(title_, 24, true, 1.0);
    styleLabel(text_, 16, false, 0.8);
    styleLabel(indicator_, 14, false, 0.6);
    // Leaving at any page is offered on the card itself, not only by Escape or a click beside it.
    auto *close = new QToolButton(card_);
    close->setObjectName(QStringLiteral("walkthroughClose"));
    close->setIcon(MaterialIcons::icon(QStringLiteral("close"), withOpacity(scheme.onSurface, 0.6)));
    close->setIconSize({20, 20});
    close->setToolTip(QStringLiteral("Close"));
    close->setAccessibleName(QStringLiteral("Close"));
    close->setAutoRaise(true);
    close->setCursor(Qt::PointingHandCursor);
    connect(close, &QToolButton::clicked, this, &FirstTimeWalkthrough::finish);
    auto *top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->addSpacing(28); // as wide as the button, so the title stays centred
    top->addWidget(title_, 1);
    top->addWidget(close, 0, Qt::AlignTop);
    layout->addLayout(top);
    layout->addSpacing(24);
    layout->addWidget(text_);
    layout->addSpacing(32);
    auto *row = new QHBoxLayout;
    previous_->setObjectName(QStringLiteral("walkthroughPrevious"));
    previous_->setFlat(true);
    next_->setObjectName(QStringLiteral("walkthroughNext"));
    next_->setDefault(true);
    row->addWidget(previous_);
    row->addStretch(1);
    row->addWidget(indicator_);
    row->addStretch(1);
    row->addWidget(next_);
    layout->addLayout(row);
    connect(previous_, &QPushButton::clicked, this, [this] {
        if (page_ > 0)
            showPage(page_ - 1);
    });
    connect(next_, &QPushButton::clicked, this, [this] {
        if (page_ + 1 < pageCount())
            showPage(page_ + 1);
        else
            finish();
    });
    // The outline's opacity eases from 0.3 to 1.0 and back, a second each way.
    pulse_->setStartValue(0.3);
    pulse_->setKeyValueAt(0.5, 1.0);
    pulse_->setEndValue(0.3);
    pulse_->setDuration(2000);
    pulse_->setEasingCurve(QEasingCurve::InOutSine);
    pulse_->setLoopCount(-1);
    connect(pulse_, &QVariantAnimation::valueChanged, this, [this] { update(); });
    pulse_->start();
    window->installEventFilter(this);
    setGeometry(window->rect());
    showPage(0);
    show();
    raise();
    setFocus();
}

std::optional<QRect> FirstTimeWalkthrough::outline() const {
    return walkthroughArea(pages_.at(page_).highlightTarget, size());
}

void FirstTimeWalkthrough::showPage(int index) {
    page_ = index;
    const WalkthroughPage &page = pages_.at(index);
    title_->setText(page.title);
    text_->setText(page.description);
    indicator_->setText(QString::number(index + 1) + QStringLiteral(" / ") + QString::number(pageCount()));
    previous_->setEnabled(index > 0);
    next_->setText(index + 1 == pageCount() ? QStringLiteral("Done") : QStringLiteral("Next"));
    card_->adjustSize();
    card_->move((width() - card_->width()) / 2, (height() - card_->height()) / 2);
    update();
}

void FirstTimeWalkthrough::finish() {
    pulse_->stop();
    hide();
    emit closed();
    deleteLater();
}

bool FirstTimeWalkthrough::eventFilter(QObject *watched, QEvent *event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        card_->move((width() - card_->width()) / 2, (height() - card_->height()) / 2);
    }
    return QWidget::eventFilter(watched, event);
}

void FirstTimeWalkthrough::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), QColor(0, 0, 0, 128));
    if (const std::optional<QRect> area = outline()) {
        QColor red(Qt::red);
        red.setAlphaF(pulse_->currentValue().toDouble());
        painter.setPen(QPen(red, 4));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(*area).adjusted(2, 2, -2, -2), 12, 12);
    }
}

void FirstTimeWalkthrough::mousePressEvent(QMouseEvent *event) {
    if (!card_->geometry().contains(event->position().toPoint()))
        finish();
}

void FirstTimeWalkthrough::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape)
        finish();
    else
        QWidget::keyPressEvent(event);
}

void showFirstTimeWalkthrough(QWidget *context, AppMode mode) {
    QWidget *window = context->window();
    auto *walkthrough = new FirstTimeWalkthrough(window, mode);
    QEventLoop loop;
    QObject::connect(walkthrough, &FirstTimeWalkthrough::closed, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace kto
