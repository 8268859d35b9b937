/*
 * Holds the import editor's choices for seven source kinds and turns them into the values a task
 * stores. CSV and Parquet share a path and a field list, while the other kinds each keep a
 * WizardState with JSON, fields and table name; wizard() returns that state, or null for the first
 * two, and many methods branch on it. The constructor decodes the stored text and fills the state
 * of the current kind, setKind() clears what belongs to the others, and saveResult() writes out
 * the current one. For CSV, guessCsvFields() samples the file to propose columns and their types.
 */
#include "editors/import_data_editor_model.h"

#include "importers/csv/csv_import_task_encoding.h"
#include "importers/excel/excel_import_config.h"
#include "importers/google_sheets/google_sheets_import_config.h"
#include "importers/json/json_import_config.h"
#include "importers/parquet/parquet_import_sql.h"
#include "importers/rest_api/rest_api_import_config.h"
#include "importers/import_data_output_fields.h"

#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

namespace kto {

namespace {

struct KindName {
    ImportSourceKind kind;
    const char *name;
    const char *keyword; // the configuration text of the wizard kinds
};

// A null keyword marks the kinds whose configuration text also carries a path. They need their own
// branches in parseImportDataInputState() and encodeImportDataInputState(). CSV must stay the
// second row, because kindRow() falls back to kKinds[1].
constexpr KindName kKinds[] = {
    {ImportSourceKind::excel, "Excel", "EXCEL"},
    {ImportSourceKind::csv, "CSV", nullptr},
    {ImportSourceKind::printReport, "Print Report", "PRINT_REPORT"},
    {ImportSourceKind::parquet, "Parquet", nullptr},
    {ImportSourceKind::json, "JSON", "JSON"},
    {ImportSourceKind::googleSheets, "Google Sheets", "GOOGLE_SHEETS"},
    {ImportSourceKind::restApi, "REST API", "REST_API"},
};

const KindName &kindRow(ImportSourceKind kind) {
    for (const KindName &row : kKinds)
        if (row.kind == kind)
            return row;
    return kKinds[1];
}

// A configuration that cannot be read leaves the name empty.
template <typename Config>
QString tableNameOf(const std::optional<QString> &json) {
    if (!json || json->trimmed().isEmpty())
        return {};
    // A parse failure must not escape: the constructor calls this while the editor is being set
    // up, and a missing name still lets it open.
    try {
        return Config::fromJsonString(*json).tableName;
    } catch (const std::exception &) {
        return {};
    }
}

// Signs and hexadecimal pass too: "-12" and "0x1F" both count as integers.
bool isIntegerText(const QString &text) {
    static const QRegularExpression integer(QStringLiteral("^[+-]?(0[xX][0-9a-fA-F]+|[0-9]+)$"));
    return integer.match(text).hasMatch();
}

// "1.", ".5", "2e-3", "NaN" and "Infinity" match. A decimal comma does not, so "1,5" makes its
// column non-numeric.
bool isFloatText(const QString &text) {
    static const QRegularExpression number(
        QStringLiteral("^[+-]?(([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?|NaN|Infinity)$"));
    return number.match(text).hasMatch();
}

// One column's category, length and decimals from its non-empty sampled values.
AclField guessField(const QString &name, int position, const QStringList &values) {
    // A column without any sampled value gets the String category, run through
    // normalizeAclFieldCategory(), with length 50.
    if (values.isEmpty())
        return AclField(name, normalizeAclFieldCategory(QStringLiteral("String")), position, 50);
    qsizetype longest = 0;
    bool allNumbers = true, anyFloat = false;
    for (const QString &value : values) {
        longest = std::max(longest, value.size());
        // Integers leave both flags alone. The loop runs on after a non-number because the longest
        // value is still needed for the Character length.
        if (isIntegerText(value))
            continue;
        if (isFloatText(value))
            anyFloat = true;
        else
            allNumbers = false;
    }
    // Numbers are tested before dates, so "20240105" makes a Numeric column. The values "12" and
    // "3.5" give length 3 and 2 decimals; integers alone give no decimals.
    if (allNumbers)
        return AclField(name, QStringLiteral("Numeric"), position, longest,
                        anyFloat ? std::optional<int>(2) : std::nullopt);
    // A date column only when every value is a date: one "n/a" among dates would fail the conversion.
    static const QRegularExpression date(QStringLiteral("^\\d{4}[-/]\\d{2}[-/]\\d{2}"));
    // Only the start of a value is matched, so "2024-01-05 10:30" counts as a date too.
    if (std::all_of(values.begin(), values.end(), [](const QString &v) { return date.match(v).hasMatch(); }))
        return AclField(name, QStringLiteral("Date"), position, 10);
    // Up to 50 characters the length is 50; beyond that, 10 are added as room for longer values
    // outside the sample: 72 becomes 82.
    return AclField(name, QStringLiteral("Character"), position, longest <= 50 ? 50 : longest + 10);
}

} // namespace

QString importSourceKindName(ImportSourceKind kind) { return QString::fromLatin1(kindRow(kind).name); }

// Excel, CSV and Print Report are offered in each mode, and the other four only in Quindle mode.
QList<ImportSourceKind> offeredImportSourceKinds(AppMode mode) {
    QList<ImportSourceKind> kinds{ImportSourceKind::excel, ImportSourceKind::csv, ImportSourceKind::printReport};
    if (mode == AppMode::Quindle)
        kinds << ImportSourceKind::parquet << ImportSourceKind::json << ImportSourceKind::googleSheets
              << ImportSourceKind::restApi;
    return kinds;
}

// Tries the forms from the strictest to the loosest: an exact keyword, the "CSV|" prefix, the
// Parquet encoding, and at last the whole text as a plain path under the default kind. The plain
// path has to come last because it accepts everything.
ImportDataInputState parseImportDataInputState(const QString &text) {
    ImportDataInputState state;
    // The null check matters: QLatin1String of a null keyword is empty and would match an empty
    // text.
    for (const KindName &row : kKinds)
        if (row.keyword && text == QLatin1String(row.keyword)) {
            state.kind = row.kind;
            return state;
        }
    if (text.startsWith(QLatin1String("CSV|"))) {
        // A text with the prefix that cannot be decoded returns the default state, so its raw
        // content is not taken for a path.
        if (const std::optional<CsvImportTaskInput> csv = decodeCsvImportTaskInputData(text)) {
            state.path = csv->path;
            state.delimiter = csv->delimiter;
            state.ignoreRows = csv->ignoreRows;
        }
        return state;
    }
    if (const std::optional<QString> parquet = decodeParquetImportTaskInputData(text)) {
        state.kind = ImportSourceKind::parquet;
        state.path = *parquet;
        return state;
    }
    state.path = text;
    return state;
}

QString encodeImportDataInputState(const ImportDataInputState &state) {
    // CSV and Parquet need their own cases, since their keyword in kKinds is null; the other kinds
    // store nothing but the keyword here, and their settings travel as JSON in saveResult().
    switch (state.kind) {
    case ImportSourceKind::csv:
        return encodeCsvImportTaskInputData(state.path, state.delimiter, std::max(state.ignoreRows, 0));
    case ImportSourceKind::parquet: return encodeParquetImportTaskInputData(state.path);
    default: return QString::fromLatin1(kindRow(state.kind).keyword);
    }
}

// Only a relative path with a known project folder is changed: "in/a.csv" in "/data/p" becomes
// "/data/p/in/a.csv". Blank and absolute paths come back as given.
QString importSourcePath(const QString &path, const QString &projectFolder) {
    if (projectFolder.isEmpty() || path.trimmed().isEmpty() || QDir::isAbsolutePath(QDir::fromNativeSeparators(path)))
        return path;
    return QDir(projectFolder).absoluteFilePath(QDir::fromNativeSeparators(path));
}

CsvFieldGuess guessCsvFields(const QString &given, const QString &delimiter, int ignoreRows,
                             const QString &projectFolder) {
    const QString path = importSourcePath(given, projectFolder);
    // isFile() is false for a folder as well as for a missing path, so both end here, with the
    // resolved path in the message.
    if (!QFileInfo(path).isFile())
        return {{}, QStringLiteral("File does not exist: ") + path};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {{}, QStringLiteral("Error loading CSV fields: ") + file.errorString()};
    // Read as a stream in the system's code page, and only as far as the lines that are used.
    const qsizetype wanted = qsizetype(std::max(ignoreRows, 0)) + 101;
    // The decoder keeps its state between calls, so a multi-byte character cut by a 64 KB block
    // boundary is completed by the next block.
    QStringDecoder decode(QStringDecoder::System);
    QStringList lines;
    QString pending;
    // Lives outside the read loop so that a CR at the end of one block and the LF at the start of
    // the next still count as one line end.
    bool lastWasCr = false;
    while (lines.size() < wanted && !file.atEnd()) {
        const QString chunk = decode(file.read(64 * 1024));
        for (const QChar c : chunk) {
            // The CR has already closed the line; without this skip each CR LF would add an empty
            // line and the row count would be wrong.
            if (c == QLatin1Char('\n') && lastWasCr) {
                lastWasCr = false;
                continue;
            }
            lastWasCr = c == QLatin1Char('\r');
            // A lone LF and a lone CR end a line too. The break leaves only the inner loop; the
            // outer condition then stops the reading.
            if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
                lines.append(pending);
                pending.clear();
                if (lines.size() >= wanted)
                    break;
            } else {
                pending.append(c);
            }
        }
    }
    // The last line of a file may lack a line end. When enough lines were read, the rest is not
    // wanted.
    if (lines.size() < wanted && !pending.isEmpty())
        lines.append(pending);
    if (lines.isEmpty())
        return {{}, QStringLiteral("CSV file is empty")};
    // A negative count becomes 0 and a large one the number of lines: with 3 lines and ignoreRows
    // 5, skip is 3, no header is left and the error below is returned.
    const qsizetype skip = std::clamp<qsizetype>(ignoreRows, 0, lines.size());
    if (skip >= lines.size())
        return {{},
                QStringLiteral("CSV has no rows after ignoring the first ") + QString::number(skip) +
                    QStringLiteral(" line(s)")};
    const QString separator = decodeCsvDelimiterFromStorage(delimiter);
    const QStringList header = _parseCsvLine(lines.at(skip), separator);
    QList<QStringList> samples;
    // With skip 2 the header is line index 2 and the samples are 3 to 101, at most 99 rows.
    for (qsizetype i = skip + 1; i < lines.size() && i <= skip + 99; ++i) {
        const QStringList cells = _parseCsvLine(lines.at(i), separator);
        // Rows with a different cell count are left out, which keeps sample.at(i) below within
        // range for each header column.
        if (cells.size() == header.size())
            samples.append(cells);
    }
    CsvFieldGuess guess;
    for (qsizetype i = 0; i < header.size(); ++i) {
        const QString name = header.at(i).trimmed();
        // A column without a name is passed over, but the others keep their place in the file:
        // "A,,C" gives positions 1 and 3.
        if (name.isEmpty())
            continue;
        // Blank cells are dropped, so gaps in a column do not spoil a numeric or date guess.
        QStringList values;
        for (const QStringList &sample : samples)
            if (const QString value = sample.at(i).trimmed(); !value.isEmpty())
                values.append(value);
        guess.fields.append(guessField(name, int(i + 1), values));
    }
    return guess;
}

