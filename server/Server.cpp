#include "server/Server.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>
#include <vector>

#include "server/AdminApi.h"
#include "server/Connections.h"
#include "server/ServerCore.h"
#include "server/StoreFiles.h"

namespace bh::server {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// How long the start may spend checking the SQLite store's pages (quick_check); a larger store is
// checked in part, and says so.
constexpr std::chrono::seconds STORE_CHECK_BUDGET{10};

struct Server::Runtime {
    std::unique_ptr<ServerCore> core;
    asio::strand<asio::io_context::executor_type> strand;  // the acceptors', the signals' and the stop's
    tcp::acceptor acceptor;
    std::shared_ptr<AdminApi> admin;  // null when the admin listener is off; its connections share it
    tcp::acceptor adminAcceptor;
    uint16_t adminPort = 0;
    asio::signal_set signals;
    asio::steady_timer timer;
    std::chrono::steady_clock::time_point drainDeadline;
    uint16_t port = 0;
    bool stopping = false;

    explicit Runtime(std::unique_ptr<ServerCore> c)
        : core(std::move(c)), strand(asio::make_strand(core->io)), acceptor(strand), adminAcceptor(strand),
          signals(strand, SIGINT, SIGTERM), timer(strand) {}

    void AcceptAdmin() {
        adminAcceptor.async_accept(asio::make_strand(core->io), [this](boost::system::error_code ec, tcp::socket socket) {
            if (stopping || ec == asio::error::operation_aborted) return;
            if (ec) {
                core->LogRefused("accepting on the admin listener failed: " + ec.message());
                return;
            }
            StartAdminSession(*core, admin, std::move(socket));
            AcceptAdmin();
        });
    }

    void Accept() {
        // Each accepted socket gets a strand of its own, so its handlers run one at a time without
        // holding up other connections. The completion handler itself runs on the acceptor's
        // strand.
        acceptor.async_accept(asio::make_strand(core->io), [this](boost::system::error_code ec, tcp::socket socket) {
            // Closing the acceptor ends a pending accept with operation_aborted; the flag also
            // catches an accept that had already succeeded when the stop began, whose socket is
            // then closed on return.
            if (stopping || ec == asio::error::operation_aborted) return;
            if (ec) {
                // Out of file descriptors or the like: say so, wait a little, go on.
                core->LogRefused("accepting failed: " + ec.message());
                timer.expires_after(std::chrono::milliseconds(100));
                timer.async_wait([this](boost::system::error_code timerError) {
                    if (!timerError && !stopping) Accept();
                });
                return;
            }
            StartHttpSession(*core, std::move(socket));
            Accept();
        });
    }

    void BeginStop(const std::string& why) {
        if (stopping) return;
        stopping = true;
        core->draining = true;
        boost::system::error_code ignored;
        acceptor.close(ignored);
        adminAcceptor.close(ignored);
        signals.cancel(ignored);
        timer.cancel();
        const std::size_t open = core->StopAll();
        core->Log("stopping (" + why + "): no new connections; " + std::to_string(core->inFlight.load()) +
                  " calls in flight, " + std::to_string(open) + " connections to close");
        drainDeadline = std::chrono::steady_clock::now() + core->options.limits.drainGrace;
        WatchDrain();
    }

