#pragma once

#include <QByteArrayView>
#include <optional>

namespace kto {

// One cell element of a worksheet in the plain form nearly every writer uses, read straight from the bytes:
// attributes without entities, an optional formula, then a <v> value or an inline string of one <t>, all
// without entities, comments, CDATA or other elements. Whatever the general XML scanner would read from such
// an element, this reads alike, with no token, allocation or name comparison per tag.
struct XlsxPlainCell {
    enum class Content { none, value, inlineText };
    QByteArrayView reference; // the r, t and s attributes; null when absent
    QByteArrayView type;
    QByteArrayView style;
    Content content = Content::none;
    bool formula = false; // an <f> came before the value, if any
    QByteArrayView text;  // of the <v> or the <t>, as written (text escapes such as "_x000D_" still in it)
    qsizetype length = 0; // bytes the element takes, from its "<c" on
};

// The cell element at the start of `bytes` when it has the plain form and ends within them; none for any other
// form (entities, comments, CDATA, rich text, end tags with blanks, a cell cut off by the end of `bytes`), which
// the general scanner reads instead, with its checks.
std::optional<XlsxPlainCell> readPlainXlsxCell(QByteArrayView bytes);

// One <si> of the shared strings in the plain form, a single <t> without entities: its text as written and the
// bytes the element takes; none for any other form.
struct XlsxPlainSharedString {
    QByteArrayView text;
    qsizetype length = 0;
};
std::optional<XlsxPlainSharedString> readPlainXlsxSharedString(QByteArrayView bytes);

} // namespace kto
