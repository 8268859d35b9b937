#pragma once

#include <QString>
#include <functional>

namespace kto {

class Connection;

// One private in-memory database for the whole process, in which formulas are typed and checked by
// preparing (or describing) them against a schema of NULL columns. External access is off and its
// configuration locked, so a probe never reads or writes a file; it never sees a project. Opening a
// database costs milliseconds (the engine starts its threads), which a flow of several calculated
// fields would otherwise pay once per field on every run. Probes take turns on its one connection.
class ProbeDatabase {
public:
    static void use(const std::function<void(Connection &)> &probe);
    // The type name of the first column the statement would return; empty when it does not prepare.
    // Remembered per text: a flow's run types the same calculated fields on every run, and preparing
    // one costs milliseconds.
    static QString firstColumnType(const QString &select);
};

} // namespace kto
