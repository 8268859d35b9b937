#include "acl/acl_script_text.h"

#include "acl/acl_project_parser.h"
#include "acl/acl_section_lines.h"

namespace kto {

AclScriptEditText AclScriptText::forEditing(const QString &storedBody) {
    AclScriptEditText edit;
    if (storedBody.isEmpty())
        return edit;
    QStringList lines = storedBody.split(QLatin1Char('\n'));
    if (lines.first().trimmed().startsWith(QLatin1String("[PARENT_FOLDER_ID]"))) {
        edit.folderLine = lines.takeFirst();
        if (!lines.isEmpty() && lines.first().trimmed().isEmpty())
            lines.removeFirst();
    }
    edit.text = lines.join(QLatin1Char('\n'));
    return edit;
}

AclScriptLoad AclScriptText::loadForEditing(const QString &projectPath, const QString &scriptName) {
    AclScriptLoad load;
    if (const std::optional<QString> body = AclProjectParser::getScriptContent(projectPath, scriptName)) {
        load.edit = forEditing(*body);
        return load;
    }
    // No body: an empty script is read as one; otherwise the editor would show an empty text to save.
    if (!readActiveLines(projectPath, AclReadMode::stream))
        load.error = QStringLiteral("The project file cannot be read");
    else if (!AclProjectParser::getScriptNames(projectPath).contains(scriptName))
        load.error = QStringLiteral("Script not found");
    else
        load.edit = AclScriptEditText{};
    return load;
}

QString AclScriptText::forSaving(const AclScriptEditText &edited) {
    return edited.folderLine ? *edited.folderLine + QLatin1Char('\n') + edited.text : edited.text;
}

QString AclScriptText::duplicateNameProposal(const QString &name, const QStringList &existing) {
    QString proposal = name + QStringLiteral("_2");
    for (int n = 3; existing.contains(proposal); ++n)
        proposal = name + QLatin1Char('_') + QString::number(n);
    return proposal;
}

std::optional<QString> AclScriptText::duplicateNameError(const QString &typed, const QStringList &existing) {
    const QString name = typed.trimmed();
    if (name.isEmpty())
        return QStringLiteral("Script name cannot be empty");
    if (existing.contains(name))
        return QStringLiteral("Script name already exists");
    return std::nullopt;
}

} // namespace kto
