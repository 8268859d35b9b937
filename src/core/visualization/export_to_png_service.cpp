/*
 * Runs an EXPORT TO PNG command: its text is cut down to a JSON payload, the payload is checked,
 * and the picture is drawn and written to the resolved path. Each kind of payload only prepares a
 * `write` closure, so that the target folder is made after the settings have been accepted and
 * just before the closure runs. Malformed text ends in a format failure, unusable settings or a
 * missing UI or project in a state failure, and a folder or encoding problem in a plain failure.
 */
#include "visualization/export_to_png_service.h"

#include "interpreter/script_failure.h"
#include "project/duckdb_manager.h"
#include "visualization/benford_results.h"
#include "visualization/export_png_options.h"
#include "visualization/visualization_png_exporter.h"
#include "text/json.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>

namespace kto {

namespace {

ScriptFailure stateFailure(const QString &message) { return {ScriptFailure::Kind::state, message}; }

// Tells parsePayload where the JSON ends when more SQL follows it. No line of valid JSON can begin
// with these words, since text must be quoted and a string cannot span lines. The space after each
// keyword keeps longer words such as "SETTINGS" from matching.
bool looksLikeTrailingSqlStatement(const QString &line) {
    const QString upper = line.trimmed().toUpper();
    for (const char *start : {"CREATE ", "SELECT ", "INSERT ", "UPDATE ", "DELETE ", "ALTER ", "DROP ", "SET ", "DO "})
        if (upper.startsWith(QLatin1String(start)))
            return true;
    return false;
}

// A missing key and an explicit JSON null both give a null string, so callers need only test
// isEmpty().
QString textOf(const Json &payload, const char *key) {
    auto it = payload.find(key);
    return it == payload.end() || it->is_null() ? QString() : jsonValueText(*it);
}

// Keeps "not given" (missing or null) apart from a given text, which textOf cannot do; the
// visualization name below depends on it.
std::optional<QString> optionalTextOf(const Json &payload, const char *key) {
    auto it = payload.find(key);
    return it == payload.end() || it->is_null() ? std::nullopt : std::optional(jsonValueText(*it));
}

// Only a JSON true counts: the text "true" or the number 1 reads as false.
bool flag(const Json &payload, const char *key) {
    auto it = payload.find(key);
    return it != payload.end() && it->is_boolean() && it->get<bool>();
}

// Falls back to 1 when the key is missing or its text is no whole number. A number is cut towards
// zero, so 2.7 gives 2, and the text " 2 " gives 2 as well.
int digitCount(const Json &payload) {
    auto it = payload.find("leadingDigitCount");
    if (it == payload.end())
        return 1;
    if (it->is_number())
        return int(it->get<double>());
    bool ok = false;
    const int parsed = jsonValueText(*it).trimmed().toInt(&ok);
    return ok ? parsed : 1;
}

} // namespace

Json ExportToPngService::parsePayload(const QString &commandText) {
    const QStringList lines = commandText.split(QLatin1Char('\n'));
    int start = -1;
    // Lines above the command are passed over whatever they hold; the first line that starts with
    // it, in upper or lower case, is taken.
    for (int i = 0; i < lines.size(); ++i) {
        const QString trimmed = lines[i].trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1String("--")))
            continue;
        if (trimmed.toUpper().startsWith(QLatin1String("EXPORT TO PNG"))) {
            start = i;
            break;
        }
    }
    if (start < 0)
        throw formatFailure(QStringLiteral("Expected command to start with EXPORT TO PNG"));
    QStringList kept;
    // The payload starts on the line below the command, so nothing else on the command's own line
    // is read.
    for (int i = start + 1; i < lines.size(); ++i) {
        QString line = lines[i];
        // Splitting at the line feed leaves the carriage return of a Windows line end behind.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QString trimmed = line.trimmed();
        // JSON has no "--" comments, so these lines must go before the parser sees them.
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1String("--")))
            continue;
        // A semicolon ends the payload only when it stands alone on its line.
        if (trimmed == QLatin1String(";") || looksLikeTrailingSqlStatement(trimmed))
            break;
        kept.append(line);
    }
    const QString text = kept.join(QLatin1Char('\n')).trimmed();
    if (text.isEmpty())
        throw formatFailure(QStringLiteral("EXPORT TO PNG is missing JSON payload"));
    Json payload;
    // Turns the parser's exception into the same format failure as the other malformed shapes, so
    // callers handle one type.
    try {
        payload = Json::parse(toStd(text));
    } catch (const Json::parse_error &error) {
        throw formatFailure(QString::fromUtf8(error.what()));
    }
    if (!payload.is_object())
        throw formatFailure(QStringLiteral("EXPORT TO PNG payload must be a JSON object"));
    return payload;
}

