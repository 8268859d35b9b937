#pragma once

#include "interpreter/interpreter_services.h"

#include <functional>

namespace kto {

class ImporterRegistry;

// Carries out the application commands: EXPORT TO EXCEL, EXPORT TO PNG, RUN EXTERNAL SCRIPT and IMPORT ACL
// run here; another import command goes to its kind's importer in the registry, and is parsed and refused,
// naming the kind, when the registry has none.
class KtoApplicationCommandRunner : public ApplicationCommandRunner {
public:
    // `shouldStop` is polled while an external script runs (the run's Stop button). No registry: the
    // process-wide one.
    explicit KtoApplicationCommandRunner(std::function<bool()> shouldStop = {},
                                         const ImporterRegistry *importers = nullptr);
    ApplicationCommandOutcome run(const ApplicationCommandContext &context) override;

private:
    std::function<bool()> shouldStop_;
    const ImporterRegistry *importers_;
};

} // namespace kto
