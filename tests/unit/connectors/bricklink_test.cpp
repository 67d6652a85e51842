// BrickLink's key checks, refusal explanations and reply reading, without a server.
#include <gtest/gtest.h>

#include "connectors/bricklink.h"
#include "net/http_client.h"
#include "support/errors.h"

namespace {

// KEY mixes lower-case and upper-case letters, and the 'all good' case expects no problems, so
// diagnose accepts a-f as well as A-F. All four values are 32 characters long and all differ, so a
// case that changes one value sees only that value's problems.
const std::string KEY = "0123456789abcdef0123456789ABCDEF";
const std::string SECRET = "FEDCBA9876543210FEDCBA9876543210";
const std::string TOKEN = "00112233445566778899AABBCCDDEEFF";
const std::string TOKEN_SECRET = "AABBCCDDEEFF00112233445566778899";
const config::BrickLinkKeys GOOD{KEY, SECRET, TOKEN, TOKEN_SECRET};

// The refusal tests and the reply tests expect the same two sentences, so both are kept once here.
const std::string SIGNATURE_TEXT =
    "BrickLink recognised the keys but the sign-in did not match. The Consumer Secret or the Token Secret is "
    "most likely wrong.";
const std::string IP_TEXT =
    "BrickLink knows the keys but refused this computer. This machine's public IP address is not allowed for "
    "the token at https://www.bricklink.com/v2/api/register_consumer.page. Check the IP Address and IP Mask "
    "on the token, and try again.";

// EXPECT_EQ compares the whole list, so the order and count of problems are checked as well as
// their text. Any empty value gives one 'Not filled in' line and nothing else, which is why the
// five-letter 'short' key goes unreported. Otherwise length problems come before sameness
// problems. The content check shows only where the length is right, so a trailing blank gives a
// length problem and not a stray character.
TEST(BrickLinkDiagnose, FindsPasteMistakes) {
    const std::string length_tail =
        " characters. BrickLink's are 32 - it looks like part of it did not get copied, or something extra came "
        "with it.";
    const std::string hex_tail =
        ", and BrickLink's values are only digits and the letters A-F. This is usually the wrong value copied.";
    const std::string same_tail = " are identical. They are four different values on the BrickLink page.";
    struct Case {
        const char* name;
        config::BrickLinkKeys keys;
        std::vector<std::string> problems;
    };
    // 'zz...Gx' reports its stray characters once each and in byte order, as 'Gxz'. The
    // blank-and-dash value is still exactly 32 characters, so it passes the length check and
    // reaches the content check. Pairs are compared each field against every later field, so {KEY,
    // KEY, TOKEN, KEY} gives three lines.
    const Case cases[] = {
        {"all good", GOOD, {}},
        {"all empty", {}, {"Not filled in: Consumer key, Consumer secret, Token value, Token secret"}},
        {"two empty, and nothing else is looked at",
         {"short", "", TOKEN, ""},
         {"Not filled in: Consumer secret, Token secret"}},
        {"31 characters", {KEY.substr(1), SECRET, TOKEN, TOKEN_SECRET}, {"Consumer key is 31" + length_tail}},
        {"one extra blank", {KEY, SECRET + " ", TOKEN, TOKEN_SECRET}, {"Consumer secret is 33" + length_tail}},
        {"letters beyond F, sorted and once each",
         {KEY, SECRET, "zz112233445566778899AABBCCDDEEGx", TOKEN_SECRET},
         {"Token value contains 'Gxz'" + hex_tail}},
        {"a blank and a dash inside",
         {KEY, SECRET, TOKEN, "AABBCCDDEE-F00112233 44556677889"},
         {"Token secret contains ' -'" + hex_tail}},
        {"same token value and secret", {KEY, SECRET, TOKEN, TOKEN}, {"Token value and Token secret" + same_tail}},
        {"every pair checked in order",
         {KEY, KEY, TOKEN, KEY},
         {"Consumer key and Consumer secret" + same_tail, "Consumer key and Token secret" + same_tail,
          "Consumer secret and Token secret" + same_tail}},
        {"length and sameness together",
         {KEY, SECRET, "abc", "abc"},
         {"Token value is 3" + length_tail, "Token secret is 3" + length_tail,
          "Token value and Token secret" + same_tail}},
    };
    for (const auto& c : cases) EXPECT_EQ(bricklink::diagnose(c.keys), c.problems) << c.name;
}

// The euro sign is three bytes, so this value is 34 bytes but 32 characters. No length problem
// follows, and the sign is quoted whole as one stray character.
TEST(BrickLinkDiagnose, CountsCharactersNotBytes) {
    const std::string with_euro = KEY.substr(0, 31) + "\xE2\x82\xAC";  // 31 digits and a euro sign
    EXPECT_EQ(bricklink::diagnose({with_euro, SECRET, TOKEN, TOKEN_SECRET}),
              std::vector<std::string>{"Consumer key contains '\xE2\x82\xAC', and BrickLink's values are only "
                                       "digits and the letters A-F. This is usually the wrong value copied."});
}

// The text is matched without regard to case, and the first hit wins in this order: consumer key,
// token, signature, parameter, then the IP sentence, then the general one. So 'consumer_key token
// signature' gives the consumer sentence. A 403 gives the IP sentence unless an earlier marker
// matched. A 401 with no marker, empty text included, gets the general sentence.
TEST(BrickLinkRefusal, FirstMatchingExplanationWins) {
    struct Case {
        const char* said;
        int code;
        std::string explanation;
    };
    const std::string consumer =
        "BrickLink does not recognise the Consumer Key. Check that the Consumer Key box holds the Consumer Key "
        "from the registration page, and not another value.";
    const std::string token =
        "BrickLink does not accept the Token Value. Check the Token Value box holds the Token Value from your "
        "access token, and that the token still exists on the registration page.";
    const std::string parameter =
        "BrickLink did not receive Ledgerwick's sign-in details. This should not happen; please use Report a "
        "Problem.";
    const std::string otherwise =
        "BrickLink rejected the credentials. Check the four values, and the IP Address and IP Mask on the token.";
    const Case cases[] = {
        {"CONSUMER_KEY_UNKNOWN", 401, consumer},
        {"consumer_key token signature", 401, consumer},
        {"TOKEN_VALUE_UNKNOWN", 401, token},
        {"Token and signature", 401, token},
        {"SIGNATURE_INVALID", 401, SIGNATURE_TEXT},
        {"signature invalid, parameter", 403, SIGNATURE_TEXT},
        {"PARAMETER_MISSING_OR_INVALID", 401, parameter},
        {"anything at all", 403, IP_TEXT},
        {"no permission", 401, IP_TEXT},
        {"request from a disallowed ip", 401, IP_TEXT},
        {"BAD_OAUTH_REQUEST", 401, otherwise},
        {"", 401, otherwise},
    };
    for (const auto& c : cases) EXPECT_EQ(bricklink::explain_refusal(c.said, c.code), c.explanation) << c.said;
}

// The sentence read_reply throws, or "" when it throws nothing of ours.
std::string refusal_of(int status, const std::string& body, const config::BrickLinkKeys& keys = GOOD) {
    // The returned document is thrown away. Only a ServiceFailed is caught, so any other exception
    // leaves this helper and fails the calling test.
    try {
        bricklink::read_reply(status, body, keys);
    } catch (const ServiceFailed& e) {
        return e.what();
    }
    return "";
}

// The refusal comes from the HTTP status or from meta.code in a JSON body, and meta.description is
// quoted after 'BrickLink said:'. When both are present the body's code wins: HTTP 403 with code
// 401 and 'denied' gives the general 401 sentence, not the IP one. A text body is quoted whole
// with its blanks trimmed. Key problems come as ' Found: ...' between the explanation and the
// quote.
TEST(BrickLinkReply, RefusalsByStatusOrByBrickLinksOwnCode) {
    const std::string signature_meta =
        R"({"meta":{"code":401,"message":"BAD_OAUTH_REQUEST","description":"SIGNATURE_INVALID: bad"},"data":[]})";
    struct Case {
        const char* name;
        int status;
        std::string body;
        config::BrickLinkKeys keys;
        std::string sentence;
    };
    // Two hundred letters under a 401 contain no marker, so they get the general sentence, and the
    // quote keeps only the first 160.
    const std::string long_text(200, 'x');
    const Case cases[] = {
        {"HTTP 200 with code 401", 200, signature_meta, GOOD, SIGNATURE_TEXT + " (BrickLink said: SIGNATURE_INVALID: bad)"},
        {"HTTP 401 with code 401", 401, signature_meta, GOOD, SIGNATURE_TEXT + " (BrickLink said: SIGNATURE_INVALID: bad)"},
        {"HTTP 403 with a text body: the whole body is what was said", 403, "  Forbidden  \n", GOOD,
         IP_TEXT + " (BrickLink said: Forbidden)"},
        {"code 403 in the body", 200, R"({"meta":{"code":403,"message":"FORBIDDEN","description":"nope"}})", GOOD,
         IP_TEXT + " (BrickLink said: nope)"},
        {"what was said is cut at 160 characters", 401, long_text, GOOD,
         "BrickLink rejected the credentials. Check the four values, and the IP Address and IP Mask on the "
         "token. (BrickLink said: " + long_text.substr(0, 160) + ")"},
        {"HTTP 403 but BrickLink's own code 401: the code read is 401", 403,
         R"({"meta":{"code":401,"message":"UNAUTHORIZED","description":"denied"}})", GOOD,
         "BrickLink rejected the credentials. Check the four values, and the IP Address and IP Mask on the "
         "token. (BrickLink said: denied)"},
        {"problems with the keys are added", 200, signature_meta, {KEY, SECRET, TOKEN, TOKEN}, SIGNATURE_TEXT +
         " Found: Token value and Token secret are identical. They are four different values on the BrickLink "
         "page. (BrickLink said: SIGNATURE_INVALID: bad)"},
    };
    for (const auto& c : cases) EXPECT_EQ(refusal_of(c.status, c.body, c.keys), c.sentence) << c.name;
}

// Other codes in meta give 'BrickLink error' with the code, message and description. A body that
// is not JSON gives the unreadable sentence. An HTTP 503 throws NetError carrying the status
// instead of ServiceFailed, so refusal_of cannot catch it.
TEST(BrickLinkReply, OtherErrorsAndAnswers) {
    EXPECT_EQ(refusal_of(200, R"({"meta":{"code":404,"message":"RESOURCE_NOT_FOUND","description":"No such order"}})"),
              "BrickLink error 404: RESOURCE_NOT_FOUND No such order");
    EXPECT_EQ(refusal_of(200, "<html>maintenance</html>"), "BrickLink sent an answer Ledgerwick could not read.");
    try {
        bricklink::read_reply(503, R"({"meta":{"code":503}})", GOOD);
        ADD_FAILURE() << "a 503 should fail";
    } catch (const net::NetError& e) {
        EXPECT_EQ(e.kind, net::Failure::HttpStatus);
        EXPECT_EQ(e.status, 503);
    }
    // A successful reply comes back as the parsed document, with or without meta, and an empty
    // body comes back as null.
    const json answer = bricklink::read_reply(200, R"({"meta":{"code":200},"data":[1,2]})", GOOD);
    EXPECT_EQ(answer["data"].size(), 2u);
    EXPECT_EQ(bricklink::read_reply(200, R"({"data":{"order_id":7}})", GOOD)["data"]["order_id"], 7);
    EXPECT_TRUE(bricklink::read_reply(200, "", GOOD).is_null());
    // A code of an absurd size is no code at all.
    EXPECT_EQ(bricklink::read_reply(200, R"({"meta":{"code":1e300},"data":[]})", GOOD)["data"], json::array());
}

}  // namespace
