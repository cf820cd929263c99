/*
 * Tests the CString and CArray helpers. The CString tests cover Find with a start position, zero
 * bytes held inside a string, out-of-range arguments to Mid, Left, Right, Insert and Delete that
 * are clipped rather than refused, case changes that touch ASCII letters only, Format past a short
 * output, TrimRight and the count Replace returns. The CArray test covers how the array grows and
 * shrinks.
 */
#include "carray.h"
#include "cstring.h"

#include <gtest/gtest.h>

using namespace sorvex;

TEST(CString, FindBounds)
{
    CString s("abcab");
    EXPECT_EQ(s.Find('a'), 0);
    EXPECT_EQ(s.Find('a', 1), 3);
    EXPECT_EQ(s.Find('a', 5), -1); // from the length: none
    EXPECT_EQ(s.Find("ab", 1), 3);
    EXPECT_EQ(s.Find("", 5), 5); // an empty text is found at start, even at the end
    EXPECT_EQ(s.Find("", 6), -1);
    EXPECT_EQ(s.Find("x", 5), -1);
    EXPECT_EQ(s.ReverseFind('b'), 4);
    EXPECT_EQ(s.ReverseFind('z'), -1);
}

TEST(CString, HoldsZeroBytes)
{
    CString s("a\0b", 3);
    EXPECT_EQ(s.GetLength(), 3);
    EXPECT_EQ(s.Find('b'), 2);
    EXPECT_EQ(s + CString("\0", 1), CString("a\0b\0", 4));
}

TEST(CString, ClippedCopiesAndEdits)
{
    CString s("hello");
    EXPECT_EQ(s.Mid(10), "");
    // A negative start is clipped to 0, so two characters from the beginning give "he".
    EXPECT_EQ(s.Mid(-2, 2), "he");
    EXPECT_EQ(s.Mid(3, 100), "lo");
    EXPECT_EQ(s.Left(-1), "");
    EXPECT_EQ(s.Right(9), "hello");
    CString t = s;
    t.Insert(5, "!");
    EXPECT_EQ(t, "hello!");
    // An insert position past the end appends.
    t.Insert(99, "?");
    EXPECT_EQ(t, "hello!?");
    t.Delete(4, 100);
    EXPECT_EQ(t, "hell");
    t.Delete(1, 0);
    EXPECT_EQ(t, "hell");
    EXPECT_EQ(t.Remove('l'), 2);
    EXPECT_EQ(t, "he");
}

TEST(CString, FoldsOnlyAsciiLetters)
{
    // The byte 0xC4 and '[' are left unchanged by both MakeLower and MakeUpper.
    CString s("AbZ\xC4[");
    s.MakeLower();
    EXPECT_EQ(s, "abz\xC4[");
    s.MakeUpper();
    EXPECT_EQ(s, "ABZ\xC4[");
}

TEST(CString, FormatAndTrim)
{
    CString s;
    s.Format("%s:%d", CString("x"), 12);
    EXPECT_EQ(s, "x:12");
    s.Format("%s|%d", CString(std::string(300, 'a')), 7); // past any small buffer
    EXPECT_EQ(s, CString(std::string(300, 'a') + "|7"));
    CString t("dir///");
    t.TrimRight('/');
    EXPECT_EQ(t, "dir");
    CString u("a-b-c");
    EXPECT_EQ(u.Replace("-", "--"), 2);
    EXPECT_EQ(u, "a--b--c");
}

TEST(CArray, GrowsAndShrinks)
{
    CArray<CString, CString> a;
    EXPECT_EQ(a.Add("x"), 0);
    // Growing to index 3 fills indexes 1 and 2 with empty strings.
    a.SetAtGrow(3, "y");
    EXPECT_EQ(a.GetSize(), 4);
    EXPECT_EQ(a[1], "");
    a.SetSize(1);
    EXPECT_EQ(a.GetSize(), 1);
    a.RemoveAll();
    EXPECT_EQ(a.GetSize(), 0);
}
