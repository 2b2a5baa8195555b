#include "Lib/uapplication.h"

#include "Lib/uIni.h"
#include "Lib/uLogFiles.h"
#include "Lib/uTypes.h"
#include "Lib/uUpdateApplication.h"

namespace uapplication {

QString Init()
{
    // Runs before the settings file is opened and before the log exists: its
    // failure reaches only the caller.
    QString Result = uUpdateApplication::Init();
    if (!IsOk(Result))
        return Result;
    Result = OpenIniFile();
    if (!IsOk(Result))
        return Result;
    Result = InitLogFile();
    if (!IsOk(Result))
        return Result;
    WriteToLog(1, QStringLiteral("Application Started"));
    return Ok;
}

} // namespace uapplication
