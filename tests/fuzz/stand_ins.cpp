// Stand-ins for the database calls of the code under fuzzing: no books are open, so every
// setting reads as its fallback (the defaults a fresh set of books has).
#include "db/db.h"

namespace db {

json setting(std::string_view, const json& fallback) { return fallback; }

}  // namespace db
