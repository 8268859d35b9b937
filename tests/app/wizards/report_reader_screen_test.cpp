#include "../shell/modal_helper.h"
#include "importers/print_report/report_reader_controller.h"
#include "project/duckdb_manager.h"
#include "project/quindle_schema_initializer.h"
#include "support/slow_build.h"
#include "text/sql_text.h"
#include "theme/app_theme.h"
#include "widgets/notice.h"
#include "wizards/import_wizard_common.h"
#include "wizards/print_report/print_report_dialogs.h"
#include "wizards/print_report/report_reader_screen.h"
#include "wizards/print_report/report_table_pane.h"
#include "wizards/print_report/report_text_pane.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QHeaderView>
#include <QMouseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QMessageBox>
#include <QComboBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace kto {
namespace {

using test::waitFor;
using test::whenModal;

// A group heading, then 249 detail lines: more than the screen's preview shows.
QString writeReport(const QTemporaryDir &dir, const QString &name = "stock report.txt") {
    QString text = "Product Class: TOOLS\n";
    for (int i = 0; i < 249; ++i)
        text += QStringLiteral("  %1  Item %2        %3.50\n").arg(10000 + i).arg(i % 10).arg(i, 6);
    QString path = dir.filePath(name);
    QFile out(path);
    out.open(QIODevice::WriteOnly);
    out.write(text.toUtf8());
    return path;
}

QStringList noticesOn(QWidget *page) {
    QStringList texts;
    for (QLabel *label : page->findChildren<QLabel *>(Notice::objectName()))
        texts.append(label->text());
    return texts;
}

class ReportReaderScreenTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    DuckDbManager manager;

    void SetUp() override {
        manager.openProject(dir.filePath("p.kto"));
        QuindleSchemaInitializer::createQuindleSchema(manager);
    }
    // Shows the screen on the stock report with its detail lines marked and one field on them.
    void defineItemField(ReportReaderScreen &screen, MatchType test = MatchType::numeric) {
        screen.show();
        screen.openReportPath(writeReport(dir));
        ASSERT_TRUE(waitFor([&] { return !screen.busy(); }));
        screen.controller().addFilter({LineType::data, 2, "10000", test});
        screen.controller().createField("Item", 2, 7, LineType::data, "Number");
    }
};

TEST_F(ReportReaderScreenTest, DefinesFiltersAndFieldsWithTheMouseAndImportsTheWholeReport) {
    ReportReaderScreen screen(manager, {.projectPath = dir.filePath("p.kto")});
    screen.show();
    EXPECT_EQ(screen.titleText(), "Import Print Report");
    EXPECT_FALSE(screen.footer()->primaryButton()->isEnabled());
    screen.openReportPath(writeReport(dir));
    ASSERT_TRUE(waitFor([&] { return !screen.busy(); }));
    ReportReaderController &c = screen.controller();
    EXPECT_EQ(c.lines().size(), ReportReaderScreen::kPreviewLines);
    EXPECT_EQ(screen.tableNameField()->text(), "stock_report");
    EXPECT_EQ(screen.titleText(), "stock report.txt");

    // Dragging over the key of an unclassified line enables the marking buttons; Save adds a Numeric filter.
    ReportTextPane *pane = screen.textPane();
    pane->linesView()->dragRange(1, 7, 2);
    EXPECT_TRUE(pane->markButton(int(LineType::data))->isEnabled());
    EXPECT_FALSE(pane->assignButton()->isEnabled());
    whenModal<QDialog>([](QDialog *dialog) {
        for (QAbstractButton *radio : dialog->findChildren<QAbstractButton *>())
            if (radio->text() == "Numeric")
                radio->click();
        for (QPushButton *b : dialog->findChildren<QPushButton *>())
            if (b->text() == "Save")
                b->click();
    });
    pane->markButton(int(LineType::data))->click();
    ASSERT_EQ(c.filters().size(), 1);
    EXPECT_EQ(c.filters()[0], LineFilter(LineType::data, 2, "10000", MatchType::numeric));
    EXPECT_EQ(c.dataLineCount(), 99);

    // A range on a data line asks for the field at once.
    const auto assign = [&](int from, int to, const QString &name) {
        whenModal<FieldAssignmentDialog>([name](FieldAssignmentDialog *dialog) {
            dialog->nameField()->setText(name);
            dialog->accept();
        });
        pane->linesView()->dragRange(2, from, to);
        ASSERT_TRUE(waitFor([&] { return c.fields().size() > 0 && c.fields().last().name == name; }));
    };
    assign(2, 7, "Item");
    assign(20, 32, "Amount");
    EXPECT_EQ(c.fields()[0].fieldType, "Number"); // suggested from "10001"
    EXPECT_EQ(c.fields()[1].fieldType, "Number");
    EXPECT_EQ(screen.tablePane()->table()->rowCount(), ReportTablePane::kFirstDataRow + 99);
    EXPECT_EQ(screen.tablePane()->table()->item(ReportTablePane::kFirstDataRow, 1)->text(), "0.50");
    // The Korvel mode shows the definition as JSON and no ACL command.
    EXPECT_EQ(screen.tablePane()->aclText(), nullptr);
    EXPECT_TRUE(screen.tablePane()->definitionText()->toPlainText().contains("\"name\": \"Amount\""))
        << screen.tablePane()->definitionText()->toPlainText().toStdString();

    // The import reads the whole file, off the UI thread, and hands back every data line.
    ASSERT_TRUE(screen.footer()->primaryButton()->isEnabled());
    screen.footer()->primaryButton()->click();
    ASSERT_TRUE(waitFor([&] { return screen.result().has_value(); }, 20000));
    EXPECT_EQ(screen.result()->rowCount, 249);
    EXPECT_EQ(manager.query("SELECT sum(Amount) AS s FROM main.stock_report").first().values().first().toDouble(),
              249 * 248 / 2.0 + 249 * 0.5);
}

