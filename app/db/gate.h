// The books gate: one process-wide reader/writer gate in front of the database file.
// Every request, and any background work on the books, holds a SharedPass while it runs;
// an operation that replaces the whole file (restore, fresh start) holds a WholeFilePass,
// so that no connection is in use while the file is swapped. Whole-file operations are
// preferred: once one waits, new shared passes wait behind it. A pass that cannot be had
// within the busy timeout throws db::Error (SQLITE_BUSY; answered 503 "Busy").
// Passes are per thread and may nest; safe to use from any number of threads.
#pragma once

namespace db {

class SharedPass {
public:
    SharedPass();
    ~SharedPass();
    SharedPass(const SharedPass&) = delete;
    SharedPass& operator=(const SharedPass&) = delete;
};

// The calling thread's own shared pass, if it holds one, is set aside while this waits
// (two threads that both hold one and both ask for the whole file cannot block each
// other) and is given back, without waiting, when this pass ends.
class WholeFilePass {
public:
    WholeFilePass();
    ~WholeFilePass();
    WholeFilePass(const WholeFilePass&) = delete;
    WholeFilePass& operator=(const WholeFilePass&) = delete;
};

}  // namespace db
