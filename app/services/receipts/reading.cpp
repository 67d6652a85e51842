// Reading receipts: what the reader found is stored on the receipt row (pending -> running
// -> done or failed with its sentence), on the calling thread or on one background worker.
// Each step on the books holds a shared pass of the books gate and commits; the wait on the
// model service holds neither a pass nor an open transaction, so a slow service never stops
// a restore or another request. When the books were replaced while the service was
// answering, the answer is dropped rather than written onto another receipt.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "config/config.h"
#include "db/db.h"
#include "db/gate.h"
#include "fy.h"
#include "money.h"
#include "services/receipts/reader.h"
#include "services/rules/rules.h"
#include "support/errors.h"
#include "support/log.h"
#include "support/text.h"

namespace reading {
namespace {

constexpr size_t MAX_ERROR_CHARS = 500;
constexpr size_t MAX_JSON_CHARS = 100'000;
constexpr size_t MAX_TEXT_CHARS = 500;

// A text field as given (a number is kept as its text), cut to a sensible length; else null.
json text_or_null(const json& fields, const char* key) {
    const auto it = fields.find(key);
    if (it == fields.end() || it->is_null()) return nullptr;
    std::string value = it->is_string() ? it->get<std::string>() : it->is_number() ? it->dump() : "";
    value = text::trim(value);
    if (value.empty()) return nullptr;
    return text::first_chars(value, MAX_TEXT_CHARS);
}

json cents_or_null(const json& value, const char* field) {
    const std::optional<int64_t> cents = money::checked_cents(value, field);
    return cents ? json(*cents) : json(nullptr);
}

// The receipt columns a successful reading sets, from the reader's field object.
json columns_from(const json& fields) {
    json out = json::object();
    out["ocr_status"] = "done";
    out["ocr_error"] = nullptr;
    out["ocr_json"] = text::first_chars(fields.dump(), MAX_JSON_CHARS);
    const auto confidence = fields.find("confidence");
    out["confidence"] = confidence != fields.end() && confidence->is_number() &&
                                confidence->get<double>() >= 0.0 && confidence->get<double>() <= 1.0
                            ? *confidence
                            : json(nullptr);
    out["vendor"] = text_or_null(fields, "vendor");
    const std::optional<fy::Date> date = fy::parse_date(fields.value("document_date", json(nullptr)));
    out["doc_date"] = date ? json(date->iso()) : json(nullptr);
    out["total_cents"] = cents_or_null(fields.value("total", json(nullptr)), "Total");
    const json tax = fields.contains("tax") ? fields["tax"] : fields.value("gst", json(nullptr));
    out["gst_cents"] = cents_or_null(tax, "Tax");
    out["reference"] = text_or_null(fields, "reference");

    json category = nullptr;
    if (const json hint = text_or_null(fields, "category_hint"); !hint.is_null())
        category = db::scalar("SELECT id FROM categories WHERE code = ?", {hint});
    if (category.is_null()) {
        const json summary = text_or_null(fields, "summary");
        const json vendor = out["vendor"];
        const json hit = rules::suggest(summary.is_null() ? std::nullopt : std::optional(summary.get<std::string>()),
                                        std::nullopt,
                                        vendor.is_null() ? std::nullopt : std::optional(vendor.get<std::string>()));
        if (hit.is_object() && hit.contains("category_id")) category = hit["category_id"];
    }
    out["suggested_category_id"] = category;
    return out;
}

enum class Claim { Any, OnlyPending };

// Reads one receipt: claims it (running), asks the reader with no pass held, stores the
// outcome. nullopt when the receipt was not claimed (gone, or not pending when only a
// pending one may be taken).
std::optional<json> read_one(int64_t id, Claim claim) {
    std::string file, sha;
    {
        db::SharedPass pass;
        const json row = db::one("SELECT file_path, sha256, ocr_status FROM receipts WHERE id = ?", {id});
        if (row.is_null()) {
            if (claim == Claim::Any) throw NotFound("No receipt " + std::to_string(id));
            return std::nullopt;
        }
        const int64_t changed =
            db::execute(claim == Claim::Any
                            ? "UPDATE receipts SET ocr_status = 'running', ocr_error = NULL WHERE id = ?"
                            : "UPDATE receipts SET ocr_status = 'running', ocr_error = NULL "
                              "WHERE id = ? AND ocr_status = 'pending'",
                        {id});
        db::commit();
        if (changed == 0) return std::nullopt;
        file = row["file_path"].get<std::string>();
        sha = row["sha256"].is_string() ? row["sha256"].get<std::string>() : "";
    }

    std::optional<json> fields;
    std::string failure;
    try {
        fields = reader::extract(config::utf8_path(file));
    } catch (const std::exception& e) {
        failure = e.what();
    }

    db::SharedPass pass;
    // The same receipt still waiting for this answer (not replaced by a restore meanwhile).
    const json now = db::one("SELECT sha256, ocr_status FROM receipts WHERE id = ?", {id});
    const bool same = !now.is_null() && now["ocr_status"] == "running" &&
                      (now["sha256"].is_string() ? now["sha256"].get<std::string>() : "") == sha;
    if (fields) {
        try {
            json columns = columns_from(*fields);
            if (same) db::update("receipts", id, columns);
            db::commit();
            return json{{"ok", true}, {"fields", *fields}, {"receipt_id", id}};
        } catch (const Refusal& e) {
            db::rollback();
            failure = e.what();
        }
    }
    if (same) {
        db::update("receipts", id, {{"ocr_status", "failed"}, {"ocr_error", text::first_chars(failure, MAX_ERROR_CHARS)}});
        db::commit();
    }
    return json{{"ok", false}, {"error", failure}};
}

// One background worker: receipts handed over wait in order and are read one at a time.
class Worker {
public:
    ~Worker() { stop(); }

