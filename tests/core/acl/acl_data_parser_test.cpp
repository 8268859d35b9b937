#include "acl/acl_data_parser.h"
#include "acl_test_support.h"

#include <thread>
#include <utility>

namespace kto {
namespace {

using testing::hexBytes;

AclField field(const QString &name, const QString &category, qint64 start, qint64 length,
               std::optional<int> decimals = std::nullopt, std::optional<QString> aclType = std::nullopt) {
    return AclField(name, category, start, length, decimals, std::move(aclType));
}

std::optional<AclDataFile> parse(const QByteArray &bytes, const QList<AclField> &fields,
                                 std::optional<qint64> layoutLength = std::nullopt,
                                 const AclParseOptions &options = {}) {
    return AclDataParser::parseData(AclMemoryDataSource(bytes), "T.fil", fields, layoutLength, options);
}

QVariantList column(const AclDataFile &file, const QString &name) {
    QVariantList values;
    for (qsizetype i = 0; i < file.recordCount(); ++i)
        values.append(file.record(i).value(name));
    return values;
}

TEST(AclDataParserTest, RecordLengthAndReadingMode) {
    const QList<AclField> eighty = {field("A", "Character", 1, 40), field("B", "Character", 41, 40)};
    struct Case {
        qint64 size;
        std::optional<qint64> layoutLength;
        qint64 records;
        const char *firstA;
    } cases[] = {
        {800, std::nullopt, 10, "a"},
        {810, std::nullopt, 10, "a"}, // one line-end byte after each record, read fixed-width
        {163, std::nullopt, 2, "a"},  // the partial record at the end is not counted
        {79, std::nullopt, 1, "a"},   // one byte short of one record
        {90, 90, 1, "a"},             // the layout's own record length divides the file
    };
    for (const Case &c : cases) {
        QByteArray bytes;
        while (bytes.size() < c.size)
            bytes += (c.size % 81 == 0 ? QByteArray("a").leftJustified(40) + QByteArray("b").leftJustified(40) + '\n'
                                       : QByteArray("a").leftJustified(40) + QByteArray("b").leftJustified(40));
        bytes.truncate(c.size);
        const std::optional<AclDataFile> file = parse(bytes, eighty, c.layoutLength);
        ASSERT_TRUE(file) << c.size;
        EXPECT_EQ(file->totalRecords, c.records) << c.size;
        EXPECT_EQ(file->record(0).value("A"), c.firstA) << c.size;
    }
    EXPECT_FALSE(parse("", eighty));                                    // empty file
    EXPECT_FALSE(parse("\n  \n\r\n", {field("A", "Character", 1, 4)})); // only blank lines
    EXPECT_FALSE(parse("abcd", {}));
    EXPECT_FALSE(parse("abcdefghij", {field("A", "Character", 1, 3)}, 0)); // a record length of 0 to test
}

TEST(AclDataParserTest, LineRecordsDelimitedOrCutByPosition) {
    const QList<AclField> three = {field("A", "Character", 1, 3), field("B", "Character", 4, 3),
                                   field("C", "Numeric", 7, 3)};
    // 4 bytes per line plus breaks: no multiple of 9 or 10, so lines
    const std::optional<AclDataFile> file = parse("x,y\r\n\r\n1,2,3,4\nabcdefghi\nq\"r,s\",t,5", three);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->totalRecords, 4);
    EXPECT_EQ(column(*file, "A"), (QVariantList{"x,y", "1", "abc", "qr,s"}));
    EXPECT_EQ(column(*file, "B"), (QVariantList{"", "2", "def", "t"}));
    EXPECT_EQ(column(*file, "C"), (QVariantList{qint64(0), qint64(3), QVariant(), qint64(5)}));
    EXPECT_EQ(file->unreadableValues, 1); // "ghi" is no number

