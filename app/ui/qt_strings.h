// The program keeps texts and paths as CString bytes and the widgets as QString. Both sides
// use UTF-8, the encoding of file names and of the users' own typing on this platform.
#pragma once

#include "cstring.h"

#include <QString>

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

} // namespace sorvex
