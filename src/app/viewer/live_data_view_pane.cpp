#include "viewer/live_data_view_pane.h"

#include "charts/visualization_live_preview.h"
#include "model/flow/live_data_view_settings.h"
#include "model/task/raruzaziz_task.h"
#include "theme/app_theme.h"
#include "theme/theme_notifier.h"
#include "viewer/unified_table_viewer.h"
#include "visualization/visualization_record.h"
#include "widgets/material_icons.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace kto {

namespace {

QIcon namedIcon(const QString &name, const QColor &color, QStyle *style, QStyle::StandardPixmap fallback) {
    return MaterialIcons::hasGlyph(name) ? MaterialIcons::icon(name, color) : style->standardIcon(fallback);
}

} // namespace

LiveDataViewPane::LiveDataViewPane(DuckDbManager &database, QWidget *parent) : QWidget(parent), database_(database) {
    setObjectName(QStringLiteral("liveDataViewPane"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *header = new QFrame(this);
    header_ = header;
    header->setObjectName(QStringLiteral("liveDataHeader"));
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(10, 6, 6, 6);
    row->setSpacing(8);
    icon_ = new QLabel(header);
    row->addWidget(icon_);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(0);
    title_ = new QLabel(header);
    QFont bold = title_->font();
    bold.setBold(true);
    title_->setFont(bold);
    title_->setMinimumWidth(40);
    subtitle_ = new QLabel(header);
    QFont small = subtitle_->font();
    small.setPixelSize(11);
    subtitle_->setFont(small);
    subtitle_->setMinimumWidth(40);
    titles->addWidget(title_);
    titles->addWidget(subtitle_);
    row->addLayout(titles, 1);
    rowCount_ = new QLabel(header);
    rowCount_->setFont(small);
    row->addWidget(rowCount_);
    liveUpdate_ = new QToolButton(header);
    liveUpdate_->setText(QStringLiteral("Live update"));
    liveUpdate_->setCheckable(true);
    liveUpdate_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    connect(liveUpdate_, &QToolButton::clicked, this, [this](bool on) { emit liveUpdateChanged(on); });
    row->addWidget(liveUpdate_);
    auto *close = new QToolButton(header);
    close_ = close;
    close->setObjectName(QStringLiteral("liveDataClose"));
    close->setAutoRaise(true);
    close->setToolTip(QStringLiteral("Turn off Live Data View"));
    connect(close, &QToolButton::clicked, this, &LiveDataViewPane::closeRequested);
    row->addWidget(close);
    layout->addWidget(header);
    bodyLayout_ = new QVBoxLayout;
    bodyLayout_->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(bodyLayout_, 1);
    applyTheme();
    ThemeNotifier::follow(this, [this] { applyTheme(); });
}

QString LiveDataViewPane::messageStyle() {
    return QStringLiteral("color: %1;").arg(cssColor(withOpacity(AppTheme::current().scheme.onSurface, 0.7)));
}

void LiveDataViewPane::applyTheme() {
    const ColorScheme &s = AppTheme::current().scheme;
    header_->setStyleSheet(
        QStringLiteral("#liveDataHeader { border-bottom: 1px solid %1; }").arg(cssColor(s.outlineVariant)));
    subtitle_->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(s.onSurfaceVariant)));
    close_->setIcon(namedIcon("close", s.onSurface, style(), QStyle::SP_TitleBarCloseButton));
    paintTaskIcons();
    if (content_.body == LiveDataPaneContent::Body::Message && body_)
        body_->setStyleSheet(messageStyle());
}

void LiveDataViewPane::paintTaskIcons() {
    const ColorScheme &s = AppTheme::current().scheme;
    icon_->setPixmap(namedIcon(chart_ ? "pie_chart" : "table_rows", s.primary, style(),
                               chart_ ? QStyle::SP_FileDialogInfoView : QStyle::SP_FileDialogListView)
                         .pixmap(20, 20));
    liveUpdate_->setIcon(
        namedIcon(inputs_.liveUpdate ? "sync" : "sync_disabled", s.onSurface, style(), QStyle::SP_BrowserReload));
}

void LiveDataViewPane::setPromoteFilter(std::function<bool(const RaruzazizTask &, const QString &)> promote) {
    promote_ = std::move(promote);
}

QString LiveDataViewPane::rowCountText() const { return rowCount_->text(); }

void LiveDataViewPane::setRowCountText(const QString &text) {
    if (rowCount_->text() != text)
        rowCount_->setText(text);
    rowCount_->setVisible(!text.isEmpty());
}

void LiveDataViewPane::setInputs(const LiveDataPaneInputs &inputs, bool offerLiveUpdate) {
    inputs_ = inputs;
    std::optional<TaskIdentity> identity;
    if (inputs.task)
        identity = TaskIdentity{inputs.task->id, taskStatusName(inputs.task->status), inputs.task->inputData,
                                inputs.task->outputTableName};
    if (identity != lastTask_)
        setRowCountText({}); // the new view reports its own count once it has loaded
    lastTask_ = identity;
    content_ = liveDataPaneContent(inputs);
    chart_ = inputs.task && inputs.task->type == QLatin1String("Visualization");
    title_->setText(fontMetrics().elidedText(content_.title, Qt::ElideRight, std::max(80, title_->width())));
    title_->setToolTip(content_.title);
    subtitle_->setText(content_.subtitle);
    subtitle_->setVisible(!content_.subtitle.isEmpty());
    liveUpdate_->setVisible(offerLiveUpdate);
    {
        const QSignalBlocker guard(liveUpdate_);
        liveUpdate_->setChecked(inputs.liveUpdate);
    }
    liveUpdate_->setToolTip(inputs.liveUpdate
                                ? QStringLiteral("Live update On: follows your work and runs Continue after Save")
                                : QStringLiteral("Live update Off: pinned preview; run Continue/Run manually"));
    if (content_.body == LiveDataPaneContent::Body::Message || content_.viewKey != builtKey_)
        rebuildBody();
    paintTaskIcons();
}

