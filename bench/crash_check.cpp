// The crash-safety check. Starts the real program on fresh books in a temporary folder,
// begins one piece of work (an import of a CSV file, a backup, a restore, or a stream of
// single entries), kills the program with SIGKILL at a random moment, starts it again and
// checks the books: SQLite's integrity check answers "ok", every import batch is whole
// (finished, with as many entries as it records), every write the program acknowledged is
// there, and no unfinished file is left anywhere in the program's folders.
//
// Usage: crash_check <path to ledgerwick> [--trials N] [--only import,backup,restore,entries]
//                    [--rows R] [--seed S] [--keep]
// Prints trials and failures per operation (with the reasons) and exits 1 if any failed.
// It runs a copy of the program. A failed trial's folder is kept for a look; --keep keeps
// every folder.
#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using Clock = std::chrono::steady_clock;
using Failures = std::vector<std::string>;

// Command-line settings that read_options fills; trials and rows keep the minimums it enforces
// there, 1 and 10.
struct Options {
    fs::path program;
    int trials = 3;
    int rows = 3000;
    // Drawn fresh when --seed is absent. main prints it, so passing it back with --seed replays
    // the same sequence of random draws.
    uint64_t seed = std::random_device{}();
    // Names from --only, matched exactly against each Work's name; empty means every piece of work
    // runs.
    std::vector<std::string> only;
    bool keep = false;
};

// The folders of one set of books, as the program is told of them.
struct Books {
    // Each trial gets its own root, so the state, data and docs of different trials never mix;
    // program.log is written here too.
    fs::path root;
    fs::path state() const { return root / "state"; }
    fs::path data() const { return root / "data"; }
    fs::path docs() const { return root / "docs"; }
    // The live books that check_books opens read-write after the restart.
    fs::path db() const { return data() / "ledgerwick.db"; }
    fs::path local_backups() const { return data() / "backups"; }
    fs::path docs_backups() const { return docs() / "Backups"; }
    // Where the restore work looks for safety copies; each .db found here must hold the entries
    // from before the restore.
    fs::path safety_copies() const { return data() / "before-restore"; }
};

// Binding to port 0 on loopback lets the kernel choose an unused port, which getsockname reads
// back; 0 comes back when either call fails. The socket is closed before returning so the program
// can bind that port itself.
int free_port() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(s);
    return port;
}

// Keeps the whole file in memory and returns its last `count` lines, each on a new line indented
// four spaces so it sits under a failure message; a missing file gives an empty string.
std::string last_lines(const fs::path& file, size_t count) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::string out;
    for (size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i) out += "\n    " + lines[i];
    return out;
}

// One run of the program on a set of books, its output going to program.log beside them.
class Program {
public:
    // Nothing runs until start(). run_trial uses several Program objects in turn on the same
    // Books, one for the run and one for the restart.
    Program(fs::path exe, const Books& books) : exe_(std::move(exe)), books_(books) {}
    // pid_ is -1 whenever no child is running, both before start and after a reap, so destroying a
    // Program never signals a process it no longer owns.
    ~Program() {
        if (pid_ > 0) kill_now();
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Starts the program and waits until it answers /api/health; the reason when it does not.
    std::string start() {
        // A new port on each start, so the restart does not depend on the killed process's port
        // being free again.
        port_ = free_port();
        fs::create_directories(books_.docs());
        // The child gets only these variables, not this process's environment, so the program sees
        // exactly this trial's folders.
        const std::vector<std::string> env = {
            "PATH=/usr/bin:/bin", "HOME=" + books_.root.string(), "LWK_STATE_DIR=" + books_.state().string(),
            "LWK_DATA_DIR=" + books_.data().string(), "LWK_DOCS_ROOT=" + books_.docs().string(),
            "LWK_HOST=127.0.0.1", "LWK_PORT=" + std::to_string(port_)};
        // The child opens the log with O_APPEND, so the run and the restart of one trial add to
        // the same log instead of overwriting it.
        const std::string log = (books_.root / "program.log").string();
        pid_ = ::fork();
        // Child branch: stdout and stderr go to the log, then execve replaces the process with the
        // program. If execve returns, the error goes to the log, and _exit(127) keeps the child
        // from running this process's cleanup.
        if (pid_ == 0) {
            const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            if (fd >= 0) {
                ::dup2(fd, 1);
                ::dup2(fd, 2);
            }
            std::vector<char*> envp;
            for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
            envp.push_back(nullptr);
            const std::string exe = exe_.string();
            char* argv[] = {const_cast<char*>(exe.c_str()), const_cast<char*>("--no-browser"), nullptr};
            ::execve(exe.c_str(), argv, envp.data());
            std::perror(("could not run " + exe).c_str());
            ::_exit(127);
        }
        // Polling loop: a child that has exited ends the wait at once and returns the log's tail.
        // Otherwise each try connects with a 200 ms limit, with 20 ms of sleep between tries.
        const auto until = Clock::now() + std::chrono::seconds(30);
        while (Clock::now() < until) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                // waitpid has already reaped the child, so the destructor must not signal or wait
                // on it again.
                pid_ = -1;
                return "the program stopped while starting:" + last_lines(books_.root / "program.log", 8);
            }
            auto c = client();
            c.set_connection_timeout(0, 200000);
            if (auto r = c.Get("/api/health"); r && r->status == 200) return "";
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return "the program did not answer within 30 s:" + last_lines(books_.root / "program.log", 8);
    }

