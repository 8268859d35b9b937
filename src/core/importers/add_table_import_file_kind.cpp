#include "importers/add_table_import_file_kind.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QStringDecoder>
#include <cmath>

namespace kto {

namespace {

constexpr qint64 kSampleBytes = 262144;
constexpr int kSampleLines = 100;
const QStringList kBoth = {QStringLiteral("csv"), QStringLiteral("print_report")};

using Kind = AddTableImportFileKind;
using Confidence = AddTableImportConfidence;

AddTableImportFileDetection result(const QString &path, Kind kind, Confidence confidence,
                                   std::optional<QString> delimiter = std::nullopt,
                                   std::optional<QString> reason = std::nullopt, QStringList alternatives = {}) {
    return {path, kind, confidence, std::move(delimiter), std::move(reason), std::move(alternatives)};
}

// From the base name's last "." on, lower case; none when that point is the name's first character.
QString extensionOf(const QString &path) {
    const QString base = path.split(QRegularExpression(QStringLiteral("[/\\\\]"))).last();
    const qsizetype dot = base.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? base.mid(dot).toLower() : QString();
}

bool isTextExtension(const QString &extension) {
    return extension == QLatin1String(".txt") || extension == QLatin1String(".prn");
}

QString withoutTrailingSpace(QString line) {
    while (!line.isEmpty() && line.back().isSpace())
        line.chop(1);
    return line;
}

QStringList sampleLines(const QString &sample) {
    QStringList lines;
    for (const QString &piece : sample.split(QLatin1Char('\n'))) {
        const QString line = withoutTrailingSpace(piece);
        if (line.trimmed().isEmpty())
            continue;
        lines.append(line);
        if (lines.size() == kSampleLines)
            break;
    }
    return lines;
}

struct DelimiterScore {
    QChar delimiter;
    int modalCount = 0;
    double share = 0;
};

std::optional<DelimiterScore> bestDelimiterScore(const QStringList &lines) {
    std::optional<DelimiterScore> best;
    for (const QChar candidate : {QChar(','), QChar('|'), QChar('\t'), QChar(';')}) {
        QHash<int, int> linesWithCount;
        for (const QString &line : lines)
            ++linesWithCount[_countDelimiterOutsideQuotes(line, candidate)];
        int modal = 0, modalLines = 0;
        for (auto it = linesWithCount.cbegin(); it != linesWithCount.cend(); ++it)
            if (it.value() > modalLines || (it.value() == modalLines && it.key() > modal)) {
                modal = it.key();
                modalLines = it.value();
            }
        if (modal == 0)
            continue;
        const double share = double(modalLines) / double(lines.size());
        if (!best || share > best->share || (share == best->share && modal > best->modalCount))
            best = DelimiterScore{candidate, modal, share};
    }
    return best;
}

QString delimiterLabel(QChar delimiter) {
    switch (delimiter.unicode()) {
    case ',': return QStringLiteral("comma");
    case '|': return QStringLiteral("pipe");
    case '\t': return QStringLiteral("tab");
    case ';': return QStringLiteral("semicolon");
    default: return QStringLiteral("custom");
    }
}

} // namespace

int _countDelimiterOutsideQuotes(const QString &line, QChar delimiter) {
    int count = 0;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (quoted) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < line.size() && line.at(i + 1) == QLatin1Char('"'))
                    ++i;
                else
                    quoted = false;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == delimiter) {
            ++count;
        }
    }
    return count;
}

double _printReportSignalScore(const QStringList &lines, const QString &sample) {
    if (lines.isEmpty())
        return sample.contains(QChar('\f')) ? 0.35 : 0.0;
    const double total = lines.size();
    double score = sample.contains(QChar('\f')) ? 0.35 : 0.0;
    int spaced = 0, shortLines = 0, longLines = 0;
    QHash<QString, int> repeats;
    bool repeated = false;
    for (const QString &line : lines) {
        if (line.contains(QLatin1String("  ")))
            ++spaced;
        const QString trimmed = line.trimmed();
        if (trimmed.size() < 40)
            ++shortLines;
        if (line.size() > 100)
            ++longLines;
        if (trimmed.size() >= 8 && ++repeats[trimmed] >= 3)
            repeated = true;
    }
    if (spaced / total >= 0.40)
        score += 0.35;
    if (shortLines / total >= 0.35 && longLines / total >= 0.20)
        score += 0.15;
    if (repeated)
        score += 0.15;
    return std::clamp(score, 0.0, 1.0);
}

