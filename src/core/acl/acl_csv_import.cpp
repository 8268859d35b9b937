// Delimited text into an ACL table: the fixed-width data file, its layout section and its format line.

#include "acl/acl_project_parser.h"
#include "acl/acl_project_text.h"
#include "acl/acl_section_lines.h"
#include "platform/console.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <charconv>
#include <cmath>
#include <functional>

namespace kto {

namespace {

QString effectiveDelimiter(const QString &delimiter) {
    return delimiter == QLatin1String("\\t") ? QStringLiteral("\t") : delimiter;
}

QString physicalType(const AclField &field) {
    if (field.aclFieldType() && !field.aclFieldType()->isEmpty())
        return *field.aclFieldType();
    return AclProjectParser::convertCategoryToAclFieldType(field.type());
}

AclField withLength(const AclField &field, qint64 start, qint64 length) {
    return AclField(field.name(), normalizeAclFieldCategory(field.type()), start, length, field.decimals(),
                    field.aclFieldType(), field.computedFormula());
}

// The data rows of a delimited file, read line by line: the skipped lines, blank lines and the header
// are passed over. `row` returns false to stop. False when the file cannot be read as UTF-8.
bool forEachCsvRow(const QString &csvPath, int skipLines, const std::function<bool(const QString &)> &row) {
    QFile file(csvPath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // The decoder keeps its state from chunk to chunk: a character may span the end of one.
    QStringDecoder decoder(QStringDecoder::Utf8);
    int toSkip = std::max(0, skipLines);
    bool headerSeen = false;
    QString pending;
    const auto handle = [&](QString line) -> bool {
        line.remove(QLatin1Char('\r'));
        if (line.startsWith(QChar(0xFEFF)))
            line.remove(0, 1);
        if (toSkip > 0) {
            --toSkip;
            return true;
        }
        if (line.trimmed().isEmpty())
            return true;
        if (!headerSeen) {
            headerSeen = true;
            return true;
        }
        return row(line);
    };
    bool previousCr = false;
    while (!file.atEnd()) {
        const QByteArray chunk = file.read(1 << 16);
        if (chunk.isEmpty() && file.error() != QFileDevice::NoError)
            return false;
        const QString text = decoder.decode(chunk);
        if (decoder.hasError())
            return false;
        for (const QChar c : text) {
            if (c == QLatin1Char('\n')) {
                if (previousCr) {
                    previousCr = false;
                    continue;
                }
                if (!handle(pending))
                    return true;
                pending.clear();
            } else if (c == QLatin1Char('\r')) {
                previousCr = true;
                if (!handle(pending))
                    return true;
                pending.clear();
                continue;
            } else {
                pending += c;
            }
            previousCr = false;
        }
    }
    if (!pending.isEmpty())
        handle(pending);
    return true;
}

// The shortest text that reads back as the same double, with ".0" after whole numbers and exponent
// notation below 1e-6 and from 1e21 on.
QString plainDoubleText(double value) {
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-Infinity") : QStringLiteral("Infinity");
    const double magnitude = std::fabs(value);
    char buffer[64];
    if (magnitude != 0 && (magnitude < 1e-6 || magnitude >= 1e21)) {
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
        QString text = QString::fromLatin1(buffer, result.ptr - buffer);
        // "1e+21" and "1.5e-7", as the number texts elsewhere write them.
        const qsizetype e = text.indexOf(QLatin1Char('e'));
        QString mantissa = text.left(e);
        QString exponent = text.mid(e + 1);
        const bool negative = exponent.startsWith(QLatin1Char('-'));
        exponent.remove(0, (exponent.startsWith(QLatin1Char('+')) || negative) ? 1 : 0);
        while (exponent.size() > 1 && exponent.startsWith(QLatin1Char('0')))
            exponent.remove(0, 1);
        return mantissa + QStringLiteral("e") + (negative ? QStringLiteral("-") : QStringLiteral("+")) + exponent;
    }
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    if (!text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

// The number a cleaned cell reads as: an integer when the text is one, else a double.
std::optional<std::variant<qint64, double>> readNumber(const QString &cleaned) {
    const QByteArray bytes = cleaned.trimmed().toLatin1();
    if (bytes.isEmpty())
        return std::nullopt;
    qint64 integer = 0;
    const char *begin = bytes.constData();
    const char *end = begin + bytes.size();
    const char *digits = (*begin == '+') ? begin + 1 : begin;
    if (auto r = std::from_chars(digits, end, integer); r.ec == std::errc() && r.ptr == end)
        return integer;
    double real = 0;
    if (auto r = std::from_chars(digits, end, real); r.ec == std::errc() && r.ptr == end)
        return real;
    return std::nullopt;
}

// Writes one character per byte: a character above 255 becomes "?", so a record keeps its length.
void putLatin1(QByteArray &record, qint64 at, const QString &text) {
    for (qsizetype i = 0; i < text.size() && at + i < record.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        record[at + i] = c <= 0xFF ? char(c) : '?';
    }
}

} // namespace

QStringList AclProjectParser::parseCsvLine(const QString &line, const QString &delimiter) {
    QStringList cells;
    QString cell;
    bool inQuotes = false;
    if (delimiter == QLatin1String(",")) {
        for (qsizetype i = 0; i < line.size(); ++i) {
            const QChar c = line.at(i);
            if (c == QLatin1Char('"')) {
                if (inQuotes && i + 1 < line.size() && line.at(i + 1) == QLatin1Char('"')) {
                    cell += QLatin1Char('"');
                    ++i;
                } else {
                    inQuotes = !inQuotes;
                }
            } else if (c == QLatin1Char(',') && !inQuotes) {
                cells.append(cell);
                cell.clear();
            } else {
                cell += c;
            }
        }
    } else {
        for (qsizetype i = 0; i < line.size(); ++i) {
            const QChar c = line.at(i);
            if (c == QLatin1Char('"')) {
                inQuotes = !inQuotes;
            } else if (!inQuotes && !delimiter.isEmpty() && QStringView(line).mid(i).startsWith(delimiter)) {
                cells.append(cell);
                cell.clear();
                i += delimiter.size() - 1;
            } else {
                cell += c;
            }
        }
    }
    cells.append(cell);
    return cells;
}

QString AclProjectParser::sanitizeFieldName(const QString &name) {
    const QString trimmed = name.trimmed();
    QString out;
    for (const QChar c : trimmed) {
        const bool keep = (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                          (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                          (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('_');
        const QChar next = keep ? c : QLatin1Char('_');
        if (next == QLatin1Char('_') && out.endsWith(QLatin1Char('_')))
            continue;
        out += next;
    }
    while (out.startsWith(QLatin1Char('_')))
        out.remove(0, 1);
    while (out.endsWith(QLatin1Char('_')))
        out.chop(1);
    if (!out.isEmpty() && !out.at(0).isLetter())
        out.prepend(QLatin1Char('_'));
    if (out.isEmpty())
        out = QStringLiteral("Field_") + QString::number(QDateTime::currentMSecsSinceEpoch());
    return out;
}

QString AclProjectParser::convertCategoryToAclFieldType(const QString &category) {
    const QString c = normalizeAclFieldCategory(category);
    if (c == QLatin1String("Numeric"))
        return QStringLiteral("PRINT");
    if (c == QLatin1String("Date") || c == QLatin1String("Datetime"))
        return QStringLiteral("DATETIME");
    if (c == QLatin1String("Logical"))
        return QStringLiteral("LOGICAL");
    if (c == QLatin1String("ACL"))
        return QStringLiteral("ACL");
    return QStringLiteral("ASCII");
}

QString AclProjectParser::csvCellForAclWidth(const QString &cell, const AclField &field) {
    QString trimmed = cell.trimmed();
    const QString type = physicalType(field).toUpper();
    if (type != QLatin1String("PRINT") && type != QLatin1String("NUMERIC"))
        return trimmed;
    QString cleaned = trimmed;
    cleaned.remove(QLatin1Char(',')).remove(QLatin1Char('$'));
    const std::optional<std::variant<qint64, double>> number = readNumber(cleaned);
    if (!number)
        return cleaned;
    const int decimals = std::min(field.decimals().value_or(0), 64);
    if (decimals > 0) {
        const double value =
            std::holds_alternative<qint64>(*number) ? double(std::get<qint64>(*number)) : std::get<double>(*number);
        return QString::number(value, 'f', decimals);
    }
    if (std::holds_alternative<qint64>(*number))
        return QString::number(std::get<qint64>(*number));
    return plainDoubleText(std::get<double>(*number));
}

QList<AclField> AclProjectParser::calculateFieldPositions(const QList<AclField> &fields) {
    QList<AclField> positioned;
    qint64 start = 1;
    for (const AclField &field : fields) {
        positioned.append(withLength(field, start, field.length()));
        start += field.length();
    }
    return positioned;
}

qint64 AclProjectParser::calculateRecordLength(const QList<AclField> &fields) {
    if (fields.isEmpty())
        return 0;
    return fields.last().startPosition() + fields.last().length() - 1;
}

QList<AclField> AclProjectParser::widenFieldsFromCsvData(const QString &csvPath, const QString &delimiter,
                                                         const QList<AclField> &fields, int skipLines) {
    if (fields.isEmpty() || !QFileInfo::exists(csvPath))
        return fields;
    const QString split = effectiveDelimiter(delimiter);
    QList<qint64> widths;
    for (const AclField &field : fields)
        widths.append(field.length());
    int rows = 0;
    const bool ok = forEachCsvRow(csvPath, skipLines, [&](const QString &line) {
        const QStringList cells = parseCsvLine(line, split);
        for (qsizetype j = 0; j < fields.size(); ++j) {
            const qint64 width = csvCellForAclWidth(cells.value(j), fields.at(j)).size();
            widths[j] = std::max(widths[j], width);
        }
        return ++rows < 500;
    });
    if (!ok || rows == 0)
        return fields;
    QList<AclField> widened;
    for (qsizetype j = 0; j < fields.size(); ++j)
        widened.append(withLength(fields.at(j), fields.at(j).startPosition(), widths.at(j)));
    return widened;
}

bool AclProjectParser::createFilFileFromCsv(const QString &csvPath, const QString &delimiter,
                                            const QList<AclField> &fields, int skipLines, const QString &filPath) {
    if (!QFileInfo::exists(csvPath))
        return false;
    if (!QDir().mkpath(QFileInfo(filPath).absolutePath()))
        return false;
    // Written beside and renamed into place only when whole, so a failure leaves no partial .fil.
    QSaveFile fil(filPath);
    if (!fil.open(QIODevice::WriteOnly))
        return false;
    const QString split = effectiveDelimiter(delimiter);
    const qint64 recordLength = calculateRecordLength(fields);
    bool writeFailed = false;
    const bool ok = forEachCsvRow(csvPath, skipLines, [&](const QString &line) {
        QByteArray record(recordLength, ' ');
        const QStringList cells = parseCsvLine(line, split);
        for (qsizetype j = 0; j < fields.size() && j < cells.size(); ++j) {
            const AclField &field = fields.at(j);
            const QString cell = cells.at(j).trimmed();
            const QString type = physicalType(field).toUpper();
            const qint64 width = field.length();
            QString text;
            if (type == QLatin1String("PRINT") || type == QLatin1String("NUMERIC")) {
                text = csvCellForAclWidth(cell, field).left(width).rightJustified(width, QLatin1Char(' '));
            } else if (type == QLatin1String("DATETIME")) {
                const qsizetype blank = cell.indexOf(QLatin1Char(' '));
                text = (blank < 0 ? cell : cell.left(blank)).left(width).leftJustified(width, QLatin1Char(' '));
            } else {
                text = cell.left(width).leftJustified(width, QLatin1Char(' '));
            }
            putLatin1(record, field.startPosition() - 1, text);
        }
        if (fil.write(record) != record.size()) {
            writeFailed = true;
            return false;
        }
        return true;
    });
    if (!ok || writeFailed) {
        fil.cancelWriting();
        return false;
    }
    return fil.commit();
}

bool AclProjectParser::saveTableLayout(const QString &projectPath, const QString &tableName,
                                       const QList<AclField> &fields, std::optional<qint64> recordLengthOverride) {
    if (!isWritableSectionName(tableName) || tableName.contains(QLatin1Char(' '))) {
        printLine(QStringLiteral("saveTableLayout: refused the table name ") + tableName);
        return false;
    }
    const QString target = aclWriteTargetPath(projectPath);
    const std::optional<QString> text = readAclProjectForWrite(target, QStringLiteral("saveTableLayout"));
    if (!text)
        return false;
    QStringList lines = splitAtLineFeeds(*text);
    const qint64 recordLength = recordLengthOverride.value_or(calculateRecordLength(fields));
    QStringList section;
    section.append(QStringLiteral("^LAYOUT   ") + tableName +
                   QString(std::max<qsizetype>(0, 71 - tableName.size()), QLatin1Char(' ')) + QLatin1Char(' ') +
                   QString::number(recordLength) + QStringLiteral(" D.T,"));
    for (const AclField &field : fields) {
        const QString type = physicalType(field);
        QString line = field.name().leftJustified(20, QLatin1Char(' ')) + QLatin1Char(' ') +
                       type.leftJustified(12, QLatin1Char(' ')) + QLatin1Char(' ') +
                       QString::number(field.startPosition()).rightJustified(4, QLatin1Char(' ')) + QLatin1Char(' ') +
                       QString::number(field.length()).rightJustified(4, QLatin1Char(' '));
        if (field.decimals() && *field.decimals() > 0)
            line += QLatin1Char(' ') + QString::number(*field.decimals());
        if (type == QLatin1String("DATETIME"))
            line += QStringLiteral("   PICTURE \"YYYY-MM-DD\"");
        section.append(line);
    }
    qsizetype header = -1;
    for (qsizetype i = 0; i < lines.size() && header < 0; ++i)
        if (isLayoutLine(lines.at(i)) && parseLayoutLineForTableName(lines.at(i)) == tableName)
            header = i;
    if (header >= 0)
        lines = lines.mid(0, header) + section + lines.mid(sectionEnd(lines, header));
    else
        lines += section;
    const AclWriteResult result = writeAclProjectFile(target, lines.join(QLatin1Char('\n')).toUtf8());
    if (result.status != AclWriteStatus::written)
        printLine(QStringLiteral("saveTableLayout: ") + result.error);
    return result.status == AclWriteStatus::written;
}

bool AclProjectParser::saveTableFormat(const QString &projectPath, const QString &tableName,
                                       const QString &filFileName) {
    if (!isWritableSectionName(tableName) || tableName.contains(QLatin1Char(' ')) ||
        filFileName.contains(QLatin1Char('"')) || filFileName.contains(QLatin1Char('\n')) ||
        filFileName.contains(QLatin1Char('\r'))) {
        printLine(QStringLiteral("saveTableFormat: refused the table or file name"));
        return false;
    }
    const QString target = aclWriteTargetPath(projectPath);
    const std::optional<QString> text = readAclProjectForWrite(target, QStringLiteral("saveTableFormat"));
    if (!text)
        return false;
    QStringList lines = splitAtLineFeeds(*text);
    const QString formatLine = buildFormatLine(tableName, QString(), filFileName);
    qsizetype existing = -1;
    for (qsizetype i = 0; i < lines.size() && existing < 0; ++i)
        if (wordAfterKeyword(trimAclLine(lines.at(i)), QLatin1String("^FORMAT")) == tableName)
            existing = i;
    if (existing >= 0) {
        lines[existing] = formatLine;
    } else {
        qsizetype header = -1;
        for (qsizetype i = 0; i < lines.size() && header < 0; ++i)
            if (isLayoutLine(lines.at(i)) && parseLayoutLineForTableName(lines.at(i)) == tableName)
                header = i;
        const qsizetype end = header >= 0 ? sectionEnd(lines, header) : lines.size();
        if (end < lines.size())
            lines.insert(end, formatLine);
        else
            lines.append(formatLine);
    }
    const AclWriteResult result = writeAclProjectFile(target, lines.join(QLatin1Char('\n')).toUtf8());
    if (result.status != AclWriteStatus::written)
        printLine(QStringLiteral("saveTableFormat: ") + result.error);
    return result.status == AclWriteStatus::written;
}

bool AclProjectParser::importCsvToAclProject(const QString &projectPath, const QString &csvPath,
                                             const QString &delimiter, const QList<AclField> &fields, int skipLines,
                                             const QString &tableName) {
    const QString table = sanitizeFieldName(tableName);
    const QString target = aclWriteTargetPath(projectPath);
    if (!QFileInfo::exists(target)) {
        printLine(QStringLiteral("importCsvToAclProject: project file not found: ") + target);
        return false;
    }
    const QString workingCopy = aclWorkingCopyPath(target);
    if (!workingCopy.isEmpty() && QFileInfo::exists(workingCopy)) {
        printLine(QStringLiteral("importCsvToAclProject: refused while ACL Zivavador holds unsaved changes"));
        return false;
    }
    QList<AclField> cleaned;
    for (const AclField &field : fields)
        cleaned.append(AclField(sanitizeFieldName(field.name()), normalizeAclFieldCategory(field.type()),
                                field.startPosition(), field.length(), field.decimals(), field.aclFieldType(),
                                field.computedFormula()));
    const QString split = effectiveDelimiter(delimiter);
    const QList<AclField> positioned =
        calculateFieldPositions(widenFieldsFromCsvData(csvPath, split, cleaned, skipLines));
    const qint64 recordLength = calculateRecordLength(positioned);
    const QString filName = table + QStringLiteral(".fil");
    const QString filPath = QFileInfo(target).absoluteDir().filePath(filName);
    if (!createFilFileFromCsv(csvPath, split, positioned, skipLines, filPath))
        return false;
    if (!saveTableLayout(target, table, positioned, recordLength))
        return false;
    return saveTableFormat(target, table, filName);
}

} // namespace kto
