// Fuzz target: request bodies and parameter text checked against declared models, as every
// route checks them before its handler runs. The first byte picks a JSON body, a multipart
// form (parts split at lines of "--": a name line, a file-name line, then the content) or one
// parameter's text. A body that passes holds only values its model allows, and every
// validated value can be written back out as JSON.
#include <httplib.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "fuzz_check.h"
#include "http/api.h"

namespace {

using http::Field;
using http::Type;

// Serves as the nested model for the list and object fields of EntryIn; its bounds give the checks
// limits to hit.
const http::Model LineIn{"LineIn",
                         {http::integer("category_id").required().ge(1),
                          http::number("amount_dollars").required().ge(-1e11).le(1e11), http::str("note").max_len(20)}};

// Covers each field kind and modifier the checks below handle: lengths, bounds, choices, defaults,
// nullable, lists of scalars and of models, a nested object and an untyped field.
const http::Model EntryIn{"EntryIn",
                          {http::str("txn_date").required().len(10, 10), http::str("description").max_len(200),
                           http::number("amount_dollars").required(), http::integer("category_id").nullable(),
                           http::boolean("confirm").def(false),
                           http::str("kind").one_of({"income", "expense"}).def("expense"),
                           http::list("ids", Type::Integer).len(0, 50), http::list_of("lines", LineIn).max_len(10),
                           http::object("split", LineIn), http::any("meta"), http::number("rate").gt(0).le(100),
                           http::integer("limit").def(200).ge(0).le(1000)},
                          true};

// The file field is required but must not appear in the validated body; form_body checks it apart
// from the others.
const std::vector<Field> FORM = {http::file("file").required(), http::str("mapping").required().max_len(4000),
                                 http::integer("modified_ms"), http::boolean("dry_run").def(false),
                                 http::str("date_order").one_of({"DMY", "MDY", "YMD"}), http::number("rate").ge(0)};

// A method and a body model are enough for validate_body to take the JSON path.
http::Route json_route() {
    http::Route r;
    r.method = "POST";
    r.body_model = &EntryIn;
    return r;
}

http::Route form_route() {
    http::Route r;
    r.method = "POST";
    r.form = FORM;
    r.is_multipart = true;
    return r;
}

// Counts UTF-8 characters by skipping continuation bytes (top bits 10), so a two-byte character
// counts as 1.
size_t characters(const std::string& s) {
    size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

// Each bound applies only when set: minimum and maximum are inclusive, exclusive_minimum strict,
// so with exclusive_minimum 0 and maximum 100, 0 fails and 100 passes.
bool within(const Field& f, double v) {
    return (!f.minimum || v >= *f.minimum) && (!f.maximum || v <= *f.maximum) &&
           (!f.exclusive_minimum || v > *f.exclusive_minimum);
}

// Declared ahead because object and list fields recurse into a model.
bool conforms(const http::Model& model, const json& value);

// Whether a validated value is one the field allows.
bool conforms(const Field& f, Type type, const json& v) {
    switch (type) {
        case Type::String:
            // Lengths are compared in characters, not bytes.
            return v.is_string() && (!f.min_length || characters(v) >= *f.min_length) &&
                   (!f.max_length || characters(v) <= *f.max_length) &&
                   (f.choices.empty() ||
                    std::find(f.choices.begin(), f.choices.end(), v.get<std::string>()) != f.choices.end());
        case Type::Integer:
            if (!v.is_number_integer()) return false;
            // An unsigned value above the int64 maximum never conforms; it is ruled out before
            // get<int64_t> is read.
            if (v.is_number_unsigned() && v.get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max())) return false;
            return within(f, static_cast<double>(v.get<int64_t>()));
        case Type::Number:
            // Infinity and NaN never conform.
            return v.is_number() && std::isfinite(v.get<double>()) && within(f, v.get<double>());
        case Type::Boolean: return v.is_boolean();
        case Type::Object: return v.is_object() && (!f.model || conforms(*f.model, v));
        case Type::Array: {
            if (!v.is_array() || (f.min_length && v.size() < *f.min_length) || (f.max_length && v.size() > *f.max_length))
                return false;
            // Each item is checked against a copy with the length limits cleared, since those
            // bound the list, not its items; the other limits carry over.
            Field element = f;
            element.min_length.reset();
            element.max_length.reset();
            for (const json& item : v)
                if (!conforms(element, f.model ? Type::Object : f.items, item)) return false;
            return true;
        }
        // Kinds not listed, such as the untyped field, accept any value.
        default: return true;
    }
}

// Because conforms expects every field to be present, an optional field without a default may come
// back as null.
bool may_be_null(const Field& f) { return f.is_nullable || (!f.is_required && f.default_value.is_null()); }

bool conforms(const http::Model& model, const json& value) {
    if (!value.is_object()) return false;
    for (const Field& f : model.fields) {
        // Extra keys are not looked at; only the model's fields are.
        if (!value.contains(f.name)) return false;
        const json& v = value[f.name];
        if (v.is_null() ? !may_be_null(f) : !conforms(f, f.type, v)) return false;
    }
    return true;
}

void writable(const json& value) {
    try {
        (void)value.dump();
    } catch (const json::exception&) {
        fuzz::check(false, "every validated value can be written out as JSON");
    }
}

void json_body(const std::string& text) {
    std::vector<http::Problem> problems;
    const json body = http::validate_body(json_route(), text, {}, problems);
    if (problems.empty()) fuzz::check(conforms(EntryIn, body), "a body that passes fits its model");
    // Each problem's location must be an array starting with "body".
    for (const auto& p : problems) fuzz::check(p.loc.is_array() && p.loc[0] == "body", "problems are placed in the body");
    writable(body);
}

void form_body(std::string_view text) {
    httplib::MultipartFormDataMap parts;
    // Example: "file\nx.csv\na,b\n--\ndry_run\n\ntrue" gives part file (filename x.csv, content
    // "a,b") and part dry_run (empty filename, content "true").
    while (!text.empty()) {
        const size_t end = text.find("\n--\n");
        std::string_view part = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 4);
        const size_t name_end = part.find('\n');
        // A part with no line break keeps only its name; one with a single break has a filename
        // and no content.
        const size_t file_end = name_end == std::string_view::npos ? name_end : part.find('\n', name_end + 1);
        httplib::MultipartFormData data;
        data.name = std::string(part.substr(0, name_end));
        if (name_end != std::string_view::npos) data.filename = std::string(part.substr(name_end + 1, file_end - name_end - 1));
        if (file_end != std::string_view::npos) data.content = std::string(part.substr(file_end + 1));
        parts.emplace(data.name, data);
    }
    std::vector<http::Problem> problems;
    // The text is empty because the form path reads only the parts.
    const json body = http::validate_body(form_route(), "", parts, problems);
    if (problems.empty()) {
        for (const Field& f : FORM) {
            if (f.type == Type::File) {
                fuzz::check(!body.contains(f.name), "files stay out of the validated form");
                continue;
            }
            // Unlike the JSON body, a passing form may leave optional fields out entirely.
            if (!body.contains(f.name)) {
                fuzz::check(!f.is_required, "a form that passes has its required fields");
                continue;
            }
            const json& v = body[f.name];
            fuzz::check(v.is_null() ? may_be_null(f) : conforms(f, f.type, v), "a form that passes fits its fields");
        }
    }
    writable(body);
}

void parameter(uint8_t which, const std::string& text) {
    static const Field fields[] = {http::integer("id").ge(1),      http::number("rate").ge(0).le(100),
                                   http::boolean("full").def(false), http::str("fy").max_len(7),
                                   http::str("sort").one_of({"date", "amount"})};
    // The modulo maps any byte to one of the five fields.
    const Field& f = fields[which % std::size(fields)];
    std::vector<http::Problem> problems;
    // The location given is ["query", name], as for a query parameter.
    const json value = http::value_from_text(f, f.type, text, json::array({"query", f.name}), problems);
    if (problems.empty()) fuzz::check(conforms(f, f.type, value), "a parameter that passes fits its field");
    writable(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte picks the mode and the second the parameter field; the text starts at the
    // third byte, so shorter inputs are skipped.
    if (size < 2) return 0;
    const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
    switch (data[0] % 3) {
        case 0: json_body(text); break;
        case 1: form_body(text); break;
        default: parameter(data[1], text); break;
    }
    return 0;
}
