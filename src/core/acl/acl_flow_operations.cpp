#include "acl/acl_flow_operations.h"

#include "acl/acl_project_parser.h"
#include "text/json.h"

#include <stdexcept>

namespace kto {

namespace {

QString inQuotes(const QString &text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

AclFlowNotice red(const QString &text) { return {text, AclNoticeColour::red}; }

} // namespace

std::optional<AclFlowNotice> AclFlowOperations::noProjectNotice(const QString &projectPath, const QString &text,
                                                                AclNoticeColour colour) {
    if (!projectPath.trimmed().isEmpty())
        return std::nullopt;
    return AclFlowNotice{text, colour};
}

std::optional<QString> AclFlowOperations::flowNameError(const QString &typed, const QStringList &flowNames,
                                                        const std::optional<QString> &current) {
    const QString name = typed.trimmed();
    if (name.isEmpty())
        return QStringLiteral("Flow name cannot be empty");
    if (name != current && flowNames.contains(name))
        return QStringLiteral("Flow name already exists");
    if (!AclProjectParser::isWritableSectionName(name))
        return QStringLiteral("Flow name cannot begin with ^ or hold a line break");
    return std::nullopt;
}

QString AclFlowOperations::proposeDuplicateName(const QString &name, const QStringList &flowNames) {
    for (int n = 2;; ++n) {
        QString proposal = name + QStringLiteral("_%1").arg(n);
        if (!flowNames.contains(proposal))
            return proposal;
    }
}

QString AclFlowOperations::flowPropertiesText(const QString &flowName, const Json &document) {
    const auto text = [&document](const char *key) {
        const auto it = document.find(key);
        if (it == document.end() || it->is_null())
            return QStringLiteral("N/A");
        return it->is_string() ? fromStd(it->get<std::string>()) : fromStd(it->dump());
    };
    const auto count = [&document](const char *key) -> qsizetype {
        const auto it = document.find(key);
        if (it == document.end() || it->is_null())
            return 0;
        if (!it->is_array())
            throw std::runtime_error(std::string("\"") + key + "\" is not a list");
        return qsizetype(it->size());
    };
    return QStringLiteral("Flow Name: ") + flowName + QLatin1Char('\n') + QStringLiteral("Version: ") +
           text("version") + QLatin1Char('\n') + QStringLiteral("Created: ") + text("createdDate") + QLatin1Char('\n') +
           QStringLiteral("Number of Tasks: %1\n").arg(count("tasks")) +
           QStringLiteral("Number of Connections: %1\n").arg(count("connections")) + QStringLiteral("Task Counter: ") +
           text("taskCounter") + QLatin1Char('\n');
}

AclFlowLoad AclFlowOperations::loadFlow(const QString &projectPath, const QString &flowName) {
    if (auto notice = noProjectNotice(projectPath,
                                      QStringLiteral("No ACL project is open. Please link to an ACL project first.")))
        return {std::nullopt, *notice};
    const std::optional<QString> stored = AclProjectParser::getFlowJson(projectPath, flowName);
    if (!stored)
        return {std::nullopt, red(QStringLiteral("Error loading workflow from ACL file"))};
    try {
        return {AclProjectParser::decodeFlowJsonString(*stored), {}};
    } catch (const std::exception &error) {
        return {std::nullopt, red(QStringLiteral("Error loading workflow: ") + QString::fromUtf8(error.what()))};
    }
}

AclFlowNotice AclFlowOperations::renameFlow(const QString &projectPath, const QString &currentName,
                                            const QString &typedName) {
    if (auto notice = noProjectNotice(projectPath, QStringLiteral("No ACL project is open.")))
        return *notice;
    const QString newName = typedName.trimmed();
    if (const std::optional<QString> error =
            flowNameError(newName, AclProjectParser::getFlowNames(projectPath), currentName))
        return red(*error);
    const std::optional<QString> stored = AclProjectParser::getFlowJson(projectPath, currentName);
    if (!stored)
        return red(QStringLiteral("Error: Flow not found"));
    // A new name is written before the old section goes, so a failed write leaves the flow in place.
    if (newName != currentName) {
        if (!AclProjectParser::saveFlow(projectPath, newName, *stored))
            return red(QStringLiteral("Failed to rename flow"));
        if (!AclProjectParser::deleteFlow(projectPath, currentName))
            return red(QStringLiteral("Flow copied to ") + inQuotes(newName) +
                       QStringLiteral(", but the old flow could not be removed"));
    } else {
        if (!AclProjectParser::deleteFlow(projectPath, currentName))
            return red(QStringLiteral("Failed to rename flow"));
        if (!AclProjectParser::saveFlow(projectPath, newName, *stored) &&
            !AclProjectParser::saveFlow(projectPath, currentName, *stored))
            return red(QStringLiteral("Failed to rename flow; it could not be written back"));
    }
    return {QStringLiteral("Flow renamed to ") + inQuotes(newName), AclNoticeColour::green};
}

AclFlowNotice AclFlowOperations::duplicateFlow(const QString &projectPath, const QString &flowName,
                                               const QString &typedName) {
    if (auto notice = noProjectNotice(projectPath, QStringLiteral("No ACL project is open"), AclNoticeColour::orange))
        return *notice;
    const std::optional<QString> stored = AclProjectParser::getFlowJson(projectPath, flowName);
    if (!stored)
        return red(QStringLiteral("Could not read flow ") + inQuotes(flowName));
    const QString newName = typedName.trimmed();
    if (const std::optional<QString> error =
            flowNameError(newName, AclProjectParser::getFlowNames(projectPath), std::nullopt))
        return red(*error);
    if (!AclProjectParser::saveFlow(projectPath, newName, *stored))
        return red(QStringLiteral("Failed to duplicate flow"));
    return {QStringLiteral("Flow duplicated as ") + inQuotes(newName), AclNoticeColour::green};
}

AclFlowNotice AclFlowOperations::deleteFlow(const QString &projectPath, const QString &flowName) {
    if (auto notice = noProjectNotice(projectPath, QStringLiteral("No ACL project is open.")))
        return *notice;
    if (!AclProjectParser::deleteFlow(projectPath, flowName))
        return red(QStringLiteral("Failed to delete flow ") + inQuotes(flowName));
    return {QStringLiteral("Flow ") + inQuotes(flowName) + QStringLiteral(" deleted"), AclNoticeColour::green};
}

} // namespace kto
