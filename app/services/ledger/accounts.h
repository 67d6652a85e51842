// Public header of services/ledger/, included by the routers.
// The accounts money is held in, as the person manages them: adding (with its checks on
// name and kind), editing, deleting (refused while entries point at it) and reading one.
// Exports free functions in namespace accounts; each commits its own work on the calling
// thread's connection. Connector accounts are made by ledger::ensure_account instead.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "support/json.h"

namespace accounts {

// The kinds a person can give an account.
inline constexpr const char* ACCOUNT_KINDS[] = {"bank", "card", "cash", "other",
                                                "paypal", "square", "stripe", "savings"};

struct NewAccount {
    std::string name;
    std::optional<std::string> kind;  // empty or absent: "bank"
    int64_t opening_balance_cents = 0;
    std::optional<std::string> opening_date;
    bool is_tax_reserve = false;
    std::optional<std::string> notes;
};

// The account row; null when there is none.
json get(int64_t id);
// Adds an account; refuses a short or taken name and an unknown kind. Returns the row.
json add(const NewAccount& account);
// Changes the fields present (name, kind, opening_balance_cents, opening_date,
// is_tax_reserve, is_active, notes); NotFound when there is no such account.
json edit(int64_t id, const json& fields);
// Deletes an account that no entry points at; returns its id.
int64_t remove(int64_t id);

}  // namespace accounts
