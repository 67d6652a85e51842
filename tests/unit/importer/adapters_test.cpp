// Recognised exports: which adapter knows which headings, the exact mappings and categories,
// and how the eBay report and the PayPal activity file are rewritten before import. Every
// file here is a small inline table.
#include "services/importer/adapters.h"

#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "services/importer/adapters_internal.h"
#include "support/errors.h"

namespace {

using import_adapters::Adapter;
using import_adapters::Headings;
using import_adapters::Prepared;
using import_adapters::Row;
using import_adapters::Rows;

const Adapter& adapter(const std::string& channel) {
    for (const Adapter& a : import_adapters::all())
        if (a.channel == channel) return a;
    throw std::runtime_error("no adapter " + channel);
}

// A row aligned to the headings from the cells given by heading; the rest are empty.
Row row(const Headings& headings, const std::map<std::string, std::string>& cells) {
    Row out(headings.size());
    for (const auto& [heading, value] : cells)
        for (size_t i = 0; i < headings.size(); ++i)
            if (headings[i] == heading) out[i] = value;
    return out;
}

std::string at(const Headings& headings, const Row& r, const std::string& heading) {
    for (size_t i = 0; i < headings.size(); ++i)
        if (headings[i] == heading) return i < r.size() ? r[i] : "(short row)";
    return "(no such heading)";
}

const Headings PAYPAL = {"Date", "Time", "Name", "Type", "Status", "Currency", "Gross", "Fee", "Net",
                         "Transaction ID", "Reference Txn ID", "Item Title", "Subject"};

const Headings EBAY = {"Transaction creation date", "Type", "Order number", "Item title", "Description",
                       "Item subtotal", "Shipping and handling", "Final value fee - fixed",
                       "Final value fee - variable", "Regulatory operating fee", "Net amount",
                       "Transaction currency", "Payout currency", "Exchange rate"};

TEST(ImportAdapters, RecognisesEachExportByItsHeadings) {
    struct Case {
        const char* name;
        Headings headings;
        const char* channel;  // nullptr: not recognised
    };
    const Case cases[] = {
        {"PayPal activity file", PAYPAL, "paypal"},
        {"PayPal headings in other case and padded",
         {" date", "TYPE ", "status", "Currency", "gross", "FEE", "net", "transaction id"}, "paypal"},
        {"PayPal without its Net column", {"Date", "Type", "Status", "Currency", "Gross", "Fee", "Transaction ID"},
         nullptr},
        {"eBay transaction report", EBAY, "ebay"},
        {"eBay with three of the five fields", {"Transaction creation date", "Order number", "Net amount"}, "ebay"},
        {"eBay fields in any case", {"ORDER CREATION DATE", " item id ", "payout amount"}, "ebay"},
        {"only date and type", {"Date", "Type"}, nullptr},
        {"plain bank statement", {"Date", "Description", "Amount", "Balance"}, nullptr},
        {"no headings", {}, nullptr},
        {"blank and odd headings", {"", "   ", "\xff\xfe", std::string(5000, '-')}, nullptr},
    };
    for (const Case& c : cases) {
        const Adapter* found = import_adapters::recognise(c.headings);
        if (!c.channel) {
            EXPECT_EQ(found, nullptr) << c.name << " recognised as " << found->channel;
        } else {
            ASSERT_NE(found, nullptr) << c.name;
            EXPECT_EQ(found->channel, c.channel) << c.name;
        }
    }
}

TEST(ImportAdapters, PaypalIsTriedFirstAndAFailingAdapterDoesNotRecognise) {
    ASSERT_EQ(import_adapters::all().size(), 2u);
    EXPECT_EQ(import_adapters::all()[0].channel, "paypal");
    EXPECT_EQ(import_adapters::all()[1].channel, "ebay");

    Adapter broken;
    broken.channel = "broken";
    broken.looks_like = [](const Headings&) -> bool { throw std::out_of_range("bad heading"); };
    Adapter unset;  // no recognition at all
    unset.channel = "unset";
    const std::vector<Adapter> adapters = {broken, unset, adapter("ebay")};
    const Adapter* found = import_adapters::recognise_among(adapters, EBAY);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->channel, "ebay");
    EXPECT_EQ(import_adapters::recognise_among({broken}, EBAY), nullptr);
}