// A long report shows how far the import has come while it runs: its step and the share of the whole import done,
// never less than it said before.
TEST_F(ReportReaderScreenTest, ALongImportShowsItsStepAndTheShareOfTheWholeImport) {
    QByteArray text;
    for (int i = 0; i < 150000; ++i)
        text += "  " + QByteArray::number(100000 + i) + "  Item " + QByteArray::number(i % 10) + "\n";
    const QString path = dir.filePath("long.txt");
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(text);
    out.close();
    ReportReaderScreen screen(manager, {.projectPath = dir.filePath("p.kto")});
    screen.show();
    screen.openReportPath(path);
    ASSERT_TRUE(waitFor([&] { return !screen.busy(); }));
    ReportReaderController &c = screen.controller();
    c.addFilter({LineType::data, 2, "100000", MatchType::numeric});
    c.createField("Item", 2, 8, LineType::data, "Number", std::nullopt, std::nullopt, 0);

    QStringList shown;
    const auto busyTexts = [&] {
        if (const QString text = screen.footer()->busyLabel()->text();
            screen.busy() && text.contains(QString::fromUtf8(" \u00b7 ")) && !shown.contains(text))
            shown.append(text);
        return screen.result().has_value();
    };
    screen.footer()->primaryButton()->click();
    ASSERT_TRUE(waitFor(busyTexts, 20000));
    EXPECT_EQ(screen.result()->rowCount, 150000);
    // What the footer said, in the order it said it: each a step of the import and its share of the whole.
    static const QRegularExpression form(
        QString::fromUtf8("^Importing .+\u2026 \u00b7 (Reading the report|Saving the table) \u00b7 (\\d{1,3})%$"));
    int last = 0;
    for (const QString &line : shown) {
        const QRegularExpressionMatch m = form.match(line);
        ASSERT_TRUE(m.hasMatch()) << line.toStdString();
        EXPECT_GE(m.captured(2).toInt(), last) << line.toStdString();
        last = m.captured(2).toInt();
        EXPECT_LE(last, 100);
    }
}

// A report of some megabytes in one long run of detail lines, numbered from 100000, each with two dates written
// month first and an amount with a thousands comma, which take the general readers.
QString writeLongReport(const QTemporaryDir &dir, int lines) {
    QByteArray text;
    text.reserve(qsizetype(lines) * 48);
    for (int i = 0; i < lines; ++i)
        text += "  " + QByteArray::number(100000 + i) + "  12/31/2020  1," + QByteArray::number(100 + i % 900) +
                ".50  01/02/2021\n";
    QString path = dir.filePath("long.txt");
    QFile out(path);
    out.open(QIODevice::WriteOnly);
    out.write(text);
    return path;
}

void defineLongReportFields(ReportReaderScreen &screen) {
    ReportReaderController &c = screen.controller();
    c.addFilter({LineType::data, 2, "100000", MatchType::numeric});
    c.createField("Item", 2, 8, LineType::data, "Number", std::nullopt, std::nullopt, 0);
    c.createField("Booked", 10, 20, LineType::data, "Date");
    c.createField("Amount", 22, 30, LineType::data, "Number");
    c.createField("Due", 32, 42, LineType::data, "Date");
}

// A report of several megabytes goes in whole through the screen's own buttons, over a table of its name. An
// instrumented build reads each line several times slower and reads a share of them: still megabytes, over more
// than one of the engine's row groups.
TEST_F(ReportReaderScreenTest, ALargeReportImportsWholeOverAnExistingTable) {
    constexpr int kLines = 600000 / test::kSlowBuildFactor;
    ReportReaderScreen screen(manager, {.projectPath = dir.filePath("p.kto")});
    screen.show();
    screen.openReportPath(writeLongReport(dir, kLines));
    ASSERT_TRUE(waitFor([&] { return !screen.busy(); }));
    defineLongReportFields(screen);
    manager.execute("CREATE TABLE main.long AS SELECT 42 AS answer");
    whenModal<QMessageBox>([](QMessageBox *box) {
        for (QAbstractButton *button : box->buttons())
            if (button->text() == "Replace")
                QTest::mouseClick(button, Qt::LeftButton);
    });
    QTest::mouseClick(screen.footer()->primaryButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return screen.result().has_value(); }, 120000))
        << noticesOn(&screen).join(" | ").toStdString() << " result " << screen.result().has_value() << " name "
        << screen.tableNameField()->text().toStdString() << " modal " << (QApplication::activeModalWidget() != nullptr);
    EXPECT_EQ(screen.result()->rowCount, kLines);
    qint64 cents = 0;
    for (int i = 0; i < kLines; ++i)
        cents += (1100 + i % 900) * 100 + 50;
    const QString expectedTotal = QStringLiteral("%1.%2").arg(cents / 100).arg(cents % 100, 2, 10, QLatin1Char('0'));
    EXPECT_EQ(manager
                  .query("SELECT count(*) AS c, min(Item) AS lo, max(Item) AS hi, count(DISTINCT Booked) AS b, "
                         "max(Due)::VARCHAR AS due, sum(Amount)::VARCHAR AS total FROM main.long")
                  .first()
                  .values(),
              (QVariantList{kLines, 100000, 100000 + kLines - 1, 1, "2021-01-02", expectedTotal}));
}

// Cancel while the report is read ends the import: no result, the table of the name as it was (or none), and the
// screen says which.
TEST_F(ReportReaderScreenTest, CancelWhileTheReportIsReadKeepsTheOldTableOrMakesNone) {
    // An instrumented build reads each line as many times slower: a share of them lasts as long there.
    constexpr int kLines = 600000 / test::kSlowBuildFactor;
    const QString path = writeLongReport(dir, kLines);
    struct Case {
        bool tableThere;
        const char *said;
    };
    for (const Case c : {Case{true, "Import cancelled. Table \"long\" is as it was before."},
                         Case{false, "Import cancelled. No table was created."}}) {
        SCOPED_TRACE(c.said);
        manager.execute("DROP TABLE IF EXISTS main.long");
        if (c.tableThere)
            manager.execute("CREATE TABLE main.long AS SELECT 42 AS answer");
        ReportReaderScreen screen(manager, {.projectPath = dir.filePath("p.kto")});
        screen.show();
        screen.openReportPath(path);
        ASSERT_TRUE(waitFor([&] { return !screen.busy(); }));
        defineLongReportFields(screen);
        whenModal<QMessageBox>([](QMessageBox *box) {
            for (QAbstractButton *button : box->buttons())
                if (button->text() == "Replace")
                    QTest::mouseClick(button, Qt::LeftButton);
        });
        QTest::mouseClick(screen.footer()->primaryButton(), Qt::LeftButton);
        ASSERT_TRUE(waitFor([&] { return screen.footer()->busyLabel()->text().contains("Reading the report"); }, 60000))
            << screen.footer()->busyLabel()->text().toStdString();
        QTest::mouseClick(screen.footer()->cancelButton(), Qt::LeftButton);
        ASSERT_TRUE(waitFor([&] { return !screen.busy(); }, 60000));
        EXPECT_FALSE(screen.result());
        const QStringList notices = noticesOn(&screen);
        EXPECT_TRUE(notices.contains(c.said)) << notices.join(" | ").toStdString();
        EXPECT_EQ(notices.filter("Import").size(), 1) << notices.join(" | ").toStdString();
        const QString held = "SELECT count(*) AS c FROM duckdb_tables() WHERE table_name = 'long'";
        EXPECT_EQ(manager.query(held).first().value("c").toInt(), c.tableThere ? 1 : 0);
        if (c.tableThere)
            EXPECT_EQ(manager.query("SELECT answer FROM main.long").first().values(), QVariantList{42});
    }
}