    // SIGKILL cannot be caught, so the program gets no chance to clean up. waitpid then reaps the
    // child, leaving no zombie behind.
    void kill_now() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    // Asks the program to stop as the person would; true when it did within 15 s.
    bool stop() {
        ::kill(pid_, SIGTERM);
        // SIGTERM lets the program finish and exit on its own. It is polled every 20 ms for 15 s;
        // after that it is killed and the call returns false.
        const auto until = Clock::now() + std::chrono::seconds(15);
        while (Clock::now() < until) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        kill_now();
        return false;
    }

    // A new client on each call, with 120 s read and write limits so a large import or backup is
    // not cut off by the client.
    httplib::Client client() const {
        httplib::Client c("127.0.0.1", port_);
        c.set_read_timeout(120, 0);
        c.set_write_timeout(120, 0);
        return c;
    }

private:
    fs::path exe_;
    Books books_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// Exceptions are off when parsing: a reply that is not JSON becomes null, the same as no reply,
// and callers treat null as not acknowledged.
json body_of(const httplib::Result& r) {
    if (!r) return nullptr;
    json parsed = json::parse(r->body, nullptr, false);
    return parsed.is_discarded() ? json(nullptr) : parsed;
}

// Only a 200 reply counts. Any other status, or a connection dropped because the program was
// killed mid-request, gives null.
json post_json(Program& p, const std::string& path, const json& body) {
    auto r = p.client().Post(path, body.dump(), "application/json");
    return r && r->status == 200 ? body_of(r) : json(nullptr);
}

// A read-only (or, for the live books, read-write) look at a database file.
class Database {
public:
    // When opening fails, the message is kept in failure_, and every later query returns nothing.
    Database(const fs::path& file, bool live) {
        const int flags = live ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY;
        if (sqlite3_open_v2(file.c_str(), &h_, flags, nullptr) != SQLITE_OK) failure_ = sqlite3_errmsg(h_);
    }
    ~Database() { sqlite3_close(h_); }
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Every row, each an array of column texts (NULL as null).
    json rows(const char* sql) {
        json out = json::array();
        sqlite3_stmt* st = nullptr;
        // Once failure_ holds a message, queries are skipped. Only the first error is kept, so the
        // report names the cause and not what followed from it.
        if (!failure_.empty() || sqlite3_prepare_v2(h_, sql, -1, &st, nullptr) != SQLITE_OK) {
            if (failure_.empty()) failure_ = sqlite3_errmsg(h_);
            return out;
        }
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            json row = json::array();
            // Every value is read back as text, so counts arrive as strings like "3000" that
            // callers compare or convert.
            for (int i = 0; i < sqlite3_column_count(st); ++i)
                row.push_back(sqlite3_column_type(st, i) == SQLITE_NULL
                                  ? json(nullptr)
                                  : json(reinterpret_cast<const char*>(sqlite3_column_text(st, i))));
            out.push_back(row);
        }
        // A step that ends in anything other than SQLITE_DONE records the error; the rows read
        // before it are still returned.
        if (rc != SQLITE_DONE) failure_ = sqlite3_errmsg(h_);
        sqlite3_finalize(st);
        return out;
    }
    std::string text(const char* sql) {
        const json r = rows(sql);
        // First column of the first row; no row, or a NULL, gives "".
        return r.empty() || r[0][0].is_null() ? "" : r[0][0].get<std::string>();
    }
    // atoll("") is 0, so a failed query counts as zero; failure() tells the two apart.
    int64_t count(const char* sql) { return std::atoll(text(sql).c_str()); }
    const std::string& failure() const { return failure_; }

private:
    sqlite3* h_ = nullptr;
    std::string failure_;
};

