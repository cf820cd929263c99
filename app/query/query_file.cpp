/*
 * Reads and writes the query file as a little-endian archive. The archive starts with a header: a
 * new-class tag, a schema word and a class name. Fixed integers, strings and lists follow in one
 * order that both QueryToBytes and QueryFromBytes keep. Schema 2 adds a list of named fields only
 * when NeedsSchema2 finds a setting that schema 1 cannot carry. The reader's errors are sticky, so
 * it can read whole groups and check once, and it refuses any length the rest of the file cannot
 * hold. ReadQueryFile and WriteQueryFile wrap these with the file's type and size checks and with
 * ReplaceFile.
 */
#include "query_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sorvex {

namespace {

    // The class header every query file starts with: the new-class tag, schema 1, and the class
    // name with its 2-byte length.
    constexpr std::uint16_t NEW_CLASS_TAG = 0xFFFF;
    // A first word of zero gets its own refusal, apart from other tags.
    constexpr std::uint16_t NULL_OBJECT_TAG = 0x0000;
    constexpr std::uint16_t SCHEMA = 1;
    // Written only when NeedsSchema2 says so, so files that need nothing new stay readable as
    // schema 1.
    constexpr std::uint16_t SCHEMA_NAMED_FIELDS = 2;
    // The named fields of schema 2, in the order they are written.
    constexpr std::string_view FIELD_REGEX = "regex";
    constexpr std::string_view FIELD_PRESERVE_CASE = "preserveCase";
    constexpr std::string_view FIELD_EXCLUDE = "exclude";
    constexpr std::string_view FIELD_IGNORE_FILES = "ignoreFiles";
    // Written after its length as a word, and compared byte for byte on reading.
    constexpr std::string_view CLASS_NAME = "CQueryFile";

    // A 2-byte string length of FFFE marks a string of wide characters; FFFF says a 4-byte
    // length follows. Counts use FFFF the same way.
    constexpr std::uint16_t WIDE_STRING_MARK = 0xFFFE;
    constexpr std::uint16_t LONG_FOLLOWS = 0xFFFF;

    constexpr const char *ERR_EMPTY = "not a query file: the file is empty";
    constexpr const char *ERR_NO_OBJECT = "not a query file: the file holds no query";
    constexpr const char *ERR_NOT_QUERY = "not a query file";
    constexpr const char *ERR_OTHER_CLASS = "not a query file: it holds another kind of object";
    constexpr const char *ERR_ENDS_EARLY = "the file is damaged: it ends too early";
    constexpr const char *ERR_LONG_TEXT =
        "the file is damaged: a text is longer than the rest of the file";
    constexpr const char *ERR_LONG_LIST =
        "the file is damaged: a list has more entries than the rest of the file holds";
    constexpr const char *ERR_WIDE_TEXT =
        "the file holds text in wide characters, which this program does not read";
    constexpr const char *ERR_NOT_REGULAR =
        "not a query file: it is a pipe, a device or a socket, not a regular file";
    constexpr const char *ERR_TOO_BIG = "not a query file: it is larger than 64 MiB";
    constexpr const char *ERR_ROWS_DIFFER =
        "the file is damaged: its condition lists differ in length";
    constexpr const char *ERR_FIELD_VALUE = "the file is damaged: a field has a value of the "
                                            "wrong length";
    constexpr const char *ERR_FIELD_TWICE = "the file is damaged: a field is given twice";

    class ArchiveWriter
    {
    public:
        // Low byte first: 0x1234 is written as 34 12.
        void Word(std::uint16_t value)
        {
            m_bytes.push_back(std::uint8_t(value));
            m_bytes.push_back(std::uint8_t(value >> 8));
        }
        void Dword(std::uint32_t value)
        {
            Word(std::uint16_t(value));
            Word(std::uint16_t(value >> 16));
        }
        // A negative int is stored as its two's complement: -1 becomes FF FF FF FF.
        void Int(int value) { Dword(std::uint32_t(value)); }
        void Raw(std::string_view bytes)
        {
            m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
        }

