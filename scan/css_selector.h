// CSS selectors: a selector list read from its text, and whether an element of a page matches
// it. The page is seen through SelectorTree, so that the same selector serves any reading of it.
//
// Read: type selectors and '*', #id, .class, the attribute selectors [a] [a=v] [a~=v] [a|=v]
// [a^=v] [a$=v] [a*=v] with the i and s flags, the combinators (blank), '>', '+' and '~',
// :not(), :is(), :where(), :has() with relative selectors, :first-child, :last-child,
// :only-child, :nth-child(An+B [of S]), :nth-last-child(An+B [of S]), :first-of-type,
// :last-of-type, :only-of-type, :nth-of-type(), :nth-last-of-type(), :empty and :root, in lists
// separated by ','. Anything else (pseudo-elements, other pseudo-classes, namespaces) is refused
// with a message that names the part and its column.
#pragma once

#include "sorvexscan_export.h"

#include <memory>
#include <string>
#include <string_view>

namespace sorvex {

/// The elements of a page as a selector sees them: numbered 0 to Count() - 1 in the order of
/// their start tags, each with its parent and its element siblings. -1 means none.
class SORVEXSCAN_EXPORT SelectorTree
{
public:
    virtual ~SelectorTree() = default;
    virtual int Count() const = 0;
    virtual int Parent(int element) const = 0;
    /// The element before it with the same parent (elements without a parent are siblings).
    virtual int PreviousSibling(int element) const = 0;
    virtual int NextSibling(int element) const = 0;
    virtual int FirstChild(int element) const = 0;
    /// The element's name in lower case.
    virtual std::string_view Name(int element) const = 0;
    /// Whether it is an HTML element (not one of svg or math), whose attributes in HTML's list
    /// compare without letter case.
    virtual bool IsHtml(int element) const = 0;
    /// The value of the attribute of that name (lower case) as a browser reads it (character
    /// references decoded); false when the start tag has none.
    virtual bool Attribute(int element, std::string_view lowerName, std::string &value) const = 0;
    /// Whether it holds text of its own (for :empty, which comments do not spoil).
    virtual bool HoldsText(int element) const = 0;
    /// Whether the page reads in quirks mode, where ids and classes compare without letter case.
    virtual bool Quirks() const = 0;
};

/// A selector list read from its text.
class SORVEXSCAN_EXPORT Selector
{
public:
    explicit Selector(std::string_view text);
    ~Selector();
    Selector(Selector &&) noexcept;
    Selector &operator=(Selector &&) noexcept;

    bool IsValid() const { return m_error.empty(); }
    /// Why the text is no selector this reads, naming the part and its column; empty if valid.
    const std::string &Error() const { return m_error; }
    /// The 1-based column (in bytes) of the part Error names; 0 if valid.
    int ErrorColumn() const { return m_errorColumn; }

    /// Whether the element matches some selector of the list. A selector that is not valid
    /// matches nothing.
    bool Matches(const SelectorTree &tree, int element) const;

    struct Parsed; // the selector list read (css_selector.cpp)

private:
    std::unique_ptr<Parsed> m_parsed;
    std::string m_error;
    int m_errorColumn = 0;
};

} // namespace sorvex