// What was known before the kill, and what the program acknowledged.
struct Trial {
    Books books;
    int rows = 0;
    int64_t entries_before = 0;  // entries in the books before the work began
    // Entries in the books when the restore's backup was taken; an acknowledged restore must leave
    // exactly this many.
    int64_t entries_backed_up = 0;
    std::string backup;          // the file a restore reads
    json acknowledged;           // the work's reply (null when none came), or the acknowledged entries
};

// Builds `rows` CSV lines whose references are unique per salt, so imports with different salts
// never look like duplicates. For i = 0 and salt 1 the line is 2025-01-10,Crash check
// 1-0,-1.00,CC-1-0; for i = 10 it is 2025-11-20,Crash check 1-10,11.10,CC-1-10. Months cycle from
// 1 to 12, days from 10 to 27, and every third amount is negative.
std::string csv_of(int rows, int salt) {
    std::ostringstream out;
    out << "Date,Description,Amount,Reference\n";
    for (int i = 0; i < rows; ++i)
        out << "2025-" << (i % 12 < 9 ? "0" : "") << 1 + i % 12 << "-" << 10 + i % 18 << ",Crash check " << salt << "-"
            << i << "," << (i % 3 == 0 ? "-" : "") << 1 + i % 500 << "." << i % 100 / 10 << i % 10 << ",CC-" << salt
            << "-" << i << "\n";
    return out.str();
}

// The mapping names the CSV header column for each field. Returns the reply's JSON on a 200,
// otherwise null.
json import_rows(Program& p, int rows, int salt) {
    const httplib::MultipartFormDataItems items = {
        {"file", csv_of(rows, salt), "crash-check-" + std::to_string(salt) + ".csv", "text/csv"},
        {"mapping", R"({"date":"Date","description":"Description","amount":"Amount","reference":"Reference"})", "", ""}};
    auto r = p.client().Post("/api/import/csv", items);
    return r && r->status == 200 ? body_of(r) : json(nullptr);
}

// The entry count as /api/health reports it: -1 when no JSON object came back, 0 when the field is
// missing.
int64_t entries_now(Program& p) {
    const json health = body_of(p.client().Get("/api/health"));
    return health.is_object() ? health.value("transactions", int64_t{0}) : -1;
}

// ---- the four pieces of work -------------------------------------------------------------

struct Work {
    // Shown in reports and in folder names, and matched against --only.
    const char* name;
    std::function<std::string(Program&, Trial&)> prepare;  // the reason when it could not
    std::function<void(Program&, Trial&)> run;              // the work the kill interrupts
    // Runs after the restart with the trial's recorded facts and the live books, adding one line
    // to failures for each broken rule.
    std::function<void(Trial&, Database&, Failures&)> check;
};

// Opened read-only. A file counts as whole only when SQLite's integrity check says "ok" and it
// holds exactly `entries` transactions; an unreadable file gives "" and 0, which also fails.
bool whole_backup(const fs::path& file, int64_t entries, Failures& failures) {
    Database copy(file, false);
    const std::string sound = copy.text("PRAGMA integrity_check");
    const int64_t held = copy.count("SELECT COUNT(*) FROM transactions");
    if (sound != "ok" || held != entries) {
        failures.push_back(file.filename().string() + " is not a whole backup (integrity \"" + sound + "\", " +
                           std::to_string(held) + " entries, expected " + std::to_string(entries) + ")");
        return false;
    }
    return true;
}

