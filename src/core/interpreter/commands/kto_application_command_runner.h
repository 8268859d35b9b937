#pragma once

#include "interpreter/interpreter_services.h"

#include <functional>

namespace kto {

// Carries out the application commands: EXPORT TO EXCEL, EXPORT TO PNG, RUN EXTERNAL SCRIPT and IMPORT ACL run
// here; each other import command is parsed and then refused until its importer is wired in, naming the kind.
class KtoApplicationCommandRunner : public ApplicationCommandRunner {
public:
    // `shouldStop` is polled while an external script runs (the run's Stop button).
    explicit KtoApplicationCommandRunner(std::function<bool()> shouldStop = {});
    ApplicationCommandOutcome run(const ApplicationCommandContext &context) override;

private:
    std::function<bool()> shouldStop_;
};

} // namespace kto
