// Checking values against declared fields and models: JSON bodies, multipart form parts,
// and path or query text read as a field's type. Each failure becomes one Problem.
#include "http/api.h"

#include <httplib.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

#include "formats/csv.h"
#include "support/text.h"

namespace http {
namespace {

Field make(std::string name, Type type) {
    Field f;
    f.name = std::move(name);
    f.type = type;
    return f;
}

std::string number_text(double v) {
    std::ostringstream out;
    out << v;
    return out.str();
}

// Joins choices as 'a', 'b' or 'c': ", " before each middle choice and " or " before the last. A
// single choice gives just 'a'.
std::string choices_text(const std::vector<std::string>& choices) {
    std::string out;
    for (size_t i = 0; i < choices.size(); ++i) {
        if (i > 0) out += (i + 1 == choices.size()) ? " or " : ", ";
        out += "'" + choices[i] + "'";
    }
    return out;
}

void add_problem(std::vector<Problem>& problems, const json& loc, std::string msg, std::string type) {
    problems.push_back({loc, std::move(msg), std::move(type)});
}

// Copies the location and appends the key, so ["body"] with "amount" gives ["body","amount"]. The
// caller's location is left unchanged.
json child_loc(const json& loc, const json& key) {
    json out = loc;
    out.push_back(key);
    return out;
}

// null passes when the field is nullable, or when it is optional and its default is itself null.
bool accepts_null(const Field& f) { return f.is_nullable || (!f.is_required && f.default_value.is_null()); }

// Each bound is tested on its own, so one value can collect several problems. Bounds are compared
// as doubles.
void check_bounds(const Field& f, double v, const json& loc, std::vector<Problem>& problems) {
    if (f.exclusive_minimum && !(v > *f.exclusive_minimum))
        add_problem(problems, loc, "Input should be greater than " + number_text(*f.exclusive_minimum),
                    "greater_than");
    if (f.minimum && v < *f.minimum)
        add_problem(problems, loc, "Input should be greater than or equal to " + number_text(*f.minimum),
                    "greater_than_equal");
    if (f.maximum && v > *f.maximum)
        add_problem(problems, loc, "Input should be less than or equal to " + number_text(*f.maximum),
                    "less_than_equal");
}

void check_length(const Field& f, size_t n, const char* what, const json& loc,
                  std::vector<Problem>& problems) {
    // Strings count characters and lists count items. The noun takes an "s" unless the limit is 1,
    // so a min_length of 3 reads "String should have at least 3 characters".
    const std::string noun = std::string(what) == "String" ? "character" : "item";
    if (f.min_length && n < *f.min_length)
        add_problem(problems, loc,
                    std::string(what) + " should have at least " + std::to_string(*f.min_length) + " " +
                        noun + (*f.min_length == 1 ? "" : "s"),
                    std::string(what) == "String" ? "string_too_short" : "too_short");
    if (f.max_length && n > *f.max_length)
        add_problem(problems, loc,
                    std::string(what) + " should have at most " + std::to_string(*f.max_length) + " " +
                        noun + (*f.max_length == 1 ? "" : "s"),
                    std::string(what) == "String" ? "string_too_long" : "too_long");
}

// Counts code points by skipping continuation bytes (10xxxxxx), so the two bytes of "é" count as
// 1.
size_t utf8_length(const std::string& s) {
    size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

json check_value(const Field& f, Type type, const json& value, const json& loc,
                 std::vector<Problem>& problems);

// Checks a non-container value and returns the value to store. For Integer this may be a converted
// value instead of the input.
json check_scalar(const Field& f, Type type, const json& value, const json& loc,
                  std::vector<Problem>& problems) {
    switch (type) {
        case Type::String:
            if (!value.is_string()) {
                add_problem(problems, loc, "Input should be a valid string", "string_type");
                return value;
            }
            // String limits count characters, not bytes.
            check_length(f, utf8_length(value.get_ref<const std::string&>()), "String", loc, problems);
            if (!f.choices.empty() &&
                std::find(f.choices.begin(), f.choices.end(), value.get<std::string>()) == f.choices.end())
                add_problem(problems, loc, "Input should be " + choices_text(f.choices), "enum");
            return value;
        case Type::Integer: {
            json v = value;
            // A float with a whole value, such as 3.0, is taken as the integer 3; 3.5 stays a
            // float and fails. The 9.0e15 limit stays below 2^53, the largest range where doubles
            // hold every integer exactly.
            if (value.is_number_float()) {
                const double d = value.get<double>();
                if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.0e15)
                    v = static_cast<int64_t>(d);
            }
            if (!v.is_number_integer()) {
                add_problem(problems, loc, "Input should be a valid integer", "int_type");
                return value;
            }
            // Unsigned values above the int64 maximum are refused here, so the int64_t read below
            // only sees values that fit.
            if (v.is_number_unsigned() && v.get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max())) {
                add_problem(problems, loc, "Input should be a valid integer, number too large", "int_parsing_size");
                return value;
            }
            check_bounds(f, static_cast<double>(v.get<int64_t>()), loc, problems);
            return v;
        }
        case Type::Number:
            if (!value.is_number()) {
                add_problem(problems, loc, "Input should be a valid number", "float_type");
                return value;
            }
            // Infinities and NaN are refused before the bounds are checked.
            if (value.is_number_float() && !std::isfinite(value.get<double>())) {
                add_problem(problems, loc, "Input should be a finite number", "finite_number");
                return value;
            }
            check_bounds(f, value.get<double>(), loc, problems);
            return value;
        case Type::Boolean:
            if (!value.is_boolean()) add_problem(problems, loc, "Input should be a valid boolean", "bool_type");
            return value;
        // Any, Object, Array and File pass through unchanged here; check_value handles the
        // container types before calling this.
        default: return value;
    }
}

// Any passes untouched. Object is checked against the field's model if it has one, Array element
// by element, and every other type goes to check_scalar.
json check_value(const Field& f, Type type, const json& value, const json& loc,
                 std::vector<Problem>& problems) {
    if (type == Type::Any) return value;
    if (type == Type::Object) {
        if (!value.is_object()) {
            add_problem(problems, loc, "Input should be a valid dictionary", "dict_type");
            return value;
        }
        return f.model ? validate_model(*f.model, value, loc, problems) : value;
    }
    if (type == Type::Array) {
        if (!value.is_array()) {
            add_problem(problems, loc, "Input should be a valid list", "list_type");
            return value;
        }
        check_length(f, value.size(), "List", loc, problems);
        json out = json::array();
        // Elements keep the field's bounds and choices but drop the length limits, which apply to
        // the list itself. Elements of a field with a model are checked as objects, and each
        // location gains its index, such as ["body","lines",2].
        Field element = f;
        element.min_length.reset();
        element.max_length.reset();
        const Type item_type = f.model ? Type::Object : f.items;
        for (size_t i = 0; i < value.size(); ++i)
            out.push_back(check_value(element, item_type, value[i], child_loc(loc, i), problems));
        return out;
    }
    return check_scalar(f, type, value, loc, problems);
}

// Text from a query string, path or form field, read as the field's type.
json from_text(const Field& f, Type type, const std::string& raw, const json& loc,
               std::vector<Problem>& problems) {
    // Each failure to parse adds one problem and yields null.
    switch (type) {
        case Type::Integer: {
            try {
                size_t used = 0;
                // The whole text must be consumed, so "12abc" is refused. Text out of range for
                // long long throws and is refused the same way.
                long long v = std::stoll(raw, &used);
                if (used != raw.size()) throw std::invalid_argument(raw);
                return check_scalar(f, type, json(static_cast<int64_t>(v)), loc, problems);
            } catch (...) {
                add_problem(problems, loc, "Input should be a valid integer, unable to parse string as an integer",
                            "int_parsing");
                return nullptr;
            }
        }
        case Type::Number: {
            try {
                size_t used = 0;
                double v = std::stod(raw, &used);
                if (used != raw.size() || !std::isfinite(v)) throw std::invalid_argument(raw);
                // Re-parsing as JSON keeps "5" an integer. Text that stod accepts but JSON does
                // not, such as "+5", falls back to the double read by stod. "inf" and "nan" are
                // refused by the finiteness test above.
                json parsed = json::parse(raw, nullptr, false);
                return check_scalar(f, type, parsed.is_number() ? parsed : json(v), loc, problems);
            } catch (...) {
                add_problem(problems, loc, "Input should be a valid number, unable to parse string as a number",
                            "float_parsing");
                return nullptr;
            }
        }
        case Type::Boolean: {
            const std::string lower = text::lower(raw);
            // The words are compared case-insensitively, so "Yes" and "OFF" both parse.
            if (lower == "true" || lower == "1" || lower == "yes" || lower == "on") return true;
            if (lower == "false" || lower == "0" || lower == "no" || lower == "off") return false;
            add_problem(problems, loc, "Input should be a valid boolean, unable to interpret input",
                        "bool_parsing");
            return nullptr;
        }
        // Strings, and any type not listed above, must be valid UTF-8, then are checked as a
        // String for length and choices.
        default:
            // Text from a query string or a form arrives as bytes; JSON text is always UTF-8.
            if (!formats::is_utf8(raw)) {
                add_problem(problems, loc, "Input should be a valid string, unable to parse raw data as a unicode string",
                            "string_unicode");
                return nullptr;
            }
            return check_scalar(f, Type::String, json(raw), loc, problems);
    }
}

}  // namespace