// Recognises table names that the user need not have chosen: empty, "imported_csv", "task" plus
// digits in any case, or the title with each character other than a letter, digit or underscore
// replaced. For the title "My import", "My_import" is a placeholder. The constructor leaves the
// CSV table name empty for these.
bool isCsvPlaceholderTableName(const QString &name, const QString &title) {
    const QString trimmed = name.trimmed();
    static const QRegularExpression taskName(QStringLiteral("^task[0-9]+$"), QRegularExpression::CaseInsensitiveOption);
    if (trimmed.isEmpty() || trimmed == QLatin1String("imported_csv") || taskName.match(trimmed).hasMatch())
        return true;
    if (title.isEmpty())
        return false;
    static const QRegularExpression other(QStringLiteral("[^A-Za-z0-9_]"));
    return trimmed == QString(title).replace(other, QStringLiteral("_"));
}

ImportDataEditorModel::ImportDataEditorModel(const ImportDataEditorInputs &inputs)
    : title_(inputs.title), input_(parseImportDataInputState(inputs.inputData)), readRefusals_(inputs.readRefusals),
      projectFolder_(inputs.projectFolder) {
    delimitedFields_ = inputs.outputFields;
    excel_.json = inputs.excelImportJson;
    const QString outputName = inputs.outputTableName.trimmed();
    // Only the state of the stored kind is filled. Excel, REST API, JSON and Google Sheets take
    // the table name from their JSON; Parquet and Print Report take the task's output table name,
    // and CSV does so after the placeholder test.
    switch (input_.kind) {
    case ImportSourceKind::excel:
        excel_.fields = inputs.outputFields;
        excel_.tableName = tableNameOf<ExcelImportConfig>(excel_.json);
        break;
    case ImportSourceKind::csv:
        if (!isCsvPlaceholderTableName(outputName, title_))
            csvTableName_ = outputName;
        // This only sets a flag. The file is read by runFieldGuess(), which tests the path and
        // withholdsSource() again.
        guessAtStart_ = !input_.path.isEmpty() && inputs.outputFields.isEmpty() && !withholdsSource();
        break;
    case ImportSourceKind::parquet: parquetTableName_ = outputName; break;
    case ImportSourceKind::printReport:
        printReport_.json = inputs.printReportJson;
        printReport_.fields = inputs.outputFields;
        printReport_.tableName = outputName;
        break;
    case ImportSourceKind::restApi:
        restApi_ = {inputs.restApiImportJson, inputs.outputFields,
                    tableNameOf<RestApiImportConfig>(inputs.restApiImportJson)};
        break;
    case ImportSourceKind::json:
        json_ = {inputs.jsonImportJson, inputs.outputFields, tableNameOf<JsonImportConfig>(inputs.jsonImportJson)};
        break;
    case ImportSourceKind::googleSheets:
        googleSheets_ = {inputs.googleSheetsImportJson, inputs.outputFields,
                         tableNameOf<GoogleSheetsImportConfig>(inputs.googleSheetsImportJson)};
        break;
    }
}

