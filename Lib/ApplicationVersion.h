#pragma once
// A program version of four numbers (major, minor, revision, build): the
// running program's own, read from its version block, or one parsed from a
// text such as "2.2.0.114". The update check compares the versions the
// mirrors report with the running program's.

#include <QString>

#include <memory>

class TApplicationVersion {
public:
    // The running program's own version. A missing or damaged version block
    // raises EVersionResourceError (Lib/uAppVersion.h), which passes to the
    // caller.
    TApplicationVersion();

    qint32 MajorNum = 0;
    qint32 MinorNum = 0;
    qint32 RevisionNum = 0;
    qint32 BuildNum = 0;
    double FileDate = 0; // the version block's 64-bit file date as a number; only copied

    // "Major.Minor.Revision.Build" in decimal.
    [[nodiscard]] QString AsString() const;
    // Parses "a.b.c.d" (no blanks): "Ok", or the failure text. Numbers parsed
    // before a failure keep their new values.
    [[nodiscard]] QString FromString(const QString &Str);
    // Copies the four numbers and the file date.
    void Assign(const TApplicationVersion &Source);
};

// A is a later version than B (the first differing number decides).
[[nodiscard]] bool operator>(const TApplicationVersion &A, const TApplicationVersion &B);

// The running program's version, made by the about window's creation (or by
// the first update check, whichever comes first) and kept for the life of the
// process.
extern std::unique_ptr<TApplicationVersion> ApplicationVersion;
