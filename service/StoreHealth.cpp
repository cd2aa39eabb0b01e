#include "service/StoreHealth.h"

#include <cstdio>

namespace bh {
namespace {

constexpr std::chrono::seconds LINE_INTERVAL{1};

std::string Seconds(std::chrono::steady_clock::duration d) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", std::chrono::duration<double>(d).count());
    return text;
}

std::string Calls(int64_t n) { return std::to_string(n) + (n == 1 ? " call" : " calls"); }

}  // namespace

StoreHealth::StoreHealth(LogLine logLine, Clock now) : log(std::move(logLine)), clock(std::move(now)) {}

std::chrono::steady_clock::time_point StoreHealth::Now() const {
    return clock ? clock() : std::chrono::steady_clock::now();
}

void StoreHealth::Emit(const std::string& line) {
    if (log) log(line);
}

void StoreHealth::FlushQuiet(std::chrono::steady_clock::time_point now) {
    bool left = false;
    for (auto& [text, cause] : causes) {
        if (cause.quiet == 0) continue;
        if (now - cause.logged < LINE_INTERVAL) {
            left = true;
            continue;
        }
        Emit("service: " + Calls(cause.quiet) + " more failed on the store since the last line: " + text);
        cause.quiet = 0;
        cause.logged = now;
    }
    anyQuiet = left;
}

void StoreHealth::Failed(std::string_view cause, bool away, bool writes) {
    const auto now = Now();
    std::lock_guard lock(mutex);
    if (writes) {
        writeFailing = true;
        writeFailedAt = now;
        writeCause = std::string(cause);
    }
    if (away) {
        ++outageCalls;
        if (!outage) {
            outage = true;
            outageStart = outageLogged = now;
            outageCalls = 1;
            outageCause = std::string(cause);
            Emit("service: the store is away (" + outageCause +
                 "); calls fail until it is back; a count follows at most once a second");
        } else if (now - outageLogged >= LINE_INTERVAL) {
            outageLogged = now;
            Emit("service: the store is still away after " + Seconds(now - outageStart) + ": " + Calls(outageCalls) +
                 " failed so far (" + std::string(cause) + ")");
        }
        return;
    }
    auto it = causes.find(cause);
    if (it == causes.end()) it = causes.emplace(std::string(cause), Cause{}).first;
    Cause& c = it->second;
    if (c.logged != std::chrono::steady_clock::time_point{} && now - c.logged < LINE_INTERVAL) {
        ++c.quiet;
        anyQuiet = true;
        return;
    }
    std::string line = "service: a call failed on the store: " + it->first;
    if (c.quiet > 0) line += " (and " + Calls(c.quiet) + " more since the last line)";
    c.quiet = 0;
    c.logged = now;
    Emit(line);
}

void StoreHealth::Reached(bool writes) {
    if (!outage && !anyQuiet && !(writes && writeFailing)) return;  // the usual case: nothing to tell
    const auto now = Now();
    std::lock_guard lock(mutex);
    if (writes) writeFailing = false;
    if (outage) {
        outage = false;
        Emit("service: the store is back after " + Seconds(now - outageStart) + "; " + Calls(outageCalls) +
             " failed while it was away");
        outageCalls = 0;
    }
    if (anyQuiet) FlushQuiet(now);
}

std::string StoreHealth::WriteFault() {
    if (!writeFailing) return {};
    const auto now = Now();
    std::lock_guard lock(mutex);
    if (!writeFailing || now - writeFailedAt > WRITE_FAULT_MEMORY) return {};
    return writeCause;
}

}  // namespace bh