AddTableImportFileDetection detectAddTableImportFile(const QString &path) {
    const QString extension = extensionOf(path);
    if (extension == QLatin1String(".xlsx") || extension == QLatin1String(".xls") ||
        extension == QLatin1String(".xlsm") || extension == QLatin1String(".xlsb"))
        return result(path, Kind::excel, Confidence::high);
    if (extension == QLatin1String(".csv"))
        return result(path, Kind::csv, Confidence::high, QStringLiteral(","));
    if (extension == QLatin1String(".tsv"))
        return result(path, Kind::csv, Confidence::high, QStringLiteral("\t"));
    if (extension == QLatin1String(".parquet"))
        return result(path, Kind::parquet, Confidence::high);
    if (extension == QLatin1String(".json") || extension == QLatin1String(".jsonl") ||
        extension == QLatin1String(".ndjson"))
        return result(path, Kind::json, Confidence::high);
    if (extension == QLatin1String(".pdf"))
        return result(path, Kind::pdfReport, Confidence::high);
    if (isTextExtension(extension))
        return result(path, Kind::textAmbiguous, Confidence::low, std::nullopt, std::nullopt, kBoth);
    return result(path, Kind::unknown, Confidence::low);
}

AddTableImportFileDetection detectAddTableImportFileWithSample(const QString &path) {
    AddTableImportFileDetection byExtension = detectAddTableImportFile(path);
    if (!isTextExtension(extensionOf(path)))
        return byExtension;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return result(path, Kind::textAmbiguous, Confidence::low, std::nullopt,
                      QStringLiteral("Could not read file for detection."), kBoth);
    const QByteArray bytes = file.read(std::min(file.size(), kSampleBytes));
    const bool failed = bytes.size() < std::min(file.size(), kSampleBytes);
    file.close();
    if (failed)
        return result(path, Kind::textAmbiguous, Confidence::low, std::nullopt,
                      QStringLiteral("Could not read file for detection."), kBoth);
    // Malformed sequences become U+FFFD and the sample is scored as it is.
    const QString sample = QString::fromUtf8(bytes);
    if (sample.trimmed().isEmpty())
        return result(path, Kind::textAmbiguous, Confidence::low, std::nullopt,
                      QStringLiteral("File is empty or unreadable as text."), kBoth);
    return sniffTextImportKind(path, sample);
}

AddTableImportFileDetection sniffTextImportKind(const QString &path, const QString &sample) {
    const QStringList lines = sampleLines(sample);
    if (lines.size() < 3)
        return result(path, Kind::textAmbiguous, Confidence::low, std::nullopt,
                      QStringLiteral("Too few lines to detect format."), kBoth);
    const std::optional<DelimiterScore> best = bestDelimiterScore(lines);
    const double r = _printReportSignalScore(lines, sample);
    const QStringList report = {QStringLiteral("print_report")};
    const QStringList csv = {QStringLiteral("csv")};
    if (best) {
        const QString delimiter(best->delimiter);
        const QString label = delimiterLabel(best->delimiter);
        if (best->share >= 0.90)
            return result(
                path, Kind::csv, best->share >= 0.97 && r < 0.45 ? Confidence::high : Confidence::medium, delimiter,
                QStringLiteral("Most rows have %1 fields separated by %2.").arg(best->modalCount + 1).arg(label),
                report);
        if (best->share >= 0.75 && best->share >= r)
            return result(path, Kind::csv, Confidence::medium, delimiter,
                          QStringLiteral("Rows often look delimited by %1 (%2% consistent).")
                              .arg(label)
                              .arg(std::llround(best->share * 100)),
                          report);
    }
    if (r >= 0.45 && (!best || best->share < 0.75))
        return result(path, Kind::printReport, r >= 0.65 ? Confidence::medium : Confidence::low, std::nullopt,
                      QStringLiteral("Lines look like a fixed-layout or multi-section report."), csv);
    if (!best)
        return result(path, Kind::printReport, Confidence::low, std::nullopt,
                      QStringLiteral("Could not confirm a delimiter pattern; print report is a reasonable try."), csv);
    return result(path, Kind::csv, Confidence::low, QString(best->delimiter),
                  QStringLiteral("Possible %1-delimited file, but not consistent enough to be sure.")
                      .arg(delimiterLabel(best->delimiter)),
                  report);
}

} // namespace kto
