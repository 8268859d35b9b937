/*
 * Reads and writes the settings text of a Benford Analysis task and supplies what follows from
 * them: the range of leading digits, the output field list, the overall risk rating and a
 * suggested table name. Parsing replaces a bad digit count with 1, so a caller that must notice
 * one asks unreadableBenfordDigitCount with the same text. The workflow's field list depends on a
 * process-wide mode flag, which has to be set before the list is requested.
 */
#include "model/codecs/benford_task_config.h"

#include <QRegularExpression>
#include <algorithm>
#include <atomic>

namespace kto {

namespace {

// Atomic so that one thread can set the mode while another reads it.
std::atomic<bool> aclModeFlag{false};

int clampDigitCount(int count) { return std::clamp(count, 1, 3); }

AclField numeric(const char *name, qint64 length, int decimals) {
    return AclField(QString::fromLatin1(name), QStringLiteral("Numeric"), 0, length, decimals);
}

AclField character(const char *name) { return AclField(QString::fromLatin1(name), QStringLiteral("Character"), 0, 10); }

// Each character outside the set becomes its own underscore, so "Sales 2024-Q1" gives
// "Sales_2024_Q1" and a name of equal length after trimming.
QString nameSafe(const QString &text) {
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9_]"));
    return text.trimmed().replace(unsafe, QStringLiteral("_"));
}

} // namespace

BenfordTaskConfig parseBenfordInputData(const QString &text) {
    if (text.trimmed().isEmpty())
        return {};
    const QStringList parts = text.split(QLatin1Char('|'));
    bool ok = false;
    const int count = parts.size() > 1 ? parts.at(1).trimmed().toInt(&ok) : 1;
    // ok stays false when toInt fails, and without a second part the count is already 1.
    return {parts.at(0).trimmed(), ok && count >= 1 && count <= 3 ? count : 1};
}

// An absent or blank count is not reported, because the default of 1 is then meant.
std::optional<QString> unreadableBenfordDigitCount(const QString &text) {
    const QStringList parts = text.split(QLatin1Char('|'));
    if (parts.size() < 2 || parts.at(1).trimmed().isEmpty())
        return std::nullopt;
    bool ok = false;
    const int count = parts.at(1).trimmed().toInt(&ok);
    if (ok && count >= 1 && count <= 3)
        return std::nullopt;
    // Everything after the first bar is returned, so "amount|7|x" gives "7|x".
    return parts.mid(1).join(QLatin1Char('|')).trimmed();
}

QString encodeBenfordInputData(const QString &field, int count) {
    return field.trimmed() + QLatin1Char('|') + QString::number(clampDigitCount(count));
}

// The loop multiplies by 10 once less than the digit count: 1 gives 1, 2 gives 10, 3 gives 100.
int benfordLeadingDigitMin(int count) {
    int value = 1;
    for (int i = 1; i < clampDigitCount(count); ++i)
        value *= 10;
    return value;
}

// One below the next power of ten: for 2 digits, 10 * 10 - 1 = 99.
int benfordLeadingDigitMax(int count) { return benfordLeadingDigitMin(count) * 10 - 1; }

bool benfordWorkflowIsAclMode() { return aclModeFlag.load(); }
void setBenfordWorkflowIsAclMode(bool aclMode) { aclModeFlag.store(aclMode); }

QList<AclField> benfordAnalysisOutputFields() {
    return {numeric("digit", 10, 0),
            numeric("actual_count", 18, 0),
            numeric("expected_count", 18, 4),
            numeric("actual_percent", 18, 4),
            numeric("expected_percent", 18, 4),
            numeric("difference_percent", 18, 4),
            numeric("difference_count", 18, 4),
            numeric("z_score", 18, 4),
            numeric("chi_square_component", 18, 4),
            character("risk_flag")};
}

QList<AclField> benfordAclOutputFields() {
    return {character("DIGITS"), numeric("ACTUAL_COUNT", 18, 0), numeric("EXPECTED_COUNT", 18, 4),
            numeric("ZSTAT", 18, 4)};
}

QList<AclField> benfordWorkflowOutputFields() {
    return benfordWorkflowIsAclMode() ? benfordAclOutputFields() : benfordAnalysisOutputFields();
}

QString benfordOverallRiskRating(const QStringList &flags) {
    bool medium = false;
    for (const QString &flag : flags) {
        if (flag == QLatin1String("High"))
            return QStringLiteral("High");
        medium = medium || flag == QLatin1String("Medium");
    }
    return medium ? QStringLiteral("Medium") : QStringLiteral("Low");
}

QString suggestedBenfordAdhocTableName(const QString &tableName, const QString &fieldName) {
    const QString field = nameSafe(fieldName);
    QString name = QStringLiteral("Benford_") + nameSafe(tableName);
    return field.isEmpty() ? name : name + QLatin1Char('_') + field;
}

} // namespace kto
