// The seeded chart of accounts, accounts, rules and default settings.
#include "services/ledger/seed_data.h"

#include <iterator>

namespace seed {
namespace {

// The 34 main categories, one row per code, in CategorySeed field order: code, name, kind, tax
// treatment, GST treatment, business-use percentage, sort, starting report group, colour and
// notes. Business kinds carry 100 percent use, except EXP-STORAGE at 50. The private kinds
// (drawings, contribution, transfer) carry 0. The report group here is only the starting one:
// GROUP_ROWS names a group for every code, often a different one. For example, EXP-FEES starts in
// "Commissions and fees" and GROUP_ROWS gives it "Commissions and merchant fees".
constexpr CategorySeed CATEGORY_ROWS[] = {
    {"INC-BL", "BrickLink Sales", "income", "revenue", "standard", 100, 10, "Business income", "blue", nullptr},
    {"INC-BO", "Brick Owl Sales", "income", "revenue", "standard", 100, 11, "Business income", "cyan", nullptr},
    {"INC-EB", "eBay Sales", "income", "revenue", "standard", 100, 12, "Business income", "green", nullptr},
    {"INC-MKT", "Marketplace Sales", "income", "revenue", "standard", 100, 13, "Business income", "muted", nullptr},
    {"INC-MARKETS", "Market Stalls", "income", "revenue", "standard", 100, 14, "Business income", "orange", nullptr},
    {"INC-WEB", "Website Sales", "income", "revenue", "standard", 100, 15, "Business income", "pink", nullptr},
    {"INC-STORE", "Storefront Sales", "income", "revenue", "standard", 100, 16, "Business income", "red", nullptr},
    {"INC-SHIP", "Postage Charged to Buyers", "income", "revenue", "standard", 100, 17, "Business income", "cyan",
     "Shipping the buyer paid. It IS assessable income - the postage you then pay the carrier is the matching cost."},
    {"INC-OTHER", "Other Income", "income", "revenue", "standard", 100, 18, "Business income", "muted", nullptr},
    {"INC-REFUND", "Refunds to Customers", "income", "revenue", "standard", 100, 19, "Less: refunds", "muted",
     "Recorded as NEGATIVE income, which is what it is. Do not put it in expenses."},
    {"COGS-INV", "Inventory Purchases", "cogs", "cogs", "standard", 100, 30, "Cost of sales", "red",
     "Stock purchased for resale. Adjusted at year end by the closing stock figure."},
    {"COGS-FREIGHT", "Freight Inwards", "cogs", "cogs", "standard", 100, 31, "Cost of sales", "red",
     "Postage you paid to GET stock in. Part of cost of sales."},
    {"EXP-POSTAGE", "Postage & Shipping", "expense", "deductible", "standard", 100, 50, "Freight and postage", "orange", nullptr},
    {"EXP-FEES", "Marketplace & Service Fees", "expense", "deductible", "standard", 100, 51, "Commissions and fees", "violet", nullptr},
    {"EXP-PAYFEES", "Payment Processing Fees", "expense", "deductible", "standard", 100, 52, "Bank and merchant fees", "violet", nullptr},
    {"EXP-SUBS", "Subscriptions & Software", "expense", "deductible", "standard", 100, 53, "Subscriptions", "green", nullptr},
    {"EXP-ADMIN", "Admin & Professional", "expense", "deductible", "standard", 100, 54, "Administration", "blue", nullptr},
    {"EXP-BILLS", "Bills & Utilities", "expense", "deductible", "standard", 100, 55, "Utilities", "cyan", nullptr},
    {"EXP-STORAGE", "Storage Unit", "expense", "deductible", "standard", 50, 56, "Rent and storage", "cyan",
     "Defaults to 50% business use, matching how it has been recorded."},
    {"EXP-PRINT", "Printing & Stationery", "expense", "deductible", "standard", 100, 57, "Printing and stationery", "pink", nullptr},
    {"EXP-REPAIRS", "Repairs & Maintenance", "expense", "deductible", "standard", 100, 58, "Repairs and maintenance", "muted", nullptr},
    {"EXP-EQUIP", "Low-Value Equipment", "expense", "deductible", "standard", 100, 59, "Equipment", "green", nullptr},
    {"EXP-MVEH", "Motor Vehicle", "expense", "deductible", "standard", 100, 60, "Motor vehicle", "orange", nullptr},
    {"EXP-HOME", "Home Office", "expense", "deductible", "standard", 100, 61, "Home office", "blue", nullptr},
    {"EXP-INS", "Insurance", "expense", "deductible", "standard", 100, 62, "Insurance", "cyan", nullptr},
    {"EXP-BANK", "Bank Charges & Interest", "expense", "deductible", "input_taxed", 100, 63, "Bank fees", "violet", nullptr},
    {"EXP-TRAVEL", "Travel & Parking", "expense", "deductible", "standard", 100, 64, "Travel", "pink", nullptr},
    {"EXP-EDU", "Education & Training", "expense", "deductible", "standard", 100, 65, "Education and training", "green", nullptr},
    {"EXP-OTHER", "Other Expenses", "expense", "deductible", "standard", 100, 69, "Sundry expenses", "muted", nullptr},
    {"AST-EQUIP", "Equipment (Capital)", "asset", "capital", "standard", 100, 80, "Depreciating asset", "green",
     "Equipment worth keeping rather than writing off in one go - shelving, a printer, a camera. It is reported "
     "separately from the profit rather than inside it, because how capital is treated is a question for whoever "
     "prepares your return. This program does not depreciate anything or keep an asset register."},
    {"DRW-PERSONAL", "Personal spending", "drawings", "private", "no_gst", 0, 90, "Personal spending", "muted",
     "Money you took out of the business or spent on yourself. This is not a business cost and cannot be claimed. "
     "Tracked so the bank balance reconciles, then excluded from the P&L."},
    {"CON-OWNER", "Owner Contribution", "contribution", "private", "no_gst", 0, 91, "Capital introduced", "muted", nullptr},
    {"TRF-INTERNAL", "Transfer Between Accounts", "transfer", "private", "no_gst", 0, 95, "Transfer", "muted",
     "Excluded from the P&L entirely."},
    {"TAX-PAYMENT", "Tax payments", "transfer", "non_deductible", "no_gst", 0, 96, "Tax paid", "muted",
     "Money paid to the tax office. Not a business cost - it is what is left after one."},
};

// The 37 detailed categories, each under its own code, such as COGS-LEGO beside COGS-INV.
// GROUP_ROWS holds none of these codes, so the group written here is the only one they get. It is
// spelled to match the forced group of the related main category: the EXP-FEE-* rows use
// "Commissions and merchant fees", as EXP-FEES and EXP-PAYFEES do in GROUP_ROWS. COGS-PERSONAL is
// the only cost-of-sales row marked no_gst. EXP-UTIL-NET, EXP-UTIL-POWER and EXP-EQ-SECURITY start
// at 50 percent use.
constexpr CategorySeed DETAILED_ROWS[] = {
    {"COGS-LEGO", "LEGO® Retail Purchases", "cogs", "cogs", "standard", 100, 32, "Cost of sales", "red", nullptr},
    {"COGS-RETAIL", "Retail Store Stock", "cogs", "cogs", "standard", 100, 33, "Cost of sales", "red", nullptr},
    {"COGS-BULK", "Bulk Buys & Auctions", "cogs", "cogs", "standard", 100, 34, "Cost of sales", "red", nullptr},
    {"COGS-SECOND", "Second-Hand & Marketplace Stock", "cogs", "cogs", "standard", 100, 35, "Cost of sales", "red", nullptr},
    {"COGS-BL", "BrickLink Purchases", "cogs", "cogs", "standard", 100, 36, "Cost of sales", "blue", nullptr},
    {"COGS-BO", "Brick Owl Purchases", "cogs", "cogs", "standard", 100, 37, "Cost of sales", "cyan", nullptr},
    {"COGS-EBAY", "eBay Purchases", "cogs", "cogs", "standard", 100, 38, "Cost of sales", "green", nullptr},
    {"COGS-PAB", "Pick A Brick & Parts", "cogs", "cogs", "standard", 100, 39, "Cost of sales", "red", nullptr},
    {"COGS-PERSONAL", "Personal Collection Moved to Stock", "cogs", "cogs", "no_gst", 100, 40, "Cost of sales", "pink",
     "Sets you already owned personally that you have decided to sell. See the note on the Tools screen - there "
     "are tax consequences to converting private items to stock, and no tax can be reclaimed on something you "
     "purchased as a private buyer."},
    {"EXP-POST-AP", "Postage", "expense", "deductible", "standard", 100, 51, "Freight and postage", "orange", nullptr},
    {"EXP-POST-SEND", "Couriers", "expense", "deductible", "standard", 100, 52, "Freight and postage", "orange", nullptr},
    {"EXP-POST-PACK", "Packaging and Satchels", "expense", "deductible", "standard", 100, 53, "Freight and postage", "orange", nullptr},
    {"EXP-FEE-BL", "BrickLink Fees", "expense", "deductible", "standard", 100, 55, "Commissions and merchant fees", "blue", nullptr},
    {"EXP-FEE-BO", "Brick Owl Fees", "expense", "deductible", "standard", 100, 56, "Commissions and merchant fees", "cyan", nullptr},
    {"EXP-FEE-EBAY", "eBay Fees", "expense", "deductible", "standard", 100, 57, "Commissions and merchant fees", "green", nullptr},
    {"EXP-FEE-STRIPE", "Stripe Fees", "expense", "deductible", "standard", 100, 58, "Commissions and merchant fees", "violet", nullptr},
    {"EXP-FEE-PAYPAL", "PayPal Fees", "expense", "deductible", "standard", 100, 59, "Commissions and merchant fees", "violet", nullptr},
    {"EXP-FEE-PLATFORM", "Store Platform Fees", "expense", "deductible", "standard", 100, 60, "Commissions and merchant fees", "pink", nullptr},
    {"EXP-SUB-AI", "AI Subscriptions", "expense", "deductible", "standard", 100, 62, "Subscriptions and software", "green", nullptr},
    {"EXP-SUB-DATA", "LEGO® Data Services", "expense", "deductible", "standard", 100, 63, "Subscriptions and software", "cyan", nullptr},
    {"EXP-SUB-CLOUD", "Cloud Storage & Office Software", "expense", "deductible", "standard", 100, 64, "Subscriptions and software", "blue", nullptr},
    {"EXP-SUB-CREATOR", "Patreon & Creator Support", "expense", "deductible", "standard", 100, 65, "Subscriptions and software", "pink", nullptr},
    {"EXP-ADM-REG", "ASIC & Business Registration", "expense", "deductible", "no_gst", 100, 67, "Administration", "blue", nullptr},
    {"EXP-ADM-ACCT", "Accounting & Tax Agent", "expense", "deductible", "standard", 100, 68, "Administration", "blue", nullptr},
    {"EXP-ADM-WEB", "Website, Domains & Hosting", "expense", "deductible", "standard", 100, 69, "Administration", "cyan", nullptr},
    {"EXP-UTIL-NET", "Internet & Phone", "expense", "deductible", "standard", 50, 71, "Occupancy and utilities", "cyan",
     "Defaults to 50% business use - change it to match how much you actually use for the business."},
    {"EXP-UTIL-POWER", "Electricity & Gas", "expense", "deductible", "standard", 50, 72, "Occupancy and utilities", "orange", nullptr},
    {"EXP-PRINT-INK", "Printer Ink & Toner", "expense", "deductible", "standard", 100, 74, "Printing and stationery", "pink", nullptr},
    {"EXP-PRINT-LABEL", "Labels & Thermal Rolls", "expense", "deductible", "standard", 100, 75, "Printing and stationery", "pink", nullptr},
    {"EXP-PRINT-MKTG", "Business Cards & Marketing Print", "expense", "deductible", "standard", 100, 76, "Printing and stationery", "pink", nullptr},
    {"EXP-STAT-SUPP", "Stationery & Office Supplies", "expense", "deductible", "standard", 100, 77, "Printing and stationery", "muted", nullptr},
    {"EXP-EQ-STORAGE", "Storage Bins, Shelving & Crates", "expense", "deductible", "standard", 100, 79, "Tools and equipment", "green", nullptr},
    {"EXP-EQ-TOOLS", "Sorting Gear & Tools", "expense", "deductible", "standard", 100, 80, "Tools and equipment", "green", nullptr},
    {"EXP-EQ-TECH", "Computer & Tech (Under Threshold)", "expense", "deductible", "standard", 100, 81, "Tools and equipment", "blue", nullptr},
    {"EXP-EQ-SECURITY", "Security & Cameras", "expense", "deductible", "standard", 50, 82, "Tools and equipment", "red", nullptr},
    {"EXP-EVENTS", "Events, Shows & Stalls", "expense", "deductible", "standard", 100, 84, "Other expenses", "orange", nullptr},
    {"EXP-GIFTS", "Gifts & Giveaways", "expense", "deductible", "standard", 100, 85, "Other expenses", "pink", nullptr},
};

// The report group each main category is held to, with one row per CATEGORY_ROWS code in a
// different order. Several differ from the starting group. INC-REFUND starts in "Less: refunds"
// and is held to "Business income". EXP-BILLS goes from "Utilities" to "Occupancy and utilities",
// the group the EXP-UTIL-* detailed rows start in. Since run() puts forced facts back at every
// start, editing a group here moves existing books to the new group.
constexpr GroupSeed GROUP_ROWS[] = {
    {"INC-BL", "Business income"},
    {"INC-BO", "Business income"},
    {"INC-EB", "Business income"},
    {"INC-MKT", "Business income"},
    {"INC-MARKETS", "Business income"},
    {"INC-WEB", "Business income"},
    {"INC-STORE", "Business income"},
    {"INC-SHIP", "Business income"},
    {"INC-OTHER", "Business income"},
    {"INC-REFUND", "Business income"},
    {"COGS-INV", "Cost of sales"},
    {"COGS-FREIGHT", "Cost of sales"},
    {"EXP-POSTAGE", "Freight and postage"},
    {"EXP-FEES", "Commissions and merchant fees"},
    {"EXP-PAYFEES", "Commissions and merchant fees"},
    {"EXP-SUBS", "Subscriptions and software"},
    {"EXP-ADMIN", "Administration"},
    {"EXP-BILLS", "Occupancy and utilities"},
    {"EXP-STORAGE", "Occupancy and utilities"},
    {"EXP-HOME", "Occupancy and utilities"},
    {"EXP-PRINT", "Printing and stationery"},
    {"EXP-REPAIRS", "Repairs and maintenance"},
    {"EXP-EQUIP", "Tools and equipment"},
    {"EXP-MVEH", "Motor vehicle and travel"},
    {"EXP-TRAVEL", "Motor vehicle and travel"},
    {"EXP-INS", "Insurance"},
    {"EXP-BANK", "Bank charges"},
    {"EXP-EDU", "Education and training"},
    {"EXP-OTHER", "Other expenses"},
    {"AST-EQUIP", "Depreciating assets"},
    {"DRW-PERSONAL", "Personal spending"},
    {"CON-OWNER", "Capital introduced"},
    {"TRF-INTERNAL", "Transfers"},
    {"TAX-PAYMENT", "Transfers"},
};

// Category codes that carry the contra mark. The only one is INC-REFUND, whose notes say it is
// recorded as negative income. This is why GROUP_ROWS keeps it in "Business income" rather than
// anywhere among the expenses.
constexpr const char* CONTRA_ROWS[] = {"INC-REFUND"};

// A group keyed by category kind rather than by code. It has rows for six of the seven kinds used
// in CATEGORY_ROWS; "expense" has none, and the header's OTHER_KIND_GROUP, "Other expenses",
// stands beside this table. TAX-PAYMENT is kind "transfer", so its fallback "Transfers" agrees
// with its forced group in GROUP_ROWS.
constexpr GroupSeed FALLBACK_ROWS[] = {
    {"income", "Business income"},         {"cogs", "Cost of sales"},
    {"asset", "Depreciating assets"},      {"drawings", "Personal spending"},
    {"contribution", "Capital introduced"}, {"transfer", "Transfers"},
};

// Starting accounts as name, kind, tax-reserve flag, sort and notes. Only "Tax savings" has the
// flag set to 1. The sort values 10, 20, 30 and 50 keep the accounts in the order listed here.
constexpr AccountSeed ACCOUNT_ROWS[] = {
    {"Business bank account", "bank", 0, 10,
     "Your main trading account - where sales land and bills go out."},
    {"Tax savings", "savings", 1, 20,
     "Somewhere to park money set aside for tax so you cannot spend it by accident."},
    {"PayPal", "paypal", 0, 30, nullptr},
    {"Cash", "cash", 0, 50, "Markets, fairs and anything paid in cash."},
};

// Main categorising rules, every target being a CATEGORY_ROWS code. Per RuleSeed, each pattern is
// matched by "contains" against any field, so a short pattern reaches into longer text: "bookkeep"
// matches "bookkeeping". A business-use value of 50 is set only on the two storage-unit rules,
// repeating EXP-STORAGE's own 50. The EXP-BANK rules repeat the category's input_taxed. Several
// patterns recur in DETAIL_RULE_ROWS with a smaller number: "stripe" is 10 here and 4 there, and
// "post office" is 20 here and 5 there.
constexpr RuleSeed RULE_ROWS[] = {
    {"EXP-PAYFEES", "stripe", 10}, {"EXP-PAYFEES", "paypal fee", 10},

    {"EXP-FEES", "bricklink fee", 10}, {"EXP-FEES", "brickowl fee", 10},
    {"EXP-FEES", "brick owl fee", 10}, {"EXP-FEES", "ebay fee", 10},
    {"EXP-FEES", "etsy fee", 10},      {"EXP-FEES", "selling fee", 15},
    {"EXP-FEES", "commission", 30},

    {"EXP-POSTAGE", "postage", 20},     {"EXP-POSTAGE", "shipping", 25},
    {"EXP-POSTAGE", "courier", 25},     {"EXP-POSTAGE", "post office", 20},
    {"EXP-POSTAGE", "stamps", 20},      {"EXP-POSTAGE", "satchel", 25},
    {"EXP-POSTAGE", "bubble wrap", 25}, {"EXP-POSTAGE", "packaging", 25},
    {"EXP-POSTAGE", "mailer", 30},

    {"EXP-PRINT", "printer ink", 25}, {"EXP-PRINT", "toner", 25}, {"EXP-PRINT", "labels", 30},
    {"EXP-PRINT", "printing", 30},    {"EXP-PRINT", "stationery", 30},

    {"EXP-SUBS", "microsoft", 20}, {"EXP-SUBS", "brickeconomy", 20},
    {"EXP-SUBS", "adobe", 20},     {"EXP-SUBS", COMPUTER_STORE_DOMAIN, 20},
    {"EXP-SUBS", "google", 25},    {"EXP-SUBS", "dropbox", 20},
    {"EXP-SUBS", "subscription", 60},

    {"EXP-ADMIN", "domain", 20},     {"EXP-ADMIN", "hosting", 20},
    {"EXP-ADMIN", "accountant", 20}, {"EXP-ADMIN", "bookkeep", 25},

    {"EXP-STORAGE", "storage unit", 10, 50}, {"EXP-STORAGE", "self storage", 10, 50},
    {"EXP-STORAGE", "rent", 40},

    {"EXP-REPAIRS", "hardware", 40},

    {"EXP-BANK", "bank fee", 20, 0, "input_taxed"}, {"EXP-BANK", "account fee", 30, 0, "input_taxed"},

    {"COGS-INV", "lego order", 15},      {"COGS-INV", TOY_SHOP_DOMAIN, 15},
    {"COGS-INV", "inventory", 30},       {"COGS-INV", "bulk buy", 30},
    {"COGS-INV", "job lot", 30},         {"COGS-INV", "bricklink order", 30},
    {"COGS-INV", "auction", 35},

    {"EXP-TRAVEL", "parking", 30},
    {"EXP-MVEH", "fuel", 30}, {"EXP-MVEH", "petrol", 30},
    {"EXP-INS", "insurance", 30},
};

// Rules for the detailed categories, every target being a DETAILED_ROWS code. The trailing blanks
// in "pab " and "ups " are part of the pattern, so "upset" does not match "ups ". One text can
// contain several patterns. For example, "shipping label" contains "shipping" (25, EXP-POSTAGE),
// "shipping label" (5, EXP-POST-AP) and "label" (8, EXP-PRINT-LABEL). The AI and iCloud/apple care
// rules set 50 percent use although their categories start at 100. The asic rules carry no_gst, as
// EXP-ADM-REG does.
constexpr RuleSeed DETAIL_RULE_ROWS[] = {
    {"COGS-LEGO", TOY_SHOP_DOMAIN, 5}, {"COGS-LEGO", "lego shop", 5}, {"COGS-LEGO", "lego order", 6},
    {"COGS-LEGO", "lego ag", 5},       {"COGS-LEGO", "legoag", 5},
    {"COGS-PAB", "pick a brick", 5},   {"COGS-PAB", "pab ", 6},
    {"COGS-BULK", "auction", 8},       {"COGS-BULK", "bulk buy", 8},
    {"COGS-RETAIL", "big w", 7},
    {"COGS-BL", "bricklink order", 6},
    {"COGS-BO", "brickowl order", 6},  {"COGS-BO", "brick owl order", 6},
    {"COGS-EBAY", "ebay order", 6},    {"COGS-EBAY", "ebay purchase", 6},
    {"COGS-SECOND", "marketplace purchase", 6}, {"COGS-SECOND", "gumtree", 6},

    {"EXP-POST-AP", "postage cost", 5},   {"EXP-POST-AP", "royal mail", 5},
    {"EXP-POST-AP", "usps", 5},           {"EXP-POST-AP", "post office", 5},
    {"EXP-POST-AP", "postnl", 5},         {"EXP-POST-AP", "canada post", 5},
    {"EXP-POST-AP", "nz post", 5},        {"EXP-POST-AP", "deutsche post", 5},
    {"EXP-POST-AP", "la poste", 5},       {"EXP-POST-AP", "correos", 5},
    {"EXP-POST-AP", "poste italiane", 5}, {"EXP-POST-AP", "shipping label", 5},
    {"EXP-POST-AP", POSTAGE_LABEL_DOMAIN, 5},

    {"EXP-POST-SEND", "courier", 6}, {"EXP-POST-SEND", "fedex", 5},  {"EXP-POST-SEND", "dhl", 5},
    {"EXP-POST-SEND", "ups ", 5},    {"EXP-POST-SEND", "hermes", 5}, {"EXP-POST-SEND", "evri", 5},
    {"EXP-POST-SEND", "dpd", 5},     {"EXP-POST-SEND", "gls", 5},    {"EXP-POST-SEND", "aramex", 5},

    {"EXP-POST-PACK", "satchel", 5},   {"EXP-POST-PACK", "bubble wrap", 5},
    {"EXP-POST-PACK", "packaging", 5}, {"EXP-POST-PACK", "mailer", 6},

    {"EXP-FEE-BL", "bricklink fee", 4},
    {"EXP-FEE-BO", "brickowl fee", 4},   {"EXP-FEE-BO", "brick owl fee", 4},
    {"EXP-FEE-EBAY", "ebay fee", 4},     {"EXP-FEE-EBAY", "ebay seller fee", 4},
    {"EXP-FEE-STRIPE", "stripe", 4},
    {"EXP-FEE-PAYPAL", "paypal fee", 4},
    {"EXP-FEE-PLATFORM", "bricqer", 4},  {"EXP-FEE-PLATFORM", "bricquer", 4},

    {"EXP-SUB-AI", "chat gtp", 4, 50}, {"EXP-SUB-AI", "chatgpt", 4, 50},
    {"EXP-SUB-AI", "openai", 4, 50},   {"EXP-SUB-AI", "claude", 4, 50},
    {"EXP-SUB-AI", "anthropic", 4, 50},
    {"EXP-SUB-DATA", "brickeconomy", 4}, {"EXP-SUB-DATA", "brickscan", 4},
    {"EXP-SUB-DATA", "rebrickable", 4},
    {"EXP-SUB-CLOUD", "icloud", 4, 50}, {"EXP-SUB-CLOUD", "apple care", 4, 50},
    {"EXP-SUB-CLOUD", "sharepoint", 4}, {"EXP-SUB-CLOUD", "microsoft", 5},
    {"EXP-SUB-CLOUD", "google one", 5},
    {"EXP-SUB-CREATOR", "patreon", 4},

    {"EXP-ADM-REG", "asic", 4, 0, "no_gst"},
    {"EXP-ADM-REG", "business name registration", 4, 0, "no_gst"},
    {"EXP-ADM-ACCT", "tax professional", 4}, {"EXP-ADM-ACCT", "accountant", 4},
    {"EXP-ADM-WEB", "dreamhost", 4}, {"EXP-ADM-WEB", "domain", 5}, {"EXP-ADM-WEB", "hosting", 5},
    {"EXP-ADM-WEB", "wix", 5},       {"EXP-ADM-WEB", "mailerlite", 5},

    {"EXP-UTIL-NET", "internet", 7, 50},
    {"EXP-UTIL-POWER", "synergy", 4, 50}, {"EXP-UTIL-POWER", "electricity", 6, 50},

    {"EXP-PRINT-INK", "ink station", 4}, {"EXP-PRINT-INK", "printer ink", 4},
    {"EXP-PRINT-INK", "toner", 5},
    {"EXP-PRINT-LABEL", "label", 8},
    {"EXP-PRINT-MKTG", "vista print", 4},
    {"EXP-STAT-SUPP", "office works", 6},

    {"EXP-EQ-STORAGE", "shelving", 5},    {"EXP-EQ-STORAGE", "storage bin", 5},
    {"EXP-EQ-STORAGE", "storage container", 5}, {"EXP-EQ-STORAGE", "pick bin", 5},
    {"EXP-EQ-STORAGE", "crate", 6},       {"EXP-EQ-STORAGE", "shelf", 6},
    {"EXP-EQ-STORAGE", "drawer unit", 6}, {"EXP-EQ-STORAGE", "hardware store", 6},
    {"EXP-EQ-SECURITY", "security camera", 5, 50},
    {"EXP-EVENTS", "bricktober", 4},
};

// Default settings as a key and JSON text, so string values keep their double quotes while null,
// false and numbers are bare literals. current_fy has no text here; per the header, it is worked
// out when seeding. tax_rate_pct starts at 0, alongside tax_registered false.
constexpr SettingSeed SETTING_ROWS[] = {
    {"business_name", R"("")"},
    {"business_number", R"("")"},
    {"business_number_label", R"("Business number")"},
    {"country", R"("")"},
    {"currency", R"("AUD")"},
    {"accounting_basis", "null"},
    {"tax_registered", "false"},
    {"tax_name", R"("Sales tax")"},
    {"tax_rate_pct", "0"},
    {"tax_registered_from", "null"},
    {"fy_start_month", "7"},
    {"distance_unit", R"("km")"},
    {"current_fy", nullptr},
    {"setup_complete", "false"},
};

// Names older books were seeded with, put right only while the person has not renamed them.
constexpr RenameSeed RENAME_ROWS[] = {
    {"INC-BO", "BrickOwl Sales", "Brick Owl Sales"},
};

// These size checks keep the counts written beside the spans in seed_data.h true: adding or
// removing a row without updating both stops the build. Only these six tables are counted.
static_assert(std::size(CATEGORY_ROWS) == 34);
static_assert(std::size(DETAILED_ROWS) == 37);
// Equal length is the only link checked between GROUP_ROWS and CATEGORY_ROWS. A mistyped code, or
// a category listed twice in GROUP_ROWS, would still compile.
static_assert(std::size(GROUP_ROWS) == 34);
static_assert(std::size(RULE_ROWS) == 51);
static_assert(std::size(DETAIL_RULE_ROWS) == 94);
static_assert(std::size(SETTING_ROWS) == 14);

}  // namespace

// Each span views a static array from this file, which lives for the whole program, so the spans
// never dangle. constinit makes each span constant-initialised. Code in other files that reads
// them while setting up its own statics therefore sees them filled, whatever order the files are
// initialised in.
constinit const std::span<const CategorySeed> CATEGORIES{CATEGORY_ROWS};
constinit const std::span<const CategorySeed> DETAILED{DETAILED_ROWS};
constinit const std::span<const GroupSeed> GROUPS{GROUP_ROWS};
// A span of const pointers, matching the header's declared type, so neither the list nor its
// entries can be reassigned through it.
constinit const std::span<const char* const> CONTRA_CODES{CONTRA_ROWS};
constinit const std::span<const GroupSeed> FALLBACK_GROUPS{FALLBACK_ROWS};
constinit const std::span<const AccountSeed> ACCOUNTS{ACCOUNT_ROWS};
constinit const std::span<const RuleSeed> RULES{RULE_ROWS};
// RULES points only at CATEGORIES codes and DETAIL_RULES only at DETAILED codes. Codes are plain
// strings, so a rule naming a code from neither table would still compile.
constinit const std::span<const RuleSeed> DETAIL_RULES{DETAIL_RULE_ROWS};
constinit const std::span<const SettingSeed> DEFAULT_SETTINGS{SETTING_ROWS};
// Its single row maps "BrickOwl Sales" to "Brick Owl Sales", the name CATEGORY_ROWS now gives
// INC-BO.
constinit const std::span<const RenameSeed> RENAMED_CATEGORIES{RENAME_ROWS};

}  // namespace seed
