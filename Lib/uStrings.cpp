#include "Lib/uStrings.h"
// Placeholder: the foundation work replaces this file.
QString HexByte(quint8 b) { return QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper(); }
QString HexWord(quint16 w) { return HexByte(quint8(w >> 8)) + HexByte(quint8(w)); }
QString HexDWord(quint32 w) { return HexWord(quint16(w >> 16)) + HexWord(quint16(w)); }
QString StrRight(const QString &, qint32) { return QString(); }
QString SubstrFrom(const QString &, qint32) { return QString(); }
qint32 RPos(const QString &, const QString &) { return 0; }
bool IsSpaceChar(const QString &) { return false; }
QString ExtractFileNameFromURL(const QString &) { return QString(); }
