#pragma once

#include "alteryx/alteryx_yxmd_parser.h"

namespace kto {

// The kinds of tool the import maps, recognised by loose tests on the plugin name (the macro by its
// configuration). Several tests can pass for one tool; the mapping order decides.
enum class AlteryxToolKind {
    filter,
    unique,
    textToColumns,
    sort,
    join,
    findReplace,
    unionTool,
    summarize,
    multiRowFormula,
    formula,
    cleanseMacro,
    select,
    crossTab,
    textInput,
    fileOutput,
};

namespace alteryx_kinds {

bool is(AlteryxToolKind kind, const AlteryxToolNode &tool);
// The first kind of the mapping order that the tool passes, or none.
std::optional<AlteryxToolKind> mappedKind(const AlteryxToolNode &tool);

bool isFileInput(const AlteryxToolNode &tool);
bool isTextBox(const AlteryxToolNode &tool);
bool isBrowse(const AlteryxToolNode &tool);
bool isDownload(const AlteryxToolNode &tool);
bool isJsonParse(const AlteryxToolNode &tool);

} // namespace alteryx_kinds

} // namespace kto
