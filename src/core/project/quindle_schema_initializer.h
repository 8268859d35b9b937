#pragma once

namespace kto {

class DuckDbManager;

namespace QuindleSchemaInitializer {

// Creates whatever is missing of the kto_meta schema; every statement is IF NOT EXISTS, so an existing
// file only gains what it lacks. Fails with DuckDbException at the first failing step.
void createQuindleSchema(DuckDbManager &manager);

// The command log's table and its indexes, where the file lacks them (a project another program made).
void ensureCommandLog(DuckDbManager &manager);

// The same, for callers that go on regardless: the failure is printed, true when all went through.
bool initializeQuindleSchema(DuckDbManager &manager);

} // namespace QuindleSchemaInitializer

namespace PackMappingProfileStore {
void ensureSchema(DuckDbManager &manager);
}

} // namespace kto