    const QList<AclField> computed = {field("A", "Character", 1, 2),
                                      field("X", "Numeric", 0, 5, std::nullopt, QStringLiteral("COMPUTED")),
                                      field("C", "Character", 3, 2)};
    const std::optional<AclDataFile> withComputed = parse("a\tb\tc\nd\te\tf\n", computed);
    ASSERT_TRUE(withComputed);
    EXPECT_EQ(withComputed->record(0).values(),
              (QList<QPair<QString, QVariant>>{{"A", "a"}, {"X", QVariant()}, {"C", "c"}}));

    // a binary field keeps the file fixed-width even with line breaks in it
    const QList<AclField> packed = {field("A", "Character", 1, 3), field("P", "Numeric", 4, 2, 0, "PACKED")};
    const std::optional<AclDataFile> fixed = parse("ab\n\x12\x3c"
                                                   "cd\n\x45\x6d"
                                                   "e",
                                                   packed);
    ASSERT_TRUE(fixed);
    EXPECT_EQ(fixed->totalRecords, 2);
    EXPECT_EQ(column(*fixed, "P"), (QVariantList{qint64(123), qint64(-456)}));
}

TEST(AclDataParserTest, ValuesByCategory) {
    struct Case {
        QByteArray text;
        QString category;
        std::optional<int> decimals;
        QString aclType;
        QVariant value;
        bool unreadable = false; // counted though kept: a date that does not read stays as written
        QString picture = {};    // the layout's date format
    } cases[] = {
        {"1,234", "Numeric", {}, "N", qint64(1234)},
        {"+5", "Numeric", {}, "N", qint64(5)},
        {"-0", "Numeric", {}, "N", qint64(0)},
        {"  -12.50", "Numeric", {}, "N", -12.5},
        {"123456789012345", "Numeric", {}, "N", qint64(123456789012345)},
        {"1234567890123456", "Numeric", {}, "N", qint64(1234567890123456)}, // past the plain form's digits
        {"1,234.50", "Numeric", {}, "N", 1234.5},
        {"12", "Numeric", {}, "PRINT", 12.0},
        {"12", "Numeric", 2, "N", 12.0},
        {"-7", "Numeric", {}, "N", qint64(-7)},
        {"0.1", "Numeric", 1, "PRINT", 0.1}, // plain decimals round as the full reading does
        {"-4998.75", "Numeric", 2, "PRINT", -4998.75},
        {"123456789012.345", "Numeric", 3, "PRINT", 123456789012.345},
        {"1234567890123.4567", "Numeric", 4, "PRINT", "1234567890123.4567"}, // 17 digits, kept as written
        {"1.", "Numeric", {}, "PRINT", 1.0},
        {".5", "Numeric", {}, "PRINT", 0.5},
        {"1.2.3", "Numeric", 2, "PRINT", QVariant()},
        {"0x1F", "Numeric", {}, "N", qint64(31)},
        {"1e3", "Numeric", {}, "N", 1000.0},
        // past the digits a double holds: kept as written, digit for digit
        {"99999999999999999999", "Numeric", {}, "N", "99999999999999999999"},
        {"123456789012345678.91", "Numeric", 2, "PRINT", "123456789012345678.91"},
        {"+1,234,567,890,123,456.7", "Numeric", 1, "PRINT", "1234567890123456.7"},
        {"-0000000000000000012.5", "Numeric", 1, "PRINT", -12.5}, // leading zeros are no digits of the amount
        {"0.0000000000000000001", "Numeric", {}, "PRINT", 1e-19},
        {"   ", "Numeric", {}, "N", qint64(0)},
        {"   ", "Numeric", 2, "N", 0.0},
        {"$12", "Numeric", {}, "N", QVariant()}, // unreadable: NULL, not 0
        {"12-", "Numeric", 2, "N", QVariant()},
        {"(5)", "Numeric", {}, "N", QVariant()},
        {"inf", "Numeric", {}, "N", QVariant()},
        {"20240229", "Datetime", {}, "DATETIME", QDateTime(QDate(2024, 2, 29), QTime(0, 0), Qt::LocalTime)},
        // unreadable, not rolled over into the next year
        {"20241301", "Datetime", {}, "DATETIME", "20241301", true},
        {"20230229", "Datetime", {}, "DATETIME", "20230229", true},
        {"00000000", "Datetime", {}, "DATETIME", QVariant()}, // a date left empty, no loss
        {"31/12/2024 23:59:00",
         "Datetime",
         {},
         "DATETIME",
         QDateTime(QDate(2024, 12, 31), QTime(23, 59), Qt::LocalTime),
         false,
         "DD/MM/YYYY hh:mm:ss"},
        // two-digit years: 00-39 in the 2000s, 40-99 in the 1900s, the day checked in that century
        {"251224",
         "Datetime",
         {},
         "DATETIME",
         QDateTime(QDate(2024, 12, 25), QTime(0, 0), Qt::LocalTime),
         false,
         "DDMMYY"},
        {"290200",
         "Datetime",
         {},
         "DATETIME",
         QDateTime(QDate(2000, 2, 29), QTime(0, 0), Qt::LocalTime),
         false,
         "DDMMYY"},
        {"010140",
         "Datetime",
         {},
         "DATETIME",
         QDateTime(QDate(1940, 1, 1), QTime(0, 0), Qt::LocalTime),
         false,
         "DDMMYY"},
        {"991231",
         "Datetime",
         {},
         "DATETIME",
         QDateTime(QDate(1999, 12, 31), QTime(0, 0), Qt::LocalTime),
         false,
         "YYMMDD"},
        {"290201", "Datetime", {}, "DATETIME", "290201", true, "DDMMYY"},
        {"2024-03-01 13:45:30",
         "Datetime",
         {},
         "DATETIME",
         QDateTime(QDate(2024, 3, 1), QTime(13, 45, 30), Qt::LocalTime)},
        {"2024-03-01T13:45:30.25",
         "DateTime",
         {},
         "DATETIME",
         QDateTime(QDate(2024, 3, 1), QTime(13, 45, 30, 250), Qt::LocalTime)},
        {"2024-02-30", "Datetime", {}, "DATETIME", "2024-02-30", true},
        {"xxxx-yy-zz", "Datetime", {}, "DATETIME", "xxxx-yy-zz", true},
        {"01/03/2024", "Datetime", {}, "DATETIME", "01/03/2024", true}, // day or month first: not told
        {"        ", "Datetime", {}, "DATETIME", QVariant()},
        {"20240101", "Date", {}, "DATE", "20240101"}, // the Date category stays text, when it reads as a date
        {"12/31/2024", "Date", {}, "DATE", "12/31/2024"},
        {"2024-13-45", "Date", {}, "DATE", "2024-13-45", true},
        {"xxxx-yy-zz", "Date", {}, "DATE", "xxxx-yy-zz", true},
        {"31/12/2024", "Date", {}, "DATE", "31/12/2024", false, "DD/MM/YYYY"}, // the form the layout names
        {"31/12/2024", "Date", {}, "DATE", "31/12/2024", true},                // in no form it names
        {"311224", "Date", {}, "DATE", "311224", false, "DDMMYY"},
        {"00000000", "Date", {}, "DATE", "", false, "YYYYMMDD"},
        {"        ", "Date", {}, "DATE", ""},
        {QByteArray("\0\0\0\0", 4), "Character", {}, "ASCII", ""},
        {QByteArray(" a\x01\0b\tc ", 8), "Character", {}, "ASCII", "ab\tc"},
        {QByteArray("abcdefghij\x1fk", 12), "Character", {}, "ASCII", "abcdefghijk"},
        {QByteArray("abcdefgh\x7f\xe9ijklmn", 16),
         "Character",
         {},
         "ASCII",
         QStringLiteral("abcdefgh\u007f\u00e9ijklmn")},
        {"caf\xe9", "Character", {}, "ASCII", QStringLiteral("caf\u00e9")}, // one character per byte
        // blanks at the ends go, those inside stay, whatever their place against eight-byte words
        {"        a       ", "Character", {}, "ASCII", "a"},
        {"ab      cd              ", "Character", {}, "ASCII", "ab      cd"},
        {"         abcdefgh", "Character", {}, "ASCII", "abcdefgh"},
        {"abcdefgh        ", "Character", {}, "ASCII", "abcdefgh"},
        {"                 ", "Character", {}, "ASCII", ""},
        {QByteArray("\xa0 x \x85", 5), "Character", {}, "ASCII", "x"},
        {" T ", "Logical", {}, "LOGICAL", "T"},
        {"f.", "Logical", {}, "LOGICAL", "f."},
        {"X", "Logical", {}, "LOGICAL", QVariant()},
    };
    for (const Case &c : cases) {
        QList<AclField> fields = {field("V", c.category, 1, c.text.size(), c.decimals, c.aclType)};
        if (!c.picture.isEmpty())
            fields.first().setDateFormat(c.picture);
        const std::optional<AclDataFile> file = parse(c.text, fields);
        ASSERT_TRUE(file) << c.text.toStdString();
        const QVariant value = file->record(0).value("V");
        EXPECT_EQ(value, c.value) << c.text.toStdString() << " -> " << value.toString().toStdString();
        EXPECT_EQ(value.typeId(), c.value.typeId()) << c.text.toStdString();
        // Every value left empty because it does not read is counted, and every date kept as written; a blank
        // field or a date of zeros is no loss.
        const bool lost = c.unreadable || (!c.value.isValid() && !c.text.trimmed().isEmpty() && c.text != "00000000");
        EXPECT_EQ(file->unreadableValues, lost ? 1 : 0) << c.text.toStdString();
        EXPECT_EQ(file->unreadableKeptAsWritten, c.unreadable ? 1 : 0) << c.text.toStdString();
    }
}

TEST(AclDataParserTest, BinaryFieldsInARecord) {
    // NAME(4) ACL(3, 2 decimals) PACKED(3, 1 decimal) ARBUTUS(4)
    const QList<AclField> fields = {field("NAME", "Character", 1, 4), field("AMT", "ACL", 5, 3, 2, "ACL"),
                                    field("PK", "Numeric", 8, 3, 1, "PACKED"),
                                    field("AR", "Numeric", 11, 4, 0, "ARBUTUS")};
    const QByteArray bytes = QByteArray("ab  ") + hexBytes("2C 12 34") + hexBytes("01 23 4D") +
                             QByteArray("42\0\0", 4) + QByteArray("cd  ") + hexBytes("AB CD EF") +
                             hexBytes("12 30 3A") + QByteArray("x\0\0\0", 4);
    const std::optional<AclDataFile> file = parse(bytes, fields);
    ASSERT_TRUE(file);
    ASSERT_EQ(file->recordCount(), 2);
    EXPECT_EQ(file->record(0).values(),
              (QList<QPair<QString, QVariant>>{{"NAME", "ab"}, {"AMT", "-12.34"}, {"PK", -123.4}, {"AR", qint64(42)}}));
    // an unreadable ACL or packed number is NULL with a warning, never a made-up zero
    EXPECT_EQ(file->record(1).value("AMT"), QVariant());
    EXPECT_EQ(file->record(1).value("PK"), QVariant());
    EXPECT_EQ(file->record(1).value("AR"), QVariant(qint64(0)));
    EXPECT_EQ(file->unreadableValues, 2);
    ASSERT_EQ(file->warnings.size(), 2);
    EXPECT_EQ(file->warnings.at(1), "record 2, field PK: Invalid sign nibble 0xa in ACL packed number.");
}

// Packed and Arbutus numbers past the digits a double holds keep them; shorter ones stay numbers.
TEST(AclDataParserTest, LongBinaryNumbersKeepTheirDigits) {
    struct Case {
        const char *type;
        QByteArray bytes;
        int decimals;
        QVariant value;
    } cases[] = {
        {"PACKED", hexBytes("12 34 56 78 90 12 34 56 78 91 2C"), 2, "1234567890123456789.12"},
        {"PACKED", hexBytes("09 99 99 99 99 99 99 99 99 99 9D"), 2, "-999999999999999999.99"},
        {"PACKED", hexBytes("00 00 00 00 00 12 34 5C"), 2, 123.45},
        {"ARBUTUS", QByteArray("1234567890123456789", 19) + QByteArray(3, '\0'), 2, "12345678901234567.89"},
        {"ARBUTUS", QByteArray("-99999999999999999999", 21) + QByteArray(1, '\0'), 0, "-99999999999999999999"},
        {"ARBUTUS", QByteArray("000000000000001234567", 21) + QByteArray(1, '\0'), 2, 12345.67},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bytes.toHex().toStdString());
        const std::optional<AclDataFile> file =
            parse(c.bytes, {field("V", "Numeric", 1, c.bytes.size(), c.decimals, c.type)});
        ASSERT_TRUE(file);
        const QVariant value = file->record(0).value("V");
        EXPECT_EQ(value, c.value) << value.toString().toStdString();
        EXPECT_EQ(value.typeId(), c.value.typeId());
    }
}

