#pragma once

class QWidget;

namespace kto {

// The tour's offer: true for "Start walkthrough", false for "Skip". A click beside it does not close it.
bool showFtxWelcomeDialog(QWidget *context);
// The congratulations at the end; when it has closed (by its button or Escape) the tour is completed.
void showFtxCompletionDialog(QWidget *context);

} // namespace kto
