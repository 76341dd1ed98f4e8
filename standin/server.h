#pragma once

// The stand-in server: cpp-httplib on 127.0.0.1 in front of the route table, with the request
// pipeline (request log, injected fault, token check, company scope, role check, handler) and,
// with `control`, the loopback-only control area under /_control/.

#include <QString>

#include <memory>

namespace standin {

struct ServerOptions {
    int port = 0; // 0: a free port
    QString dataDir;
    bool control = false;
    qint64 accessTtlMs = 15 * 60 * 1000;
};

class StandinServer
{
public:
    explicit StandinServer(ServerOptions options);
    ~StandinServer();

    // Opens (and seeds when empty) the data file and binds the port; returns the bound port.
    // Throws std::runtime_error when either fails.
    int bind();
    // Serves until stop(); call from one thread after bind().
    void run();
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace standin
