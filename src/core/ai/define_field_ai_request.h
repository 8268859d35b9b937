#pragma once

// The Define Field assist's request: the instruction text and the user message that carries the wanted
// field, the upstream fields, the task variables and the editor's configuration.

#include "model/codecs/field_definition.h"
#include "model/settings/chat_settings.h"
#include "model/task/acl_field.h"
#include "model/task/task_scalar_variable.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace kto {

struct DefineFieldAiEditorState {
    QList<AclField> inputFields;
    QList<TaskScalarVariable> propagatedVariables;
    QString currentFieldName;
    QString currentFormula;
    bool isConditional = false;
    bool isStatic = false;
    QList<FieldCondition> conditions;
    std::optional<QString> staticSourceField;
};

// `formulaHelp`: the formula help catalogue's entries in its order, each "SIGNATURE: description"; the
// first 24 are quoted to the model.
QString buildDefineFieldAiSystemContext(const QStringList &formulaHelp);
QString buildDefineFieldAiUserMessage(const DefineFieldAiEditorState &state, const QString &request);

// The request cut to the limit of `settings`: the formula help quoted from its first entry on, as many
// entries as leave room for the instructions, the message and the answer's room. Without room even with no
// help, `refusal` says that nothing was sent and the least Max Context Tokens that would do.
struct DefineFieldAiRequest {
    QString systemContext;
    QString message;
    std::optional<QString> refusal;
};
DefineFieldAiRequest fitDefineFieldAiRequest(const DefineFieldAiEditorState &state, const QString &request,
                                             const QStringList &formulaHelp, const ChatSettings &settings);
// The least Max Context Tokens under which the assist sends anything with this response limit: its instructions
// without formula help, the request of an empty editor and the answer's room.
int defineFieldAiLeastContextTokens(int maxResponseTokens);

} // namespace kto
