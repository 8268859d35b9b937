/*
 * Streams the rows of a workbook's sheets out of its zip package without building a tree of the
 * sheet. Opening reads the relationships, the sheet list and the cell formats; the shared strings
 * wait until a read needs them. `readRows()` loads those strings first, then scans the sheet part
 * and hands each row to the handler as views of text, while `previewGrid()` scans the sheet first
 * and then loads only as many strings as the kept rows use. Both go through one zip object that
 * has a single current entry, so the parts have to be read one after another.
 */
#include "xlsx/xlsx_workbook_stream.h"

#include "interpreter/script_failure.h"
#include "platform/cpu_count.h"
#include "xlsx/read_ahead_device.h"
#include "xlsx/xlsx_plain_cell.h"
#include "xlsx/xlsx_row_chunk_pipeline.h"
#include "xlsx/xlsx_sheet_scan.h"
#include "xlsx/xlsx_workbook_reader.h"
#include "xlsx/xml_byte_scanner.h"

#include <QBuffer>
#include <QFile>
#include <QHash>
#include <QXmlStreamReader>
#include <quazip.h>
#include <quazipfile.h>

#include <algorithm>
#include <span>

namespace kto {

namespace {

ScriptFailure notAWorkbook(const QString &why) {
    return {ScriptFailure::Kind::state, QStringLiteral("The file is not a readable workbook: ") + why};
}

// Compares local names only, so "id" also finds a prefixed attribute such as `r:id`. The view
// points into the attribute list, so the caller has to keep that list alive while using it.
QStringView attribute(const QXmlStreamAttributes &attributes, QStringView localName) {
    for (const QXmlStreamAttribute &a : attributes)
        if (a.name() == localName)
            return a.value();
    return {};
}

// A relationship target as a package path: "\" as "/", absolute targets lose their "/", others are
// relative to the folder of the part that names them; "." and ".." segments are resolved.
QString resolveTarget(QString target, const QString &folder) {
    target = target.replace(QLatin1Char('\\'), QLatin1Char('/')).trimmed();
    // An empty target must stay empty, since joining it would yield the folder itself; the caller
    // skips such relationships.
    if (target.isEmpty())
        return target;
    // For folder "xl", the target "../xl/worksheets/sheet1.xml" joins to
    // "xl/../xl/worksheets/sheet1.xml" and resolves to "xl/worksheets/sheet1.xml".
    const QString joined = target.startsWith(QLatin1Char('/')) ? target.mid(1) : folder + QLatin1Char('/') + target;
    QStringList segments;
    for (const QString &segment : joined.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (segment == QLatin1String("."))
            continue;
        if (segment == QLatin1String("..")) {
            // A ".." at the package root has nothing to remove and is dropped, so the path can't
            // climb above the root.
            if (!segments.isEmpty())
                segments.removeLast();
            continue;
        }
        segments.append(segment);
    }
    return segments.join(QLatin1Char('/'));
}

// The key for comparing entry names regardless of case and slash direction. It is not a name the
// zip can be asked for, so `openPart()` keeps the entry's own name beside it.
QString normalizedEntryKey(QString name) { return name.replace(QLatin1Char('\\'), QLatin1Char('/')).toLower(); }

// A document that ends too early is accepted with what was read up to there; any other XML error
// refuses the workbook.
void checkXml(const QXmlStreamReader &xml, const QString &part) {
    if (xml.hasError() && xml.error() != QXmlStreamReader::PrematureEndOfDocumentError)
        throw notAWorkbook(part + QStringLiteral(" cannot be parsed (") + xml.errorString() + QLatin1Char(')'));
}

// Sorts the built-in number format ids into kinds: 1 for dates, 2 for times, 3 for a date with a
// time, 4 for elapsed hours and 0 for everything else.
int builtInFormatKind(int id) {
    if ((id >= 14 && id <= 17) || (id >= 27 && id <= 36) || (id >= 50 && id <= 58))
        return 1;
    // Has to come before the next test, whose range 45 to 47 includes 46 and would make it kind 2.
    if (id == 46) // [h]:mm:ss
        return 4;
    if ((id >= 18 && id <= 21) || (id >= 45 && id <= 47))
        return 2;
    return id == 22 ? 3 : 0;
}

} // namespace

// Half the processors, kept between 1 and 4: one processor gives 0, raised to 1, six give 3, and
// sixteen give 8, cut to 4.
int XlsxRowReading::defaultWorkers() { return std::clamp(availableCpuCount() / 2, 1, 4); }

// Works in two passes, relationships first, because a sheet carries only an id and needs both the
// target and the type found under it. Part names are left empty when no relationship gives them.
XlsxPackageMap readXlsxPackageMap(const QByteArray &relationships, const QByteArray &workbook) {
    XlsxPackageMap map;
    QHash<QString, QString> targets, types;
    {
        QXmlStreamReader xml(relationships);
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != u"Relationship")
                continue;
            const QXmlStreamAttributes a = xml.attributes();
            const QString id = attribute(a, u"Id").toString();
            // Slashes are evened out here because the type is later tested by its ending, slash
            // included.
            const QString type = attribute(a, u"Type").toString().replace(QLatin1Char('\\'), QLatin1Char('/'));
            const QString target = resolveTarget(attribute(a, u"Target").toString(), QStringLiteral("xl"));
            if (id.isEmpty() || target.isEmpty())
                continue;
            targets.insert(id, target);
            types.insert(id, type);
            // Only the last segment of the type is compared, as the strict and transitional forms
            // of the format use different URIs before it.
            if (type.endsWith(QLatin1String("/sharedStrings")))
                map.sharedStringsPart = target;
            else if (type.endsWith(QLatin1String("/styles")))
                map.stylesPart = target;
        }
        checkXml(xml, QStringLiteral("workbook.xml.rels"));
    }
    QXmlStreamReader xml(workbook);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QXmlStreamAttributes a = xml.attributes();
        if (xml.name() == u"workbookPr") {
            const QStringView flag = attribute(a, u"date1904");
            // Both spellings of an XML boolean count as true; an absent attribute gives an empty
            // view and so false.
            map.date1904 = flag == u"1" || flag.compare(u"true", Qt::CaseInsensitive) == 0;
        } else if (xml.name() == u"sheet") {
            const QString name = attribute(a, u"name").toString();
            const QString id = attribute(a, u"id").toString();
            // Chart sheets and dialog sheets have other relationship types.
            if (name.isEmpty() || id.isEmpty() || !types.value(id).endsWith(QLatin1String("/worksheet")) ||
                targets.value(id).isEmpty())
                continue;
            // The two lists grow together, so one index serves for a sheet's name and its part.
            // The methods below rely on this.
            map.sheetNames.append(name);
            map.sheetParts.append(targets.value(id));
        }
    }
    checkXml(xml, QStringLiteral("workbook.xml"));
    return map;
}

