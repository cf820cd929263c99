// The program keeps texts and paths as CString bytes and the widgets as QString. Both sides
// use UTF-8, the encoding of file names and of the users' own typing on this platform.
#pragma once

#include "cstring.h"

#include <QString>
#include <QStringList>
#include <string_view>

namespace sorvex {

inline QString ToQString(const CString &text)
{
    return QString::fromUtf8(text.GetString(), text.GetLength());
}

inline CString ToCString(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    return CString(bytes.constData(), int(bytes.size()));
}

/// A list's items from the names the search gives them by index: nameOf(0), nameOf(1)... up to
/// the first index without a name.
template <class NameOf> QStringList ItemNames(NameOf nameOf)
{
    QStringList names;
    for (int i = 0;; ++i) {
        const std::string_view name = nameOf(i);
        if (name.empty())
            return names;
        names << QString::fromUtf8(name.data(), qsizetype(name.size()));
    }
}

} // namespace sorvex