ImportDataEditorModel::WizardState *ImportDataEditorModel::wizard(ImportSourceKind kind) {
    // Reuses the const overload so that the mapping exists once. The cast is valid because this
    // overload runs on a non-const object.
    return const_cast<WizardState *>(std::as_const(*this).wizard(kind));
}

// Null means CSV or Parquet, and callers use it as that test. The pointer leads into this model,
// so it must not outlive it.
const ImportDataEditorModel::WizardState *ImportDataEditorModel::wizard(ImportSourceKind kind) const {
    switch (kind) {
    case ImportSourceKind::excel: return &excel_;
    case ImportSourceKind::restApi: return &restApi_;
    case ImportSourceKind::json: return &json_;
    case ImportSourceKind::googleSheets: return &googleSheets_;
    case ImportSourceKind::printReport: return &printReport_;
    default: return nullptr;
    }
}

QString ImportDataEditorModel::errorText() const {
    // A withheld source takes precedence over error_, and its message lists each refusal on a line
    // of its own.
    if (!withholdsSource())
        return error_;
    return QStringLiteral("Nothing was read from this task's source: the AI assistant proposed it, and its first run "
                          "will refuse it.\n- ") +
           readRefusals_.join(QStringLiteral("\n- ")) +
           QStringLiteral("\nChoose the source in Settings to make the task your own.");
}