// Each builder sets only the name and type, leaving the other constraints at Field's defaults.
// list_of and object keep the model's address, so the Model must outlive the Field.
Field str(std::string name) { return make(std::move(name), Type::String); }
Field integer(std::string name) { return make(std::move(name), Type::Integer); }
Field number(std::string name) { return make(std::move(name), Type::Number); }
Field boolean(std::string name) { return make(std::move(name), Type::Boolean); }
Field list(std::string name, Type items) {
    Field f = make(std::move(name), Type::Array);
    f.items = items;
    return f;
}
Field list_of(std::string name, const Model& element) {
    Field f = make(std::move(name), Type::Array);
    f.items = Type::Object;
    f.model = &element;
    return f;
}
Field object(std::string name, const Model& model) {
    Field f = make(std::move(name), Type::Object);
    f.model = &model;
    return f;
}
Field any(std::string name) { return make(std::move(name), Type::Any); }
Field file(std::string name) { return make(std::move(name), Type::File); }

// The output holds only declared fields. A missing optional field takes its default, and null
// follows accepts_null. Problems accumulate, and the partly checked object is returned even when
// some were added.
json validate_model(const Model& model, const json& value, const json& loc,
                    std::vector<Problem>& problems) {
    if (!value.is_object()) {
        add_problem(problems, loc, "Input should be a valid dictionary or object to extract fields from",
                    "model_attributes_type");
        return value;
    }
    json out = json::object();
    for (const Field& f : model.fields) {
        const json where = child_loc(loc, f.name);
        auto it = value.find(f.name);
        if (it == value.end()) {
            if (f.is_required) add_problem(problems, where, "Field required", "missing");
            else out[f.name] = f.default_value;
            continue;
        }
        if (it->is_null()) {
            if (accepts_null(f)) out[f.name] = nullptr;
            else add_problem(problems, where, "Input should not be null", "null_not_allowed");
            continue;
        }
        out[f.name] = check_value(f, f.type, *it, where, problems);
    }
    // A model that is not strict drops unknown keys without a word. A strict one adds one
    // extra_forbidden problem for each unknown key.
    if (!model.strict) return out;
    for (auto it = value.begin(); it != value.end(); ++it) {
        const std::string& key = it.key();
        const bool known = std::any_of(model.fields.begin(), model.fields.end(),
                                       [&](const Field& f) { return f.name == key; });
        if (!known) add_problem(problems, child_loc(loc, key), "Extra inputs are not permitted", "extra_forbidden");
    }
    return out;
}

