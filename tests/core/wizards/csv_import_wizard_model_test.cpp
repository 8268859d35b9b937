#include "../project/project_fixture.h"
#include "importers/csv/csv_importer.h"
#include "importers/csv/csv_import_task_encoding.h"
#include "support/failure_of.h"
#include "support/test_files.h"
#include "support/test_paths.h"
#include "wizards/csv_import_wizard_model.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kto;

namespace {

QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes) {
    return kto::testing::writeBytes(dir.filePath(name), bytes);
}

CsvImportWizardModel loaded(const QStringList &lines, const QString &path = "/data/sales.csv") {
    CsvImportWizardModel model;
    model.beginLoad(path);
    model.loadSucceeded(lines);
    return model;
}

} // namespace

TEST(CsvImportWizardFile, ReadsTheFirstLinesWithAnyLineEndAndFallsBackToLatin1) {
    QTemporaryDir dir;
    const QString mixed = writeFile(dir, "m.csv", "a,b\r\n1,2\r3,4\n5,6");
    EXPECT_EQ(readFirstTextLines(mixed, 10), (QStringList{"a,b", "1,2", "3,4", "5,6"}));
    EXPECT_EQ(readFirstTextLines(mixed, 2), (QStringList{"a,b", "1,2"}));
    EXPECT_TRUE(readFirstTextLines(writeFile(dir, "e.csv", ""), 10).isEmpty());
    // "café" in Latin-1 is no UTF-8; the read starts again in Latin-1 instead of showing U+FFFD.
    EXPECT_EQ(readFirstTextLines(writeFile(dir, "l.csv", "name\ncaf\xe9\n"), 10), (QStringList{"name", "café"}));
    EXPECT_EQ(readFirstTextLines(writeFile(dir, "u.csv", "name\ncaf\xc3\xa9\n"), 10), (QStringList{"name", "café"}));
    EXPECT_THROW(readFirstTextLines(dir.filePath("missing.csv"), 10), std::runtime_error);
}

TEST(CsvImportWizardModelTest, TableNameProposals) {
    const struct {
        const char *path;
        const char *name;
    } cases[] = {
        {"/in/2024 Sales-Report (final).csv", "t_2024_Sales_Report_final"},
        {"C:\\in\\Orders.csv", "Orders"},
        {"/in/___.csv", "imported_csv"},
        {"/in/.csv", "csv"}, // a leading point starts no extension
    };
    for (const auto &c : cases)
        EXPECT_EQ(suggestCsvTableNameFromPath(c.path), c.name) << c.path;
    for (const char *placeholder : {"", "  ", "imported_csv", "task007", "Task12"})
        EXPECT_TRUE(isPlaceholderCsvTableName(placeholder)) << placeholder;
    for (const char *kept : {"Sales", "Task", "task7a"})
        EXPECT_FALSE(isPlaceholderCsvTableName(kept)) << kept;

    CsvImportWizardModel typed;
    typed.setTableName("MyTable");
    typed.beginLoad("/in/orders.csv");
    typed.loadSucceeded({"a"});
    EXPECT_EQ(typed.tableName(), "MyTable");
    EXPECT_EQ(loaded({"a"}, "/in/orders.csv").tableName(), "orders");
}

TEST(CsvImportWizardModelTest, DelimiterFromStorageAndValidation) {
    CsvImportWizardModel model;
    model.applyDelimiterFromStorage("\\t");
    EXPECT_EQ(model.separator(), CsvSeparator::tab);
    EXPECT_EQ(model.activeDelimiter(), "\t");
    model.applyDelimiterFromStorage("0123456789");
    EXPECT_EQ(model.separator(), CsvSeparator::custom);
    EXPECT_EQ(model.customSeparator(), "01234567");

    // A half-typed custom separator keeps the preview split by the last valid one, and an import refuses it.
    CsvImportWizardModel typing = loaded({"a;b", "1;2"});
    typing.setSeparator(CsvSeparator::semicolon);
    typing.setSeparator(CsvSeparator::custom);
    EXPECT_EQ(typing.delimiterForPreview(), ";");
    EXPECT_EQ(typing.headers(), (QStringList{"a", "b"}));
    EXPECT_EQ(typing.importRefusal(), "Enter a custom separator (up to 8 characters).");
    EXPECT_EQ(typing.delimiterDescription(), "(custom)");
    typing.setCustomSeparator("a\nb");
    EXPECT_EQ(typing.importRefusal(),
              QString::fromUtf8("Separator must be 1\u20138 characters and cannot contain line breaks."));
    // Back to a preset and to Other…: the custom text comes back as the active delimiter.
    typing.setCustomSeparator("::");
    typing.setSeparator(CsvSeparator::comma);
    typing.setSeparator(CsvSeparator::custom);
    EXPECT_EQ(typing.activeDelimiter(), "::");
}