TEST(ImportAdapters, EbayMappingUsesTheFirstCandidateAndKeepsNetForSettlement) {
    // "Date" comes first in the file, but "Transaction creation date" is the better candidate;
    // the fixed fee wins over the total; headings come back as the file writes them.
    const Headings headings = {"Date", " transaction creation date ", "Item Title", "Order Number",
                               "Item subtotal", "Postage and packaging", "Total fee amount",
                               "Final Value Fee - fixed", "Payout amount", "Net amount", "Type"};
    const Adapter& ebay = adapter("ebay");
    EXPECT_EQ(ebay.mapping_for_importer(headings),
              json({{"date", "transaction creation date"}, {"description", "Item Title"},
                    {"amount", "Item subtotal"}, {"fee", "Final Value Fee - fixed"},
                    {"postage", "Postage and packaging"}, {"reference", "Order Number"}, {"notes", "Type"}}));
    EXPECT_EQ(ebay.settlement_header(headings), "Net amount");
    const json suggested = import_adapters::ebay_suggested_mapping(headings);
    EXPECT_EQ(suggested["net"], "Net amount");
    EXPECT_EQ(suggested["gross"], "Item subtotal");
    EXPECT_EQ(ebay.settlement_header({"Date", "Item subtotal"}), std::nullopt);
}

TEST(ImportAdapters, PaypalMappingNeverMapsPostage) {
    const Adapter& paypal = adapter("paypal");
    EXPECT_EQ(paypal.mapping_for_importer(PAYPAL),
              json({{"date", "Date"}, {"description", "Item Title"}, {"amount", "Gross"}, {"fee", "Fee"},
                    {"reference", "Transaction ID"}, {"notes", "Type"}}));
    // Headings come back as the importer keys them: the file's text, trimmed of any blank.
    const Headings no_item_title = {"DATE", "Type", "Status", "Currency", "Gross\u00a0", "Fee", "Net",
                                    "Transaction ID", "Name", "Subject"};
    const json mapping = paypal.mapping_for_importer(no_item_title);
    EXPECT_EQ(mapping["description"], "Subject");
    EXPECT_EQ(mapping["date"], "DATE");
    EXPECT_EQ(mapping["amount"], "Gross");
    EXPECT_FALSE(mapping.contains("postage"));
    EXPECT_EQ(paypal.settlement_header(PAYPAL), std::nullopt);
}

TEST(ImportAdapters, CategoriesByRowTypeAndPart) {
    struct Case {
        const char* channel;
        const char* type;
        const char* part;
        const char* code;  // nullptr: no category of its own
    };
    const Case cases[] = {
        {"ebay", "order", "gross", "INC-EB"},
        {"ebay", "order", "postage", "INC-SHIP"},
        {"ebay", "order", "fee", "EXP-FEES"},
        {"ebay", "shipping label", "other", "EXP-POSTAGE"},
        {"ebay", "shipping label adjustment", "other", "EXP-POSTAGE"},
        {"ebay", "shipping labels", "other", "EXP-POSTAGE"},
        {"ebay", " Postage Label ", "other", "EXP-POSTAGE"},
        {"ebay", "other fee", "other", "EXP-FEES"},
        {"ebay", "refund", "other", nullptr},
        {"ebay", "shipping label", "nonsense", nullptr},
        {"paypal", "refund given", "gross", "INC-REFUND"},
        {"paypal", "refund given", "fee", "EXP-PAYFEES"},
        {"paypal", "sale", "fee", "EXP-PAYFEES"},
        {"paypal", "sale", "gross", nullptr},
        {"paypal", "refund received", "gross", nullptr},
        {"paypal", "purchase", "postage", nullptr},
        {"paypal", "refund given", "other", nullptr},
    };
    for (const Case& c : cases) {
        const auto code = adapter(c.channel).account_for(c.type, c.part);
        const std::string name = std::string(c.channel) + " / " + c.type + " / " + c.part;
        if (c.code) {
            EXPECT_EQ(code, c.code) << name;
        } else {
            EXPECT_EQ(code, std::nullopt) << name;
        }
    }
    EXPECT_EQ(adapter("ebay").skip_types, (std::vector<std::string>{"secondary payout", "hold", "charge", "payout",
                                                                    "release", "reserve", "transfer"}));
    EXPECT_TRUE(adapter("paypal").skip_types.empty());
}

