#include "importers/google_sheets/google_sheets_url.h"

#include "model/settings/app_settings.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

namespace kto {

namespace {

QMutex &endpointsMutex() {
    static QMutex mutex;
    return mutex;
}

// The application settings may name other hosts ("googleSheetsDocumentBase" with scheme and optional
// port, "googleSheetsFileStorageHost") and another time-out ("googleSheetsTimeoutSeconds").
GoogleSheetsEndpoints fromSettingsFile() {
    GoogleSheetsEndpoints endpoints;
    QFile file(AppSettings::settingsFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return endpoints;
    const QJsonObject json = QJsonDocument::fromJson(file.readAll()).object();
    const QString documentBase = json.value(QStringLiteral("googleSheetsDocumentBase")).toString().trimmed();
    const QUrl parsed(documentBase);
    if (parsed.isValid() && !parsed.host().isEmpty() &&
        (parsed.scheme() == QLatin1String("https") || parsed.scheme() == QLatin1String("http")))
        endpoints.documentBase = documentBase;
    const QString fileHost = json.value(QStringLiteral("googleSheetsFileStorageHost")).toString().trimmed();
    if (!fileHost.isEmpty())
        endpoints.fileStorageHost = fileHost;
    const double seconds = json.value(QStringLiteral("googleSheetsTimeoutSeconds")).toDouble(0);
    if (seconds >= 1 && seconds <= 3600)
        endpoints.timeoutMs = int(seconds * 1000);
    return endpoints;
}

GoogleSheetsEndpoints &endpointsStore() {
    static GoogleSheetsEndpoints endpoints = fromSettingsFile();
    return endpoints;
}

QString base(const GoogleSheetsEndpoints &endpoints) {
    QString text = endpoints.documentBase.trimmed();
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return text;
}

} // namespace

QString GoogleSheetsEndpoints::documentHost() const { return QUrl(base(*this)).host().toLower(); }

GoogleSheetsEndpoints GoogleSheetsEndpoints::current() {
    QMutexLocker lock(&endpointsMutex());
    return endpointsStore();
}

void GoogleSheetsEndpoints::setCurrent(const GoogleSheetsEndpoints &endpoints) {
    QMutexLocker lock(&endpointsMutex());
    endpointsStore() = endpoints;
}

bool isGoogleSpreadsheetId(const QString &text) {
    static const QRegularExpression id(QStringLiteral("^[A-Za-z0-9_-]+$"));
    return id.match(text).hasMatch();
}

bool isGoogleSheetGid(const QString &text) {
    static const QRegularExpression digits(QStringLiteral("^\\d+$"));
    return digits.match(text).hasMatch() && text.size() <= 18;
}

std::optional<GoogleSpreadsheetRef> tryParseGoogleSpreadsheetUrl(const QString &text,
                                                                 const GoogleSheetsEndpoints &endpoints) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http"))
        return std::nullopt;
    const QString host = url.host().toLower();
    const QUrl document(base(endpoints));
    const bool onDocumentHost = !host.isEmpty() && host == document.host().toLower() && url.port() == document.port();
    const bool onFileHost =
        !host.isEmpty() && host == endpoints.fileStorageHost.trimmed().toLower() && url.port() == -1;
    if (!onDocumentHost && !onFileHost)
        return std::nullopt;
    static const QRegularExpression idPattern(QStringLiteral("/spreadsheets/d/([a-zA-Z0-9_-]+)"));
    const QRegularExpressionMatch idMatch = idPattern.match(url.path());
    if (!idMatch.hasMatch())
        return std::nullopt;
    GoogleSpreadsheetRef ref{idMatch.captured(1), std::nullopt};
    static const QRegularExpression fragmentGid(QStringLiteral("gid=(\\d+)"));
    const QRegularExpressionMatch fromFragment = fragmentGid.match(url.fragment());
    if (fromFragment.hasMatch()) {
        ref.gid = fromFragment.captured(1);
    } else {
        const QString query = QUrlQuery(url).queryItemValue(QStringLiteral("gid"));
        if (isGoogleSheetGid(query))
            ref.gid = query;
    }
    return ref;
}

QString buildGoogleSheetCsvExportUrl(const QString &spreadsheetId, const QString &gid,
                                     const GoogleSheetsEndpoints &endpoints) {
    return base(endpoints) + QStringLiteral("/spreadsheets/d/") + spreadsheetId +
           QStringLiteral("/export?format=csv&gid=") + gid;
}

QString buildGoogleSheetGvizCsvUrl(const QString &spreadsheetId, const QString &sheetName,
                                   const GoogleSheetsEndpoints &endpoints) {
    // Encoded as a URI component: letters, digits and - _ . ! ~ * ' ( ) stay.
    const QByteArray encoded = QUrl::toPercentEncoding(sheetName, "!~*'()");
    return base(endpoints) + QStringLiteral("/spreadsheets/d/") + spreadsheetId +
           QStringLiteral("/gviz/tq?tqx=out:csv&sheet=") + QString::fromLatin1(encoded);
}

QString buildGoogleSheetEditUrl(const QString &spreadsheetId, const GoogleSheetsEndpoints &endpoints) {
    return base(endpoints) + QStringLiteral("/spreadsheets/d/") + spreadsheetId + QStringLiteral("/edit");
}

} // namespace kto