TEST(AclDataParserTest, RangesProgressAndCancel) {
    const QList<AclField> fields = {field("N", "Numeric", 1, 5)};
    QByteArray bytes;
    for (int i = 0; i < 5000; ++i)
        bytes += QByteArray::number(i).rightJustified(5);
    AclParseOptions range;
    range.startRecord = 4990;
    range.endRecord = 6000;
    QList<QPair<qint64, qint64>> reports;
    range.onParseProgress = [&](qint64 done, qint64 total) { reports.append({done, total}); };
    const std::optional<AclDataFile> tail = parse(bytes, fields, std::nullopt, range);
    ASSERT_TRUE(tail);
    EXPECT_EQ(tail->totalRecords, 5000);
    EXPECT_EQ(column(*tail, "N").first(), qint64(4990));
    EXPECT_EQ(tail->recordCount(), 10);
    EXPECT_EQ(reports, (QList<QPair<qint64, qint64>>{{0, 10}, {10, 10}}));

    AclParseOptions whole;
    AclImportCancelToken token;
    whole.cancelToken = &token;
    reports.clear();
    whole.onParseProgress = [&](qint64 done, qint64 total) {
        reports.append({done, total});
        if (done == 2000)
            token.requestCancel();
    };
    EXPECT_THROW(parse(bytes, fields, std::nullopt, whole), AclImportCanceledException);
    EXPECT_EQ(reports, (QList<QPair<qint64, qint64>>{{0, 5000}, {1000, 5000}, {2000, 5000}}));
    EXPECT_STREQ(AclImportCanceledException().what(), "Import canceled by user");

    AclParseOptions startOnly;
    startOnly.startRecord = 0;
    EXPECT_FALSE(parse(bytes, fields, std::nullopt, startOnly));
}

