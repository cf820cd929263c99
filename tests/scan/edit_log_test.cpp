// The log of a pass's edits, held to the plain way of telling which bytes a change left alone:
// every byte of the page carries its place along through the edits.
#include "sorvexscan.h"
#include "tag_test_support.h"

#include <gtest/gtest.h>
#include <random>

using namespace sorvex;
using namespace sorvex::testing;

TEST(EditLog, TellsTheBytesNoEditTouchedOnRandomEdits)
{
    std::mt19937 random(20261214);
    for (int round = 0; round < 3000; ++round) {
        std::string first(std::size_t(random() % 40), 'a');
        for (char &c : first)
            c = char('a' + random() % 26);
        std::string page = first;
        std::vector<int> origin; // each byte's place in first, or -1 for a byte put in
        for (int i = 0; i < int(first.size()); ++i)
            origin.push_back(i);
        EditLog log;
        // Edits near each other, as a pass makes them, and now and then far behind.
        int near = 0;
        const int edits = int(random() % 12);
        for (int e = 0; e < edits; ++e) {
            const int length = int(page.size());
            int at =
                random() % 4 ? near + int(random() % 5) - 1 : int(random() % unsigned(length + 1));
            at = std::clamp(at, 0, length);
            const int removed = int(random() % unsigned(std::min(length - at, 4) + 1));
            const std::string added(std::size_t(random() % 4), '-');
            page.replace(std::size_t(at), std::size_t(removed), added);
            origin.erase(origin.begin() + at, origin.begin() + at + removed);
            origin.insert(origin.begin() + at, added.size(), -1);
            log.Edit(at, removed, int(added.size()));
            near = at + int(added.size());
        }
        SCOPED_TRACE(round);
        ASSERT_TRUE(LogLeads(first, page, log));
        // The changes leave out exactly the bytes that are still there, and touch none of them.
        std::vector<bool> kept(first.size(), true);
        for (const EditLog::Change &change : log.Changes())
            for (int i = change.at; i < change.at + change.removed; ++i)
                kept[std::size_t(i)] = false;
        std::vector<bool> there(first.size(), false);
        for (int at : origin)
            if (at >= 0)
                there[std::size_t(at)] = true;
        ASSERT_EQ(kept, there);
        const std::vector<EditLog::Change> changes = log.Changes();
        for (std::size_t i = 1; i < changes.size(); ++i)
            ASSERT_GT(changes[i].at, changes[i - 1].at + changes[i - 1].removed);
    }
}