// A workbook is a zip file: whole when its end record is there.
bool whole_workbook(const fs::path& file) {
    // Reads the whole file, then requires the last occurrence of the end marker to have at least
    // 22 bytes from it to the end of the file. A file cut short before its end record fails.
    std::ifstream in(file, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    return bytes.size() > 22 && bytes.rfind(std::string("PK\x05\x06", 4)) != std::string::npos &&
           bytes.rfind(std::string("PK\x05\x06", 4)) + 22 <= bytes.size();
}

// Not recursive. A missing folder gives an empty list instead of throwing, so a kill that comes
// before any backup folder exists checks nothing there.
std::vector<fs::path> files_in(const fs::path& folder, const std::string& ext) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ext) out.push_back(it->path());
    return out;
}

// main runs the work in this order and reports it in the same order.
std::vector<Work> all_work() {
    std::vector<Work> work;
    // Import into fresh books: there is no preparation, and the whole CSV upload is the work that
    // gets interrupted.
    work.push_back({"import",
                    [](Program&, Trial&) { return std::string(); },
                    [](Program& p, Trial& t) { t.acknowledged = import_rows(p, t.rows, 1); },
                    [](Trial& t, Database& db, Failures& failures) {
                        // Without an acknowledgement the import may or may not have landed; batch
                        // wholeness is still checked by check_books.
                        if (t.acknowledged.is_null()) return;
                        // The books start empty and hold only this import, so every row with a
                        // batch must be one of its rows.
                        const int64_t stored = db.count("SELECT COUNT(*) FROM transactions WHERE batch_id IS NOT NULL");
                        if (stored != t.rows)
                            failures.push_back("the acknowledged import holds " + std::to_string(stored) + " of " +
                                               std::to_string(t.rows) + " rows");
                    }});
    // Backup of books holding one import. Every backup file present with a final extension must be
    // whole, whether or not the backup was acknowledged.
    work.push_back({"backup",
                    [](Program& p, Trial& t) {
                        if (import_rows(p, t.rows, 1).is_null()) return std::string("the import before the backup failed");
                        // Counted before the backup begins; each .db backup must hold exactly this
                        // many entries.
                        t.entries_before = entries_now(p);
                        return std::string();
                    },
                    [](Program& p, Trial& t) { t.acknowledged = post_json(p, "/api/backup", json::object()); },
                    [](Trial& t, Database&, Failures& failures) {
                        // Only files with the final .db or .xlsx extension are checked here;
                        // unfinished names are reported by check_leftovers.
                        for (const fs::path& folder : {t.books.local_backups(), t.books.docs_backups()})
                            for (const auto& file : files_in(folder, ".db")) whole_backup(file, t.entries_before, failures);
                        for (const auto& file : files_in(t.books.docs_backups(), ".xlsx"))
                            if (!whole_workbook(file)) failures.push_back(file.filename().string() + " is not a whole workbook");
                        if (t.acknowledged.is_null()) return;
                        // The acknowledged reply must name a local copy, a copy in docs and a
                        // workbook, and each of them must exist on disk.
                        for (const char* key : {"local", "docs", "xlsx"})
                            if (!t.acknowledged[key].is_string() || !fs::exists(t.acknowledged[key].get<std::string>()))
                                failures.push_back(std::string("the acknowledged backup's ") + key + " file is missing");
                    }});
    // Restore: import, back up locally only, import 200 more rows with another salt, then restore
    // the backup. If health reports 3000 entries after the first import, entries_backed_up is 3000
    // and entries_before is 3200.
    work.push_back({"restore",
                    [](Program& p, Trial& t) {
                        if (import_rows(p, t.rows, 1).is_null()) return std::string("the import before the backup failed");
                        const json made = post_json(p, "/api/backup?to_docs=false", json::object());
                        if (made.is_null()) return std::string("the backup before the restore failed");
                        // The local backup's path from the reply; the restore reads this file
                        // back.
                        t.backup = made["local"];
                        t.entries_backed_up = entries_now(p);
                        if (import_rows(p, 200, 2).is_null()) return std::string("the import after the backup failed");
                        t.entries_before = entries_now(p);
                        return std::string();
                    },
                    [](Program& p, Trial& t) {
                        // Sends the path with confirm set to true; the reply stays null when the
                        // kill lands before a 200.
                        t.acknowledged = post_json(p, "/api/backup/restore", {{"path", t.backup}, {"confirm", true}});
                    },
                    [](Trial& t, Database& db, Failures& failures) {
                        const int64_t now = db.count("SELECT COUNT(*) FROM transactions");
                        // An acknowledged restore must have replaced the books completely.
                        if (!t.acknowledged.is_null() && now != t.entries_backed_up)
                            failures.push_back("the acknowledged restore left " + std::to_string(now) + " entries, not " +
                                               std::to_string(t.entries_backed_up));
                        // Killed or not, the books must be entirely old or entirely restored: with
                        // the numbers above, 3200 or 3000 pass and 3100 fails.
                        if (now != t.entries_backed_up && now != t.entries_before)
                            failures.push_back("the books hold " + std::to_string(now) + " entries: neither the " +
                                               std::to_string(t.entries_before) + " before nor the " +
                                               std::to_string(t.entries_backed_up) + " restored");
                        // Each safety copy found must hold the entries_before count of entries.
                        for (const auto& file : files_in(t.books.safety_copies(), ".db"))
                            whole_backup(file, t.entries_before, failures);
                    }});
    // A stream of single entries: rows / 10 posts, 300 with the default 3000 rows, each
    // acknowledged as its reply arrives.
    work.push_back({"entries",
                    [](Program&, Trial&) { return std::string(); },
                    [](Program& p, Trial& t) {
                        t.acknowledged = json::array();
                        for (int n = 0; n < t.rows / 10; ++n) {
                            const json body = {{"txn_date", "2025-08-01"},
                                               {"description", "Typed entry " + std::to_string(n)},
                                               {"amount_dollars", 1 + n % 90}};
                            const json reply = post_json(p, "/api/transactions", body);
                            // The first failed post ends the stream, so acknowledged lists only
                            // the entries whose 200 reply came back.
                            if (reply.is_null()) return;
                            // The id comes from the reply and the description from the request;
                            // the check looks for each such pair in the books.
                            t.acknowledged.push_back({reply["transaction"]["id"], body["description"]});
                        }
                    },
                    [](Trial& t, Database& db, Failures& failures) {
                        // Pairs of id and description. An entry counts as stored only if both
                        // match, so a different row under the same id still counts as missing.
                        std::set<std::pair<int64_t, std::string>> stored;
                        for (const auto& row : db.rows("SELECT id, description FROM transactions"))
                            stored.insert({std::atoll(row[0].get<std::string>().c_str()), row[1].get<std::string>()});
                        int lost = 0;
                        for (const auto& a : t.acknowledged)
                            if (!stored.count({a[0].get<int64_t>(), a[1].get<std::string>()})) ++lost;
                        if (lost)
                            failures.push_back(std::to_string(lost) + " of " + std::to_string(t.acknowledged.size()) +
                                               " acknowledged entries are missing");
                    }});
    return work;
}