// An import under the name of a project table asks first: Cancel keeps that table and imports nothing, Replace
// imports over it.
TEST_F(ReportReaderScreenTest, AnImportUnderAnExistingTablesNameAsksBeforeReplacingIt) {
    ReportReaderScreen screen(manager, {.projectPath = dir.filePath("p.kto")});
    defineItemField(screen);
    manager.execute("CREATE TABLE main." + sqlQuoteIdentifier(screen.controller().tableName()) + " AS SELECT 42 AS id");
    const QString table = sqlQuoteIdentifier(screen.controller().tableName());
    for (const char *answer : {"Cancel", "Replace"}) {
        QString question;
        whenModal<QMessageBox>([&](QMessageBox *box) {
            question = box->windowTitle();
            for (QAbstractButton *button : box->buttons())
                if (button->text() == answer)
                    QTest::mouseClick(button, Qt::LeftButton);
        });
        QTest::mouseClick(screen.footer()->primaryButton(), Qt::LeftButton);
        ASSERT_TRUE(waitFor([&] { return !question.isEmpty() && (!screen.busy() || screen.result()); }, 20000));
        EXPECT_EQ(question, "Table Already Exists");
        if (QString(answer) == "Cancel") {
            QTest::qWait(200);
            EXPECT_FALSE(screen.result());
            EXPECT_EQ(manager.query("SELECT sum(id) AS s FROM " + table).first().value("s").toInt(), 42);
        }
    }
    ASSERT_TRUE(waitFor([&] { return screen.result().has_value(); }, 20000));
    EXPECT_EQ(manager.query("SELECT count(*) AS c FROM " + table).first().value("c").toInt(), 249);
}

TEST_F(ReportReaderScreenTest, TheFieldDialogProposesTypeAndDecimalsAndSavesOnlyWithAName) {
    ReportReaderController c;
    c.loadReportFromText("  10000  x     $ 1,234.56  Y", dir.filePath("r.txt"));
    struct Seen {
        QString type, suggestion, decimals;
        bool saveWithoutName = true, saveWithName = false;
    };
    const auto open = [&](int from, int to) {
        Seen seen;
        const QString line = c.lines().first().text;
        FieldAssignmentDialog dialog(c, LineType::data, {0, from, to, line.mid(from, to - from)});
        dialog.show();
        seen.type = dialog.typeBox()->currentText();
        auto *note = dialog.findChild<QLabel *>("kto_field_suggestion");
        seen.suggestion = note ? note->text() : QString();
        seen.decimals = dialog.decimalsBox()->currentText();
        seen.saveWithoutName = dialog.saveButton()->isEnabled();
        dialog.nameField()->setText("  ");
        seen.saveWithoutName = seen.saveWithoutName || dialog.saveButton()->isEnabled();
        dialog.nameField()->setText("Amount");
        seen.saveWithName = dialog.saveButton()->isEnabled();
        return seen;
    };
    const Seen money = open(15, 25); // "$ 1,234.56"
    EXPECT_EQ(money.type, "Number");
    EXPECT_EQ(money.suggestion, "Suggested: Number (based on selected text)");
    EXPECT_EQ(money.decimals, "2 decimals");
    EXPECT_FALSE(money.saveWithoutName);
    EXPECT_TRUE(money.saveWithName);
    EXPECT_EQ(open(27, 28).type, "Boolean"); // "Y"
    const Seen text = open(9, 10);           // "x"
    EXPECT_EQ(text.type, "String");
    EXPECT_EQ(text.suggestion, "") << "no note for plain text";
}

TEST_F(ReportReaderScreenTest, MissingSavedReportShowsWhatTheTaskExpectsAndRestoresOntoAReplacement) {
    ReportReaderController saved;
    saved.loadReportFromText("  10000  x", dir.filePath("gone.txt"));
    saved.addFilter({LineType::data, 2, "     ", MatchType::numeric});
    saved.createField("Item", 2, 7, LineType::data, "Number");
    ReportReaderScreenOptions options;
    options.saveMode = true;
    options.printReportJson =
        "-- Import Data (Print Report) - app-interpreted command\n" + QString(R"({"import":{"fromFile":")") +
        dir.filePath("gone.txt") +
        R"(","toTable":"Stock"},"recordTypes":[{"name":"Detail","match":{"type":"numericAt","col":3,"literal":"     ","width":5},"fields":[{"name":"Item","dataType":"number","location":{"col":3},"width":5}]}]})";
    ReportReaderScreen screen(manager, options);
    screen.show();
    ASSERT_TRUE(waitFor([&] { return screen.showsMissingPanel(); }));
    EXPECT_EQ(screen.loadError(), "Exception: File not found: " + dir.filePath("gone.txt"));
    EXPECT_EQ(screen.titleText(), "gone.txt");
    screen.openReportPath(writeReport(dir, "replacement.txt"));
    ASSERT_TRUE(waitFor([&] { return !screen.busy() && !screen.showsMissingPanel(); }));
    EXPECT_EQ(screen.controller().fields().size(), 1);
    EXPECT_EQ(screen.controller().dataLineCount(), 99);
    EXPECT_EQ(screen.controller().tableName(), "Stock");
    screen.save();
    ASSERT_TRUE(screen.result());
    EXPECT_EQ(screen.result()->fieldNames, QStringList{"Item"});
    EXPECT_TRUE(screen.result()->definitionJson.contains("replacement.txt"));
    EXPECT_FALSE(screen.result()->definitionJson.contains("toFil"));
}

