#include "change_set.h"

#include "pass_host.h"
#include "pass_recorder.h"
#include "pass_settings.h"
#include "search_job.h"
#include "sha256.h"
#include "target_files.h"
#include "write_back.h"

#include <algorithm>
#include <numeric>
#include <set>

namespace sorvex {

namespace {

    // Hits joined in groups: the changes of hits in one group stand or fall together.
    class Groups
    {
    public:
        explicit Groups(int count)
            : m_parent(std::size_t(count))
        {
            std::iota(m_parent.begin(), m_parent.end(), 0);
        }
        int Find(int hit)
        {
            while (m_parent[std::size_t(hit)] != hit)
                hit = m_parent[std::size_t(hit)] =
                    m_parent[std::size_t(m_parent[std::size_t(hit)])];
            return hit;
        }
        void Join(int a, int b) { m_parent[std::size_t(Find(a))] = Find(b); }

    private:
        std::vector<int> m_parent;
    };

    // A changed stretch in the page as searched (folded), with the hits found to have made it.
    struct Stretch
    {
        ChangeSpan span;
        std::vector<int> hits;
    };

    // Each hit of a text replace made exactly one stretch of the page as read; a stretch that
    // holds several (matches that meet or overlap, or one an earlier replacement made) makes
    // them one change. False when a hit lies in no stretch.
    bool TextHits(const HitTrace &trace, std::vector<Stretch> &stretches)
    {
        std::size_t s = 0;
        for (int h = 0; h < int(trace.hits.size()); ++h) {
            const HitTrace::Hit &hit = trace.hits[std::size_t(h)];
            while (
                s < stretches.size() && stretches[s].span.at + stretches[s].span.removed < hit.end)
                ++s;
            if (s == stretches.size() || stretches[s].span.at > hit.start)
                return false;
            stretches[s].hits.push_back(h);
        }
        return std::none_of(stretches.begin(), stretches.end(),
            [](const Stretch &stretch) { return stretch.hits.empty(); });
    }

    // A tag action changes its element only: each stretch belongs to the innermost element
    // that holds it, once the elements are placed in the page as the last action left it. An
    // element keeps its '<' there (every later hit lies behind it), and its end moves with the
    // actions on the elements inside it. False when a stretch lies in no element wholly, or the
    // stretches given to a hit do not add up to its growth (elements that overlap).
    bool TagHits(const HitTrace &trace, std::vector<Stretch> &stretches)
    {
        const std::size_t count = trace.hits.size();
        std::vector<long long> end(count);
        std::vector<std::size_t> open; // hits whose element may hold what follows
        for (std::size_t h = 0; h < count; ++h) {
            const HitTrace::Hit &hit = trace.hits[h];
            while (!open.empty() && end[open.back()] <= hit.start)
                open.pop_back();
            for (std::size_t outer : open)
                end[outer] += hit.growth;
            end[h] = (long long)hit.end + hit.growth;
            open.push_back(h);
        }
        std::vector<long long> growth(count, 0);
        long long before = 0; // growth of the stretches before the one in hand
        std::size_t next = 0;
        open.clear();
        for (Stretch &stretch : stretches) {
            const long long from = stretch.span.at + before;
            const long long to = from + stretch.span.added;
            before += stretch.span.added - stretch.span.removed;
            for (; next < count && trace.hits[next].start <= from; ++next) {
                while (!open.empty() && end[open.back()] <= trace.hits[next].start)
                    open.pop_back();
                open.push_back(next);
            }
            auto holder = std::find_if(open.rbegin(), open.rend(),
                [&](std::size_t h) { return trace.hits[h].start <= from && end[h] >= to; });
            if (holder == open.rend())
                return false;
            stretch.hits.push_back(int(*holder));
            growth[*holder] += stretch.span.added - stretch.span.removed;
        }
        for (std::size_t h = 0; h < count; ++h)
            if (growth[h] != trace.hits[h].growth)
                return false;
        return true;
    }

