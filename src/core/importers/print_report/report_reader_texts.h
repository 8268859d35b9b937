#pragma once

#include "importers/print_report/report_reader_controller.h"

#include <QList>
#include <QString>

namespace kto {

// What the reader's filter dialogs and extracted table show, apart from their widgets.

// "exact", "blank", "notBlank", "numeric", "text", "contains", "startsWith", "endsWith", "regex".
QString matchTypeName(MatchType type);
// The tests the filter editors offer, in their order; the others come only from a definition's JSON.
const QList<MatchType> &offeredMatchTypes();

// A filter's card: "Tag as HEADER" and `Position 3: "TOTAL" (exact)`.
QString lineFilterEntryTitle(LineType type);
QString lineFilterEntryDetail(const LineFilter &filter);

// The confirmation before the section dialog deletes the filter at `filterIndex` of the controller's list;
// deleting a type's last filter also deletes that type's fields, which it names.
QString sectionFilterDeleteMessage(const ReportReaderController &controller, int filterIndex);
// The confirmation before the section dialog deletes every filter of `type`.
QString sectionFiltersDeleteAllMessage(const ReportReaderController &controller, LineType type);
// The indexes in the controller's list of the filters of `type`, ascending.
QList<int> sectionFilterIndexes(const QList<LineFilter> &filters, LineType type);

// A section banner's one line about its filters: "No line filter defined", `Filter: Position 2: "X"` or
// `3 filters · Position 2: "X"` (the first filter's literal cut to 21 characters and "…" past 24).
QString sectionFilterSummary(const QList<LineFilter> &filters, LineType type);
// "1 field", "2 fields".
QString sectionFieldCountText(int count);

// One column of the extracted table: its field and the field's index in the controller's list.
struct ReportTableColumn {
    print_report::FieldDefinition field;
    int fieldIndex = 0;
};
// The fields by kind (unknown, header, data, footer) and then by start column; the stored order stays.
QList<ReportTableColumn> reportTableColumns(const QList<print_report::FieldDefinition> &fields);
// "String (5)", "Number (12, 2 dec)": the type and the slice width, a Number's decimals (2 when none).
QString reportColumnTypeLabel(const print_report::FieldDefinition &field);
// Wide enough for the name or the type label, whichever needs more, within 120 to 250 pixels.
double reportColumnWidth(const print_report::FieldDefinition &field);

} // namespace kto
