// A fresh temporary folder filled with files, removed again with everything in it.
#pragma once

#include "cstring.h"

#include <cstdlib>
#include <fstream>
#include <ftw.h>
#include <initializer_list>
#include <iterator>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <utility>

namespace sorvex {

class TempTree
{
public:
    /// files: name and bytes of each file to make directly in the folder.
    TempTree(std::initializer_list<std::pair<std::string, std::string>> files = {})
    {
        const char *base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/sorvex-worker-XXXXXX";
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a temporary folder");
        m_root = pattern + "/";
        for (const auto &[name, bytes] : files)
            Write(name, bytes);
    }
    ~TempTree()
    {
        // Give back write permission first, so that read-only files and folders go too.
        nftw(
            m_root.c_str(),
            [](const char *path, const struct stat *, int, FTW *) {
                chmod(path, 0700);
                return 0;
            },
            16, FTW_PHYS);
        nftw(
            m_root.c_str(),
            [](const char *path, const struct stat *, int, FTW *) { return std::remove(path); }, 16,
            FTW_DEPTH | FTW_PHYS);
    }
    TempTree(const TempTree &) = delete;
    TempTree &operator=(const TempTree &) = delete;

    /// The folder, ending with '/'.
    CString Dir() const { return CString(m_root); }
    CString Path(const std::string &name) const { return CString(m_root + name); }
    std::string PathString(const std::string &name) const { return m_root + name; }

    void Write(const std::string &name, const std::string &bytes) const
    {
        std::ofstream out(m_root + name, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    /// The bytes of a file, or "<missing>".
    std::string Read(const std::string &name) const
    {
        std::ifstream in(m_root + name, std::ios::binary);
        if (!in)
            return "<missing>";
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool Exists(const std::string &name) const
    {
        struct stat st;
        return lstat((m_root + name).c_str(), &st) == 0;
    }
    /// How many entries the folder holds (temporary files of a failed write would show here).
    int EntryCount() const
    {
        int count = 0;
        countTarget = &count;
        nftw(
            m_root.c_str(),
            [](const char *, const struct stat *, int, FTW *ftw) {
                if (ftw->level == 1)
                    ++*countTarget;
                return 0;
            },
            16, FTW_PHYS);
        return count;
    }

private:
    std::string m_root;
    static inline thread_local int *countTarget = nullptr;
};

} // namespace sorvex
