#pragma once

// Where the builder page meets the guided tour: binding it to the settings, the one offer per run, the
// tour's own Add Table path with the sample file, the gates that keep the user on the guided path, and
// the restart from the help menu. The tour exists only in the Quindle mode.

#include "model/settings/app_mode.h"

class QWidget;

namespace kto {

class AppSettings;
struct ImportWizardContext;

namespace FtxIntegration {

// Binds the tour to the page's settings; its progress is written back field by field, so nothing else
// in the file is overwritten.
void bind(const AppSettings &settings);
// After a Quindle project was opened: offers (or resumes) the tour once per process, after the next frame.
void scheduleOfferIfNeeded(AppMode mode, QWidget *context, bool hasOpenProject);
// "Build your first analysis": the offer again; Skip here changes nothing.
void restartFromHelp(QWidget *context);
// The Add Table action: true when the tour took it (its sample import, or the gate notice), false when
// the page goes on with its ordinary choices.
bool interceptAddTable(AppMode mode, QWidget *context, const ImportWizardContext &wizardContext);
// True when a new flow must be refused now (the gate notice has been shown).
bool gateNewFlow(QWidget *context);
void showGateMessage(QWidget *context);

// The offer counts as made for this process (the tests' own main: no offer pops up in other tests).
void markOffered();
// A new process as far as the offer knows.
void resetOffer();

} // namespace FtxIntegration

} // namespace kto
