#pragma once
// Small text helpers. Positions and counts are in characters (code points).

#include <QString>

[[nodiscard]] QString HexByte(quint8 b);
[[nodiscard]] QString HexWord(quint16 w);
[[nodiscard]] QString HexDWord(quint32 w);
[[nodiscard]] QString StrRight(const QString &Str, qint32 Count);
[[nodiscard]] QString SubstrFrom(const QString &Str, qint32 From);
[[nodiscard]] qint32 RPos(const QString &Substr, const QString &Str);
[[nodiscard]] bool IsSpaceChar(const QString &c);
[[nodiscard]] QString ExtractFileNameFromURL(const QString &URL);
// The system's text for an errno value ("No space left on device").
[[nodiscard]] QString ErrnoText(int Error);
