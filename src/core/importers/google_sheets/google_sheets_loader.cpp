#include "importers/google_sheets/google_sheets_loader.h"

#include "engine/duckdb_exception.h"
#include "importers/import_text_rows.h"
#include "importers/import_kto_commands.h"
#include "platform/console.h"
#include "project/duckdb_manager.h"
#include "project/sql_logger.h"
#include "project/table_metadata_registry.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <stdexcept>

namespace kto {

namespace {

const char *const kUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36";
const QString kAccessMessage =
    QStringLiteral("Could not access this Google Sheet. Share it as \"Anyone with the link\" (Viewer) and try again.");

[[noreturn]] void fail(const QString &message) { throw std::runtime_error(message.toStdString()); }

QString decodeHtmlEntities(QString text) {
    return text.replace(QStringLiteral("&amp;"), QStringLiteral("&"))
        .replace(QStringLiteral("&lt;"), QStringLiteral("<"))
        .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
        .replace(QStringLiteral("&quot;"), QStringLiteral("\""))
        .replace(QStringLiteral("&#39;"), QStringLiteral("'"));
}

QString unescapeJson(QString text) {
    return text.replace(QStringLiteral("\\\""), QStringLiteral("\""))
        .replace(QStringLiteral("\\n"), QStringLiteral("\n"))
        .replace(QStringLiteral("\\t"), QStringLiteral("\t"))
        .replace(QStringLiteral("\\u0026"), QStringLiteral("&"));
}

QString decodeBody(const QByteArray &bytes) {
    if (bytes.isEmpty())
        return {};
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    return QString::fromLatin1(bytes);
}

QList<GoogleSheetTab> tabsFromBootstrap(const QString &html) {
    // Lazy, so that a name ends at its own closing quote rather than at the last one on the page.
    static const QRegularExpression pattern(
        QStringLiteral(R"re(\[(\d+),0,\\"(\d+)\\",\[\{\\"1\\":\[\[0,0,\\"((?:\\.|[^"\\])*?)\\"\])re"));
    struct Match {
        qint64 position;
        QString gid, name;
    };
    QList<Match> matches;
    for (auto it = pattern.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        matches.append({m.captured(1).toLongLong(), m.captured(2), m.captured(3)});
    }
    std::stable_sort(matches.begin(), matches.end(),
                     [](const Match &a, const Match &b) { return a.position < b.position; });
    QList<GoogleSheetTab> tabs;
    QStringList taken;
    for (const Match &m : matches) {
        if (taken.contains(m.gid))
            continue;
        const QString name = unescapeJson(m.name);
        if (name.isEmpty())
            continue;
        taken.append(m.gid);
        tabs.append({name, m.gid});
    }
    return tabs;
}

QList<GoogleSheetTab> tabsFromCaptions(const QString &html) {
    static const QRegularExpression pattern(
        QStringLiteral(R"re(<div class="goog-inline-block docs-sheet-tab-caption">([^<]+)</div>)re"));
    QList<GoogleSheetTab> tabs;
    QStringList seen;
    for (auto it = pattern.globalMatch(html); it.hasNext();) {
        const QString name = decodeHtmlEntities(it.next().captured(1).trimmed());
        if (!name.isEmpty() && !seen.contains(name)) {
            seen.append(name);
            tabs.append({name, QString()});
        }
    }
    return tabs;
}

} // namespace

QStringList GoogleSheetsWorkbookData::sheetNames() const {
    QStringList names;
    for (const GoogleSheetTab &tab : tabs)
        names.append(tab.name);
    return names;
}

std::optional<QString> GoogleSheetsWorkbookData::gidForSheet(const QString &name) const {
    for (const GoogleSheetTab &tab : tabs)
        if (tab.name == name)
            return tab.gid;
    return std::nullopt;
}

namespace {

constexpr int kMaxRedirects = 5;

// Where a redirect pointed, without its user info, path or query.
QString shownAddress(const QUrl &url) {
    return url.toString(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment);
}

// A redirect hop is followed to the document host itself, or to another host over https (or over the
// document host's own scheme when that is plain http, as a local test service is), without user info.
bool redirectAllowed(const QUrl &next, const QUrl &documentBase) {
    if (!next.isValid() || !next.userInfo().isEmpty())
        return false;
    const QString scheme = next.scheme().toLower();
    if (scheme != QLatin1String("https") && scheme != documentBase.scheme().toLower())
        return false;
    return scheme == QLatin1String("https") || scheme == QLatin1String("http");
}

} // namespace

GoogleSheetsLoader::Response GoogleSheetsLoader::get(const QString &address) const {
    // The service answers an export with a redirect to its file host. Hops are followed here, one request
    // each, so every one is checked: at most a few, never to a weaker scheme than the document host's (https
    // in use), never with credentials in the address; and no request carries cookies, so nothing of one
    // host reaches another. One deadline covers the whole chain.
    const QUrl allowed(endpoints_.documentBase.trimmed());
    QElapsedTimer clock;
    clock.start();
    QUrl current(address);
    for (int hops = 0;; ++hops) {
        const qint64 left = std::max<qint64>(1, endpoints_.timeoutMs - clock.elapsed());
        Response response = getOnce(current, static_cast<int>(left));
        if (!response.redirect)
            return response;
        const QUrl next = current.resolved(*response.redirect);
        if (!redirectAllowed(next, allowed))
            fail(QStringLiteral("Google Sheets request failed: the service redirected to an address that is not "
                                "followed (") +
                 shownAddress(next) + QStringLiteral("): only secure addresses without credentials are."));
        if (hops >= kMaxRedirects)
            fail(QStringLiteral("Google Sheets request failed: the service's redirects did not lead to the sheet "
                                "within %1 hops.")
                     .arg(kMaxRedirects));
        current = next;
    }
}

GoogleSheetsLoader::Response GoogleSheetsLoader::getOnce(const QUrl &url, int timeoutMs) const {
    QNetworkRequest request(url);
    request.setRawHeader("User-Agent", kUserAgent);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    QNetworkAccessManager network;
    QNetworkReply *reply = network.get(request);
    QEventLoop loop;
    bool timedOut = false, stopped = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        reply->abort();
    });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (shouldStop_ && shouldStop_()) {
            stopped = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    deadline.start(timeoutMs);
    poll.start(100);
    if (!reply->isFinished())
        loop.exec();
    deadline.stop();
    poll.stop();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    Response response;
    response.body = reply->isOpen() ? reply->readAll() : QByteArray();
    const QString errorText = reply->errorString();
    const int code = status.toInt();
    if (code >= 300 && code < 400 && reply->hasRawHeader("Location"))
        response.redirect = QUrl(QString::fromUtf8(reply->rawHeader("Location")));
    reply->deleteLater();
    if (stopped)
        throw DuckDbException(QStringLiteral("Query cancelled by user."), true);
    if (timedOut)
        fail(QStringLiteral("Google Sheets request failed: no answer within %1 seconds.")
                 .arg(endpoints_.timeoutMs / 1000.0));
    if (!status.isValid())
        fail(QStringLiteral("Google Sheets request failed: ") + errorText);
    response.status = code;
    return response;
}

TextGrid GoogleSheetsLoader::parseExportedCsv(const QString &source, int maxRows) {
    TextGrid rows;
    if (source.trimmed().isEmpty())
        return rows;
    QString text = source;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList row;
    QString cell;
    bool quoted = false, rowHasContent = false;
    const auto endCell = [&] {
        row.append(cell);
        cell.clear();
    };
    const auto endRow = [&] {
        endCell();
        rows.append(row);
        row.clear();
        rowHasContent = false;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
                    cell.append(c);
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                cell.append(c);
            }
            continue;
        }
        if (c == QLatin1Char('"')) {
            quoted = true;
            rowHasContent = true;
        } else if (c == QLatin1Char(',')) {
            endCell();
            rowHasContent = true;
        } else if (c == QLatin1Char('\n')) {
            endRow();
            if (maxRows >= 0 && rows.size() >= maxRows)
                return rows;
        } else {
            cell.append(c);
            rowHasContent = true;
        }
    }
    if (rowHasContent || !cell.isEmpty() || !row.isEmpty())
        endRow();
    if (maxRows >= 0 && rows.size() > maxRows)
        rows = rows.mid(0, maxRows);
    return rows;
}

std::optional<QString> GoogleSheetsLoader::parseSpreadsheetTitleFromHtml(const QString &html) {
    static const QRegularExpression og(QStringLiteral(R"re(<meta\s+property="og:title"\s+content="([^"]*)")re"),
                                       QRegularExpression::CaseInsensitiveOption);
    if (const QRegularExpressionMatch m = og.match(html); m.hasMatch()) {
        const QString title = decodeHtmlEntities(m.captured(1).trimmed());
        if (!title.isEmpty())
            return title;
    }
    static const QRegularExpression titleTag(QStringLiteral("<title>([^<]*)</title>"),
                                             QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression suffix(QStringLiteral("\\s*-\\s*Google Sheets\\s*$"),
                                           QRegularExpression::CaseInsensitiveOption);
    if (const QRegularExpressionMatch m = titleTag.match(html); m.hasMatch()) {
        QString title = decodeHtmlEntities(m.captured(1).trimmed());
        title = title.replace(suffix, QString()).trimmed();
        if (!title.isEmpty())
            return title;
    }
    return std::nullopt;
}

QList<GoogleSheetTab> GoogleSheetsLoader::parseTabsFromHtml(const QString &html) {
    QList<GoogleSheetTab> tabs = tabsFromBootstrap(html);
    return tabs.isEmpty() ? tabsFromCaptions(html) : tabs;
}

TextGrid GoogleSheetsLoader::loadSheetRows(const QString &gid, const QString &sheetName, const QString &spreadsheetId,
                                           int maxRows) {
    if (!isGoogleSpreadsheetId(spreadsheetId))
        fail(QStringLiteral("The spreadsheet id may hold only letters, digits, \"-\" and \"_\"."));
    if (!gid.isEmpty() && !isGoogleSheetGid(gid))
        fail(QStringLiteral("The sheet tab id (gid) must be digits only."));
    QStringList candidates;
    if (!gid.isEmpty())
        candidates.append(buildGoogleSheetCsvExportUrl(spreadsheetId, gid, endpoints_));
    if (!sheetName.trimmed().isEmpty())
        candidates.append(buildGoogleSheetGvizCsvUrl(spreadsheetId, sheetName, endpoints_));
    if (candidates.isEmpty())
        fail(QStringLiteral("No sheet tab selected."));
    std::string lastFailure;
    for (const QString &address : candidates) {
        try {
            const Response response = get(address);
            if (response.status == 200)
                return parseExportedCsv(decodeBody(response.body), maxRows);
            if (response.status == 401 || response.status == 403)
                fail(kAccessMessage);
            fail(QStringLiteral("Google Sheets request failed (HTTP %1). ").arg(response.status) + kAccessMessage);
        } catch (const DuckDbException &) {
            throw; // a cancel ends the load
        } catch (const std::runtime_error &error) {
            lastFailure = error.what();
        }
    }
    throw std::runtime_error(lastFailure);
}

GoogleSheetsWorkbookData GoogleSheetsLoader::loadFromUrl(const QString &text, const std::optional<QString> &preferred) {
    GoogleSheetsWorkbookData data;
    data.url = text.trimmed();
    const std::optional<GoogleSpreadsheetRef> ref = tryParseGoogleSpreadsheetUrl(data.url, endpoints_);
    if (!ref) {
        data.error = QStringLiteral("Paste a valid Google Sheets link (") + endpoints_.documentHost() +
                     QStringLiteral("/spreadsheets/d/...).");
        return data;
    }
    data.spreadsheetId = ref->spreadsheetId;
    try {
        std::optional<QString> title;
        QList<GoogleSheetTab> tabs;
        for (const QString &page : {QStringLiteral("/edit"), QStringLiteral("/view")}) {
            const Response response = get(buildGoogleSheetEditUrl(ref->spreadsheetId, endpoints_).chopped(5) + page);
            if (response.status == 404)
                fail(QStringLiteral("Spreadsheet not found. Check the link."));
            if (response.status == 401 || response.status == 403)
                fail(kAccessMessage);
            if (response.status != 200)
                continue;
            const QString html = decodeBody(response.body);
            tabs = parseTabsFromHtml(html);
            title = parseSpreadsheetTitleFromHtml(html);
            if (!tabs.isEmpty() || title)
                break;
        }
        if (tabs.isEmpty()) {
            const QString gid = ref->gid.value_or(QStringLiteral("0"));
            tabs.append({QStringLiteral("Sheet (") + gid + QLatin1Char(')'), gid});
        }
        const GoogleSheetTab *chosen = nullptr;
        for (const GoogleSheetTab &tab : tabs)
            if (preferred && tab.name == *preferred && !chosen)
                chosen = &tab;
        for (const GoogleSheetTab &tab : tabs)
            if (!chosen && ref->gid && tab.gid == *ref->gid)
                chosen = &tab;
        if (!chosen)
            chosen = &tabs.front();
        const TextGrid rows = loadSheetRows(chosen->gid, chosen->name, ref->spreadsheetId, 50);
        data.spreadsheetTitle = title;
        data.rowsBySheet.insert(chosen->name, rows);
        data.tabs = tabs;
    } catch (const std::exception &error) {
        data.tabs.clear();
        data.rowsBySheet.clear();
        data.error = QStringLiteral("Exception: ") + QString::fromUtf8(error.what());
    }
    return data;
}

qint64 importGoogleSheetsConfigToDuckDb(DuckDbManager &manager, const GoogleSheetsImportConfig &config,
                                        const QString &logSource, bool writeCommandLog,
                                        const std::optional<QString> &flowId, const std::function<bool()> &shouldStop,
                                        qint64 *unreadValues) {
    if (!manager.isOpen())
        fail(QStringLiteral("No Korvel project is currently open."));
    const qsizetype configured = config.columns.columnNames.size();
    bool anyKept = false;
    for (qsizetype i = 0; i < configured; ++i)
        anyKept = anyKept || config.columns.columnTypes.value(i, QStringLiteral("string")) != QLatin1String("ignore");
    GoogleSheetsLoader loader;
    loader.setShouldStop(shouldStop);
    // Downloaded before the transaction starts, so the project is not held while the service answers.
    const TextGrid grid = loader.loadSheetRows(config.sheetGid, config.sheetName, config.spreadsheetId);
    const int count = excelColumnCountForOptions(grid, config.ignoreFirstRows, config.useFirstRowAsHeader);
    if (count != configured)
        fail(QStringLiteral("Google Sheets import column mismatch for \"%1\": sheet has %2 columns after skip/header "
                            "options, wizard expects %3.")
                 .arg(config.tableName)
                 .arg(count)
                 .arg(configured));
    if (!anyKept)
        fail(QStringLiteral("Google Sheets import has no columns to import (all columns are Ignore)."));
    const TextGrid rows =
        excelDataRowsForImport(grid, config.ignoreFirstRows, config.useFirstRowAsHeader, int(configured));
    const qint64 loaded = loadTextRowsToDuckDb(
        manager, config.tableName, config.columns,
        [&](TextRowSink &sink, const std::atomic<bool> &) {
            for (const QStringList &row : rows)
                sink.row(row);
        },
        false, false, unreadValues);
    const QString command = buildImportGoogleSheetsSqlCommand(config);
    try {
        TableMetadataRegistry::recordCreation(manager, config.tableName, logSource, command,
                                              logSource == QLatin1String("Visual Flow") ? flowId : std::nullopt);
    } catch (const std::exception &error) {
        printLine(QStringLiteral("Warning: Failed to record Google Sheets import table metadata: ") +
                  QString::fromUtf8(error.what()));
    }
    if (writeCommandLog)
        if (SqlLogger *logger = manager.sqlLogger())
            logger->logGoogleSheetsImport(command, config.tableName, loaded, logSource);
    return loaded;
}

} // namespace kto
