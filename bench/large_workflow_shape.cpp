#include "large_workflow_shape.h"

#include <QStringList>
#include <algorithm>

namespace kto::bench {

namespace {

QString node(int id, const QString &plugin, int x, int y, const QString &properties) {
    return QStringLiteral("<Node ToolID=\"%1\"><GuiSettings Plugin=\"AlteryxBasePluginsGui.%2\"><Position x=\"%3\" "
                          "y=\"%4\"/></GuiSettings><Properties>%5</Properties></Node>\n")
        .arg(id)
        .arg(plugin)
        .arg(x)
        .arg(y)
        .arg(properties);
}

QString link(int from, int to, const QString &fromPort = QStringLiteral("Output"),
             const QString &toPort = QStringLiteral("Input")) {
    return QStringLiteral("<Connection><Origin ToolID=\"%1\" Connection=\"%2\"/><Destination ToolID=\"%3\" "
                          "Connection=\"%4\"/></Connection>\n")
        .arg(from)
        .arg(fromPort)
        .arg(to)
        .arg(toPort);
}

const QString kSales = QStringLiteral(
    "<Configuration><NumRows value=\"5\"/><Fields><Field name=\"Region\"/><Field name=\"Key\"/><Field name=\"Qty\"/>"
    "<Field name=\"Price\"/><Field name=\"Rep\"/></Fields><Data>"
    "<r><c>North</c><c>1</c><c>2</c><c>5.5</c><c>Ann</c></r>"
    "<r><c>North</c><c>2</c><c>10</c><c>3</c><c>Bob</c></r>"
    "<r><c>South</c><c>1</c><c>1</c><c>4</c><c>Cy</c></r>"
    "<r><c>South</c><c>2</c><c>3</c><c>10</c><c>Dee</c></r>"
    "<r><c>West</c><c>3</c><c>7</c><c>2</c><c>Eve</c></r></Data></Configuration>"
    "<MetaInfo connection=\"Output\"><RecordInfo><Field name=\"Region\" size=\"10\" type=\"V_String\"/>"
    "<Field name=\"Key\" type=\"Int32\"/><Field name=\"Qty\" type=\"Int32\"/><Field name=\"Price\" type=\"Double\"/>"
    "<Field name=\"Rep\" size=\"20\" type=\"V_String\"/></RecordInfo></MetaInfo>");

const QString kManagers = QStringLiteral(
    "<Configuration><NumRows value=\"2\"/><Fields><Field name=\"Key\"/><Field name=\"Manager\"/></Fields><Data>"
    "<r><c>1</c><c>Max</c></r><r><c>2</c><c>Sue</c></r></Data></Configuration>"
    "<MetaInfo connection=\"Output\"><RecordInfo><Field name=\"Key\" type=\"Int32\"/>"
    "<Field name=\"Manager\" size=\"20\" type=\"V_String\"/></RecordInfo></MetaInfo>");

const QString kSelect = QStringLiteral(
    "<Configuration><SelectFields><SelectField field=\"Qty\" selected=\"True\" type=\"Int32\" size=\"4\"/>"
    "<SelectField field=\"Price\" selected=\"True\" type=\"Double\" size=\"8\"/>"
    "<SelectField field=\"*Unknown\" selected=\"True\"/></SelectFields></Configuration>");

QString formula(const QString &field, const QString &expression, const QString &type) {
    return QStringLiteral("<Configuration><FormulaFields><FormulaField expression=\"%1\" field=\"%2\" size=\"%3\" "
                          "type=\"%4\"/></FormulaFields></Configuration>")
        .arg(expression.toHtmlEscaped(), field,
             type == QLatin1String("Double") ? QStringLiteral("8") : QStringLiteral("10"), type);
}

const QString kFilter =
    QStringLiteral("<Configuration><Mode>Custom</Mode><Expression>[Total] &gt; 5</Expression></Configuration>");

QString sortBy(const QString &field, const QString &order) {
    return QStringLiteral("<Configuration><SortInfo><Field field=\"%1\" order=\"%2\"/></SortInfo></Configuration>")
        .arg(field, order);
}

const QString kJoin = QStringLiteral(
    "<Configuration joinByRecordPos=\"False\"><JoinInfo connection=\"Left\"><Field field=\"Key\"/></JoinInfo>"
    "<JoinInfo connection=\"Right\"><Field field=\"Key\"/></JoinInfo><SelectConfiguration>"
    "<Configuration outputConnection=\"Join\"><SelectFields>"
    "<SelectField field=\"Left_Region\" selected=\"True\" input=\"Left_\"/>"
    "<SelectField field=\"Left_Key\" selected=\"True\" input=\"Left_\"/>"
    "<SelectField field=\"Left_Qty\" selected=\"True\" input=\"Left_\"/>"
    "<SelectField field=\"Left_Price\" selected=\"True\" input=\"Left_\"/>"
    "<SelectField field=\"Left_Rep\" selected=\"True\" input=\"Left_\"/>"
    "<SelectField field=\"Left_Total\" selected=\"True\" input=\"Left_\"/>"
    "<SelectField field=\"Right_Key\" selected=\"False\" input=\"Right_\"/>"
    "<SelectField field=\"Right_Manager\" selected=\"True\" input=\"Right_\"/>"
    "</SelectFields></Configuration></SelectConfiguration></Configuration>");

const QString kRegionTotals = QStringLiteral(
    "<Configuration><SummarizeFields><SummarizeField field=\"Region\" action=\"GroupBy\" rename=\"Region\"/>"
    "<SummarizeField field=\"Total\" action=\"Sum\" rename=\"Sum_Total\"/>"
    "<SummarizeField field=\"Bonus\" action=\"Sum\" rename=\"Sum_Bonus\"/></SummarizeFields></Configuration>");

const QString kRepQuantities = QStringLiteral(
    "<Configuration><SummarizeFields><SummarizeField field=\"Rep\" action=\"GroupBy\" rename=\"Rep\"/>"
    "<SummarizeField field=\"Qty\" action=\"Sum\" rename=\"Sum_Qty\"/></SummarizeFields></Configuration>");

const QString kUnion =
    QStringLiteral("<Configuration><ByName_ErrorMode>Warning</ByName_ErrorMode><ByName_OutputMode>All"
                   "</ByName_OutputMode><Mode>ByName</Mode><SetOutputOrder value=\"False\"/></Configuration>");

const QString kUnique =
    QStringLiteral("<Configuration><UniqueFields><Field field=\"Region\"/></UniqueFields></Configuration>");

const QString kBrowse = QStringLiteral("<Configuration/>");

const QString kKeepTotals = QStringLiteral(
    "<Configuration><SelectFields><SelectField field=\"Region\" selected=\"True\"/>"
    "<SelectField field=\"Sum_Total\" selected=\"True\"/><SelectField field=\"Sum_Bonus\" selected=\"True\"/>"
    "<SelectField field=\"*Unknown\" selected=\"False\"/></SelectFields></Configuration>");

} // namespace

int LargeWorkflowShape::blocksForTools(int tools) { return std::max(1, (tools + kToolsPerBlock / 2) / kToolsPerBlock); }

QString LargeWorkflowShape::yxmd(int blocks, const QString &outputFile) {
    QString nodes;
    QString links;
    for (int b = 0; b < blocks; ++b) {
        const int id = b * kToolsPerBlock + 1; // tool ids of the block: id .. id + 15
        const int y = b * 240;
        nodes += node(id, "TextInput.TextInput", 0, y, kSales);
        nodes += node(id + 1, "TextInput.TextInput", 0, y + 120, kManagers);
        nodes += node(id + 2, "AlteryxSelect.AlteryxSelect", 100, y, kSelect);
        nodes += node(id + 3, "Formula.Formula", 200, y, formula("Total", "[Qty] * [Price]", "Double"));
        nodes += node(id + 4, "Filter.Filter", 300, y, kFilter);
        nodes += node(id + 5, "Sort.Sort", 400, y, sortBy("Total", "Descending"));
        nodes += node(id + 6, "Join.Join", 500, y + 60, kJoin);
        nodes += node(id + 7, "Formula.Formula", 600, y + 60, formula("Bonus", "[Total] * 0.1", "Double"));
        nodes += node(id + 8, "Summarize.Summarize", 700, y + 60, kRegionTotals);
        nodes += node(id + 9, "Union.Union", 800, y + 60, kUnion);
        nodes += node(id + 10, "Sort.Sort", 900, y + 60, sortBy("Region", "Ascending"));
        nodes += node(id + 11, "Unique.Unique", 1000, y + 60, kUnique);
        nodes += node(id + 12, "Formula.Formula", 400, y + 180, formula("Flag", "\"low\"", "V_String"));
        nodes += node(id + 13, "Summarize.Summarize", 500, y + 180, kRepQuantities);
        const bool last = b == blocks - 1;
        nodes += last ? node(id + 14, "DbFileOutput.DbFileOutput", 1100, y + 60,
                             QStringLiteral("<Configuration><File value=\"%1\"/></Configuration>")
                                 .arg(outputFile.toHtmlEscaped()))
                      : node(id + 14, "BrowseV2.BrowseV2", 1100, y + 60, kBrowse);
        nodes += node(id + 15, "BrowseV2.BrowseV2", 600, y + 180, kBrowse);
        nodes += node(id + 16, "AlteryxSelect.AlteryxSelect", 1050, y + 60, kKeepTotals);

        links += link(id, id + 2);
        links += link(id + 2, id + 3);
        links += link(id + 3, id + 4);
        links += link(id + 4, id + 5, QStringLiteral("True"));
        links += link(id + 5, id + 6, QStringLiteral("Output"), QStringLiteral("Left"));
        links += link(id + 1, id + 6, QStringLiteral("Output"), QStringLiteral("Right"));
        links += link(id + 6, id + 7, QStringLiteral("Join"));
        links += link(id + 7, id + 8);
        links += link(id + 8, id + 9);
        if (b > 0)
            links += link(id + 9 - kToolsPerBlock, id + 9);
        links += link(id + 9, id + 10);
        links += link(id + 10, id + 11);
        links += link(id + 11, id + 16, QStringLiteral("Unique"));
        links += link(id + 16, id + 14);
        links += link(id + 4, id + 12, QStringLiteral("False"));
        links += link(id + 12, id + 13);
        links += link(id + 13, id + 15);
    }
    return QStringLiteral("<?xml version=\"1.0\"?>\n<AlteryxDocument yxmdVer=\"2020.1\">\n<Nodes>\n") + nodes +
           QStringLiteral("</Nodes>\n<Connections>\n") + links + QStringLiteral("</Connections>\n</AlteryxDocument>\n");
}

QList<LargeWorkflowShape::Total> LargeWorkflowShape::expectedTotals() { return {{"North", 41, 4.1}, {"South", 30, 3}}; }

} // namespace kto::bench
