// Keys for outside services (data group): which are set, saving new ones and blanking
// old ones. Replies carry only whether each key is set and a masked hint, never a key.
#include <httplib.h>

#include "http/api.h"
#include "services/credentials/credentials.h"

namespace routers {
namespace {

// Any object: its keys are environment names, kept in the order they were sent.
http::Field values_field() {
    http::Field f = http::any("values");
    f.type = http::Type::Object;
    return f.required().doc("Environment name to key, e.g. {\"BRICKOWL_API_KEY\": \"...\"}");
}

const http::Model CredentialsIn{"CredentialsIn", {values_field()}};
const http::Model CredentialsClearIn{
    "CredentialsClearIn", {http::list("names", http::Type::String).required().doc("Environment names to blank")}};

// The status object's fields after `head` (saved/count or cleared).
json with_status(json head) {
    json status = credentials::status();
    for (auto& [key, value] : status.items()) head[key] = std::move(value);
    return head;
}

http::Reply save(const http::Call& c) {
    std::vector<http::Problem> problems;
    std::vector<std::pair<std::string, std::string>> values;
    for (const auto& [name, value] : c.body.at("values").items()) {
        if (value.is_string()) values.emplace_back(name, value.get<std::string>());
        else if (!value.is_null())
            problems.push_back({json::array({"body", "values", name}), "Input should be a valid string", "string_type"});
    }
    if (!problems.empty()) return http::Reply::with_status(422, {{"detail", http::problems_json(problems)}});
    const std::vector<std::string> saved = credentials::save(values);
    return with_status({{"saved", saved}, {"count", saved.size()}});
}

http::Reply clear(const http::Call& c) {
    std::vector<std::string> names;
    for (const auto& name : c.body.at("names")) names.push_back(name.get<std::string>());
    return with_status({{"cleared", credentials::clear(names)}});
}

}  // namespace

void credentials_routes(http::Group& g) {
    g.get("/api/credentials", [](const http::Call&) { return http::Reply(credentials::status()); })
        .summary("Which keys are set, each with a masked hint; never a key itself");
    g.put("/api/credentials", save)
        .body(CredentialsIn)
        .summary("Writes the keys given, in order, to the .env file; empty values and unknown names are skipped");
    g.post("/api/credentials/clear", clear)
        .body(CredentialsClearIn)
        .summary("Blanks the named keys in the .env file and removes its backup copy");
}

}  // namespace routers