TEST(CsvImportWizardModelTest, HeadersSamplesAndInferredSettings) {
    CsvImportWizardModel model =
        loaded({"title line", "Region, Amount ,When,,Stamp", "North,\"1,250.75\",2024-01-31,x,2024-01-31 10:00:00",
                "South,3.25,2024-02-01,y,2024-02-01 11:30:00"});
    EXPECT_EQ(model.headers(), (QStringList{"title line"}));
    model.setIgnoreRowsText("1");
    EXPECT_EQ(model.headers(), (QStringList{"Region", "Amount", "When", "Column 4", "Stamp"}));
    EXPECT_EQ(model.previewDataRows().size(), 2);
    EXPECT_EQ(model.resolvedColumnType(0), CsvPreviewColumnType::stringType);
    EXPECT_EQ(model.resolvedColumnType(1), CsvPreviewColumnType::numeric);
    EXPECT_EQ(model.resolvedDecimals(1), 2);
    EXPECT_EQ(model.formattedCell(1, "1,250.5"), "1250.50");
    model.setDecimals(1, 0);
    EXPECT_EQ(model.formattedCell(1, "1,250.5"), "1251");
    EXPECT_EQ(model.resolvedColumnType(2), CsvPreviewColumnType::date);
    EXPECT_EQ(model.resolvedDateFormat(2), TextDateFormat::isoYmd);
    EXPECT_EQ(model.resolvedColumnType(4), CsvPreviewColumnType::dateTime);
    EXPECT_EQ(model.columnChoice(1), CsvPreviewColumnType::autoType);

    // A header line alone: the columns show with no rows and every type resolves to text.
    const CsvImportWizardModel headerOnly = loaded({"a,b"});
    EXPECT_EQ(headerOnly.columnCount(), 2);
    EXPECT_TRUE(headerOnly.previewDataRows().isEmpty());
    EXPECT_EQ(headerOnly.resolvedColumnType(1), CsvPreviewColumnType::stringType);

    // Everything ignored: no columns, and an import refuses.
    CsvImportWizardModel allIgnored = loaded({"a,b", "1,2"});
    allIgnored.setIgnoreRowsText("5");
    EXPECT_EQ(allIgnored.columnCount(), 0);
    EXPECT_EQ(allIgnored.importRefusal(), "All columns are set to Ignore. Select at least one column to import.");
}

TEST(CsvImportWizardModelTest, ARaisedIgnoreCountAsksForALongerRead) {
    QStringList lines;
    for (int i = 0; i < 120; ++i)
        lines.append(QString::number(i));
    CsvImportWizardModel model;
    model.beginLoad("/in/long.csv");
    EXPECT_EQ(model.linesWanted(), 120);
    model.loadSucceeded(lines);
    EXPECT_FALSE(model.needsMoreLines());
    model.setIgnoreRowsText("50");
    ASSERT_TRUE(model.needsMoreLines());
    EXPECT_EQ(model.linesWanted(), 170);
    // The file had only 130 lines: the longer read is taken once, and not asked for again.
    for (int i = 120; i < 130; ++i)
        lines.append(QString::number(i));
    model.replaceRawLines(lines);
    EXPECT_FALSE(model.needsMoreLines());
    EXPECT_EQ(model.headers(), (QStringList{"50"}));
    EXPECT_EQ(model.previewDataRows().size(), 79);
    EXPECT_EQ(model.adjustedIgnoreRowsText(-60), "0");
}

