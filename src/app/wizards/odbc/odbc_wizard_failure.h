#pragma once

#include <QString>
#include <stdexcept>

namespace kto {

// A failure of the wizard whose text is shown as it is.
struct OdbcWizardFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// "<operation> failed: <error>", with a hint after a blank line for the driver errors that have a known cause.
QString odbcFailureMessage(const QString &operation, const QString &error);

} // namespace kto
