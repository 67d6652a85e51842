// The receipt reader: one document to the model service's Messages API, and the fields on
// it back. The key and the address are read at the moment of each call, so a key saved on
// the keys screen is used at once. The key is sent only in its header: never logged, never
// put in a sentence.
#include "services/receipts/reader.h"

#include <fstream>
#include <iterator>
#include <sstream>

#include "config/config.h"
#include "db/db.h"
#include "fy.h"
#include "net/crypto.h"
#include "net/http_client.h"
#include "support/log.h"
#include "support/text.h"

namespace reader {
namespace {

const char* const NOT_SET_UP =
    "Reading receipts has not been set up, so this one cannot be read automatically. It is still filed, "
    "and you can type the details in. To set it up: Data & Imports, API Keys.";
const char* const HEIC_REFUSED =
    "HEIC photos cannot be read directly. Convert it to JPG first (on iPhone: Settings > Camera > Formats > "
    "Most Compatible).";
const char* const UNEXPECTED_FORM =
    "The receipt could not be read - the reply came back in an unexpected form. Type the details in instead.";

// The setting may be stored as a bool, a number (non-zero is true) or text. Text counts as true
// only for "true", "1", "yes" or "on", after trimming and lower-casing. Any other text, or no
// setting at all, means not registered.
bool tax_registered() {
    const json v = db::setting("tax_registered");
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number()) return v.get<double>() != 0;
    if (v.is_string()) {
        const std::string s = text::lower(text::trim(v.get<std::string>()));
        return s == "true" || s == "1" || s == "yes" || s == "on";
    }
    return false;
}

std::string read_bytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("That file is no longer where it was filed.");
    std::ostringstream out;
    out << in.rdbuf();
    if (in.bad()) throw std::runtime_error("That file is no longer where it was filed.");
    return out.str();
}

// The document block: a PDF as it is, a photo prepared as JPEG.
json document_block(const std::filesystem::path& file) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec))
        throw std::runtime_error("That file is no longer where it was filed.");
    const std::string ext = text::lower(config::path_text(file.extension()));
    // A PDF is sent unchanged, as base64, once its size is under MAX_PDF_BYTES. The message gives
    // whole KB: 5,242,880 bytes shows "5120 KB".
    if (ext == ".pdf") {
        const auto size = std::filesystem::file_size(file, ec);
        if (ec) throw std::runtime_error("That file is no longer where it was filed.");
        if (size > MAX_PDF_BYTES)
            throw std::runtime_error("PDF is too large to send (" + std::to_string(size / 1024) + " KB).");
        return {{"type", "document"},
                {"source", {{"type", "base64"}, {"media_type", "application/pdf"}, {"data", net::base64(read_bytes(file))}}}};
    }
    // HEIC is refused as OcrUnavailable rather than runtime_error, before the general type check,
    // so the caller can tell "cannot read this kind" apart from a failed read.
    if (ext == ".heic" || ext == ".heif") throw OcrUnavailable(HEIC_REFUSED);
    if (config::receipt_media_type(ext).empty())
        throw OcrUnavailable(ext + " is not a document type this can read.");
    // Every accepted photo is re-encoded by prepare_image, so the block always says image/jpeg,
    // whatever the original format was.
    const PreparedImage image = prepare_image(read_bytes(file));
    return {{"type", "image"},
            {"source", {{"type", "base64"}, {"media_type", "image/jpeg"}, {"data", net::base64(image.jpeg)}}}};
}

// The sentence for a reply that is not a success.
std::string refusal_text(const net::Response& reply) {
    // Only 401 and 429 get fixed sentences. Any other status takes its detail from the error that
    // expect_success raises.
    if (reply.status == 401) return "The Anthropic API key was rejected.";
    if (reply.status == 429) return "Rate limited by the Anthropic API. Try again shortly.";
    try {
        net::expect_success(reply);
    } catch (const net::NetError& e) {
        return std::string("The Anthropic API did not read this receipt (") + e.what() +
               "). Nothing in the books changed. Try reading it again later.";
    }
    return "";
}

std::string transport_text(const net::NetError& e) {
    switch (e.kind) {
        case net::Failure::Timeout:
            return "The Anthropic API did not answer within " + std::to_string(TIME_LIMIT_SECONDS) +
                   " seconds, so this receipt was not read. Nothing in the books changed. Try reading it again later.";
        case net::Failure::CannotConnect:
            return "Could not reach the Anthropic API, so this receipt was not read. Nothing in the books changed. "
                   "Check the internet connection and try reading it again.";
        default:
            return std::string("The receipt could not be sent to the Anthropic API (") + e.what() +
                   "). Nothing in the books changed. Try reading it again later.";
    }
}

}  // namespace

// The key is looked up on each call, so saving one takes effect without a restart.
bool available() { return !config::anthropic_api_key().empty(); }