TEST(CsvImportWizardModelTest, ChoicesFollowTheColumnPositionAndInferenceNeverOverwritesThem) {
    // Split by ";" or by "|", the header line has three columns.
    CsvImportWizardModel model = loaded({"a;b|x;c|y", "1;2024-01-02;x", "2;2024-01-03;y"});
    model.setSeparator(CsvSeparator::semicolon);
    model.setColumnType(2, CsvPreviewColumnType::ignore);
    model.setDateFormat(1, TextDateFormat::ymdCompact);
    model.setDecimals(0, 5);
    EXPECT_EQ(model.resolvedColumnType(0), CsvPreviewColumnType::numeric);

    // The column count stays: every choice stays with its position.
    model.setSeparator(CsvSeparator::pipe);
    EXPECT_EQ(model.headers(), (QStringList{"a;b", "x;c", "y"}));
    EXPECT_EQ(model.columnChoice(2), CsvPreviewColumnType::ignore);
    model.setSeparator(CsvSeparator::semicolon);
    EXPECT_EQ(model.columnChoice(2), CsvPreviewColumnType::ignore);
    EXPECT_EQ(model.resolvedDateFormat(1), TextDateFormat::ymdCompact);
    EXPECT_EQ(model.resolvedDecimals(0), 5);

    // A new type re-infers that column's format and decimals.
    model.setColumnType(1, CsvPreviewColumnType::stringType);
    model.setColumnType(1, CsvPreviewColumnType::date);
    EXPECT_EQ(model.resolvedDateFormat(1), TextDateFormat::isoYmd);
    model.setColumnType(0, CsvPreviewColumnType::autoType);
    EXPECT_EQ(model.resolvedDecimals(0), 0);

    const QList<AclField> fields = model.outputFields();
    ASSERT_EQ(fields.size(), 3);
    EXPECT_EQ(fields.at(0), AclField("a", "Numeric", 1, 24, 0));
    EXPECT_EQ(fields.at(1), AclField("b|x", "Date", 2, 10));
    EXPECT_EQ(fields.at(2), AclField("c|y", "Ignore", 3, 0));
    EXPECT_EQ(model.importedOutputFields().size(), 2);
}

TEST(CsvImportWizardModelTest, SavedFieldsApplyByPositionWithoutAFileAndByNameAfterALoad) {
    const QList<AclField> saved{AclField("Amount", "Numeric", 1, 24, 4), AclField("Code", "Character", 2, 255),
                                AclField("Amount", "Numeric", 3, 24, 1)};
    CsvImportWizardModel model;
    model.setSavedOutputFields(saved);
    model.showSavedColumnsWithoutFile();
    EXPECT_EQ(model.headers(), (QStringList{"Amount", "Code", "Amount"}));
    EXPECT_EQ(model.resolvedDecimals(0), 4);
    EXPECT_FALSE(model.hasFile());

    // A file picked then: the saved types come back by name, the later of two fields with one name
    // winning; a column without a saved field keeps the positional choice.
    const QStringList replacement{"Code,Extra,Amount", "12,7,3.25", "13,8,4.5"};
    model.beginLoad("/in/new.csv");
    model.loadSucceeded(replacement);
    EXPECT_EQ(model.columnChoice(0), CsvPreviewColumnType::stringType);
    EXPECT_EQ(model.columnChoice(1), CsvPreviewColumnType::stringType);
    EXPECT_EQ(model.columnChoice(2), CsvPreviewColumnType::numeric);
    EXPECT_EQ(model.resolvedDecimals(2), 1);

    // A task whose file has moved: the replacement's columns without a saved field are inferred.
    CsvImportWizardModel moved;
    moved.setSavedOutputFields(saved);
    moved.beginLoad("/in/gone.csv");
    moved.loadFailed("File not found.");
    EXPECT_EQ(moved.error(), "File not found.");
    moved.beginLoad("/in/new.csv");
    moved.loadSucceeded(replacement);
    EXPECT_EQ(moved.error(), std::nullopt);
    EXPECT_EQ(moved.columnChoice(1), CsvPreviewColumnType::autoType);
    EXPECT_EQ(moved.resolvedColumnType(1), CsvPreviewColumnType::numeric);
    EXPECT_EQ(moved.resolvedDecimals(2), 1);
}

TEST(CsvImportWizardModelTest, SaveResultAndRefusals) {
    CsvImportWizardModel model = loaded({"a\tb", "1\t2"}, "/in/x.tsv");
    model.applyDelimiterFromStorage("\\t");
    model.setIgnoreRowsText("0");
    model.setColumnType(1, CsvPreviewColumnType::ignore);
    const CsvImportWizardSaveResult saved = model.saveResult();
    EXPECT_EQ(saved.delimiter, "\t");
    EXPECT_EQ(saved.outputFields.size(), 2);
    EXPECT_EQ(saved.outputFields.at(1).type(), "Ignore");

    model.setTableName("  ");
    EXPECT_EQ(model.importRefusal(), "Please enter a table name.");
    model.setTableName("T");
    EXPECT_EQ(model.importRefusal(), std::nullopt);

    // The stored form of a task ends its path at the first "|": a save refuses such a path, while a
    // direct import reads it.
    CsvImportWizardModel piped = loaded({"a", "1"}, "/in/a|b.csv");
    EXPECT_EQ(piped.importRefusal(CsvImportScreenMode::directToDatabase), std::nullopt);
    EXPECT_TRUE(piped.importRefusal(CsvImportScreenMode::visualFlowTaskOnly).has_value());
}