TEST(AclDataParserTest, ThreadedWholeFilePassMatchesTheSingleThreadedOne) {
    // enough records for several workers; a progress callback keeps the other pass on one thread
    const QList<AclField> fields = {field("T", "Character", 1, 6), field("A", "ACL", 7, 3, 2, "ACL"),
                                    field("N", "Numeric", 10, 5, 0, "PRINT"), field("D", "Datetime", 15, 8)};
    QByteArray bytes;
    for (int i = 0; i < 250000; ++i) {
        bytes += QByteArray::number(i % 997).leftJustified(6, '\x01');
        bytes += i % 5 == 0 ? hexBytes("AB CD EF") : hexBytes("2C 12 34");
        bytes += i % 7 == 0 ? QByteArray("  $1 ") : QByteArray::number(i % 50000).rightJustified(5);
        bytes += "202402" + QByteArray::number(10 + i % 20);
    }
    const std::optional<AclDataFile> threaded = parse(bytes, fields);
    AclParseOptions oneThread;
    oneThread.onParseProgress = [](qint64, qint64) {};
    const std::optional<AclDataFile> single = parse(bytes, fields, std::nullopt, oneThread);
    ASSERT_TRUE(threaded && single);
    ASSERT_EQ(threaded->recordCount(), 250000);
    EXPECT_EQ(threaded->unreadableValues, single->unreadableValues);
    EXPECT_EQ(threaded->warnings.first(), single->warnings.first());
    for (qsizetype r = 0; r < threaded->recordCount(); r += 997)
        EXPECT_EQ(threaded->record(r).values(), single->record(r).values()) << r;
    EXPECT_EQ(threaded->record(249999).values(), single->record(249999).values());
    // every record against what was written, so that a fault both passes share shows as well
    for (qsizetype r = 0; r < threaded->recordCount(); ++r) {
        ASSERT_EQ(threaded->record(r).value("T"), QString::number(r % 997)) << r;
        ASSERT_EQ(threaded->record(r).value("N"), r % 7 == 0 ? QVariant() : QVariant(double(r % 50000))) << r;
    }
}

