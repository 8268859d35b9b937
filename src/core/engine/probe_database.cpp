#include "engine/probe_database.h"

#include "engine/database.h"

#include <mutex>

namespace kto {

namespace {

struct Probe {
    Database database;
    Connection connection{database};
    std::mutex mutex;

    Probe() {
        connection.execute(QStringLiteral("SET enable_external_access = false"));
        connection.execute(QStringLiteral("SET lock_configuration = true"));
    }
};

} // namespace

void ProbeDatabase::use(const std::function<void(Connection &)> &probe) {
    static Probe instance;
    std::lock_guard lock(instance.mutex);
    probe(instance.connection);
}

} // namespace kto
