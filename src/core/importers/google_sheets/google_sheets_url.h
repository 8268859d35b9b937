#pragma once

#include <QString>
#include <optional>

namespace kto {

// Where the sheets service answers: the document host serves sheet pages and CSV downloads, the
// file-storage host may appear in a pasted link. Settings rather than constants, scheme and port
// included, so another deployment (or a test's loopback server) can stand in for the service.
struct GoogleSheetsEndpoints {
    QString documentBase = QStringLiteral("https://docs.google.com"); // scheme, host and optional port
    QString fileStorageHost = QStringLiteral("drive.google.com");
    int timeoutMs = 60'000; // each request must finish within this time

    QString documentHost() const;
    // The settings' endpoints, read once (defaults where the settings name none), or those set last.
    static GoogleSheetsEndpoints current();
    static void setCurrent(const GoogleSheetsEndpoints &endpoints);
};

struct GoogleSpreadsheetRef {
    QString spreadsheetId;
    std::optional<QString> gid; // digits only
    bool operator==(const GoogleSpreadsheetRef &) const = default;
};

// A pasted sheet link: its host must be one of the service's (any letter case; the document host's port
// too), its path holds "/spreadsheets/d/<id>"; the tab id comes from "gid=<digits>" in the fragment, else
// from a "gid" query value made of digits only.
std::optional<GoogleSpreadsheetRef>
tryParseGoogleSpreadsheetUrl(const QString &text,
                             const GoogleSheetsEndpoints &endpoints = GoogleSheetsEndpoints::current());

// Whether a text is usable as a spreadsheet id (letters, digits, "-", "_") and as a tab id (digits).
bool isGoogleSpreadsheetId(const QString &text);
bool isGoogleSheetGid(const QString &text);

QString buildGoogleSheetCsvExportUrl(const QString &spreadsheetId, const QString &gid,
                                     const GoogleSheetsEndpoints &endpoints = GoogleSheetsEndpoints::current());
QString buildGoogleSheetGvizCsvUrl(const QString &spreadsheetId, const QString &sheetName,
                                   const GoogleSheetsEndpoints &endpoints = GoogleSheetsEndpoints::current());
QString buildGoogleSheetEditUrl(const QString &spreadsheetId,
                                const GoogleSheetsEndpoints &endpoints = GoogleSheetsEndpoints::current());

} // namespace kto