TEST(AclDataParserTest, LargePassesAtOnceShareTheThreadsWithoutMixingUp) {
    const QList<AclField> fields = {field("T", "Character", 1, 6), field("N", "Numeric", 7, 6)};
    QList<QByteArray> files;
    for (int f = 0; f < 3; ++f) {
        QByteArray bytes;
        for (int i = 0; i < 210000; ++i)
            bytes += QByteArray::number(f).leftJustified(6) + QByteArray::number(i).rightJustified(6);
        files.append(bytes);
    }
    std::vector<std::optional<AclDataFile>> results(size_t(files.size()));
    std::vector<std::thread> callers;
    for (qsizetype f = 0; f < files.size(); ++f)
        callers.emplace_back([&, f] { results[size_t(f)] = parse(files.at(f), fields); });
    for (std::thread &caller : callers)
        caller.join();
    for (qsizetype f = 0; f < files.size(); ++f) {
        const std::optional<AclDataFile> &file = results[size_t(f)];
        ASSERT_TRUE(file);
        ASSERT_EQ(file->recordCount(), 210000);
        for (qsizetype r = 0; r < file->recordCount(); r += 7)
            ASSERT_EQ(file->record(r).values(),
                      (QList<QPair<QString, QVariant>>{{"T", QString::number(f)}, {"N", qint64(r)}}))
                << f << " " << r;
    }
}

