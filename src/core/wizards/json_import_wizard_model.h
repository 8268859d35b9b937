#pragma once

#include "importers/json/json_import_config.h"
#include "model/task/acl_field.h"
#include "wizards/json_import_parse_state.h"

#include <QByteArray>
#include <optional>

namespace kto {

enum class JsonImportScreenMode { directToDatabase, visualFlowTaskOnly };

struct JsonImportResult {
    QString tableName;
    qint64 rowCount = 0;
    qint64 unreadValues = 0; // non-blank values that did not read in their column's type, left empty
};

struct JsonImportWizardSaveResult {
    QString configJson;
    QString tableName;
    QList<AclField> fields;
};

// The file's base name without its extension as a table token; with several record paths, the chosen
// path's segments ("root" for the root) are added.
QString suggestJsonImportTableName(const QString &filePath, int pathOptionCount, const QStringList &segments);

// A file read for the JSON wizard: its text as UTF-8 (decoded as detectTextFileEncoding tells when it is no
// UTF-8), the preview text and the parse of the records path asked for.
struct JsonFileRead {
    QByteArray utf8;
    QString prettyText;
    JsonTabularParseResult parse;
};
// Throws std::runtime_error("File not found.") for a missing file and the reader's text for others.
JsonFileRead readJsonFileForPreview(const QString &path, const QStringList &recordsPath, int previewMaxRows);
JsonTabularParseResult parseJsonPreview(const QByteArray &utf8, const QStringList &recordsPath, int previewMaxRows);

// The state of the JSON file import wizard: the file, its preview text, the record paths and columns of
// the last parse, the saved configuration waiting for its file, and what an import or a save hands on.
// Reading and parsing happen outside (off the UI thread); the results come back through loadSucceeded.
class JsonImportWizardModel {
public:
    static constexpr int kPreviewMaxRows = 100;

    // A configuration text that cannot be read leaves the wizard empty (and never suggests a name).
    JsonImportWizardModel(JsonImportScreenMode mode, const QString &initialConfigJson, const QString &initialFilePath);

    JsonImportScreenMode mode() const { return mode_; }
    // The file to load once the screen is shown: the configuration's, else the initial path.
    const std::optional<QString> &startPath() const { return startPath_; }
    const std::optional<JsonImportConfig> &pendingConfig() const { return pending_; }

    const QString &tableName() const { return tableName_; }
    void setTableName(const QString &name) { tableName_ = name; }

    void beginLoad(const QString &path);
    // The records path a load parses with: the waiting configuration's, else the one chosen last.
    QStringList recordsPathForLoad() const;
    void loadSucceeded(const JsonFileRead &read);
    // `missing`: the file is not there (the missing-file panel shows).
    void loadFailed(const QString &error, bool missing);
    bool loading() const { return loading_; }
    const std::optional<QString> &filePath() const { return filePath_; }
    const std::optional<QString> &error() const { return error_; }
    bool fileMissing() const { return fileMissing_; }
    const QByteArray &rawUtf8() const { return raw_; }
    const QString &prettyText() const { return pretty_; }

    // The records path the user picked; the caller re-parses the held text with it.
    void chooseRecordsPath(int index);
    void applyParse(const JsonTabularParseResult &result);

    JsonImportParseState &parse() { return parse_; }
    const JsonImportParseState &parse() const { return parse_; }
    JsonImportColumnState &columns() { return parse_.columns(); }
    const JsonImportColumnState &columns() const { return parse_.columns(); }

    std::optional<JsonImportConfig> tryBuildConfig() const;
    bool canSubmit(bool importing) const;
    // Why the primary button does nothing, when it does not.
    std::optional<QString> submitRefusal() const;
    JsonImportWizardSaveResult saveResult() const; // only when submitRefusal() is none

    // What the missing-file panel shows.
    QString missingTitle() const;
    QString missingPath() const;
    QList<std::pair<QString, QString>> missingDetails() const;
    QList<std::pair<QString, QString>> expectedFields() const; // name, type key
    QString missingHint() const;

private:
    void suggestTableName();

    JsonImportScreenMode mode_;
    bool openedWithConfigText_ = false;
    std::optional<QString> startPath_;
    std::optional<JsonImportConfig> pending_;
    QString tableName_;
    std::optional<QString> filePath_;
    QByteArray raw_;
    QString pretty_;
    bool loading_ = false;
    std::optional<QString> error_;
    bool fileMissing_ = false;
    JsonImportParseState parse_{JsonImportColumnState::FormatRule::followType};
};

} // namespace kto