XlsxWorkbookStream::XlsxWorkbookStream() = default;
XlsxWorkbookStream::~XlsxWorkbookStream() {
    zip_.reset(); // before its device
}

std::unique_ptr<XlsxWorkbookStream> XlsxWorkbookStream::openFile(const QString &path) {
    std::unique_ptr<XlsxWorkbookStream> stream(new XlsxWorkbookStream);
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly))
        throw ScriptFailure(ScriptFailure::Kind::state,
                            QStringLiteral("The workbook cannot be opened: ") + file->errorString());
    // The stream has to own the device before the package is opened, because the zip reads through
    // a plain pointer to it for as long as it lives.
    stream->source_ = std::move(file);
    stream->openPackage(path);
    return stream;
}

std::unique_ptr<XlsxWorkbookStream> XlsxWorkbookStream::openBytes(const QByteArray &bytes) {
    std::unique_ptr<XlsxWorkbookStream> stream(new XlsxWorkbookStream);
    auto buffer = std::make_unique<QBuffer>();
    // The buffer holds its own reference to the bytes, so the caller's array need not outlive the
    // stream.
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    stream->source_ = std::move(buffer);
    stream->openPackage(QStringLiteral("the workbook"));
    return stream;
}

// Returns null when the package has no such entry and throws when the entry is there but can't be
// opened. The returned device reads through the shared zip object, so finish with it before
// opening another part.
std::unique_ptr<QIODevice> XlsxWorkbookStream::openPart(const QString &path) {
    const QString wanted = normalizedEntryKey(path);
    QString actual;
    // An entry with exactly this path ends the search at once. Until one turns up, the first entry
    // that matches ignoring case is remembered as the fallback.
    for (bool more = zip_->goToFirstFile(); more; more = zip_->goToNextFile()) {
        QString name = zip_->getCurrentFileName();
        // `replace()` changes `name` itself, so the entry's name is asked for again below:
        // `setCurrentFile()` needs it as the zip writes it, backslashes included.
        if (name.replace(QLatin1Char('\\'), QLatin1Char('/')) == path) {
            actual = zip_->getCurrentFileName();
            break;
        }
        if (actual.isEmpty() && normalizedEntryKey(name) == wanted)
            actual = zip_->getCurrentFileName();
    }
    if (actual.isEmpty() || !zip_->setCurrentFile(actual, QuaZip::csSensitive))
        return nullptr;
    auto file = std::make_unique<QuaZipFile>(zip_.get());
    if (!file->open(QIODevice::ReadOnly))
        throw notAWorkbook(path + QStringLiteral(" cannot be read"));
    return file;
}

