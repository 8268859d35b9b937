#include "text/readable_message.h"

#include <gtest/gtest.h>

namespace kto {
namespace {

TEST(ReadableMessage, RunsOfNulBytesAndOverlongLinesAreCut) {
    const QString zeros = QString("\\0").repeated(10000);
    const QString longLine = QString("x").repeated(kMaxMessageLine + 7);
    const struct {
        QString message;
        QString readable;
    } cases[] = {
        {"Catalog Error: Table with name t does not exist!", "Catalog Error: Table with name t does not exist!"},
        // A path or a pattern with one "\0" in it is no run.
        {R"(No files found that match "C:\0ld\a.csv")", R"(No files found that match "C:\0ld\a.csv")"},
        {"CSV Error on Line: 1\nOriginal Line: " + zeros + "\nend",
         "CSV Error on Line: 1\nOriginal Line: \\0 (10,000 NUL bytes)\nend"},
        {"raw " + QString(3, QChar(0)) + " bytes", "raw \\0 (3 NUL bytes) bytes"},
        {"Original Line: a,b" + zeros + ",c", "Original Line: a,b\\0 (10,000 NUL bytes),c"},
        {longLine + "\nnext", QString("x").repeated(kMaxMessageLine) + "… (7 more characters)\nnext"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(readableMessage(c.message), c.readable);
}

// A fatal error of the engine carries the frames of its stack, and a write to a full disk says so only at its end.
TEST(ReadableMessage, EveryEngineStackTraceGoesAndAFullDiskIsSaidFirst) {
    const QString full = R"(IO Error: Could not write file "/d/P.kto": No space left on device)";
    const QString internal =
        "INTERNAL Error: Attempted to dereference shared_ptr that is NULL!\nThis error signals an assertion failure "
        "within DuckDB. This usually occurs due to unexpected conditions or errors in the program's logic.\nFor more "
        "information, see https://duckdb.org/docs/stable/dev/internal_errors";
    const QString frames = "\n\nStack Trace:\n\n/lib/libduckdb.so(_ZN6duckdb9Exception+0x56) [0x7f]\n"
                           "/lib/libc.so.6(+0x891f5) [0x7f]\n\n";
    const struct {
        QString message;
        QString readable;
    } cases[] = {
        {"FATAL Error: Failed to create checkpoint" + frames, "FATAL Error: Failed to create checkpoint"},
        {"FATAL Error: first" + frames + "then more", "FATAL Error: first\nthen more"},
        {full, kDiskFull + full},
        {"FATAL Error: Failed to create checkpoint because of error: " + full + frames,
         kDiskFull + "FATAL Error: Failed to create checkpoint because of error: " + full},
        {kDiskFull + full, kDiskFull + full}, // said once, however often the message is passed on
        // Every stack trace goes, and a project the engine gave up on is said to need opening again.
        {full + "\nRolling the statement back failed too: FATAL Error: Failed: database has been invalidated" + frames +
             "\"" + frames,
         kDiskFull + kProjectGivenUp + full +
             "\nRolling the statement back failed too: FATAL Error: Failed: database has been invalidated\n\""},
        {kDiskFull + kProjectGivenUp + "FATAL Error: database has been invalidated",
         kDiskFull + kProjectGivenUp + "FATAL Error: database has been invalidated"},
        // An assertion inside the engine says so in the user's words first, without the engine's advice on its code.
        {internal + frames, kEngineInternalError + "INTERNAL Error: Attempted to dereference shared_ptr that is NULL!"},
        {"Error executing statement: " + internal + "\nRolling the statement back failed too: " + full,
         kDiskFull + kEngineInternalError +
             "Error executing statement: INTERNAL Error: Attempted to dereference shared_ptr that is NULL!\nRolling "
             "the statement back failed too: " +
             full},
        {kEngineInternalError + "INTERNAL Error: x", kEngineInternalError + "INTERNAL Error: x"},
        // A statement refused in a transaction an earlier failure aborted says how to go on, once.
        {"TransactionContext Error: Current transaction is aborted (please ROLLBACK)",
         kTransactionAborted + "TransactionContext Error: Current transaction is aborted (please ROLLBACK)"},
        {kTransactionAborted + "TransactionContext Error: Current transaction is aborted (please ROLLBACK)",
         kTransactionAborted + "TransactionContext Error: Current transaction is aborted (please ROLLBACK)"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(readableMessage(c.message).toStdString(), c.readable.toStdString());
}

// The program's own words and the engine's guesses reach the user as words about their work: a stop is said as one,
// an allocation failure as want of memory, and a guess at a catalog table of the engine's own is left out.
TEST(ReadableMessage, TheProgramsOwnWordsAndTheEnginesCatalogGuessesAreSaidPlainly) {
    const QString missing = "Catalog Error: Table with name sequences does not exist!";
    const struct {
        QString message;
        QString readable;
    } cases[] = {
        {"Query cancelled by user.", kStatementStopped},
        {"DuckDbException: Query cancelled by user.", kStatementStopped},
        // a user's own error() that says the same is theirs
        {"Invalid Input Error: Query cancelled by user.", "Invalid Input Error: Query cancelled by user."},
        {"KTO RUN EXTERNAL SCRIPT failed: std::bad_alloc", "KTO RUN EXTERNAL SCRIPT failed: " + kOutOfMemory},
        {missing + "\nDid you mean \"pg_sequences\"?\n\nLINE 1: SELECT * FROM sequences", missing +
                                                                                              "\n\nLINE 1: SELECT * "
                                                                                              "FROM sequences"},
        {missing + "\nDid you mean \"duckdb_sequences\"?", missing},
        {missing + "\nDid you mean \"information_schema.tables\"?", missing},
        {missing + "\nDid you mean \"kto_meta.flows\"?", missing},
        // a guess at one of the user's own tables helps
        {missing + "\nDid you mean \"sequence_log\"?", missing + "\nDid you mean \"sequence_log\"?"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(readableMessage(c.message).toStdString(), c.readable.toStdString());
}

} // namespace
} // namespace kto
