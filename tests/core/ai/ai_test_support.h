#pragma once

// The loopback server that plays a model service, and an event loop that waits for the client.

#include "ai/ai_service.h"
#include "support/loopback_http_server.h"
#include "text/json.h"

#include <QEventLoop>
#include <QTimer>

namespace kto::testing {

using ModelServiceServer = LoopbackHttpServer;

// Keys of a JSON object in their order.
inline std::vector<std::string> keysOf(const Json &object) {
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys.push_back(it.key());
    return keys;
}

// Runs the event loop until `object` emits `signal` or the time runs out; how often it was emitted.
template <typename Object, typename Signal>
int waitForSignal(Object *object, Signal signal, int timeoutMs = 15000) {
    int count = 0;
    QEventLoop loop;
    QObject::connect(object, signal, &loop, [&] {
        ++count;
        loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    // A second emission would arrive from the event loop as well.
    QEventLoop settle;
    QTimer::singleShot(50, &settle, &QEventLoop::quit);
    settle.exec();
    return count;
}

} // namespace kto::testing
