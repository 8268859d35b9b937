#include "importers/print_report/report_reader_texts.h"

#include <QStringList>
#include <algorithm>

namespace kto {

namespace {

using FieldDefinition = print_report::FieldDefinition;

QString label(LineType type) { return lineTypeName(type).toUpper(); }

int countOf(const QList<LineFilter> &filters, LineType type) {
    return int(std::count_if(filters.begin(), filters.end(), [&](const LineFilter &f) { return f.lineType == type; }));
}

// " field of this type:\n• A\n• B\n\nThis action cannot be undone." after the count, or none.
QString fieldsGoing(const ReportReaderController &controller, LineType type, const QString &lead) {
    QStringList names;
    for (const FieldDefinition &field : controller.fields())
        if (field.rowType == type)
            names.append(QStringLiteral("\u2022 ") + field.name);
    if (names.isEmpty())
        return QString();
    return lead + QString::number(names.size()) + QStringLiteral(" field") +
           (names.size() == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" of this type:\n") +
           names.join(u'\n') + QStringLiteral("\n\nThis action cannot be undone.");
}

} // namespace

QString matchTypeName(MatchType type) {
    switch (type) {
    case MatchType::exact: return QStringLiteral("exact");
    case MatchType::blank: return QStringLiteral("blank");
    case MatchType::notBlank: return QStringLiteral("notBlank");
    case MatchType::numeric: return QStringLiteral("numeric");
    case MatchType::text: return QStringLiteral("text");
    case MatchType::contains: return QStringLiteral("contains");
    case MatchType::startsWith: return QStringLiteral("startsWith");
    case MatchType::endsWith: return QStringLiteral("endsWith");
    case MatchType::regex: break;
    }
    return QStringLiteral("regex");
}

const QList<MatchType> &offeredMatchTypes() {
    static const QList<MatchType> types = {MatchType::exact, MatchType::blank, MatchType::notBlank, MatchType::numeric,
                                           MatchType::text};
    return types;
}

QString lineFilterEntryTitle(LineType type) { return QStringLiteral("Tag as ") + label(type); }

QString lineFilterEntryDetail(const LineFilter &filter) {
    return QStringLiteral("Position %1: \"%2\" (%3)")
        .arg(filter.position)
        .arg(filter.literal, matchTypeName(filter.matchType));
}

QString sectionFilterDeleteMessage(const ReportReaderController &controller, int filterIndex) {
    QString text = QStringLiteral("Are you sure you want to delete this filter?");
    const QList<LineFilter> &filters = controller.filters();
    if (filterIndex < 0 || filterIndex >= filters.size())
        return text;
    const LineType type = filters[filterIndex].lineType;
    if (countOf(filters, type) != 1)
        return text;
    text += QStringLiteral("\n\nThis is the last filter for ") + label(type);
    const QString going = fieldsGoing(controller, type, QStringLiteral(". Deleting it will also delete "));
    return going.isEmpty() ? text + u'.' : text + going;
}

QString sectionFiltersDeleteAllMessage(const ReportReaderController &controller, LineType type) {
    const QString text = QStringLiteral("Are you sure you want to delete all filters for ") + label(type) + u'?';
    return text + fieldsGoing(controller, type, QStringLiteral("\n\nThis will also delete "));
}

QList<int> sectionFilterIndexes(const QList<LineFilter> &filters, LineType type) {
    QList<int> indexes;
    for (int i = 0; i < filters.size(); ++i)
        if (filters[i].lineType == type)
            indexes.append(i);
    return indexes;
}

QString sectionFilterSummary(const QList<LineFilter> &filters, LineType type) {
    const QList<int> indexes = sectionFilterIndexes(filters, type);
    if (indexes.isEmpty())
        return QStringLiteral("No line filter defined");
    const LineFilter &first = filters[indexes.first()];
    const QString literal =
        first.literal.size() > 24 ? first.literal.left(21) + QStringLiteral("\u2026") : first.literal;
    const QString description = QStringLiteral("Position %1: \"%2\"").arg(first.position).arg(literal);
    if (indexes.size() == 1)
        return QStringLiteral("Filter: ") + description;
    return QString::number(indexes.size()) + QStringLiteral(" filters \u00b7 ") + description;
}

QString sectionFieldCountText(int count) {
    return QString::number(count) + QStringLiteral(" field") + (count == 1 ? QString() : QStringLiteral("s"));
}

QList<ReportTableColumn> reportTableColumns(const QList<FieldDefinition> &fields) {
    QList<FieldDefinition> sorted = fields;
    std::stable_sort(sorted.begin(), sorted.end(), [](const FieldDefinition &a, const FieldDefinition &b) {
        if (a.rowType != b.rowType)
            return int(a.rowType) < int(b.rowType);
        return a.startCol < b.startCol;
    });
    QList<ReportTableColumn> columns;
    for (int position = 0; position < sorted.size(); ++position) {
        const FieldDefinition &field = sorted[position];
        // Two fields alike in all but their formats share the first one's index.
        const auto same = std::find_if(fields.begin(), fields.end(), [&](const FieldDefinition &f) {
            return f.name == field.name && f.startCol == field.startCol && f.endCol == field.endCol &&
                   f.rowType == field.rowType && f.fieldType == field.fieldType;
        });
        columns.append({field, same == fields.end() ? position : int(same - fields.begin())});
    }
    return columns;
}

QString reportColumnTypeLabel(const FieldDefinition &field) {
    QString text = field.fieldType + QStringLiteral(" (") + QString::number(field.endCol - field.startCol);
    if (field.fieldType == QLatin1String("Number"))
        return text + QStringLiteral(", ") + QString::number(field.decimals.value_or(2)) + QStringLiteral(" dec)");
    return text + u')';
}

double reportColumnWidth(const FieldDefinition &field) {
    const double wanted = std::max(field.name.size() * 7.9, reportColumnTypeLabel(field).size() * 4.9) + 50;
    return std::clamp(wanted, 120.0, 250.0);
}

} // namespace kto
