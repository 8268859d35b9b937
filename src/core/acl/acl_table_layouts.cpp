// The table readers of AclProjectParser: field lists and table descriptions from layout sections.

#include "acl/acl_project_parser.h"
#include "acl/acl_project_text.h"
#include "acl/acl_section_lines.h"

#include <QRegularExpression>
#include <QSet>

namespace kto {

namespace {

const QRegularExpression &fieldLinePattern() {
    static const QRegularExpression re(QStringLiteral(R"(^(\S+)\s+(\S+)\s+(\d+)\s+(\d+)(?:\s+(\d+))?)"));
    return re;
}

const QRegularExpression &layoutHeaderPattern() {
    static const QRegularExpression re(QStringLiteral(R"(^(\^\^AYOUT|\^LAYOUT)\s+(\S+).*?(\d+)\s+D\.T)"));
    return re;
}

// A field line that could not be read because a number does not fit, as distinct from a line that is
// no field line at all.
enum class FieldLineKind { none, field, unreadable };

struct FieldLineResult {
    FieldLineKind kind = FieldLineKind::none;
    std::optional<AclField> field;
};

FieldLineResult readFieldLine(const QString &trimmed) {
    if (trimmed.startsWith(QLatin1Char('*')))
        return {};
    const QRegularExpressionMatch m = fieldLinePattern().match(trimmed);
    if (!m.hasMatch())
        return {};
    bool okStart = false;
    bool okLength = false;
    const qint64 start = m.captured(3).toLongLong(&okStart);
    const qint64 length = m.captured(4).toLongLong(&okLength);
    if (!okStart || !okLength)
        return {FieldLineKind::unreadable, std::nullopt};
    const QString typeWord = m.captured(2);
    const QString upper = typeWord.toUpper();
    std::optional<int> decimals;
    if (m.hasCaptured(5) && (AclProjectParser::isNumericType(upper) || upper == QLatin1String("ACL"))) {
        bool ok = false;
        const int value = m.captured(5).toInt(&ok);
        if (!ok)
            return {FieldLineKind::unreadable, std::nullopt};
        decimals = value;
    }
    AclField field(m.captured(1), normalizeAclFieldCategory(AclProjectParser::convertFieldTypeToCategory(upper)), start,
                   length, decimals, upper);
    static const QRegularExpression picture(QStringLiteral(R"re(\bPICTURE\s+"([^"]*)")re"),
                                            QRegularExpression::CaseInsensitiveOption);
    if (const QRegularExpressionMatch p = picture.match(trimmed, m.capturedEnd(0)); p.hasMatch())
        field.setDateFormat(p.captured(1).trimmed());
    return {FieldLineKind::field, field};
}

// The name of a computed field's name line.
std::optional<QString> computedNameLine(const QString &trimmed) {
    static const QRegularExpression head(QStringLiteral(R"(^(\S+)\s+COMPUTED(\b)?)"),
                                         QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression twoNumbers(QStringLiteral(R"(\s\d+\s+\d+)"));
    const QRegularExpressionMatch m = head.match(trimmed);
    if (!m.hasMatch())
        return std::nullopt;
    if (m.hasCaptured(2) || !twoNumbers.match(trimmed).hasMatch())
        return m.captured(1);
    return std::nullopt;
}

// A computed field from its metadata line; none when the line is no metadata line.
std::optional<AclField> computedField(const QString &name, const QString &trimmed) {
    static const QRegularExpression meta(QStringLiteral(R"(^\*([A-Z])(?:\s+(\d+))?(?:\s+(\d+))?)"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = meta.match(trimmed);
    if (!m.hasMatch())
        return std::nullopt;
    const QChar code = m.captured(1).at(0).toUpper();
    const auto number = [&m](int group) -> std::optional<qint64> {
        if (!m.hasCaptured(group))
            return std::nullopt;
        bool ok = false;
        const qint64 value = m.captured(group).toLongLong(&ok);
        return ok ? std::optional<qint64>(value) : std::nullopt;
    };
    QString typeWord = QStringLiteral("ASCII");
    qint64 length = number(2).value_or(0);
    std::optional<int> decimals;
    if (code == QLatin1Char('N')) {
        typeWord = QStringLiteral("NUMERIC");
        if (const std::optional<qint64> d = number(2); d && *d <= std::numeric_limits<int>::max())
            decimals = static_cast<int>(*d);
        length = number(3).value_or(0);
    } else if (code == QLatin1Char('D')) {
        typeWord = QStringLiteral("DATE");
    } else if (code == QLatin1Char('T')) {
        typeWord = QStringLiteral("DATETIME");
    } else if (code == QLatin1Char('L')) {
        typeWord = QStringLiteral("LOGICAL");
    }
    return AclField(name, normalizeAclFieldCategory(AclProjectParser::convertFieldTypeToCategory(typeWord)), 0, length,
                    decimals, QStringLiteral("COMPUTED"));
}

AclField withFormula(const AclField &field, const QString &formula) {
    return AclField(field.name(), field.type(), field.startPosition(), field.length(), field.decimals(),
                    field.aclFieldType(), formula);
}

bool isHeader(const QString &trimmed) { return trimmed.startsWith(QLatin1Char('^')); }

// Physical fields of the section after `header`, up to the next header; computed groups give nothing.
// `stopAtUnreadable`: a line whose numbers do not fit ends the list instead of being skipped.
QList<AclField> physicalFields(const QStringList &lines, qsizetype header, bool stopAtUnreadable) {
    QList<AclField> fields;
    for (qsizetype i = header + 1; i < lines.size(); ++i) {
        const QString trimmed = trimAclLine(lines.at(i));
        if (isHeader(trimmed))
            break;
        if (trimmed.isEmpty())
            continue;
        const FieldLineResult result = readFieldLine(trimmed);
        if (result.kind == FieldLineKind::field)
            fields.append(*result.field);
        else if (result.kind == FieldLineKind::unreadable && stopAtUnreadable)
            break;
    }
    return fields;
}

} // namespace

QString AclProjectParser::convertFieldTypeToCategory(const QString &typeWord) {
    const QString word = typeWord.trimmed().toUpper();
    if (word == QLatin1String("ACL"))
        return QStringLiteral("ACL");
    if (isNumericType(word))
        return QStringLiteral("Numeric");
    if (word == QLatin1String("DATE"))
        return QStringLiteral("Date");
    if (word == QLatin1String("DATETIME") || word == QLatin1String("T"))
        return QStringLiteral("Datetime");
    if (word == QLatin1String("LOGICAL") || word == QLatin1String("L"))
        return QStringLiteral("Logical");
    return QStringLiteral("Character");
}

bool AclProjectParser::isNumericType(const QString &typeWord) {
    static const QSet<QString> words = {"N",      "NUMERIC",  "ACCPAC",   "ARBUTUS", "BASIC",  "BINARY",
                                        "FLOAT",  "HALFBYTE", "IBMFLOAT", "MICRO",   "PACKED", "PRINT",
                                        "UNISYS", "UNSIGNED", "VAXFLOAT", "ZONED"};
    return words.contains(typeWord.trimmed().toUpper());
}

std::optional<QPair<QString, qint64>> AclProjectParser::parseLayoutLine(const QString &line) {
    const QRegularExpressionMatch m = layoutHeaderPattern().match(trimAclLine(line));
    if (!m.hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 length = m.captured(3).toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return QPair<QString, qint64>(m.captured(2), length);
}

QList<AclField> AclProjectParser::getTableFields(const QString &projectPath, const QString &tableName) {
    const QString active = getActiveAclFilePath(projectPath);
    if (active.endsWith(QLatin1String(".ac"), Qt::CaseInsensitive)) {
        const std::optional<QStringList> lines = readActiveLines(projectPath, AclReadMode::wholeText);
        if (!lines)
            return {};
        for (qsizetype i = lines->size() - 1; i >= 0; --i) {
            const QString trimmed = trimAclLine(lines->at(i));
            if (trimmed.startsWith(QLatin1String("^^AYOUT")) &&
                wordAfterKeyword(trimmed, QLatin1String("^^AYOUT")) == tableName)
                return physicalFields(*lines, i, false);
        }
    }
    const std::optional<QStringList> lines = readActiveLines(projectPath, AclReadMode::stream);
    if (!lines)
        return {};
    qsizetype header = -1;
    for (qsizetype i = 0; i < lines->size() && header < 0; ++i)
        if (isLayoutLine(lines->at(i)) && parseLayoutLineForTableName(lines->at(i)) == tableName)
            header = i;
    if (header < 0)
        return {};

    enum class State { idle, waitingForMetadata, readingFormula } state = State::idle;
    QString pendingName;
    QList<AclField> fields;
    qsizetype formulaField = -1;
    QStringList formula;
    const auto closeFormula = [&] {
        if (formulaField >= 0 && !formula.isEmpty())
            fields[formulaField] = withFormula(fields[formulaField], formula.join(QLatin1Char('\n')));
        formulaField = -1;
        formula.clear();
    };
    for (qsizetype i = header + 1; i < lines->size(); ++i) {
        const QString trimmed = trimAclLine(lines->at(i));
        if (isHeader(trimmed))
            break;
        if (trimmed.isEmpty())
            continue;
        if (std::optional<QString> name = computedNameLine(trimmed)) {
            closeFormula();
            pendingName = *name;
            state = State::waitingForMetadata;
            continue;
        }
        const bool starred = trimmed.startsWith(QLatin1Char('*'));
        if (state == State::waitingForMetadata && starred) {
            if (std::optional<AclField> field = computedField(pendingName, trimmed)) {
                fields.append(*field);
                formulaField = fields.size() - 1;
                state = State::readingFormula;
            } else {
                state = State::idle;
            }
            continue;
        }
        if (state == State::readingFormula && !starred) {
            formula.append(trimmed);
            continue;
        }
        if (starred)
            continue; // a comment, also between the formula lines
        const FieldLineResult result = readFieldLine(trimmed);
        if (result.kind == FieldLineKind::field)
            fields.append(*result.field);
    }
    closeFormula();
    return fields;
}

QList<AclTable> AclProjectParser::getAllTables(const QString &projectPath) {
    const std::optional<QStringList> lines = readActiveLines(projectPath, AclReadMode::wholeText);
    QList<AclTable> tables;
    if (!lines)
        return tables;
    QSet<QString> seen;
    for (qsizetype i = 0; i < lines->size(); ++i) {
        if (!isLayoutLine(lines->at(i)))
            continue;
        const std::optional<QPair<QString, qint64>> header = parseLayoutLine(lines->at(i));
        if (!header || header->first.toUpper().startsWith(QLatin1String("ACLPRE_")))
            continue;
        const bool changedCopy = trimAclLine(lines->at(i)).startsWith(QLatin1String("^^AYOUT"));
        if (seen.contains(header->first)) {
            if (!changedCopy)
                continue;
            tables.removeIf([&](const AclTable &t) { return t.name == header->first; });
        }
        seen.insert(header->first);
        QList<AclField> fields = physicalFields(*lines, i, true);
        if (!fields.isEmpty())
            tables.append({header->first, fields, header->second});
    }
    return tables;
}

std::optional<AclTable> AclProjectParser::getTable(const QString &projectPath, const QString &tableName) {
    for (const AclTable &table : getAllTables(projectPath))
        if (table.name == tableName)
            return table;
    return std::nullopt;
}

QList<AclTable> AclProjectParser::parseAclFile(const QString &projectPath) {
    const std::optional<QStringList> lines = readActiveLines(projectPath, AclReadMode::wholeText);
    QList<AclTable> tables;
    if (!lines)
        return tables;
    for (qsizetype i = 0; i < lines->size(); ++i) {
        if (!isLayoutLine(lines->at(i)))
            continue;
        const std::optional<QPair<QString, qint64>> header = parseLayoutLine(lines->at(i));
        if (!header)
            continue;
        QList<AclField> fields;
        std::optional<QString> pendingName;
        for (qsizetype j = i + 1; j < lines->size(); ++j) {
            const QString trimmed = trimAclLine(lines->at(j));
            if (isHeader(trimmed))
                break;
            if (trimmed.isEmpty())
                continue;
            if (std::optional<QString> name = computedNameLine(trimmed)) {
                pendingName = name;
                continue;
            }
            if (pendingName && trimmed.startsWith(QLatin1Char('*'))) {
                std::optional<AclField> field = computedField(*pendingName, trimmed);
                if (!field)
                    continue;
                QStringList formula;
                for (qsizetype k = j + 1; k < lines->size(); ++k) {
                    const QString line = trimAclLine(lines->at(k));
                    if (isHeader(line))
                        break;
                    if (line.isEmpty() && k + 1 < lines->size() && isHeader(trimAclLine(lines->at(k + 1))))
                        break;
                    formula.append(line);
                }
                fields.append(formula.isEmpty() ? *field : withFormula(*field, formula.join(QLatin1Char('\n'))));
                break;
            }
            const FieldLineResult result = readFieldLine(trimmed);
            if (result.kind == FieldLineKind::field)
                fields.append(*result.field);
            else if (result.kind == FieldLineKind::unreadable)
                break;
        }
        if (!fields.isEmpty())
            tables.append({header->first, fields, header->second});
    }
    return tables;
}

} // namespace kto