        // Lengths below 255 take one byte. Otherwise FF is followed by a word, or, when the length
        // is 0xFFFE or more (0xFFFE being the wide mark), by FFFF and a dword. A length of 300
        // gives FF 2C 01.
        void String(const CString &text)
        {
            auto length = std::uint32_t(text.GetLength());
            if (length < 0xFF) {
                m_bytes.push_back(std::uint8_t(length));
            } else {
                m_bytes.push_back(0xFF);
                if (length < WIDE_STRING_MARK) {
                    Word(std::uint16_t(length));
                } else {
                    Word(LONG_FOLLOWS);
                    Dword(length);
                }
            }
            Raw(text.view());
        }
        // Counts of 0xFFFF or more take FFFF followed by a dword.
        void Count(int count)
        {
            if (std::uint32_t(count) < LONG_FOLLOWS) {
                Word(std::uint16_t(count));
            } else {
                Word(LONG_FOLLOWS);
                Dword(std::uint32_t(count));
            }
        }
        void Ints(const CArray<int, int> &values)
        {
            Count(values.GetSize());
            for (int value : values)
                Int(value);
        }
        void Strings(const CArray<CString, CString> &texts)
        {
            Count(texts.GetSize());
            for (const CString &text : texts)
                String(text);
        }

        // Moves the bytes out; the writer's buffer is left moved-from.
        std::vector<std::uint8_t> Take() { return std::move(m_bytes); }

    private:
        std::vector<std::uint8_t> m_bytes;
    };

    // Reads the archive's pieces. The first failure sticks: later reads do nothing, so the
    // caller can read a whole group and check once.
    class ArchiveReader
    {
    public:
        explicit ArchiveReader(std::span<const std::uint8_t> bytes)
            : m_bytes(bytes)
        { }

        bool Failed() const { return m_error != nullptr; }
        const char *Error() const { return m_error; }
        // Keeps only the first reason and returns false, so a read can end with `return
        // Fail(...)`.
        bool Fail(const char *why)
        {
            if (!m_error)
                m_error = why;
            return false;
        }

        bool Word(std::uint16_t &value)
        {
            if (Failed())
                return false;
            if (Remaining() < 2)
                return Fail(ERR_ENDS_EARLY);
            value = std::uint16_t(m_bytes[m_pos] | m_bytes[m_pos + 1] << 8);
            m_pos += 2;
            return true;
        }
        bool Dword(std::uint32_t &value)
        {
            std::uint16_t low = 0, high = 0;
            if (!Word(low) || !Word(high))
                return false;
            value = std::uint32_t(low) | std::uint32_t(high) << 16;
            return true;
        }
        bool Int(int &value)
        {
            std::uint32_t raw = 0;
            if (!Dword(raw))
                return false;
            value = int(raw); // two's complement, as stored
            return true;
        }

        bool String(CString &text)
        {
            if (Failed())
                return false;
            if (Remaining() < 1)
                return Fail(ERR_ENDS_EARLY);
            // One length byte; FF means a word (and perhaps a dword) follows.
            std::uint32_t length = m_bytes[m_pos++];
            if (length == 0xFF) {
                std::uint16_t word = 0;
                if (!Word(word))
                    return false;
                if (word == WIDE_STRING_MARK)
                    return Fail(ERR_WIDE_TEXT);
                length = word;
                // The word FFFF means the real length is in the dword after it.
                if (word == LONG_FOLLOWS && !Dword(length))
                    return false;
            }
            // Checked before anything is allocated: a damaged length must not cost memory.
            if (length > Remaining())
                return Fail(ERR_LONG_TEXT);
            text = CString(reinterpret_cast<const char *>(m_bytes.data() + m_pos), int(length));
            m_pos += length;
            return true;
        }

        // Each entry takes at least minEntryBytes, so a count the rest of the file cannot hold
        // is refused before the list is sized.
        bool Count(int &count, std::size_t minEntryBytes)
        {
            std::uint16_t word = 0;
            if (!Word(word))
                return false;
            std::uint32_t value = word;
            if (word == LONG_FOLLOWS && !Dword(value))
                return false;
            // For example, with 10 bytes left and 4 bytes per entry at least, a count of 3 is
            // refused. INT_MAX holds because the count is returned as an int.
            if (value > std::uint32_t(INT_MAX) || value > Remaining() / minEntryBytes)
                return Fail(ERR_LONG_LIST);
            count = int(value);
            return true;
        }
        bool Ints(CArray<int, int> &values)
        {
            int count = 0;
            if (!Count(count, 4))
                return false;
            values.SetSize(count);
            // Results are not checked per entry: a failure sticks and is reported once by Failed
            // below.
            for (int &value : values)
                Int(value);
            return !Failed();
        }
        bool Strings(CArray<CString, CString> &texts)
        {
            int count = 0;
            if (!Count(count, 1))
                return false;
            texts.SetSize(count);
            for (CString &text : texts)
                if (!String(text))
                    return false;
            return true;
        }

