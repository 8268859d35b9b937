/*
 * Checks the way from a spreadsheet link to a filled table: parsing links, CSV text and page
 * markup, then loading over HTTP, then importing through the registry. The HTTP tests talk to
 * servers on loopback ports, which answer on threads of their own and note requested paths under a
 * mutex. Loader tests hand the endpoints to the loader's constructor, while import tests pass just
 * a manager and a request, so EndpointsScope installs the endpoints as the current ones for the
 * length of a test. Handlers must be registered before the request that needs them, since httplib
 * answers an unknown path with 404.
 */
#include "../project/project_fixture.h"
#include "importers/google_sheets/google_sheets_loader.h"
#include "importers/importer_registry.h"
#include "support/failure_of.h"

#include <httplib.h>
#include <mutex>
#include <thread>

using namespace kto;
using kto::testing::ProjectFixture;

namespace {

// A loopback stand-in for the sheets service, recording the paths it was asked for.
class SheetsServer {
public:
    // Binding comes first so that the port is known before the thread starts; listen_after_bind
    // then blocks in that thread.
    SheetsServer() {
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        // A stop() that comes before the server runs could be missed, and the join in the
        // destructor would then wait for ever.
        while (!server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~SheetsServer() {
        // Stopping makes listen_after_bind return, which lets the thread end. The join has to come
        // before the members go, because handlers use the mutex and the paths, and destroying a
        // joinable std::thread ends the program.
        server.stop();
        thread.join();
    }
    // Wraps the handler so that a request is noted before it is answered. The handler is captured
    // by value because the server keeps it beyond this call. Of the query only gid is noted: a
    // request for /x?format=csv&gid=7 is kept as /x?gid=7.
    template <typename Handler>
    void on(const std::string &path, Handler handler) {
        server.Get(path, [this, handler](const httplib::Request &request, httplib::Response &response) {
            {
                // The inner block frees the mutex before the handler runs, so a handler that
                // sleeps holds up neither seen() nor the noting of other requests.
                std::lock_guard lock(mutex);
                paths.push_back(request.path +
                                (request.params.count("gid") ? "?gid=" + request.get_param_value("gid") : ""));
            }
            handler(request, response);
        });
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(port); }
    GoogleSheetsEndpoints endpoints(int timeoutMs = 5000) const {
        return {base(), QStringLiteral("files.test"), timeoutMs};
    }
    // Returns a copy made under the lock, because server threads may append while the caller
    // reads.
    std::vector<std::string> seen() {
        std::lock_guard lock(mutex);
        return paths;
    }

    httplib::Server server;
    int port = 0;

private:
    std::thread thread;
    std::mutex mutex;
    std::vector<std::string> paths;
};

// The page markers the loader looks for: two bootstrap entries per tab name (the second a repeat of a
// gid), and a title.
std::string sheetPage() {
    // In a raw string the backslash before a quote stays in the text, so the entries read like
    // JSON nested in a string literal. The entry starting with 1 stands before the one starting
    // with 0, which lets a test tell tab order from page order.
    return R"(<html><head><title>Budget &amp; Plan - Google Sheets</title></head><body>)"
           R"(x[1,0,\"77\",[{\"1\":[[0,0,\"Second tab\"]]}]]y)"
           R"([0,0,\"0\",[{\"1\":[[0,0,\"Main\"]]}]])"
           R"([2,0,\"77\",[{\"1\":[[0,0,\"Repeat\"]]}]])"
           R"(</body></html>)";
}

using test::failureOf;

// Makes the given endpoints current until the end of the block. The destructor sets default-built
// endpoints, not the ones found before, so an inner scope would also end the effect of an outer
// one.
struct EndpointsScope {
    explicit EndpointsScope(const GoogleSheetsEndpoints &e) { GoogleSheetsEndpoints::setCurrent(e); }
    ~EndpointsScope() { GoogleSheetsEndpoints::setCurrent(GoogleSheetsEndpoints{}); }
};

} // namespace

TEST(GoogleSheetsLinks, ParsesTheServicesLinksOnly) {
    const GoogleSheetsEndpoints service;
    // A link needs a scheme, a known host in either letter case and a non-empty id; blanks around
    // it are dropped. The id ends at the first character it cannot hold, so "Ab.c" gives "Ab". A
    // gid in the fragment is read up to its last leading digit ("5abc" gives "5"), but the same
    // text in the query gives none, and the fragment wins when both are there.
    const struct {
        const char *link;
        std::optional<GoogleSpreadsheetRef> ref;
    } cases[] = {
        {"  https://docs.google.com/spreadsheets/d/Ab-c_9/edit#gid=12  ", GoogleSpreadsheetRef{"Ab-c_9", "12"}},
        {"docs.google.com/spreadsheets/d/Ab/edit", std::nullopt},
        {"https://DOCS.GOOGLE.COM/spreadsheets/d/Ab/edit", GoogleSpreadsheetRef{"Ab", std::nullopt}},
        {"https://sheets.example.com/spreadsheets/d/Ab/edit", std::nullopt},
        {"https://drive.google.com/spreadsheets/d/Ab.c/view", GoogleSpreadsheetRef{"Ab", std::nullopt}},
        {"https://docs.google.com/spreadsheets/d/", std::nullopt},
        {"https://docs.google.com/spreadsheets/d/Ab/edit#gid=5abc", GoogleSpreadsheetRef{"Ab", "5"}},
        {"https://docs.google.com/spreadsheets/d/Ab/edit?gid=5abc", GoogleSpreadsheetRef{"Ab", std::nullopt}},
        {"https://docs.google.com/spreadsheets/d/Ab/edit?gid=4#gid=9", GoogleSpreadsheetRef{"Ab", "9"}},
        {"https://docs.google.com:8443/spreadsheets/d/Ab/edit", std::nullopt}, // another port is another host
    };
    for (const auto &c : cases)
        EXPECT_EQ(tryParseGoogleSpreadsheetUrl(c.link, service), c.ref) << c.link;
    // The tab name is percent-encoded with its leading space kept; a bare "&" would end the sheet
    // parameter and start another.
    EXPECT_EQ(buildGoogleSheetGvizCsvUrl("Ab", " Q1 & Q2", service),
              "https://docs.google.com/spreadsheets/d/Ab/gviz/tq?tqx=out:csv&sheet=%20Q1%20%26%20Q2");
    EXPECT_EQ(buildGoogleSheetCsvExportUrl("Ab", "7", service),
              "https://docs.google.com/spreadsheets/d/Ab/export?format=csv&gid=7");
}

TEST(GoogleSheetsLinks, CsvAndPageParsing) {
    // Inside quotes a doubled quote stands for one and a CRLF becomes a plain line feed. The last
    // line break adds no row, while a line holding just "," is a row of two empty cells.
    EXPECT_EQ(GoogleSheetsLoader::parseExportedCsv("a,\"b,\"\"c\"\"\"\r\n1,\"line\r\nbreak\"\r\n,\n"),
              (TextGrid{{"a", "b,\"c\""}, {"1", "line\nbreak"}, {"", ""}}));
    EXPECT_TRUE(GoogleSheetsLoader::parseExportedCsv("  \n\n ").isEmpty());
    // The second argument caps the rows, so the third line is left out.
    EXPECT_EQ(GoogleSheetsLoader::parseExportedCsv("1\n2\n3\n", 2), (TextGrid{{"1"}, {"2"}}));
    EXPECT_EQ(GoogleSheetsLoader::parseSpreadsheetTitleFromHtml(QString::fromStdString(sheetPage())), "Budget & Plan");
    // "Main" comes first although the page names it second, and the repeated gid 77 neither adds a
    // tab nor renames "Second tab".
    EXPECT_EQ(GoogleSheetsLoader::parseTabsFromHtml(QString::fromStdString(sheetPage())),
              (QList<GoogleSheetTab>{{"Main", "0"}, {"Second tab", "77"}}));
    // The caption markup carries no gid, so the tab gets an empty one; its name is trimmed and its
    // entity decoded.
    EXPECT_EQ(GoogleSheetsLoader::parseTabsFromHtml(
                  R"(<div class="goog-inline-block docs-sheet-tab-caption"> A &amp; B </div>)"),
              (QList<GoogleSheetTab>{{"A & B", ""}}));
}

TEST(GoogleSheetsLoaderTest, LoadsTitleTabsAndTheLinkedTabsRows) {
    SheetsServer server;
    // The link's own address fails with 500, so title and tabs can come only from the /view page.
    server.on("/spreadsheets/d/Ab/edit", [](const httplib::Request &, httplib::Response &r) { r.status = 500; });
    server.on("/spreadsheets/d/Ab/view",
              [](const httplib::Request &, httplib::Response &r) { r.set_content(sheetPage(), "text/html"); });
    server.on("/spreadsheets/d/Ab/export", [](const httplib::Request &request, httplib::Response &r) {
        // Each row carries the requested gid, which proves that the linked tab was fetched and not
        // the first one.
        std::string csv = "name,amount\n";
        for (int i = 0; i < 60; ++i)
            csv += "tab" + request.get_param_value("gid") + "," + std::to_string(i) + "\n";
        r.set_content(csv, "text/csv");
    });
    GoogleSheetsLoader loader(server.endpoints());
    const GoogleSheetsWorkbookData data = loader.loadFromUrl(server.base() + "/spreadsheets/d/Ab/edit#gid=77");
    ASSERT_FALSE(data.hasError()) << data.error.toStdString();
    EXPECT_EQ(data.spreadsheetTitle, QString("Budget & Plan"));
    EXPECT_EQ(data.sheetNames(), (QStringList{"Main", "Second tab"}));
    ASSERT_TRUE(data.rowsBySheet.contains("Second tab"));
    // The server sends a header and 60 rows; the loader keeps 50 lines, the header among them,
    // which is why index 1 holds the first data row.
    EXPECT_EQ(data.rowsBySheet.value("Second tab").size(), 50);
    EXPECT_EQ(data.rowsBySheet.value("Second tab").at(1), (QStringList{"tab77", "0"}));

    // The host in this message comes from the endpoints given to the loader, not from a fixed
    // service name.
    EXPECT_EQ(loader.loadFromUrl("https://elsewhere.test/spreadsheets/d/Ab/edit").error,
              "Paste a valid Google Sheets link (127.0.0.1/spreadsheets/d/...).");
}

TEST(GoogleSheetsLoaderTest, RefusalsTimeOutsAndRedirects) {
    SheetsServer server;
    server.on("/spreadsheets/d/Gone/edit", [](const httplib::Request &, httplib::Response &r) { r.status = 404; });
    server.on("/spreadsheets/d/Shut/export", [](const httplib::Request &, httplib::Response &r) { r.status = 403; });
    server.on("/spreadsheets/d/Slow/export", [](const httplib::Request &, httplib::Response &r) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        r.set_content("a\n", "text/csv");
    });
    server.on("/spreadsheets/d/Moved/export",
              [&](const httplib::Request &, httplib::Response &r) { r.set_redirect("/spreadsheets/d/Moved/gviz/tq"); });
    server.on("/spreadsheets/d/Moved/gviz/tq",
              [](const httplib::Request &, httplib::Response &r) { r.set_content("x,y\n", "text/csv"); });
    // The export answers with a redirect to a file host of its own: another server here, which gets no
    // cookie the first one set. Addresses with credentials, other schemes and endless hops are refused.
    SheetsServer files;
    // Starts as "none" so that an empty value later shows two things: the handler ran, and the
    // request had no Cookie header.
    std::string cookieSeen = "none";
    files.on("/file.csv", [&](const httplib::Request &request, httplib::Response &r) {
        cookieSeen = request.get_header_value("Cookie");
        r.set_content("from,files\n", "text/csv");
    });
    // The target is captured by value because the handler runs long after this call has returned.
    // Each redirect also tries to set a cookie.
    const auto redirectTo = [&](const std::string &from, const QString &target) {
        server.on(from, [target](const httplib::Request &, httplib::Response &r) {
            r.set_header("Set-Cookie", "session=secret; Path=/");
            r.set_redirect(target.toStdString());
        });
    };
    redirectTo("/spreadsheets/d/Away/export", files.base() + "/file.csv");
    redirectTo("/spreadsheets/d/Creds/export", QStringLiteral("http://user:pw@127.0.0.1:%1/file.csv").arg(files.port));
    redirectTo("/spreadsheets/d/Ftp/export", QStringLiteral("ftp://127.0.0.1:%1/file.csv").arg(files.port));
    redirectTo("/spreadsheets/d/Loop/export", "/loop/a");
    redirectTo("/loop/a", "/loop/b");
    redirectTo("/loop/b", "/loop/a");
    // Builds a chain of distinct addresses, each one slash longer than the last: the first sends
    // to "export/", the sixth to "export//////". After five followed hops the answer is still a
    // redirect, so the limit is reached without visiting an address twice.
    for (int hop = 1; hop <= 6; ++hop)
        redirectTo("/spreadsheets/d/Long/export" + std::string(hop - 1, '/'),
                   "/spreadsheets/d/Long/export" + QString(hop, '/'));
    // The 400 ms deadline lies well below the 1500 ms the "Slow" handler sleeps, and it appears in
    // the message as 0.4 seconds.
    GoogleSheetsLoader loader(server.endpoints(400));
    // loadFromUrl reports a failure in the error field, with "Exception: " in front; loadSheetRows
    // throws its message without that prefix.
    EXPECT_EQ(loader.loadFromUrl(server.base() + "/spreadsheets/d/Gone/edit").error,
              "Exception: Spreadsheet not found. Check the link.");
    // The arguments are the tab's gid, the tab's name and the spreadsheet id, in that order.
    EXPECT_EQ(failureOf([&] { loader.loadSheetRows("1", "", "Shut"); }),
              "Could not access this Google Sheet. Share it as \"Anyone with the link\" (Viewer) and try again.");
    EXPECT_EQ(failureOf([&] { loader.loadSheetRows("1", "", "Slow"); }),
              "Google Sheets request failed: no answer within 0.4 seconds.");
    // Answers that must arrive do not depend on the short deadline above: hops take their time on a loaded
    // machine.
    GoogleSheetsLoader patient(server.endpoints(10000));
    EXPECT_EQ(patient.loadSheetRows("1", "", "Moved"), (TextGrid{{"x", "y"}}));
    EXPECT_EQ(patient.loadSheetRows("1", "", "Away"), (TextGrid{{"from", "files"}}));
    // Both servers share one IP address and differ in port alone. Cookies are by standard not kept
    // apart by port, so the loader has to hold this one back itself.
    EXPECT_EQ(cookieSeen, "");
    // The messages name scheme, host and port of the refused target, but leave out the user name,
    // password and path, so credentials do not reach the user's screen or a log.
    const struct {
        const char *id;
        std::string failure;
    } refused[] = {
        {"Creds", "Google Sheets request failed: the service redirected to an address that is not followed "
                  "(http://127.0.0.1:" +
                      std::to_string(files.port) + "): only secure addresses without credentials are."},
        {"Ftp", "Google Sheets request failed: the service redirected to an address that is not followed "
                "(ftp://127.0.0.1:" +
                    std::to_string(files.port) + "): only secure addresses without credentials are."},
        {"Long", "Google Sheets request failed: the service's redirects did not lead to the sheet within 5 hops."},
        {"Loop", "Google Sheets request failed: the service's redirects did not lead to the sheet within 5 hops."},
    };
    for (const auto &c : refused)
        EXPECT_EQ(failureOf([&] { patient.loadSheetRows("1", "", c.id); }), c.failure) << c.id;

