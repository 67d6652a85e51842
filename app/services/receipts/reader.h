// Public header of the receipt reader, included by the receipts services and routers.
// reader:: sends one receipt document (a photo or a PDF) to the model service and hands
// back the fields printed on it; it never touches the books. reading:: stores what the
// reader found on a receipt row (run_extraction, run_pending) and reads waiting receipts on
// one background worker thread, so that no request ever waits on the model service.
// Safe from any thread; each call uses the calling thread's own connection.
#pragma once
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/json.h"

namespace reader {

// The document cannot be read this way (HEIC, an unknown type) or the reader is not set
// up. Callers keep its sentence like any other failure's.
struct OcrUnavailable : std::runtime_error {
    using std::runtime_error::runtime_error;
};

inline constexpr const char* API_VERSION = "2023-06-01";
inline constexpr int MAX_TOKENS = 1024;
inline constexpr long TIME_LIMIT_SECONDS = 120;
inline constexpr std::uintmax_t MAX_PDF_BYTES = 4'500'000;
inline constexpr int MAX_IMAGE_EDGE = 1600;

// True when a reader key is set (read afresh on every call).
bool available();

// Reads the document at `file`: the field object (the twelve keys asked for, plus
// `_usage` and `_model`). Throws OcrUnavailable or std::runtime_error with the sentence
// for the person. Blocks for up to TIME_LIMIT_SECONDS.
json extract(const std::filesystem::path& file);

// The instruction text sent with every document, for the books as they are now.
std::string instructions();

// The JSON object found in a reply's text: code fences removed, the span from the first
// "{" to the last "}" parsed. Throws std::runtime_error when there is no such span or
// the span is not JSON.
json parse_reply_text(const std::string& text);

// A photo prepared for sending: decoded, turned to RGB, shrunk so that neither side
// exceeds `max_edge` (MAX_IMAGE_EDGE unless asked; never enlarged), and written as JPEG at
// quality 80. The review queue's thumbnails are made the same way at a smaller edge.
struct PreparedImage {
    int width = 0;
    int height = 0;
    std::string jpeg;
};
// From an image file's bytes (PNG, JPEG, GIF or WebP). Throws std::runtime_error when the
// bytes are not an image it can decode.
PreparedImage prepare_image(const std::string& bytes, int max_edge = MAX_IMAGE_EDGE);

}  // namespace reader

namespace reading {

// Reads one receipt now, on the calling thread: running, then done with the fields or
// failed with the sentence. Returns {ok: true, fields, receipt_id} or {ok: false, error}.
// Throws NotFound "No receipt <id>" for an unknown id. Commits its own steps.
json run_extraction(int64_t receipt_id);

// Reads up to `limit` pending receipts, lowest id first: {ran, succeeded, failed}, or
// {ran: 0, note} when no reader key is set.
json run_pending(int limit = 25);

// Hands a receipt to the background worker and returns at once. The worker reads pending
// receipts one at a time on its own thread and connection, holding a db::SharedPass
// around each step on the books and never while it waits on the network. Only a receipt
// still `pending` when its turn comes is read. Starts the worker on first use.
void read_later(int64_t receipt_id);

// At start-up: receipts left `running` by a reading that was cut off (a crash or a stop)
// go back to `pending`, and when a reader key is set every pending receipt is handed to
// the worker. Returns {reset, queued}. Commits.
json resume_after_restart();

// Stops the worker (waiting for a reading under way to end) — called at exit; a later
// read_later starts it again.
void stop_worker();

}  // namespace reading