TEST(ImportAdapters, HowToExportTexts) {
    const json ebay = adapter("ebay").how_to_export();
    EXPECT_EQ(ebay["channel"], "ebay");
    EXPECT_EQ(ebay["name"], "eBay");
    EXPECT_EQ(ebay["steps"].size(), 4u);
    EXPECT_EQ(ebay["steps"][1], "Choose Reports, then Transaction report.");
    EXPECT_EQ(ebay["caveat"],
              "Goods, postage and eBay's fees each come in as their own line. Payouts to your bank are left out on "
              "purpose: that money is your sales arriving, and counting it again would double your income.");
    EXPECT_TRUE(ebay.contains("why_no_api"));
    const json paypal = adapter("paypal").how_to_export();
    EXPECT_EQ(paypal["name"], "PayPal");
    EXPECT_EQ(paypal["steps"][3], "Download it and drop that file here.");
    EXPECT_FALSE(paypal.contains("why_no_api"));
}

// ---- eBay report rewriting ----

Prepared prepare_ebay(const Headings& headings, Rows rows, const json& mapping) {
    return adapter("ebay").prepare(headings, std::move(rows), "AUD", mapping);
}

TEST(ImportAdapters, EbayPrepareDropsMovesSumsFeesAndConvertsForeignSales) {
    const json mapping = adapter("ebay").mapping_for_importer(EBAY);
    ASSERT_EQ(mapping["fee"], "Final value fee - fixed");
    const auto r = [](std::map<std::string, std::string> cells) { return row(EBAY, cells); };
    Rows rows = {
        r({{"Type", "Payout"}, {"Net amount", "-100.00"}}),
        r({{"Type", " HOLD "}, {"Net amount", "-5.00"}}),
        r({{"Type", "Order"}, {"Item title", "Red brick lot"}, {"Item subtotal", "12.00"},
           {"Shipping and handling", "3.00"}, {"Final value fee - fixed", "-0.30"},
           {"Final value fee - variable", "-1.20"}, {"Net amount", "13.50"}}),
        r({{"Type", "Shipping label"}, {"Item title", "--"}, {"Description", " -- Postage label - "},
           {"Net amount", "-4.10"}}),
        r({{"Type", "Other fee"}, {"Item title", " - "}, {"Net amount", "-0.50"}}),
        r({{"Type", "Order"}, {"Item title", "Castle set"}, {"Item subtotal", "12.50"},
           {"Shipping and handling", "2.50"}, {"Final value fee - fixed", "-0.30"},
           {"Final value fee - variable", "-1.20"}, {"Regulatory operating fee", "--"}, {"Net amount", "13.50"},
           {"Transaction currency", "GBP"}, {"Payout currency", "AUD"}, {"Exchange rate", "1.25"}}),
        r({{"Type", "Order"}, {"Item title", "Train"}, {"Item subtotal", "12.50"}, {"Transaction currency", "gbp"},
           {"Payout currency", " GBP"}, {"Exchange rate", "1.25"}}),
    };
    const Prepared out = prepare_ebay(EBAY, rows, mapping);
    EXPECT_EQ(out.counts, json({{"moved", 2}}));
    ASSERT_EQ(out.rows.size(), 5u);

    const Row& sale = out.rows[0];
    EXPECT_EQ(at(EBAY, sale, "Final value fee - fixed"), "-1.50");
    EXPECT_EQ(at(EBAY, sale, "Final value fee - variable"), "-1.20");
    EXPECT_EQ(at(EBAY, sale, "Item subtotal"), "12.00");
    EXPECT_EQ(at(EBAY, sale, "Item title"), "Red brick lot");

    EXPECT_EQ(at(EBAY, out.rows[1], "Item title"), "Postage label");
    EXPECT_EQ(at(EBAY, out.rows[1], "Final value fee - fixed"), "");  // fees summing to nothing
    EXPECT_EQ(at(EBAY, out.rows[1], "Net amount"), "-4.10");
    EXPECT_EQ(at(EBAY, out.rows[2], "Item title"), "Other fee");

    const Row& foreign = out.rows[3];
    EXPECT_EQ(at(EBAY, foreign, "Item subtotal"), "10.00");
    EXPECT_EQ(at(EBAY, foreign, "Shipping and handling"), "2.00");
    EXPECT_EQ(at(EBAY, foreign, "Final value fee - variable"), "-0.96");
    EXPECT_EQ(at(EBAY, foreign, "Final value fee - fixed"), "-1.20");  // -0.24 + -0.96
    EXPECT_EQ(at(EBAY, foreign, "Regulatory operating fee"), "--");
    EXPECT_EQ(at(EBAY, foreign, "Net amount"), "10.80");
    EXPECT_EQ(at(EBAY, foreign, "Item title"), "Castle set (GBP converted to AUD)");

    EXPECT_EQ(at(EBAY, out.rows[4], "Item subtotal"), "12.50");  // same currency, whatever the rate
    EXPECT_EQ(at(EBAY, out.rows[4], "Item title"), "Train");
}