        // m_pos never passes the end, since every read checks Remaining first.
        std::size_t Remaining() const { return m_bytes.size() - m_pos; }

    private:
        std::span<const std::uint8_t> m_bytes;
        std::size_t m_pos = 0;
        const char *m_error = nullptr;
    };

    // A read that got the bytes but will not accept them as a query.
    QueryReadResult Refused(std::string why)
    {
        return { std::nullopt, QueryFault::REFUSED, std::move(why) };
    }

    // For example, "could not read the file: " followed by the system's text for the error.
    std::string Describe(const char *what, int error)
    {
        return std::string(what) + ": " + std::strerror(error);
    }

} // namespace

// True when any setting that schema 1 cannot hold is used: named fields away from their defaults,
// a pattern holding the separator, or a regex comparison. Otherwise schema 1 is written.
bool NeedsSchema2(const CQueryFile &query)
{
    // An older reader would take a list of patterns for one pattern that names no file.
    return query.m_nRegex != 0 || query.m_nPreserveCase != 0 || !query.m_excludes.IsEmpty()
        || query.m_nIgnoreFiles != 1
        || query.m_strPattern.view().find(PATTERN_SEPARATOR) != std::string_view::npos
        || std::find(query.m_comparisons.begin(), query.m_comparisons.end(), COMPARE_REGEX)
        != query.m_comparisons.end();
}

std::vector<std::uint8_t> QueryToBytes(const CQueryFile &query)
{
    const bool named = NeedsSchema2(query);
    ArchiveWriter out;
    out.Word(NEW_CLASS_TAG);
    out.Word(named ? SCHEMA_NAMED_FIELDS : SCHEMA);
    // The name length is a plain word, not a String prefix, and the name follows with no
    // terminator.
    out.Word(std::uint16_t(CLASS_NAME.size()));
    out.Raw(CLASS_NAME);

    // The order here must match QueryFromBytes exactly, field for field.
    out.Int(query.m_bBackup);
    out.Int(query.m_bBackupPrefix);
    out.Int(query.m_nMatchCase);
    out.Int(query.m_nIgnoreWhitespace);
    out.Int(query.m_nFindIn);
    out.Int(query.m_nFindWhat);
    out.Int(query.m_nTextOption);
    out.Int(query.m_nAction);

    out.String(query.m_strFind);
    out.String(query.m_strReplace);
    out.String(query.m_strTagName);
    out.String(query.m_strActionName);
    out.String(query.m_strActionValue);
    out.String(query.m_strDirectory);
    out.String(query.m_strPattern);

    out.Ints(query.m_conditions);
    out.Ints(query.m_comparisons);
    out.Strings(query.m_attributes);
    out.Strings(query.m_values);
    out.Strings(query.m_files);
    // Written as a count, then pairs of strings: the name, and a value that holds that field's own
    // archive bytes (4 for an int, a Strings list for the excludes).
    if (named) {
        // Only fields away from their defaults: a reader gives the others their defaults.
        std::vector<std::pair<std::string_view, std::vector<std::uint8_t>>> fields;
        // Each int is written through a small writer of its own, so its value string is exactly 4
        // bytes.
        const auto addInt = [&fields](std::string_view name, int value) {
            ArchiveWriter bytes;
            bytes.Int(value);
            fields.emplace_back(name, bytes.Take());
        };
        if (query.m_nRegex != 0)
            addInt(FIELD_REGEX, query.m_nRegex);
        if (query.m_nPreserveCase != 0)
            addInt(FIELD_PRESERVE_CASE, query.m_nPreserveCase);
        if (query.m_nIgnoreFiles != 1)
            addInt(FIELD_IGNORE_FILES, query.m_nIgnoreFiles);
        if (!query.m_excludes.IsEmpty()) {
            ArchiveWriter bytes;
            bytes.Strings(query.m_excludes);
            fields.emplace_back(FIELD_EXCLUDE, bytes.Take());
        }
        // The count can be zero when only the pattern separator or a regex comparison called for
        // schema 2.
        out.Count(int(fields.size()));
        for (const auto &[name, raw] : fields) {
            out.String(CString(name));
            out.String(CString(reinterpret_cast<const char *>(raw.data()), int(raw.size())));
        }
    }
    return out.Take();
}

