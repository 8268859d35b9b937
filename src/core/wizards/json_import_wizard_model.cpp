#include "wizards/json_import_wizard_model.h"

#include "text/text_file_encoding.h"

#include <QFile>
#include <QFileInfo>
#include <stdexcept>

namespace kto {

namespace {

QString baseNameWithoutExtension(const QString &path) {
    return QFileInfo(QString(path).replace(QLatin1Char('\\'), QLatin1Char('/'))).completeBaseName();
}

} // namespace

QString suggestJsonImportTableName(const QString &filePath, int pathOptionCount, const QStringList &segments) {
    QString base = sanitizeJsonImportTableNameToken(baseNameWithoutExtension(filePath));
    if (pathOptionCount <= 1)
        return base;
    return joinTableNameSuffix(base, segments, QStringLiteral("root"), true);
}

JsonTabularParseResult parseJsonPreview(const QByteArray &utf8, const QStringList &recordsPath, int previewMaxRows) {
    return JsonTabularParser::parseDocument(std::string_view(utf8.constData(), size_t(utf8.size())), recordsPath,
                                            previewMaxRows);
}

JsonFileRead readJsonFileForPreview(const QString &path, const QStringList &recordsPath, int previewMaxRows) {
    if (!QFileInfo(path).isFile())
        throw std::runtime_error("File not found.");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(file.errorString().toStdString());
    JsonFileRead read;
    read.utf8 = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw std::runtime_error(file.errorString().toStdString());
    read.utf8 = textFileBytesToUtf8(read.utf8);
    read.prettyText = JsonTabularParser::prettyPrintBytesForPreview(
        std::string_view(read.utf8.constData(), size_t(read.utf8.size())));
    read.parse = parseJsonPreview(read.utf8, recordsPath, previewMaxRows);
    return read;
}

JsonImportWizardModel::JsonImportWizardModel(JsonImportScreenMode mode, const QString &initialConfigJson,
                                             const QString &initialFilePath)
    : mode_(mode) {
    if (!initialConfigJson.trimmed().isEmpty()) {
        openedWithConfigText_ = true;
        try {
            pending_ = JsonImportConfig::fromJsonString(initialConfigJson);
            tableName_ = pending_->tableName;
            startPath_ = pending_->filePath;
        } catch (const std::exception &) {
            pending_.reset(); // an unreadable configuration opens an empty wizard
        }
    }
    if (!pending_ && !initialFilePath.trimmed().isEmpty())
        startPath_ = initialFilePath.trimmed();
}

void JsonImportWizardModel::beginLoad(const QString &path) {
    loading_ = true;
    filePath_ = path;
    error_.reset();
    fileMissing_ = false;
}

QStringList JsonImportWizardModel::recordsPathForLoad() const {
    if (pending_ && !pending_->recordsPath.isEmpty())
        return pending_->recordsPath;
    return parse_.recordsPath();
}

void JsonImportWizardModel::loadSucceeded(const JsonFileRead &read) {
    raw_ = read.utf8;
    pretty_ = read.prettyText;
    applyParse(read.parse);
    if (pending_) {
        // Settings go by position onto whatever the new file holds.
        parse_.columns().applyColumnTypesFromConfig(pending_->columns);
        pending_.reset();
    }
    loading_ = false;
}

void JsonImportWizardModel::loadFailed(const QString &error, bool missing) {
    error_ = error;
    fileMissing_ = missing;
    parse_.clear();
    loading_ = false;
}

void JsonImportWizardModel::chooseRecordsPath(int index) {
    if (index >= 0 && index < parse_.pathOptions().size())
        parse_.setRecordsPath(parse_.pathOptions().at(index).segments);
}

void JsonImportWizardModel::applyParse(const JsonTabularParseResult &result) {
    if (!parse_.apply(result)) {
        error_ = parse_.parseError();
        return;
    }
    error_.reset();
    suggestTableName();
}

void JsonImportWizardModel::suggestTableName() {
    if (openedWithConfigText_ || !filePath_ || filePath_->trimmed().isEmpty())
        return;
    const QString suggestion =
        suggestJsonImportTableName(filePath_->trimmed(), int(parse_.pathOptions().size()), parse_.recordsPath());
    if (!suggestion.isEmpty())
        tableName_ = suggestion;
}

std::optional<JsonImportConfig> JsonImportWizardModel::tryBuildConfig() const {
    if (!filePath_ || filePath_->trimmed().isEmpty() || tableName_.trimmed().isEmpty() ||
        parse_.columns().resolvedColumnNames().isEmpty())
        return std::nullopt;
    JsonImportConfig config;
    config.filePath = *filePath_;
    config.recordsPath = parse_.recordsPath();
    config.tableName = tableName_.trimmed();
    config.sourceKeys = parse_.columns().sourceKeysForConfig();
    config.columns = parse_.columns().columnListsForConfig();
    return config;
}

bool JsonImportWizardModel::canSubmit(bool importing) const {
    if (importing || !tryBuildConfig())
        return false;
    if (mode_ == JsonImportScreenMode::visualFlowTaskOnly)
        return true;
    return !error_ && parse_.hasPreviewRows();
}

std::optional<QString> JsonImportWizardModel::submitRefusal() const {
    const std::optional<JsonImportConfig> config = tryBuildConfig();
    if (!config)
        return QStringLiteral("Choose a JSON file with tabular data and set a table name.");
    if (JsonImportParseState::allColumnsIgnored(config->columns))
        return JsonImportParseState::allIgnoredMessage();
    return std::nullopt;
}

JsonImportWizardSaveResult JsonImportWizardModel::saveResult() const {
    const JsonImportConfig config = tryBuildConfig().value_or(JsonImportConfig{});
    return {config.toJsonString(), config.tableName, JsonImportColumnState::aclFieldsForConfig(config.columns)};
}

QString JsonImportWizardModel::missingTitle() const {
    return error_.value_or(QStringLiteral("Could not open JSON file"));
}

QString JsonImportWizardModel::missingPath() const {
    if (filePath_)
        return *filePath_;
    return pending_ ? pending_->filePath : QString();
}

QList<std::pair<QString, QString>> JsonImportWizardModel::missingDetails() const {
    const QString table =
        pending_ && !pending_->tableName.trimmed().isEmpty() ? pending_->tableName : tableName_.trimmed();
    QList<std::pair<QString, QString>> details{{QStringLiteral("Output table"), table}};
    if (pending_ && !pending_->recordsPath.isEmpty())
        details.append({QStringLiteral("Records path"), pending_->recordsPath.join(QStringLiteral(" / "))});
    return details;
}

QList<std::pair<QString, QString>> JsonImportWizardModel::expectedFields() const {
    QList<std::pair<QString, QString>> fields;
    if (!pending_)
        return fields;
    const ImportColumnLists &lists = pending_->columns;
    for (qsizetype i = 0; i < lists.columnNames.size(); ++i)
        fields.append({lists.columnNames[i], lists.columnTypes.value(i, QStringLiteral("string"))});
    return fields;
}

QString JsonImportWizardModel::missingHint() const {
    if (!pending_ || pending_->columns.columnNames.isEmpty())
        return {};
    return QStringLiteral(
        "Choose a replacement JSON file. Saved record path and field types will be reapplied when possible.");
}

} // namespace kto
