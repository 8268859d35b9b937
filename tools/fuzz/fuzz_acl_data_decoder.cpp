// Fuzz target: a layout made from the first bytes of the input, and the rest as the data file, through
// the record decoder (whole file, a range and line records) and the binary number decoders.

#include "acl/acl_data_parser.h"
#include "acl/acl_numeric.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>

namespace {

const char *const kTypes[] = {"ASCII",  "PRINT",   "NUMERIC",  "DATETIME", "DATE",  "ACL",
                              "PACKED", "ARBUTUS", "COMPUTED", "LOGICAL",  "ZONED", "UNICODE"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace kto;
    if (size < 2)
        return 0;
    size_t at = 0;
    const int count = 1 + data[at++] % 6;
    QList<AclField> fields;
    for (int i = 0; i < count && at + 4 <= size; ++i, at += 4) {
        const QString type = QString::fromLatin1(kTypes[data[at] % (sizeof kTypes / sizeof *kTypes)]);
        const qint64 start = data[at + 1] % 64; // 0 is a computed field's place, and out of any record
        const qint64 length = data[at + 2] % 24;
        const int decimals = data[at + 3] % 8;
        fields.append(AclField(QStringLiteral("F%1").arg(i % 4), AclProjectParser::convertFieldTypeToCategory(type),
                               start, length, decimals, type));
    }
    if (fields.isEmpty() || at >= size)
        return 0;
    const std::optional<qint64> layoutLength = data[at] % 3 == 0 ? std::nullopt : std::optional<qint64>(data[at] % 80);
    ++at;
    const QByteArray bytes(reinterpret_cast<const char *>(data + at), qsizetype(size - at));
    const AclMemoryDataSource source(bytes);

    const auto touch = [](const std::optional<AclDataFile> &file) {
        if (!file)
            return;
        for (qsizetype r = 0; r < file->recordCount(); ++r) {
            (void)file->record(r).values();
            (void)file->record(r).toString();
        }
    };
    touch(AclDataParser::parseData(source, QStringLiteral("fuzz.fil"), fields, layoutLength));
    AclParseOptions range;
    range.startRecord = 1;
    range.endRecord = 3;
    range.onParseProgress = [](qint64, qint64) {};
    touch(AclDataParser::parseData(source, QStringLiteral("fuzz.fil"), fields, layoutLength, range));

    const auto *raw = reinterpret_cast<const unsigned char *>(bytes.constData());
    for (qsizetype n = 1; n <= std::min<qsizetype>(bytes.size(), 12); ++n) {
        try {
            (void)decodeAclNumeric(raw, bytes.size(), n % 5, n);
        } catch (const std::invalid_argument &) {}
        (void)decodeArbutusNumeric(raw, n, n % 4);
    }
    const QString line = QString::fromLatin1(bytes.left(256));
    (void)AclProjectParser::parseCsvLine(line, QStringLiteral(","));
    (void)AclProjectParser::parseCsvLine(line, QStringLiteral("||"));
    return 0;
}