TEST(ImportAdapters, EbayExchangeRateOnlyConvertsWhenItIsAPositiveNumber) {
    struct Case {
        const char* name;
        const char* rate;
        const char* subtotal;  // after prepare, from 1000000.00
    };
    const Case cases[] = {
        {"plain rate", "1.25", "800000.00"},
        {"read at full precision", "1.0000001", "999999.90"},
        {"zero", "0", "1000000.00"},
        {"zero with decimals", "0.000", "1000000.00"},
        {"negative", "-1.25", "1000000.00"},
        {"decimal comma", "1,25", "1000000.00"},
        {"text", "n/a", "1000000.00"},
        {"empty", "", "1000000.00"},
    };
    const json mapping = adapter("ebay").mapping_for_importer(EBAY);
    for (const Case& c : cases) {
        const Rows rows = {row(EBAY, {{"Type", "Order"}, {"Item title", "Lot"}, {"Item subtotal", "1000000.00"},
                                      {"Transaction currency", "USD"}, {"Payout currency", "AUD"},
                                      {"Exchange rate", c.rate}})};
        const Prepared out = prepare_ebay(EBAY, rows, mapping);
        ASSERT_EQ(out.rows.size(), 1u) << c.name;
        EXPECT_EQ(at(EBAY, out.rows[0], "Item subtotal"), c.subtotal) << c.name;
        const bool converted = std::string(c.subtotal) != "1000000.00";
        EXPECT_EQ(at(EBAY, out.rows[0], "Item title"), converted ? "Lot (USD converted to AUD)" : "Lot") << c.name;
    }
}

TEST(ImportAdapters, EbayForeignSaleConvertsEveryAmountTheImporterReadsOnce) {
    // A total fee column mapped as the fee, and the net amount a label row is taken from,
    // are amounts too; a column mapped twice is still divided only once.
    const Headings headings = {"Date", "Type", "Item title", "Item subtotal", "Total fee amount", "Net amount",
                               "Transaction currency", "Payout currency", "Exchange rate"};
    const json mapping = {{"date", "Date"}, {"description", "Item title"}, {"amount", "Item subtotal"},
                          {"postage", "Item subtotal"}, {"fee", "Total fee amount"}, {"notes", "Type"}};
    const std::map<std::string, std::string> foreign = {
        {"Transaction currency", "USD"}, {"Payout currency", "AUD"}, {"Exchange rate", "1.25"}};
    auto with = [&](std::map<std::string, std::string> cells) {
        cells.insert(foreign.begin(), foreign.end());
        return row(headings, cells);
    };
    const Rows rows = {
        with({{"Type", "Order"}, {"Item title", "Lot"}, {"Item subtotal", "12.50"}, {"Total fee amount", "-1.25"}}),
        with({{"Type", "Shipping label"}, {"Net amount", "-5.00"}}),
    };
    const Prepared out = prepare_ebay(headings, rows, mapping);
    ASSERT_EQ(out.rows.size(), 2u);
    EXPECT_EQ(at(headings, out.rows[0], "Item subtotal"), "10.00");
    EXPECT_EQ(at(headings, out.rows[0], "Total fee amount"), "-1.00");
    EXPECT_EQ(at(headings, out.rows[1], "Net amount"), "-4.00");
    EXPECT_EQ(at(headings, out.rows[1], "Item title"), "Shipping label (USD converted to AUD)");
}

