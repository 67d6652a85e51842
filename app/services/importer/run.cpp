// The import run: every data row of the file becomes up to three entries (the amount, a
// postage line and a fee line), categorised by a recognised export's adapter, by the rules
// or by the fallback categories, and filed under one import batch that can be undone.
#include <malloc.h>

#include <algorithm>
#include <memory>
#include <unordered_map>

#include "db/db.h"
#include "money.h"
#include "services/importer/adapters.h"
#include "services/importer/internal.h"
#include "services/importer/occurrences.h"
#include "services/ledger/ledger.h"
#include "services/rules/rules.h"
#include "support/errors.h"
#include "support/text.h"

namespace importer {
namespace {

constexpr size_t PROBLEMS_KEPT = 30;
constexpr size_t LONGEST_DESCRIPTION = 200;
// Page cache for a real run, in KiB: a batch of inserts touches every index of the entries
// table, and the connection's usual cache would spill half-written pages to the log.
constexpr int RUN_CACHE_KIB = 32768;

// The larger cache for the length of a run; the connection's own size comes back after.
class RunCache {
public:
    RunCache() : before_(db::scalar("PRAGMA cache_size", {}, -2000).get<int64_t>()) {
        db::execute_script("PRAGMA cache_size = -" + std::to_string(RUN_CACHE_KIB));
    }
    ~RunCache() {
        try {
            db::execute_script("PRAGMA cache_size = " + std::to_string(before_));
        } catch (...) {
        }
    }
    RunCache(const RunCache&) = delete;
    RunCache& operator=(const RunCache&) = delete;

private:
    int64_t before_;
};

struct Counts {
    int64_t rows_total = 0, imported = 0, fees = 0, duplicates = 0, skipped = 0, failed = 0, auto_categorised = 0,
            no_date = 0, no_amount = 0, payouts = 0, moved = 0, not_final = 0, repeats = 0,
            kept_direction = 0;  // lines whose rule would have turned their money around
};

// One data row as the importer reads it.
struct Line {
    std::string date;  // ISO
    Amounts money;
    std::string description;
    std::optional<std::string> reference, notes;
    std::string type;  // the notes, lower-cased: the row type of a recognised export
    bool settled = false;  // the amount came from the settlement column
};

struct Run {
    Run(const ImportOptions& o, const Row& headings, std::string order_, std::string file)
        : options(o), columns(bind_columns(o.mapping, headings)), order(std::move(order_)), file_id(std::move(file)) {}

    const ImportOptions& options;
    Columns columns;
    std::string order;  // "DMY", "MDY" or "" (the general date reader)
    std::string file_id;
    const import_adapters::Adapter* known = nullptr;
    int settlement = -1;
    std::string settlement_heading;
    std::optional<int64_t> batch_id;
    std::optional<ledger::EntryBatch> entries;  // a real run's writer
    rules::Matcher matcher;
    std::unordered_map<int64_t, int64_t> rule_hits;  // rule id -> lines it categorised
    std::unordered_map<std::string, std::optional<int64_t>> categories;
    detail::Occurrences seen;
    Counts counts;
    std::vector<std::string> problems;

    bool dry() const { return options.dry_run; }

    std::optional<int64_t> category(const std::string& code) {
        auto it = categories.find(code);
        if (it != categories.end()) return it->second;
        const json row = ledger::category_by_code(code);
        std::optional<int64_t> id;
        if (row.is_object() && row["id"].is_number_integer()) id = row["id"].get<int64_t>();
        return categories[code] = id;
    }

    // The category a recognised export names for a row type and part, if any.
    std::optional<int64_t> adapter_category(const std::string& type, const char* part) {
        if (!known || !known->account_for) return std::nullopt;
        std::optional<std::string> code;
        try {
            code = known->account_for(type, part);
        } catch (...) {
            return std::nullopt;
        }
        return code ? category(*code) : std::nullopt;
    }

