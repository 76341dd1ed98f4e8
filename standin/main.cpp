// velmar-standin --port N --data DIR [--control] [--access-ttl SECONDS]
//
// Serves the back-end's REST interface on 127.0.0.1 from one SQLite file in DIR, seeded with demo
// companies when DIR is empty. Prints "listening on 127.0.0.1:PORT" as its first line and exits when
// its standard input closes, so a test or a script that dies leaves no server behind.

#include "server.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <thread>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {
int usage(const char *message)
{
    std::fprintf(stderr,
        "velmar-standin: %s\nusage: velmar-standin --port N --data DIR [--control] [--access-ttl SECONDS]\n", message);
    return 2;
}
} // namespace

int main(int argc, char **argv)
{
    // A client that hangs up mid-reply must not end the server.
    std::signal(SIGPIPE, SIG_IGN);
#ifdef __GLIBC__
    // Left to itself, glibc raises its thresholds to the size of the largest buffer it has freed: after
    // a reply of many megabytes, every worker thread's arena then keeps tens of megabytes for good,
    // which no trim gives back. Fixed, memory above them returns to the system as it is freed.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    mallopt(M_TRIM_THRESHOLD, 1024 * 1024);
#endif

    standin::ServerOptions options;
    bool havePort = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto next = [&]() -> const char * { return i + 1 < argc ? argv[++i] : nullptr; };
        if (arg == "--port") {
            const char *v = next();
            if (!v)
                return usage("--port needs a number");
            try {
                options.port = std::stoi(v);
            } catch (...) {
                return usage("--port needs a number");
            }
            if (options.port < 0 || options.port > 65535)
                return usage("--port out of range");
            havePort = true;
        } else if (arg == "--data") {
            const char *v = next();
            if (!v)
                return usage("--data needs a folder");
            options.dataDir = QString::fromLocal8Bit(v);
        } else if (arg == "--control") {
            options.control = true;
        } else if (arg == "--access-ttl") {
            const char *v = next();
            long seconds = v ? std::strtol(v, nullptr, 10) : 0;
            if (seconds <= 0)
                return usage("--access-ttl needs a number of seconds above 0");
            options.accessTtlMs = qint64(seconds) * 1000;
        } else {
            return usage(("unknown argument " + arg).c_str());
        }
    }
    if (!havePort || options.dataDir.isEmpty())
        return usage("--port and --data are required");

    try {
        standin::StandinServer server(options);
        const int port = server.bind();
        std::printf("listening on 127.0.0.1:%d\n", port);
        std::fflush(stdout);

        std::atomic<bool> finished = false;
        std::atomic<bool> inputClosed = false;
        std::thread watcher([&server, &finished, &inputClosed] {
            char buffer[256];
            while (std::fread(buffer, 1, sizeof buffer, stdin) > 0) { }
            inputClosed = true;
            // The input may close before the server has started listening, when a stop would
            // be lost: ask until the serving loop has ended.
            while (!finished) {
                server.stop();
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        server.run();
        finished = true;
        if (inputClosed)
            watcher.join();
        else
            std::_Exit(1); // serving failed while the input is still open

    } catch (const std::exception &e) {
        std::fprintf(stderr, "velmar-standin: %s\n", e.what());
        return 1;
    }
    return 0;
}
