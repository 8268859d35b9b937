#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

namespace kto {

enum class FindReplaceFindMode { beginning, anyPart, entire };
enum class FindReplaceReplaceMode { replaceText, append };

QString encodeFindMode(FindReplaceFindMode mode);
QString encodeReplaceMode(FindReplaceReplaceMode mode);
// Also reads the older words ("findbegin", "begin", "findany", "any"); unknown words give entire.
FindReplaceFindMode parseFindMode(const QString &word);
FindReplaceReplaceMode parseReplaceMode(const QString &word);
FindReplaceFindMode fromAlteryxFindMode(const QString &word);
FindReplaceReplaceMode fromAlteryxReplaceMode(const QString &word);

// The Find and Replace task: the F input is searched, the R input is the lookup table. Stored as JSON.
class FindReplaceConfig {
public:
    FindReplaceConfig() = default;
    FindReplaceConfig(QString findTaskId, QString replaceTaskId, QString findWithinField, QString findValueField,
                      FindReplaceFindMode findMode, bool caseInsensitive, bool matchWholeWord,
                      FindReplaceReplaceMode replaceMode, QString replaceWithField, bool replaceMultipleFound,
                      QStringList appendFields);

    const QString &findTaskId() const { return findTaskId_; }
    const QString &replaceTaskId() const { return replaceTaskId_; }
    const QString &findWithinField() const { return findWithinField_; }
    const QString &findValueField() const { return findValueField_; }
    FindReplaceFindMode findMode() const { return findMode_; }
    bool caseInsensitive() const { return caseInsensitive_; }
    bool matchWholeWord() const { return matchWholeWord_; }
    FindReplaceReplaceMode replaceMode() const { return replaceMode_; }
    const QString &replaceWithField() const { return replaceWithField_; }
    bool replaceMultipleFound() const { return replaceMultipleFound_; }
    const QStringList &appendFields() const { return appendFields_; }

    // Never fails: unreadable texts give the default (incomplete) configuration.
    static FindReplaceConfig parse(const QString &text);
    QString encode() const;
    FindReplaceConfig
    copyWith(const std::optional<QString> &findTaskId = {}, const std::optional<QString> &replaceTaskId = {},
             const std::optional<QString> &findWithinField = {}, const std::optional<QString> &findValueField = {},
             std::optional<FindReplaceFindMode> findMode = {}, std::optional<bool> caseInsensitive = {},
             std::optional<bool> matchWholeWord = {}, std::optional<FindReplaceReplaceMode> replaceMode = {},
             const std::optional<QString> &replaceWithField = {}, std::optional<bool> replaceMultipleFound = {},
             const std::optional<QStringList> &appendFields = {}) const;
    bool isComplete() const;

    // The (find, replace) task ids to use with the task's live input task ids, in connection order.
    static std::pair<QString, QString> resolvePorts(const FindReplaceConfig &config, const QStringList &liveInputIds);
    // The configuration with the resolved ids, and the input ids in port order (F first, R second, then the rest).
    static std::pair<FindReplaceConfig, QStringList> syncPortsToLiveConnections(const FindReplaceConfig &config,
                                                                                const QStringList &liveInputIds);

    bool operator==(const FindReplaceConfig &other) const = default;

private:
    QString findTaskId_;
    QString replaceTaskId_;
    QString findWithinField_;
    QString findValueField_;
    FindReplaceFindMode findMode_ = FindReplaceFindMode::entire;
    bool caseInsensitive_ = false;
    bool matchWholeWord_ = false;
    FindReplaceReplaceMode replaceMode_ = FindReplaceReplaceMode::replaceText;
    QString replaceWithField_;
    bool replaceMultipleFound_ = false;
    QStringList appendFields_;
};

} // namespace kto