// ---- checks every trial shares -----------------------------------------------------------

void check_books(Trial& t, const Work& work, Failures& failures) {
    // Opened read-write as the program's live database; by now the program has been stopped.
    Database db(t.books.db(), true);
    const std::string sound = db.text("PRAGMA integrity_check");
    if (sound != "ok") failures.push_back("integrity check: " + (sound.empty() ? db.failure() : sound));
    // For each import batch: its finished_at, its recorded row count and the number of
    // transactions that point at it. The counts are compared as text; a NULL recorded count
    // becomes "none" and never matches.
    for (const auto& b : db.rows("SELECT b.id, b.finished_at, b.rows_imported, "
                                 "(SELECT COUNT(*) FROM transactions t WHERE t.batch_id = b.id) FROM import_batches b")) {
        const std::string id = b[0];
        if (b[1].is_null()) failures.push_back("import batch " + id + " was never finished");
        const std::string recorded = b[2].is_null() ? "none" : b[2].get<std::string>();
        if (recorded != b[3].get<std::string>())
            failures.push_back("import batch " + id + " records " + recorded + " entries and holds " +
                               b[3].get<std::string>());
    }
    // The work's own check runs on the same connection, so any read error it hits is reported
    // below.
    work.check(t, db, failures);
    if (!db.failure().empty()) failures.push_back("reading the books: " + db.failure());
}