std::optional<QByteArray> XlsxWorkbookStream::partBytes(const QString &path) {
    std::unique_ptr<QIODevice> part = openPart(path);
    if (!part)
        return std::nullopt;
    // The cast holds because `openPart()` creates no other kind of device.
    auto *file = static_cast<QuaZipFile *>(part.get());
    QByteArray bytes = readXlsxPartBounded(*part, path, maxPartBytes_, file->usize());
    // The checksum is compared when the entry is closed, so the error has to be asked for after
    // closing; asked before, a damaged part could pass.
    file->close();
    if (file->getZipError() != UNZ_OK)
        throw notAWorkbook(path + QStringLiteral(" is damaged"));
    return bytes;
}

std::optional<qint64> XlsxWorkbookStream::inflatePart(const QString &path) {
    std::unique_ptr<QIODevice> part = openPart(path);
    if (!part)
        return std::nullopt;
    // Reads the part under the same size limit as `partBytes()` but hands back only its size. The
    // damage check after closing applies here too.
    const qint64 size = inflateXlsxPartBounded(*part, path, maxPartBytes_);
    auto *file = static_cast<QuaZipFile *>(part.get());
    file->close();
    if (file->getZipError() != UNZ_OK)
        throw notAWorkbook(path + QStringLiteral(" is damaged"));
    return size;
}

void XlsxWorkbookStream::openPackage(const QString &what) {
    // Set before any part is read, since `partBytes()` below already applies this limit.
    maxPartBytes_ = xlsxPartInflationLimit(source_->size());
    zip_ = std::make_unique<QuaZip>(source_.get());
    if (!zip_->open(QuaZip::mdUnzip))
        throw notAWorkbook(what + QStringLiteral(" is not a zip package"));
    const std::optional<QByteArray> rels = partBytes(QStringLiteral("xl/_rels/workbook.xml.rels"));
    const std::optional<QByteArray> workbook = partBytes(QStringLiteral("xl/workbook.xml"));
    if (!workbook)
        throw notAWorkbook(QStringLiteral("Missing zip entry: xl/workbook.xml"));
    if (!rels)
        throw notAWorkbook(QStringLiteral("Missing zip entry: xl/_rels/workbook.xml.rels"));

    // From here on the order matters: the styles part must be known, from the map or by its usual
    // name, before `readStyles()` runs.
    XlsxPackageMap map = readXlsxPackageMap(*rels, *workbook);
    sheetNames_ = std::move(map.sheetNames);
    sheetParts_ = std::move(map.sheetParts);
    sharedStringsPart_ = map.sharedStringsPart;
    stylesPart_ = map.stylesPart;
    date1904_ = map.date1904;
    if (sharedStringsPart_.isEmpty())
        sharedStringsPart_ = QStringLiteral("xl/sharedStrings.xml");
    if (stylesPart_.isEmpty())
        stylesPart_ = QStringLiteral("xl/styles.xml");
    readStyles();
}

