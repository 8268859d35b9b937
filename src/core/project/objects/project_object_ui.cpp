#include "project/objects/project_object_ui.h"

#include "project/duckdb_manager.h"

#include <QDateTime>

namespace kto {

ProjectOpenScope::ProjectOpenScope(DuckDbManager &manager, const QString &path)
    : manager_(manager), opened_(manager.ensureOpen(path)) {}

ProjectOpenScope::~ProjectOpenScope() { close(); }

void ProjectOpenScope::close() {
    if (opened_)
        manager_.closeProject();
    opened_ = false;
}

QString newObjectId() { return QString::number(QDateTime::currentMSecsSinceEpoch()); }

std::optional<QString> rowText(const ResultRow &row, const QString &key) {
    const QVariant value = row.value(key);
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    return value.toString();
}

QVariant nullWhenBlank(const std::optional<QString> &text) {
    if (!text || text->trimmed().isEmpty())
        return QVariant();
    return *text;
}

} // namespace kto
