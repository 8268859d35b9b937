/*
 * Keeps the settings of a Find and Replace task as JSON and fits them to the inputs that are
 * connected at the moment. Reading is lenient, with a fallback for each missing or unsuitable
 * value, while writing puts out every setting. Since reading never reports a problem, isComplete
 * is the test of whether a configuration can be used. When connections change, the ports are
 * resolved from the stored ids first and the connection order second, and the result goes into a
 * changed copy, so the original object stays as it was.
 */
#include "model/codecs/find_replace_config.h"

#include "model/codecs/config_text.h"

namespace kto {

namespace {

// Missing and null both give an empty string. Other kinds of value are turned into text instead of
// being refused.
QString textOf(const Json &object, const char *key) {
    auto it = object.find(key);
    return it == object.end() || it->is_null() ? QString() : jsonTextForm(*it);
}

// Only a JSON true counts; the string "true" or the number 1 gives false.
bool literalTrue(const Json &object, const char *key) {
    auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

} // namespace

// These words end up in the stored JSON, so a changed word also needs an entry in parseFindMode,
// or it would be read as entire.
QString encodeFindMode(FindReplaceFindMode mode) {
    switch (mode) {
    case FindReplaceFindMode::beginning: return QStringLiteral("beginning");
    case FindReplaceFindMode::anyPart: return QStringLiteral("anyPart");
    // This case shares the return after the switch, which also gives the function a result for a
    // value outside the enumerators.
    case FindReplaceFindMode::entire: break;
    }
    return QStringLiteral("entire");
}

QString encodeReplaceMode(FindReplaceReplaceMode mode) {
    return mode == FindReplaceReplaceMode::append ? QStringLiteral("append") : QStringLiteral("replaceText");
}

FindReplaceFindMode parseFindMode(const QString &word) {
    using M = FindReplaceFindMode;
    return enumFromWord(word,
                        {{"beginning", M::beginning},
                         {"findbegin", M::beginning},
                         {"begin", M::beginning},
                         {"anypart", M::anyPart},
                         {"findany", M::anyPart},
                         {"any", M::anyPart}},
                        M::entire);
}

FindReplaceReplaceMode parseReplaceMode(const QString &word) {
    return enumFromWord(word, {{"append", FindReplaceReplaceMode::append}}, FindReplaceReplaceMode::replaceText);
}

// Here the comparison is case-sensitive and unknown words give anyPart, whereas parseFindMode
// falls back to entire. Note that "FindAll" means entire, not any part.
FindReplaceFindMode fromAlteryxFindMode(const QString &word) {
    const QString w = word.trimmed();
    if (w == QLatin1String("FindBegin"))
        return FindReplaceFindMode::beginning;
    if (w == QLatin1String("FindAll"))
        return FindReplaceFindMode::entire;
    return FindReplaceFindMode::anyPart;
}

// Only "Append", in this spelling, selects append; everything else, including an empty word,
// replaces text.
FindReplaceReplaceMode fromAlteryxReplaceMode(const QString &word) {
    return word.trimmed() == QLatin1String("Append") ? FindReplaceReplaceMode::append
                                                     : FindReplaceReplaceMode::replaceText;
}

FindReplaceConfig::FindReplaceConfig(QString findTaskId, QString replaceTaskId, QString findWithinField,
                                     QString findValueField, FindReplaceFindMode findMode, bool caseInsensitive,
                                     bool matchWholeWord, FindReplaceReplaceMode replaceMode, QString replaceWithField,
                                     bool replaceMultipleFound, QStringList appendFields)
    : findTaskId_(std::move(findTaskId)), replaceTaskId_(std::move(replaceTaskId)),
      findWithinField_(std::move(findWithinField)), findValueField_(std::move(findValueField)), findMode_(findMode),
      caseInsensitive_(caseInsensitive), matchWholeWord_(matchWholeWord), replaceMode_(replaceMode),
      replaceWithField_(std::move(replaceWithField)), replaceMultipleFound_(replaceMultipleFound),
      appendFields_(std::move(appendFields)) {}

FindReplaceConfig FindReplaceConfig::parse(const QString &text) {
    // A blank text is a task not configured yet and needs no parsing. JSON that is not an object
    // gets the same default below.
    if (text.trimmed().isEmpty())
        return {};
    const Json json = parseJson(text);
    if (!json.is_object())
        return {};
    QStringList appendFields;
    auto a = json.find("appendFields");
    if (a != json.end() && a->is_array())
        for (const Json &element : *a) {
            // Names are trimmed, and null or blank entries are dropped, so the list cannot look
            // filled to isComplete when it holds only blanks. Order and duplicates are kept.
            const QString name = element.is_null() ? QString() : jsonTextForm(element).trimmed();
            if (!name.isEmpty())
                appendFields.append(name);
        }
    return FindReplaceConfig(textOf(json, "findTaskId"), textOf(json, "replaceTaskId"), textOf(json, "findWithinField"),
                             textOf(json, "findValueField"), parseFindMode(textOf(json, "findMode")),
                             literalTrue(json, "caseInsensitive"), literalTrue(json, "matchWholeWord"),
                             parseReplaceMode(textOf(json, "replaceMode")), textOf(json, "replaceWithField"),
                             literalTrue(json, "replaceMultipleFound"), appendFields);
}

QString FindReplaceConfig::encode() const {
    Json append = Json::array();
    for (const QString &name : appendFields_)
        append.push_back(toStd(name));
    Json json = Json::object();
    json["v"] = 1;
    json["findTaskId"] = toStd(findTaskId_);
    json["replaceTaskId"] = toStd(replaceTaskId_);
    json["findWithinField"] = toStd(findWithinField_);
    json["findValueField"] = toStd(findValueField_);
    json["findMode"] = toStd(encodeFindMode(findMode_));
    json["caseInsensitive"] = caseInsensitive_;
    json["matchWholeWord"] = matchWholeWord_;
    json["replaceMode"] = toStd(encodeReplaceMode(replaceMode_));
    json["replaceWithField"] = toStd(replaceWithField_);
    json["replaceMultipleFound"] = replaceMultipleFound_;
    json["appendFields"] = std::move(append);
    return compactJson(json);
}

// An argument left out keeps the current value. An empty string or list is a value like any other
// and clears the setting.
FindReplaceConfig
FindReplaceConfig::copyWith(const std::optional<QString> &findTaskId, const std::optional<QString> &replaceTaskId,
                            const std::optional<QString> &findWithinField, const std::optional<QString> &findValueField,
                            std::optional<FindReplaceFindMode> findMode, std::optional<bool> caseInsensitive,
                            std::optional<bool> matchWholeWord, std::optional<FindReplaceReplaceMode> replaceMode,
                            const std::optional<QString> &replaceWithField, std::optional<bool> replaceMultipleFound,
                            const std::optional<QStringList> &appendFields) const {
    return FindReplaceConfig(findTaskId.value_or(findTaskId_), replaceTaskId.value_or(replaceTaskId_),
                             findWithinField.value_or(findWithinField_), findValueField.value_or(findValueField_),
                             findMode.value_or(findMode_), caseInsensitive.value_or(caseInsensitive_),
                             matchWholeWord.value_or(matchWholeWord_), replaceMode.value_or(replaceMode_),
                             replaceWithField.value_or(replaceWithField_),
                             replaceMultipleFound.value_or(replaceMultipleFound_),
                             appendFields.value_or(appendFields_));
}

// The last requirement depends on the mode: append needs at least one field to append, replaceText
// needs the field that supplies the replacement. The setting of the other mode may stay empty.
bool FindReplaceConfig::isComplete() const {
    if (findTaskId_.isEmpty() || replaceTaskId_.isEmpty() || findWithinField_.isEmpty() || findValueField_.isEmpty())
        return false;
    return replaceMode_ == FindReplaceReplaceMode::append ? !appendFields_.isEmpty() : !replaceWithField_.isEmpty();
}

// A stored id that is still connected keeps its port, and the other port takes the first input
// with a different id. With inputs 7 and 9, stored find 9 and stored replace 3, only find is
// present, so the result is (9, 7).
std::pair<QString, QString> FindReplaceConfig::resolvePorts(const FindReplaceConfig &config,
                                                            const QStringList &liveInputIds) {
    QStringList live;
    // Blank ids are dropped so that they cannot fill a port.
    for (const QString &id : liveInputIds)
        if (!id.trimmed().isEmpty())
            live.append(id);
    const QString find = config.findTaskId_.trimmed();
    const QString replace = config.replaceTaskId_.trimmed();
    const bool findPresent = !find.isEmpty() && live.contains(find);
    const bool replacePresent = !replace.isEmpty() && live.contains(replace);
    // Gives an empty string when there is no other input, which leaves that port unassigned.
    const auto firstOtherThan = [&live](const QString &id) {
        for (const QString &candidate : live)
            if (candidate != id)
                return candidate;
        return QString();
    };
    if (findPresent && replacePresent)
        return {find, replace};
    if (findPresent)
        return {find, firstOtherThan(find)};
    if (replacePresent)
        return {firstOtherThan(replace), replace};
    // Neither stored id is connected, so connection order decides. QStringList::value gives an
    // empty string past the end, so zero or one input needs no check of its own.
    return {live.value(0), live.value(1)};
}

// The resolved ports lead the order and the remaining inputs follow as connected. With inputs A,
// B, C, stored find C and stored replace A, the order becomes C, A, B.
std::pair<FindReplaceConfig, QStringList>
FindReplaceConfig::syncPortsToLiveConnections(const FindReplaceConfig &config, const QStringList &liveInputIds) {
    const auto [find, replace] = resolvePorts(config, liveInputIds);
    QStringList order;
    const auto add = [&order](const QString &id) {
        // The loop below offers every input again, including the two ports, so repeated ids must
        // be skipped. Empty ids stand for unassigned ports.
        if (!id.isEmpty() && !order.contains(id))
            order.append(id);
    };
    add(find);
    add(replace);
    for (const QString &id : liveInputIds)
        add(id);
    // Both ids are passed as set values, so an empty one overwrites a stored id that is no longer
    // connected.
    return {config.copyWith(find, replace), order};
}

} // namespace kto