QueryReadResult QueryFromBytes(std::span<const std::uint8_t> bytes)
{
    if (bytes.empty())
        return Refused(ERR_EMPTY);

    ArchiveReader in(bytes);
    std::uint16_t tag = 0;
    // A file shorter than one word cannot hold the tag.
    if (!in.Word(tag))
        return Refused(ERR_NOT_QUERY);
    if (tag == NULL_OBJECT_TAG)
        return Refused(ERR_NO_OBJECT);
    // Only the form this program writes: references to earlier classes or objects cannot
    // occur as the first thing in a file, and no query file holds them.
    if (tag != NEW_CLASS_TAG)
        return Refused(ERR_NOT_QUERY);

    std::uint16_t schema = 0, nameLength = 0;
    if (!in.Word(schema))
        return Refused(in.Error());
    // Only schemas 1 and 2 are read; any other is named in the refusal.
    if (schema != SCHEMA && schema != SCHEMA_NAMED_FIELDS)
        return Refused("the query file has a version this program does not read (schema "
            + std::to_string(schema) + ")");
    if (!in.Word(nameLength))
        return Refused(in.Error());
    // Checked before the subspan below, so the name cannot reach past the end.
    if (nameLength > in.Remaining())
        return Refused(ERR_ENDS_EARLY);
    // bytes.size() - in.Remaining() is the current offset: 6 after the three header words.
    auto name = bytes.subspan(bytes.size() - in.Remaining(), nameLength);
    if (!std::equal(name.begin(), name.end(), CLASS_NAME.begin(), CLASS_NAME.end()))
        return Refused(ERR_OTHER_CLASS);
    // A fresh reader starts just past the name; with a 10-byte name, that is at offset 16.
    ArchiveReader fields(bytes.subspan(bytes.size() - in.Remaining() + nameLength));

    // Read into a fresh query and hand it out only when whole.
    CQueryFile query;
    // Read in the writer's order. Each failure sticks and is checked once below.
    fields.Int(query.m_bBackup);
    fields.Int(query.m_bBackupPrefix);
    fields.Int(query.m_nMatchCase);
    fields.Int(query.m_nIgnoreWhitespace);
    fields.Int(query.m_nFindIn);
    fields.Int(query.m_nFindWhat);
    fields.Int(query.m_nTextOption);
    fields.Int(query.m_nAction);

    fields.String(query.m_strFind);
    fields.String(query.m_strReplace);
    fields.String(query.m_strTagName);
    fields.String(query.m_strActionName);
    fields.String(query.m_strActionValue);
    fields.String(query.m_strDirectory);
    fields.String(query.m_strPattern);

    fields.Ints(query.m_conditions);
    fields.Ints(query.m_comparisons);
    fields.Strings(query.m_attributes);
    fields.Strings(query.m_values);
    fields.Strings(query.m_files);
    if (fields.Failed())
        return Refused(fields.Error());
    if (schema == SCHEMA_NAMED_FIELDS) {
        int count = 0;
        // The smallest pair is two empty strings of one length byte each, hence 2. A failed Count
        // ends the loop and is refused after it.
        fields.Count(count, 2);
        std::vector<std::string> seen;
        for (int i = 0; i < count && !fields.Failed(); ++i) {
            CString fieldName, value;
            // A failed read leaves its reason in fields, which is refused after the loop.
            if (!fields.String(fieldName) || !fields.String(value))
                break;
            // The three int fields point at their members; FIELD_EXCLUDE is handled through texts
            // below.
            int *target = fieldName.view() == FIELD_REGEX ? &query.m_nRegex
                : fieldName.view() == FIELD_PRESERVE_CASE ? &query.m_nPreserveCase
                : fieldName.view() == FIELD_IGNORE_FILES  ? &query.m_nIgnoreFiles
                                                          : nullptr;
            CArray<CString, CString> *texts =
                fieldName.view() == FIELD_EXCLUDE ? &query.m_excludes : nullptr;
            // A field this program does not know would change what the query finds if it were
            // passed over: the file is refused, and the field named.
            if (!target && !texts)
                return Refused("the query file uses a field this program does not know (\""
                    + fieldName.str() + "\"); it was saved by a newer version");
            // A name seen before is refused rather than let a second value overwrite the first.
            if (std::find(seen.begin(), seen.end(), fieldName.str()) != seen.end())
                return Refused(ERR_FIELD_TWICE);
            seen.push_back(fieldName.str());
            // A view of the value's bytes; value lives until the end of this pass of the loop, as
            // long as valueBytes.
            const std::span<const std::uint8_t> raw(
                reinterpret_cast<const std::uint8_t *>(value.GetString()),
                std::size_t(value.GetLength()));
            ArchiveReader valueBytes(raw);
            if (texts) {
                // The list must fill the value exactly, as an int fills its 4 bytes.
                if (!valueBytes.Strings(*texts))
                    return Refused(valueBytes.Error());
                if (valueBytes.Remaining() != 0)
                    return Refused(ERR_FIELD_VALUE);
                continue;
            }
            // An int field must be exactly 4 bytes, neither short nor long.
            if (value.GetLength() != 4)
                return Refused(ERR_FIELD_VALUE);
            // With 4 bytes checked above, this read cannot fail.
            valueBytes.Int(*target);
        }
        if (fields.Failed())
            return Refused(fields.Error());
    }

    // The window fills one condition row per attribute and reads the other three lists at the
    // same index, so lists of different lengths would have it read past the end of one.
    int rows = query.m_attributes.GetSize();
    if (query.m_conditions.GetSize() != rows || query.m_comparisons.GetSize() != rows
        || query.m_values.GetSize() != rows)
        return Refused(ERR_ROWS_DIFFER);

    // Success: the query is moved out with no fault and an empty message.
    return { std::move(query), QueryFault::NONE, {} };
}

