#pragma once

#include "ai/ai_script_review.h"

class QWidget;

namespace kto {

// "Review AI Script": each statement of the review that changes something, with the files and sources it
// acts on and its text, behind a box that names it; "Run Script" is enabled once the user has ticked every box. A
// statement that is not SQL is named with the parser's reason and has no box. True only for Run Script.
bool confirmAiScriptStatements(QWidget *parent, const AiScriptReview &review);

// "Run AI Flow": the first run of a proposed flow, over the text that names its tasks acting outside the
// project. True only for "Run Flow".
bool confirmAiFlowFirstRun(QWidget *parent, const QString &text);

} // namespace kto
