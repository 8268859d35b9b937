#include "xlsx/xlsx_workbook_reader.h"
#include "xlsx/xlsx_workbook_writer.h"
#include "xlsx/zip_package.h"

#include <gtest/gtest.h>

namespace kto {
namespace {

// A two-sheet workbook ("One" has sheet id 1, "Two" id 2) with a calculation chain, as a spreadsheet
// program leaves it after formulas were entered.
QByteArray workbookWithChain(const QByteArray &chainCells) {
    XlsxSheetData sheet;
    sheet.header = {"f"};
    sheet.rows = {{1}};
    QByteArray bytes = writeXlsxSheet(std::nullopt, "One", sheet).bytes;
    bytes = writeXlsxSheet(bytes, "Two", sheet).bytes;
    QList<ZipEntry> entries = readZipPackage(bytes);
    for (ZipEntry &entry : entries) {
        if (entry.name == "xl/_rels/workbook.xml.rels")
            entry.data.replace("</Relationships>",
                               "<Relationship Id=\"rIdChain\" Type=\"http://schemas.openxmlformats.org/officeDocument/"
                               "2006/relationships/calcChain\" Target=\"calcChain.xml\"/></Relationships>");
        if (entry.name == "[Content_Types].xml")
            entry.data.replace("</Types>", "<Override PartName=\"/xl/calcChain.xml\" ContentType=\"application/"
                                           "vnd.openxmlformats-officedocument.spreadsheetml.calcChain+xml\"/></Types>");
    }
    entries.push_back({"xl/calcChain.xml",
                       "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<calcChain xmlns=\"http://"
                       "schemas.openxmlformats.org/spreadsheetml/2006/main\">" +
                           chainCells + "</calcChain>",
                       true});
    return writeZipPackage(entries);
}

std::optional<QByteArray> partAfterReplacing(const QByteArray &chainCells, const QString &sheet, const QString &part) {
    XlsxSheetData data;
    data.header = {"new"};
    const XlsxWriteResult result = writeXlsxSheet(workbookWithChain(chainCells), sheet, data);
    return XlsxWorkbookReader(result.bytes).part(part);
}

TEST(XlsxCalcChainTest, ReplacedSheetLeavesNoFormulaEntriesBehind) {
    // An entry without "i" belongs to the sheet of the entry before it.
    const QByteArray mixed =
        "<c r=\"A2\" i=\"1\"/><c r=\"B2\"/><c r=\"A2\" i=\"2\"/><c r=\"C2\"/><c r=\"D2\" i=\"1\"/>";
    const struct {
        const char *sheet;
        QByteArray chain;
        std::optional<QByteArray> expectedCells; // nullopt: the chain part is gone
    } cases[] = {
        {"One", mixed, QByteArray("<c r=\"A2\" i=\"2\"/><c r=\"C2\"/>")},
        {"Two", mixed, QByteArray("<c r=\"A2\" i=\"1\"/><c r=\"B2\"/><c r=\"D2\" i=\"1\"/>")},
        {"One", "<c r=\"A2\" i=\"1\"/><c r=\"B2\"/>", std::nullopt},
    };
    for (const auto &c : cases) {
        const std::optional<QByteArray> chain = partAfterReplacing(c.chain, c.sheet, "xl/calcChain.xml");
        ASSERT_EQ(chain.has_value(), c.expectedCells.has_value()) << c.sheet << " " << c.chain.toStdString();
        if (chain) {
            EXPECT_TRUE(chain->contains("main\">" + *c.expectedCells + "</calcChain>")) << chain->toStdString();
        }
    }
}

TEST(XlsxCalcChainTest, RemovedChainTakesItsRelationshipAndContentTypeAlong) {
    const QByteArray onlyOne = "<c r=\"A2\" i=\"1\"/>";
    const std::optional<QByteArray> rels = partAfterReplacing(onlyOne, "One", "xl/_rels/workbook.xml.rels");
    const std::optional<QByteArray> types = partAfterReplacing(onlyOne, "One", "[Content_Types].xml");
    ASSERT_TRUE(rels && types);
    EXPECT_FALSE(rels->contains("calcChain"));
    EXPECT_TRUE(rels->contains("worksheets/sheet2.xml")) << rels->toStdString();
    EXPECT_FALSE(types->contains("calcChain"));
    EXPECT_TRUE(types->contains("/xl/styles.xml"));

    // Chains of untouched sheets stay byte for byte.
    const QByteArray twoOnly = "<c r=\"A2\" i=\"2\"/>";
    const QByteArray before = *XlsxWorkbookReader(workbookWithChain(twoOnly)).part("xl/calcChain.xml");
    EXPECT_EQ(partAfterReplacing(twoOnly, "One", "xl/calcChain.xml"), before);
}

} // namespace
} // namespace kto
