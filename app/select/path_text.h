// File names are bytes on this system; these turn them into text for the screen and back
// with the file system's own encoding, so that a name shown is the name on disk.
#pragma once

#include "cstring.h"

#include <QByteArray>
#include <QFile>
#include <QString>

namespace sorvex {

inline QByteArray ToBytes(const CString &path)
{
    return QByteArray(path.GetString(), path.GetLength());
}

inline CString FromBytes(const QByteArray &bytes)
{
    return CString(bytes.constData(), int(bytes.size()));
}

inline QString ToDisplay(const CString &path)
{
    return QFile::decodeName(ToBytes(path));
}

inline CString FromDisplay(const QString &text)
{
    return FromBytes(QFile::encodeName(text));
}

} // namespace sorvex
