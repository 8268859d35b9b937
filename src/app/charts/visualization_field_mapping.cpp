/*
 * Ties each drop-down to a QString member of the definition through a list of bindings, and works
 * out which fields a source table can offer. The data path starts in loadSourceFields, whose field
 * list is meant for fill; fill rebuilds the entries and hints without touching the definition. A
 * user's pick goes the other way: the combo's signal runs `picked_`, and store writes the shown
 * entry into the member. Drop-downs have to be registered with addField before a row, help text or
 * stored value can refer to them.
 */
#include "charts/visualization_field_mapping.h"

#include "charts/visualization_editor_widgets.h"
#include "project/duckdb_manager.h"
#include "theme/theme_helper.h"
#include "visualization/visualization_editor_model.h"
#include "visualization/visualization_table_schema.h"

#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <utility>

namespace kto {

namespace {

const QString kNone = QStringLiteral("(None)");

// Entries read "Amount  (DOUBLE)" and hold the bare name; a saved name the list lacks selects nothing
// (or "(None)" where that is offered), and the definition keeps it.
void setFieldItems(QComboBox *combo, const QList<AclField> &fields, bool withNone, const QString &current) {
    // clear, addItem and setCurrentIndex all change the current index; blocked, a refill cannot
    // look like a change to listeners.
    const QSignalBlocker block(combo);
    combo->clear();
    if (withNone)
        combo->addItem(kNone, QString());
    for (const AclField &field : fields)
        combo->addItem(field.name() + QStringLiteral("  (") + field.type() + QLatin1Char(')'), field.name());
    // The match is exact and case-sensitive: a saved "amount" does not find "Amount" and gives -1,
    // which the next step turns into 0 only where "(None)" is offered.
    int index = current.isEmpty() ? (withNone ? 0 : -1)
                                  : combo->findData(current, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0 && withNone)
        index = 0;
    // Set even when it is -1, because Qt makes the first entry added to an empty combo current by
    // itself.
    combo->setCurrentIndex(index);
}

} // namespace

VisualizationFieldMapping::VisualizationFieldMapping(std::function<void(QComboBox *combo, bool syncTitle)> picked)
    : picked_(std::move(picked)) {}

QComboBox *VisualizationFieldMapping::addField(QWidget *parent, QString VisualizationConfig::*member, bool numeric,
                                               bool withNone, bool syncTitle) {
    auto *c = new QComboBox(parent);
    bindings_.append({c, nullptr, member, numeric, withNone, syncTitle, {}});
    // `activated` fires on user interaction only, so refills never reach `picked_`. The lambda
    // holds `this`, so the mapping has to stay alive and in place as long as its drop-downs can be
    // used.
    QObject::connect(c, &QComboBox::activated, c, [this, c, syncTitle] { picked_(c, syncTitle); });
    return c;
}

// Takes a combo made by addField, as its binding is filled in here. Asking for the hint through
// `note` makes the row create one even when `help` is empty, which gives fill a label for its
// warning.
QWidget *VisualizationFieldMapping::addRow(const QString &label, QComboBox *combo, const QString &help, QWidget *parent,
                                           QLabel **labelOut) {
    QLabel *note = nullptr;
    QWidget *box = visualizationRow(label, combo, help, parent, labelOut, &note);
    Binding *binding = bindingOf(combo);
    binding->hint = note;
    binding->help = help;
    return box;
}

// Compares by pointer and gives null for an unregistered combo. The result points into
// `bindings_`, so do not keep it across a later addField, which may move the elements.
VisualizationFieldMapping::Binding *VisualizationFieldMapping::bindingOf(QComboBox *combo) {
    for (Binding &binding : bindings_)
        if (binding.combo == combo)
            return &binding;
    return nullptr;
}

const VisualizationFieldMapping::Binding *VisualizationFieldMapping::bindingOf(QComboBox *combo) const {
    for (const Binding &binding : bindings_)
        if (binding.combo == combo)
            return &binding;
    return nullptr;
}

// With no entry selected the member is left as it is; this is what keeps a saved name that the
// table lacks.
bool VisualizationFieldMapping::store(QComboBox *combo, VisualizationConfig &config) const {
    const Binding *binding = bindingOf(combo);
    if (!binding || combo->currentIndex() < 0)
        return false;
    // "(None)" carries an empty string as its data, so picking it clears the member.
    config.*(binding->member) = combo->currentData().toString();
    return true;
}

// Leaves `config` untouched, so a saved name that cannot be selected survives the refill and is
// only reported in the hint.
bool VisualizationFieldMapping::fill(const QList<AclField> &fields, const VisualizationConfig &config) {
    QList<AclField> numeric;
    for (const AclField &field : fields)
        if (VisualizationFieldTypes::isNumeric(field.type()))
            numeric.append(field);
    for (Binding &binding : bindings_) {
        QList<AclField> offered = binding.numeric ? numeric : fields;
        // Removes the current value field from this one drop-down; the offer therefore depends on
        // `config.valueField` and has to be refilled when that changes.
        if (binding.combo == withoutValueField_)
            offered.removeIf([&config](const AclField &field) { return field.name() == config.valueField; });
        const QString saved = config.*(binding.member);
        setFieldItems(binding.combo, offered, binding.withNone, saved);
        if (binding.hint) {
            // An empty field list means nothing is known about the table, so no warning is given.
            // The check uses the full `fields`, not `offered`, so leaving out the value field does
            // not by itself count as missing.
            const bool missing =
                !fields.isEmpty() && VisualizationEditorRules::savedFieldMissing(saved, fields, binding.numeric);
            binding.hint->setText(missing ? VisualizationEditorRules::missingFieldWarning(saved) : binding.help);
            // A warning shows even on a row without help; without either, the label is hidden and
            // takes no space.
            binding.hint->setVisible(missing || !binding.help.isEmpty());
            binding.hint->setStyleSheet(
                missing ? QStringLiteral("color: %1; font-weight: 500;").arg(cssColor(ThemeHelper::getWarningColor()))
                        : QStringLiteral("color: %1;").arg(cssColor(ThemeHelper::getSecondaryTextColor())));
        }
    }
    return !numeric.isEmpty();
}

// Stores the text only; the label changes at the next fill or showHelpUnlessMissing.
void VisualizationFieldMapping::setHelp(QComboBox *combo, const QString &help) { bindingOf(combo)->help = help; }

// Refreshes one hint without rebuilding any entries. When the field is missing nothing is done, so
// the warning written by fill stays. The combo needs a row from addRow, since the hint is created
// there.
void VisualizationFieldMapping::showHelpUnlessMissing(QComboBox *combo, const QList<AclField> &fields,
                                                      const VisualizationConfig &config) {
    const Binding *binding = bindingOf(combo);
    if (fields.isEmpty() ||
        !VisualizationEditorRules::savedFieldMissing(config.*(binding->member), fields, binding->numeric)) {
        binding->hint->setText(binding->help);
        binding->hint->show();
    }
}

VisualizationFieldMapping::SourceFields VisualizationFieldMapping::loadSourceFields(
    DuckDbManager &manager, const QString &projectPath, const QString &sourceTable, bool sourceLocked,
    const std::optional<QList<AclField>> &expectedFields, const VisualizationConfig &config) {
    SourceFields source;
    const QList<AclField> expected =
        VisualizationEditorRules::dedupeFieldsByName(expectedFields.value_or(QList<AclField>{}));
    // A flow task whose upstream has not run yet is configured on the fields it expects.
    const bool onExpected = expectedFields && !expected.isEmpty();
    const auto showSourceLine = [&source](const QString &line) {
        source.sourceUnavailable = line;
        source.warnings = line;
        source.warningsShown = true;
    };
    // `warnings` stays without a value here, whereas a successful load writes it even when it is
    // empty, so the caller can tell "not written" from "nothing to warn about".
    if (sourceTable.isEmpty())
        return source;
    // Without a project there is nothing to open, so the expected fields are all that can be
    // offered; the source line appears only when there are none of those either.
    if (projectPath.trimmed().isEmpty()) {
        source.fields = expected;
        if (!expectedFields || expectedFields->isEmpty())
            showSourceLine(QStringLiteral("Connect an upstream table so field metadata is available."));
        source.fieldsMessage = QStringLiteral("No data is available yet. Configure the chart using expected fields.");
        return source;
    }
    try {
        manager.ensureOpen(projectPath);
        if (!VisualizationRepository::tableExists(manager, sourceTable)) {
            source.fields = expected;
            if (onExpected)
                source.fieldsMessage =
                    QStringLiteral("No data has been generated yet. Configure the chart using expected fields.");
            else
                // Every field would read as missing and the preview would only repeat the engine's
                // complaint: say once what is gone and how to bring it back.
                showSourceLine(VisualizationEditorRules::sourceUnavailableMessage(sourceTable, sourceLocked));
            return source;
        }
        // Both lists have repeated names removed before they are combined, so one name does not
        // yield two entries from the same list.
        source.fields = VisualizationEditorRules::flowTaskFieldPickerList(
            expectedFields ? expected : QList<AclField>{},
            VisualizationEditorRules::dedupeFieldsByName(
                VisualizationTableSchema::describeFields(manager, projectPath, sourceTable)));
        const QStringList warnings = visualizationFieldCompatibilityWarnings(config, source.fields);
        source.warnings = warnings.join(QLatin1Char('\n'));
        source.warningsShown = !warnings.isEmpty();
    } catch (const std::exception &error) {
        // Expected fields keep the editor usable after a failed read, and the error text is then
        // dropped; without them the warnings line carries it.
        if (onExpected) {
            source.fields = expected;
            source.fieldsMessage = QStringLiteral("Could not load table data. Configure using expected fields.");
        } else {
            source.warnings = QStringLiteral("Could not load fields: ") + QString::fromUtf8(error.what());
            source.warningsShown = true;
        }
    }
    return source;
}

// The table is read before anything is decided, so an unreadable one throws even when the
// definition maps no fields.
bool VisualizationFieldMapping::confirmSourceTable(QWidget *parent, DuckDbManager &manager, const QString &projectPath,
                                                   const VisualizationConfig &config, const QString &table) {
    const QStringList warnings = visualizationFieldCompatibilityWarnings(
        config, VisualizationTableSchema::describeFields(manager, projectPath, table));
    // The question needs both a mapping that could break and a warning about it; otherwise the
    // move goes ahead silently.
    if (!visualizationHasConfiguredFieldMappings(config) || warnings.isEmpty())
        return true;
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Table fields do not match"),
                    QStringLiteral("The table \"") + table +
                        QStringLiteral("\" is missing some fields this visualization expects:\n") +
                        QStringLiteral("• ") + warnings.join(QStringLiteral("\n• ")) +
                        QStringLiteral("\nIf you continue, the visualization may be damaged until you remap those "
                                       "fields."),
                    QMessageBox::NoButton, parent);
    box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    QPushButton *go = box.addButton(QStringLiteral("Continue anyway"), QMessageBox::AcceptRole);
    box.setDefaultButton(go);
    box.exec();
    // Only the continue button counts as consent; Escape or closing the box gives false.
    return box.clickedButton() == go;
}

} // namespace kto