json value_from_text(const Field& field, Type type, const std::string& raw, const json& loc,
                     std::vector<Problem>& problems) {
    return from_text(field, type, raw, loc, problems);
}

// A route with a body model reads the text as JSON: empty text counts as missing, and text that is
// not JSON adds a single problem. Otherwise multipart routes read form parts, and a route with
// neither gives null.
json validate_body(const Route& route, const std::string& text, const httplib::MultipartFormDataMap& parts,
                   std::vector<Problem>& problems) {
    if (route.body_model) {
        if (text.empty()) {
            add_problem(problems, json::array({"body"}), "Field required", "missing");
            return nullptr;
        }
        const json parsed = json::parse(text, nullptr, false);
        if (parsed.is_discarded()) {
            add_problem(problems, json::array({"body"}), "JSON decode error", "json_invalid");
            return nullptr;
        }
        return validate_model(*route.body_model, parsed, json::array({"body"}), problems);
    }
    if (!route.is_multipart) return nullptr;
    json body = json::object();
    for (const Field& f : route.form) {
        const json loc = json::array({"body", f.name});
        auto it = parts.find(f.name);
        if (it == parts.end()) {
            if (f.is_required) add_problem(problems, loc, "Field required", "missing");
            else if (f.type != Type::File) body[f.name] = f.default_value;
            continue;
        }
        // File parts are only checked for a filename, and their content is not copied into the
        // body. A part without a filename, which is a plain text field, is refused.
        if (f.type == Type::File) {
            if (it->second.filename.empty())
                add_problem(problems, loc, "Expected UploadFile, received: str", "value_error");
            continue;
        }
        // Non-file parts are parsed from their text according to the field's type.
        body[f.name] = from_text(f, f.type, it->second.content, loc, problems);
    }
    return body;
}

}  // namespace http
