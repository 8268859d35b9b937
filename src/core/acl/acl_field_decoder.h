#pragma once

// The field types of an ACL data file's records, each read into the cells of its column: text cleaned
// and trimmed, numbers as text, dates, and the binary ACL, Arbutus and packed numbers.

#include "acl/acl_data_file.h"

#include <QDate>
#include <QTime>
#include <optional>
#include <string>
#include <vector>

namespace kto {

// How a field's bytes are read: by its ACL type first, by its category for delimited lines.
enum class AclFieldDecoding : quint8 {
    computed,
    acl,
    arbutus,
    packed,
    character,
    numeric,
    dateTime,
    date,
    logical,
    otherText
};

struct AclFieldPlan {
    AclFieldDecoding decoding = AclFieldDecoding::otherText;
    AclFieldDecoding textDecoding = AclFieldDecoding::otherText; // by category alone, for delimited lines
    qint64 offset = 0;                                           // start position - 1
    qint64 length = 0;
    int decimals = 0;
    bool print = false;
    QString dateFormat; // the layout's date format as a Qt pattern ("dd/MM/yyyy"); empty when it names none
};

AclFieldPlan aclFieldPlan(const AclField &field);
// The value of a Date field's text: in the form the layout's date format names (`format`, a Qt pattern
// from aclDatePattern), else in the forms ACL and Arbutus data files hold (yyyyMMdd, yyyy-MM-dd,
// yyyy/MM/dd, MM/dd/yyyy); none for any other text. A Date field's text is kept as it is, read or not.
// Two-digit years (`twoDigitYear` set when the date was read so) have a start of century: 00-39 are
// 2000-2039, 40-99 1940-1999.
std::optional<QDate> aclDateFromText(const QString &text, const QString &format = {}, bool *twoDigitYear = nullptr);
// A date, or date and time, written in a layout's format (a Qt pattern from aclDatePattern: d, M, y, h, m,
// s and literal characters), with two-digit years as aclDateFromText reads them. The one reader of
// formatted dates, for every place a data file's date is read.
struct AclPatternDateTime {
    QDate date;
    QTime time;
    bool twoDigitYear = false;
};
std::optional<AclPatternDateTime> readAclPatternDateTime(const QString &text, const QString &pattern);
// How two-digit years are read, as the places that read them say it.
QString aclTwoDigitYearRule();
// The Qt pattern of an ACL date format ("DD/MM/YYYY" gives "dd/MM/yyyy", "YYMMDD" "yyMMdd"); empty for
// none, or for a format of other letters than D, M, Y and hh:mm:ss.
QString aclDatePattern(const std::optional<QString> &aclFormat);
// A date of zeros ("00000000", "0000-00-00"): the way a data file leaves a date empty.
bool isZeroAclDate(const QString &text);
// The value of a Logical field's text (T, Y, 1, TRUE or F, N, 0, FALSE, any case, dots ignored).
std::optional<bool> aclLogicalFromText(const QString &text);
// The white space that trimming takes off a field, and that makes a line of a text file blank.
inline bool isLatin1Space(unsigned char c) { return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0; }
// Whether a layout has fields stored as binary numbers, whose files are never read as lines of text.
bool hasBinaryAclFields(const QList<AclField> &fields);

// Decodes the fields of records into their columns, one field after the other; one per part of the
// records, with the arena of the thread that takes the part; on cache lines of its own, as it is
// written for every field.
class alignas(64) AclFieldDecoder {
public:
    // Decodes into part `part` of the columns.
    AclFieldDecoder(const AclDataFile &file, const QList<AclFieldPlan> &plans, AclCellColumns &columns,
                    AclTextArena &arena, int part);

    // Record `record` of the file goes to row `row` of the columns.
    void beginRecord(qint64 record, qint64 row);
    // The fields of a fixed-width record from its first byte, of which `available` can be read (the
    // record's own and those its fields reach beyond it); a field beyond them is empty text.
    void decodeFixedWidth(const unsigned char *record, qint64 available);
    // The fields of a text line: delimited, or cut at the field positions of a record `length` long.
    void decodeLine(QByteArray line, qint64 length);

    qint64 unreadable = 0;
    qint64 keptAsWritten = 0; // of the unreadable values, the dates kept as their text
    qint64 twoDigitYears = 0; // dates whose century was supplied
    QStringList warnings;

private:
    void field(AclFieldDecoding decoding, const AclFieldPlan &plan, const unsigned char *bytes, qint64 size);
    void null();
    void emptyText();
    void push(AclCell::Kind kind, quint64 value);
    template <typename T>
    void pushNumber(AclCell::Kind kind, T v);
    void producedText(const char *bytes, qsizetype size);
    void integer(qint64 v);
    // A number past a double's digits, kept as its decimal text.
    void exactDecimal(const char *s, size_t n);
    void real(double v);
    void markUnreadable(const AclFieldPlan &plan, const QString &what);
    void noteUnreadable(const AclFieldPlan &plan, const QString &what);
    // Counted as unreadable, warned of, and kept as written.
    void keepUnreadableText(const AclFieldPlan &plan, const char *s, qint64 len, const QString &what);
    void acl(const AclFieldPlan &plan, const unsigned char *bytes, qint64 size);
    void arbutus(const AclFieldPlan &plan, const unsigned char *bytes, qint64 size);
    void packed(const AclFieldPlan &plan, const unsigned char *bytes, qint64 size);
    void byCategory(AclFieldDecoding decoding, const AclFieldPlan &plan, const unsigned char *bytes, qint64 size);
    void numeric(const AclFieldPlan &plan, const char *s, size_t n);

    const AclDataFile &file_;
    const QList<AclFieldPlan> &plans_;
    AclTextArena &arena_;
    std::vector<AclCell::Kind *> kinds_;
    std::vector<quint64 *> values_;
    quint8 *sharedKinds_;
    size_t partStart_;
    qint64 record_ = 0;
    size_t row_ = 0;
    size_t field_ = 0;
    std::string scratch_;
    std::string numberScratch_;
};

} // namespace kto