QString ExportToPngService::execute(const QString &commandText, DuckDbManager &manager,
                                    const std::function<QString(const QString &)> &resolveValue) {
    const Json payload = parsePayload(commandText);
    // Calling an empty std::function throws, so without a resolver the text is used as it stands.
    auto resolved = [&](const QString &value) { return resolveValue ? resolveValue(value) : value; };
    // Trimmed after resolving, so a placeholder that yields only blanks counts as a missing path.
    const QString path = resolved(textOf(payload, "path")).trimmed();
    if (path.isEmpty())
        throw stateFailure(QStringLiteral("EXPORT TO PNG is missing a target path."));
    // Tested on the path as given, before resolveSavePath changes its separators.
    if (const std::optional<QString> refusal = ExportPngOptions::foreignPathProblem(path))
        throw stateFailure(QStringLiteral("EXPORT TO PNG cannot write to ") + path + QStringLiteral(": ") + *refusal);
    const bool withDate = flag(payload, "includeDateTime");
    const bool footer = flag(payload, "includeMetadataFooter");
    // Worked out once: with the date flag the name holds the current time, and the folder, the
    // written file and the returned path must all agree on it.
    QString target = ExportPngOptions::resolveSavePath(path, withDate);
    const QString kind = textOf(payload, "kind").trimmed().toLower();

    // Text drawing needs a GUI application; batch runs start one on the offscreen platform.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        throw stateFailure(QStringLiteral("EXPORT TO PNG requires an active UI context (run from the flow view)."));
    const QString dbPath = resolved(textOf(payload, "dbPath")).trimmed();
    const QString openPath = manager.isOpen() ? manager.projectPath() : QString();
    // A payload without dbPath means the open project. Past this check and the next one openPath
    // is not empty, so the code below can count on an open project.
    if (dbPath.isEmpty() && openPath.isEmpty())
        throw stateFailure(QStringLiteral("EXPORT TO PNG requires an open project database."));
    // The payload travels in the flow's text: it may not point the export at another file.
    if (!dbPath.isEmpty() && (openPath.isEmpty() || !DuckDbManager::sameProjectPath(dbPath, openPath)))
        throw stateFailure(QStringLiteral("EXPORT TO PNG can only read the open project database, not ") + dbPath +
                           QLatin1Char('.'));

    const QString sourceTable = resolved(textOf(payload, "sourceTable")).trimmed();
    // The closures hold the manager by reference and everything else by value; they run before
    // execute returns, so the reference stays valid.
    std::function<void()> write;
    if (kind == QLatin1String("visualization")) {
        auto config = payload.find("config");
        if (sourceTable.isEmpty() || config == payload.end() || !config->is_object())
            throw stateFailure(QStringLiteral("EXPORT TO PNG visualization payload is incomplete."));
        VisualizationPngExporter::Request request;
        request.config = VisualizationConfig::fromJson(*config, sourceTable).withSourceTable(sourceTable);
        request.record = VisualizationRepository::loadById(manager, textOf(payload, "visualizationId").trimmed());
        const QString taskId = textOf(payload, "sourceTaskId").trimmed();
        const QString taskName = textOf(payload, "sourceTaskName").trimmed();
        // The record's own origin wins. The payload's task is used only when the record has no
        // task id or a blank one, and a blank payload value leaves its part of the origin as it
        // was.
        if (request.record &&
            (!request.record->creationSource.taskId || request.record->creationSource.taskId->trimmed().isEmpty()) &&
            (!taskId.isEmpty() || !taskName.isEmpty())) {
            VisualizationCreationSource &origin = request.record->creationSource;
            if (!taskId.isEmpty())
                origin.taskId = taskId;
            if (!taskName.isEmpty())
                origin.taskName = taskName;
        }
        // The payload's name comes first, even an empty one; then the stored record's name; then
        // an empty name.
        request.visualizationName = optionalTextOf(payload, "visualizationName");
        if (!request.visualizationName)
            request.visualizationName = request.record ? request.record->name : QString();
        request.footer = footer;
        request.outputPath = target;
        request.sourceTableName = sourceTable;
        request.sourceTableId = sourceTable;
        request.sourceTaskId = textOf(payload, "sourceTaskId");
        request.sourceTaskName = textOf(payload, "sourceTaskName");
        write = [&manager, request] { VisualizationPngExporter::saveFromConfigToPath(manager, request); };
    } else if (kind == QLatin1String("benford")) {
        const QString outputTable = resolved(textOf(payload, "outputTable")).trimmed();
        const QString field = resolved(textOf(payload, "field")).trimmed();
        if (outputTable.isEmpty() || sourceTable.isEmpty() || field.isEmpty())
            throw stateFailure(QStringLiteral("EXPORT TO PNG Benford payload is incomplete."));
        const int digits = digitCount(payload);
        write = [&manager, digits, outputTable, field, sourceTable, target] {
            const BenfordResults results = BenfordResults::read(manager, digits, outputTable, field, sourceTable);
            const QImage image = BenfordCharts::renderPicture(results, ChartTheme::light());
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            // The picture is encoded in memory first, so a failure here leaves the target file
            // untouched.
            if (!image.save(&buffer, "PNG") || bytes.isEmpty())
                throw plainFailure(QStringLiteral("Failed to encode Benford PNG"));
            writeFileAtomically(target, bytes);
        };
    } else {
        // A missing kind ends here too, reported as an empty name.
        throw stateFailure(QStringLiteral("EXPORT TO PNG unknown kind \"") + kind + QStringLiteral("\"."));
    }

    // Only a command that can run makes its folder.
    const QString folder = QFileInfo(target).path();
    // For a bare file name QFileInfo gives "." as the path, and there is nothing to make. mkpath
    // also succeeds when the folder already exists.
    if (!folder.isEmpty() && folder != QLatin1String(".") && folder != target && !QDir().mkpath(folder))
        throw plainFailure(QStringLiteral("Could not create folder ") + folder);
    write();
    return target;
}

} // namespace kto