std::string instructions() {
    const std::string tax = fy::tax_name();
    const std::string status = (tax_registered() ? "registered for " : "NOT registered for ") + tax;
    std::string codes;
    // Only active categories of the four listed kinds are offered, in their sort order and then by
    // name. The codes are joined with ", ", so codes A and B become "A, B".
    for (const json& row : db::query(
             "SELECT code FROM categories WHERE is_active = 1 AND kind IN ('expense', 'cogs', 'asset', 'drawings') "
             "ORDER BY sort, name")) {
        if (!codes.empty()) codes += ", ";
        codes += row["code"].get<std::string>();
    }
    return "This is a purchase document (a receipt, invoice or bill) of a small business that resells "
           "second-hand goods (" + status + ").\n"
           "Extract only what is printed on the document. Never calculate, infer or invent a value: any field "
           "that is not clearly on the document is null.\n"
           "Return only a JSON object, with no prose and no code fences, with exactly these twelve keys:\n"
           "- vendor: string or null, the trading name of who was paid, as printed\n"
           "- tax_number: string or null, the supplier's tax or company number\n"
           "- document_date: string or null, the purchase date as YYYY-MM-DD\n"
           "- reference: string or null, the invoice, receipt, order or purchase number\n"
           "- total: number or null, the full amount paid, sales tax and postage or delivery included; null "
           "when the document is not a receipt\n"
           "- tax: number or null, the sales tax stated on the document; 0 for a zero-rated, exempt or tax-free "
           "supply\n"
           "- is_tax_invoice: boolean, whether the document calls itself a tax invoice\n"
           "- currency: string, the ISO currency code as printed or implied (for example \"GBP\", \"EUR\", "
           "\"AUD\")\n"
           "- payment_method: string or null, how it was paid (for example \"Visa ending 1234\", \"PayPal\", "
           "\"Cash\")\n"
           "- summary: string, one short line describing the purchase, at most 60 characters; for a document "
           "that is not a receipt, what the document is\n"
           "- category_hint: string, exactly one of these category codes: " + codes + "\n"
           "- confidence: number from 0.0 to 1.0, your confidence that the total and the date are right\n"
           "Sales tax under any local name (VAT, GST, IVA, MwSt, sales tax) belongs in tax. A zero-rated, exempt "
           "or tax-free supply sets tax to 0. A bank statement, or anything else that is not a receipt, sets "
           "total to null and says what it is in summary.";
}

// A fenced reply such as "```json", then {"total": 12.5}, then "```" loses both fence lines. Only
// the text from the first "{" to the last "}" is parsed, so prose before or after the object is
// dropped.
json parse_reply_text(const std::string& reply) {
    // Fence openers (``` or ```json) at the start of a line and ``` at the end of one go.
    std::string cleaned;
    std::istringstream lines(text::trim(reply));
    for (std::string line; std::getline(lines, line);) {
        // A Windows line ending leaves "\r" after getline, and it would hide a closing fence, so
        // it is removed first.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("```", 0) == 0) {
            line.erase(0, 3);
            if (line.rfind("json", 0) == 0) line.erase(0, 4);
        }
        if (line.size() >= 3 && line.compare(line.size() - 3, 3, "```") == 0) line.erase(line.size() - 3);
        cleaned += line;
        cleaned += '\n';
    }
    cleaned = text::trim(cleaned);
    const size_t first = cleaned.find('{');
    const size_t last = cleaned.rfind('}');
    if (first == std::string::npos || last == std::string::npos || last < first)
        throw std::runtime_error(UNEXPECTED_FORM);
    try {
        return json::parse(cleaned.substr(first, last - first + 1));
    } catch (const json::parse_error& e) {
        // The parser's error is turned into a std::runtime_error, the same type as every other
        // failure here.
        throw std::runtime_error(e.what());
    }
}

json extract(const std::filesystem::path& file) {
    const std::string key = config::anthropic_api_key();
    // Without a key nothing is read or sent: the file is not touched before this check.
    if (key.empty()) throw OcrUnavailable(NOT_SET_UP);

    json content = json::array();
    content.push_back(document_block(file));
    content.push_back({{"type", "text"}, {"text", instructions()}});
    const json body = {{"model", config::ocr_model()},
                       {"max_tokens", MAX_TOKENS},
                       {"messages", json::array({{{"role", "user"}, {"content", std::move(content)}}})}};

    net::Request request;
    request.method = "POST";
    request.url = config::service_url(config::Service::Anthropic) + "/v1/messages";
    // The key goes only into this header. The warnings below log only the transport error or the
    // HTTP status.
    request.headers = {{"x-api-key", key}, {"anthropic-version", API_VERSION}, {"content-type", "application/json"}};
    request.body = body.dump();
    request.timeout_seconds = TIME_LIMIT_SECONDS;

    net::Response reply;
    try {
        reply = net::send(request);
    } catch (const net::NetError& e) {
        support::log().warn("receipt reader: no reply ({})", e.what());
        throw std::runtime_error(transport_text(e));
    }
    if (reply.status < 200 || reply.status >= 300) {
        support::log().warn("receipt reader: HTTP {}", reply.status);
        throw std::runtime_error(refusal_text(reply));
    }

    // Parsing is done without exceptions, so a body that is not JSON comes back as a discarded
    // value, fails is_object, and gives UNEXPECTED_FORM.
    const json answer = json::parse(reply.body, nullptr, false);
    if (!answer.is_object()) throw std::runtime_error(UNEXPECTED_FORM);
    std::string joined;
    // All text blocks are joined in order and other block types are ignored. A reply with no text
    // leaves "" behind, which parse_reply_text refuses.
    if (const auto blocks = answer.find("content"); blocks != answer.end() && blocks->is_array()) {
        for (const json& block : *blocks) {
            if (block.is_object() && block.value("type", "") == "text" && block.contains("text") &&
                block["text"].is_string())
                joined += block["text"].get<std::string>();
        }
    }
    json fields = parse_reply_text(joined);
    if (!fields.is_object()) throw std::runtime_error(UNEXPECTED_FORM);
    const auto usage = answer.find("usage");
    // The reply's usage and model are attached under underscore keys, with an empty object or
    // empty string when the reply lacks them.
    fields["_usage"] = usage != answer.end() && usage->is_object() ? *usage : json::object();
    const auto model = answer.find("model");
    fields["_model"] = model != answer.end() && model->is_string() ? *model : json("");
    return fields;
}

}  // namespace reader
