#pragma once

#include "model/task/acl_field.h"
#include "visualization/visualization_config.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QWidget;

namespace kto {

class DuckDbManager;

// The visualization editor's field drop-downs and the checks of what they map: each drop-down stores the
// field the user picks into its member of the definition, offers the table's fields (or its numeric ones),
// and trades its hint for a warning while the saved field is missing from the table; the source table's
// fields are loaded with the warnings of what the definition names but the table lacks.
class VisualizationFieldMapping {
public:
    // `picked` runs when the user chooses an entry of a field drop-down, with whether the title follows it.
    explicit VisualizationFieldMapping(std::function<void(QComboBox *combo, bool syncTitle)> picked);

    // A field drop-down for `member` that stores only what the user picks, so a saved field the table lacks
    // stays saved.
    QComboBox *addField(QWidget *parent, QString VisualizationConfig::*member, bool numeric, bool withNone,
                        bool syncTitle);
    // The drop-down under its label with the hint that gives way to a missing-field warning.
    QWidget *addRow(const QString &label, QComboBox *combo, const QString &help, QWidget *parent,
                    QLabel **labelOut = nullptr);
    // `combo` leaves out the entry of the value field (the compare drop-down).
    void leaveOutValueField(QComboBox *combo) { withoutValueField_ = combo; }
    // Stores the entry `combo` shows into its member; false when it is none of these drop-downs or shows none.
    bool store(QComboBox *combo, VisualizationConfig &config) const;
    // Refills every drop-down from `fields`, each hint reading its help or its field's warning; whether any
    // of the fields is numeric.
    bool fill(const QList<AclField> &fields, const VisualizationConfig &config);
    void setHelp(QComboBox *combo, const QString &help);
    // The help under `combo` shows unless its saved field is missing from `fields`.
    void showHelpUnlessMissing(QComboBox *combo, const QList<AclField> &fields, const VisualizationConfig &config);

    // The fields a source table offers and what the editor says about them.
    struct SourceFields {
        QList<AclField> fields;
        // Set while the source table is not in the project; no field warnings or preview query then.
        QString sourceUnavailable;
        // What the preview says while the chart stands on the expected fields.
        QString fieldsMessage;
        // The warnings line: its text when it was written, and whether it shows.
        std::optional<QString> warnings;
        bool warningsShown = false;
    };
    // A flow task whose upstream has not run yet is configured on the fields it expects.
    static SourceFields loadSourceFields(DuckDbManager &manager, const QString &projectPath, const QString &sourceTable,
                                         bool sourceLocked, const std::optional<QList<AclField>> &expectedFields,
                                         const VisualizationConfig &config);
    // Whether the chart may move to `table`: when the table lacks fields the definition maps, the user is
    // asked first. Throws when the table's fields cannot be read.
    static bool confirmSourceTable(QWidget *parent, DuckDbManager &manager, const QString &projectPath,
                                   const VisualizationConfig &config, const QString &table);

private:
    struct Binding {
        QComboBox *combo = nullptr;
        QLabel *hint = nullptr;
        QString VisualizationConfig::*member = nullptr;
        bool numeric = false;
        bool withNone = false;
        bool syncTitle = false;
        QString help;
    };
    Binding *bindingOf(QComboBox *combo);
    const Binding *bindingOf(QComboBox *combo) const;

    std::function<void(QComboBox *combo, bool syncTitle)> picked_;
    QList<Binding> bindings_;
    QComboBox *withoutValueField_ = nullptr;
};

} // namespace kto
