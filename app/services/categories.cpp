// Category lookups for pickers.
#include "services/categories.h"

#include "db/db.h"

namespace categories {

json all(bool active_only) {
    // The sort column comes first, so name only breaks ties among categories that share a sort
    // value.
    return db::query(active_only ? "SELECT * FROM categories WHERE is_active = 1 ORDER BY sort, name"
                                 : "SELECT * FROM categories ORDER BY sort, name");
}

}  // namespace categories
