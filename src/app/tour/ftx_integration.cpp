/*
 * Translates the page's actions into calls on the FtxController singleton and tells the page
 * whether the tour has taken an action over. A process-wide flag limits the automatic offer, while
 * the controller's current step decides about Add Table and new flows. The welcome dialog runs its
 * own event loop, so the page is held by a QPointer and checked again after it.
 */
#include "tour/ftx_integration.h"

#include "model/settings/app_settings.h"
#include "platform/console.h"
#include "theme/theme_helper.h"
#include "tour/ftx_assets.h"
#include "tour/ftx_controller.h"
#include "tour/ftx_dialogs.h"
#include "widgets/notice.h"
#include "wizards/import_wizard_launcher.h"

#include <QPointer>
#include <QTimer>

namespace kto {

namespace {

// Hands out the static flag by reference, so callers read and set the same one.
bool &offered() {
    static bool flag = false;
    return flag;
}

bool shown(const QPointer<QWidget> &view) { return view && view->isVisible(); }

} // namespace

namespace FtxIntegration {

void bind(const AppSettings &settings) {
    FtxController::instance().bind(settings, [](const FtxProgress &progress) {
        AppSettings::update([&progress](AppSettings &stored) { progress.applyTo(stored); });
    });
}

void scheduleOfferIfNeeded(AppMode mode, QWidget *context, bool hasOpenProject) {
    if (offered() || mode != AppMode::Quindle || !hasOpenProject)
        return;
    const std::optional<FtxProgress> &progress = FtxController::instance().progress();
    if (!progress || progress->completed || progress->skippedPermanently)
        return;
    // Set before the timer fires, so a second project opened meanwhile queues no second offer. The
    // early returns above leave it unset, and a later call can still offer.
    offered() = true;
    // Qt drops the call if the context is destroyed first; the guard covers a page that closes
    // during the call.
    QTimer::singleShot(0, context, [view = QPointer<QWidget>(context)] {
        if (!shown(view))
            return;
        FtxController &tour = FtxController::instance();
        tour.resumeIfNeeded();
        if (!shown(view) || tour.isActive())
            return;
        const bool start = showFtxWelcomeDialog(view);
        // A page closed under the dialog also yields false. Returning here keeps that from being
        // recorded as a permanent skip.
        if (!shown(view))
            return;
        start ? tour.startWalkthrough() : tour.skipPermanently();
    });
}

void restartFromHelp(QWidget *context) {
    const QPointer<QWidget> view(context);
    if (showFtxWelcomeDialog(context) && shown(view))
        FtxController::instance().startWalkthrough();
}

bool interceptAddTable(AppMode mode, QWidget *context, const ImportWizardContext &wizardContext) {
    const FtxController &tour = FtxController::instance();
    if (mode != AppMode::Quindle || !tour.isActive())
        return false;
    if (tour.currentStep() == FtxStepId::importData) {
        QString error;
        const std::optional<QString> sample = FtxAssets::prepareSampleCsvFile(&error);
        if (!sample) {
            printLine(QStringLiteral("FTX sample file could not be prepared: ") + error);
            Notice::show(context, QStringLiteral("The sample table could not be prepared: ") + error,
                         ThemeHelper::getErrorColor(), 5000);
            // Still counts as taken, so the page does not open its ordinary choices after the
            // error notice.
            return true;
        }
        // The wizard tells the tour about the imported table itself.
        openCsvWizardForAddTable(context, wizardContext, *sample);
        return true;
    }
    // A completed step, or one that allows adding tables, falls through to the page's own choices.
    if (!tour.stepCompleted() && !tour.allowsAddTableOnly()) {
        showGateMessage(context);
        return true;
    }
    return false;
}

bool gateNewFlow(QWidget *context) {
    const FtxController &tour = FtxController::instance();
    if (!tour.isActive() || tour.stepCompleted() || tour.allowsNewFlow())
        return false;
    showGateMessage(context);
    return true;
}

void showGateMessage(QWidget *context) {
    Notice::show(context, QStringLiteral("Follow the guided steps in the panel at the bottom."),
                 ThemeHelper::getWarningColor(), 2000);
}

void markOffered() { offered() = true; }
void resetOffer() { offered() = false; }

} // namespace FtxIntegration

} // namespace kto
