// What the backend service knows of its store's health from the calls it serves: the lines that
// say why calls failed (each cause at most once a second, with the count of those not logged), an
// outage of a store that cannot be reached (one line when it begins, a count at most once a second
// while it lasts, one line when it ends), and whether the latest writes failed (for a health
// probe). Fed by the service; owns no connection and never touches the store itself.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace bh {

class StoreHealth {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using LogLine = std::function<void(std::string_view)>;

    // How long a failed write keeps the store reported as unable to write when no write follows.
    static constexpr std::chrono::seconds WRITE_FAULT_MEMORY{30};

    explicit StoreHealth(LogLine log, Clock clock = {});

    // A call the store failed. `away`: the store cannot be reached (an outage); `writes`: a writing call.
    void Failed(std::string_view cause, bool away, bool writes);
    // A call whose transaction the store completed: ends an outage; a write clears the write fault.
    void Reached(bool writes);

    // Why the store cannot write, when its latest write failed within WRITE_FAULT_MEMORY; empty otherwise.
    std::string WriteFault();
    bool InOutage() const { return outage.load(); }

private:
    std::chrono::steady_clock::time_point Now() const;
    void Emit(const std::string& line);
    void FlushQuiet(std::chrono::steady_clock::time_point now);  // under mutex

    struct Cause {
        std::chrono::steady_clock::time_point logged{};
        int64_t quiet = 0;  // failures since the cause's last line, not logged
    };

    LogLine log;
    Clock clock;
    std::mutex mutex;
    std::map<std::string, Cause, std::less<>> causes;
    std::atomic<bool> anyQuiet{false};
    std::atomic<bool> outage{false};
    std::chrono::steady_clock::time_point outageStart{}, outageLogged{};
    int64_t outageCalls = 0;
    std::string outageCause;
    std::atomic<bool> writeFailing{false};
    std::chrono::steady_clock::time_point writeFailedAt{};
    std::string writeCause;
};

}  // namespace bh
