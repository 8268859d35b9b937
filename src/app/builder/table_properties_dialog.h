#pragma once

#include "project/objects/table_properties.h"

#include <QDialog>
#include <functional>

namespace kto {

// "Table Properties — <table>": size, creation, Benford facts, the creating flow or script and the
// creation statement, and the table's fields.
class TablePropertiesDialog : public QDialog {
    Q_OBJECT
public:
    struct Links {
        std::function<void(const QString &flowId, const std::optional<QString> &name)> openFlow;
        std::function<void(const QString &scriptId, const std::optional<QString> &name)> openScript;
    };
    TablePropertiesDialog(const TablePropertiesFacts &facts, Links links, QWidget *parent = nullptr);
};

} // namespace kto
