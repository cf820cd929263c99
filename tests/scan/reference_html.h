// A slow reading of a page by HTML rules, written straight from the tokenizer's states one byte
// at a time, with a literal stack of open elements and searches that try every position. The
// library's reading is held to it.
#pragma once

#include "sorvexscan.h"

#include <string>
#include <vector>

namespace sorvex::refhtml {

struct Attribute
{
    std::string name; // lower case
    std::string value; // as written, without quotes
    int nameStart = -1;
};

struct Element
{
    std::string name; // lower case
    std::string written; // as written in the start tag
    int openLt = -1, openGt = -1, closeLt = -1, closeGt = -1;
    bool selfClosed = false;
    std::vector<Attribute> attributes;
    enum Space { HTML, SVG, MATHML } space = HTML;
    bool htmlPoint = false, textPoint = false; // integration points
};

struct Comment
{
    int start = -1, dataStart = -1, dataEnd = -1, end = -1;
};

struct Page
{
    std::vector<Element> elements;
    std::vector<Comment> comments;
    std::vector<std::pair<int, int>> texts; // start, end
};

/// Reads a page.
Page Read(const std::string &page);

/// The searches, by trying every position. option is TextFinder::TEXT_RUNS or a TYPEOPTION.
int FindText(const Page &page, const std::string &doc, const std::string &findText,
    const std::string &tagName, bool matchCase, bool ignoreWhitespace, int option, int start);

/// The tag search without its action: index of the element found, or -1.
int FindElement(const Page &page, const std::string &doc, const std::string &tagName,
    const std::vector<MODIFIEREX> &conditions, bool noConditions, int start);

} // namespace sorvex::refhtml