TEST(AclDataParserTest, FieldsReachingPastTheirRecordReadTheNextOne) {
    // Record length 6 while B ends at byte 8, so B reads two bytes of the next record and is empty in
    // the last; F lies far beyond its record, on the A of the record 50,000 later and the byte after it.
    const qint64 far = 300000;
    const QList<AclField> fields = {field("A", "Character", 1, 2), field("B", "Character", 5, 4),
                                    field("F", "Character", far + 1, 3)};
    const qint64 records = 200002; // the field lengths' sum of 9 (or 10) divides no size here
    QByteArray bytes;
    for (qint64 i = 0; i < records; ++i)
        bytes += QByteArray::number(i % 100).rightJustified(2, '0') + "xy" + QByteArray::number(i % 10) + "z";
    const auto expectedB = [&](qint64 i) -> QVariant {
        if (i == records - 1)
            return "";
        return QString::number(i % 10) + "z" + QString::number((i + 1) % 100).rightJustified(2, '0');
    };
    const std::optional<AclDataFile> file = parse(bytes, fields.mid(0, 2), 6);
    ASSERT_TRUE(file);
    ASSERT_EQ(file->recordCount(), records);
    for (qint64 i = 0; i < records; ++i) {
        ASSERT_EQ(file->record(i).value("A"), QString::number(i % 100).rightJustified(2, '0')) << i;
        ASSERT_EQ(file->record(i).value("B"), expectedB(i)) << i;
    }
    const std::optional<AclDataFile> reaching = parse(bytes, fields, 6);
    ASSERT_TRUE(reaching);
    ASSERT_EQ(reaching->recordCount(), records);
    for (qint64 i = 0; i < records; i += 997) {
        ASSERT_EQ(reaching->record(i).value("B"), expectedB(i)) << i;
        const QVariant later = i + far / 6 < records
                                   ? QVariant(QString::number((i + far / 6) % 100).rightJustified(2, '0') + "x")
                                   : QVariant("");
        ASSERT_EQ(reaching->record(i).value("F"), later) << i;
    }
}

