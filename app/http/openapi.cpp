// The machine-readable description of every declared route, built from the route
// declarations themselves (OpenAPI 3.0 shape).
#include <set>

#include "http/api.h"
#include "support/text.h"

namespace http {
namespace {

// File maps to "string" (field_schema adds the binary format); Any gives empty text, which callers
// check for and do not write.
const char* type_name(Type t) {
    switch (t) {
        case Type::String: return "string";
        case Type::Integer: return "integer";
        case Type::Number: return "number";
        case Type::Boolean: return "boolean";
        case Type::Array: return "array";
        case Type::Object: return "object";
        case Type::File: return "string";
        case Type::Any: return "";
    }
    return "";
}

// Named models are referenced rather than inlined; their schemas are built in Api::openapi from
// the collected map.
json model_ref(const Model& m) { return {{"$ref", "#/components/schemas/" + m.name}}; }

json field_schema(const Field& f, std::map<std::string, const Model*>& models);

// Records a model by name, then walks its fields so that nested models are recorded too. A name
// already present stops the walk, which also ends recursion through models that refer to
// themselves; of two models sharing a name, the first is kept.
void note_model(const Model* m, std::map<std::string, const Model*>& models) {
    if (!m || models.count(m->name)) return;
    models[m->name] = m;
    for (const Field& f : m->fields) {
        std::map<std::string, const Model*>& same = models;
        field_schema(f, same);
    }
}

json field_schema(const Field& f, std::map<std::string, const Model*>& models) {
    json s = json::object();
    if (f.type == Type::Object && f.model) {
        note_model(f.model, models);
        s = model_ref(*f.model);
    } else if (f.type == Type::Array) {
        s["type"] = "array";
        if (f.model) {
            note_model(f.model, models);
            s["items"] = model_ref(*f.model);
        } else if (f.items != Type::Any) {
            s["items"] = {{"type", type_name(f.items)}};
        } else {
            s["items"] = json::object();
        }
        // On arrays the length limits count items; on other types they are string lengths.
        if (f.min_length) s["minItems"] = *f.min_length;
        if (f.max_length) s["maxItems"] = *f.max_length;
    } else {
        if (f.type != Type::Any) s["type"] = type_name(f.type);
        if (f.type == Type::File) s["format"] = "binary";
        if (f.min_length) s["minLength"] = *f.min_length;
        if (f.max_length) s["maxLength"] = *f.max_length;
    }
    if (f.minimum) s["minimum"] = *f.minimum;
    if (f.maximum) s["maximum"] = *f.maximum;
    // An exclusive minimum overwrites any plain minimum, using the 3.0 form in which
    // exclusiveMinimum is a flag on minimum.
    if (f.exclusive_minimum) {
        s["minimum"] = *f.exclusive_minimum;
        s["exclusiveMinimum"] = true;
    }
    if (!f.choices.empty()) s["enum"] = f.choices;
    if (!f.default_value.is_null()) s["default"] = f.default_value;
    // A field is marked nullable when declared so, or when it is optional and has no default.
    if (f.is_nullable || (!f.is_required && f.default_value.is_null())) s["nullable"] = true;
    if (!f.description.empty()) s["description"] = f.description;
    return s;
}

json object_schema(const std::vector<Field>& fields, std::map<std::string, const Model*>& models) {
    json props = json::object();
    // The required list is written only when a field needs it; the specification does not allow an
    // empty one.
    json required = json::array();
    for (const Field& f : fields) {
        props[f.name] = field_schema(f, models);
        if (f.is_required) required.push_back(f.name);
    }
    json s = {{"type", "object"}, {"properties", props}};
    if (!required.empty()) s["required"] = required;
    return s;
}

using text::lower;

json operation(const Route& r, std::map<std::string, const Model*>& models) {
    json op = json::object();
    op["summary"] = r.summary_text.empty() ? r.method + " " + r.path : r.summary_text;
    op["tags"] = json::array({r.group});
    // The lower-cased method is joined to the raw path: GET /api/items gives "get/api/items".
    op["operationId"] = lower(r.method) + r.path;
    json params = json::array();
    for (size_t i = 0; i < r.params.size(); ++i) {
        const Field& f = r.params[i];
        json p = {{"name", f.name},
                  {"in", r.in_path[i] ? "path" : "query"},
                  {"required", r.in_path[i] || f.is_required},
                  {"schema", field_schema(f, models)}};
        if (!f.description.empty()) p["description"] = f.description;
        params.push_back(p);
    }
    if (!params.empty()) op["parameters"] = params;
    if (r.body_model) {
        note_model(r.body_model, models);
        op["requestBody"] = {{"required", true},
                             {"content", {{"application/json", {{"schema", model_ref(*r.body_model)}}}}}};
    } else if (r.is_multipart) {
        op["requestBody"] = {{"required", true},
                             {"content", {{"multipart/form-data", {{"schema", object_schema(r.form, models)}}}}}};
    }
    json responses = {{"200", {{"description", "Successful reply"}}}};
    // 422 is listed only when there is something to validate.
    if (!r.params.empty() || r.body_model || r.is_multipart)
        responses["422"] = {{"description", "The request did not validate: detail lists each failure"}};
    // Matches the body-type check in replies: every route except multipart and GET routes is
    // described as refusing non-JSON bodies.
    if (!r.is_multipart && r.method != "GET")
        responses["415"] = {{"description", "A body of any type but application/json is refused"}};
    op["responses"] = responses;
    return op;
}

}  // namespace

json Api::openapi(const std::string& title, const std::string& version) const {
    std::map<std::string, const Model*> models;
    json paths = json::object();
    // A later route with the same path and method replaces the earlier one's entry.
    for (const Route& r : routes_) paths[r.path][lower(r.method)] = operation(r, models);
    json schemas = json::object();
    // Models may refer to further models; keep expanding until nothing new appears.
    std::set<std::string> done;
    // object_schema can add models while it runs. Each pass therefore iterates over a copy, and
    // the loop repeats until every recorded name has a schema.
    while (done.size() < models.size()) {
        auto snapshot = models;
        for (const auto& [name, model] : snapshot) {
            if (done.count(name)) continue;
            schemas[name] = object_schema(model->fields, models);
            done.insert(name);
        }
    }
    return {{"openapi", "3.0.3"},
            {"info", {{"title", title}, {"version", version}}},
            {"paths", paths},
            {"components", {{"schemas", schemas}}}};
}

}  // namespace http