// Walks the whole trial folder recursively and reports names that contain ".partial" anywhere or
// end in ".restoring", relative to the root. An iteration error ends the walk without a report.
void check_leftovers(const Books& books, Failures& failures) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(books.root, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.find(".partial") != std::string::npos || name.ends_with(".restoring"))
            failures.push_back("left behind: " + fs::relative(it->path(), books.root).string());
    }
}

struct Outcome {
    // Empty when the trial passed.
    Failures failures;
    bool left_unfinished = false;  // the kill left unfinished files for the start after it
};

// One trial: prepare, begin the work, kill after `kill_after` (never when null), start
// again, stop, check.
Outcome run_trial(const Options& o, const Work& work, const fs::path& root,
                  std::optional<std::chrono::microseconds> kill_after, std::chrono::microseconds* took) {
    Trial t;
    t.books = Books{root};
    t.rows = o.rows;
    Outcome out;
    Failures& failures = out.failures;
    {
        // This scope ends the first Program before the leftover check; on an early return its
        // destructor kills the child.
        Program p(o.program, t.books);
        // A braced Outcome with this one failure and left_unfinished false; main keeps the folder
        // as a failed trial.
        if (auto why = p.start(); !why.empty()) return {{"start: " + why}};
        if (auto why = work.prepare(p, t); !why.empty()) return {{"prepare: " + why}};
        // Timing starts after prepare, so only the interrupted work is measured, and the kill
        // moment counts from its start.
        const auto began = Clock::now();
        // The work runs on its own thread so this thread can sleep and kill the program while a
        // request is in flight; that request then fails and its reply stays null.
        std::thread doing([&] { work.run(p, t); });
        if (kill_after) {
            std::this_thread::sleep_for(*kill_after);
            p.kill_now();
        }
        // Waits until the work finishes or gives up because its request failed after the kill.
        doing.join();
        if (took) *took = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - began);
        // Only the calibration run ends with a graceful stop, and a failure to stop counts against
        // the work.
        if (!kill_after && !p.stop()) failures.push_back("the program did not stop when asked");
    }
    // Leftovers found right after the kill are only counted; they become failures if still present
    // after the restart.
    Failures unfinished;
    check_leftovers(t.books, unfinished);
    out.left_unfinished = !unfinished.empty();
    {
        // A second start on the same books, then a graceful stop, so the checks below see the
        // files as the program left them after starting again.
        Program again(o.program, t.books);
        if (auto why = again.start(); !why.empty()) return {{"start after the kill: " + why}};
        if (!again.stop()) failures.push_back("the program did not stop when asked");
    }
    // Checked with the program stopped, so nothing changes the files during the checks.
    check_books(t, work, failures);
    check_leftovers(t.books, failures);
    return out;
}

