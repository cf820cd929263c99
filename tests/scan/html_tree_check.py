#!/usr/bin/env python3
"""Holds the extents of the elements of pages read by HTML rules to html5lib, a tree builder that
follows the HTML standard: on seeded generated pages and on every page of the sample site, each
element must hold the same elements in both readings.
usage: html_tree_check.py DUMP_PROGRAM SITE_FOLDER
Every start tag the library reads gets an attribute data-k with its number, so that the
elements of html5lib's tree are known by it. Left out, as the HTML reading leaves them out:
elements the browser adds (no data-k), pages where it clones misnested formatting elements (a
data-k twice), start tags it ignores (a data-k missing), and html, head and body, whose
contents a browser gathers from elsewhere. The generated pages omit the end tags the standard
lets a page omit, nest lists, tables, definitions, options and headings, and keep formatting
elements and table contents where neither the adoption agency nor foster parenting moves them,
begin with DOCTYPEs of either mode or none, and hold svg and math, with self-closed tags, integration
points and the tags that end foreign content."""
import os
import random
import subprocess
import sys
import tempfile

import html5lib

from html_parser_check import pages_to_check

VOID = {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source",
        "track", "wbr", "param", "keygen"}


def text(rng):
    return rng.choice(["cat", "the", "a b", " ", "\n", "x &amp; y", "1 < 2"])


def inline(rng, depth):
    kind = rng.randrange(6)
    if kind == 0 and depth < 6:
        name = rng.choice(["span", "q", "abbr", "b", "em"])
        return "<%s>%s</%s>" % (name, inline(rng, depth + 1), name)
    if kind == 1:
        return rng.choice(["<br>", "<img src=x>", "<input/>"])
    return text(rng)


def end(rng, name, omit=False):
    if omit and rng.randrange(100) < 40:
        return ""
    return "</%s>" % name


def block(rng, depth):
    kind = rng.randrange(12) if depth < 5 else 0
    if kind == 0:
        return inline(rng, depth)
    if kind == 1:
        return "<p>" + "".join(inline(rng, depth) for _ in range(rng.randrange(3))) \
            + end(rng, "p", True)
    if kind == 2:
        name = rng.choice(["div", "section", "blockquote", "span"])
        return "<%s>%s</%s>" % (name, blocks(rng, depth + 1), name)
    if kind == 3:
        name = rng.choice(["ul", "ol"])
        items = "".join("<li>" + blocks(rng, depth + 1) + end(rng, "li", True)
                        for _ in range(1 + rng.randrange(3)))
        return "<%s>%s</%s>" % (name, items, name)
    if kind == 4:
        items = "".join("<%s>%s%s" % (n, inline(rng, depth), end(rng, n, True))
                        for n in (rng.choice(["dt", "dd"]) for _ in range(1 + rng.randrange(3))))
        return "<dl>" + items + "</dl>"
    if kind == 5:
        rows = ""
        for _ in range(1 + rng.randrange(3)):
            cells = "".join("<%s>%s%s" % (c, blocks(rng, depth + 1), end(rng, c, True))
                            for c in (rng.choice(["td", "th"]) for _ in range(1 + rng.randrange(3))))
            rows += "<tr>" + cells + end(rng, "tr", True)
        if rng.randrange(2):
            rows = "<tbody>" + rows + end(rng, "tbody", True)
        return "<table>" + rows + "</table>"
    if kind == 6:
        options = "".join("<option>" + text(rng) + end(rng, "option", True)
                          for _ in range(1 + rng.randrange(3)))
        return "<select>" + options + "</select>"
    if kind == 7:
        name = rng.choice(["h1", "h2", "h3"])
        return "<%s>%s%s" % (name, inline(rng, depth), end(rng, name, rng.randrange(4) == 0))
    if kind == 8:
        return "<p>" + inline(rng, depth) + "<div>" + blocks(rng, depth + 1) + "</div>"
    if kind == 9:
        return rng.choice(["<hr>", "<p/>x", "<!-- c -->", "<script>if (a<b) x='</p>';</script>"])
    if kind == 10:
        return foreign(rng, depth)
    return "<div>" + "<p>" + inline(rng, depth) + "</div>"


def svg_part(rng, depth):
    kind = rng.randrange(10) if depth < 6 else 0
    if kind == 0:
        return rng.choice(['<path d="M0 0"/>', "<circle r=1 />", "<rect>", "t", "<use/>x",
                           "<style>a{fill:red}</style>", "<title>t</title>", "<input/>",
                           "<![CDATA[<g>]]>", "<style><![CDATA[</style><g>]]></style>"])
    if kind == 1:
        name = rng.choice(["g", "text", "style", "a"])
        return "<%s>%s</%s>" % (name, svg_parts(rng, depth + 1), name)
    if kind == 2:
        # An HTML element left open in an integration point keeps its end tag from closing it
        # for a browser, not for html5lib: the HTML inside is closed.
        name = rng.choice(["foreignObject", "desc", "title"])
        return "<%s>%s</%s>" % (name, rng.choice([inline(rng, depth), "<div/>x</div>"]), name)
    if kind == 3:
        # Tags that end the foreign elements open, as a browser ends them.
        return rng.choice(["<p>x</p>", "<div/>", "<font color=red>x</font>", "<font>x</font>",
                           "<br>", "</p>", "<b>x</b>", "<span/>"])
    if kind == 4:
        return "<svg/>"
    return svg_part(rng, depth + 1)