// Does nothing without a path or while the source is withheld, so the file is not opened in that
// case and the present fields stay.
void ImportDataEditorModel::runFieldGuess() {
    if (!input_.path.isEmpty() && !withholdsSource())
        applyFieldGuess(guessCsvFields(input_.path, input_.delimiter, input_.ignoreRows, projectFolder_));
}

// Both members are replaced together: a failed guess empties the fields, and a successful one
// clears the earlier error.
void ImportDataEditorModel::applyFieldGuess(const CsvFieldGuess &guess) {
    delimitedFields_ = guess.fields;
    error_ = guess.error;
}

QString ImportDataEditorModel::currentTableName() const {
    if (const WizardState *state = wizard(input_.kind))
        return state->tableName;
    return input_.kind == ImportSourceKind::parquet ? parquetTableName_ : csvTableName_;
}

std::optional<QString> ImportDataEditorModel::currentJson() const {
    if (const WizardState *state = wizard(input_.kind))
        return state->json;
    return std::nullopt;
}

void ImportDataEditorModel::setKind(ImportSourceKind kind) {
    input_.kind = kind;
    // The state of the chosen kind is kept, so choosing the current kind again does not lose its
    // settings.
    for (ImportSourceKind other : {ImportSourceKind::excel, ImportSourceKind::restApi, ImportSourceKind::json,
                                   ImportSourceKind::googleSheets, ImportSourceKind::printReport})
        if (other != kind)
            *wizard(other) = WizardState();
    // Path and fields survive a switch between CSV and Parquet, which share them; the table names
    // are separate and are cleared one by one below.
    if (kind != ImportSourceKind::csv && kind != ImportSourceKind::parquet) {
        input_.path.clear();
        delimitedFields_.clear();
    }
    if (kind != ImportSourceKind::csv)
        csvTableName_.clear();
    if (kind != ImportSourceKind::parquet)
        parquetTableName_.clear();
}