TEST(ImportAdapters, EbayPrepareCopesWithShortRowsAndAnUnreadableMapping) {
    const Rows rows = {{"2025-03-01", "Order"}, {}};
    for (const json& mapping : {adapter("ebay").mapping_for_importer(EBAY), json::array(), json()}) {
        const Prepared out = prepare_ebay(EBAY, rows, mapping);
        ASSERT_EQ(out.rows.size(), 2u) << mapping.dump();
        EXPECT_EQ(out.rows[0].size(), EBAY.size()) << mapping.dump();
        EXPECT_EQ(at(EBAY, out.rows[0], "Item title"), "Order") << mapping.dump();
        EXPECT_EQ(at(EBAY, out.rows[0], "Final value fee - fixed"), "") << mapping.dump();
    }
}

// ---- PayPal activity file rewriting ----

TEST(ImportAdapters, PaypalPrepareKeepsEachFinalPaymentOnceAtHome) {
    const auto r = [](std::map<std::string, std::string> cells) { return row(PAYPAL, cells); };
    const std::string sale = "Express Checkout Payment";
    Rows rows = {
        r({{"Transaction ID", "A1"}, {"Type", sale}, {"Status", "Pending"}, {"Currency", "AUD"}, {"Gross", "50.00"},
           {"Fee", "-1.50"}, {"Name", "Ann pending"}}),
        r({{"Transaction ID", "A1"}, {"Type", sale}, {"Status", "Completed"}, {"Currency", "AUD"}, {"Gross", "50.00"},
           {"Fee", "-1.50"}, {"Name", "Ann"}}),
        r({{"Transaction ID", "A1"}, {"Type", sale}, {"Status", " completed "}, {"Currency", "AUD"},
           {"Gross", "50.00"}, {"Name", "Ann copy"}}),
        r({{"Transaction ID", "B2"}, {"Type", sale}, {"Status", "Pending"}, {"Gross", "10.00"}}),
        r({{"Type", sale}, {"Status", "Pending"}, {"Gross", "11.00"}}),
        r({{"Type", sale}, {"Status", "Denied"}, {"Gross", "11.00"}}),
        r({{"Transaction ID", "W1"}, {"Type", "General Withdrawal"}, {"Status", "Completed"}, {"Gross", "-80.00"}}),
        r({{"Transaction ID", "R1"}, {"Type", "Payment Refund"}, {"Status", "Completed"}, {"Currency", "AUD"},
           {"Gross", "-20.00"}, {"Fee", "0.80"}, {"Item Title", "Tower"}}),
        r({{"Transaction ID", "R2"}, {"Type", "Payment Reversal"}, {"Status", "Cleared"}, {"Gross", "5.00"},
           {"Subject", " Dispute "}}),
        r({{"Transaction ID", "P1"}, {"Type", sale}, {"Status", "Completed"}, {"Gross", "-15.00"}, {"Fee", "0.00"},
           {"Name", "X"}}),
        r({{"Transaction ID", "F1"}, {"Type", sale}, {"Status", "Completed"}, {"Currency", "usd"},
           {"Gross", "50.00"}, {"Fee", "-0.10"}, {"Item Title", "Space set"}}),
        r({{"Transaction ID", "C1"}, {"Type", "General Currency Conversion"}, {"Status", "Completed"},
           {"Currency", "USD"}, {"Gross", "-50.00"}, {"Reference Txn ID", "F1"}}),
        r({{"Transaction ID", "C2"}, {"Type", "General Currency Conversion"}, {"Status", "Completed"},
           {"Currency", "AUD"}, {"Gross", "32.50"}, {"Reference Txn ID", "F1"}}),
        r({{"Transaction ID", "F3"}, {"Type", "Payment Refund"}, {"Status", "Completed"}, {"Currency", "USD"},
           {"Gross", "-10.00"}, {"Fee", "0.30"}, {"Item Title", "Space set"}}),
        r({{"Transaction ID", "C3"}, {"Type", "General Currency Conversion"}, {"Status", "Completed"},
           {"Currency", "AUD"}, {"Gross", "-6.50"}, {"Reference Txn ID", "F3"}}),
        r({{"Transaction ID", "F2"}, {"Type", sale}, {"Status", "Completed"}, {"Currency", "EUR"},
           {"Gross", "20.00"}, {"Fee", "-0.90"}}),
    };
    const Prepared out = adapter("paypal").prepare(PAYPAL, rows, " aud", adapter("paypal").mapping_for_importer(PAYPAL));
    EXPECT_EQ(out.counts, json({{"moved", 4}, {"not_final", 3}, {"repeats", 2}}));

    struct Expect {
        const char* type;
        const char* gross;
        const char* fee;
        const char* title;
    };
    const Expect expected[] = {
        {"sale", "50.00", "-1.50", "Ann"},  // the completed row, not the pending one or the copy
        {"refund given", "-20.00", "0.80", "Tower"},
        {"refund received", "5.00", "", "Dispute"},
        {"purchase", "-15.00", "", sale.c_str()},
        // 0.10 at 32.50 / 50.00 is 6.5 cents: halves go to even
        {"sale", "32.50", "-0.06", "Space set (USD converted to AUD)"},
        {"refund given", "-6.50", "0.20", "Space set (USD converted to AUD)"},
        {"sale", "20.00", "-0.90", "Express Checkout Payment (EUR amount, not converted: check this one)"},
    };
    ASSERT_EQ(out.rows.size(), std::size(expected));
    for (size_t i = 0; i < out.rows.size(); ++i) {
        EXPECT_EQ(at(PAYPAL, out.rows[i], "Type"), expected[i].type) << "row " << i;
        EXPECT_EQ(at(PAYPAL, out.rows[i], "Gross"), expected[i].gross) << "row " << i;
        EXPECT_EQ(at(PAYPAL, out.rows[i], "Fee"), expected[i].fee) << "row " << i;
        EXPECT_EQ(at(PAYPAL, out.rows[i], "Item Title"), expected[i].title) << "row " << i;
    }
}

