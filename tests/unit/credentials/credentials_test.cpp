// The masked hint shown in place of a key: bullets, and the last four characters only
// when the key is long enough that they give nothing away.
#include <gtest/gtest.h>

#include "services/credentials/credentials.h"

namespace {

TEST(Credentials, MaskedHintShowsAtMostTheLastFourOfALongKey) {
    struct Case {
        const char* name;
        const char* value;
        const char* hint;
    };
    const Case cases[] = {
        {"empty", "", ""},
        {"one character", "x", "•"},
        {"six characters", "ab12cd", "••••••"},
        {"eight characters", "abcd1234", "••••••••"},
        {"nine characters", "abcd12345", "••••••••2345"},
        {"twelve characters", "rk_live_WXYZ", "••••••••WXYZ"},
        {"characters, not bytes", "clé-secrète-€uro", "••••••••€uro"},
    };
    for (const auto& c : cases) EXPECT_EQ(credentials::masked_hint(c.value), c.hint) << c.name;
}

}  // namespace