// Fills `formatKinds_` with one kind for each cell format, in file order, so that a cell's style
// number is an index into it. Without a styles part the list stays empty.
void XlsxWorkbookStream::readStyles() {
    const std::optional<QByteArray> styles = partBytes(stylesPart_);
    if (!styles)
        return;
    QHash<int, int> customKinds;
    QXmlStreamReader xml(*styles);
    // `xf` elements also occur in other lists of this part, such as `cellStyleXfs`. Counting those
    // would shift every index, so only the ones inside `cellXfs` are taken.
    bool inCellXfs = false;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::EndElement && xml.name() == u"cellXfs")
            inCellXfs = false;
        if (token != QXmlStreamReader::StartElement)
            continue;
        const QXmlStreamAttributes a = xml.attributes();
        if (xml.name() == u"numFmt") {
            // The number formats stand before the cell formats in a styles part, so the custom
            // kinds are known by the time an `xf` asks for one.
            customKinds.insert(attribute(a, u"numFmtId").toInt(),
                               xlsxNumberFormatKind(attribute(a, u"formatCode").toString()));
        } else if (xml.name() == u"cellXfs") {
            inCellXfs = true;
        } else if (xml.name() == u"xf" && inCellXfs) {
            const int id = attribute(a, u"numFmtId").toInt();
            // A format defined in the workbook wins over the built-in meaning of the same id.
            formatKinds_.append(
                static_cast<char>(customKinds.contains(id) ? customKinds.value(id) : builtInFormatKind(id)));
        }
    }
    checkXml(xml, stylesPart_);
}

// Loads the shared strings up to and including index `upTo`, or all of them when it is negative.
// `sharedStringsRead_` remembers how far that went: -1 means all, 0 or more the last index asked
// for, and -2 that no read has succeeded. After a read up to 10, asking for 5 returns at once;
// asking for 20 starts again from the first string.
void XlsxWorkbookStream::readSharedStrings(qint64 upTo) {
    if (sharedStringsRead_ == -1 || (upTo >= 0 && sharedStringsRead_ >= upTo))
        return;
    sharedText_.clear();
    sharedEnds_.clear();
    std::unique_ptr<QIODevice> part = openPart(sharedStringsPart_);
    if (!part)
        part = openPart(QStringLiteral("xl/sharedStrings.xml"));
    // If the scan below throws, this value remains and satisfies no request, so the next call
    // reads afresh and does not use half a table.
    sharedStringsRead_ = -2; // until this read succeeds
    if (!part) {
        // A workbook without the part counts as fully read with no strings, so it is not searched
        // for again.
        sharedStringsRead_ = -1;
        return;
    }
    // Read whole, the part is inflated on a thread of its own while this one scans it, as a worksheet is.
    if (upTo < 0)
        part = std::make_unique<ReadAheadDevice>(std::move(part));
    XmlByteScanner xml(*part, sharedStringsPart_, maxPartBytes_);
    QByteArray text;
    // Keeps one item; true once the items asked for are read.
    const auto keep = [&](QByteArrayView item) {
        sharedText_.append(item);
        sharedEnds_.append(sharedText_.size());
        // The count must exceed the index: with `upTo` 5, reading ends once six strings, 0 to 5,
        // are held.
        return upTo >= 0 && sharedEnds_.size() > upTo;
    };
    try {
        for (;;) {
            // Items of the plain form straight from the bytes, any other through the scanner.
            if (takePlainXmlElements(xml, readPlainXlsxSharedString, [&](const XlsxPlainSharedString &item) {
                    return keep(xlsxPlainStringText(item.text, text));
                })) {
                // `keep()` asked to stop, so only the strings up to `upTo` are certain to be held,
                // and that is what gets recorded.
                sharedStringsRead_ = upTo;
                return;
            }
            const XmlByteScanner::Token token = xml.next();
            if (token == XmlByteScanner::Token::endOfDocument)
                break;
            if (token != XmlByteScanner::Token::startElement || xml.name() != "si")
                continue;
            // Emptied by `resize(0)` and not `clear()`, which would give up the memory the next
            // string can reuse.
            text.resize(0);
            readXlsxPlainText(xml, text);
            if (keep(text)) {
                sharedStringsRead_ = upTo;
                return;
            }
        }
    } catch (const XlsxCellTooLong &) {
        // The string that failed was not kept yet, so the number of strings held is its 0-based
        // index.
        throw XlsxTooLargeFailure(
            xlsxTooLongMessage(QStringLiteral("Shared string %1 of the workbook").arg(sharedEnds_.size())));
    }
    // The document ended before the limit was met, so the table is complete even if only a part of
    // it was asked for.
    sharedStringsRead_ = -1;
}

void XlsxWorkbookStream::refuseMissingSharedString(const QString &sheet, qint64 row, const XlsxRawCell &cell,
                                                   const QByteArray &arena) const {
    // For an unreadable index the cell's stretch of the arena holds the index as written, which
    // the message quotes; otherwise the number in `cell.shared` is enough.
    const QByteArrayView written = cell.shared == kXlsxUnreadableSharedIndex
                                       ? QByteArrayView(arena).sliced(cell.offset, cell.length)
                                       : QByteArrayView();
    throw XlsxTooLargeFailure(
        xlsxMissingSharedStringMessage(sheet, cell.column, row, cell.shared, sharedEnds_.size(), written));
}