    // The stretch where two texts differ, from the first byte to the last.
    ChangeSpan WholeSpan(std::string_view before, std::string_view after)
    {
        std::size_t head = 0;
        while (head < before.size() && head < after.size() && before[head] == after[head])
            ++head;
        std::size_t tail = 0;
        while (tail < before.size() - head && tail < after.size() - head
            && before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
            ++tail;
        return { int(head), int(before.size() - head - tail), int(after.size() - head - tail) };
    }

    // Places on disk of the folded page's stretches: a CR LF pair is one byte there, and a
    // stretch that begins at such a LF begins at its CR.
    class DiskPlaces
    {
    public:
        DiskPlaces(std::string_view bytes, bool folded)
            : m_bytes(bytes)
            , m_bFolded(folded)
        { }
        // position: in the folded page, no smaller than the last asked for.
        std::size_t At(std::size_t position)
        {
            if (!m_bFolded)
                return position;
            for (; m_nFolded < position && m_nDisk < m_bytes.size(); ++m_nFolded)
                m_nDisk += m_bytes[m_nDisk] == '\r' && m_nDisk + 1 < m_bytes.size()
                        && m_bytes[m_nDisk + 1] == '\n'
                    ? 2
                    : 1;
            return m_nDisk;
        }

    private:
        std::string_view m_bytes;
        bool m_bFolded;
        std::size_t m_nFolded = 0, m_nDisk = 0;
    };

    // The bytes of written that the folded text stands for, from `from` on: its LFs may have
    // become CR LF pairs there. npos when written does not hold it.
    std::size_t WrittenEnd(std::string_view written, std::size_t from, std::string_view folded)
    {
        std::size_t w = from;
        for (char c : folded) {
            if (c == '\n' && w + 1 < written.size() && written[w] == '\r' && written[w + 1] == '\n')
                w += 2;
            else if (w < written.size() && written[w] == c)
                ++w;
            else
                return std::string_view::npos;
        }
        return w;
    }

    // Whether putting every edit into original gives written.
    bool LeadsTo(
        std::string_view original, std::string_view written, const std::vector<PageEdit> &edits)
    {
        std::size_t o = 0, w = 0;
        for (const PageEdit &edit : edits) {
            const std::size_t at = std::size_t(edit.offset);
            if (at < o || at + edit.oldBytes.size() > original.size())
                return false;
            const std::size_t kept = at - o;
            if (written.substr(w, kept) != original.substr(o, kept)
                || original.substr(at, edit.oldBytes.size()) != edit.oldBytes
                || written.substr(w + kept, edit.newBytes.size()) != edit.newBytes)
                return false;
            w += kept + edit.newBytes.size();
            o = at + edit.oldBytes.size();
        }
        return written.substr(w) == original.substr(o)
            && w + (original.size() - o) == written.size();
    }

    // 1-based lines of the edits' offsets, LF, CR LF and a lone CR each ending one.
    void NumberLines(std::string_view original, std::vector<PageEdit> &edits)
    {
        std::size_t at = 0;
        int line = 1;
        for (PageEdit &edit : edits) {
            for (; at < std::size_t(edit.offset); ++at)
                if (original[at] == '\n'
                    || (original[at] == '\r'
                        && (at + 1 >= original.size() || original[at + 1] != '\n')))
                    ++line;
            edit.line = line;
        }
    }

} // namespace

std::vector<PageEdit> EditsOfPage(std::string_view original, std::string_view written,
    std::string_view document, bool foldedCrLf, const std::vector<ChangeSpan> &spans,
    const HitTrace &trace, int hitCount)
{
    std::vector<Stretch> stretches;
    for (const ChangeSpan &span : spans)
        stretches.push_back({ span, {} });
    bool known = !stretches.empty() && int(trace.hits.size()) == hitCount;
    if (known && trace.kind == HitTrace::Kind::TEXT)
        known = TextHits(trace, stretches);
    else if (known && trace.kind == HitTrace::Kind::TAG)
        known = TagHits(trace, stretches);
    else
        known = false;

    // Each stretch as bytes on disk.
    std::vector<PageEdit> edits;
    DiskPlaces places(original, foldedCrLf);
    std::size_t written0 = 0, original0 = 0; // the ends of the last edit
    long long growth = 0; // of the stretches before, in the folded page
    bool fits = !stretches.empty();
    for (const Stretch &stretch : stretches) {
        const std::size_t from = places.At(std::size_t(stretch.span.at));
        const std::size_t to = places.At(std::size_t(stretch.span.at + stretch.span.removed));
        const std::size_t newFrom = written0 + (from - original0);
        const std::size_t changedAt = std::size_t(stretch.span.at + growth);
        growth += stretch.span.added - stretch.span.removed;
        if (from < original0 || to > original.size() || changedAt > document.size()) {
            fits = false;
            break;
        }
        const std::size_t newTo = WrittenEnd(
            written, newFrom, document.substr(changedAt, std::size_t(stretch.span.added)));
        if (newTo == std::string_view::npos) {
            fits = false;
            break;
        }
        PageEdit edit;
        edit.offset = (long long)from;
        edit.oldBytes = original.substr(from, to - from);
        edit.newBytes = written.substr(newFrom, newTo - newFrom);
        edit.hits = stretch.hits;
        edits.push_back(std::move(edit));
        written0 = newTo;
        original0 = to;
    }
    if (!fits || !LeadsTo(original, written, edits)) {
        // What the stretches told does not lead to the page to be written: its change is taken
        // whole, from the first byte that differs to the last.
        edits.clear();
        known = false;
        const ChangeSpan whole = WholeSpan(original, written);
        if (whole.removed == 0 && whole.added == 0)
            return edits;
        PageEdit edit;
        edit.offset = whole.at;
        edit.oldBytes = original.substr(std::size_t(whole.at), std::size_t(whole.removed));
        edit.newBytes = written.substr(std::size_t(whole.at), std::size_t(whole.added));
        edits.push_back(std::move(edit));
    }

    // A hit that put back what it found changes nothing that a review need show.
    edits.erase(std::remove_if(edits.begin(), edits.end(),
                    [](const PageEdit &edit) { return edit.oldBytes == edit.newBytes; }),
        edits.end());
    if (!known) {
        // Every hit made the one group of the page.
        for (PageEdit &edit : edits) {
            edit.group = 0;
            edit.hits.clear();
        }
        if (!edits.empty())
            for (int h = 0; h < hitCount; ++h)
                edits.front().hits.push_back(h);
    } else {
        Groups groups(hitCount);
        for (const PageEdit &edit : edits)
            for (std::size_t i = 1; i < edit.hits.size(); ++i)
                groups.Join(edit.hits[i], edit.hits[0]);
        int joined = 0; // hits 0 to joined are one group already
        for (int h : trace.afterRereading)
            for (; joined < h && joined + 1 < hitCount; ++joined)
                groups.Join(joined + 1, joined);
        std::vector<int> number(std::size_t(hitCount), -1);
        int next = 0;
        for (PageEdit &edit : edits) {
            int &group = number[std::size_t(groups.Find(edit.hits.front()))];
            if (group < 0)
                group = next++;
            edit.group = group;
        }
    }
    NumberLines(original, edits);
    return edits;
}

PageIdentity IdentityOf(long long size, long long mtimeNs, std::string_view bytes)
{
    return { size, mtimeNs, Sha256Hex(bytes) };
}

std::string ApplyEdits(std::string_view original, const std::vector<PageEdit> &edits,
    const std::vector<bool> &accepted)
{
    std::string out;
    out.reserve(original.size());
    std::size_t at = 0;
    for (std::size_t i = 0; i < edits.size(); ++i) {
        if (i >= accepted.size() || !accepted[i])
            continue;
        const PageEdit &edit = edits[i];
        const std::size_t from = std::min(std::size_t(edit.offset), original.size());
        out.append(original.substr(at, from - std::min(at, from)));
        out += edit.newBytes;
        at = std::max(at, from + edit.oldBytes.size());
    }
    if (at < original.size())
        out.append(original.substr(at));
    return out;
}

int SplitGroup(const PageChanges &page, const std::vector<bool> &accepted)
{
    std::vector<int> taken(std::size_t(std::max(page.groupCount, 0)), -1); // -1 unseen, 0, 1
    for (std::size_t i = 0; i < page.edits.size(); ++i) {
        const int group = page.edits[i].group;
        if (group < 0 || group >= page.groupCount)
            return group;
        const int flag = i < accepted.size() && accepted[i] ? 1 : 0;
        int &seen = taken[std::size_t(group)];
        if (seen >= 0 && seen != flag)
            return group;
        seen = flag;
    }
    return -1;
}

int ApplyChanges(const SearchJob &job, const std::vector<PageChanges> &pages,
    const ChangeChoice &accepted, const PassSettings &settings, PassHost &host)
{
    std::set<std::pair<dev_t, ino_t>> taken;
    PageWriter writer(job, settings, host, taken);
    if (settings.m_pJournal)
        settings.m_pJournal->SetTargetCount(int(pages.size()));
    FolderHandle folder;
    TargetText text;
    bool saved = true;
    const int count = int(pages.size());
    for (int i = 0; i < count && saved; ++i) {
        const PageChanges &page = pages[std::size_t(i)];
        static const std::vector<bool> none;
        const std::vector<bool> &choice =
            std::size_t(i) < accepted.size() ? accepted[std::size_t(i)] : none;
        if (std::find(choice.begin(), choice.end(), true) == choice.end())
            continue;
        host.FileStarted(page.target, i, count);
        if (SplitGroup(page, choice) >= 0) {
            host.FileSkipped(page.target, PassHost::SkipReason::SPLIT_GROUP);
            continue;
        }
        if (!writer.Before(page.target) || !writer.Before(page.destination)) {
            saved = false;
            break;
        }
        if (!CFileReader::ReadTarget(page.target, true, text, &folder)) {
            if (text.fault == ReadFault::CANNOT_OPEN
                && !host.TargetUnreadable(page.target, text.nError))
                break;
            if (text.fault != ReadFault::CANNOT_OPEN)
                host.FileSkipped(page.target, PassHost::SkipReason::CHANGED_SINCE_REVIEW);
            continue;
        }
        const CString &original = text.bOriginalIsDocument ? text.document : text.original;
        const long long mtime =
            (long long)text.info.st_mtim.tv_sec * 1000000000LL + text.info.st_mtim.tv_nsec;
        if (IdentityOf((long long)text.info.st_size, mtime, original.view()) != page.identity) {
            host.FileSkipped(page.target, PassHost::SkipReason::CHANGED_SINCE_REVIEW);
            continue;
        }
        const std::string bytes = ApplyEdits(original.view(), page.edits, choice);
        saved = writer.WriteBytes(page.target, page.destination, text.info, original.view(), bytes);
    }
    saved = writer.Finish() && saved;
    const int result = saved ? PASS_COMPLETED : PASS_STOPPED;
    if (settings.m_pJournal)
        settings.m_pJournal->Finish(result == PASS_COMPLETED);
    return result;
}

} // namespace sorvex
