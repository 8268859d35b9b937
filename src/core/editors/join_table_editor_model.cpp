/*
 * Holds what the user sets up for a join of two tables and turns it into the stored configuration
 * text. The tables come either from connected tasks or from a manual pick whose fields are loaded
 * later; both constructors read the saved text first. Side 0 is left or primary, side 1 right or
 * secondary, and inputs_ keeps them in that order, while field selections are stored by input id.
 * With quindle_ set the join rests on the rows of section_, otherwise on two comma-separated key
 * lists. save() and manualRun() validate before they hand out the text.
 */
#include "editors/join_table_editor_model.h"

namespace kto {

namespace {

// Splitting an empty text yields one empty item, which is dropped here so that no keys means an
// empty list. "a,,b" gives a and b. Items are not trimmed.
QStringList splitNonEmpty(const QString &text) {
    QStringList items;
    for (const QString &item : text.split(QLatin1Char(',')))
        if (!item.isEmpty())
            items.append(item);
    return items;
}

// Manual tables have no task behind them, so these fixed ids take the place of task ids in
// selectedFields_ and in the configuration.
const QString kManualLeftId = QStringLiteral("vt_join_left");
const QString kManualRightId = QStringLiteral("vt_join_right");

// The table name serves as name, input data and display name alike.
JoinInputSide manualSide(const QString &id, const QString &table, const FieldList &fields) {
    return {id, QStringLiteral("Open Table"), table, table, table, fields};
}

} // namespace

// A text that does not parse leaves keys, join type and selections as they were; the section then
// starts in the Basic mode with one empty row.
void JoinTableEditorModel::readConfiguration(const QString &configText) {
    QString primaryFields, secondaryFields;
    JoinConditionMode mode = JoinConditionMode::basic;
    QList<JoinCondition> conditions;
    if (const auto config = JoinTableConfig::parse(configText)) {
        primaryKeys_ = config->primaryKeys();
        secondaryKeys_ = config->secondaryKeys();
        joinType_ = config->joinType();
        primaryTaskId_ = config->primaryTaskId();
        secondaryTaskId_ = config->secondaryTaskId();
        primaryFields = config->primaryFields();
        secondaryFields = config->secondaryFields();
        mode = config->mode();
        // A configuration without explicit conditions still fills the section, with equality pairs
        // taken from it instead.
        conditions = config->hasExplicitConditions() ? config->conditions() : config->basicEqualityPairs();
        // Selections are filed under the task id, so both the id and the list must be there.
        // Without an entry, no field of that input counts as selected.
        if (!primaryTaskId_.isEmpty() && !primaryFields.isEmpty())
            selectedFields_[primaryTaskId_] = splitNonEmpty(primaryFields);
        if (!secondaryTaskId_.isEmpty() && !secondaryFields.isEmpty())
            selectedFields_[secondaryTaskId_] = splitNonEmpty(secondaryFields);
    }
    // Stands outside the block above so that the section is also set up when there was no usable
    // configuration. This replaces the placeholder section made in the constructors.
    section_ = JoinConditionSectionModel(mode, conditions);
}

JoinTableEditorModel::JoinTableEditorModel(QString taskName, const QString &configText, JoinTableManualPick pick,
                                           bool quindleMode)
    : taskName_(std::move(taskName)), quindle_(quindleMode), section_(JoinConditionMode::basic, {}),
      manual_(std::move(pick)) {
    readConfiguration(configText);
    // Must follow readConfiguration(), which would otherwise put the saved task ids back.
    primaryTaskId_ = kManualLeftId;
    secondaryTaskId_ = kManualRightId;
    manualLoading_ = true; // the view loads both tables' fields once it is shown
}

QString JoinTableEditorModel::manualTable(int side) const {
    if (!manual_)
        return {};
    // Any side other than 0 means the right table.
    return side == 0 ? manual_->leftTable : manual_->rightTable;
}

QString JoinTableEditorModel::manualTableLabel(int side) const { return sideName(side) + QStringLiteral(" table"); }

// Changes the name alone. inputs_ keeps the fields of the former table until a reload finishes.
void JoinTableEditorModel::chooseManualTable(int side, const QString &name) {
    if (!manual_)
        return;
    (side == 0 ? manual_->leftTable : manual_->rightTable) = name;
}

quint64 JoinTableEditorModel::beginManualReload() {
    manualLoading_ = true;
    manualLoadError_.clear();
    // Each start raises the ticket, which makes the answers of earlier loads stale. If loads 5 and
    // 6 are both running, 6 is accepted and 5 is ignored, whichever comes back first.
    return ++manualTicket_;
}

bool JoinTableEditorModel::finishManualReload(quint64 ticket, const FieldList &leftFields,
                                              const FieldList &rightFields) {
    // False means the result was stale or there is no manual pick, and nothing was changed.
    if (!manual_ || ticket != manualTicket_)
        return false;
    manualLoading_ = false;
    // Must come before the selection below, since selectAllFields() takes the field names from
    // inputs_.
    inputs_ = {manualSide(kManualLeftId, manual_->leftTable, leftFields),
               manualSide(kManualRightId, manual_->rightTable, rightFields)};
    // Choices made for the former tables, and those read from the saved text, are given up: after
    // a load every named field of both tables is selected.
    selectedFields_.clear();
    for (int side = 0; side < 2; ++side)
        selectAllFields(side);
    return true;
}

bool JoinTableEditorModel::failManualReload(quint64 ticket, const QString &error) {
    if (!manual_ || ticket != manualTicket_)
        return false;
    manualLoading_ = false;
    manualLoadError_ = error;
    // Without this the fields of the previous tables would stay on view next to the error. With no
    // inputs, config() writes empty ids and field lists.
    inputs_.clear();
    return true;
}

QString JoinTableEditorModel::manualRunProblem() const {
    if (!manual_)
        return {};
    // Tested first because no choice of keys can help here. Two empty names are equal as well, so
    // a pick with neither table chosen stops at this point.
    if (manual_->leftTable == manual_->rightTable)
        return QStringLiteral("Choose two different tables");
    QString problem = validationProblem();
    if (!problem.isEmpty())
        return problem;
    if (taskName_.trimmed().isEmpty())
        return QStringLiteral("Enter an output table name");
    // A "|" in a key or field name would shift the later parts of the text.
    return config().storageProblem();
}

std::optional<JoinManualRun> JoinTableEditorModel::manualRun() const {
    // manualRunProblem() is also empty when there is no manual pick, so manual_ needs its own test
    // before it is dereferenced below.
    if (!manual_ || !manualRunProblem().isEmpty())
        return std::nullopt;
    return JoinManualRun{taskName_.trimmed(), configurationText(), manual_->leftTable, manual_->rightTable};
}

JoinTableEditorModel::JoinTableEditorModel(QString taskName, const QString &configText,
                                           const QStringList &inputConnections, const QList<RaruzazizTask> &tasks,
                                           bool quindleMode)
    : taskName_(std::move(taskName)), quindle_(quindleMode), section_(JoinConditionMode::basic, {}) {
    // Comes before the inputs are collected, because the saved primary and secondary ids decide
    // their order further down.
    readConfiguration(configText);

    for (const QString &id : inputConnections) {
        if (id.isEmpty())
            continue;
        const auto found = std::find_if(tasks.begin(), tasks.end(), [&](const RaruzazizTask &t) { return t.id == id; });
        // A connection to a task that is not in the list is passed over, so there can be fewer
        // inputs than connections.
        if (found == tasks.end())
            continue;
        JoinInputSide side{found->id,        found->type, found->name,
                           found->inputData, found->name, found->getOutputFields()};
        // Tells apart tasks by the table they open: a task named Sales on the table sales_q1 is
        // shown as "Sales (sales_q1)".
        if (side.type == QLatin1String("Open Table") && !side.inputData.isEmpty())
            side.displayName = side.name + QStringLiteral(" (") + side.inputData + QStringLiteral(")");
        inputs_.append(side);
    }
    // A saved configuration decides which connected table is primary, whatever the connection order.
    if (inputs_.size() >= 2 && !primaryTaskId_.isEmpty() && !secondaryTaskId_.isEmpty()) {
        const auto indexOf = [this](const QString &id) {
            for (int i = 0; i < inputs_.size(); ++i)
                if (inputs_[i].id == id)
                    return i;
            return -1;
        };
        const int primary = indexOf(primaryTaskId_);
        const int secondary = indexOf(secondaryTaskId_);
        // With connections A, B and a saved primary of B, the order becomes B, A. Further inputs
        // beyond the saved pair are dropped. If either saved task is no longer connected, the
        // connection order stays.
        if (primary >= 0 && secondary >= 0 && primary != secondary)
            inputs_ = {inputs_[primary], inputs_[secondary]};
    }
}

// The labels and messages take their side names from here, so the wording for both modes changes
// in one place.
QString JoinTableEditorModel::sideName(int side) const {
    if (quindle_)
        return side == 0 ? QStringLiteral("Left") : QStringLiteral("Right");
    return side == 0 ? QStringLiteral("Primary") : QStringLiteral("Secondary");
}

QString JoinTableEditorModel::tableTitle(int side) const {
    const JoinInputSide *record = input(side);
    return sideName(side) + QStringLiteral(" Table: ") + (record ? record->displayName : QString());
}

QString JoinTableEditorModel::keyFieldsLabel(int side) const { return sideName(side) + QStringLiteral(" Key Fields"); }

QString JoinTableEditorModel::fieldListHeading() const {
    return quindle_ ? QStringLiteral("Output Fields:") : QStringLiteral("Available Fields:");
}

QString JoinTableEditorModel::switchTooltip() const {
    return QStringLiteral("Switch ") + sideName(0).toLower() + QStringLiteral(" and ") + sideName(1).toLower() +
           QStringLiteral(" tables");
}

QString JoinTableEditorModel::missingInputsNotice() const {
    // Manual tables are picked inside the editor, so there is nothing to connect and no notice.
    // save() uses this text as its refusal when an input is missing.
    if (manual_ || inputs_.size() >= 2)
        return {};
    if (inputs_.size() == 1)
        return QStringLiteral("Close this editor, then drag and drop a second table onto this Join task.");
    return QStringLiteral("Close this editor, then connect two tables to this Join task (for example by dragging "
                          "tables onto it).");
}

const QList<JoinTypeCard> &JoinTableEditorModel::joinTypeCards() {
    using P = JoinTypeCard::Piece;
    // The list is static and shared by all editors, while side names depend on the mode. So the
    // left and right pieces carry no text, just which side is meant. The RIGHT card names the
    // right side first because that is the table whose rows are all kept.
    static const QList<JoinTypeCard> cards = {
        {QStringLiteral("INNER"),
         QStringLiteral("Inner Join"),
         {{P::text, QStringLiteral("Only matching rows from both ")},
          {P::left, {}},
          {P::text, QStringLiteral(" and ")},
          {P::right, {}}},
         JoinVennStyle::inner},
        {QStringLiteral("LEFT"),
         QStringLiteral("Left Join"),
         {{P::text, QStringLiteral("All rows from ")},
          {P::left, {}},
          {P::text, QStringLiteral(" and matching rows from ")},
          {P::right, {}}},
         JoinVennStyle::left},
        {QStringLiteral("RIGHT"),
         QStringLiteral("Right Join"),
         {{P::text, QStringLiteral("All rows from ")},
          {P::right, {}},
          {P::text, QStringLiteral(" and matching rows from ")},
          {P::left, {}}},
         JoinVennStyle::right},
        {QStringLiteral("OUTER"),
         QStringLiteral("Full Outer Join"),
         {{P::text, QStringLiteral("All rows from both ")},
          {P::left, {}},
          {P::text, QStringLiteral(" and ")},
          {P::right, {}}},
         JoinVennStyle::full},
    };
    return cards;
}

QString JoinTableEditorModel::selectedJoinCard() const {
    // Two spellings of the full join share one card. joinType_ is not rewritten here, so a stored
    // FULL is still FULL in config().
    if (joinType_ == QLatin1String("FULL") || joinType_ == QLatin1String("OUTER"))
        return QStringLiteral("OUTER");
    if (joinType_ == QLatin1String("LEFT") || joinType_ == QLatin1String("RIGHT"))
        return joinType_;
    // Any other value, an empty one included, is shown as an inner join.
    return QStringLiteral("INNER");
}

QStringList JoinTableEditorModel::keys(int side) const { return splitNonEmpty(keyText(side)); }

void JoinTableEditorModel::toggleKey(int side, const QString &fieldName) {
    if (side != 0 && side != 1)
        return;
    // A key switched on goes to the end, so the order follows the user's clicks: from "a,b",
    // toggling a gives "b", and toggling it again gives "b,a".
    QStringList current = keys(side);
    if (current.contains(fieldName))
        current.removeAll(fieldName);
    else
        current.append(fieldName);
    keyText(side) = current.join(QLatin1Char(','));
}

// Blank items do not count, so "a, ,b" has two keys, although keys() would return the blank one as
// a third item.
int JoinTableEditorModel::countKeys(const QString &keys) {
    int count = 0;
    for (const QString &item : keys.split(QLatin1Char(',')))
        if (!item.trimmed().isEmpty())
            ++count;
    return count;
}

bool JoinTableEditorModel::keyCountMismatch() const {
    const int primary = countKeys(primaryKeys_);
    const int secondary = countKeys(secondaryKeys_);
    // With conditions in use the key lists are not compared. Otherwise 2 against 1 is a mismatch,
    // and so is 1 against 0, while 0 against 0 is not.
    return !quindle_ && primary != secondary && (primary > 0 || secondary > 0);
}

QString JoinTableEditorModel::keyCountMismatchLine() const {
    if (!keyCountMismatch())
        return {};
    // For two keys against one it ends in "(2 on primary, 1 on secondary)."
    return sideName(0) + QStringLiteral(" and ") + sideName(1) +
           QStringLiteral(" must have the same number of join keys selected (") +
           QString::number(countKeys(primaryKeys_)) + QStringLiteral(" on ") + sideName(0).toLower() +
           QStringLiteral(", ") + QString::number(countKeys(secondaryKeys_)) + QStringLiteral(" on ") +
           sideName(1).toLower() + QStringLiteral(").");
}

bool JoinTableEditorModel::isFieldSelected(int side, const QString &fieldName) const {
    const JoinInputSide *record = input(side);
    if (!record || fieldName.isEmpty() || record->id.isEmpty())
        return false;
    // Looked up by id and not by side, so a selection stays with its table when the sides are
    // switched. value() adds no entry for an unknown id.
    return selectedFields_.value(record->id).contains(fieldName);
}

void JoinTableEditorModel::toggleField(int side, const QString &fieldName) {
    const JoinInputSide *record = input(side);
    if (!record || fieldName.isEmpty() || record->id.isEmpty())
        return;
    // Creates the list on first use. The order of clicks kept here does not reach the stored text,
    // since config() follows the table's field order.
    QStringList &list = selectedFields_[record->id];
    if (list.contains(fieldName))
        list.removeAll(fieldName);
    else
        list.append(fieldName);
}

void JoinTableEditorModel::selectAllFields(int side) {
    const JoinInputSide *record = input(side);
    if (!record || record->id.isEmpty())
        return;
    QStringList names;
    // Fields without a name are passed over, as isFieldSelected() would not accept them either.
    for (const AclField &field : record->fields)
        if (!field.name().isEmpty())
            names.append(field.name());
    selectedFields_[record->id] = names;
}

void JoinTableEditorModel::clearAllFields(int side) {
    const JoinInputSide *record = input(side);
    if (record && !record->id.isEmpty())
        selectedFields_[record->id] = {};
}

// The join type stays as it is, so a LEFT join now keeps all rows of the table that was on the
// right before.
void JoinTableEditorModel::switchSides() {
    // Here inputs_ and the selections are left alone; they take the new order when a reload
    // finishes, which builds them from the swapped table names.
    if (manual_) {
        std::swap(manual_->leftTable, manual_->rightTable);
        std::swap(primaryKeys_, secondaryKeys_);
        section_.swapSides();
        return;
    }
    if (inputs_.size() < 2)
        return;
    std::swap(inputs_[0], inputs_[1]);
    std::swap(primaryKeys_, secondaryKeys_);
    std::swap(primaryTaskId_, secondaryTaskId_);
    // Selections are filed by id and need no swap; the rebuild keeps those of the two current
    // inputs and drops entries for other ids.
    QMap<QString, QStringList> kept;
    for (int side = 0; side < 2; ++side)
        kept[inputs_[side].id] = selectedFields_.value(inputs_[side].id);
    selectedFields_ = kept;
    section_.swapSides();
}

// An empty text means the join can be saved. Depending on the mode, either the condition rows or
// the key lists are judged, not both.
QString JoinTableEditorModel::validationProblem() const {
    if (quindle_) {
        const QList<JoinCondition> conditions = section_.currentConditions();
        // Half-filled rows are already left out, so a section with nothing but such rows ends
        // here.
        if (conditions.isEmpty())
            return QStringLiteral("Add at least one join condition with both sides filled");
        if (joinHasFuzzyWithoutEquality(conditions))
            return QStringLiteral("Fuzzy join requires at least one exact match (=) condition. Add an equality key, "
                                  "then add Fuzzy conditions.");
        return {};
    }
    // Both lists must hold something before their counts are compared; one key against none
    // therefore gets the "at least one" message at the end and not the one about equal numbers.
    if (!primaryKeys_.trimmed().isEmpty() && !secondaryKeys_.trimmed().isEmpty()) {
        if (!keyCountMismatch())
            return {};
        return QStringLiteral("Select the same number of join keys on both tables (") +
               QString::number(countKeys(primaryKeys_)) + QLatin1Char(' ') + sideName(0).toLower() +
               QStringLiteral(", ") + QString::number(countKeys(secondaryKeys_)) + QLatin1Char(' ') +
               sideName(1).toLower() + QStringLiteral(").");
    }
    return QStringLiteral("Select at least one ") + sideName(0).toLower() + QStringLiteral(" and one ") +
           sideName(1).toLower() + QStringLiteral(" key field");
}

// Singles out the fuzzy case; other problems, such as having no condition yet, are not marked as
// errors.
bool JoinTableEditorModel::validationProblemIsError() const {
    return quindle_ && joinHasFuzzyWithoutEquality(section_.currentConditions());
}

// Builds the configuration from the current state without validating it, so it also works on a
// half-finished editor.
JoinTableConfig JoinTableEditorModel::config() const {
    QStringList lists[2];
    if (inputs_.size() >= 2)
        for (int side = 0; side < 2; ++side)
            for (const AclField &field : inputs_[side].fields)
                if (isFieldSelected(side, field.name()))
                    lists[side].append(field.name());
    // The ids come from inputs_, whose order already reflects saved sides and switches.
    const QString primaryId = inputs_.isEmpty() ? QString() : inputs_[0].id;
    const QString secondaryId = inputs_.size() < 2 ? QString() : inputs_[1].id;
    QString primaryKeys = primaryKeys_;
    QString secondaryKeys = secondaryKeys_;
    QList<JoinCondition> conditions;
    JoinConditionMode mode = JoinConditionMode::basic;
    // The conditions are the source here and the key lists are derived from them, replacing the
    // stored ones. Without quindle_ the section is ignored, and the configuration gets the Basic
    // mode with no conditions.
    if (quindle_) {
        conditions = section_.currentConditions();
        mode = section_.mode();
        std::tie(primaryKeys, secondaryKeys) = JoinTableConfig::keysFromConditions(conditions);
    }
    return JoinTableConfig(primaryKeys, secondaryKeys, joinType_, primaryId, secondaryId,
                           lists[0].join(QLatin1Char(',')), lists[1].join(QLatin1Char(',')), mode, conditions);
}

QString JoinTableEditorModel::configurationText() const { return config().serialize(); }

// Returns the state as it is, without the checks that save() makes.
TaskEditResult JoinTableEditorModel::currentValues() const {
    TaskEditResult result;
    result.title = taskName_;
    result.configuration = configurationText();
    return result;
}

TaskEditorSaveOutcome JoinTableEditorModel::save() const {
    // Missing tables are reported first, since choosing keys or conditions makes no sense without
    // both sides.
    if (!hasBothInputs())
        return TaskEditorSaveOutcome::refuse(missingInputsNotice());
    const QString problem = validationProblem();
    if (!problem.isEmpty())
        return TaskEditorSaveOutcome::refuse(problem);
    TaskEditResult result;
    result.title = taskName_;
    // Built once, so the configuration that passes the storage check is the very one that is
    // serialized.
    const JoinTableConfig made = config();
    // A "|" in a key or field name would shift the later parts of the stored text.
    const QString storage = made.storageProblem();
    if (!storage.isEmpty())
        return TaskEditorSaveOutcome::refuse(storage);
    result.configuration = made.serialize();
    return TaskEditorSaveOutcome::accept(result);
}

} // namespace kto