    void add(int64_t id) {
        std::lock_guard life(lifecycle_);
        std::lock_guard lock(mutex_);
        if (!thread_.joinable()) {
            stopping_ = false;
            thread_ = std::thread([this] { run(); });
        }
        for (const int64_t waiting : queue_)
            if (waiting == id) return;
        queue_.push_back(id);
        wake_.notify_one();
    }

    // Holds the lifecycle lock until the thread has ended, so a receipt handed over meanwhile
    // starts a fresh worker only after the old one is gone.
    void stop() {
        std::lock_guard life(lifecycle_);
        std::thread ending;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            queue_.clear();
            ending = std::move(thread_);
        }
        wake_.notify_all();
        if (ending.joinable()) ending.join();
    }

private:
    void run() {
        for (;;) {
            int64_t id = 0;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
                if (stopping_) break;
                id = queue_.front();
                queue_.pop_front();
            }
            try {
                read_one(id, Claim::OnlyPending);
            } catch (const std::exception& e) {
                db::undo_unfinished_work();
                support::log().warn("receipt {} was not read in the background: {}", id, e.what());
            }
        }
        db::close_this_thread();
    }

    std::mutex lifecycle_;  // starting and stopping the thread
    std::mutex mutex_;      // the queue and the stop flag
    std::condition_variable wake_;
    std::deque<int64_t> queue_;
    std::thread thread_;
    bool stopping_ = false;
};

Worker& worker() {
    static Worker the_worker;
    return the_worker;
}

}  // namespace

json run_extraction(int64_t receipt_id) {
    std::optional<json> outcome = read_one(receipt_id, Claim::Any);
    return outcome ? *outcome : json{{"ok", false}, {"error", "No receipt " + std::to_string(receipt_id)}};
}

json run_pending(int limit) {
    if (!reader::available()) return {{"ran", 0}, {"note", "No ANTHROPIC_API_KEY configured, so nothing was read."}};
    int ran = 0, succeeded = 0, failed = 0;
    for (int64_t after = 0; ran < limit;) {
        json next;
        {
            db::SharedPass pass;
            next = db::scalar("SELECT id FROM receipts WHERE ocr_status = 'pending' AND id > ? ORDER BY id LIMIT 1",
                              {after});
        }
        if (next.is_null()) break;
        after = next.get<int64_t>();
        const std::optional<json> outcome = read_one(after, Claim::OnlyPending);
        if (!outcome) continue;
        ++ran;
        ((*outcome)["ok"] == true ? succeeded : failed) += 1;
    }
    return {{"ran", ran}, {"succeeded", succeeded}, {"failed", failed}};
}

void read_later(int64_t receipt_id) { worker().add(receipt_id); }

void stop_worker() { worker().stop(); }

json resume_after_restart() {
    const int64_t reset = db::execute("UPDATE receipts SET ocr_status = 'pending' WHERE ocr_status = 'running'");
    db::commit();
    int64_t queued = 0;
    if (reader::available()) {
        for (const json& row : db::query("SELECT id FROM receipts WHERE ocr_status = 'pending' ORDER BY id")) {
            read_later(row["id"].get<int64_t>());
            ++queued;
        }
    }
    return {{"reset", reset}, {"queued", queued}};
}

}  // namespace reading