TEST_F(ReportReaderScreenTest, AReportWithoutATextLayerSaysSo) {
    const QString path = dir.filePath("scan.pdf");
    QFile out(path);
    out.open(QIODevice::WriteOnly);
    out.write("");
    out.close();
    ReportReaderScreenOptions options;
    options.pdfPreferred = true;
    ReportReaderScreen screen(manager, options);
    screen.show();
    EXPECT_EQ(screen.titleText(), "Import PDF Report");
    screen.openReportPath(path);
    ASSERT_TRUE(waitFor([&] { return screen.showsMissingPanel(); }));
    EXPECT_EQ(screen.loadError(), "Exception: PDF file is empty");
}

// A file whose name says "flow" is parsed as a flow section and only named; the report stays loaded.
TEST_F(ReportReaderScreenTest, AFlowFileIsParsedAndNamedWithoutLoadingIt) {
    ReportReaderScreen screen(manager, {});
    screen.show();
    screen.openReportPath(writeReport(dir));
    ASSERT_TRUE(waitFor([&] { return !screen.busy(); }));
    const QList<ReportLine> lines = screen.controller().lines();
    const std::pair<QByteArray, QString> cases[] = {
        {"^FLOW Month End\n\\n{\"tasks\":[]}", "Flow file parsed successfully: Month End"},
        {"{\"tasks\":[]}", "Flow file parsed successfully: Unknown"},
        {"Cash flow for March\n  10000  Rent   12.50\n",
         "Error parsing flow file: Exception: Could not find JSON start in flow file"},
    };
    for (const auto &[text, expected] : cases) {
        const QString notice = expected;
        QFile out(dir.filePath("cashflow.txt"));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(text);
        out.close();
        screen.openReportPath(dir.filePath("cashflow.txt"));
        ASSERT_TRUE(waitFor([&] { return noticesOn(&screen).contains(notice); })) << notice.toStdString();
        EXPECT_EQ(screen.controller().lines().size(), lines.size());
        EXPECT_EQ(screen.titleText(), "stock report.txt");
        EXPECT_FALSE(screen.showsMissingPanel());
    }
}

// In the ACL mode Import hands the definition to the ACL run and the screen waits for its end: when the
// run cannot start, or its finishing fails, the screen stays open with the reason and keeps the user's
// fields and filters; only an import that is done closes it.
TEST_F(ReportReaderScreenTest, AclModeImportWaitsForTheAclRunAndStaysOpenWhenItFails) {
    QStringList handed;
    bool starts = false;
    ReportReaderScreenOptions::AclImportFinished finish;
    ReportReaderScreenOptions options;
    options.mode = AppMode::ACL_Raruzaziz;
    options.aclImport = [&](const QString &json, QString *failure, ReportReaderScreenOptions::AclImportFinished done) {
        handed.append(json);
        if (!starts)
            *failure = "Import failed: Exception: Report file not found: x.txt";
        else
            finish = std::move(done);
        return starts;
    };
    ReportReaderScreen screen(manager, options);
    ASSERT_NO_FATAL_FAILURE(defineItemField(screen, MatchType::exact)); // a test ACL's command carries
    ReportReaderController &c = screen.controller();

    screen.footer()->primaryButton()->click();
    ASSERT_EQ(handed.size(), 1);
    EXPECT_TRUE(handed[0].contains("\"recordTypes\"")) << handed[0].toStdString();
    EXPECT_FALSE(screen.result());
    EXPECT_TRUE(screen.isVisible());
    EXPECT_FALSE(screen.busy());
    EXPECT_TRUE(noticesOn(&screen).contains("Import failed: Exception: Report file not found: x.txt"));
    EXPECT_EQ(c.fields().size(), 1);

    starts = true;
    const struct {
        std::optional<QString> failure;
        bool closes;
    } ends[] = {{"Import failed: ACL did not create the table \"stock_report\": the project has no such table after "
                 "the import.",
                 false},
                {std::nullopt, true}};
    for (const auto &end : ends) {
        SCOPED_TRACE(end.failure.value_or("done").toStdString());
        screen.footer()->primaryButton()->click();
        ASSERT_TRUE(finish);
        // While ACL runs the screen stays: neither Cancel nor Escape takes it away, and it says why.
        EXPECT_TRUE(screen.isVisible());
        EXPECT_TRUE(screen.busy());
        screen.footer()->cancelButton()->click();
        QTest::keyClick(&screen, Qt::Key_Escape);
        EXPECT_TRUE(screen.isVisible());
        EXPECT_TRUE(
            noticesOn(&screen).contains("ACL is still importing the report; this screen closes when it has finished."));
        std::exchange(finish, {})(end.failure);
        EXPECT_EQ(screen.isVisible(), !end.closes);
        EXPECT_EQ(screen.result().has_value(), end.closes);
        EXPECT_EQ(c.fields().size(), 1);
        EXPECT_EQ(c.filters().size(), 1);
        if (end.failure)
            EXPECT_TRUE(noticesOn(&screen).contains(*end.failure)) << noticesOn(&screen).join("|").toStdString();
    }
    EXPECT_EQ(screen.result()->tableName, "stock_report");
}

