/*
 * Builds a routine's failure text from its name, a colon and the message.
 */
#include "Lib/uTypes.h"

QString MakeError(const QString &ProcName, const QString &ErrText)
{
    return ProcName + QStringLiteral(": ") + ErrText;
}
