/*
 * Tests two text builders for the window. LeftOutText turns per-rule counts of files and folders
 * left out, plus a count of files over a size limit, into one summary line. FiltersText names the
 * filters in force inside one parenthesis. The small helper builds the counts array from only the
 * rules a case names.
 */
#include "left_out_text.h"

#include <gtest/gtest.h>

namespace sorvex::test {
namespace {

    // Builds a LeftOutCounts indexed by each IgnoreSource's value; rules not named stay zero from
    // the value-initialized array, and a rule named twice keeps its last count.
    LeftOutCounts counts(std::initializer_list<std::pair<IgnoreSource, LeftOutCount>> rules)
    {
        LeftOutCounts leftOut {};
        for (const auto &[rule, count] : rules)
            leftOut[std::size_t(rule)] = count;
        return leftOut;
    }

    // Each count pair is {files, folders}: {2, 1} reads "2 files and 1 folder". The limit part
    // drops "files" when the part before it already counted files ("3 over"), but says "1 file"
    // after a folders-only part. The rules print in a fixed order that is not the order they are
    // passed in. All zero gives an empty string.
    TEST(LeftOutText, EachRuleByItsFileThenTheFilesOverTheLimit)
    {
        const struct
        {
            const char *name;
            LeftOutCounts leftOut;
            int overLimit;
            const char *text;
        } cases[] = {
            { "nothing", {}, 0, "" },
            { "files and the limit after them",
                counts({ { IgnoreSource::GITIGNORE, { 1204, 0 } } }), 3,
                "1,204 files ignored by .gitignore, 3 over 10 MB" },
            { "one folder, then the limit names its files",
                counts({ { IgnoreSource::GITIGNORE, { 0, 1 } } }), 1,
                "1 folder ignored by .gitignore, 1 file over 10 MB" },
            { "the limit alone", {}, 2, "2 files over 10 MB" },
            { "every rule in order",
                counts({ { IgnoreSource::GLOBAL_EXCLUDES, { 1, 0 } },
                    { IgnoreSource::EXCLUSION, { 2, 1 } }, { IgnoreSource::SORVEXIGNORE, { 0, 2 } },
                    { IgnoreSource::IGNORE, { 1, 0 } },
                    { IgnoreSource::GIT_INFO_EXCLUDE, { 0, 1 } } }),
                0,
                "2 files and 1 folder excluded, 2 folders ignored by .sorvexignore, 1 file "
                "ignored by .ignore, 1 folder ignored by .git/info/exclude, 1 file ignored by "
                "the global excludes file" },
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(LeftOutText(c.leftOut, c.overLimit, 10).toStdString(), c.text);
        }
    }

    TEST(FiltersText, NamesTheFiltersInForce)
    {
        CArray<CString, const CString &> none;
        CArray<CString, const CString &> two;
        two.Add("vendor/");
        two.Add("a;b");
        // Filters are joined with "; ", so a semicolon inside a filter is escaped as "\;". A zero
        // limit adds no size phrase, and false adds no "ignored files".
        EXPECT_EQ(FiltersText(none, false, 0), QString());
        EXPECT_EQ(FiltersText(none, true, 0), QString("(except ignored files)"));
        EXPECT_EQ(FiltersText(two, true, 10),
            QString("(except vendor/; a\\;b, ignored files, files over 10 MB)"));
        EXPECT_EQ(FiltersText(none, false, 5), QString("(except files over 5 MB)"));
    }

} // namespace
} // namespace sorvex::test
