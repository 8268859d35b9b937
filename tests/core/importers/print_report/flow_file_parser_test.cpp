#include "importers/print_report/flow_file_parser.h"

#include "support/test_files.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kto;

namespace {

class FlowFileParserTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString write(const QByteArray &text) { return kto::testing::writeBytes(dir.filePath("month.flow"), text); }
};

TEST_F(FlowFileParserTest, ReadsTheHeaderValuesAndTheJsonAfterThem) {
    struct Case {
        QByteArray text;
        std::optional<QString> name, parent;
        QJsonValue data;
    };
    const QJsonObject tasks{{"tasks", QJsonArray{}}};
    const Case cases[] = {
        {"{\"tasks\":[]}", std::nullopt, std::nullopt, tasks},
        // Blanks after ^FLOW go, blanks inside the name stay; the marker before the JSON is dropped.
        {"^FLOW     Month  End\n[PARENT_FOLDER_ID] 7\n\\n{\"tasks\":[]}\n", "Month  End", "7", tasks},
        // Carriage returns: trimmed off the header, white space inside the JSON; an indented start is found.
        {"^FLOW Claims\r\nnotes\r\n   {\"tasks\":\r\n []}\r\n", "Claims", std::nullopt, tasks},
        // A later ^FLOW line replaces the first; any root is returned as it is.
        {"^FLOW a\n^FLOW b\n\\n[1, 2]", "b", std::nullopt, QJsonArray{1, 2}},
    };
    for (const Case &c : cases) {
        const FlowFileSection section = parseFlowFile(write(c.text));
        EXPECT_EQ(section.flowName, c.name) << c.text.toStdString();
        EXPECT_EQ(section.parentFolderId, c.parent) << c.text.toStdString();
        EXPECT_EQ(section.data, c.data) << c.text.toStdString();
    }
}

TEST_F(FlowFileParserTest, FailsWithItsReason) {
    const auto failure = [](const QString &path) -> std::string {
        try {
            parseFlowFile(path);
        } catch (const std::exception &error) {
            return error.what();
        }
        return "no failure";
    };
    const QString gone = dir.filePath("gone.flow");
    EXPECT_EQ(failure(gone), "Flow file does not exist: " + gone.toStdString());
    EXPECT_EQ(failure(write("^FLOW x\nno json here\n")), "Could not find JSON start in flow file");
    EXPECT_EQ(failure(write("^FLOW x\n{\"tasks\": [}\n")).rfind("Invalid JSON in flow file: ", 0), 0u);
    EXPECT_EQ(failure(write("{\"a\":1} {\"b\":2}")).rfind("Invalid JSON in flow file: ", 0), 0u);
    EXPECT_EQ(failure(write("{\"name\":\"\xff\"}")),
              "Flow file is not valid UTF-8: " + dir.filePath("month.flow").toStdString());
}

} // namespace