QueryReadResult ReadQueryFile(const std::filesystem::path &path)
{
    // O_NONBLOCK keeps open() from waiting for a writer when the path names a FIFO; the type
    // is checked on the open file, so nothing can swap the name in between.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // Only the system's text for the error is returned.
    if (fd < 0)
        return { std::nullopt, QueryFault::CANNOT_OPEN, std::strerror(errno) };
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        int error = errno;
        ::close(fd);
        return { std::nullopt, QueryFault::CANNOT_READ,
            Describe("could not read the file", error) };
    }
    // A directory opens read-only without error, so it is refused here with the directory error.
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        return { std::nullopt, QueryFault::CANNOT_READ,
            Describe("could not read the file", EISDIR) };
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return { std::nullopt, QueryFault::CANNOT_OPEN, ERR_NOT_REGULAR };
    }
    // Refused by its reported size before any byte is read.
    if (st.st_size > off_t(MAX_QUERY_FILE_BYTES)) {
        ::close(fd);
        return { std::nullopt, QueryFault::REFUSED, ERR_TOO_BIG };
    }

    std::vector<std::uint8_t> bytes;
    // Reads in 64 KiB pieces into a buffer on the stack.
    std::uint8_t buffer[65536];
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        // A read interrupted by a signal is tried again.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            int error = errno;
            ::close(fd);
            return { std::nullopt, QueryFault::CANNOT_READ,
                Describe("could not read the file", error) };
        }
        // A read of zero bytes is the end of the file.
        if (got == 0)
            break;
        // A file that grows while it is read is held to the same limit.
        if (bytes.size() + std::size_t(got) > MAX_QUERY_FILE_BYTES) {
            ::close(fd);
            return { std::nullopt, QueryFault::REFUSED, ERR_TOO_BIG };
        }
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    ::close(fd);
    // All checks on content are left to QueryFromBytes.
    return QueryFromBytes(bytes);
}

QueryWriteResult WriteQueryFile(const CQueryFile &query, const std::filesystem::path &path)
{
    // Uses the default FileOps; the overload below takes one from the caller.
    FileOps ops;
    return WriteQueryFile(query, path, ops);
}

QueryWriteResult WriteQueryFile(
    const CQueryFile &query, const std::filesystem::path &path, FileOps &ops)
{
    // The whole file is built in memory first, and ReplaceFile then puts it at path.
    const std::vector<std::uint8_t> bytes = QueryToBytes(query);
    const ReplaceResult replaced = ReplaceFile(CString(path.string()),
        std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()), &ops);
    // Create, write, sync and close failures get their own wording; the remaining steps fall
    // through to the general message below.
    switch (replaced.step) {
    case ReplaceStep::NONE:
        return {};
    case ReplaceStep::CREATE:
        return { QueryFault::CANNOT_CREATE, Describe("could not create the file", replaced.error) };
    case ReplaceStep::WRITE:
    case ReplaceStep::SYNC:
        return { QueryFault::CANNOT_WRITE, Describe("could not write the file", replaced.error) };
    case ReplaceStep::CLOSE:
        return { QueryFault::CANNOT_WRITE, Describe("could not close the file", replaced.error) };
    case ReplaceStep::INSPECT:
    case ReplaceStep::RENAME:
    case ReplaceStep::CHANGED: // asked for by pages only
    case ReplaceStep::REMOVE: // no removal here
        break;
    }
    // Reached for the inspect and rename steps, and for any step not listed.
    return { QueryFault::CANNOT_WRITE, Describe("could not replace the file", replaced.error) };
}

} // namespace sorvex