def math_part(rng, depth):
    kind = rng.randrange(8) if depth < 6 else 0
    if kind == 0:
        return rng.choice(["<mo/>", "<mspace/>", "x", "<mglyph/>", "<mi>x</mi>", "<i>x</i>"])
    if kind == 1:
        name = rng.choice(["mrow", "mfrac", "semantics"])
        return "<%s>%s</%s>" % (name, math_parts(rng, depth + 1), name)
    if kind == 2:
        name = rng.choice(["mi", "mo", "mtext"])
        return "<%s>%s%s</%s>" % (name, rng.choice(["<b/>x</b>", "<mglyph/>", "<br/>", ""]),
                                  inline(rng, depth), name)
    if kind == 3:
        encoding = rng.choice(['', ' encoding="text/html"', " encoding=APPLICATION/XHTML+XML"])
        inside = ["<div/>x</div>", "<svg><g/></svg>"] + ([] if encoding else ["<g/>x"])
        return "<annotation-xml%s>%s</annotation-xml>" % (encoding, rng.choice(inside))
    return math_part(rng, depth + 1)


def svg_parts(rng, depth):
    return "".join(svg_part(rng, depth) for _ in range(rng.randrange(4)))


def math_parts(rng, depth):
    return "".join(math_part(rng, depth) for _ in range(rng.randrange(4)))


def foreign(rng, depth):
    """svg and math, whose contents a browser reads as foreign content."""
    if rng.randrange(2):
        return "<svg>" + svg_parts(rng, depth + 1) + end(rng, "svg", True)
    return "<math>" + math_parts(rng, depth + 1) + end(rng, "math", True)


def blocks(rng, depth):
    return "".join(block(rng, depth) for _ in range(rng.randrange(4)))


def page(rng):
    body = blocks(rng, 0)
    # Without a DOCTYPE, or with an old one, a browser reads in quirks mode, where a table does
    # not close a p.
    doctype = rng.choice(["<!DOCTYPE html>", "", "<!doctype html>\n",
                          '<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.0 Transitional//EN">',
                          '<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.01 Transitional//EN" '
                          '"http://www.w3.org/TR/html4/loose.dtd">'])
    head = "<html><head><title>t</title></head><body>" if rng.randrange(2) else ""
    return (doctype + head + body + ("</body></html>" if head else "")).encode("latin-1")


def library_elements(dump, path):
    out = subprocess.run([dump, "--extents", path], check=True, capture_output=True)
    elements = []
    for line in out.stdout.decode("latin-1").splitlines()[1:]:
        open_lt, open_gt, close_lt, name = line.split(" ", 3)
        elements.append((int(open_lt), int(open_gt), int(close_lt), name))
    return elements


def held(elements, data, foreign):
    """By element number: the numbers of the elements its contents hold."""
    out = []
    for k, (open_lt, open_gt, close_lt, name) in enumerate(elements):
        # A void element holds nothing, nor does a foreign one whose tag ends with "/>";
        # another one without end, the rest of the page.
        empty = name.lower() in VOID or (k in foreign and data[open_gt - 1:open_gt] == b"/")
        end = close_lt if close_lt >= 0 else open_gt if empty else len(data)
        out.append({j for j, e in enumerate(elements) if open_gt < e[0] < end})
    return out


def tagged(data, elements):
    for k in reversed(range(len(elements))):
        at = elements[k][0] + 1 + len(elements[k][3])
        data = data[:at] + (' data-k="%d"' % k).encode() + data[at:]
    return data


def browser_held(data):
    tree = html5lib.parse(data.decode("latin-1"), namespaceHTMLElements=False)
    found = {}
    foreign = set()
    twice = False

    def walk(node, inside):
        nonlocal twice
        k = node.get("data-k")
        mine = None
        if k is not None:
            k = int(k)
            twice = twice or k in found
            if node.tag.startswith("{"):
                foreign.add(k)
            mine = found.setdefault(k, set())
        for child in node:
            if not isinstance(child.tag, str):
                continue
            walk(child, inside + ([mine] if mine is not None else []))
        if k is not None:
            for holder in inside:
                holder.add(k)
                holder.update(mine)

    walk(tree, [])
    return found, twice, foreign


def check(dump, path):
    """(elements compared, disagreements, why skipped or None)"""
    with open(path, "rb") as f:
        data = f.read()
    elements = library_elements(dump, path)
    theirs, twice, foreign = browser_held(tagged(data, elements))
    ours = held(elements, data, foreign)
    if twice:
        return 0, [], "a formatting element cloned"
    compared, wrong = 0, []
    for k, (_, _, _, name) in enumerate(elements):
        if k not in theirs or name.lower() in ("html", "head", "body"):
            continue
        compared += 1
        want = {j for j in theirs[k] if j in theirs}
        got = {j for j in ours[k] if j in theirs}
        if want != got:
            wrong.append((k, name, sorted(got), sorted(want)))
    return compared, wrong, None


def main():
    dump, site = sys.argv[1], sys.argv[2]
    rng = random.Random(20261214)
    compared = skipped = 0
    failed = []
    with tempfile.TemporaryDirectory() as folder:
        paths = pages_to_check(folder, 500, lambda: page(rng), site)
        if paths is None:
            return 1
        for path in paths:
            n, wrong, why = check(dump, path)
            compared += n
            if why:
                skipped += 1
            if wrong:
                failed.append((path, wrong))
        for path, wrong in failed[:3]:
            with open(path, "rb") as f:
                print("differs: %s\n  page: %r" % (path, f.read()))
            for k, name, got, want in wrong[:3]:
                print("  element %d (%s) holds %s, a browser's %s" % (k, name, got, want))
    print("%d elements compared on %d pages (%d left out), %d pages differ"
          % (compared, len(paths), skipped, len(failed)))
    return 1 if failed or compared < 1000 else 0


if __name__ == "__main__":
    sys.exit(main())