    // Looks every 20 ms whether all connections are untracked and no call is in flight. Either
    // that or the deadline stops the I/O context; handlers still queued then are not run but
    // destroyed with it.
    void WatchDrain() {
        const bool done = core->LiveCount() == 0 && core->inFlight == 0;
        if (done || std::chrono::steady_clock::now() >= drainDeadline) {
            if (!done)
                core->Log(std::to_string(core->LiveCount()) + " connections still open after the grace time are dropped");
            core->io.stop();
            return;
        }
        timer.expires_after(std::chrono::milliseconds(20));
        timer.async_wait([this](boost::system::error_code) { WatchDrain(); });
    }
};

// The admin listener: its socket and its routes. A default address whose port is taken leaves the
// server without it (one line says so): a second process on this machine serves the same store.
bool Server::OpenAdmin(Runtime& runtime, std::string& error) {
    const AdminOptions& admin = runtime.core->options.admin;
    boost::system::error_code ec;
    const tcp::endpoint endpoint(asio::ip::make_address(admin.host, ec), admin.port);
    const std::string where =
        (admin.host.find(':') != std::string::npos ? "[" + admin.host + "]" : admin.host) + ":" + std::to_string(admin.port);
    if (!ec) runtime.adminAcceptor.open(endpoint.protocol(), ec);
    if (!ec) runtime.adminAcceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) runtime.adminAcceptor.bind(endpoint, ec);
    if (!ec) runtime.adminAcceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        boost::system::error_code ignored;
        runtime.adminAcceptor.close(ignored);
        if (!admin.explicitAddress && ec == asio::error::address_in_use) {
            runtime.core->Log("the admin listener is off: " + where + " is in use (give --admin-listen ADDR:PORT)");
            return true;
        }
        error = "cannot listen for the admin API on " + where + ": " + ec.message();
        return false;
    }
    runtime.adminPort = runtime.adminAcceptor.local_endpoint().port();
    runtime.admin = std::make_shared<AdminApi>(*runtime.core, BuildAdminRoutes());
    return true;
}

Server::Server(std::unique_ptr<Runtime> runtime) : rt(std::move(runtime)) {}

Server::~Server() = default;

std::unique_ptr<Server> Server::Open(ServerOptions options, std::string& error) {
    const bool tls = !options.tlsCert.empty() || !options.tlsKey.empty();
    if (tls && (options.tlsCert.empty() || options.tlsKey.empty())) {
        error = "TLS needs both --tls-cert and --tls-key";
        return nullptr;
    }
    if (!tls && !options.insecure && !IsLoopbackHost(options.host)) {
        error = "refusing to serve plain HTTP on the non-loopback address " + options.host +
                ": give --tls-cert and --tls-key, or --insecure to allow it";
        return nullptr;
    }
    if (options.admin.enabled && !tls && !options.insecure && !IsLoopbackHost(options.admin.host)) {
        error = "refusing to serve the admin API in plain HTTP on the non-loopback address " + options.admin.host +
                ": give --tls-cert and --tls-key, or --insecure to allow it";
        return nullptr;
    }
    auto core = std::make_unique<ServerCore>(options);
    if (!options.webRoot.empty()) {
        core->web = StaticFiles::Open(options.webRoot, error);
        if (!core->web) return nullptr;
    }
    if (tls) {
        core->tls.emplace(asio::ssl::context::tls_server);
        boost::system::error_code ec;
        core->tls->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                                   asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                                   asio::ssl::context::no_tlsv1_1 | asio::ssl::context::single_dh_use,
                               ec);
        core->tls->use_certificate_chain_file(options.tlsCert.string(), ec);
        if (ec) {
            error = "cannot use the TLS certificate " + options.tlsCert.string() + ": " + ec.message();
            return nullptr;
        }
        core->tls->use_private_key_file(options.tlsKey.string(), asio::ssl::context::pem, ec);
        if (ec) {
            error = "cannot use the TLS key " + options.tlsKey.string() + ": " + ec.message();
            return nullptr;
        }
    }

    BackendServiceConfig config;
    config.databasePath = options.dataDir / SERVER_DB_FILE_NAME;
    config.idTokenPublicKey = options.idTokenPublicKey;
    config.connections = std::max(1, options.serviceThreads);
    config.backgroundCheckpoints = true;
    config.storeCheckBudget = STORE_CHECK_BUDGET;
    if (options.databaseUrl.empty()) {
        if (std::string refusal = CheckStoreFiles(options.dataDir); !refusal.empty()) {
            error = "cannot open the store: " + refusal;
            return nullptr;
        }
    } else {
        config.databaseUrl = options.databaseUrl;
        if (options.databasePool > 0) config.connections = options.databasePool;
        config.backgroundCheckpoints = false;
    }
    config.redisUrl = options.redisUrl;
    config.checkScores = !options.trustScores;
    config.seedExamples = options.seedExamples;
    ServerCore* corePtr = core.get();
    config.log = [corePtr](std::string_view line) { corePtr->Log(line); };
    config.onChatPending = [corePtr](int64_t user) { corePtr->push.Notify(user); };
    config.onSessionsEnded = [corePtr](int64_t user) { corePtr->SessionsEnded(user); };
    config.onChatReset = [corePtr](bool lost) {
        if (!lost) return corePtr->push.NotifyAll();
        corePtr->Log("the chat channels in Redis were lost; the chat sockets close so that their clients join again");
        corePtr->push.ChannelsLost();
    };
    std::string serviceError;
    core->service = BackendService::Open(std::move(config), serviceError);
    if (!core->service) {
        error = "cannot open the store: " + serviceError;
        return nullptr;
    }
    if (options.databaseUrl.empty())
        if (std::string failed = StampStore(options.dataDir); !failed.empty()) core->Log(failed);

    auto runtime = std::make_unique<Runtime>(std::move(core));
    boost::system::error_code ec;
    const tcp::endpoint endpoint(asio::ip::make_address(options.host, ec), options.port);
    const std::string where = (options.host.find(':') != std::string::npos ? "[" + options.host + "]" : options.host) +
                              ":" + std::to_string(options.port);
    if (!ec) runtime->acceptor.open(endpoint.protocol(), ec);
    if (!ec) runtime->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) runtime->acceptor.bind(endpoint, ec);
    if (!ec) runtime->acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        error = "cannot listen on " + where + ": " + ec.message();
        return nullptr;
    }
    runtime->port = runtime->acceptor.local_endpoint().port();
    if (options.admin.enabled && !OpenAdmin(*runtime, error)) return nullptr;
    return std::unique_ptr<Server>(new Server(std::move(runtime)));
}

