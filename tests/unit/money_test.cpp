// Money: reading amounts, formatting, the books' currency and the shared calculations.
#include "money.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "db/db.h"
#include "support/errors.h"
#include "support/temp_books.h"

namespace {

using testing_support::TempBooks;

// Each case's name states its rule, and these are the less obvious ones. A comma followed by
// exactly three digits is a thousands separator, while one or two digits make it the decimal
// point. Two or more commas, or two or more dots, are all thousands separators. Brackets, a
// trailing minus and the Unicode minus and dash forms all make the amount negative, and two marks
// together do not cancel out. Rounding works on the written decimal digits, half away from zero.
// Text that cannot be read, scientific notation and amounts beyond int64_t cents all give 0.
TEST(Money, ToCentsFromText) {
    struct Case {
        const char* name;
        const char* text;
        int64_t cents;
    };
    const Case cases[] = {
        {"dollar sign and comma thousands", "$1,234.56", 123456},
        {"dot thousands, decimal comma", "1.234,56", 123456},
        {"blank thousands, decimal comma", "1 234,56", 123456},
        {"no-break space thousands", "1\u00a0234,56", 123456},
        {"apostrophe thousands", "CHF 1'234.50", 123450},
        {"decimal comma with two digits", "12,34", 1234},
        {"decimal comma with one digit", "12,5", 1250},
        {"comma with three digits is thousands", "1,234", 123400},
        {"several comma groups", "1,234,567", 123456700},
        {"two commas are never decimal", "12,345,67", 123456700},
        {"single dot is the decimal point", "1.234", 123},
        {"several dots are thousands", "1.234.567", 123456700},
        {"accounting brackets", "(45.00)", -4500},
        {"brackets with thousands", "(1,234.56)", -123456},
        {"trailing minus", "45.00-", -4500},
        {"minus sign U+2212", "\u221245.00", -4500},
        {"trailing minus sign U+2212", "45.00\u2212", -4500},
        {"figure dash U+2012", "\u201245.00", -4500},
        {"en dash U+2013", "\u201345.00", -4500},
        {"em dash U+2014", "\u201445.00", -4500},
        {"minus before the symbol", "-$45", -4500},
        {"pound sign, blank, decimal comma", "\u00a3 7,5", 750},
        {"euro after the amount", "12,99 \u20ac", 1299},
        {"negative marks do not cancel", "(45.00-)", -4500},
        {"blanks around", "  45  ", 4500},
        {"half a cent rounds away from zero", "0.125", 13},
        {"negative half cent rounds away from zero", "-0.125", -13},
        {"below half a cent rounds down", "0.1249999", 12},
        {"exact decimal, not binary", "1.005", 101},
        {"leading point", ".5", 50},
        {"trailing point", "5.", 500},
        {"plus sign is dropped", "+12", 1200},
        {"scientific notation", "1e5", 0},
        {"scientific with sign", "2.5E+3", 0},
        {"scientific with negative exponent", "1e-3", 0},
        {"letters", "abc", 0},
        {"empty", "", 0},
        {"blank only", "   ", 0},
        {"lone hyphen", "-", 0},
        {"lone point", ".", 0},
        {"empty brackets", "()", 0},
        {"stray bracket inside", "12(3", 0},
        {"two minus signs", "--5", 0},
        {"largest amount", "92233720368547758.07", std::numeric_limits<int64_t>::max()},
        {"one cent beyond the largest", "92233720368547758.08", 0},
        {"absurdly long number", "123456789012345678901234567890", 0},
        {"leading zeros do not count as long", "0000000000000000000000012.50", 1250},
    };
    // A failing case prints its name, so one loop can check every case while still showing which
    // one failed.
    for (const auto& c : cases) EXPECT_EQ(money::to_cents(c.text), c.cents) << c.name;
}

// A whole-number JSON value is read as units and multiplied by 100, so 7 becomes 700. A double is
// read from its shortest text, so 1.005 gives 101. Booleans, arrays, objects, NaN, infinity and
// results that overflow cents all give 0. For example, 10^17 units times 100 is beyond int64_t.
TEST(Money, ToCentsFromValue) {
    struct Case {
        const char* name;
        json value;
        int64_t cents;
    };
    const Case cases[] = {
        {"null", nullptr, 0},
        {"whole number is units, not cents", 7, 700},
        {"negative whole number", -12, -1200},
        {"floating-point number", 12.34, 1234},
        {"half cent away from zero", 0.125, 13},
        {"negative half cent away from zero", -0.125, -13},
        {"shortest text, not the binary value", 1.005, 101},
        {"floating-point whole number", 12.0, 1200},
        {"text", "12,34", 1234},
        {"text with symbol", "-$45", -4500},
        {"true", true, 0},
        {"false", false, 0},
        {"array", json::array({1, 2}), 0},
        {"object", json::object({{"a", 1}}), 0},
        {"whole number too large for cents", int64_t{100000000000000000}, 0},
        {"largest unsigned", std::numeric_limits<uint64_t>::max(), 0},
        {"enormous floating-point number", 1e300, 0},
        {"tiny floating-point number", 1e-300, 0},
        {"not a number", std::nan(""), 0},
        {"infinity", std::numeric_limits<double>::infinity(), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(money::to_cents(c.value), c.cents) << c.name;
}

// Within the books' range a value reads exactly as to_cents reads it; beyond it, or when it
// is not an amount at all, the refusal names the field instead of giving a different number.
TEST(Money, CheckedCents) {
    // Cents means a value was read, Nothing means an empty optional for null or blank input, and
    // Refused means BadValue is thrown.
    enum class Expect { Cents, Nothing, Refused };
    struct Case {
        const char* name;
        json value;
        Expect expect;
        int64_t cents;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // The limit sits at 100,000,000,000 units, which is MAX_CENTS. The "half a cent over" case
    // rounds first and then checks the limit, so .004 lands exactly on the limit and passes.
    // Values that to_cents would read as 0, such as letters, "1e5" or true, are refused here
    // instead of being treated as zero.
    const Case cases[] = {
        {"null is nothing", nullptr, Expect::Nothing, 0},
        {"blank text is nothing", "  ", Expect::Nothing, 0},
        {"zero text is an amount", "$0.00", Expect::Cents, 0},
        {"floating-point number", 12.34, Expect::Cents, 1234},
        {"text as people write it", "(1.234,56)", Expect::Cents, -123456},
        {"largest figure", 100'000'000'000, Expect::Cents, money::MAX_CENTS},
        {"largest figure, negative, as text", "-100,000,000,000.00", Expect::Cents, -money::MAX_CENTS},
        {"largest figure as a double", 1e11, Expect::Cents, money::MAX_CENTS},
        {"half a cent over rounds onto the limit", "100000000000.004", Expect::Cents, money::MAX_CENTS},
        {"one cent over", "100000000000.01", Expect::Refused, 0},
        {"one cent over as a double", 100000000000.01, Expect::Refused, 0},
        {"whole number over", 100'000'000'001, Expect::Refused, 0},
        {"1e17", 1e17, Expect::Refused, 0},
        {"1e20", 1e20, Expect::Refused, 0},
        {"1.2e29", 1.2e29, Expect::Refused, 0},
        {"largest double", 1.7976931348623157e308, Expect::Refused, 0},
        {"most negative double", -1.7976931348623157e308, Expect::Refused, 0},
        {"2^63 as unsigned", uint64_t{9223372036854775808u}, Expect::Refused, 0},
        {"largest whole number", std::numeric_limits<int64_t>::max(), Expect::Refused, 0},
        {"most negative whole number", std::numeric_limits<int64_t>::min(), Expect::Refused, 0},
        {"beyond 2^53", int64_t{9007199254740993}, Expect::Refused, 0},
        {"infinity", inf, Expect::Refused, 0},
        {"negative infinity", -inf, Expect::Refused, 0},
        {"not a number", std::nan(""), Expect::Refused, 0},
        {"thirty digits of text", "123456789012345678901234567890", Expect::Refused, 0},
        {"text beyond cents entirely", "92233720368547758.08", Expect::Refused, 0},
        {"scientific text", "1e5", Expect::Refused, 0},
        {"letters", "abc", Expect::Refused, 0},
        {"lone hyphen", "-", Expect::Refused, 0},
        {"stray bracket", "12(3", Expect::Refused, 0},
        {"true", true, Expect::Refused, 0},
        {"array", json::array({1}), Expect::Refused, 0},
        {"object", json::object({{"amount", 1}}), Expect::Refused, 0},
    };
    for (const auto& c : cases) {
        try {
            // A Refused case that returns without throwing is reported through ADD_FAILURE, so the
            // loop goes on to the remaining cases.
            auto got = money::checked_cents(c.value, "Amount");
            if (c.expect == Expect::Refused) {
                ADD_FAILURE() << c.name << ": read as " << (got ? std::to_string(*got) : "nothing");
            } else if (c.expect == Expect::Nothing) {
                EXPECT_FALSE(got.has_value()) << c.name;
            } else {
                // An ASSERT failure ends the whole test function, so the cases after it are not
                // checked.
                ASSERT_TRUE(got.has_value()) << c.name;
                EXPECT_EQ(*got, c.cents) << c.name;
            }
        } catch (const BadValue& e) {
            EXPECT_EQ(c.expect, Expect::Refused) << c.name << ": " << e.what();
            // rfind with position 0 returns 0 only when the message starts with "Amount ". This
            // confirms the refusal names the field that was passed in.
            EXPECT_EQ(std::string(e.what()).rfind("Amount ", 0), 0u) << c.name << ": " << e.what();
        }
        // The text form reads text the same way.
        if (c.value.is_string()) {
            const auto& text = c.value.get_ref<const std::string&>();
            if (c.expect == Expect::Refused) {
                EXPECT_THROW(money::checked_cents(std::string_view(text), "Amount"), BadValue) << c.name;
            } else {
                auto got = money::checked_cents(std::string_view(text), "Amount");
                EXPECT_EQ(got.has_value(), c.expect == Expect::Cents) << c.name;
                if (got) EXPECT_EQ(*got, c.cents) << c.name;
            }
        }
    }
}

// The result is units and a scale such that the value is units divided by 10^scale, taken from the
// double's shortest decimal digits, so 1.005 becomes 1005 at scale 3. The scale is capped at 30,
// and 1.5e-30 rounds to 2 at scale 30. Values smaller than that, and NaN, become 0 at scale 0. A
// whole value keeps scale 0, so 100.0 becomes 100 rather than 1 at a negative scale.
TEST(Money, ExactDecimal) {
    struct Case {
        const char* name;
        double value;
        int64_t units;
        int scale;
    };
    const Case cases[] = {
        {"7.5 is 75 tenths", 7.5, 75, 1},
        {"0.1 is one tenth", 0.1, 1, 1},
        {"33.3", 33.3, 333, 1},
        {"negative", -2.5, -25, 1},
        {"whole hundred", 100.0, 100, 0},
        {"1.005 keeps its written digits", 1.005, 1005, 3},
        {"zero", 0.0, 0, 0},
        {"not a number", std::nan(""), 0, 0},
        {"rounded to thirty places", 1.5e-30, 2, 30},
        {"smallest floating-point number", 5e-324, 0, 0},
    };
    for (const auto& c : cases) {
        money::Decimal d = money::exact_decimal(c.value);
        EXPECT_EQ(static_cast<int64_t>(d.units), c.units) << c.name;
        EXPECT_EQ(d.scale, c.scale) << c.name;
    }
    // The comparison is done in __int128 because 10^20 and 10^38 are beyond int64_t. 1e300 cannot
    // be held, so units stop at 10^38.
    const auto power_of_ten = [](int n) {
        __int128 p = 1;
        while (n-- > 0) p *= 10;
        return p;
    };
    EXPECT_TRUE(money::exact_decimal(1e20).units == power_of_ten(20)) << "1e20 is exact";
    EXPECT_TRUE(money::exact_decimal(1e300).units == power_of_ten(38)) << "saturates at 10^38";
    // Converting a Decimal to cents rounds half away from zero. 1005 at scale 3 is 100.5 cents and
    // becomes 101, and -125 at scale 3 is -12.5 cents and becomes -13.
    EXPECT_EQ(money::to_cents(money::Decimal{1005, 3}), 101);
    EXPECT_EQ(money::to_cents(money::Decimal{-125, 3}), -13);
}

TEST(Money, RoundDiv) {
    struct Case {
        const char* name;
        int64_t numerator, denominator, result;
    };
    const Case cases[] = {
        {"exact", 10, 2, 5},        {"half up", 5, 2, 3},         {"half away below zero", -5, 2, -3},
        {"below half", 4, 3, 1},    {"above half", 5, 3, 2},      {"negative above half", -5, 3, -2},
        {"negative divisor", 5, -2, -3}, {"zero", 0, 7, 0},      {"division by zero gives 0", 9, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(static_cast<int64_t>(money::round_div(c.numerator, c.denominator)), c.result) << c.name;
}

// The minus sign goes before the symbol. Thousands are grouped with commas, two decimals are
// always shown, and an absent amount prints as zero. The int64_t minimum, which has no positive
// counterpart, still formats in full.
TEST(Money, Fmt) {
    struct Case {
        const char* name;
        std::optional<int64_t> cents;
        const char* symbol;
        const char* text;
    };
    const Case cases[] = {
        {"zero", 0, "$", "$0.00"},
        {"absent counts as zero", std::nullopt, "$", "$0.00"},
        {"five cents below zero", -5, "$", "-$0.05"},
        {"five cents", 5, "$", "$0.05"},
        {"thousand", 100000, "$", "$1,000.00"},
        {"negative hundreds", -12345, "$", "-$123.45"},
        {"millions", 123456789, "$", "$1,234,567.89"},
        {"symbol with a space", 1000, "CHF ", "CHF 10.00"},
        {"empty symbol", 100000, "", "1,000.00"},
        {"smallest amount", std::numeric_limits<int64_t>::min(), "$", "-$92,233,720,368,547,758.08"},
    };
    for (const auto& c : cases) EXPECT_EQ(money::fmt(c.cents, std::string(c.symbol)), c.text) << c.name;
}

// The code is matched without regard to case, so "gbp" gives the pound sign. A code that is not
// listed gives the code followed by a space, and several listed symbols also carry a trailing
// space.
TEST(Money, SymbolFor) {
    struct Case {
        const char* code;
        const char* symbol;
    };
    const Case cases[] = {
        {"AUD", "$"},      {"USD", "$"},      {"CAD", "$"},     {"NZD", "$"},     {"SGD", "$"},
        {"HKD", "$"},      {"MXN", "$"},      {"GBP", "\u00a3"}, {"EUR", "\u20ac"}, {"JPY", "\u00a5"},
        {"INR", "\u20b9"}, {"ZAR", "R"},      {"CHF", "CHF "},  {"SEK", "kr "},   {"NOK", "kr "},
        {"DKK", "kr "},    {"PLN", "z\u0142 "}, {"CZK", "K\u010d "}, {"BRL", "R$ "}, {"XYZ", "XYZ "},
        {"gbp", "\u00a3"},
    };
    for (const auto& c : cases) EXPECT_EQ(money::symbol_for(c.code), c.symbol) << c.code;
}

// The tax inside an inclusive amount is amount times rate divided by (100 + rate), rounded to the
// nearest cent. For 105 at 10%, 1050/110 is 9.545, which becomes 10. A zero, negative, absent or
// NaN rate gives 0, and the amount's sign carries through. ex_tax subtracts the tax from the
// amount.
TEST(Money, TaxFromInclusive) {
    struct Case {
        const char* name;
        int64_t cents;
        std::optional<double> rate;
        int64_t tax;
    };
    const Case cases[] = {
        {"ten percent", 1100, 10.0, 100},
        {"rounds 9.545 up", 105, 10.0, 10},
        {"twenty percent", 12000, 20.0, 2000},
        {"keeps the amount's sign", -1100, 10.0, -100},
        {"zero amount", 0, 10.0, 0},
        {"zero rate", 1100, 0.0, 0},
        {"absent rate", 1100, std::nullopt, 0},
        {"negative rate", 1100, -5.0, 0},
        {"not a number", 1100, std::nan(""), 0},
        {"rate taken at its written digits", 10750, 7.5, 750},
        {"fifteen percent", 11500, 15.0, 1500},
    };
    for (const auto& c : cases) EXPECT_EQ(money::tax_from_inclusive(c.cents, c.rate), c.tax) << c.name;
    EXPECT_EQ(money::ex_tax(1100, 100), 1000);
}

// The share is cents times pct divided by 100, rounded half away from zero: 1001 at 50% is 500.5,
// which becomes 501. A percentage over 100 is capped at the whole amount, and int64_t max at 100%
// comes back exactly, without overflow.
TEST(Money, Apportion) {
    struct Case {
        const char* name;
        int64_t cents;
        double pct;
        int64_t share;
    };
    const Case cases[] = {
        {"half rounds away from zero", 1001, 50, 501},
        {"negative half rounds away from zero", -1001, 50, -501},
        {"decimal percentage", 999, 33.3, 333},
        {"whole", 1000, 100, 1000},
        {"more than whole", 1000, 150, 1000},
        {"none", 1000, 0, 0},
        {"largest amount, whole", std::numeric_limits<int64_t>::max(), 100,
         std::numeric_limits<int64_t>::max()},
    };
    for (const auto& c : cases) EXPECT_EQ(money::apportion(c.cents, c.pct), c.share) << c.name;
}

TEST(Money, ToDollars) {
    EXPECT_DOUBLE_EQ(money::to_dollars(1234), 12.34);
    EXPECT_DOUBLE_EQ(money::to_dollars(-5), -0.05);
    // An absent amount converts to 0.0 dollars.
    EXPECT_DOUBLE_EQ(money::to_dollars(std::nullopt), 0.0);
}

// The stored currency is upper-cased before use. Empty or non-text values fall back to AUD. fmt
// with no symbol argument uses the home currency's symbol, so all three results follow the stored
// setting.
TEST(Money, HomeCurrencyAndSymbol) {
    TempBooks books;
    struct Case {
        const char* name;
        json stored;
        const char* code;
        const char* symbol;
        const char* thousand;  // fmt(100000)
    };
    const Case cases[] = {
        {"listed code", "CHF", "CHF", "CHF ", "CHF 1,000.00"},
        {"lower case", "gbp", "GBP", "\u00a3", "\u00a31,000.00"},
        {"unlisted code", "XYZ", "XYZ", "XYZ ", "XYZ 1,000.00"},
        {"empty", "", "AUD", "$", "$1,000.00"},
        {"not text", 5, "AUD", "$", "$1,000.00"},
        {"dollars", "USD", "USD", "$", "$1,000.00"},
    };
    for (const auto& c : cases) {
        db::set_setting("currency", c.stored);
        EXPECT_EQ(money::home_currency(), c.code) << c.name;
        EXPECT_EQ(money::symbol(), c.symbol) << c.name;
        EXPECT_EQ(money::fmt(100000), c.thousand) << c.name;
    }
}

// In unmigrated books, reading a setting throws, but home_currency, symbol and fmt fall back to
// AUD and "$" instead of passing the failure on.
TEST(Money, CurrencyFallsBackWhenTheBooksCannotBeRead) {
    TempBooks books(/*migrate=*/false);  // no settings table
    ASSERT_ANY_THROW(db::setting("currency"));
    EXPECT_EQ(money::home_currency(), "AUD");
    EXPECT_EQ(money::symbol(), "$");
    EXPECT_EQ(money::fmt(-12345), "-$123.45");
}

}  // namespace