// A Numeric filter is written into ACL's IMPORT PRINT command as the literal test of its text: the ACL code
// panel says which lines ACL keeps, and Import asks before ACL builds the table from it.
TEST_F(ReportReaderScreenTest, AclModeSaysWhatACommandKeepsOfAFilterItCannotWrite) {
    int handed = 0;
    ReportReaderScreenOptions options;
    options.mode = AppMode::ACL_Raruzaziz;
    options.aclImport = [&](const QString &, QString *, const ReportReaderScreenOptions::AclImportFinished &) {
        ++handed;
        return true;
    };
    ReportReaderScreen screen(manager, options);
    ASSERT_NO_FATAL_FAILURE(defineItemField(screen));
    const int readerKeeps = screen.controller().dataLineCount();
    ASSERT_GT(readerKeeps, 1);
    auto *code = screen.findChild<QPlainTextEdit *>("kto_report_acl_code");
    auto *note = screen.findChild<QLabel *>("kto_report_acl_filter_note");
    ASSERT_TRUE(code && note);
    ASSERT_TRUE(waitFor([&] { return note->isVisible(); }));
    EXPECT_TRUE(code->toPlainText().contains("TEST 0 0 AT 1,3,3 7 \"10000\"")) << code->toPlainText().toStdString();
    const QString said = QStringLiteral("The data line filter \"Numeric\" at column 3 cannot be written in ACL's "
                                        "IMPORT PRINT command, which tests for "
                                        "an exact text: it is written as the text \"10000\" at column 3, so of the "
                                        "lines read here ACL keeps 1 line as "
                                        "data lines where the reader keeps %1 lines. Only an Exact match filter "
                                        "carries into ACL as the reader applies "
                                        "it.")
                             .arg(readerKeeps);
    EXPECT_EQ(note->text(), said);
    if (const QString shots = qEnvironmentVariable("KTO_SCREENSHOT_DIR"); !shots.isEmpty()) {
        auto &app = *qobject_cast<QApplication *>(QCoreApplication::instance());
        for (const AppTheme *theme : {&AppTheme::lightTheme(), &AppTheme::darkTheme()}) {
            AppTheme::apply(app, *theme);
            QApplication::processEvents();
            screen.grab().save(shots + "/reader_acl_filter_note_" + theme->name + ".png");
        }
        AppTheme::apply(app, AppTheme::lightTheme());
    }

    for (const char *answer : {"Change the Filter", "Import Anyway"}) {
        SCOPED_TRACE(answer);
        QString asked;
        whenModal<QMessageBox>([&](QMessageBox *box) {
            asked = box->text();
            for (QAbstractButton *button : box->buttons())
                if (button->text() == answer)
                    return button->click();
        });
        screen.footer()->primaryButton()->click();
        EXPECT_EQ(asked, said);
    }
    EXPECT_EQ(handed, 1); // only the answer to import went on to ACL

    // An Exact match carries: nothing to say.
    screen.controller().clearFilters();
    screen.controller().addFilter({LineType::data, 2, "10000", MatchType::exact});
    ASSERT_TRUE(waitFor([&] { return !note->isVisible(); }));
}

// Without an open Korvel project Import writes nothing anywhere: the screen says so and keeps the definition.
TEST_F(ReportReaderScreenTest, ImportWithoutAProjectAsksForOneAndStaysOpen) {
    ReportReaderScreen screen(manager, {});
    ASSERT_NO_FATAL_FAILURE(defineItemField(screen));
    ReportReaderController &c = screen.controller();
    ASSERT_TRUE(screen.footer()->primaryButton()->isEnabled());
    screen.footer()->primaryButton()->click();
    EXPECT_FALSE(screen.busy());
    EXPECT_FALSE(screen.result());
    EXPECT_TRUE(screen.isVisible());
    EXPECT_TRUE(noticesOn(&screen).contains("Open a Korvel project first to import the table."))
        << noticesOn(&screen).join(" / ").toStdString();
    EXPECT_EQ(c.fields().size(), 1);
    EXPECT_TRUE(manager.query("SELECT table_name FROM duckdb_tables() WHERE table_name = 'stock_report'").isEmpty());
}

// Pointing at a column heading makes that field's boxes and its FIELD clause pulse; leaving stops both.
TEST_F(ReportReaderScreenTest, PointingAtAColumnPulsesItsFieldUntilThePointerLeaves) {
    ReportReaderScreenOptions options;
    options.mode = AppMode::ACL_Raruzaziz;
    ReportReaderScreen screen(manager, options);
    screen.resize(1200, 800);
    ASSERT_NO_FATAL_FAILURE(defineItemField(screen));
    ReportReaderController &c = screen.controller();
    c.createField("Amount (net.)", 20, 32, LineType::data, "Number");
    QWidget *heading = screen.tablePane()->headingCell(1);
    ASSERT_NE(heading, nullptr);
    QEnterEvent enter(QPointF(4, 4), heading->mapToGlobal(QPointF(4, 4)), heading->mapToGlobal(QPointF(4, 4)));
    QApplication::sendEvent(heading, &enter);
    EXPECT_EQ(c.hoveredFieldIndex(), 1);
    const HoverPulse &boxes = screen.textPane()->linesView()->hoverPulse();
    const HoverPulse &clause = screen.tablePane()->hoverPulse();
    EXPECT_TRUE(boxes.running());
    EXPECT_TRUE(clause.running());
    QPlainTextEdit *acl = screen.tablePane()->aclText();
    ASSERT_EQ(acl->extraSelections().size(), 1);
    EXPECT_TRUE(acl->extraSelections()[0].cursor.selectedText().startsWith("FIELD \"Amount (net.)\" N AT 1,21"));
    // The highlight swings between its two strengths.
    double low = 1, high = 0;
    waitFor(
        [&] {
            low = std::min(low, clause.value());
            high = std::max(high, clause.value());
            return high - low > 0.6;
        },
        3000);
    EXPECT_GT(high - low, 0.6);

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(heading, &leave);
    EXPECT_EQ(c.hoveredFieldIndex(), std::nullopt);
    EXPECT_FALSE(boxes.running());
    EXPECT_FALSE(clause.running());
    EXPECT_TRUE(acl->extraSelections().isEmpty());
}