TEST(ImportAdapters, PaypalMoneyMovingTypesAreLeftOut) {
    struct Case {
        const char* type;
        bool moves;
    };
    const Case cases[] = {
        {"General Currency Conversion", true}, {"General Withdrawal", true}, {"Bank Deposit to PP Account", true},
        {"Transfer to bank", true},  {"Hold on Balance for Dispute Investigation", true},
        {"Payment Release", true},   {"Reserve Hold", true}, {"General Authorisation", true},
        {"Authorization Reversal", true}, {"Card Verification", true}, {"Instant Funding", true},
        {"Account TopUp", true},     {"Top Up", true}, {"Mobile top-up", true},
        {"Top of the up", false},    {"Express Checkout Payment", false}, {"Payment Refund", false},
    };
    const Adapter& paypal = adapter("paypal");
    for (const Case& c : cases) {
        const Rows rows = {row(PAYPAL, {{"Transaction ID", "T"}, {"Type", c.type}, {"Status", "Completed"},
                                        {"Gross", "1.00"}})};
        const Prepared out = paypal.prepare(PAYPAL, rows, "AUD", paypal.mapping_for_importer(PAYPAL));
        EXPECT_EQ(out.counts["moved"], c.moves ? 1 : 0) << c.type;
        EXPECT_EQ(out.rows.size(), c.moves ? 0u : 1u) << c.type;
    }
}

TEST(ImportAdapters, PaypalTitleReachesTheImporterWithoutAnItemTitleColumn) {
    const Headings headings = {"Date", "Type", "Status", "Currency", "Gross", "Fee", "Net", "Transaction ID", "Name"};
    const Adapter& paypal = adapter("paypal");
    const json mapping = paypal.mapping_for_importer(headings);
    ASSERT_EQ(mapping["description"], "Name");
    const Rows rows = {
        row(headings, {{"Transaction ID", "E1"}, {"Type", "Website Payment"}, {"Status", "Completed"},
                       {"Currency", "EUR"}, {"Gross", "9.00"}, {"Name", "Bea"}}),
        {"2025-01-02", "Website Payment", "Completed"},  // short row: no amounts at all
    };
    const Prepared out = paypal.prepare(headings, rows, "AUD", mapping);
    ASSERT_EQ(out.rows.size(), 2u);
    EXPECT_EQ(at(headings, out.rows[0], "Name"), "Bea (EUR amount, not converted: check this one)");
    EXPECT_EQ(at(headings, out.rows[1], "Type"), "purchase");
    EXPECT_EQ(at(headings, out.rows[1], "Gross"), "0.00");
    EXPECT_EQ(at(headings, out.rows[1], "Name"), "Website Payment");
}

