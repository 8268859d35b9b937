#pragma once

#include "importers/rest_api/rest_api_import_config.h"
#include "model/task/acl_field.h"
#include "wizards/json_import_parse_state.h"

#include <optional>

namespace kto {

enum class RestApiImportScreenMode { directToDatabase, visualFlowTaskOnly };

struct RestApiImportResult {
    QString tableName;
    qint64 rowCount = 0;
    qint64 unreadValues = 0; // non-blank values that did not read in their column's type, left empty
};

struct RestApiImportWizardSaveResult {
    QString configJson;
    QString tableName;
    QList<AclField> fields;
};

// The URL's host with "." as "_" ("rest_api" when the text is no URL), then the records path's tokens.
QString suggestRestApiImportTableName(const QStringList &segments, const QString &urlText);

// The state of the REST API import page: the request (address, authentication, header name, saved
// secret), the last answer and its parse, the column choices, and what an import or a save hands on.
// The fetch itself happens outside (off the UI thread); its outcome comes back here.
class RestApiImportWizardModel {
public:
    static constexpr int kPreviewMaxRows = 50;

    // A saved configuration (flow-task mode) restores the request and the stored columns without rows;
    // a text that cannot be read is ignored, keeping what was restored before the failure.
    RestApiImportWizardModel(RestApiImportScreenMode mode, const QString &initialConfigJson);

    RestApiImportScreenMode mode() const { return mode_; }

    QString url;
    QString headerName = QStringLiteral("X-API-Key");
    QString tableName;
    RestApiAuthMode authMode = RestApiAuthMode::none;
    std::optional<QString> secretName;

    // The request of a preview: a placeholder column, no records path; none for a blank address.
    std::optional<RestApiImportConfig> previewFetchConfig() const;
    // Why a fetch must not start although an address is given; none when it may.
    static QString noProjectForSecretsMessage();

    void beginFetch();
    // The answer, its preview text and its parse with the records path held when the fetch began.
    void fetchSucceeded(const QString &body, const QString &prettyText, const JsonTabularParseResult &parse);
    void fetchFailed(const QString &displayText);
    bool fetching() const { return fetching_; }
    const std::optional<QString> &fetchError() const { return fetchError_; }
    const QString &rawResponse() const { return raw_; }
    const QString &previewText() const { return pretty_; }

    // The records path the user picked; the caller parses the held answer again with it, without a new
    // request (nothing to parse while no answer is held).
    void chooseRecordsPath(int index);
    bool hasResponse() const { return !raw_.trimmed().isEmpty(); }
    void applyParse(const JsonTabularParseResult &result);

    JsonImportParseState &parse() { return parse_; }
    const JsonImportParseState &parse() const { return parse_; }
    JsonImportColumnState &columns() { return parse_.columns(); }
    const JsonImportColumnState &columns() const { return parse_.columns(); }

    std::optional<RestApiImportConfig> tryBuildConfig() const;
    bool canSubmit(bool importing) const;
    std::optional<QString> submitRefusal() const;
    RestApiImportWizardSaveResult saveResult() const; // only when submitRefusal() is none

private:
    void restore(const QString &json);
    // The address, authentication, header name and secret as the request uses them.
    RestApiImportConfig requestConfig() const;
    bool needsSecret() const;

    RestApiImportScreenMode mode_;
    bool editingSavedConfig_ = false;
    bool fetching_ = false;
    std::optional<QString> fetchError_;
    QString raw_;
    QString pretty_;
    JsonImportParseState parse_{JsonImportColumnState::FormatRule::heldEntry};
};

} // namespace kto