// The strings lie end to end in one buffer, with only their end offsets stored. For "ab", "" and
// "cde" the ends are 2, 2 and 5, so string 2 covers bytes 2 to 5 and string 1 is empty. The view
// lasts until `readSharedStrings()` next refills the buffer.
QByteArrayView XlsxWorkbookStream::sharedString(qint64 index) const {
    if (index < 0 || index >= sharedEnds_.size())
        return {};
    const qsizetype begin = index == 0 ? 0 : sharedEnds_[index - 1];
    return QByteArrayView(sharedText_).sliced(begin, sharedEnds_[index] - begin);
}

// Returns the name as the workbook spells it, so callers can look up its position in `sheetNames_`
// by exact comparison.
std::optional<QString> XlsxWorkbookStream::findSheet(const QString &name) const {
    for (Qt::CaseSensitivity cs : {Qt::CaseSensitive, Qt::CaseInsensitive})
        for (const QString &sheet : sheetNames_)
            if (sheet.compare(name, cs) == 0)
                return sheet;
    return std::nullopt;
}

void XlsxWorkbookStream::readRows(const QString &sheetName, const RowHandler &onRow, qint64 sharedStringsUpTo,
                                  const XlsxRowReading &reading) {
    // An unknown sheet becomes an empty name, which the package map never stores, so the index is
    // -1 and the call ends without delivering a row.
    const qsizetype index = sheetNames_.indexOf(findSheet(sheetName).value_or(QString()));
    if (index < 0)
        return;
    // Comes before the sheet part is opened, because both are entries of the same zip and loading
    // the strings moves its current entry.
    readSharedStrings(sharedStringsUpTo);
    std::unique_ptr<QIODevice> part = openPart(sheetParts_[index]);
    if (!part)
        return;
    // A read of the whole sheet inflates it on a thread of its own while this one scans it. The zip is not touched
    // here until that reading stops, with the end of this call.
    std::optional<ReadAheadDevice> ahead;
    QIODevice *inflated = part.get();
    if (reading.inflateAhead) {
        ahead.emplace(std::move(part));
        inflated = &*ahead;
    }
    // Reused for each row, and its texts point into the arena or the shared strings, so a handler
    // that wants to keep a text should copy it.
    QList<XlsxRowCell> cells;
    const auto deliver = [&](qint64 row, std::span<const XlsxRawCell> raw, const QByteArray &arena) {
        // Written in place, as many as the row may have, then cut to those kept: an append per cell cost more than
        // the rest of the cell's way to the row.
        cells.resize(qsizetype(raw.size()));
        XlsxRowCell *out = cells.data();
        for (const XlsxRawCell &cell : raw) {
            if (cell.shared >= sharedEnds_.size())
                refuseMissingSharedString(sheetNames_[index], row, cell, arena);
            // A negative `shared` marks a cell whose text lies in the arena; otherwise it is an
            // index into the shared strings, checked just above.
            const QByteArrayView text =
                cell.shared < 0 ? QByteArrayView(arena).sliced(cell.offset, cell.length) : sharedString(cell.shared);
            // Cells without text are dropped, except a formula without a result when the caller
            // asked for those; it is passed on with an empty text and its flag set.
            if (!text.isEmpty())
                *out++ = {cell.column, text};
            else if (cell.formulaWithoutResult && reading.formulasWithoutResult)
                *out++ = {cell.column, QByteArrayView(), true};
        }
        // `out` stands just past the last cell written: of five raw cells with two empty ones,
        // three remain.
        cells.resize(out - cells.constData());
        // Rows counted on from the chunk they began in are known here only.
        if (row >= kXlsxSheetRows && !cells.isEmpty())
            throw XlsxCellOutsideSheet{xlsxColumnLetters(cells.front().column) + QString::number(row + 1)};
        return onRow(row, cells);
    };
    const XlsxSheetScan scan{sheetNames_[index], sheetParts_[index], formatKinds_, date1904_, maxPartBytes_};
    refusingXlsxCellsOutside(scan.sheet, [&] {
        if (reading.workers > 0)
            parseXlsxSheetInChunks(*inflated, scan, reading, deliver);
        else
            parseXlsxSheet(*inflated, scan, deliver);
    });
}