class CsvWizardImportTest : public kto::testing::ProjectFixture {};

TEST_F(CsvWizardImportTest, TheWizardsImportReadsWhatThePreviewShows) {
    // Skipped title lines, a repeated header, an empty header cell, a path with "|" in it.
    const QString path = dir.filePath("q|4 2024.csv");
    QFile out(path);
    out.open(QIODevice::WriteOnly);
    out.write("Report\nRegion;Amount;Amount;;When\nNorth;1,250.5;3;a;31/01/2024\nSouth;2;4;b;01/02/2024\n");
    out.close();

    CsvImportWizardModel model;
    model.beginLoad(path);
    model.loadSucceeded(readFirstTextLines(path, model.linesWanted()));
    model.setSeparator(CsvSeparator::semicolon);
    model.setIgnoreRowsText("1");
    model.setColumnType(3, CsvPreviewColumnType::ignore);
    model.setDateFormat(4, TextDateFormat::euDmySlash);
    ASSERT_EQ(model.resolvedColumnType(4), CsvPreviewColumnType::date);
    EXPECT_EQ(model.tableName(), "q_4_2024");
    ASSERT_EQ(model.importRefusal(), std::nullopt);

    const ImportOutcome outcome = CsvImporter::importFile(manager, model.importInput(), model.importRequest());
    EXPECT_EQ(outcome.rowCount, 2);
    QStringList got;
    for (const ResultRow &row : manager.query("SELECT * FROM q_4_2024 ORDER BY 1")) {
        QStringList values;
        for (const QVariant &v : row.values())
            values.append(v.toString());
        got.append(values.join('|'));
    }
    // Decimals as the samples ask (1 and 0); the repeated header's columns keep their own values.
    EXPECT_EQ(got, (QStringList{"North|1250.5|3|2024-01-31", "South|2|4|2024-02-01"})) << got.join(' ').toStdString();
    EXPECT_EQ(scalar("SELECT count(*) FROM kto_meta.command_log WHERE source = 'csv_import'").toInt(), 1);
}

namespace {

// Files other programs wrote, each read as the wizard reads it and imported as its Import button does.
class CsvWriterFilesTest : public kto::testing::ProjectFixture {
protected:
    CsvImportWizardModel load(const QString &path, CsvSeparator separator) {
        CsvImportWizardModel model;
        model.setSeparator(separator);
        model.beginLoad(path);
        model.loadSucceeded(readFirstTextLines(path, model.linesWanted()));
        return model;
    }
    QStringList imported(const CsvImportWizardModel &model) {
        CsvImporter::importFile(manager, model.importInput(), model.importRequest());
        QStringList rows;
        for (const ResultRow &row :
             manager.query("SELECT COLUMNS(*)::VARCHAR FROM main.\"" + model.tableName() + "\" ORDER BY ALL")) {
            QStringList values;
            for (const QVariant &v : row.values())
                values.append(v.isNull() ? QStringLiteral("NULL") : v.toString());
            rows.append(values.join('|'));
        }
        return rows;
    }
};

QString writerFixture(const QString &name) {
    return QDir(kto::test::fixturesDir()).filePath(QStringLiteral("import/csv_writers/") + name);
}

QStringList typeKeys(const CsvImportWizardModel &model) {
    QStringList keys;
    for (int i = 0; i < model.columnCount(); ++i)
        keys.append(csvPreviewColumnTypeKey(model.resolvedColumnType(i)));
    return keys;
}

} // namespace

