// Writes of the save off the main thread: a writer thread with its own connection to the store
// file takes whole copies of the entries and writes each in one transaction (the store's
// all-or-nothing batch). At most one write is in flight; a newer copy replaces one still waiting.
// The outcome of each write is kept until the main thread collects it, so the game hears of it
// at a point of its own choosing. Owns the thread and its connection; what is written, and when,
// is the data manager's business. A build without threads (the browser's) writes each copy at once
// on the caller's thread, with the same outcomes.
#pragma once

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/SaveStore.h"

namespace bh {

using SaveEntryList = std::vector<std::pair<std::string, SaveValue>>;

class SaveWriter {
public:
    struct Outcome {
        bool written = false;
        std::string error;  // why not, when not written
        int32_t copies = 1;  // the copies this write stood for: itself and those it replaced
    };

    // Opens a second connection to `file` (a store file already opened and checked by the
    // program) and starts the thread; null with `error` set when the connection cannot be had.
    static std::unique_ptr<SaveWriter> Start(const std::filesystem::path& file, std::string& error);
    // Writes what is still waiting, then stops the thread.
    ~SaveWriter();
    SaveWriter(const SaveWriter&) = delete;
    SaveWriter& operator=(const SaveWriter&) = delete;

    void Submit(SaveEntryList entries);
    // The outcomes of the writes that finished since the last call, oldest first; with `wait`,
    // first waits until nothing is waiting or in flight.
    std::vector<Outcome> Collect(bool wait);
    int32_t Replaced() const;  // copies replaced by a newer one before they were written

private:
    explicit SaveWriter(std::unique_ptr<SaveStore> store);
    void Run();

    std::unique_ptr<SaveStore> store;  // used by the thread only
    mutable std::mutex mutex;
    std::condition_variable wake, idle;
    std::optional<SaveEntryList> waiting;
    int32_t waitingCopies = 0;
    bool busy = false;
    bool stopping = false;
    int32_t replaced = 0;
    std::vector<Outcome> finished;
    std::thread thread;  // last, so that it starts after everything it reads
};

}  // namespace bh
