#include "../shell/modal_helper.h"
#include "importers/print_report/report_reader_controller.h"
#include "project/duckdb_manager.h"
#include "project/quindle_schema_initializer.h"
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
#include <QTableWidget>
#include <QTemporaryDir>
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
};

TEST_F(ReportReaderScreenTest, DefinesFiltersAndFieldsWithTheMouseAndImportsTheWholeReport) {
    ReportReaderScreen screen(manager, {});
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
    EXPECT_EQ(screen.tablePane()->table()->rowCount(), 99);
    EXPECT_EQ(screen.tablePane()->table()->item(0, 1)->text(), "0.50");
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

// In the ACL mode Import hands the definition to the ACL run; when the run cannot start the screen stays
// open with the reason and keeps the definition.
TEST_F(ReportReaderScreenTest, AclModeImportStartsTheAclRunOrStaysOpenWithItsReason) {
    QStringList handed;
    bool starts = false;
    ReportReaderScreenOptions options;
    options.mode = AppMode::ACL_Raruzaziz;
    options.aclImport = [&](const QString &json, QString *failure) {
        handed.append(json);
        if (!starts)
            *failure = "Import failed: Exception: Report file not found: x.txt";
        return starts;
    };
    ReportReaderScreen screen(manager, options);
    screen.show();
    screen.openReportPath(writeReport(dir));
    ASSERT_TRUE(waitFor([&] { return !screen.busy(); }));
    ReportReaderController &c = screen.controller();
    c.addFilter({LineType::data, 2, "10000", MatchType::numeric});
    c.createField("Item", 2, 7, LineType::data, "Number");

    screen.importTable();
    ASSERT_EQ(handed.size(), 1);
    EXPECT_TRUE(handed[0].contains("\"recordTypes\"")) << handed[0].toStdString();
    EXPECT_FALSE(screen.result());
    EXPECT_TRUE(screen.isVisible());
    EXPECT_TRUE(noticesOn(&screen).contains("Import failed: Exception: Report file not found: x.txt"));
    EXPECT_EQ(c.fields().size(), 1);

    starts = true;
    screen.importTable();
    ASSERT_TRUE(screen.result());
    EXPECT_EQ(screen.result()->tableName, "stock_report");
    EXPECT_FALSE(screen.isVisible());
}

// Pointing at a column heading makes that field's boxes and its FIELD clause pulse; leaving stops both.
TEST_F(ReportReaderScreenTest, PointingAtAColumnPulsesItsFieldUntilThePointerLeaves) {
    ReportReaderScreenOptions options;
    options.mode = AppMode::ACL_Raruzaziz;
    ReportReaderScreen screen(manager, options);
    screen.resize(1200, 800);
    screen.show();
    screen.openReportPath(writeReport(dir));
    ASSERT_TRUE(waitFor([&] { return !screen.busy(); }));
    ReportReaderController &c = screen.controller();
    c.addFilter({LineType::data, 2, "10000", MatchType::numeric});
    c.createField("Item", 2, 7, LineType::data, "Number");
    c.createField("Amount (net.)", 20, 32, LineType::data, "Number");
    QHeaderView *header = screen.tablePane()->table()->horizontalHeader();
    const QPoint second(header->sectionViewportPosition(1) + 4, header->height() / 2);
    QMouseEvent move(QEvent::MouseMove, second, header->viewport()->mapToGlobal(second), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(header->viewport(), &move);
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
    QApplication::sendEvent(header->viewport(), &leave);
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

} // namespace
} // namespace kto