// Returns a reference into the model, so a later setKind() or new result changes what the caller
// sees; copy it to keep it.
const FieldList &ImportDataEditorModel::fields() const {
    if (const WizardState *state = wizard(input_.kind))
        return state->fields;
    return delimitedFields_;
}

QString ImportDataEditorModel::infoLine() const {
    // Dereferences wizard(kind) unchecked, so it may be called only for kinds that have a
    // WizardState. Excel with the table Sales reads "Excel configured (table: Sales). Use Settings
    // to change."; a dash stands for an empty name, and the hint is shown without JSON.
    const auto configured = [this](ImportSourceKind kind, const char *what, const char *hint) {
        const WizardState *state = wizard(kind);
        if (state->json && !state->json->trimmed().isEmpty())
            return QString::fromUtf8(what) + QStringLiteral(" configured (table: ") +
                   (state->tableName.isEmpty() ? QStringLiteral("\u2014") : state->tableName) +
                   QStringLiteral("). Use Settings to change.");
        return QString::fromUtf8(hint);
    };
    switch (input_.kind) {
    case ImportSourceKind::csv:
        return input_.path.isEmpty() ? QStringLiteral("No file chosen. Click Settings to set file and delimiter.")
                                     : input_.path;
    case ImportSourceKind::parquet:
        return input_.path.isEmpty() ? QStringLiteral("No file chosen. Click Settings to select a Parquet file.")
                                     : input_.path;
    case ImportSourceKind::printReport: return QStringLiteral("Use Settings to open the Print Report import wizard.");
    case ImportSourceKind::excel:
        return configured(input_.kind, "Excel", "Use Settings to open the Excel import wizard and click Save.");
    case ImportSourceKind::restApi:
        return configured(input_.kind, "REST API",
                          "Use Settings to configure the REST API import wizard and click Save.");
    case ImportSourceKind::json:
        return configured(input_.kind, "JSON", "Use Settings to open the JSON import wizard and click Save.");
    case ImportSourceKind::googleSheets:
        return configured(input_.kind, "Google Sheets",
                          "Use Settings to open the Google Sheets import wizard and click Save.");
    }
    return {};
}

