#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace kto {

// What became of one tool of an imported workflow.
enum class AlteryxImportOutcome { mappedDirect, needsAttention, ignored, cannotMap };

struct AlteryxImportOutcomeStyle {
    QString label;      // "Mapped directly", ...
    QString shortLabel; // "Direct", ...
    QString colorHex;   // fixed per outcome
};
const AlteryxImportOutcomeStyle &styleOf(AlteryxImportOutcome outcome);
// "AlteryxImportOutcome." and the value's name.
QString outcomeText(AlteryxImportOutcome outcome);
inline bool needsReview(AlteryxImportOutcome outcome) { return outcome != AlteryxImportOutcome::mappedDirect; }
inline const QList<AlteryxImportOutcome> &allOutcomes() {
    static const QList<AlteryxImportOutcome> all{AlteryxImportOutcome::mappedDirect,
                                                 AlteryxImportOutcome::needsAttention, AlteryxImportOutcome::ignored,
                                                 AlteryxImportOutcome::cannotMap};
    return all;
}

// One line of the import review.
struct AlteryxImportMappingRow {
    QString toolId;
    QString label;
    QString placedAs;
    std::optional<QString> taskId;
    AlteryxImportOutcome outcome = AlteryxImportOutcome::mappedDirect;
    QString note;
};

struct AlteryxImportSummaryStats {
    int total = 0;
    int mappedDirectCount = 0;
    int needsAttentionCount = 0;
    int ignoredCount = 0;
    int cannotMapCount = 0;

    int countOf(AlteryxImportOutcome outcome) const;
    static AlteryxImportSummaryStats fromRows(const QList<AlteryxImportMappingRow> &rows);
};

// Credentials in a text shown or stored from a workflow masked as "[REDACTED]": what the platform's
// redactor finds, credential XML elements, and the password of a user:password@ address.
QString maskCredentials(const QString &text);

} // namespace kto
