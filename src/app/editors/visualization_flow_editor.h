#pragma once

namespace kto {

class TaskEditorSession;

// A Visualization task's chart dialog (the visualization editor in its flow-task form), on the table of
// the task's first input.
void showVisualizationFlowEditor(TaskEditorSession &session);

} // namespace kto
