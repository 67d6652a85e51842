// Route declarations: each route is declared once, with its method, path, typed path and
// query parameters and its body model; that one declaration drives request validation
// (422 with one item per failure) and the OpenAPI description. Handlers receive a Call
// with the validated values and return a Reply. Declaring happens at start-up on one
// thread; matching and calling are read-only and safe from any thread.
#pragma once
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/json.h"

namespace httplib {
struct Request;
struct MultipartFormData;
}  // namespace httplib

namespace http {

enum class Type { String, Integer, Number, Boolean, Array, Object, Any, File };

struct Model;

// One field of a body model, or one path, query or form parameter.
struct Field {
    std::string name;
    Type type = Type::String;
    bool is_required = false;
    bool is_nullable = false;
    json default_value;  // filled in when absent (null: the field is left out)
    std::optional<double> minimum, maximum, exclusive_minimum;
    std::optional<size_t> min_length, max_length;  // text length, or list size
    std::vector<std::string> choices;               // allowed texts
    Type items = Type::Any;                          // element type of a list
    const Model* model = nullptr;                    // an object, or the elements of a list
    std::string description;

    Field& required() { is_required = true; return *this; }
    Field& nullable() { is_nullable = true; return *this; }
    Field& def(json v) { default_value = std::move(v); return *this; }
    Field& ge(double v) { minimum = v; return *this; }
    Field& gt(double v) { exclusive_minimum = v; return *this; }
    Field& le(double v) { maximum = v; return *this; }
    Field& len(size_t lo, size_t hi) { min_length = lo; max_length = hi; return *this; }
    Field& max_len(size_t hi) { max_length = hi; return *this; }
    Field& one_of(std::vector<std::string> v) { choices = std::move(v); return *this; }
    Field& doc(std::string d) { description = std::move(d); return *this; }
};

Field str(std::string name);
Field integer(std::string name);
Field number(std::string name);
Field boolean(std::string name);
Field list(std::string name, Type items);
Field list_of(std::string name, const Model& element);
Field object(std::string name, const Model& model);
Field any(std::string name);
Field file(std::string name);

// A named body model. Unknown keys are ignored unless `strict`.
struct Model {
    std::string name;
    std::vector<Field> fields;
    bool strict = false;
};

// One validation failure, as reported in a 422 reply.
struct Problem {
    json loc;
    std::string msg;
    std::string type;
};

// Checks `value` against `model`, filling defaults; appends a Problem for each failure.
json validate_model(const Model& model, const json& value, const json& loc,
                    std::vector<Problem>& problems);

// Text from a path, a query string or a form field read as `type` (the field's own type, or
// the element type of a list) and checked against the field; null after a failure.
json value_from_text(const Field& field, Type type, const std::string& raw, const json& loc,
                     std::vector<Problem>& problems);

// What a handler is given: the validated parameters and body.
struct Call {
    const httplib::Request& request;
    json params;  // path and query parameters, typed, defaults filled
    json body;    // the validated body, or null when the route takes none

    const json& param(const std::string& name) const;
    // The validated body fields that the request actually named (absent ones do not change).
    json sent() const;
    int64_t id(const std::string& name = "id") const;
    const httplib::MultipartFormData* upload(const std::string& name) const;
    std::string header(const std::string& name) const;
};

// What a handler returns: JSON (the usual case) or a file's bytes.
struct Reply {
    int status = 200;
    json body;
    std::string content;       // used instead of `body` when content_type is set
    std::string content_type;
    std::vector<std::pair<std::string, std::string>> headers;

    Reply() = default;
    Reply(json value) : body(std::move(value)) {}  // NOLINT: replies are usually JSON
    static Reply with_status(int status, json value);
    static Reply file(std::string bytes, std::string content_type, const std::string& download_name = "");
};

using Handler = std::function<Reply(const Call&)>;

struct Route {
    std::string method;  // GET, POST, PUT, PATCH, DELETE
    std::string path;    // "/api/transactions/{id}"
    std::string group;   // core, ledger, data, advice, workflow, system
    std::string summary_text;
    std::vector<Field> params;  // path and query parameters
    std::vector<bool> in_path;  // parallel to params
    const Model* body_model = nullptr;
    std::vector<Field> form;    // multipart form fields (files and texts)
    bool is_multipart = false;
    Handler handler;
    std::vector<std::string> segments;  // split path; "{name}" marks a parameter

    Route& summary(std::string s) { summary_text = std::move(s); return *this; }
    Route& query(std::initializer_list<Field> fields);
    Route& path_param(Field f);
    Route& body(const Model& model) { body_model = &model; return *this; }
    Route& multipart(std::initializer_list<Field> fields);
};

// Every declared route, in declaration order (an earlier route wins).
class Api {
public:
    Route& add(std::string method, std::string path, std::string group, Handler handler);
    // The route for a method and path, with its path parameters as text; null when none.
    const Route* match(const std::string& method, const std::string& path,
                       std::vector<std::pair<std::string, std::string>>& captured) const;
    json openapi(const std::string& title, const std::string& version) const;
    const std::vector<Route>& routes() const { return routes_; }

private:
    std::vector<Route> routes_;
};

// Declares routes of one route group; every handler is wrapped by safe_route.
class Group {
public:
    Group(Api& api, std::string name) : api_(api), name_(std::move(name)) {}
    Route& get(std::string path, Handler h) { return api_.add("GET", std::move(path), name_, wrap(std::move(h))); }
    Route& post(std::string path, Handler h) { return api_.add("POST", std::move(path), name_, wrap(std::move(h))); }
    Route& put(std::string path, Handler h) { return api_.add("PUT", std::move(path), name_, wrap(std::move(h))); }
    Route& patch(std::string path, Handler h) { return api_.add("PATCH", std::move(path), name_, wrap(std::move(h))); }
    Route& del(std::string path, Handler h) { return api_.add("DELETE", std::move(path), name_, wrap(std::move(h))); }

private:
    static Handler wrap(Handler h);
    Api& api_;
    std::string name_;
};

// Calls the handler; when it fails in any way, rolls back this thread's unfinished
// database work and lets the same failure travel on.
Handler safe_route(Handler handler);

// The validated body of a request for `route`: its JSON text checked against the body model,
// or the parts of a multipart form against the form fields, defaults filled. Null when the
// route takes no body. Appends a Problem for each failure.
json validate_body(const Route& route, const std::string& text,
                   const std::multimap<std::string, httplib::MultipartFormData>& parts,
                   std::vector<Problem>& problems);

// Builds the typed parameters and the validated body of a request for a route.
// Returns the problems found (empty when the request is valid).
std::vector<Problem> prepare_call(const Route& route, const httplib::Request& request,
                                  const std::vector<std::pair<std::string, std::string>>& captured,
                                  json& params, json& body);

json problems_json(const std::vector<Problem>& problems);

// The whole numbers of a validated list of integers.
std::vector<int64_t> int_list(const json& list);

}  // namespace http
