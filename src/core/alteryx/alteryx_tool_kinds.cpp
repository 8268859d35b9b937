#include "alteryx/alteryx_tool_kinds.h"

#include "alteryx/alteryx_config_reader.h"

#include <QSet>

namespace kto::alteryx_kinds {

namespace {

struct Names {
    QString plugin; // lower case
    QString shortName;
};

Names namesOf(const AlteryxToolNode &tool) { return {tool.plugin.toLower(), tool.shortPlugin().toLower()}; }

bool shortOrContains(const Names &n, const char *shortName, const char *fragment) {
    return n.shortName == QLatin1String(shortName) || n.plugin.contains(QLatin1String(fragment));
}

// The cleansing macro, by the file its engine settings name or by the questions it answers. Recognising the
// tool reads none of its settings.
bool isCleanseConfig(const AlteryxToolNode &tool) {
    const auto tree = alteryx_config::treeOf(tool.configXml);
    if (!tree)
        return false;
    QSet<QString> answered;
    for (const alteryx_config::Element *element : tree->elements())
        for (const auto &[name, value] : element->writtenAttributes()) {
            if (name.compare(QLatin1String("Macro"), Qt::CaseInsensitive) == 0 &&
                value.compare(QLatin1String("Cleanse.yxmc"), Qt::CaseInsensitive) == 0)
                return true;
            if (name == QLatin1String("name") && element->name() == QLatin1String("Value"))
                answered.insert(value);
        }
    return answered.contains(QStringLiteral("List Box (11)")) && (answered.contains(QStringLiteral("Check Box (84)")) ||
                                                                  answered.contains(QStringLiteral("Check Box (117)")));
}

bool isMultiRow(const Names &n) { return n.plugin.contains(QStringLiteral("multirowformula")); }

bool isSelectName(const Names &n) {
    return n.shortName == QStringLiteral("alteryxselect") || n.shortName == QStringLiteral("select") ||
           n.plugin.contains(QStringLiteral(".alteryxselect.")) ||
           (n.plugin.contains(QStringLiteral(".select.")) && !n.plugin.contains(QStringLiteral("selectrecords")));
}

bool isFormulaName(const Names &n) { return shortOrContains(n, "formula", ".formula."); }

} // namespace

bool is(AlteryxToolKind kind, const AlteryxToolNode &tool) {
    const Names n = namesOf(tool);
    switch (kind) {
    case AlteryxToolKind::filter: return shortOrContains(n, "filter", ".filter.");
    case AlteryxToolKind::unique: return shortOrContains(n, "unique", ".unique.");
    case AlteryxToolKind::textToColumns: return n.plugin.contains(QStringLiteral("texttocolumns"));
    case AlteryxToolKind::sort: return shortOrContains(n, "sort", ".sort.sort");
    case AlteryxToolKind::join: return shortOrContains(n, "join", ".join.join");
    case AlteryxToolKind::findReplace: return n.plugin.contains(QStringLiteral("findreplace"));
    case AlteryxToolKind::unionTool: return shortOrContains(n, "union", ".union.");
    case AlteryxToolKind::summarize: return n.plugin.contains(QStringLiteral("summarize"));
    case AlteryxToolKind::multiRowFormula: return isMultiRow(n);
    case AlteryxToolKind::formula: return !isMultiRow(n) && isFormulaName(n);
    case AlteryxToolKind::cleanseMacro: return isCleanseConfig(tool);
    case AlteryxToolKind::select: return isSelectName(n);
    case AlteryxToolKind::crossTab: return shortOrContains(n, "crosstab", ".crosstab.");
    case AlteryxToolKind::textInput: return n.plugin.contains(QStringLiteral("textinput"));
    case AlteryxToolKind::fileOutput: return n.plugin.contains(QStringLiteral("dbfileoutput"));
    }
    return false;
}

std::optional<AlteryxToolKind> mappedKind(const AlteryxToolNode &tool) {
    for (const AlteryxToolKind kind :
         {AlteryxToolKind::filter, AlteryxToolKind::unique, AlteryxToolKind::textToColumns, AlteryxToolKind::sort,
          AlteryxToolKind::join, AlteryxToolKind::findReplace, AlteryxToolKind::unionTool, AlteryxToolKind::summarize,
          AlteryxToolKind::multiRowFormula, AlteryxToolKind::formula, AlteryxToolKind::cleanseMacro,
          AlteryxToolKind::select, AlteryxToolKind::crossTab, AlteryxToolKind::textInput, AlteryxToolKind::fileOutput})
        if (is(kind, tool))
            return kind;
    return std::nullopt;
}

bool isFileInput(const AlteryxToolNode &tool) { return shortOrContains(namesOf(tool), "dbfileinput", "dbfileinput"); }

bool isTextBox(const AlteryxToolNode &tool) {
    return tool.plugin.contains(QStringLiteral("TextBox")) || tool.shortPlugin() == QStringLiteral("TextBox");
}

bool isBrowse(const AlteryxToolNode &tool) {
    const Names n = namesOf(tool);
    return n.shortName.startsWith(QStringLiteral("browse")) || n.plugin.contains(QStringLiteral("browse"));
}

bool isDownload(const AlteryxToolNode &tool) { return shortOrContains(namesOf(tool), "download", ".download."); }

bool isJsonParse(const AlteryxToolNode &tool) {
    const Names n = namesOf(tool);
    return n.shortName == QStringLiteral("jsonparse") || n.plugin.contains(QStringLiteral("jsonparse")) ||
           n.plugin.contains(QStringLiteral("json_parse"));
}

} // namespace kto::alteryx_kinds