// argv[1] is the program and later arguments are options, each value-taking one consuming the next
// argument. An unknown option or a missing value ends the process with status 2.
Options read_options(int argc, char** argv) {
    Options o;
    if (argc < 2) {
        std::cerr << "usage: crash_check <ledgerwick> [--trials N] [--only import,backup,restore,entries] "
                     "[--rows R] [--seed S] [--keep]\n";
        std::exit(2);
    }
    o.program = fs::absolute(argv[1]);
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::cerr << a << " needs a value\n";
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--trials") {
            // atoi gives 0 for a non-number, so such a value becomes 1 trial.
            o.trials = std::max(1, std::atoi(value().c_str()));
        } else if (a == "--rows") {
            // At least 10 rows, which keeps the entries work's rows / 10 at 1 or more.
            o.rows = std::max(10, std::atoi(value().c_str()));
        } else if (a == "--seed") {
            // A non-number parses as 0, which still seeds the generator.
            o.seed = std::strtoull(value().c_str(), nullptr, 10);
        } else if (a == "--only") {
            std::stringstream list(value());
            // Comma-separated names; a name that matches no work is ignored.
            for (std::string name; std::getline(list, name, ',');) o.only.push_back(name);
        } else if (a == "--keep") {
            o.keep = true;
        } else {
            std::cerr << "unknown option " << a << "\n";
            std::exit(2);
        }
    }
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    Options o = read_options(argc, argv);
    std::mt19937_64 random(o.seed);
    // mkdtemp replaces the X's in place with a unique suffix and creates the folder, so pattern
    // then holds its path.
    char pattern[] = "/tmp/lwk-crash-XXXXXX";
    if (!::mkdtemp(pattern)) {
        std::cerr << "could not make a temporary folder\n";
        return 2;
    }
    const fs::path base = pattern;
    // A copy of the program, so that a build replacing it meanwhile cannot disturb the run.
    const fs::path original = o.program;
    // The copy keeps the original file name; copy_file throws if the original cannot be copied.
    o.program = base / original.filename();
    fs::copy_file(original, o.program);
    std::cout << "crash check of " << original.string() << ": " << o.trials << " trials per operation, " << o.rows
              << " rows, seed " << o.seed << ", in " << base.string() << std::endl;

    int failed_trials = 0;
    for (const Work& work : all_work()) {
        if (!o.only.empty() && std::find(o.only.begin(), o.only.end(), work.name) == o.only.end()) continue;
        // One uninterrupted run tells how long the work takes; the kills land within that
        // time and a little after.
        std::chrono::microseconds took{0};
        // The calibration folder is named "<work>-whole", beside the trials' "<work>-N" folders.
        const fs::path calibration = base / (std::string(work.name) + "-whole");
        // No kill and a graceful stop; took receives how long the work ran. If the run fails, its
        // failures are reported, and took still sets the kill window.
        const Failures whole = run_trial(o, work, calibration, std::nullopt, &took).failures;
        if (!whole.empty()) {
            ++failed_trials;
            std::cout << "  " << work.name << " without a kill failed (" << calibration.string() << "):\n";
            for (const auto& f : whole) std::cout << "    " << f << "\n";
        } else if (!o.keep) {
            fs::remove_all(calibration);
        }
        // Kill moments are uniform from 0 to 5/4 of the measured time plus 1 ms. For a 400 ms
        // import that is 0 to 501000 µs, so some kills land after the work has ended.
        std::uniform_int_distribution<int64_t> moment(0, took.count() * 5 / 4 + 1000);
        int failures = 0, left_unfinished = 0;
        for (int i = 1; i <= o.trials; ++i) {
            const std::chrono::microseconds at{moment(random)};
            const fs::path root = base / (std::string(work.name) + "-" + std::to_string(i));
            const Outcome outcome = run_trial(o, work, root, at, nullptr);
            const Failures& found = outcome.failures;
            // Counts every kill that left unfinished files, in passing and failing trials alike;
            // the summary line reports this count separately.
            left_unfinished += outcome.left_unfinished;
            if (found.empty()) {
                // Folders of passing trials are removed unless --keep is given; folders of failed
                // trials stay for a look.
                if (!o.keep) fs::remove_all(root);
                continue;
            }
            ++failures;
            std::cout << "  " << work.name << " trial " << i << ", killed after " << at.count() / 1000.0 << " ms ("
                      << root.string() << "):\n";
            for (const auto& f : found) std::cout << "    " << f << "\n";
        }
        // failed_trials adds the calibration failures and the killed-trial failures of every work;
        // any of them makes the exit status 1.
        failed_trials += failures;
        std::cout << work.name << ": " << o.trials << " trials, killed within " << (took.count() * 5 / 4 + 1000) / 1000
                  << " ms of the start (the work takes " << took.count() / 1000 << " ms), " << failures
                  << " failed; " << left_unfinished << " kills left unfinished files for the next start" << std::endl;
    }
    // The base folder, which also holds the copy of the program, is removed only when every trial
    // passed and --keep was not given.
    if (failed_trials == 0 && !o.keep) fs::remove_all(base);
    return failed_trials == 0 ? 0 : 1;
}