TEST(AclDataParserTest, StoredCellsReadBackAsWritten) {
    AclDataFile file;
    file.fields = {field("T", "Character", 1, 4), field("N", "Numeric", 5, 4)};
    const QByteArray longText(0xFFFFFF + 3, 'x'); // too long for the packed length
    file.appendRecord({AclCell::makeText("ab", 2), AclCell::makeReal(-0.5)});
    file.appendRecord({AclCell::makeText(longText.constData(), longText.size()), AclCell::makeDateTime(86400000000)});
    file.appendRecord({AclCell::makeText("", 0), AclCell::makeNull()});
    file.appendRecord({AclCell::makeText("abcdefgh", 8), AclCell::makeInteger(-1)});
    file.appendRecord({AclCell::makeText("abcdefghi", 9), AclCell::makeInteger(qint64(1) << 62)});
    file.appendRecord({AclCell::makeText("abc", 3), AclCell::makeInteger(0)});
    ASSERT_EQ(file.recordCount(), 6);
    EXPECT_EQ(file.record(0).values(), (QList<QPair<QString, QVariant>>{{"T", "ab"}, {"N", -0.5}}));
    EXPECT_EQ(file.textBytes(file.cell(1, 0)), QByteArrayView(longText));
    EXPECT_EQ(file.record(1).value("N"), QDateTime(QDate(1970, 1, 2), QTime(0, 0), Qt::LocalTime));
    const QVariant empty = file.record(2).value("T");
    EXPECT_TRUE(!empty.toString().isNull() && empty.toString().isEmpty()) << "an empty text, not a null one";
    EXPECT_TRUE(file.record(2).value("N").isNull());
    EXPECT_EQ(file.record(3).values(), (QList<QPair<QString, QVariant>>{{"T", "abcdefgh"}, {"N", qint64(-1)}}));
    EXPECT_EQ(file.record(4).values(), (QList<QPair<QString, QVariant>>{{"T", "abcdefghi"}, {"N", qint64(1) << 62}}));
    EXPECT_EQ(file.record(5).value("T"), "abc");
    EXPECT_THROW(file.appendRecord({AclCell::makeNull()}), std::invalid_argument);

    // a decoded file whose field holds one kind throughout takes a record of another
    std::optional<AclDataFile> decoded = parse("ab  cd  ", {field("T", "Character", 1, 4)});
    ASSERT_TRUE(decoded);
    decoded->appendRecord({AclCell::makeInteger(7)});
    EXPECT_EQ(column(*decoded, "T"), (QVariantList{"ab", "cd", qint64(7)}));
}

class AclDataFileParseTest : public testing::AclProjectFixture {};

