#include "project_transfer/arbutus_project_parser.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>

namespace kto {

namespace {

const QRegularExpression &fileNamePattern() {
    static const QRegularExpression p(QStringLiteral(R"(FILE_NAME\s+(?:['"]([^'"]+)['"]|(\S+\.(?:fil|FIL|fmt|FMT))))"),
                                      QRegularExpression::CaseInsensitiveOption);
    return p;
}

const QRegularExpression &recordLengthPattern() {
    static const QRegularExpression p(QStringLiteral(R"(RECORD_LENGTH\s+(\d+)(?:\s+SKIP\s+(\d+))?)"),
                                      QRegularExpression::CaseInsensitiveOption);
    return p;
}

const QRegularExpression &physicalFieldPattern() {
    static const QRegularExpression p(QStringLiteral(R"(^(\S+)\s+(\S+)\s+(\d+)\s+(\d+)(?:\s+(\d+))?(?:\s+(.*))?$)"));
    return p;
}

const QRegularExpression &computedHeaderPattern() {
    static const QRegularExpression p(QStringLiteral(R"(^(\S+)\s+COMPUTED\s*$)"),
                                      QRegularExpression::CaseInsensitiveOption);
    return p;
}

bool isComputed(const AclField &field) {
    return field.aclFieldType().value_or(QString()).toUpper() == QLatin1String("COMPUTED");
}

qint64 wholeNumber(const QString &digits) {
    bool ok = false;
    const qint64 n = digits.toLongLong(&ok);
    if (!ok)
        throw std::runtime_error("Number too large in Arbutus format: " + digits.toStdString());
    return n;
}

std::optional<AclField> physicalField(const QRegularExpressionMatch &m) {
    const QString type = m.captured(2).trimmed().toUpper();
    if (type == QLatin1String("COMPUTED"))
        return std::nullopt;
    std::optional<int> decimals;
    if (m.capturedLength(5) > 0 && (AclProjectParser::isNumericType(type) || type == QLatin1String("ACL"))) {
        bool ok = false;
        const int d = m.captured(5).toInt(&ok);
        if (ok)
            decimals = d;
    }
    return AclField(m.captured(1).trimmed(),
                    normalizeAclFieldCategory(AclProjectParser::convertFieldTypeToCategory(type)),
                    wholeNumber(m.captured(3)), wholeNumber(m.captured(4)), decimals, type);
}

// The file name without folder and extension.
QString baseNameOf(const QString &fileName) {
    return QFileInfo(QString(fileName).replace(QLatin1Char('\\'), QLatin1Char('/'))).completeBaseName();
}

} // namespace

QList<AclField> ArbutusFmtDocument::physicalFields() const {
    QList<AclField> kept;
    for (const AclField &field : fields)
        if (!isComputed(field))
            kept.append(field);
    return kept;
}

bool ArbutusProjectParser::namesMatch(const QString &a, const QString &b) {
    return a.trimmed().toLower() == b.trimmed().toLower();
}

std::optional<ArbutusFmtDocument> ArbutusProjectParser::parseFmtContent(const QString &content) {
    QStringList lines = content.split(QLatin1Char('\n'));
    for (QString &line : lines)
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    QString fileName;
    qint64 recordLength = 0;
    QList<AclField> fields;
    bool inFields = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = lines.at(i).trimmed();
        if (line.isEmpty())
            continue;
        if (!inFields) {
            if (const QRegularExpressionMatch m = fileNamePattern().match(line); m.hasMatch()) {
                fileName = (m.capturedLength(1) > 0 ? m.captured(1) : m.captured(2)).trimmed();
                continue;
            }
            if (const QRegularExpressionMatch m = recordLengthPattern().match(line); m.hasMatch()) {
                recordLength = m.captured(1).toLongLong();
                inFields = true;
                continue;
            }
            if (line.startsWith(QLatin1Char('[')) || line.startsWith(QLatin1Char('~')))
                continue;
            if (!physicalFieldPattern().match(line).hasMatch() && !computedHeaderPattern().match(line).hasMatch())
                continue;
            inFields = true;
        }
        if (const QRegularExpressionMatch m = computedHeaderPattern().match(line); m.hasMatch()) {
            QStringList formula;
            // The formula lines are the indented ones that follow; the first other line is read anew.
            while (i + 1 < lines.size() && !lines.at(i + 1).isEmpty() &&
                   (lines.at(i + 1).front() == QLatin1Char(' ') || lines.at(i + 1).front() == QLatin1Char('\t'))) {
                if (const QString part = lines.at(++i).trimmed(); !part.isEmpty())
                    formula.append(part);
            }
            fields.append(AclField(
                m.captured(1).trimmed(),
                normalizeAclFieldCategory(AclProjectParser::convertFieldTypeToCategory(QStringLiteral("COMPUTED"))), 0,
                0, std::nullopt, QStringLiteral("COMPUTED"),
                formula.isEmpty() ? std::nullopt : std::optional(formula.join(QLatin1Char('\n')))));
            continue;
        }
        if (const QRegularExpressionMatch m = physicalFieldPattern().match(line); m.hasMatch())
            if (std::optional<AclField> field = physicalField(m))
                fields.append(*field);
    }
    if (fileName.isEmpty() || fields.isEmpty())
        return std::nullopt;
    if (recordLength < 1) {
        recordLength = 0;
        for (const AclField &field : fields)
            if (!isComputed(field))
                recordLength = std::max(recordLength, field.startPosition() + field.length() - 1);
    }
    return ArbutusFmtDocument{fileName, recordLength, fields};
}

std::optional<ArbutusFmtDocument> ArbutusProjectParser::parseFmtFile(const QString &fmtPath) {
    QFile file(fmtPath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return parseFmtContent(QString::fromUtf8(file.readAll()));
}

std::optional<QString> ArbutusProjectParser::resolveFmtPath(const QString &folderPath, const QString &baseName) {
    const QDir folder(folderPath);
    for (const QString &name : {baseName + QStringLiteral(".fmt"), baseName + QStringLiteral(".FMT")})
        if (QFileInfo(folder.filePath(name)).isFile())
            return folder.filePath(name);
    for (const QFileInfo &entry : folder.entryInfoList(QDir::Files | QDir::NoSymLinks))
        if (entry.suffix().toLower() == QLatin1String("fmt") &&
            entry.completeBaseName().toLower() == baseName.toLower())
            return entry.filePath();
    return std::nullopt;
}

std::optional<AclTable> ArbutusProjectParser::parseTableFromFmt(const QString &fmtPath,
                                                                const QString &expectedTableName) {
    const std::optional<ArbutusFmtDocument> document = parseFmtFile(fmtPath);
    if (!document || document->physicalFields().isEmpty() ||
        !namesMatch(baseNameOf(document->fileName), expectedTableName))
        return std::nullopt;
    return AclTable{baseNameOf(document->fileName), document->physicalFields(), document->recordLength};
}

QList<ArbutusTableDescriptor> ArbutusProjectParser::discoverTables(const QString &folderPath) {
    QList<ArbutusTableDescriptor> tables;
    const QDir folder(folderPath);
    if (!folder.exists())
        return tables;
    QStringList taken;
    for (const QFileInfo &entry : folder.entryInfoList(QDir::Files | QDir::NoSymLinks, QDir::Name)) {
        if (entry.suffix().toLower() != QLatin1String("fil"))
            continue;
        const QString base = entry.completeBaseName();
        if (base.isEmpty() || base.toUpper().startsWith(QLatin1String("ACLPRE_")))
            continue;
        const std::optional<QString> fmt = resolveFmtPath(folderPath, base);
        if (!fmt)
            continue;
        std::optional<ArbutusFmtDocument> document;
        try {
            document = parseFmtFile(*fmt);
        } catch (const std::exception &) {
            continue; // a format that cannot be read offers no table
        }
        if (!document || document->physicalFields().isEmpty())
            continue;
        // FILE_NAME must name exactly this data file, without a folder.
        if (!namesMatch(baseNameOf(document->fileName), base) || !namesMatch(document->fileName, entry.fileName()))
            continue;
        const QString name = baseNameOf(document->fileName);
        if (taken.contains(name))
            continue;
        taken.append(name);
        tables.append({name, entry.filePath(), *fmt});
    }
    std::sort(tables.begin(), tables.end(),
              [](const ArbutusTableDescriptor &a, const ArbutusTableDescriptor &b) { return a.name < b.name; });
    return tables;
}

} // namespace kto