    // Ids go into the address, so they are refused unless they are what the service issues.
    const size_t before = server.seen().size();
    EXPECT_EQ(failureOf([&] { loader.loadSheetRows("1&format=html", "", "Moved"); }),
              "The sheet tab id (gid) must be digits only.");
    EXPECT_EQ(failureOf([&] { loader.loadSheetRows("1", "", "../other"); }),
              "The spreadsheet id may hold only letters, digits, \"-\" and \"_\".");
    EXPECT_EQ(failureOf([&] { loader.loadSheetRows("", " ", "Moved"); }), "No sheet tab selected.");
    EXPECT_EQ(server.seen().size(), before);
}

class GoogleSheetsImportTest : public ProjectFixture {
protected:
    // The sheet "Main" (gid 0) of the spreadsheet "Ab" the server holds, its first row the header, into `table`.
    static GoogleSheetsImportConfig sheetMainOf(const SheetsServer &server, const QString &table) {
        // The columns stay unset here; a test fills them to match the CSV its server sends.
        GoogleSheetsImportConfig config;
        config.spreadsheetUrl = server.base() + "/spreadsheets/d/Ab/edit#gid=0";
        config.spreadsheetId = "Ab";
        config.sheetGid = "0";
        config.sheetName = "Main";
        config.tableName = table;
        config.useFirstRowAsHeader = true;
        return config;
    }
};

// A decimal comma is no thousands separator: "1,5" and "1.234,56" are left empty and counted, not read as 15 and
// 1.23456.
TEST_F(GoogleSheetsImportTest, ADecimalCommaIsLeftEmptyAndCounted) {
    SheetsServer server;
    server.on("/spreadsheets/d/Ab/export", [](const httplib::Request &, httplib::Response &r) {
        r.set_content("Id,Amount\n1,\"1,5\"\n2,\"0,65\"\n3,\"1.234,56\"\n4,\"1,234.5\"\n", "text/csv");
    });
    EndpointsScope scope(server.endpoints());
    GoogleSheetsImportConfig config = sheetMainOf(server, "Amounts");
    // No decimals are given, so the numeric column takes the default of two, which is why 1,234.5
    // is shown as 1234.50.
    config.columns = ImportColumnLists::withDefaults({"Id", "Amount"}, {"string", "numeric"});
    ImportRequest request{.kind = "GOOGLE_SHEETS", .configuration = config.toJsonString(), .source = "Visual Flow"};
    const ImportOutcome outcome = ImporterRegistry::standard().import(manager, request);
    // A row with an unreadable value still counts as imported; the value is counted apart.
    EXPECT_EQ(outcome.rowCount, 4);
    EXPECT_EQ(outcome.unreadValues, 3);
    QStringList shown;
    // Id is text, but with one digit per row the text order equals the order in the sheet.
    for (const ResultRow &row : manager.query("SELECT Amount::VARCHAR FROM Amounts ORDER BY Id"))
        shown.append(row.values().first().isNull() ? "NULL" : row.values().first().toString());
    EXPECT_EQ(shown, (QStringList{"NULL", "NULL", "NULL", "1234.50"}));
}

TEST_F(GoogleSheetsImportTest, ReplaysAConfigurationAndKeepsTheOldTableOnFailure) {
    SheetsServer server;
    server.on("/spreadsheets/d/Ab/export", [](const httplib::Request &, httplib::Response &r) {
        // One title line, the header, then three rows: one with an apostrophe, one all empty, and
        // one whose amount is no number.
        r.set_content("Budget 2024\nDay,Amount,Note\n01/31/2024,\"1,234.5\",O'Brien\n,,\n02/29/2024,abc,x\n",
                      "text/csv");
    });
    EndpointsScope scope(server.endpoints());
    GoogleSheetsImportConfig config = sheetMainOf(server, "Budget");
    // The title is skipped first and the header is taken from what remains; the other way round
    // "Budget 2024" would be the header.
    config.ignoreFirstRows = 1;
    config.columns = ImportColumnLists::withDefaults({"Day", "Amount", "Note"}, {"date", "numeric", "string"},
                                                     QStringList{"us_mdy_slash", "", ""});
    ImportRequest request{.kind = "GOOGLE_SHEETS", .configuration = config.toJsonString(), .source = "Visual Flow"};
    // The all-empty row counts too and is stored as three NULLs.
    EXPECT_EQ(ImporterRegistry::standard().import(manager, request).rowCount, 3);
    const ResultRows rows = manager.query("SELECT Day::VARCHAR, Amount::VARCHAR, Note FROM Budget");
    QStringList shown;
    for (const ResultRow &row : rows) {
        QStringList cells;
        for (const QVariant &v : row.values())
            cells.append(v.isNull() ? "NULL" : v.toString());
        shown.append(cells.join('|'));
    }
    EXPECT_EQ(shown, (QStringList{"2024-01-31|1234.50|O'Brien", "NULL|NULL|NULL", "2024-02-29|NULL|x"}));

    // Both failing configurations below name the same table, so a table cleared before the checks
    // would show in the final count.
    GoogleSheetsImportConfig wider = config;
    wider.columns = ImportColumnLists::withDefaults({"a", "b", "c", "d"}, {"string", "string", "string", "string"});
    request.configuration = wider.toJsonString();
    EXPECT_EQ(failureOf([&] { ImporterRegistry::standard().import(manager, request); }),
              "Google Sheets import column mismatch for \"Budget\": sheet has 3 columns after skip/header options, "
              "wizard expects 4.");
    GoogleSheetsImportConfig badGid = config;
    badGid.sheetGid = "0 OR 1";
    request.configuration = badGid.toJsonString();
    EXPECT_EQ(failureOf([&] { ImporterRegistry::standard().import(manager, request); }),
              "The sheet tab id (gid) must be digits only.");
    EXPECT_EQ(manager.query("SELECT count(*) FROM Budget").first().values().first().toInt(), 3);
}
