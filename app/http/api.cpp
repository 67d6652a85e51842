// Route table, calls with their validated parameters and body, replies, and the route wrapper.
#include "http/api.h"

#include <httplib.h>

#include <cctype>
#include <cstdio>

#include "db/db.h"

namespace http {
namespace {

// Splits on '/' and drops empty pieces, so "/api/x/", "api//x" and "/api/x" all give ["api","x"];
// a trailing slash never changes which route matches.
std::vector<std::string> split_path(const std::string& path) {
    std::vector<std::string> parts;
    std::string current;
    for (char c : path) {
        if (c == '/') {
            if (!current.empty()) parts.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) parts.push_back(current);
    return parts;
}

// Needs at least one character between the braces, so "{}" stays a literal segment.
bool is_param_segment(const std::string& s) { return s.size() > 2 && s.front() == '{' && s.back() == '}'; }

}  // namespace

// An absent name gives a reference to one shared null value that outlives the call; `params` is
// never changed.
const json& Call::param(const std::string& name) const {
    static const json none;
    auto it = params.find(name);
    return it == params.end() ? none : *it;
}

// Re-reads the raw body text without throwing, so a body that is not a JSON object (a form upload,
// say) gives an empty object. Example: defaults filled "note", but the request sent {"amount":5},
// so the result is {"amount":5}.
json Call::sent() const {
    const json raw = json::parse(request.body, nullptr, false);
    json out = json::object();
    if (!raw.is_object() || !body.is_object()) return out;
    for (const auto& [key, value] : body.items())
        if (raw.contains(key)) out[key] = value;
    return out;
}

// Reads each element as int64_t, which relies on validation having already typed the list as
// integers.
std::vector<int64_t> int_list(const json& list) {
    std::vector<int64_t> ids;
    for (const auto& v : list) ids.push_back(v.get<int64_t>());
    return ids;
}

int64_t Call::id(const std::string& name) const { return param(name).get<int64_t>(); }

// The first uploaded part with that name, or nullptr when the form has none.
const httplib::MultipartFormData* Call::upload(const std::string& name) const {
    auto it = request.files.find(name);
    return it == request.files.end() ? nullptr : &it->second;
}

std::string Call::header(const std::string& name) const { return request.get_header_value(name); }

Reply Reply::with_status(int status, json value) {
    Reply r(std::move(value));
    r.status = status;
    return r;
}

// Writes two filenames. The quoted one turns control characters, quotes, backslashes and non-ASCII
// bytes into '_'. The filename* one percent-encodes each byte other than letters, digits, '.', '-'
// and '_'. Example: "a b.csv" gives filename="a b.csv" and filename*=UTF-8''a%20b.csv.
Reply Reply::file(std::string bytes, std::string content_type, const std::string& download_name) {
    Reply r;
    r.content = std::move(bytes);
    r.content_type = std::move(content_type);
    if (!download_name.empty()) {
        std::string plain, encoded;
        for (unsigned char c : download_name) {
            plain += (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) ? '_' : static_cast<char>(c);
            if (std::isalnum(c) || c == '.' || c == '-' || c == '_') {
                encoded += static_cast<char>(c);
            } else {
                // Room for '%', two hex digits and the terminating NUL.
                char hex[4];
                std::snprintf(hex, sizeof hex, "%%%02X", c);
                encoded += hex;
            }
        }
        r.headers.emplace_back("Content-Disposition",
                               "attachment; filename=\"" + plain + "\"; filename*=UTF-8''" + encoded);
    }
    return r;
}

// Each query field gets a false entry in `in_path`, keeping it parallel to `params`.
Route& Route::query(std::initializer_list<Field> fields) {
    for (const Field& f : fields) {
        params.push_back(f);
        in_path.push_back(false);
    }
    return *this;
}

// Replaces the plain required string that add() made for a "{name}" segment with this fuller
// declaration, which stays required. A name with no such segment is appended as a new path entry.
Route& Route::path_param(Field f) {
    for (size_t i = 0; i < params.size(); ++i)
        if (in_path[i] && params[i].name == f.name) {
            f.is_required = true;
            params[i] = std::move(f);
            return *this;
        }
    f.is_required = true;
    params.push_back(std::move(f));
    in_path.push_back(true);
    return *this;
}

Route& Route::multipart(std::initializer_list<Field> fields) {
    form.assign(fields.begin(), fields.end());
    is_multipart = true;
    return *this;
}

// Every "{name}" segment becomes a required string parameter in path order. The returned reference
// is to the vector's last element, so it is usable only until the next add.
Route& Api::add(std::string method, std::string path, std::string group, Handler handler) {
    Route r;
    r.method = std::move(method);
    r.path = std::move(path);
    r.group = std::move(group);
    r.handler = std::move(handler);
    r.segments = split_path(r.path);
    for (const auto& s : r.segments)
        if (is_param_segment(s)) {
            Field f = str(s.substr(1, s.size() - 2));
            f.is_required = true;
            r.params.push_back(std::move(f));
            r.in_path.push_back(true);
        }
    routes_.push_back(std::move(r));
    return routes_.back();
}

// Tries routes in declaration order and returns the first whose method and segment count agree and
// whose literal segments are equal. HEAD looks for GET routes. Example: "/api/transactions/42"
// against "/api/transactions/{id}" captures ("id","42").
const Route* Api::match(const std::string& method, const std::string& path,
                        std::vector<std::pair<std::string, std::string>>& captured) const {
    const auto parts = split_path(path);
    const std::string wanted = method == "HEAD" ? "GET" : method;
    for (const Route& r : routes_) {
        if (r.method != wanted || r.segments.size() != parts.size()) continue;
        // Cleared for each candidate so a half-matched route leaves nothing behind.
        captured.clear();
        bool ok = true;
        for (size_t i = 0; i < parts.size() && ok; ++i) {
            if (is_param_segment(r.segments[i]))
                captured.emplace_back(r.segments[i].substr(1, r.segments[i].size() - 2), parts[i]);
            else
                ok = r.segments[i] == parts[i];
        }
        if (ok) return &r;
    }
    captured.clear();
    return nullptr;
}

// The rollback runs before the rethrow, and `throw;` passes on the original exception object
// unchanged.
Handler safe_route(Handler handler) {
    return [handler = std::move(handler)](const Call& call) -> Reply {
        try {
            return handler(call);
        } catch (...) {
            db::undo_unfinished_work();
            throw;
        }
    };
}

Handler Group::wrap(Handler h) { return safe_route(std::move(h)); }

// Collects every problem instead of stopping at the first, and validates the body even when
// parameters failed. An absent optional query field takes its default, which may be null.
std::vector<Problem> prepare_call(const Route& route, const httplib::Request& request,
                                  const std::vector<std::pair<std::string, std::string>>& captured,
                                  json& params, json& body) {
    std::vector<Problem> problems;
    params = json::object();
    for (size_t i = 0; i < route.params.size(); ++i) {
        const Field& f = route.params[i];
        if (route.in_path[i]) {
            for (const auto& [name, text] : captured)
                if (name == f.name)
                    params[f.name] = value_from_text(f, f.type, text, json::array({"path", f.name}), problems);
            continue;
        }
        const json loc = json::array({"query", f.name});
        const size_t count = request.get_param_value_count(f.name);
        if (count == 0) {
            if (f.is_required) problems.push_back({loc, "Field required", "missing"});
            else params[f.name] = f.default_value;
        } else if (f.type == Type::Array) {
            json values = json::array();
            for (size_t k = 0; k < count; ++k)
                values.push_back(value_from_text(f, f.items, request.get_param_value(f.name, k),
                                                 json::array({"query", f.name, k}), problems));
            params[f.name] = values;
        } else {
            params[f.name] = value_from_text(f, f.type, request.get_param_value(f.name), loc, problems);
        }
    }
    body = validate_body(route, request.body, request.files, problems);
    return problems;
}

// Keeps the problems in the order they were found.
json problems_json(const std::vector<Problem>& problems) {
    json list = json::array();
    for (const auto& p : problems) list.push_back({{"loc", p.loc}, {"msg", p.msg}, {"type", p.type}});
    return list;
}

}  // namespace http
