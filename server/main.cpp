// brinehulk-server: the online backend many games share, over HTTP/1.1 and WebSocket on one port.
#include <CLI/CLI.hpp>

#include <sys/resource.h>

#include <fstream>
#include <iostream>
#include <sstream>

#include "kit/Paths.h"
#include "server/AdminCommand.h"
#include "server/Server.h"
#include "service/RedisLink.h"
#include "service/Sql.h"
#include "kit/OptionChecks.h"
#include "kit/Version.h"

namespace {

// Each connection is a descriptor: raise the soft limit to the hard one. Returns the limit in force.
rlim_t RaiseOpenFileLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    return limit.rlim_cur;
}

}  // namespace

int main(int argc, char** argv) {
    bh::server::ServerOptions options;
    std::string listen = "127.0.0.1:" + std::to_string(bh::server::DEFAULT_PORT);
    std::string dataDir, publicKeyFile, tlsCert, tlsKey, databaseUrl, redisUrl, webRoot;
    int databasePool = 0;
    bool version = false, noWebRoot = false;

    CLI::App app{"brinehulk-server: the shared online backend of Brinehulk (accounts, ranking, nicknames, chat, "
                 "coupons) over HTTP/1.1 and WebSocket.",
                 "brinehulk-server"};
    app.add_option("--listen", listen, "ADDR:PORT to listen on (default 127.0.0.1:8470; [::1]:PORT for IPv6; port 0: any free)");
    app.add_option("--data-dir", dataDir,
                   "where the store server.sqlite lives (default $BRINEHULK_DATA_DIR, else $XDG_DATA_HOME/brinehulk, "
                   "else ~/.local/share/brinehulk)");
    app.add_option("--db", databaseUrl,
                   "keep the store on PostgreSQL at this address (postgresql://USER[:PASSWORD]@HOST:PORT/DB) instead "
                   "of server.sqlite; its schema is made or migrated at the start");
    app.add_option("--db-pool", databasePool, "connections to the --db store (default: one per service thread)")
        ->check(CLI::Range(1, 256));
    app.add_option("--redis", redisUrl,
                   "share the chat channels and what every server process must see at once through Redis at this "
                   "address (redis://[[USER]:PASSWORD@]HOST:PORT[/DB]); without it this process keeps them in memory");
    app.add_option("--tls-cert", tlsCert, "PEM certificate chain: serve HTTPS and WSS only (with --tls-key)");
    app.add_option("--tls-key", tlsKey, "PEM private key of --tls-cert");
    app.add_option("--web-root", webRoot,
                   "serve the browser build from this directory on the same port (/ is its index.html); default: "
                   "the web build installed with the program, if any");
    app.add_flag("--no-web-root", noWebRoot, "serve the API alone, even when a web build is installed")
        ->excludes("--web-root");
    app.add_option("--id-token-public-key", publicKeyFile,
                   "PEM public key that verifies the games service's ID tokens (without it federated logins are refused)");
    app.add_option("--max-connections", options.limits.maxConnections,
                   "HTTP and WebSocket connections held at once; more are answered 503 (default 20000)")
        ->check(CLI::PositiveNumber);
    double deviceAccountsPerHour = options.limits.deviceAccountsPerAddress.perSecond * 3600;
    app.add_option("--device-accounts-per-hour", deviceAccountsPerHour,
                   "accounts one remote address may open by device login each hour, after a first 10 (default 30)")
        ->check(CLI::PositiveNumber);
    app.add_option("--threads", options.ioThreads, "I/O threads (default 2)")->check(CLI::Range(1, 64));
    app.add_option("--service-threads", options.serviceThreads, "threads that serve calls on the store (default 4)")
        ->check(CLI::Range(1, 64));
    int64_t requestDeadlineMs = options.limits.requestDeadline.count();
    int64_t idleTimeoutMs = options.limits.idleTimeout.count();
    app.add_option("--request-deadline", requestDeadlineMs,
                   "milliseconds a request may take from its first byte to its last, and a chat socket to send its "
                   "session (default 10000)")
        ->check(CLI::Range(int64_t{100}, int64_t{600000}));
    app.add_option("--idle-timeout", idleTimeoutMs, "milliseconds a kept-alive connection may wait for its next request "
                                                    "(default 30000)")
        ->check(CLI::Range(int64_t{100}, int64_t{3600000}));
    app.add_flag("--insecure", options.insecure, "allow plain HTTP on a non-loopback address");
    app.add_flag("--seed-examples", options.seedExamples,
                 "put the example coupons into the store (a development store; off by default)");
    app.add_flag("--trust-scores", options.trustScores,
                 "take any Score a client writes (for load tests); without it a score beyond what the balance allows "
                 "since the account's first contact is refused and the account flagged");
    std::string adminListen = "127.0.0.1:" + std::to_string(bh::server::DEFAULT_ADMIN_PORT);
    int64_t lockSeconds = options.admin.lockFor.count() / 1000;
    int64_t adminSessionMinutes = options.admin.sessionLifetime.count() / 60000;
    auto* adminListenOption = app.add_option(
        "--admin-listen", adminListen,
        "ADDR:PORT of the operators' console and admin API (default 127.0.0.1:8471; plain HTTP only on a loopback "
        "address unless --tls-cert or --insecure; \"none\": no console)");
    app.add_option("--admin-lock-failures", options.admin.failuresBeforeLock,
                   "wrong operator passwords in a row before the account is locked (default 5)")
        ->check(CLI::Range(1, 1000));
    app.add_option("--admin-lock-seconds", lockSeconds, "how long a locked operator account stays locked (default 900)")
        ->check(CLI::Range(int64_t{1}, int64_t{7 * 24 * 3600}));
    app.add_option("--admin-session-minutes", adminSessionMinutes,
                   "how long an operator's console session lasts from its login (default 720)")
        ->check(CLI::Range(int64_t{1}, int64_t{7 * 24 * 60}));
    app.add_flag("--version", version, "print the program's name and version, and exit");

    // brinehulk-server admin add|passwd|remove NAME: the operators' accounts, on this store.
    bh::server::AdminCommand adminCommand;
    CLI::App* admin = app.add_subcommand("admin", "the operators' accounts on the store (--data-dir or --db): admin add "
                                                  "NAME [--role viewer|admin], admin passwd NAME, admin remove NAME; the "
                                                  "password is read from the terminal or standard input");
    admin->require_subcommand(1);
    admin->fallthrough();
    for (const auto& [action, what] : {std::pair{"add", "add an operator (role viewer unless --role admin)"},
                                       std::pair{"passwd", "set an operator's password (its console sessions end)"},
                                       std::pair{"remove", "remove an operator (its console sessions end)"}}) {
        CLI::App* sub = admin->add_subcommand(action, what);
        sub->fallthrough();
        sub->add_option("name", adminCommand.name, "the operator's name (a-z, 0-9, '.', '_', '-')")->required();
        if (std::string_view(action) == "add")
            sub->add_option("--role", adminCommand.role, "viewer (reads) or admin (also changes)")
                ->check(CLI::IsMember({"viewer", "admin"}));
        sub->callback([&adminCommand, action = std::string(action)] { adminCommand.action = action; });
    }
    if (const auto exit = bh::options::ParseOrExit(app, argc, argv, "brinehulk-server", version, bh::VersionLine("brinehulk-server")))
        return *exit;
    options.limits.deviceAccountsPerAddress.perSecond = deviceAccountsPerHour / 3600;

    if (!adminCommand.action.empty()) {
        if (!databaseUrl.empty() && databaseUrl.rfind("postgresql://", 0) != 0 && databaseUrl.rfind("postgres://", 0) != 0) {
            std::cerr << "brinehulk-server: --db must be a postgresql:// address\n";
            return 2;
        }
        adminCommand.databaseUrl = databaseUrl;
        if (databaseUrl.empty()) {
            const bh::DataDirResult dir = bh::ResolveUserDataDir(dataDir);
            if (!dir.Ok()) {
                std::cerr << "brinehulk-server: " << dir.error << '\n';
                return 1;
            }
            adminCommand.dataDir = dir.dir;
        }
        return bh::server::RunAdminCommand(adminCommand);
    }

    options.limits.requestDeadline = options.limits.helloDeadline = std::chrono::milliseconds(requestDeadlineMs);
    options.admin.lockFor = std::chrono::milliseconds(lockSeconds * 1000);
    options.admin.sessionLifetime = std::chrono::milliseconds(adminSessionMinutes * 60000);
    if (adminListen == "none") {
        options.admin.enabled = false;
    } else {
        std::string adminError;
        const auto adminAddress = bh::server::ParseListenAddress(adminListen, adminError);
        if (!adminAddress) {
            std::cerr << "brinehulk-server: --admin-listen: " << adminError << '\n';
            return 2;
        }
        options.admin.host = adminAddress->host;
        options.admin.port = adminAddress->port;
        options.admin.explicitAddress = adminListenOption->count() > 0;
    }
    options.limits.idleTimeout = std::chrono::milliseconds(idleTimeoutMs);
    std::string error;
    const auto address = bh::server::ParseListenAddress(listen, error);
    if (!address) {
        std::cerr << "brinehulk-server: " << error << '\n';
        return 2;
    }
    if (!databaseUrl.empty() && databaseUrl.rfind("postgresql://", 0) != 0 && databaseUrl.rfind("postgres://", 0) != 0) {
        std::cerr << "brinehulk-server: --db must be a postgresql:// address\n";
        return 2;
    }
    if (databasePool > 0 && databaseUrl.empty()) {
        std::cerr << "brinehulk-server: --db-pool needs --db\n";
        return 2;
    }
    if (!redisUrl.empty() && !bh::ParseRedisUrl(redisUrl, error)) {
        std::cerr << "brinehulk-server: --redis: " << error << '\n';
        return 2;
    }
    options.redisUrl = redisUrl;
    options.databaseUrl = databaseUrl;
    options.databasePool = databasePool;
    options.host = address->host;
    options.port = address->port;
    options.tlsCert = tlsCert;
    options.tlsKey = tlsKey;
    if (!publicKeyFile.empty()) {
        std::ifstream in(publicKeyFile, std::ios::binary);
        std::ostringstream text;
        if (in) text << in.rdbuf();
        if (!in || text.str().empty()) {
            std::cerr << "brinehulk-server: cannot read the ID-token public key " << publicKeyFile << '\n';
            return 1;
        }
        options.idTokenPublicKey = text.str();
    }
    const bh::DataDirResult dir = bh::ResolveUserDataDir(dataDir);
    if (!dir.Ok()) {
        std::cerr << "brinehulk-server: " << dir.error << '\n';
        return 1;
    }
    options.dataDir = dir.dir;
    options.webRoot = noWebRoot ? std::filesystem::path()
                      : webRoot.empty() ? bh::server::InstalledWebRoot() : std::filesystem::path(webRoot);
    const rlim_t openFiles = RaiseOpenFileLimit();

    auto server = bh::server::Server::Open(options, error);
    if (!server) {
        std::cerr << "brinehulk-server: " << error << '\n';
        return 1;
    }
    if (const std::string adminUrl = server->AdminUrl(); !adminUrl.empty())
        std::cerr << "brinehulk-server: the operators' console and admin API at " << adminUrl << std::endl;
    std::cerr << "brinehulk-server: " << bh::VersionLine("brinehulk-server") << " listening on " << server->Url()
              << " (store "
              << (databaseUrl.empty() ? (options.dataDir / bh::server::SERVER_DB_FILE_NAME).string()
                                      : bh::RedactedDatabaseUrl(databaseUrl))
              << (redisUrl.empty() ? std::string() : "; Redis " + bh::RedactedRedisUrl(redisUrl))
              << (options.webRoot.empty() ? std::string("; no web root") : "; web root " + options.webRoot.string())
              << "; " << options.ioThreads
              << " I/O threads, " << options.serviceThreads << " service threads; at most "
              << options.limits.maxConnections << " connections, " << openFiles << " open files; federated logins "
              << (options.idTokenPublicKey.empty() ? "refused" : "verified") << ")" << std::endl;
    return server->Run();
}