TEST_F(AclDataFileParseTest, ALargeFileReadByTheDecodingThreadsMatchesTheMemoryPass) {
    // Over 4 MB and enough records for several threads; a partial record at the end is left out.
    writeProject("^LAYOUT   Big   20 D.T,\n"
                 "CODE   ASCII   1 8\n"
                 "QTY    PRINT   9 8 2\n"
                 "BAL    ACL    17 4 2\n"
                 "^FORMAT Big Big \"\" \"Big.fil\" 0 ASCII\n");
    QByteArray bytes;
    for (int i = 0; i < 260000; ++i) {
        bytes += QByteArray("K") + QByteArray::number(i).rightJustified(7, '0');
        bytes += i % 1000 == 7 ? QByteArray("  bad!  ") : QByteArray::number(i * 0.25, 'f', 2).rightJustified(8);
        bytes += hexBytes("00 00 12 3C");
    }
    bytes += "tail";
    const QString data = testing::writeBytes(dir.filePath("Big.fil"), bytes);
    const std::optional<AclDataFile> fromFile = AclDataParser::parseDataFile(data, project, "Big");
    AclParseOptions oneThread;
    oneThread.onParseProgress = [](qint64, qint64) {};
    const std::optional<AclDataFile> inMemory = AclDataParser::parseData(
        AclMemoryDataSource(bytes), "Big.fil", fromFile ? fromFile->fields : QList<AclField>{}, 20, oneThread);
    ASSERT_TRUE(fromFile && inMemory);
    ASSERT_EQ(fromFile->recordCount(), 260000);
    EXPECT_EQ(fromFile->unreadableValues, 260);
    EXPECT_EQ(fromFile->unreadableValues, inMemory->unreadableValues);
    EXPECT_TRUE(fromFile->record(7).value("QTY").isNull());
    for (qsizetype r = 0; r < fromFile->recordCount(); r += 4999)
        EXPECT_EQ(fromFile->record(r).values(), inMemory->record(r).values()) << r;
    EXPECT_EQ(fromFile->record(259999).values(), inMemory->record(259999).values());
}

TEST_F(AclDataFileParseTest, ReadsTheLayoutAndOnlyTheRequestedRecords) {
    writeProject("^LAYOUT   Items   12 D.T,\n"
                 "CODE   ASCII 1 4\n"
                 "QTY    PRINT 5 8 2\n"
                 "TOTAL  COMPUTED\n"
                 "*N 2 10\n"
                 "QTY * 2\n"
                 "^FORMAT Items Items \"\" \"Items.fil\" 0 ASCII\n");
    QByteArray bytes;
    for (int i = 0; i < 30; ++i)
        bytes += QByteArray("C") + QByteArray::number(i).rightJustified(3, '0') +
                 QByteArray::number(i * 1.5, 'f', 2).rightJustified(8);
    const QString data = testing::writeBytes(dir.filePath("Items.fil"), bytes);
    AclParseOptions options;
    options.startRecord = 20;
    options.endRecord = 22;
    const std::optional<AclDataFile> file = AclDataParser::parseDataFile(data, project, "Items", options);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->fileName, "Items.fil");
    EXPECT_EQ(file->fieldNames(), (QStringList{"CODE", "QTY", "TOTAL"}));
    EXPECT_EQ(file->totalRecords, 30);
    EXPECT_EQ(file->record(1).values(),
              (QList<QPair<QString, QVariant>>{{"CODE", "C021"}, {"QTY", 31.5}, {"TOTAL", QVariant()}}));
    EXPECT_FALSE(AclDataParser::parseDataFile(data, project, "Missing"));
    EXPECT_FALSE(AclDataParser::parseDataFile(dir.filePath("nothing.fil"), project, "Items"));
    AclParseOptions overridden;
    overridden.fieldDefinitionsOverride = {field("ALL", "Character", 1, 12)};
    EXPECT_FALSE(AclDataParser::parseDataFile(data, project, "Items", overridden)); // needs its record length
    overridden.recordLengthOverride = 12;
    EXPECT_EQ(AclDataParser::parseDataFile(data, project, "Items", overridden)->record(0).value("ALL"), "C000    0.00");
    EXPECT_EQ(AclDataParser::countPhysicalLinesInFile(testing::writeBytes(dir.filePath("l.txt"), "a\n\n b\r\nc")), 3);
}

} // namespace
} // namespace kto
