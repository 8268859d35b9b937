#include "alteryx/alteryx_import_coordinator.h"

#include "alteryx/alteryx_import_name_dialog.h"
#include "alteryx/alteryx_import_plan.h"
#include "alteryx/alteryx_import_review_panel.h"
#include "builder/builder_controller.h"
#include "canvas/flow_canvas.h"
#include "canvas/flow_canvas_geometry.h"
#include "runner/script_failure_dialog.h"
#include "theme/theme_helper.h"
#include "widgets/background_task.h"
#include "widgets/file_dialogs.h"
#include "widgets/notice.h"

#include <QApplication>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QParallelAnimationGroup>
#include <QProgressDialog>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVariantAnimation>

namespace kto {

namespace {

constexpr int kPanelMargin = 16;
constexpr int kPanMs = 350;
constexpr int kStrobePeriodMs = 450;
constexpr int kStrobeMs = 2800;
constexpr int kGlow = 12;

QColor mix(const QColor &a, const QColor &b, float m) {
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * m, a.greenF() + (b.greenF() - a.greenF()) * m,
                            a.blueF() + (b.blueF() - a.blueF()) * m);
}

} // namespace

// An orange pulsing frame over a task's card, so the tile itself needs no strobe state.
class AlteryxTaskStrobe : public QWidget {
public:
    AlteryxTaskStrobe(QWidget *surface, const QString &taskId, const QRectF &card) : QWidget(surface), taskId(taskId) {
        setObjectName(QStringLiteral("alteryxTaskStrobe_") + taskId);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setGeometry(card.toAlignedRect().adjusted(-kGlow, -kGlow, kGlow, kGlow));
        pulse_ = new QVariantAnimation(this);
        pulse_->setDuration(kStrobePeriodMs * 2);
        pulse_->setKeyValueAt(0, 0.0);
        pulse_->setKeyValueAt(0.5, 1.0);
        pulse_->setKeyValueAt(1, 0.0);
        pulse_->setLoopCount(-1);
        connect(pulse_, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            value_ = std::clamp(v.toDouble(), 0.0, 1.0);
            update();
        });
        pulse_->start();
        QTimer::singleShot(kStrobeMs, this, [this] { deleteLater(); });
        show();
        raise();
    }
    const QString taskId;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double m = value_;
        const QRectF card = QRectF(rect()).adjusted(kGlow, kGlow, -kGlow, -kGlow);
        QColor glow(0xFF, 0x98, 0x00);
        for (int i = 0; i < 4; ++i) {
            glow.setAlphaF(static_cast<float>((0.35 + 0.45 * m) * (0.25 - i * 0.05)));
            p.setPen(QPen(glow, 2 + 5 * m + i * 3));
            p.drawRoundedRect(card, 10, 10);
        }
        p.setPen(QPen(mix(QColor(0xFF, 0x98, 0x00), QColor(0xE6, 0x51, 0x00), static_cast<float>(m)), 2.5 + 2.5 * m));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(card, 10, 10);
    }

private:
    QVariantAnimation *pulse_;
    double value_ = 0;
};

