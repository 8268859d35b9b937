/*
 * Splits a flow section into its header values and its decoded JSON. parseFlowFile reads the whole
 * file at once, since the JSON runs to its end, scans header lines until one starts the JSON, and
 * gives the rest to decodeJson. The text has to pass as UTF-8 before anything is searched in it.
 * Failures found here go through fail, which prints the reason and then throws, so no half-filled
 * section is returned.
 */
#include "importers/print_report/flow_file_parser.h"

#include "platform/console.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QStringDecoder>
#include <QStringList>
#include <algorithm>
#include <stdexcept>

namespace kto {

namespace {

// Two characters, a backslash and the letter n, not a line break; splitting the text at line
// breaks therefore leaves the marker whole.
const QString kJsonMarker = QStringLiteral("\\n");

[[noreturn]] void fail(const QString &message) {
    printLine(QStringLiteral("Flow file: ") + message);
    throw std::runtime_error(message.toStdString());
}

// Line and column (both from 1) of a character offset, for the decoder's message.
QString positionOf(const QString &text, qsizetype offset) {
    // The decoder's offset counts bytes and can lie outside the text, so it is brought back into
    // range first.
    offset = std::clamp<qsizetype>(offset, 0, text.size());
    const qsizetype lineStart = text.lastIndexOf(u'\n', std::max<qsizetype>(offset - 1, 0)) + 1;
    return QStringLiteral("line %1, column %2").arg(text.left(offset).count(u'\n') + 1).arg(offset - lineStart + 1);
}

// The JSON value of a text with any root, a bare scalar too: the document reader takes only objects and
// lists, so the text is read as the one element of a list.
QJsonValue decodeJson(const QString &text) {
    const QString wrapped = QLatin1Char('[') + text + QStringLiteral("\n]");
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(wrapped.toUtf8(), &error);
    // A text such as "1, 2" is a valid list once wrapped, so only the size check turns it away.
    if (error.error == QJsonParseError::NoError && document.array().size() == 1)
        return document.array().first();
    // The decoder counts UTF-8 bytes of the wrapped text: exact for ASCII, near enough otherwise.
    const bool several = error.error == QJsonParseError::NoError;
    // The 1 taken off is the bracket put before the text. Several values give no error offset, so
    // the message points at the end.
    const qsizetype offset = several ? text.size() : error.offset - 1;
    const QString reason = several ? QStringLiteral("more than one JSON value") : error.errorString();
    fail(QStringLiteral("Invalid JSON in flow file: %1 at %2").arg(reason, positionOf(text, offset)));
}

} // namespace

FlowFileSection parseFlowFile(const QString &path) {
    QFile file(path);
    if (!file.exists())
        fail(QStringLiteral("Flow file does not exist: ") + path);
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("Cannot read flow file: ") + file.errorString());
    const QByteArray bytes = file.readAll();
    // Stateless makes a character cut off at the end of the bytes an error instead of a state kept
    // for a next call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    if (utf8.hasError())
        fail(QStringLiteral("Flow file is not valid UTF-8: ") + path);
    printLine(QStringLiteral("Flow file: %1 (%2 bytes)").arg(path).arg(bytes.size()));

    FlowFileSection section;
    const QStringList lines = text.split(u'\n');
    qsizetype jsonStart = -1;
    for (qsizetype i = 0; i < lines.size() && jsonStart < 0; ++i) {
        // Trimming also takes off the carriage return of a Windows line end. A header that comes
        // twice keeps its last value.
        const QString line = lines[i].trimmed();
        if (line.startsWith(QLatin1String("^FLOW")))
            section.flowName = line.mid(5).trimmed();
        else if (line.startsWith(QLatin1String("[PARENT_FOLDER_ID]")))
            section.parentFolderId = line.mid(18).trimmed();
        else if (line.startsWith(kJsonMarker) || line.startsWith(u'{'))
            jsonStart = i;
    }
    if (jsonStart < 0)
        fail(QStringLiteral("Could not find JSON start in flow file"));
    printLine(QStringLiteral("Flow file: name %1, parent folder %2, JSON from line %3")
                  .arg(section.flowName.value_or(QStringLiteral("(none)")),
                       section.parentFolderId.value_or(QStringLiteral("(none)")))
                  .arg(jsonStart + 1));

    QString json = lines.mid(jsonStart).join(u'\n');
    if (json.startsWith(kJsonMarker))
        json.remove(0, kJsonMarker.size());
    section.data = decodeJson(json);
    // Another root is only noted in the trace; the caller still gets it and must check the shape
    // itself.
    if (!section.data.isObject() || !section.data.toObject().value(QLatin1String("tasks")).isArray())
        printLine(QStringLiteral("Flow file: the JSON root is not an object with a \"tasks\" list"));
    return section;
}

} // namespace kto