QString ImportDataEditorModel::tableNameLine() const {
    // The last branch makes the whole expression a temporary, which the const reference keeps
    // alive to the end of the method. Wizard kinds get an empty line here, as infoLine() handles
    // their table names.
    const QString &name = input_.kind == ImportSourceKind::csv       ? csvTableName_
                          : input_.kind == ImportSourceKind::parquet ? parquetTableName_
                                                                     : QString();
    if (name.isEmpty())
        return {};
    return QStringLiteral("Table name: ") + name + QStringLiteral(" (set in Settings)");
}

void ImportDataEditorModel::setDelimitedResult(const QString &path, const QString &delimiter, int ignoreRows,
                                               const QString &tableName, const FieldList &fields) {
    input_.path = path;
    // A source chosen by the user lifts the refusals, so errorText() no longer lists them.
    readRefusals_.clear();
    // The kind must already be set to CSV or Parquet, because the else branch takes any other kind
    // for Parquet. An invalid delimiter leaves the previous one in place, and a negative row count
    // becomes 0.
    if (input_.kind == ImportSourceKind::csv) {
        if (isValidCsvDelimiter(delimiter))
            input_.delimiter = delimiter;
        input_.ignoreRows = std::max(ignoreRows, 0);
        csvTableName_ = tableName;
    } else {
        parquetTableName_ = tableName;
    }
    delimitedFields_ = fields;
}

void ImportDataEditorModel::setWizardResult(ImportSourceKind kind, const QString &json, const QString &tableName,
                                            const FieldList &fields) {
    readRefusals_.clear();
    // Stores the result under the given kind without making it current; input_.kind changes only
    // through setKind(). For CSV and Parquet there is no state to write.
    if (WizardState *state = wizard(kind))
        *state = {json, fields, tableName};
}

bool ImportDataEditorModel::canSave() const {
    if (title_.trimmed().isEmpty())
        return false;
    // Wizard kinds need non-blank JSON, the other two a path. A table name is not required.
    if (const WizardState *state = wizard(input_.kind))
        return state->json && !state->json->trimmed().isEmpty();
    return !input_.path.isEmpty();
}

TaskEditResult ImportDataEditorModel::saveResult() const {
    TaskEditResult result;
    result.title = title_;
    result.configuration = encodeImportDataInputState(input_);
    result.fields = fields();
    ImportDataSaveValues &values = result.import;
    // Only the values of the current kind are filled in; the rest of result.import keeps its
    // defaults. canSave() is not consulted here, so callers have to ask it first.
    switch (input_.kind) {
    case ImportSourceKind::excel:
        values.excelImportJson = excel_.json;
        values.excelOutputTableName = excel_.tableName;
        break;
    case ImportSourceKind::restApi:
        values.restApiImportJson = restApi_.json;
        values.restApiOutputTableName = restApi_.tableName;
        break;
    case ImportSourceKind::json:
        values.jsonImportJson = json_.json;
        values.jsonOutputTableName = json_.tableName;
        break;
    case ImportSourceKind::googleSheets:
        values.googleSheetsImportJson = googleSheets_.json;
        values.googleSheetsOutputTableName = googleSheets_.tableName;
        break;
    case ImportSourceKind::printReport:
        values.printReportJson = printReport_.json;
        values.printOutputTableName = printReport_.tableName;
        break;
    case ImportSourceKind::csv: values.csvOutputTableName = csvTableName_; break;
    // Parquet has no output name of its own in the save values and shares the CSV one; the
    // configuration text tells the two kinds apart.
    case ImportSourceKind::parquet: values.csvOutputTableName = parquetTableName_; break;
    }
    return result;
}

} // namespace kto
