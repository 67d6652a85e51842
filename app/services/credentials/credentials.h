// Public header of services/credentials/, included by the routers.
// The keys for outside services, kept in the .env file of the state folder and never in
// the books. Exports the table of services and their keys, the status the screen shows
// (whether each key is set and a masked hint, never the key), and save/clear, which
// rewrite the file and make the running program use the new values at once.
// Reads are safe from any thread; save and clear take one lock, so two never interleave.
#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/json.h"

namespace credentials {

struct KeyField {
    std::string env;    // the environment name, e.g. "STRIPE_API_KEY_2"
    std::string label;
    bool extra = false;  // an additional Stripe account, not needed for "configured"
};

struct Service {
    std::string key;
    std::string name;
    std::string blurb;  // "{tax}" stands for the business's name for its sales tax
    std::string where;
    std::string cost;
    std::string warning;    // "" when none
    bool optional = false;
    bool advanced = false;
    std::string add_label;  // "" when none
    std::vector<KeyField> fields;
};

// Every service, in the order the screen shows them.
const std::vector<Service>& services();

// The environment names of every key this store writes or blanks, in table order.
std::vector<std::string> known_names();
bool is_known(std::string_view name);

// The value the running program is using for a known key ("" when not set or unknown).
std::string current_value(std::string_view name);

// Empty for "", one bullet per character up to 8 characters, else 8 bullets and the last 4.
std::string masked_hint(std::string_view value);

// {services, env_path, env_exists}; each field carries `set` and `hint`, never its value.
json status();

// Writes the known, non-empty values (trimmed) in request order; returns the names written.
// Throws BadValue when a value holds a line break; nothing is written then.
std::vector<std::string> save(const std::vector<std::pair<std::string, std::string>>& values);

// Blanks the lines of the known names given; returns the names blanked.
std::vector<std::string> clear(const std::vector<std::string>& names);

// The file text with every NAME= line replaced by NAME=value, or the line appended.
// Returns false (text unchanged) when `append` is false and there is no such line.
bool set_line(std::string& text, std::string_view name, std::string_view value, bool append = true);

}  // namespace credentials