TEST_F(CsvWriterFilesTest, QuotedLineBreaksZipCodesAndDecimalCommasImportAsWritten) {
    struct Case {
        const char *name;
        QString path;
        CsvSeparator separator;
        QStringList headers;
        QStringList types;
        qsizetype previewRows;
        QStringList table;
    };
    QTemporaryDir own;
    const Case cases[] = {
        // ssconvert -T Gnumeric_stf:stf_assistant -O "separator=;" of a sheet with a two-line note and zip codes.
        {"gnumeric",
         writerFixture("gnumeric_semicolon.csv"),
         CsvSeparator::semicolon,
         {"Item", "Price", "Qty", "Day", "When", "Zip", "Note"},
         {"string", "numeric", "numeric", "date", "string", "string", "string"},
         3,
         {QString::fromUtf8("Café|1234.500|3|2024-01-31|2024/01/31 13:45:00|01234|two\nlines"),
          "Tea, green|-0.750|10|2024-12-01|2024/12/01 08:00:00|00501|say \"hi\"",
          QString::fromUtf8("Ærø € –|1000000.125|0|2023-02-28|2023/02/28 23:59:59|10001|NULL")}},
        // A header cell with a line break, as csv-stringify quotes it.
        {"header break",
         writeFile(own, "header.csv", "\"first\nname\",b\n1,2\n"),
         CsvSeparator::comma,
         {"first\nname", "b"},
         {"numeric", "numeric"},
         1,
         {"1|2"}},
        // Semicolons and decimal commas, as a spreadsheet in a German locale saves them.
        {"decimal comma",
         writeFile(own, "de.csv", "Item;Price;Code\r\nA;1,5;007\r\nB;12,75;042\r\nC;1.234,56;100\r\n"),
         CsvSeparator::semicolon,
         {"Item", "Price", "Code"},
         {"string", "string", "string"},
         3,
         {"A|1,5|007", "B|12,75|042", "C|1.234,56|100"}},
        // A 12-hour clock and no seconds, as spreadsheets in a US locale write date-times.
        {"us clock",
         writeFile(own, "us.csv", "When\n1/31/2024 1:45 PM\n12/1/2024 12:00 AM\n2/28/2023 11:59 PM\n"),
         CsvSeparator::comma,
         {"When"},
         {"datetime"},
         3,
         {"2023-02-28 23:59:00", "2024-01-31 13:45:00", "2024-12-01 00:00:00"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CsvImportWizardModel model = load(c.path, c.separator);
        EXPECT_EQ(model.headers(), c.headers);
        EXPECT_EQ(typeKeys(model), c.types);
        EXPECT_EQ(model.previewDataRows().size(), c.previewRows);
        model.setTableName("t");
        EXPECT_EQ(imported(model), c.table);
    }
    const CsvImportWizardModel us = load(cases[3].path, CsvSeparator::comma);
    EXPECT_EQ(us.formattedCell(0, "1/31/2024 1:45 PM"), "2024-01-31 13:45:00");
}

TEST_F(CsvWriterFilesTest, UnicodeAndAnsiFilesPreviewTheirTextAndTheImportSaysWhatToDo) {
    const struct {
        const char *name;
        const char *encoding;
        const char *header;
        qsizetype row;
        const char *cell;
    } cases[] = {
        // ssconvert -O "separator=, charset=UTF-16LE eol=windows": UTF-16 without a byte-order mark.
        {"gnumeric_utf16le.csv", "UTF-16", "Item", 2, "Ærø € –"},
        // iconv-lite encode(text, "utf16le", {addBOM: true}) of csv-stringify's output, a quoted line break in it.
        {"iconv_utf16le_bom.csv", "UTF-16", "Name", 0, "José Álvarez"},
        // ssconvert -O "separator=, charset=WINDOWS-1252 eol=windows": the euro sign and dash at 0x80 and 0x96.
        {"gnumeric_windows1252.csv", "Windows-1252", "Item", 2, "Ærø € –"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = writerFixture(c.name);
        CsvImportWizardModel model = load(path, CsvSeparator::comma);
        EXPECT_EQ(model.headers().value(0), c.header);
        ASSERT_EQ(model.previewDataRows().size(), 3);
        EXPECT_EQ(model.previewDataRows().at(c.row).first(), QString::fromUtf8(c.cell));
        // The engine reads UTF-8 only: the import says so instead of failing to find the file's dialect.
        model.setTableName("t");
        EXPECT_EQ(test::failureOf([&] { imported(model); }),
                  "The CSV file \"" + path.toStdString() + "\" is " + c.encoding +
                      " text; Korvel reads delimited files as UTF-8 only. Save the file as UTF-8 (for "
                      "example \"CSV UTF-8\") and import it again.");
    }
}
