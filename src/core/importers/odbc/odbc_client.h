#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <variant>
#include <vector>

namespace kto {

// One cell of an ODBC result: absent (SQL NULL), an integer, a real, a boolean, a text or bytes.
using OdbcCell = std::variant<std::monostate, qint64, double, bool, QString, QByteArray>;
// The cell as text; an absent cell gives "".
QString odbcCellText(const OdbcCell &cell);
inline bool odbcCellIsNull(const OdbcCell &cell) { return std::holds_alternative<std::monostate>(cell); }

// A whole (small) result: catalog listings, previews, counts.
struct OdbcResult {
    QStringList columns;
    QList<QList<OdbcCell>> rows;
    qint64 rowCount = 0;
};

// A failure reported by the driver manager or a driver, with its diagnostic records.
class OdbcError : public std::runtime_error {
public:
    explicit OdbcError(const QString &message) : std::runtime_error(message.toStdString()), message(message) {}
    QString message;
};

// How a fetched column is held: the C type it is read as.
enum class OdbcValueKind { integer, real, boolean, text, binary };

// One block of fetched rows, read column by column. Texts are UTF-8 as the driver gives them.
class OdbcRowBlock {
public:
    int columnCount() const { return int(columns_.size()); }
    qint64 rowCount() const { return rows_; }
    OdbcValueKind kind(int column) const { return columns_[size_t(column)].kind; }
    bool isNull(int column, qint64 row) const;
    qint64 integer(int column, qint64 row) const { return columns_[size_t(column)].integers[size_t(row)]; }
    double real(int column, qint64 row) const { return columns_[size_t(column)].reals[size_t(row)]; }
    bool boolean(int column, qint64 row) const { return columns_[size_t(column)].bits[size_t(row)] != 0; }
    std::string_view bytes(int column, qint64 row) const;
    OdbcCell cell(int column, qint64 row) const;
    // Makes this block a copy of `from` whose texts and bytes sit end to end (a bound block keeps each in
    // a slot of the widest width), reusing this block's buffers: what hands a block to another thread.
    void assignCompact(const OdbcRowBlock &from);

private:
    friend class OdbcStatementReader;
    struct Column {
        OdbcValueKind kind = OdbcValueKind::text;
        std::vector<long> indicators; // SQLLEN
        std::vector<qint64> integers;
        std::vector<double> reals;
        std::vector<unsigned char> bits;
        // Bound texts: fixed-width slots of `stride` bytes. Gathered texts: `data` cut at `offsets`.
        std::vector<char> data;
        size_t stride = 0;
        std::vector<size_t> offsets;
        bool gathered = false;
    };
    std::vector<Column> columns_;
    qint64 rows_ = 0;
};

// Receives a streamed query: its columns once, then its rows block by block. `restart` means the rows
// delivered so far are withdrawn and the query is read again from its first row (a value was longer
// than the driver announced, so the rest is read value by value).
class OdbcRowSink {
public:
    virtual ~OdbcRowSink() = default;
    virtual void columns(const QStringList &names, const QList<OdbcValueKind> &kinds, const QList<int> &sqlTypes) = 0;
    virtual void block(const OdbcRowBlock &rows) = 0;
    virtual void restart() = 0;
};

struct OdbcStreamOptions {
    qint64 maxRows = 0; // 0: all rows; otherwise fetching stops there (and the driver is asked too)
    int blockRows = 0;  // 0: sized from the row width
    // Polled between blocks; set, the read stops with DuckDbException "Query cancelled by user.".
    const std::atomic<bool> *cancelled = nullptr;
    bool forceRowByRow = false; // tests and the benchmark's reference
};

// An open connection to one data source. Each call runs one statement to its end; calls from several
// threads are serialised.
class OdbcConnection {
public:
    ~OdbcConnection();
    OdbcConnection(const OdbcConnection &) = delete;
    OdbcConnection &operator=(const OdbcConnection &) = delete;

    // The whole result of a query, at most `maxRows` rows when that is above 0.
    OdbcResult execute(const QString &sql, qint64 maxRows = 0);
    // Streams a query into `sink`; returns the rows delivered.
    qint64 stream(const QString &sql, OdbcRowSink &sink, const OdbcStreamOptions &options = {});
    // SQLTables (tables and views) of one catalog ("" for the connection's own).
    OdbcResult catalogTables(const QString &catalog = {});
    // SQLColumns of one table.
    OdbcResult catalogColumns(const QString &table);
    // Asks the driver, from any thread, to stop the statement a stream runs now (SQLCancel), so that a read
    // stopped while the driver works on one call ends without waiting for it; that stream then fails. Nothing
    // when no stream runs.
    void cancelStream();
    // Never fails; later calls fail with "The ODBC connection is closed.".
    void disconnect();
    bool isOpen() const;

    // Used by the benchmark's reference loop: the raw connection handle.
    void *handle() const { return dbc_; }

private:
    friend class OdbcEnvironment;
    explicit OdbcConnection(void *dbc) : dbc_(dbc) {}
    qint64 streamStatement(const std::function<void(void *stmt)> &run, OdbcRowSink &sink,
                           const OdbcStreamOptions &options);
    OdbcResult collect(const std::function<void(void *stmt)> &run, qint64 maxRows);
    void *dbc_ = nullptr;
    mutable std::recursive_mutex mutex_;
    std::mutex streamMutex_;    // guards streaming_, which cancelStream reads without the connection's lock
    void *streaming_ = nullptr; // the statement handle a stream runs, while it runs
};

struct OdbcDriverListing {
    QString name;
    std::optional<QString> version; // the driver's DriverODBCVer attribute
};

struct OdbcDataSourceListing {
    QString name;
    QString driver; // as the driver manager describes the data source
};

// The process's one ODBC environment over the linked driver manager (unixODBC).
class OdbcEnvironment {
public:
    // Throws OdbcError when the driver manager cannot give an environment.
    static OdbcEnvironment &instance();

    // Connects without prompting. Throws OdbcError with the driver's diagnostics.
    std::unique_ptr<OdbcConnection> connect(const QString &connectionString, int loginTimeoutSeconds = 15);
    // In the driver manager's order; never fails (empty when it lists nothing).
    QList<OdbcDriverListing> drivers();
    // User data sources, then system ones; a user DSN hides a system DSN of the same name, as the
    // driver manager connects to the user one.
    QList<OdbcDataSourceListing> dataSources();
    void *handle() const { return env_; }

private:
    OdbcEnvironment();
    void *env_ = nullptr;
    std::mutex mutex_;
};

// The diagnostics of a handle as one text ("message (SQLSTATE 42000, native 1)"; records joined by " ").
QString odbcDiagnostics(short handleType, void *handle);

} // namespace kto
