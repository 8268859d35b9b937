#pragma once

#include "alteryx/alteryx_import_outcome.h"
#include "alteryx/alteryx_import_review_panel.h"
#include "alteryx/alteryx_to_kto_workflow.h"

#include <QObject>
#include <QPointer>
#include <atomic>
#include <memory>

class QProgressDialog;
class QVariantAnimation;
class QWidget;

namespace kto {

class AlteryxTaskStrobe;
class BuilderController;
class FlowCanvas;

// File > "Import from Alteryx project" on the builder page: the file picker, the conversion, the name
// dialog, the import through the controller, and afterwards the review panel over the canvas with its
// locate-and-strobe. The review ends when the user closes it or the canvas shows another view or flow.
class AlteryxImportCoordinator : public QObject {
    Q_OBJECT
public:
    // The page's one coordinator, made on first use.
    static AlteryxImportCoordinator *forPage(QWidget *page, BuilderController &controller, FlowCanvas *canvas);

    void start();
    // The steps after the file was picked (tests call them without the picker). The conversion runs on a
    // thread of its own; the name dialog and the import follow on the window's thread.
    void importFile(const QString &path);
    bool converting() const { return busy_; }
    void showReview(const QList<AlteryxImportMappingRow> &rows, const QString &flowId);
    void locate(const AlteryxImportMappingRow &row);
    void dismissReview();
    AlteryxImportReviewPanel *panel() const { return panel_; }
    QString strobeTaskId() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    AlteryxImportCoordinator(QWidget *page, BuilderController &controller, FlowCanvas *canvas);
    void continueImport(const AlteryxToKtoResult &result);
    void placePanel();
    bool reviewIsStale() const;
    void checkStaleSoon();
    void notice(const QString &text, const QColor &color, int seconds = 4);
    void panTo(const QPointF &centre);

    QWidget *page_;
    BuilderController &controller_;
    FlowCanvas *canvas_;
    QPointer<AlteryxImportReviewPanel> panel_;
    QString reviewFlowId_;
    QPointer<AlteryxTaskStrobe> strobe_;
    QPointer<QProgressDialog> progress_;
    bool busy_ = false;                           // from the file's conversion to the end of its import
    std::shared_ptr<std::atomic<bool>> creating_; // the cancel of the flow's creation while it runs
    QPointer<QProgressDialog> creatingDialog_;
    bool closeWhenCreated_ = false;     // the window was asked to close meanwhile: it does once the work ended
    QList<QPointer<QWidget>> failures_; // run failure dialogs shown over the page
};

} // namespace kto