uint16_t Server::Port() const { return rt->port; }

std::string Server::Url() const {
    const std::string& host = rt->core->options.host;
    // An IPv6 host needs brackets so its colons are not taken for the port's: ::1 on port 8080
    // gives [::1]:8080.
    return std::string(rt->core->tls ? "https://" : "http://") +
           (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string(rt->port);
}

std::string Server::AdminUrl() const {
    if (!rt->admin) return {};
    const std::string& host = rt->core->options.admin.host;
    return std::string(rt->core->tls ? "https://" : "http://") +
           (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string(rt->adminPort) + "/";
}

int Server::Run() {
    Runtime& r = *rt;
    r.signals.async_wait([&r](boost::system::error_code ec, int signal) {
        if (!ec) r.BeginStop(signal == SIGINT ? "SIGINT" : "SIGTERM");
    });
    asio::post(r.strand, [&r] {
        r.Accept();
        if (r.admin) r.AcceptAdmin();
    });
    // The WAL is checkpointed here, twice a second, so that no call's commit waits for one.
    std::mutex checkpointMutex;
    std::condition_variable checkpointWake;
    bool checkpointStop = false;
    std::thread checkpoints([&] {
        std::unique_lock lock(checkpointMutex);
        while (!checkpointWake.wait_for(lock, std::chrono::milliseconds(500), [&] { return checkpointStop; })) {
            lock.unlock();
            std::string error;
            if (!r.core->service->CheckpointPassive(error)) r.core->Log("a checkpoint failed: " + error);
            lock.lock();
        }
    });
    std::vector<std::thread> threads;
    for (int i = 1; i < std::max(1, r.core->options.ioThreads); ++i) threads.emplace_back([&r] { r.core->io.run(); });
    r.core->io.run();
    for (std::thread& t : threads) t.join();
    r.core->work.join();
    {
        std::lock_guard lock(checkpointMutex);
        checkpointStop = true;
    }
    checkpointWake.notify_one();
    checkpoints.join();
    std::string error;
    const bool checkpointed = r.core->service->Checkpoint(error);
    r.core->Log(checkpointed ? "stopped; the store is checkpointed" : "stopped; the store checkpoint failed: " + error);
    return checkpointed ? 0 : 1;
}

void Server::Stop() {
    // Posted to the strand because BeginStop touches fields without a lock. Stop() returns at
    // once; Run returning marks the end of the stop.
    asio::post(rt->strand, [r = rt.get()] { r->BeginStop("asked to stop"); });
}

}  // namespace bh::server
