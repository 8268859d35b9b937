#pragma once

#include "model/task/raruzaziz_task.h"

#include <QList>
#include <QString>
#include <optional>

namespace kto {

class DuckDbManager;

// What the run's progress dialog says under its ring: the step that runs and how far the engine is with
// its statement ("Import sales · 42% done"), either alone when only one is known, empty when neither is.
QString runProgressText(const QList<RaruzazizTask> &tasks, std::optional<double> statementProgress);
QString runProgressText(const QList<RaruzazizTask> &tasks, const DuckDbManager &manager);

} // namespace kto