// The JSON panel follows the definition until the user touches it; Apply reads what is there, or says why
// it cannot, and Reset brings the editor back in step.
TEST_F(ReportReaderScreenTest, TheDefinitionPanelKeepsTheUsersTextUntilAppliedOrReset) {
    ReportReaderScreen screen(manager, {});
    screen.show();
    screen.openReportPath(writeReport(dir));
    ASSERT_TRUE(waitFor([&] { return !screen.busy(); }));
    ReportTablePane *pane = screen.tablePane();
    QPlainTextEdit *editor = pane->definitionText();
    ReportReaderController &c = screen.controller();
    c.addFilter({LineType::data, 2, "10000", MatchType::numeric});
    c.createField("Item", 2, 7, LineType::data, "Number");
    EXPECT_TRUE(editor->toPlainText().contains("\"Item\""));
    EXPECT_FALSE(pane->resetButton()->isVisible());

    // A click that only places the caret makes the text the user's: later changes do not reach it.
    editor->moveCursor(QTextCursor::End);
    EXPECT_TRUE(pane->resetButton()->isVisible());
    c.createField("Amount", 20, 32, LineType::data, "Number");
    EXPECT_FALSE(editor->toPlainText().contains("\"Amount\""));

    editor->setPlainText(QString());
    EXPECT_FALSE(pane->applyDefinition());
    EXPECT_EQ(pane->definitionError()->text(), "JSON is empty");
    EXPECT_TRUE(pane->resetButton()->isVisible());
    EXPECT_EQ(c.fields().size(), 2);

    pane->resetDefinition();
    EXPECT_TRUE(editor->toPlainText().contains("\"Amount\""));
    EXPECT_FALSE(pane->resetButton()->isVisible());
    EXPECT_TRUE(pane->definitionError()->text().isEmpty());

    // A pasted command is applied and replaced by its document.
    const QString document = editor->toPlainText().replace("\"Amount\"", "\"Total\"");
    editor->setPlainText("IMPORT PRINT REPORT INTO \"T\" FROM CONFIG '" + QString(document).replace("'", "''") + "';");
    ASSERT_TRUE(pane->applyDefinition());
    EXPECT_EQ(c.fields().last().name, "Total");
    EXPECT_TRUE(editor->toPlainText().startsWith("{"));
    EXPECT_FALSE(pane->resetButton()->isVisible());
}

// A class heading, two detail lines and a total.
const QString kSmallReport =
    "Class TOOLS\n  10001  Hammer        12.50\n  10002  Saw            3.00\nTotal         15.50\n";

QStringList cardTexts(QWidget *card) {
    QStringList texts;
    for (QLabel *label : card->findChildren<QLabel *>())
        texts.append(label->text());
    return texts;
}

QToolButton *cardButton(QWidget *card, const char *name) { return card->findChild<QToolButton *>(name); }