void LiveDataViewPane::rebuildBody() {
    if (body_) {
        bodyLayout_->removeWidget(body_);
        body_->deleteLater();
        body_ = nullptr;
    }
    builtKey_ = content_.viewKey;
    const auto message = [this](const QString &text) {
        auto *label = new QLabel(text, this);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        label->setStyleSheet(messageStyle());
        return label;
    };
    switch (content_.body) {
    case LiveDataPaneContent::Body::Message: body_ = message(content_.message); break;
    case LiveDataPaneContent::Body::Table: {
        UnifiedTableViewer::Options options;
        options.showTableTitle = false;
        options.showRowCountInViewerHeader = false;
        if (inputs_.mode != AppMode::Quindle)
            options.aclProjectPath = inputs_.aclProjectPath;
        const RaruzazizTask *task = inputs_.task;
        for (const AclField &field : task->getOutputFields())
            if (field.decimals())
                options.fieldDecimals.insert(field.name(), *field.decimals());
        if (inputs_.mode == AppMode::Quindle) {
            options.f2InsertFields = task->getOutputFields();
            options.f2InsertVariables = task->scalarVariables;
        }
        auto *viewer = new UnifiedTableViewer(database_, *content_.table, options, this);
        connect(viewer, &UnifiedTableViewer::rowCountTextChanged, this, &LiveDataViewPane::setRowCountText);
        if (promote_ && inputs_.mode == AppMode::Quindle && task->type == QLatin1String("Extract Data")) {
            const RaruzazizTask copy = *task;
            // The pane is built afresh when the re-run ends, so the viewer may go on at once.
            viewer->setPromoteFilter([this, copy](const QString &text, const std::function<void(bool)> &done) {
                done(promote_ && promote_(copy, text));
            });
        }
        body_ = viewer;
    } break;
    case LiveDataPaneContent::Body::Visualization: {
        const auto parsed = VisualizationFlowTaskConfig::tryParse(inputs_.task->inputData);
        VisualizationConfig config = parsed->config;
        config.sourceTable = *content_.table;
        body_ = new VisualizationLivePreview(
            database_, inputs_.ktoProjectPath, config, [this](const QString &summary) { setRowCountText(summary); },
            this);
        break;
    }
    }
    bodyLayout_->addWidget(body_);
}

LiveDataViewSplitLayout::LiveDataViewSplitLayout(QWidget *canvas, QWidget *pane, double splitRatio, QWidget *parent)
    : QWidget(parent), canvas_(canvas), pane_(pane), splitRatio_(splitRatio) {
    canvas_->setParent(this);
    pane_->setParent(this);
    divider_ = new QWidget(this);
    divider_->setObjectName(QStringLiteral("liveDataDivider"));
    divider_->setCursor(Qt::SplitVCursor);
    const auto paintDivider = [this] {
        const QColor colour = AppTheme::current().scheme.outlineVariant;
        divider_->setStyleSheet(QStringLiteral("#liveDataDivider { background: %1; }").arg(cssColor(colour)));
    };
    paintDivider();
    ThemeNotifier::follow(divider_, paintDivider);
    divider_->installEventFilter(this);
}

void LiveDataViewSplitLayout::setSplitRatio(double ratio) {
    splitRatio_ = ratio;
    place();
}

double LiveDataViewSplitLayout::canvasHeight() const {
    return liveDataSplitGeometry(height(), splitRatio_, dragTopHeight_).canvasHeight;
}

void LiveDataViewSplitLayout::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    place();
}

void LiveDataViewSplitLayout::place() {
    const LiveDataSplitGeometry g = liveDataSplitGeometry(height(), splitRatio_, dragTopHeight_);
    const int top = int(g.canvasHeight);
    canvas_->setGeometry(0, 0, width(), top);
    divider_->setGeometry(0, top, width(), 6);
    pane_->setGeometry(0, top + 6, width(), std::max(0, height() - top - 6));
}

bool LiveDataViewSplitLayout::eventFilter(QObject *watched, QEvent *event) {
    // The divider also sees paint, enter and style events: only mouse events are read as such.
    auto *mouse = dynamic_cast<QMouseEvent *>(event);
    if (watched != divider_ || !mouse)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        dragStartY_ = mouse->globalPosition().y();
        dragStartTop_ = canvasHeight();
        dragTopHeight_ = dragStartTop_;
        return true;
    case QEvent::MouseMove:
        if (dragTopHeight_) {
            const std::optional<double> next =
                liveDataDraggedCanvasHeight(height(), dragStartTop_, mouse->globalPosition().y() - dragStartY_);
            if (!next)
                return true;
            dragTopHeight_ = next;
            place();
            const double available = std::max(0.0, height() - 6.0);
            splitRatio_ = LiveDataViewSettings::clampSplitRatio(*next / available);
            emit splitRatioChanged(splitRatio_);
        }
        return true;
    case QEvent::MouseButtonRelease:
        if (dragTopHeight_) {
            dragTopHeight_.reset();
            place();
            emit splitDragEnded();
        }
        return true;
    default: return QWidget::eventFilter(watched, event);
    }
}

} // namespace kto
