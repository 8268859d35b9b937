#pragma once

#include "importers/excel/excel_import_config.h"
#include "importers/google_sheets/google_sheets_import_config.h"
#include "importers/google_sheets/google_sheets_url.h"

#include <QHash>
#include <QUrl>
#include <functional>
#include <optional>

namespace kto {

class DuckDbManager;

struct GoogleSheetTab {
    QString name;
    QString gid; // digits; empty when the tab is known by its caption only
    bool operator==(const GoogleSheetTab &) const = default;
};

struct GoogleSheetsWorkbookData {
    QString url;
    QString spreadsheetId;
    std::optional<QString> spreadsheetTitle;
    QList<GoogleSheetTab> tabs;
    QHash<QString, TextGrid> rowsBySheet;
    QString error;

    QStringList sheetNames() const;
    std::optional<QString> gidForSheet(const QString &name) const;
    bool hasError() const { return !error.isEmpty(); }
};

// Reads link-shared sheets without signing in: the title and tabs scraped from the sheet's page, a tab's
// rows downloaded as CSV. Every request goes to the configured document host; its redirects are followed
// for a few hops to secure addresses only, with no cookies or credentials; each must finish within the
// configured time.
class GoogleSheetsLoader {
public:
    explicit GoogleSheetsLoader(GoogleSheetsEndpoints endpoints = GoogleSheetsEndpoints::current())
        : endpoints_(std::move(endpoints)) {}
    // Polled while a request waits; true aborts it as cancelled.
    void setShouldStop(std::function<bool()> shouldStop) { shouldStop_ = std::move(shouldStop); }

    // Never throws: a failure is the result's error.
    GoogleSheetsWorkbookData loadFromUrl(const QString &url, const std::optional<QString> &preferredSheetName = {});
    // All rows when `maxRows` is negative. Throws std::runtime_error with the user's message.
    TextGrid loadSheetRows(const QString &gid, const QString &sheetName, const QString &spreadsheetId,
                           int maxRows = -1);

    static TextGrid parseExportedCsv(const QString &text, int maxRows = -1);
    static std::optional<QString> parseSpreadsheetTitleFromHtml(const QString &html);
    static QList<GoogleSheetTab> parseTabsFromHtml(const QString &html);

private:
    struct Response {
        int status = 0;
        QByteArray body;
        std::optional<QUrl> redirect; // the Location of a redirect answer, as the service wrote it
    };
    // Follows the service's redirects, checking each hop.
    Response get(const QString &url) const;
    Response getOnce(const QUrl &url, int timeoutMs) const;

    GoogleSheetsEndpoints endpoints_;
    std::function<bool()> shouldStop_;
};

// Replays a saved import: every row of the configured tab, the row rules of the workbook import, then the
// one transactional text-row load (a failure leaves an older table as it was); the table metadata and,
// when asked, the command-log row follow. Throws std::runtime_error with the user's message. `unreadValues`,
// when given, receives how many non-blank values did not convert to their column's type and were left empty.
qint64 importGoogleSheetsConfigToDuckDb(DuckDbManager &manager, const GoogleSheetsImportConfig &config,
                                        const QString &logSource = QStringLiteral("google_sheets_import"),
                                        bool writeCommandLog = true,
                                        const std::optional<QString> &flowId = std::nullopt,
                                        const std::function<bool()> &shouldStop = {}, qint64 *unreadValues = nullptr);

} // namespace kto
