// The encodings of pages: which one a page is in, its text in UTF-8 for the search, and the
// bytes of a changed page in its own encoding. Positions are 0-based byte offsets; "the text" is
// the page decoded to UTF-8, "the bytes" the file as on disk.
#pragma once

#include "cstring.h"

#include <iconv.h>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace sorvex {

struct TargetText;

/// An encoding of the web's encoding standard that the C library's converter knows.
struct Encoding
{
    std::string_view name; ///< the standard's name, as "windows-1252" or "euc-kr"
    const char *converter; ///< the converter's name for it (iconv_open)
    bool bAsciiCompatible; ///< every ASCII byte stands for itself, as no byte of a longer character
    bool bStateful; ///< bytes depend on shifts before them: searched, never spliced
};

/// The encoding a label names (any case, ASCII blanks around it ignored), by the standard's
/// labels; null when the label names none, or one the converter does not know.
const Encoding *FindEncoding(std::string_view label);
/// The standard's own names of every encoding FindEncoding knows, in the standard's order.
std::vector<std::string_view> EncodingNames();

/// What one walk of a page's bytes tells.
struct PageScan
{
    bool bUtf8 = true; ///< valid UTF-8: shortest forms, no surrogates, nothing past U+10FFFF
    bool bAscii = true; ///< no byte above 0x7F
    bool bZero = false; ///< a zero byte somewhere
    bool bEscape = false; ///< an ESC byte (0x1B) somewhere
    bool bReturn = false; ///< a CR byte somewhere: only then may line ends need folding
};
/// Walks bytes once, 32 at a time where the processor has the vector instructions for it;
/// vector false takes the plain loop, the reference the vector one is tested against.
PageScan ScanPage(std::string_view bytes, bool vector = true);

/// How a page was read.
struct PageEncoding
{
    /// The page's encoding; null for UTF-8 (or bytes that are neither that nor any other
    /// encoding, searched as they are).
    const Encoding *encoding = nullptr;
    int nMark = 0; ///< bytes of the byte order mark at the start of the file, not in the text
    /// The page holds ASCII bytes only: it reads the same in UTF-8 and in the encoding it may
    /// declare, which decides only how a change that puts in other characters is written.
    bool bAscii = false;
    /// Whether the document is the page decoded to UTF-8 (else it is the bytes, less the mark).
    bool IsDecoded() const { return encoding != nullptr; }
};

/// A character as messages name it: "U+00E9 (é)", the character itself left out when it is a
/// control or no character at all.
std::string CharacterName(char32_t character);

/// The encoding a page declares in its first 1,024 bytes: a <meta charset>, a <meta
/// http-equiv="Content-Type" content="...; charset=...">, or an XML declaration's encoding.
/// Null when it declares none the converter knows.
const Encoding *DeclaredEncoding(std::string_view bytes);

/// Why a changed page cannot be written in its encoding.
enum class EncodeFault {
    NONE,
    NO_SUCH_CHARACTER, ///< the encoding has no bytes for a character the change puts in
    STATEFUL, ///< the encoding's bytes depend on shifts before them: no change is spliced in
    READS_OTHERWISE, ///< the page, changed, would not read back as the changed text
};

/// A changed page as it is written.
struct PageBytes
{
    CString bytes; ///< the file's new bytes; with a fault, nothing
    EncodeFault fault = EncodeFault::NONE;
    char32_t character = 0; ///< NO_SUCH_CHARACTER: the character
    const Encoding *encoding = nullptr; ///< with a fault: the page's encoding
};

/// Decodes pages and encodes their changes, for one thread: it keeps its converters open.
class PageCodec
{
public:
    /// fallback: the encoding of pages that are neither UTF-8 nor valid in one they declare;
    /// null for windows-1252. It must be ASCII-compatible.
    explicit PageCodec(const Encoding *fallback = nullptr);
    ~PageCodec();
    PageCodec(const PageCodec &) = delete;
    PageCodec &operator=(const PageCodec &) = delete;

    /// Whether bytes (a whole file) begin with a UTF-16 byte order mark: such a page is decoded
    /// before its line ends are folded, since its CR and LF take two bytes each.
    static bool HasUtf16Mark(std::string_view bytes);

    /// Makes target.document the page's text: called on a page as read once its line ends are
    /// folded, unless it holds a zero byte; scan: ScanPage of its bytes. A UTF-8 page stays as
    /// it is but for its mark; any other becomes its text in UTF-8, with target.original keeping
    /// the bytes as on disk when keepOriginal. Sets target.encoding. Throws std::bad_alloc,
    /// std::length_error.
    void Decode(TargetText &target, bool keepOriginal, const PageScan &scan);
    /// The same for a page with a UTF-16 mark (HasUtf16Mark), before its line ends are folded:
    /// this folds them. A page that is no valid UTF-16 or holds a zero character is marked
    /// binary instead.
    void DecodeUtf16(TargetText &target, bool keepOriginal);

    /// Whether the write of target, a page of a replace, goes through Encode: a page with a
    /// mark, one read in another encoding than UTF-8, or one of ASCII that a change gave other
    /// characters and that declares another encoding (or the fallback is one).
    bool Takes(const TargetText &target) const;

    /// The bytes of target, a changed page: every byte outside the changes as on disk, each
    /// change encoded as the page is. Throws std::bad_alloc.
    PageBytes Encode(const TargetText &target);

    /// The text of bytes in encoding, in UTF-8 (a windows-1252 page's five unassigned bytes
    /// stand for the control characters of the same numbers); false when they are not valid in
    /// it. out is replaced.
    bool DecodeBytes(const Encoding &encoding, std::string_view bytes, std::string &out);
    /// text (UTF-8) in encoding, appended to out; false when it has no bytes for a character,
    /// which goes to missing.
    bool EncodeText(
        const Encoding &encoding, std::string_view text, std::string &out, char32_t &missing);

private:
    struct Converters;
    iconv_t Converter(const Encoding &encoding, bool toUtf8);
    const Encoding *WriteEncoding(const TargetText &target) const;

    const Encoding *m_pFallback;
    std::unique_ptr<Converters> m_converters;
};

} // namespace sorvex