AlteryxImportCoordinator *AlteryxImportCoordinator::forPage(QWidget *page, BuilderController &controller,
                                                            FlowCanvas *canvas) {
    if (auto *existing = page->findChild<AlteryxImportCoordinator *>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    return new AlteryxImportCoordinator(page, controller, canvas);
}

AlteryxImportCoordinator::AlteryxImportCoordinator(QWidget *page, BuilderController &controller, FlowCanvas *canvas)
    : QObject(page), page_(page), controller_(controller), canvas_(canvas) {
    canvas_->installEventFilter(this);
    qApp->installEventFilter(this); // the run failure dialogs of the page
    connect(&controller_, &BuilderController::workspaceChanged, this, &AlteryxImportCoordinator::checkStaleSoon);
    connect(&controller_, &BuilderController::flowChanged, this, &AlteryxImportCoordinator::checkStaleSoon);
}

void AlteryxImportCoordinator::notice(const QString &text, const QColor &color, int seconds) {
    Notice::show(page_, text, color, seconds * 1000);
}

void AlteryxImportCoordinator::start() {
    if (controller_.mode() != AppMode::Quindle)
        return;
    if (controller_.session().ktoProjectPath.value_or(QString()).trimmed().isEmpty()) {
        notice(QStringLiteral("No Korvel project is currently open"), ThemeHelper::getWarningColor());
        return;
    }
    const QString path =
        FileDialogs::openFileName(page_, QStringLiteral("Select Alteryx Project / Workflow"), QString(),
                                  QStringLiteral("Alteryx workflows (*.yxmd *.yxmc *.json *.xml)"));
    if (!path.isEmpty())
        importFile(path);
}

void AlteryxImportCoordinator::importFile(const QString &path) {
    if (busy_)
        return; // one import at a time
    busy_ = true;
    // The conversion checks every translated expression with the engine, which takes seconds for a large
    // workflow: it runs off the window's thread, under a progress dialog that says what is going on.
    progress_ =
        new QProgressDialog(QStringLiteral("Converting %1 …").arg(QFileInfo(path).fileName()), QString(), 0, 0, page_);
    progress_->setObjectName(QStringLiteral("alteryxConvertProgress"));
    progress_->setWindowTitle(QStringLiteral("Import from Alteryx project"));
    progress_->setWindowModality(Qt::WindowModal);
    progress_->setMinimumDuration(0);
    progress_->setCancelButton(nullptr);
    progress_->setAutoClose(false);
    progress_->show();
    runInBackground<AlteryxToKtoResult>(
        this, [path] { return AlteryxToKtoWorkflowConverter::convertFile(path); },
        [this](std::optional<AlteryxToKtoResult> result, const QString &error) {
            if (progress_) {
                progress_->close();
                progress_->deleteLater();
            }
            progress_.clear();
            if (result) {
                continueImport(*result);
                return;
            }
            notice(QStringLiteral("Could not read Alteryx workflow: ") + error, ThemeHelper::getErrorColor());
            busy_ = false;
        });
}

void AlteryxImportCoordinator::continueImport(const AlteryxToKtoResult &result) {
    if (controller_.checkUnsavedChangesBeforeSwitch() == UnsavedChangesAnswer::cancel) {
        busy_ = false;
        return;
    }
    const int toReview = alteryxRowsToReview(result.mappingRows);
    const std::optional<QString> name = showAlteryxImportNameDialog(
        page_, alteryxImportDefaultName(result), result.mappedTaskCount, result.commentStubCount, toReview);
    if (!name || name->trimmed().isEmpty()) {
        busy_ = false;
        return;
    }
    dismissReview();
    // Typing every task's fields, creating the tables and saving take seconds for a large workflow: that runs
    // off the window's thread, under a window-modal dialog that says what is going on and whose Cancel stops
    // the work and takes back what it made; the page takes the flow over once the work is done.
    auto *creating = new QProgressDialog(QStringLiteral("Creating the flow \u201C%1\u201D from %2 task(s) …")
                                             .arg(name->trimmed())
                                             .arg(result.mappedTaskCount + result.commentStubCount),
                                         QStringLiteral("Cancel"), 0, 0, page_);
    creating->setObjectName(QStringLiteral("alteryxCreateProgress"));
    creating->setWindowTitle(QStringLiteral("Import from Alteryx project"));
    creating->setWindowModality(Qt::WindowModal);
    creating->setMinimumDuration(0);
    creating->setAutoClose(false);
    creating->setAutoReset(false);
    const auto cancel = std::make_shared<std::atomic<bool>>(false);
    creating_ = cancel;
    creatingDialog_ = creating;
    // Cancel (or closing the dialog) hides it: the window answers again while the work takes itself back.
    connect(creating, &QProgressDialog::canceled, this, [cancel] { cancel->store(true); });
    creating->show();
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    runInBackground<std::shared_ptr<const AlteryxImportPreparation>>(
        this, controller_.alteryxImportWork(result, *name, [cancel] { return cancel->load(); }),
        [this, result, toReview, creating = QPointer<QProgressDialog>(creating)](
            std::optional<std::shared_ptr<const AlteryxImportPreparation>> prepared, const QString &error) {
            bool imported = false;
            if (!prepared) {
                notice(QStringLiteral("Could not create flow: ") + error, ThemeHelper::getErrorColor());
            } else if (BuilderController::alteryxImportCancelled(*prepared)) {
                notice(QStringLiteral("Import cancelled: no flow was created"), ThemeHelper::getWarningColor());
            } else {
                try {
                    imported = controller_.finishAlteryxImport(result, *prepared);
                } catch (const std::exception &failure) {
                    notice(QStringLiteral("Could not create flow: ") + QString::fromUtf8(failure.what()),
                           ThemeHelper::getErrorColor());
                }
            }
            QGuiApplication::restoreOverrideCursor();
            if (creating) {
                creating->close();
                creating->deleteLater();
            }
            creating_.reset();
            if (imported && toReview > 0)
                showReview(result.mappingRows, controller_.flow().flowId.value_or(QString()));
            busy_ = false;
            if (closeWhenCreated_) {
                closeWhenCreated_ = false;
                QTimer::singleShot(0, page_->window(), [window = QPointer<QWidget>(page_->window())] {
                    if (window)
                        window->close();
                });
            }
        });
}

void AlteryxImportCoordinator::showReview(const QList<AlteryxImportMappingRow> &rows, const QString &flowId) {
    dismissReview();
    reviewFlowId_ = flowId;
    panel_ = new AlteryxImportReviewPanel(rows, canvas_);
    connect(panel_, &AlteryxImportReviewPanel::locateRequested, this, &AlteryxImportCoordinator::locate);
    connect(panel_, &AlteryxImportReviewPanel::closeRequested, this, &AlteryxImportCoordinator::dismissReview);
    placePanel();
    failures_.removeAll(nullptr);
    if (failures_.isEmpty())
        panel_->show();
    panel_->raise();
}

void AlteryxImportCoordinator::placePanel() {
    if (!panel_)
        return;
    const int height =
        std::clamp(canvas_->height() - 2 * kPanelMargin, panel_->minimumHeight(), panel_->maximumHeight());
    const int width = panel_->minimumWidth() + 20;
    const int scrollBar = canvas_->verticalScrollBar()->isVisible() ? canvas_->verticalScrollBar()->width() : 0;
    panel_->setGeometry(canvas_->width() - scrollBar - kPanelMargin - width, kPanelMargin, width, height);
    // The last tasks can be scrolled out from under the panel.
    canvas_->setReservedRight(width + 2 * kPanelMargin);
}

bool AlteryxImportCoordinator::eventFilter(QObject *watched, QEvent *event) {
    if (watched == canvas_ && event->type() == QEvent::Resize)
        placePanel();
    // Closing the window (File > Exit, a stop signal) while the flow is created cancels the creation and
    // closes once the work has taken back what it made: the project is not closed under it.
    if (creating_ && event->type() == QEvent::Close && watched == page_->window()) {
        creating_->store(true);
        if (creatingDialog_)
            creatingDialog_->cancel();
        closeWhenCreated_ = true;
        event->ignore();
        return true;
    }
    // A run's failure dialog opens over the canvas, where the panel would cover part of it: the panel
    // steps aside until the dialog has gone.
    if (auto *failure = qobject_cast<ScriptFailureDialog *>(watched);
        failure && failure->window() != page_->window() && failure->parentWidget() &&
        failure->parentWidget()->window() == page_->window()) {
        if (event->type() == QEvent::Show) {
            if (!failures_.contains(failure))
                failures_.append(failure);
            if (panel_)
                panel_->hide();
        } else if (event->type() == QEvent::Hide) {
            failures_.removeAll(failure);
            failures_.removeAll(nullptr);
            if (panel_ && failures_.isEmpty())
                panel_->show();
        }
    }
    return QObject::eventFilter(watched, event);
}

bool AlteryxImportCoordinator::reviewIsStale() const {
    if (!panel_ && !strobe_)
        return false;
    return controller_.workspace().viewMode != UiViewMode::viewFlow ||
           (!reviewFlowId_.isEmpty() && controller_.flow().flowId.value_or(QString()) != reviewFlowId_);
}

void AlteryxImportCoordinator::checkStaleSoon() {
    if (!reviewIsStale())
        return;
    QTimer::singleShot(0, this, [this] {
        if (reviewIsStale())
            dismissReview();
    });
}

void AlteryxImportCoordinator::dismissReview() {
    if (strobe_)
        strobe_->deleteLater();
    if (panel_) {
        panel_->deleteLater();
        // The panel's shadow is painted over the scroll area, which is not repainted by itself when the
        // panel goes.
        QTimer::singleShot(0, this, [canvas = QPointer<QScrollArea>(canvas_)] {
            if (!canvas)
                return;
            canvas->update();
            canvas->viewport()->update();
            if (canvas->widget())
                canvas->widget()->update();
        });
    }
    if (panel_)
        canvas_->setReservedRight(0);
    panel_.clear();
    strobe_.clear();
    reviewFlowId_.clear();
}

QString AlteryxImportCoordinator::strobeTaskId() const { return strobe_ ? strobe_->taskId : QString(); }

void AlteryxImportCoordinator::panTo(const QPointF &centre) {
    // The point comes to the middle of what the review panel leaves of the canvas, not behind the panel.
    const int left = canvas_->viewport()->mapTo(canvas_, QPoint(0, 0)).x();
    const double visible =
        panel_ && panel_->isVisible() ? std::max(0, panel_->x() - kPanelMargin - left) : canvas_->viewport()->width();
    auto *group = new QParallelAnimationGroup(this);
    for (const auto &[bar, target] :
         {std::pair{canvas_->horizontalScrollBar(), centre.x() - visible / 2.0},
          std::pair{canvas_->verticalScrollBar(), centre.y() - canvas_->viewport()->height() / 2.0}}) {
        auto *scroll = new QPropertyAnimation(bar, "value", group);
        scroll->setDuration(kPanMs);
        scroll->setEasingCurve(QEasingCurve::OutCubic);
        scroll->setEndValue(std::clamp(static_cast<int>(target), 0, std::max(0, bar->maximum())));
        group->addAnimation(scroll);
    }
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

void AlteryxImportCoordinator::locate(const AlteryxImportMappingRow &row) {
    if (!row.taskId || row.taskId->isEmpty()) {
        notice(QStringLiteral("This item was not placed on the canvas"), ThemeHelper::getWarningColor(), 2);
        return;
    }
    const QList<RaruzazizTask> &tasks = controller_.flow().tasks;
    const auto task =
        std::find_if(tasks.begin(), tasks.end(), [&](const RaruzazizTask &t) { return t.id == *row.taskId; });
    if (task == tasks.end()) {
        notice(QStringLiteral("Task %1 is not on the current flow").arg(*row.taskId), ThemeHelper::getWarningColor(),
               2);
        return;
    }
    panTo(canvas_->surfacePoint(task->position + QPointF(78, 60)));
    if (strobe_)
        strobe_->deleteLater();
    const QRectF card = flow_geometry::cardBounds(task->position);
    strobe_ = new AlteryxTaskStrobe(canvas_->widget(), task->id,
                                    card.translated(canvas_->surfacePoint(card.topLeft()) - card.topLeft()));
    if (panel_)
        panel_->raise();
}

} // namespace kto
