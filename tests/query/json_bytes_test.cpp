// Bytes in JSON: as text where they are UTF-8, as base64 otherwise, and back exactly.
#include "json_bytes.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <random>

using namespace sorvex;

// Each invalid case breaks one UTF-8 rule named in its label: a lone high byte, a sequence cut
// short, an overlong form, an encoded surrogate, a code point past U+10FFFF or a stray
// continuation byte.
TEST(JsonBytes, Utf8CheckRefusesEveryMalformedForm)
{
    struct Case
    {
        const char *name;
        std::string bytes;
        bool valid;
    } cases[] = {
        { "ascii", "page.htm", true },
        { "two, three and four bytes", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", true },
        { "latin-1", "\xe9", false },
        { "cut short", "\xe2\x82", false },
        { "overlong slash", "\xc0\xaf", false },
        { "overlong three", "\xe0\x80\xaf", false },
        { "surrogate", "\xed\xa0\x80", false },
        { "past U+10FFFF", "\xf4\x90\x80\x80", false },
        { "lone continuation", "\x80", false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsUtf8(c.bytes), c.valid);
    }
}

TEST(JsonBytes, AnyBytesComeBackAndOnlyTextStaysText)
{
    using nlohmann::json;
    EXPECT_EQ(BytesToJson<json>("caf\xc3\xa9.html"), json("caf\xc3\xa9.html"));
    EXPECT_EQ(BytesToJson<json>("caf\xe9.html").dump(), R"({"bytes":"Y2Fm6S5odG1s"})");
    // A fixed seed repeats the same 500 strings of 0 to 11 bytes; one byte in four is drawn from
    // all 256 values, so many strings are not UTF-8.
    std::mt19937 random(24);
    for (int round = 0; round < 500; ++round) {
        std::string bytes(random() % 12, ' ');
        for (char &c : bytes)
            c = char(random() % 4 == 0 ? random() % 256 : 'a' + random() % 26);
        const json value = BytesToJson<json>(bytes);
        // The plain-string form must be chosen exactly when the bytes are valid UTF-8.
        EXPECT_EQ(value.is_string(), IsUtf8(bytes));
        // Through its text too, as a file holds it.
        ASSERT_EQ(BytesFromJson(json::parse(value.dump())), bytes) << round;
    }
}

TEST(JsonBytes, AnythingElseIsRefused)
{
    using nlohmann::json;
    for (const char *text : { "42", "null", R"({"bytes": 7})",
             R"({"bytes": "Y2Fm6S5odG1s", "x": 1})", R"({"bytes": "Y2Fm6S5odG1"})",
             R"({"bytes": "Y2F=6S5o"})", R"({"bytes": "YR=="})", R"({"bytes": "Y*Fm"})" }) {
        SCOPED_TRACE(text);
        EXPECT_THROW(BytesFromJson(json::parse(text)), std::runtime_error);
    }
    // Four base64 characters give three bytes, less one for each '=' of padding: two pads leave
    // one byte, one pad leaves two.
    EXPECT_EQ(FromBase64(""), std::string());
    EXPECT_EQ(FromBase64("YQ=="), std::string("a"));
    EXPECT_EQ(FromBase64("YWI="), std::string("ab"));
}
