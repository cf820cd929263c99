#include "scan_internal.h"
#include "sorvexscan.h"

#include <functional>
#include <memory>
#include <unordered_map>

namespace sorvex {

namespace detail {

    namespace {

        // Where each end tag text "</" + X + ">" occurs, by X. An end tag that can pair with a
        // start tag holds neither '<' nor a blank in X (a name holds neither), so only those are
        // indexed; their names never overlap, which keeps the index linear in the document.
        class EndTagIndex
        {
        public:
            explicit EndTagIndex(std::string_view document)
            {
                ForEachEndTag(document,
                    [this](int lt, std::string_view name) { m_positions[name].push_back(lt); });
            }

            /// First position at or after from where "</" + name + ">" begins, or -1. Asked for one
            /// name with positions that never decrease, so a cursor per name replaces a search.
            int FirstFrom(std::string_view name, int from)
            {
                auto it = m_positions.find(name);
                if (it == m_positions.end())
                    return -1;
                Occurrences &occ = it->second;
                while (occ.next < occ.list.size() && occ.list[occ.next] < from)
                    ++occ.next;
                if (occ.next < occ.list.size())
                    return occ.list[occ.next];
                return -1;
            }

        private:
            struct Occurrences
            {
                std::vector<int> list;
                std::size_t next = 0;
                void push_back(int c) { list.push_back(c); }
            };
            std::unordered_map<std::string_view, Occurrences> m_positions;
        };

    } // namespace

    void ForEachEndTag(std::string_view document, EndTagSink sink)
    {
        NextOccurrence nextGt(document, ">");
        std::size_t at = 0;
        while ((at = document.find("</", at)) != std::string_view::npos) {
            int c = int(at);
            at += 1;
            int gt = nextGt.From(c + 2);
            if (gt < 0)
                break;
            std::string_view name = document.substr(std::size_t(c) + 2, std::size_t(gt - c - 2));
            if (name.find_first_of("< ") != std::string_view::npos)
                continue;
            sink(c, name);
        }
    }

    void ForEachCandidate(std::string_view document, CandidateSink sink)
    {
        const int n = int(document.size());
        NextOccurrence nextLt(document, "<");
        NextOccurrence nextGt(document, ">");
        int p = 0;
        while (true) {
            int lt = nextLt.From(p);
            if (lt < 0)
                break;
            p = lt + 1;
            int gt = nextGt.From(lt);
            if (gt < 0)
                continue;
            // A '<' that meets another '<' before its '>' starts no tag, so the last '<' never
            // does.
            int following = nextLt.From(lt + 1);
            if (following < 0 || following < gt)
                continue;
            if (lt + 1 < n && document[std::size_t(lt) + 1] == '/')
                continue;
            std::string_view inner = document.substr(std::size_t(lt) + 1, std::size_t(gt - lt - 1));
            if (inner.empty())
                continue;
            char first = inner[0];
            if (first == ' ' || first == '\n' || first == '\t' || first == '\b')
                continue;
            if (inner.size() > 2 && inner[0] == '!' && inner[1] == '-' && inner[2] == '-')
                continue;
            // (No '<' stands between a candidate's brackets: the next one starts behind gt.)
            sink(lt, gt, inner.substr(0, inner.find(' ')));
        }
    }

    void ScanTagSpans(std::string_view document, TagSink sink, void *context)
    {
        EndTagIndex *index = nullptr; // built on first need: many documents hold no element
        std::unique_ptr<EndTagIndex> owner;
        ForEachCandidate(document, [&](int lt, int gt, std::string_view name) {
            if (!index) {
                owner = std::make_unique<EndTagIndex>(document);
                index = owner.get();
            }
            int closeLt = index->FirstFrom(name, gt + 1);
            if (closeLt >= 0)
                sink(context, { lt, gt, closeLt, closeLt + int(name.size()) + 2 });
        });
    }

    void ScanTagSpans(std::string_view document, std::vector<TagSpan> &out)
    {
        ScanTagSpans(
            document,
            [](void *context, const TagSpan &span) {
                static_cast<std::vector<TagSpan> *>(context)->push_back(span);
            },
            &out);
    }

} // namespace detail

// The records go straight into the caller's array: a page of 8 MB makes some 200,000 of them,
// and an intermediate list would only add to the memory the scan touches.
int _identTags(CString &document, CArray<TAG *, TAG *> &tags)
{
    struct Context
    {
        CString &document;
        CArray<TAG *, TAG *> &tags;
        int count;
    } context { document, tags, 0 };
    detail::ScanTagSpans(
        document.view(),
        [](void *raw, const detail::TagSpan &s) {
            Context &c = *static_cast<Context *>(raw);
            TAG *tag = new TAG;
            tag->name = CString(c.document.GetString() + s.openLt + 1, s.closeGt - s.closeLt - 2);
            tag->openLt = s.openLt;
            tag->openGt = s.openGt;
            tag->closeLt = s.closeLt;
            tag->closeGt = s.closeGt;
            c.tags.Add(tag);
            ++c.count;
        },
        &context);
    return context.count;
}

} // namespace sorvex
