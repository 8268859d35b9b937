/*
 * Serves requests on a port the system picks, with httplib's accept loop on a thread the object
 * owns. Handlers installed through `get` and `post` are wrapped by `record`, which stores a copy
 * of the request before the handler answers, so a client that has its response finds its request
 * already in `requests()`.
 */
#pragma once

// An HTTP server on 127.0.0.1 for tests of network clients: it answers on its own thread from the
// handlers a test installs and records every request it receives.

#include <QString>
#include <chrono>
#include <functional>
#include <httplib.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kto::testing {

class LoopbackHttpServer {
public:
    struct Seen {
        std::string method;
        std::string path;
        httplib::Params params;
        httplib::Headers headers;
        std::string body;
    };
    using Handler = std::function<void(const httplib::Request &, httplib::Response &)>;

    LoopbackHttpServer() {
        // Binding comes before the thread starts, so `port` is set before any other thread exists.
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~LoopbackHttpServer() {
        // Stopping makes `listen_after_bind` return, without which the join would wait forever;
        // joining here also ends the loop before the members it uses are destroyed.
        server.stop();
        thread.join();
    }
    LoopbackHttpServer(const LoopbackHttpServer &) = delete;
    LoopbackHttpServer &operator=(const LoopbackHttpServer &) = delete;

    void get(const std::string &path, Handler handler) { server.Get(path, record(std::move(handler))); }
    void post(const std::string &path, Handler handler) { server.Post(path, record(std::move(handler))); }

    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(port); }
    // `base()` ends without a slash, so `path` must begin with one.
    QString url(const std::string &path) const { return base() + QString::fromStdString(path); }
    std::vector<Seen> requests() {
        std::lock_guard lock(mutex);
        return seen;
    }

    httplib::Server server;
    int port = 0;

private:
    httplib::Server::Handler record(Handler handler) {
        return [this, handler = std::move(handler)](const httplib::Request &request, httplib::Response &response) {
            {
                // The lock covers only the list, so a handler may itself call `requests()` without
                // a deadlock.
                std::lock_guard lock(mutex);
                seen.push_back({request.method, request.path, request.params, request.headers, request.body});
            }
            handler(request, response);
        };
    }
    std::thread thread;
    std::mutex mutex;
    std::vector<Seen> seen;
};

} // namespace kto::testing
