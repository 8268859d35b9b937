#pragma once

#include "model/macro/macro_calling_config.h"

#include <QString>
#include <optional>

namespace kto {

class DuckDbManager;
using FieldList = QList<AclField>;

// The field lists of the three macro task types, for field propagation.
class MacroFieldMapper {
public:
    // One field per contract input field, named by its internal name.
    static FieldList fieldsFromInputConfig(const MacroInputConfig &contract);
    // The upstream fields, renamed where the contract names them, then the contract's fields that are not
    // upstream (Character, length 0); a contract without fields passes the upstream fields through.
    static FieldList fieldsFromOutputConfig(const MacroOutputConfig &contract, const FieldList &upstream);
    // The upstream fields, then each macro output field not already present (names compared in lower case).
    static FieldList instanceOutputFields(const QList<AclField> &macroOutputFields, const FieldList &upstream);

    static QString _aclCategoryForDataType(const QString &dataType);
};

struct MacroContracts {
    MacroInputConfig input;
    MacroOutputConfig output;
};

// Finds a stored macro's contracts and merges them with a caller's mappings and bindings.
class MacroContractLoader {
public:
    // The contracts of the flow's last Input and last Output task with configuration text; never fails.
    static MacroContracts parseContractsFromFlowJson(const QString &flowJson);
    // The calling configuration of a stored macro for a caller, or none for a blank id or no row. The
    // skeleton gives the mappings, bindings, loop, fixed values and loop field. Database failures pass
    // through; the project is left open.
    static std::optional<MacroCallingConfig> loadCallingSnapshot(DuckDbManager &manager, const QString &projectPath,
                                                                 const QString &macroId,
                                                                 const MacroCallingConfig &skeleton);
    static MacroInputConfig _parseInputContractJson(const QString &text);
    static MacroOutputConfig _parseOutputContractJson(const QString &text);
};

} // namespace kto
