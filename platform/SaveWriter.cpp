#include "platform/SaveWriter.h"

// A build without threads (the browser's without SharedArrayBuffer) writes each copy at once on the
// caller's thread and keeps its outcome for Collect, as the thread would.
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
#define BRINEHULK_SAVE_WRITER_INLINE 1
#endif

namespace bh {

std::unique_ptr<SaveWriter> SaveWriter::Start(const std::filesystem::path& file, std::string& error) {
    SaveStore::OpenResult opened = SaveStore::Open(file);
    if (!opened.store || !opened.movedAside.empty()) {
        error = opened.error.empty() ? "the save writer could not open " + file.string() : opened.error;
        return nullptr;
    }
    return std::unique_ptr<SaveWriter>(new SaveWriter(std::move(opened.store)));
}

#ifndef BRINEHULK_SAVE_WRITER_INLINE
SaveWriter::SaveWriter(std::unique_ptr<SaveStore> s) : store(std::move(s)), thread([this] { Run(); }) {}
#else
SaveWriter::SaveWriter(std::unique_ptr<SaveStore> s) : store(std::move(s)) {}
#endif

SaveWriter::~SaveWriter() {
    if (!thread.joinable()) return;
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    wake.notify_one();
    thread.join();
}

void SaveWriter::Submit(SaveEntryList entries) {
#ifdef BRINEHULK_SAVE_WRITER_INLINE
    Outcome outcome;
    outcome.written = store->SetMany(entries);
    if (!outcome.written) outcome.error = store->LastError();
    finished.push_back(std::move(outcome));
    return;
#endif
    {
        std::lock_guard lock(mutex);
        if (waiting) ++replaced;
        waiting = std::move(entries);
        ++waitingCopies;
    }
    wake.notify_one();
}

std::vector<SaveWriter::Outcome> SaveWriter::Collect(bool wait) {
    std::unique_lock lock(mutex);
    if (wait) idle.wait(lock, [this] { return !waiting && !busy; });
    std::vector<Outcome> outcomes = std::move(finished);
    finished.clear();
    return outcomes;
}

int32_t SaveWriter::Replaced() const {
    std::lock_guard lock(mutex);
    return replaced;
}

void SaveWriter::Run() {
    std::unique_lock lock(mutex);
    for (;;) {
        wake.wait(lock, [this] { return waiting.has_value() || stopping; });
        if (!waiting) return;  // stopping with nothing left to write
        SaveEntryList entries = std::move(*waiting);
        waiting.reset();
        Outcome outcome;
        outcome.copies = waitingCopies;
        waitingCopies = 0;
        busy = true;
        // The write runs without the mutex, so Submit does not wait for the disk; `busy` tells
        // Collect(true) that a write is still out.
        lock.unlock();
        outcome.written = store->SetMany(entries);
        if (!outcome.written) outcome.error = store->LastError();
        lock.lock();
        busy = false;
        finished.push_back(std::move(outcome));
        if (!waiting) idle.notify_all();
    }
}

}  // namespace bh