// Money cells as exports write them: digitless cells read 0; a figure the books cannot take
// is refused in the person's words rather than read as some other number.
TEST(ImportAdapters, MoneyCellsReadOrAreRefusedNamingTheColumn) {
    struct Case {
        const char* name;
        const char* cell;
        int64_t cents;
        const char* refusal;  // null: read
    };
    const Case cases[] = {
        {"empty", "", 0, nullptr},
        {"dashes", "--", 0, nullptr},
        {"words", "n/a", 0, nullptr},
        {"plain", "12.50", 1250, nullptr},
        {"brackets and a symbol", "($3.00)", -300, nullptr},
        {"the largest figure", "100000000000.00", 10'000'000'000'000, nullptr},
        {"past the largest figure", "100000000000.01", 0,
         "Gross is too large: the books take figures up to 100,000,000,000.00 either way. Enter a smaller figure; the "
         "books were not changed."},
        {"beyond what cents can hold", "99999999999999999999", 0,
         "Gross is too large: the books take figures up to 100,000,000,000.00 either way. Enter a smaller figure; the "
         "books were not changed."},
        {"scientific notation", "1.5E+3", 0,
         "Gross is not an amount. Write it as a plain number such as 12.50; the books were not changed."},
    };
    for (const auto& c : cases) {
        try {
            EXPECT_EQ(import_adapters::cell_cents(c.cell, "Gross"), c.cents) << c.name;
            EXPECT_EQ(c.refusal, nullptr) << c.name << ": read without complaint";
        } catch (const BadValue& refusal) {
            ASSERT_NE(c.refusal, nullptr) << c.name << ": " << refusal.what();
            EXPECT_STREQ(refusal.what(), c.refusal) << c.name;
        }
    }
}

// An adapter never turns a figure it cannot read into another one: the cell stays as it
// is, for the importer to refuse its row.
TEST(ImportAdapters, FiguresBeyondTheRangeAreLeftForTheImporterToRefuse) {
    const std::string huge = "123456789012345678.00";
    const Rows paypal_rows = {row(PAYPAL, {{"Transaction ID", "H1"}, {"Type", "Website Payment"}, {"Status", "Completed"},
                                           {"Currency", "AUD"}, {"Gross", huge}, {"Fee", "-1.00"}})};
    const Adapter& paypal = adapter("paypal");
    const Prepared p = paypal.prepare(PAYPAL, paypal_rows, "AUD", paypal.mapping_for_importer(PAYPAL));
    ASSERT_EQ(p.rows.size(), 1u);
    EXPECT_EQ(at(PAYPAL, p.rows[0], "Gross"), huge);
    EXPECT_EQ(at(PAYPAL, p.rows[0], "Fee"), "-1.00");

    const json mapping = adapter("ebay").mapping_for_importer(EBAY);
    const Rows ebay_rows = {row(EBAY, {{"Type", "Order"}, {"Item subtotal", huge}, {"Final value fee - fixed", "-0.30"},
                                       {"Final value fee - variable", huge}, {"Transaction currency", "USD"},
                                       {"Payout currency", "AUD"}, {"Exchange rate", "0.5"}})};
    const Prepared e = prepare_ebay(EBAY, ebay_rows, mapping);
    ASSERT_EQ(e.rows.size(), 1u);
    EXPECT_EQ(at(EBAY, e.rows[0], "Item subtotal"), huge) << "not converted, not zeroed";
    EXPECT_EQ(at(EBAY, e.rows[0], mapping["fee"].get<std::string>()), huge) << "the fee the importer reads";
}

}  // namespace