QPushButton *buttonNamed(QWidget *box, const QString &text) {
    for (QPushButton *b : box->findChildren<QPushButton *>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// The Line Filters dialog: the editor trims the pattern and refuses a blank one, the cards say what each
// filter does, deleting and clearing happen at once (fields stay), Apply says so.
TEST(ReportFilterDialogs, TheLineFiltersDialogAddsEditsAndDeletesAtOnce) {
    test::ModalWatchdog watchdog;
    ReportReaderController c;
    c.loadReportFromText(kSmallReport, std::nullopt);
    LineFiltersDialog dialog(c, std::nullopt);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Line Filters");
    EXPECT_EQ(dialog.width(), 560);
    EXPECT_TRUE(dialog.emptyText()->isVisible());
    EXPECT_EQ(dialog.emptyText()->text(), "No filters defined. Add a filter to automatically tag lines.");
    EXPECT_TRUE(dialog.emptyText()->font().italic());
    EXPECT_FALSE(dialog.clearButton()->isVisible());

    bool refusedStayedOpen = false;
    QStringList refusal, presets;
    whenModal<FilterEditDialog>([&](FilterEditDialog *editor) {
        presets << editor->windowTitle() << editor->kindBox()->currentText() << editor->testBox()->currentText()
                << editor->positionField()->placeholderText();
        editor->positionField()->setText("2");
        editor->patternField()->setText("   ");
        editor->okButton()->click();
        refusedStayedOpen = editor->isVisible();
        refusal = noticesOn(editor);
        editor->patternField()->setText("  10001  ");
        editor->testBox()->setCurrentIndex(editor->testBox()->findText("numeric"));
        editor->okButton()->click();
    });
    dialog.addButton()->click();
    EXPECT_EQ(presets, (QStringList{"Add Filter", "DATA", "exact", "0"}));
    EXPECT_TRUE(refusedStayedOpen);
    EXPECT_EQ(refusal, QStringList{"Position must be a number and pattern cannot be empty"});
    ASSERT_EQ(c.filters().size(), 1);
    EXPECT_EQ(c.filters()[0], LineFilter(LineType::data, 2, "10001", MatchType::numeric));
    ASSERT_EQ(dialog.entries().size(), 1);
    EXPECT_EQ(cardTexts(dialog.entries()[0]), (QStringList{"Tag as DATA", "Position 2: \"10001\" (numeric)"}));
    EXPECT_FALSE(dialog.emptyText()->isVisible());
    EXPECT_TRUE(dialog.clearButton()->isVisible());

    // A test only JSON can set shows by its name and survives an edit that picks no other.
    c.addFilter({LineType::footer, 0, "Total", MatchType::startsWith});
    ASSERT_EQ(dialog.entries().size(), 2); // the dialog follows the controller
    EXPECT_EQ(cardTexts(dialog.entries()[1]), (QStringList{"Tag as FOOTER", "Position 0: \"Total\" (startsWith)"}));
    QStringList shown;
    whenModal<FilterEditDialog>([&](FilterEditDialog *editor) {
        shown << editor->windowTitle() << editor->kindBox()->currentText() << editor->positionField()->text()
              << editor->patternField()->text() << editor->testBox()->currentText() << editor->okButton()->text();
        editor->positionField()->setText(" 1 ");
        editor->okButton()->click();
    });
    cardButton(dialog.entries()[1], "kto_filter_edit")->click();
    EXPECT_EQ(shown, (QStringList{"Edit Filter", "FOOTER", "0", "Total", "startsWith", "Save"}));
    EXPECT_EQ(c.filters()[1], LineFilter(LineType::footer, 1, "Total", MatchType::startsWith));

    c.createField("Item", 2, 7, LineType::data, "String");
    dialog.applyButton()->click();
    EXPECT_EQ(c.dataLineCount(), 2);
    EXPECT_EQ(noticesOn(&dialog), QStringList{"Filters applied"});

    // Delete asks nothing; the type's last filter takes its fields with it.
    cardButton(dialog.entries()[0], "kto_filter_delete")->click();
    EXPECT_EQ(c.filters().size(), 1);
    EXPECT_TRUE(c.fields().isEmpty());
    ASSERT_EQ(dialog.entries().size(), 1);

    c.addFilter({LineType::data, 2, "10001", MatchType::numeric});
    c.createField("Item", 2, 7, LineType::data, "String");
    dialog.clearButton()->click();
    EXPECT_TRUE(c.filters().isEmpty());
    EXPECT_EQ(c.fields().size(), 1); // Clear All keeps the fields
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.entries().isEmpty());
    EXPECT_TRUE(dialog.emptyText()->isVisible());
    EXPECT_FALSE(dialog.clearButton()->isVisible());
    EXPECT_FALSE(watchdog.fired());
}

// A section's dialog lists that type only, adds filters of that type, and asks before deleting, naming the
// fields that go with the type's last filter.
TEST(ReportFilterDialogs, TheSectionDialogListsOneTypeAndAsksBeforeDeleting) {
    test::ModalWatchdog watchdog;
    ReportReaderController c;
    c.loadReportFromText(kSmallReport, std::nullopt);
    c.addFilter({LineType::header, 0, "Class", MatchType::exact});
    c.addFilter({LineType::data, 2, "10001", MatchType::numeric});
    c.addFilter({LineType::footer, 0, "Total", MatchType::exact});
    {
        LineFiltersDialog header(c, LineType::header);
        header.show();
        EXPECT_EQ(header.windowTitle(), "HEADER Filters");
        EXPECT_EQ(header.width(), 500);
        EXPECT_EQ(header.clearButton()->text(), "Clear All HEADER Filters");
        ASSERT_EQ(header.entries().size(), 1);
        EXPECT_EQ(cardTexts(header.entries()[0]), (QStringList{"Tag as HEADER", "Position 0: \"Class\" (exact)"}));
        // Another type picked in the editor adds the filter elsewhere.
        QString preset;
        whenModal<FilterEditDialog>([&](FilterEditDialog *editor) {
            preset = editor->kindBox()->currentText();
            editor->kindBox()->setCurrentIndex(editor->kindBox()->findText("FOOTER"));
            editor->positionField()->setText("0");
            editor->patternField()->setText("Sum");
            editor->okButton()->click();
        });
        header.addButton()->click();
        EXPECT_EQ(preset, "HEADER");
        EXPECT_EQ(c.filters().size(), 4);
        EXPECT_EQ(header.entries().size(), 1);
        // An edit to another type takes the filter off this list.
        whenModal<FilterEditDialog>([&](FilterEditDialog *editor) {
            editor->kindBox()->setCurrentIndex(editor->kindBox()->findText("DATA"));
            editor->okButton()->click();
        });
        cardButton(header.entries()[0], "kto_filter_edit")->click();
        EXPECT_EQ(c.filters()[0].lineType, LineType::data);
        EXPECT_TRUE(header.entries().isEmpty());
        EXPECT_EQ(header.emptyText()->text(),
                  "No filters defined for HEADER. Add a filter to automatically tag lines as HEADER.");
        // An invalid position is refused with the notice.
        whenModal<FilterEditDialog>([&](FilterEditDialog *editor) {
            editor->positionField()->setText("two");
            editor->patternField()->setText("X");
            editor->okButton()->click();
            EXPECT_TRUE(editor->isVisible());
            EXPECT_EQ(noticesOn(editor), QStringList{"Position must be a number and pattern cannot be empty"});
            editor->reject();
        });
        header.addButton()->click();
        EXPECT_EQ(c.filters().size(), 4);
    }

    // Filters now: DATA, DATA, FOOTER, FOOTER. The FOOTER dialog asks; Cancel keeps, Delete removes.
    c.createField("Total", 14, 19, LineType::footer, "Number");
    {
        LineFiltersDialog footer(c, LineType::footer);
        footer.show();
        ASSERT_EQ(footer.entries().size(), 2);
        QStringList asked;
        whenModal<QMessageBox>([&](QMessageBox *box) {
            asked << box->windowTitle() << box->text();
            buttonNamed(box, "Cancel")->click();
        });
        cardButton(footer.entries()[0], "kto_filter_delete")->click();
        EXPECT_EQ(asked, (QStringList{"Delete Filter", "Are you sure you want to delete this filter?"}));
        EXPECT_EQ(c.filters().size(), 4);
        whenModal<QMessageBox>([&](QMessageBox *box) { buttonNamed(box, "Delete")->click(); });
        cardButton(footer.entries()[0], "kto_filter_delete")->click();
        EXPECT_EQ(c.filters().size(), 3);
        ASSERT_EQ(footer.entries().size(), 1);
        // The last one names the field that goes with it.
        asked.clear();
        whenModal<QMessageBox>([&](QMessageBox *box) {
            asked << box->text();
            buttonNamed(box, "Delete")->click();
        });
        cardButton(footer.entries()[0], "kto_filter_delete")->click();
        EXPECT_EQ(asked, QStringList{"Are you sure you want to delete this filter?\n\nThis is the last filter for "
                                     "FOOTER. Deleting it will also delete 1 field of this type:\n• Total\n\n"
                                     "This action cannot be undone."});
        EXPECT_TRUE(c.fields().isEmpty());
        EXPECT_TRUE(footer.isVisible()); // the dialog stays
    }

    // Delete All of DATA removes every DATA filter and their fields, keeps the others and closes the dialog.
    c.addFilter({LineType::data, 9, "Saw", MatchType::exact});
    c.addFilter({LineType::header, 0, "Class", MatchType::exact});
    c.createField("Item", 2, 7, LineType::data, "String");
    c.createField("Name", 9, 15, LineType::data, "String");
    QStringList asked;
    whenModal<LineFiltersDialog>([&](LineFiltersDialog *data) {
        EXPECT_EQ(data->entries().size(), 3);
        whenModal<QMessageBox>([&](QMessageBox *box) {
            asked << box->windowTitle() << box->text();
            buttonNamed(box, "Delete All")->click();
        });
        data->clearButton()->click();
    });
    showSectionFilterDialog(nullptr, c, LineType::data); // returns once the dialog closed
    EXPECT_EQ(asked, (QStringList{"Delete All DATA Filters",
                                  "Are you sure you want to delete all filters for DATA?\n\nThis will also delete 2 "
                                  "fields of this type:\n• Item\n• Name\n\nThis action cannot be undone."}));
    ASSERT_EQ(c.filters().size(), 1);
    EXPECT_EQ(c.filters()[0].lineType, LineType::header);
    EXPECT_TRUE(c.fields().isEmpty());
    EXPECT_FALSE(watchdog.fired());
}

// The extracted table: its empty state, the columns by section and start with their headings and widths,
// the banners with their filter summaries and counts, a stand-in row without data lines, and the edit
// buttons that open a field's and a section's dialogs.
TEST(ReportTablePaneTest, ColumnsGoUnderTheirSectionsBannersAndOpenTheirDialogs) {
    test::ModalWatchdog watchdog;
    ReportReaderController c;
    c.loadReportFromText(kSmallReport, std::nullopt);
    ReportTablePane pane(c, AppMode::NotSelected);
    pane.resize(1100, 600);
    pane.show();
    EXPECT_TRUE(pane.showsEmptyState());
    EXPECT_TRUE(pane.findChild<QLabel *>("kto_extracted_empty")->isVisible());
    EXPECT_EQ(pane.findChild<QLabel *>("kto_extracted_empty")->text(), "Define fields by selecting text on the left.");
    EXPECT_EQ(pane.banner(LineType::data), nullptr);
    EXPECT_EQ(pane.countsLine()->text(), "Data lines: 0 | Fields: 0");

    // Stored data, header, footer, data: shown header, then data by start column, then footer.
    c.addFilter({LineType::header, 0, "Class", MatchType::exact});
    c.createField("Amount", 22, 34, LineType::data, "Number");
    c.createField("Group", 6, 11, LineType::header, "String");
    c.createField("Sum", 14, 19, LineType::footer, "Number", std::nullopt, std::nullopt, 1);
    c.createField("ID", 2, 7, LineType::data, "String");
    EXPECT_FALSE(pane.showsEmptyState());
    QTableWidget *table = pane.table();
    ASSERT_EQ(table->columnCount(), 4);
    QStringList names, types;
    QList<int> widths;
    for (int column = 0; column < 4; ++column) {
        names << pane.headingCell(column)->findChild<QLabel *>("kto_field_name")->toolTip();
        types << pane.headingCell(column)->findChild<QLabel *>("kto_field_type")->text();
        widths << table->columnWidth(column);
    }
    EXPECT_EQ(names, (QStringList{"Group", "ID", "Amount", "Sum"}));
    EXPECT_EQ(types, (QStringList{"String (5)", "String (5)", "Number (12, 2 dec)", "Number (5, 1 dec)"}));
    EXPECT_EQ(widths, (QList<int>{120, 120, 138, 133}));
    // No data filter yet: one row of stand-ins.
    ASSERT_EQ(table->rowCount(), ReportTablePane::kFirstDataRow + 1);
    for (int column = 0; column < 4; ++column)
        EXPECT_EQ(table->item(ReportTablePane::kFirstDataRow, column)->text(), "No data lines marked");

    c.addFilter({LineType::data, 2, "10001", MatchType::numeric});
    c.addFilter({LineType::data, 2, "1000" + QString(26, u'9'), MatchType::exact});
    EXPECT_EQ(pane.countsLine()->text(), "Data lines: 2 | Fields: 4");
    ASSERT_EQ(table->rowCount(), ReportTablePane::kFirstDataRow + 2);
    EXPECT_EQ(table->item(ReportTablePane::kFirstDataRow + 1, 1)->text(), "10002");
    EXPECT_EQ(table->item(ReportTablePane::kFirstDataRow + 1, 0)->text(), "TOOLS"); // the heading's value
    EXPECT_EQ(table->columnSpan(ReportTablePane::kBannerRow, 1), 2);                // DATA over ID and Amount

    struct Banner {
        LineType section;
        QString summary, count, tooltip;
    };
    const Banner banners[] = {
        {LineType::header, "Filter: Position 0: \"Class\"", "1 field", "Edit HEADER row type definitions"},
        {LineType::data, "2 filters · Position 2: \"10001\"", "2 fields", "Edit DATA row type definitions"},
        {LineType::footer, "No line filter defined", "1 field", "Edit FOOTER row type definitions"},
    };
    for (const Banner &b : banners) {
        QWidget *banner = pane.banner(b.section);
        ASSERT_NE(banner, nullptr);
        EXPECT_EQ(banner->findChild<QLabel *>("kto_section_filters")->toolTip(), b.summary);
        EXPECT_EQ(banner->findChild<QLabel *>("kto_section_field_count")->text(), b.count);
        EXPECT_EQ(banner->findChild<QToolButton *>("kto_section_edit")->toolTip(), b.tooltip);
    }

    // The second column's edit button opens the dialog of that field's own place in the list.
    QString edited;
    whenModal<QDialog>([&](QDialog *dialog) {
        edited = dialog->windowTitle() + ": " + dialog->findChild<QLineEdit *>()->text();
        dialog->reject();
    });
    pane.headingCell(1)->findChild<QToolButton *>("kto_field_edit")->click();
    ASSERT_TRUE(waitFor([&] { return !edited.isEmpty(); }));
    EXPECT_EQ(edited, "Edit Field: ID");

    QString section;
    whenModal<LineFiltersDialog>([&](LineFiltersDialog *dialog) {
        section = dialog->windowTitle() + " " + QString::number(dialog->entries().size());
        dialog->reject();
    });
    pane.banner(LineType::data)->findChild<QToolButton *>("kto_section_edit")->click();
    ASSERT_TRUE(waitFor([&] { return !section.isEmpty(); }));
    EXPECT_EQ(section, "DATA Filters 2");

    // Pointing at a heading and leaving it sets and clears the hovered field (ID is the fourth stored).
    QWidget *heading = pane.headingCell(1);
    QEnterEvent enter(QPointF(4, 4), heading->mapToGlobal(QPointF(4, 4)), heading->mapToGlobal(QPointF(4, 4)));
    QApplication::sendEvent(heading, &enter);
    EXPECT_EQ(c.hoveredFieldIndex(), 3);
    EXPECT_EQ(pane.headingCell(1), heading); // the hover alone rebuilds nothing
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(heading, &leave);
    EXPECT_EQ(c.hoveredFieldIndex(), std::nullopt);

    c.clearFields();
    EXPECT_TRUE(pane.showsEmptyState());
    EXPECT_FALSE(watchdog.fired());
}

} // namespace
} // namespace kto
