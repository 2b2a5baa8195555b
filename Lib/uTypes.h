#pragma once
// The result convention: an operation that can fail returns a text that is
// exactly "Ok" on success and otherwise the message describing the failure.

#include <QString>

inline const QString Ok = QStringLiteral("Ok");
inline const QString Stop = QStringLiteral("Stop");

// True when Result is exactly "Ok" (byte for byte, case-sensitive).
[[nodiscard]] inline bool IsOk(const QString &Result) { return Result == Ok; }

// ProcName + ": " + ErrText: the failure text of a library-level routine.
[[nodiscard]] QString MakeError(const QString &ProcName, const QString &ErrText);

// A named object of the library's interface; neither program creates one.
class TNamedClass {
public:
    explicit TNamedClass(const QString &TheName) : Name(TheName) {}
    QString Name;
};
