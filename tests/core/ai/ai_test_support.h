#pragma once

// A loopback HTTP server that plays a model service, and an event loop that waits for the client.

#include "ai/ai_service.h"
#include "text/json.h"

#include <QEventLoop>
#include <QTimer>
#include <httplib.h>
#include <mutex>
#include <thread>

namespace kto::testing {

class ModelServiceServer {
public:
    struct Seen {
        std::string method;
        std::string path;
        httplib::Headers headers;
        std::string body;
    };
    using Handler = std::function<void(const httplib::Request &, httplib::Response &)>;

    ModelServiceServer() {
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~ModelServiceServer() {
        server.stop();
        thread.join();
    }

    void post(const std::string &path, Handler handler) { server.Post(path, record(std::move(handler))); }
    void get(const std::string &path, Handler handler) { server.Get(path, record(std::move(handler))); }

    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(port); }
    std::vector<Seen> requests() {
        std::lock_guard lock(mutex);
        return seen;
    }

    httplib::Server server;
    int port = 0;

private:
    httplib::Server::Handler record(Handler handler) {
        return [this, handler](const httplib::Request &request, httplib::Response &response) {
            {
                std::lock_guard lock(mutex);
                seen.push_back({request.method, request.path, request.headers, request.body});
            }
            handler(request, response);
        };
    }
    std::thread thread;
    std::mutex mutex;
    std::vector<Seen> seen;
};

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