    void problem(std::string text) {
        if (problems.size() < PROBLEMS_KEPT) problems.push_back(std::move(text));
    }
};

std::string order_of(const std::optional<std::string>& given) {
    const std::string order = text::upper(given.value_or(""));
    return order == "DMY" || order == "MDY" ? order : "";
}

int64_t count_of(const json& counts, const char* key) {
    if (!counts.is_object() || !counts.contains(key) || !counts[key].is_number()) return 0;
    return counts[key].get<int64_t>();
}

// Finds a recognised export among the headings (when the file has rows); the preparer its
// adapter rewrites the rows with, if any. A preparer that surveys the whole file first is
// shown every row here, and the table is read again from its start.
std::unique_ptr<import_adapters::RowPreparer> recognise(Run& run, std::unique_ptr<detail::Table>& table,
                                                         const detail::Upload& upload) {
    if (!table->has_rows()) return nullptr;
    const Row& headings = table->headings();
    run.known = import_adapters::recognise(headings);
    if (!run.known) return nullptr;
    if (run.known->settlement_header)
        if (auto heading = run.known->settlement_header(headings)) {
            run.settlement = column_of(headings, *heading);
            run.settlement_heading = *heading;
        }
    if (!run.known->preparer) return nullptr;
    auto preparer = run.known->preparer(headings, money::home_currency(), run.options.mapping);
    if (preparer->surveys()) {
        Row row;
        while (table->next(row)) preparer->survey(row);
        table = std::make_unique<detail::Table>(upload, run.options.delimiter, run.options.sheet);
    }
    return preparer;
}

void count_left_out(Run& run, const import_adapters::RowPreparer& preparer) {
    const json counts = preparer.counts();
    run.counts.moved = count_of(counts, "moved");
    run.counts.not_final = count_of(counts, "not_final");
    run.counts.repeats = count_of(counts, "repeats");
}

bool skipped_type(const Run& run, const std::string& type) {
    const auto& skips = run.known->skip_types;
    return std::find(skips.begin(), skips.end(), type) != skips.end();
}

std::optional<std::string> text_or_null(std::string_view cell) {
    std::string t = detail::trimmed(cell);
    return t.empty() ? std::nullopt : std::optional<std::string>(std::move(t));
}

// Counts a row as skipped, for a reason.
std::optional<Line> skip(Counts& c, int64_t Counts::*reason) {
    ++c.skipped;
    ++(c.*reason);
    return std::nullopt;
}

// Reads a row, counting it as skipped when it has no date, is a payout of a recognised
// export, or carries no money.
std::optional<Line> read_line(Run& run, const Row& row) {
    Counts& c = run.counts;
    const auto date = read_date(run.columns.cell(row, DATE), run.order);
    if (!date) return skip(c, &Counts::no_date);
    Line line;
    line.date = date->iso();
    line.money = read_amounts(run.columns, row, run.options.invert);
    line.description = detail::trimmed(run.columns.cell(row, DESCRIPTION));
    line.reference = text_or_null(run.columns.cell(row, REFERENCE));
    line.notes = text_or_null(run.columns.cell(row, NOTES));
    line.type = text::lower(line.notes.value_or(""));
    if (line.description.empty()) line.description = run.known && line.notes ? *line.notes : "Imported line";
    if (run.known && skipped_type(run, line.type)) return skip(c, &Counts::payouts);
    Amounts& m = line.money;
    if (run.known && run.settlement >= 0 && m.amount == 0 && m.fee == 0 && m.postage == 0) {
        const size_t at = static_cast<size_t>(run.settlement);
        const int64_t settled = at < row.size() ? import_adapters::cell_cents(row[at], run.settlement_heading) : 0;
        if (settled != 0) m.amount = settled, line.settled = true;
    }
    if (m.amount == 0 && m.fee == 0 && m.postage == 0) return skip(c, &Counts::no_amount);
    return line;
}

// How many earlier rows of this run had the same date, money, description and reference.
int occurrence_of(Run& run, const Line& line) {
    std::string identity;
    identity.reserve(line.date.size() + line.description.size() + 64);
    identity += line.date;
    for (int64_t v : {line.money.amount, line.money.fee, line.money.postage}) {
        identity += '\x1f';
        identity += std::to_string(v);
    }
    identity += '\x1f';
    identity += text::lower(line.description);
    identity += '\x1f';
    identity += text::lower(line.reference.value_or(""));
    return run.seen.next(identity);
}

ledger::NewEntry entry_for(const Run& run, const Line& line, int occurrence) {
    ledger::NewEntry e;
    e.txn_date = line.date;
    e.account_id = run.options.account_id;
    e.reference = line.reference;
    e.source = "csv";
    e.batch_id = run.batch_id;
    e.occurrence = occurrence;
    return e;
}

enum class Outcome { inserted, duplicate, failed };

// Adds one line. A failure is noted as "Row n<part>text" and the run goes on, unless it
// took the run's transaction with it (a full disk, say): then the lines before it are gone
// too, and the run stops rather than report them as imported.
Outcome write(Run& run, const ledger::NewEntry& e, size_t index, const char* part) {
    try {
        return run.entries->add(e).first ? Outcome::inserted : Outcome::duplicate;
    } catch (const std::exception& failure) {
        if (!db::in_transaction()) throw;
        run.problem("Row " + std::to_string(index + 2) + part + failure.what());
        return Outcome::failed;
    }
}

// The category and status of an amount line: the adapter's, a rule's, or the fallback by
// the amount's own sign. A rule whose category runs the other way (a deposit matching a
// purchase rule) is passed over, so the money keeps the direction the file gives it; true
// when that happened.
bool categorise(Run& run, const Line& line, ledger::NewEntry& e) {
    e.status = "needs_review";
    if (auto adapter = run.adapter_category(line.type, line.settled ? "other" : "gross")) {
        e.category_id = adapter;
        e.status = "confirmed";
        e.force_sign = false;
        return false;
    }
    const json hit = run.matcher.suggest(line.description, line.reference.value_or(""), "");
    if (!hit.is_null() && !run.matcher.turns_around(hit, line.money.amount)) {
        if (hit["category_id"].is_number_integer()) e.category_id = hit["category_id"].get<int64_t>();
        if (hit["business_use_pct"].is_number()) e.business_use_pct = hit["business_use_pct"].get<double>();
        ++run.counts.auto_categorised;
        if (!run.dry() && hit["rule_id"].is_number_integer()) ++run.rule_hits[hit["rule_id"].get<int64_t>()];
        return false;
    }
    e.category_id = run.category(line.money.amount > 0 ? "INC-OTHER" : "EXP-OTHER");
    return !hit.is_null();
}

void amount_line(Run& run, const Line& line, const std::string& external, int occurrence, size_t index) {
    if (line.money.amount == 0) return;
    ledger::NewEntry e = entry_for(run, line, occurrence);
    e.description = line.description;
    e.notes = line.notes;
    e.amount_cents = line.money.amount;
    e.external_id = external;
    // Only a line actually filed (or that would be, in a dry run) counts as kept the right way round.
    const bool kept_direction = categorise(run, line, e);
    if (run.dry()) {
        ++run.counts.imported;
        run.counts.kept_direction += kept_direction;
        return;
    }
    switch (write(run, e, index, ": ")) {
        case Outcome::inserted:
            ++run.counts.imported;
            run.counts.kept_direction += kept_direction;
            break;
        case Outcome::duplicate: ++run.counts.duplicates; break;
        case Outcome::failed: ++run.counts.failed; break;
    }
}

void postage_line(Run& run, const Line& line, const std::string& external, int occurrence, size_t index) {
    if (line.money.postage == 0) return;
    const auto adapter = run.adapter_category(line.type, "postage");
    const auto category = adapter ? adapter : run.category("INC-SHIP");
    if (!category) return;
    ledger::NewEntry e = entry_for(run, line, occurrence);
    e.description = detail::first_chars("Postage - " + line.description, LONGEST_DESCRIPTION);
    e.notes = "Postage column from the imported file.";
    e.amount_cents = line.money.postage;
    e.category_id = category;
    e.force_sign = !adapter;
    e.external_id = external + "|postage";
    if (run.dry()) return void(++run.counts.imported);
    if (write(run, e, index, " postage: ") == Outcome::inserted) ++run.counts.imported;
}

void fee_line(Run& run, const Line& line, const std::string& external, int occurrence, size_t index) {
    if (line.money.fee == 0) return;
    const auto adapter = run.adapter_category(line.type, "fee");
    const auto category = adapter ? adapter : run.category("EXP-PAYFEES");
    if (!category) return;
    if (run.dry()) return void(++run.counts.fees);
    ledger::NewEntry e = entry_for(run, line, occurrence);
    e.description = detail::first_chars("Fee - " + line.description, LONGEST_DESCRIPTION);
    e.notes = "Fee column from the imported file.";
    e.amount_cents = adapter ? line.money.fee : (line.money.fee < 0 ? -line.money.fee : line.money.fee);
    e.category_id = category;
    e.force_sign = !adapter;
    e.external_id = external + "|fee";
    if (write(run, e, index, " fee: ") == Outcome::inserted) ++run.counts.fees;
}

// Reads a row, counting it as failed with the problem noted when a money cell cannot be
// taken (a figure beyond the books' range, say).
std::optional<Line> readable_line(Run& run, const Row& row, size_t index) {
    try {
        return read_line(run, row);
    } catch (const BadValue& refused) {
        ++run.counts.failed;
        run.problem("Row " + std::to_string(index + 2) + ": " + refused.what());
        return std::nullopt;
    }
}

void import_row(Run& run, const Row& row, size_t index) {
    ++run.counts.rows_total;
    const auto line = readable_line(run, row, index);
    if (!line) return;
    const int occurrence = run.dry() ? 0 : occurrence_of(run, *line);  // a dry run looks for no repeats
    const std::string external = run.file_id + "|" + std::to_string(index);
    amount_line(run, *line, external, occurrence, index);
    postage_line(run, *line, external, occurrence, index);
    fee_line(run, *line, external, occurrence, index);
}

// What the person reads about lines whose rule would have turned their money around.
json direction_note(int64_t kept, bool dry_run) {
    if (kept == 0) return nullptr;
    const bool one = kept == 1;
    std::string text = std::to_string(kept) + (one ? " line" : " lines") +
                       " matched a rule that would have turned money coming in into money going out, or the "
                       "reverse. ";
    text += one ? "It" : "They";
    text += dry_run ? " would be filed" : (one ? " was filed" : " were filed");
    text += " under Other Income or Other Expenses by ";
    text += one ? "its own sign and marked for review: check it, and the rule."
                : "their own sign and marked for review: check them, and the rules.";
    return text;
}

json result_of(const Run& run) {
    const Counts& c = run.counts;
    return {{"rows_total", c.rows_total}, {"imported", c.imported},   {"fees", c.fees},
            {"duplicates", c.duplicates}, {"skipped", c.skipped},     {"failed", c.failed},
            {"auto_categorised", c.auto_categorised},                 {"no_date", c.no_date},
            {"no_amount", c.no_amount},   {"payouts", c.payouts},     {"moved", c.moved},
            {"not_final", c.not_final},   {"repeats", c.repeats},     {"problems", run.problems},
            {"kept_direction", c.kept_direction},                     {"direction_note", direction_note(c.kept_direction, run.dry())}};
}

// The batch row, written inside the run's transaction: a run cut off leaves no batch.
int64_t start_batch(const std::string& filename) {
    remove_unfinished_batches();
    return db::insert("import_batches", {{"started_at", db::now_iso()}, {"source", "csv"}, {"filename", filename}});
}

json years_of(int64_t batch_id) {
    json years = json::object();
    for (const auto& row : db::query("SELECT fy, COUNT(*) AS n FROM transactions WHERE batch_id = ? "
                                     "GROUP BY fy ORDER BY fy DESC",
                                     {batch_id}))
        years[row["fy"].get<std::string>()] = row["n"];
    return years;
}

// Each rule's hit counter goes up by the lines it categorised, in one statement per rule.
void record_hits(const Run& run) {
    for (const auto& [rule, hits] : run.rule_hits)
        db::execute("UPDATE category_rules SET hits = hits + ? WHERE id = ?", {hits, rule});
}

// Writes the totals to the batch row and commits the whole run.
void finish_batch(Run& run, json& result) {
    const int64_t id = *run.batch_id;
    const Counts& c = run.counts;
    run.entries->finish();
    record_hits(run);
    result["years"] = years_of(id);
    db::update("import_batches", id,
               {{"finished_at", db::now_iso()},
                {"rows_total", c.rows_total},
                {"rows_imported", c.imported + c.fees},
                {"rows_skipped", c.skipped + c.duplicates},
                {"rows_failed", c.failed},
                {"log_json", result.dump(-1, ' ', false, json::error_handler_t::replace)}});
    db::audit("import_batch", id, "import",
              {{"filename", run.options.filename}, {"imported", c.imported}, {"fees", c.fees},
               {"duplicates", c.duplicates}});
    db::commit();
    result["batch_id"] = id;
}

// Reads the file a row at a time, importing each; the import result.
json run_import(const std::string& bytes, const ImportOptions& options) {
    detail::refuse_old_format(bytes);
    check_mapping(options.mapping);
    ledger::require_account(options.account_id);
    const detail::Upload upload(bytes);
    auto table = std::make_unique<detail::Table>(upload, options.delimiter, options.sheet);
    Run run(options, table->headings(), order_of(options.date_order), detail::fingerprint(bytes));
    const auto preparer = recognise(run, table, upload);
    std::optional<RunCache> cache;
    if (!options.dry_run) {
        cache.emplace();
        db::commit();                    // nothing of this request is pending; the run starts clean
        db::execute("BEGIN IMMEDIATE");  // the batch and every line of the run, in one write transaction
        run.batch_id = start_batch(options.filename);
        const size_t expected = table->row_estimate();
        run.entries.emplace(run.file_id + "|", expected);
        run.seen.expect(expected);
    }
    Row row;
    for (size_t index = 0; table->next(row);) {
        if (preparer) {
            auto prepared = preparer->prepare(std::move(row));
            if (!prepared) continue;
            row = std::move(*prepared);
        }
        import_row(run, row, index++);
    }
    if (preparer) count_left_out(run, *preparer);
    json result = result_of(run);
    if (!options.dry_run) {
        cache.reset();  // the indexes are built again with the usual cache: its size bounds their sorting
        finish_batch(run, result);
    }
    return result;
}

}  // namespace

json import_csv(const std::string& bytes, const ImportOptions& options) {
    json result = run_import(bytes, options);
    // A large file's rows took a lot of memory for a moment; give it back now rather than
    // keeping it for the life of the program.
    malloc_trim(0);
    return result;
}

}  // namespace importer