// Shows the top of a sheet without loading the whole string table. The rows are scanned first and
// copied with their shared indexes unresolved, then the strings are read up to the highest index
// seen, and last the grid is filled in.
QList<QStringList> XlsxWorkbookStream::previewGrid(const QString &sheetName, int maxRows) {
    const qsizetype index = sheetNames_.indexOf(findSheet(sheetName).value_or(QString()));
    if (index < 0)
        return {};
    std::unique_ptr<QIODevice> part = openPart(sheetParts_[index]);
    if (!part)
        return {};
    struct KeptCell {
        int column;
        QString text;
        qint64 shared;
        QByteArray written; // an unreadable shared index as written
    };
    QList<QPair<qint64, QList<KeptCell>>> kept;
    qint64 highestShared = -1;
    // Counts the rows taken, so the scan ends right after the last one wanted. With `maxRows` 3
    // and rows 0, 1 and 2, it stops at row 2 and does not look for a fourth.
    int elements = 0;
    refusingXlsxCellsOutside(sheetNames_[index], [&] {
        parseXlsxSheet(*part, {sheetNames_[index], sheetParts_[index], formatKinds_, date1904_, maxPartBytes_},
                       [&](qint64 row, std::span<const XlsxRawCell> raw, const QByteArray &arena) {
                           if (row >= maxRows)
                               return false;
                           QList<KeptCell> cells;
                           for (const XlsxRawCell &cell : raw) {
                               const QByteArrayView bytes = QByteArrayView(arena).sliced(cell.offset, cell.length);
                               // The text is copied because the kept cells are used after the
                               // scan, when the arena is gone.
                               cells.append(
                                   {cell.column, QString::fromUtf8(bytes), cell.shared,
                                    cell.shared == kXlsxUnreadableSharedIndex ? bytes.toByteArray() : QByteArray()});
                           }
                           kept.append({row, cells});
                           for (const XlsxRawCell &cell : raw)
                               highestShared = std::max(highestShared, cell.shared);
                           return ++elements < maxRows;
                       });
    });
    // Lets go of the sheet's entry before the shared strings open another one in the same zip.
    part.reset();
    // When no kept cell uses a shared string, that part is not opened at all.
    if (highestShared >= 0)
        readSharedStrings(highestShared);
    QList<QStringList> grid;
    for (const auto &[row, raw] : kept) {
        // Rows missing from the sheet appear as empty lists, so the position in the grid is the
        // row index.
        while (grid.size() <= row)
            grid.append(QStringList());
        QStringList &cells = grid[row];
        for (const KeptCell &cell : raw) {
            if (cell.shared >= sharedEnds_.size())
                throw XlsxTooLargeFailure(xlsxMissingSharedStringMessage(
                    sheetNames_[index], cell.column, row, cell.shared, sharedEnds_.size(), cell.written));
            const QString text = cell.shared < 0 ? cell.text : QString::fromUtf8(sharedString(cell.shared));
            if (text.isEmpty())
                continue;
            // Pads with empty strings up to the cell's column: a first cell in column 3 gets three
            // of them before it.
            while (cells.size() <= cell.column)
                cells.append(QString());
            cells[cell.column] = text;
        }
    }
    return grid;
}

// Gives the highest row index plus one, not the number of rows written: a sheet holding only rows
// 0 and 9 gives 10. Shared strings are not loaded, as cell contents play no part. An unknown sheet
// gives 0.
qint64 XlsxWorkbookStream::sheetRowCount(const QString &sheetName) {
    const qsizetype index = sheetNames_.indexOf(findSheet(sheetName).value_or(QString()));
    if (index < 0)
        return 0;
    std::unique_ptr<QIODevice> part = openPart(sheetParts_[index]);
    if (!part)
        return 0;
    qint64 rows = 0;
    parseXlsxSheet(*part, {sheetNames_[index], sheetParts_[index], formatKinds_, date1904_, maxPartBytes_},
                   [&](qint64 row, std::span<const XlsxRawCell>, const QByteArray &) {
                       // Takes the maximum and not the last value, so the result does not depend
                       // on the rows arriving in rising order.
                       rows = std::max(rows, row + 1);
                       return true;
                   });
    return rows;
}

} // namespace kto
