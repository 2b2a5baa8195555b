/*
 * Holds an INI file in memory as sections of raw lines, so that a write-back reproduces every
 * untouched line, comment and blank as it was read. Parse splits the text into sections. Write
 * edits or inserts a key line and marks the content dirty. Compose joins everything again with the
 * line break the file used, and UpdateFile saves it through QSaveFile under the file lock. The
 * destructor saves unsaved writes, OpenIniFile and CloseIniFile manage the global instance
 * IniFile, and each operation is traced through the log once the log file exists.
 */
#include "Lib/uIni.h"

#include "Lib/uAppPath.h"
#include "Lib/uCriticalSection.h"
#include "Lib/uLogFiles.h"
#include "Lib/uTypes.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <limits>
#include <stdexcept>

TMemIni *IniFile = nullptr;
QStringList OpenedIniFiles;

namespace {

// One physical line of the file. Key lines remember their original text so
// that an unchanged key is written back exactly as it was read.
struct TIniLine {
    bool IsKey = false;
    QString Text;  // the line as read (or as last written)
    QString Key;   // key lines: the name before the first '=', trimmed
    QString Value; // key lines: the text after the first '=', trimmed
};

// A header and the lines under it, up to the next header. Sections[0] is the header-less start of
// the file and never holds keys, because Parse marks key lines only once a real section exists.
struct TIniSection {
    QString Name;       // empty for the lines before the first header
    bool HasHeader = false;
    QString HeaderText; // the header line as read
    QList<TIniLine> Lines;
};

// Section and key names are compared case-insensitively everywhere, so [Main] and [MAIN] name the
// same section.
bool SameName(const QString &A, const QString &B)
{
    return A.compare(B, Qt::CaseInsensitive) == 0;
}

// Takes the trimmed line, so an indented ';' or '#' still starts a comment.
bool IsCommentLine(const QString &Trimmed)
{
    return Trimmed.startsWith(QLatin1Char(';')) || Trimmed.startsWith(QLatin1Char('#'));
}

// Traces one operation of the settings class once the log exists.
class TIniTrace {
public:
    // Does nothing until the log file has been created, so settings read while logging itself is
    // being set up are not traced; the destructor then writes nothing either.
    TIniTrace(qint32 Level, const char *Name, const QString &Parameters)
    {
        if (!LogFileCreated)
            return;
        FActive = true;
        FLevel = Level;
        FName = QString::fromLatin1(Name);
        (void)WriteFunctionStartToLog(FLevel, FName, Parameters);
    }
    ~TIniTrace()
    {
        if (FActive)
            (void)WriteFunctionEndToLog(FLevel, FName, QString());
    }
    // Ends the traced operation with an error record instead of the end record.
    void Fail(const QString &ErrorText)
    {
        if (!FActive)
            return;
        // Clearing FActive stops the destructor from writing an end record after the error record.
        FActive = false;
        (void)WriteFunctionExitOnErrorToLog(FLevel, FName, ErrorText);
    }
    TIniTrace(const TIniTrace &) = delete;
    TIniTrace &operator=(const TIniTrace &) = delete;

private:
    bool FActive = false;
    qint32 FLevel = 0;
    QString FName;
};

// Optional sign and decimal digits only, within the range of TInt;
// anything else is not a number.
template <typename TInt>
bool ParseDecimal(const QString &Text, TInt &Value)
{
    // A leading sign is skipped; Negative decides both the limit and the final sign.
    qsizetype I = 0;
    const bool Negative = Text.startsWith(QLatin1Char('-'));
    if (Negative || Text.startsWith(QLatin1Char('+')))
        I = 1;
    // A bare sign or an empty text is not a number. A missing key, read as empty text, therefore
    // gives the caller's Default.
    if (I >= Text.size())
        return false;
    // A negative number may reach one past max, the magnitude of min. For qint32, "-2147483648"
    // accumulates 2147483648, exactly the Limit.
    const quint64 Limit = Negative ? quint64(std::numeric_limits<TInt>::max()) + 1
                                   : quint64(std::numeric_limits<TInt>::max());
    quint64 Acc = 0;
    for (; I < Text.size(); ++I) {
        const char16_t C = Text[I].unicode();
        if (C < u'0' || C > u'9')
            return false;
        const quint64 Digit = C - u'0';
        // Checks for overflow before multiplying. With Limit 2147483647 and Acc 214748364, digit 8
        // gives (2147483647 - 8) / 10 = 214748363 < Acc, so "2147483648" is rejected; digit 7
        // gives 214748364 and passes.
        if (Acc > (Limit - Digit) / 10)
            return false;
        Acc = Acc * 10 + Digit;
    }
    // Building the minimum as -(Acc - 1) - 1 never negates a value that does not fit. For example,
    // Acc 2147483648 gives -2147483647 - 1.
    Value = Negative ? TInt(-qint64(Acc - 1) - 1) : TInt(Acc);
    return true;
}

} // namespace

struct TMemIni::Impl {
    QList<TIniSection> Sections; // Sections[0]: the lines before the first header
    bool Dirty = false;          // written since the last successful write-back
    QString LineBreak = QStringLiteral("\n");

    // Rebuilds Sections from the file text. A leading byte-order mark is dropped, and a single
    // CRLF anywhere makes every line written back end in CRLF.
    void Parse(const QString &Content)
    {
        Sections.clear();
        Sections.append(TIniSection());
        QString Text = Content;
        if (Text.startsWith(QChar(0xFEFF)))
            Text.remove(0, 1);
        if (Text.contains(QLatin1String("\r\n")))
            LineBreak = QStringLiteral("\r\n");
        QStringList Lines = Text.split(QLatin1Char('\n'));
        // split leaves an empty last element when the text ends with a break. Dropping it stops
        // Compose from adding a blank line at each save.
        if (!Lines.isEmpty() && Lines.last().isEmpty())
            Lines.removeLast(); // the break after the last line
        for (QString &Line : Lines) {
            if (Line.endsWith(QLatin1Char('\r')))
                Line.chop(1);
            const QString Trimmed = Line.trimmed();
            // A trimmed line in brackets starts a section even if it holds '='. HeaderText keeps
            // the untrimmed line so its indentation survives a save.
            if (Trimmed.startsWith(QLatin1Char('[')) && Trimmed.endsWith(QLatin1Char(']'))) {
                TIniSection Section;
                Section.Name = Trimmed.mid(1, Trimmed.size() - 2).trimmed();
                Section.HasHeader = true;
                Section.HeaderText = Line;
                Sections.append(Section);
                continue;
            }
            TIniLine IniLine;
            IniLine.Text = Line;
            const qsizetype Eq = Line.indexOf(QLatin1Char('='));
            // Blank lines, comments, lines without '=' and every line before the first header stay
            // plain text lines with IsKey false.
            if (!Trimmed.isEmpty() && !IsCommentLine(Trimmed) && Eq >= 0 && Sections.size() > 1) {
                IniLine.IsKey = true;
                IniLine.Key = Line.left(Eq).trimmed();
                IniLine.Value = Line.mid(Eq + 1).trimmed();
            }
            Sections.last().Lines.append(IniLine);
        }
    }

    // Every line, the last included, is followed by LineBreak, so a file read without a final
    // break gains one on save.
    QString Compose() const
    {
        QString Out;
        for (const TIniSection &Section : Sections) {
            if (Section.HasHeader)
                Out += Section.HeaderText + LineBreak;
            for (const TIniLine &Line : Section.Lines)
                Out += Line.Text + LineBreak;
        }
        return Out;
    }

    // Starts at 1 so the header-less Sections[0] is never matched. The first matching section wins
    // over later duplicates.
    qsizetype SectionIndex(const QString &Name) const
    {
        for (qsizetype I = 1; I < Sections.size(); ++I)
            if (SameName(Sections[I].Name, Name))
                return I;
        return -1;
    }

    const TIniSection *FindSection(const QString &Name) const
    {
        const qsizetype I = SectionIndex(Name);
        return I < 0 ? nullptr : &Sections[I];
    }

    static qsizetype KeyIndex(const TIniSection &Section, const QString &Ident)
    {
        for (qsizetype I = 0; I < Section.Lines.size(); ++I)
            if (Section.Lines[I].IsKey && SameName(Section.Lines[I].Key, Ident))
                return I;
        return -1;
    }

    static const TIniLine *FindKey(const TIniSection &Section, const QString &Ident)
    {
        const qsizetype I = KeyIndex(Section, Ident);
        return I < 0 ? nullptr : &Section.Lines[I];
    }

    void Write(const QString &SectionName, const QString &Ident, const QString &Value)
    {
        // The value is stored on one line: line breaks would split the entry.
        QString Clean = Value;
        Clean.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
        // Dirty is set even when the value does not change, so the destructor saves after any
        // write.
        Dirty = true;
        qsizetype SectionI = SectionIndex(SectionName);
        // A missing section is appended at the end of the file. One blank line goes before it
        // unless nothing precedes it or the last line is already blank.
        if (SectionI < 0) {
            TIniSection &Last = Sections.last();
            const bool EndsBlank = (Last.Lines.isEmpty() && !Last.HasHeader)
                                   || (!Last.Lines.isEmpty() && Last.Lines.last().Text.trimmed().isEmpty());
            if (!EndsBlank)
                Last.Lines.append(TIniLine());
            TIniSection New;
            New.Name = SectionName;
            New.HasHeader = true;
            New.HeaderText = QLatin1Char('[') + SectionName + QLatin1Char(']');
            Sections.append(New);
            SectionI = Sections.size() - 1;
        }
        TIniSection *Section = &Sections[SectionI];
        const qsizetype KeyI = KeyIndex(*Section, Ident);
        if (KeyI >= 0) {
            TIniLine &Line = Section->Lines[KeyI];
            // An unchanged value keeps the line's original text, spacing included. A changed one
            // rewrites the line as Key=Value, keeping the key's spelling as it was read.
            if (Line.Value != Clean) {
                Line.Value = Clean;
                Line.Text = Line.Key + QLatin1Char('=') + Clean;
            }
            return;
        }
        // A new key goes after the section's last key (or its last non-blank
        // line), so that blank lines and the next section's comments stay put.
        qsizetype InsertAt = 0;
        // Example: with the lines 'a=1', '', '' InsertAt ends at 1, so the new key lands between
        // 'a=1' and the blanks.
        for (qsizetype I = 0; I < Section->Lines.size(); ++I)
            if (!Section->Lines[I].Text.trimmed().isEmpty())
                InsertAt = I + 1;
        TIniLine Line;
        Line.IsKey = true;
        Line.Key = Ident;
        Line.Value = Clean;
        Line.Text = Ident + QLatin1Char('=') + Clean;
        Section->Lines.insert(InsertAt, Line);
    }
};

TMemIni::TMemIni(const QString &AFileName) : D(new Impl), FFileName(AFileName)
{
    TIniTrace Trace(4, "TMemIni.Create", AFileName);
    // Sections[0] exists before any early return, so every other member can rely on it even when
    // the file is missing or refused.
    D->Sections.append(TIniSection());
    if (OpenedIniNum(AFileName) >= 0) {
        // Registered files are not loaded twice (no code registers any).
        Trace.Fail(QStringLiteral("Ini-file ") + AFileName + QStringLiteral(" already opened"));
        return;
    }
    if (!QFileInfo::exists(AFileName))
        return; // a missing file is an empty one
    QFile File(AFileName);
    if (!File.open(QIODevice::ReadOnly)) {
        const QString Message = QStringLiteral("Cannot read file ") + AFileName + QStringLiteral(": ") + File.errorString();
        // A constructor that throws never reaches the destructor, so D is freed here.
        delete D;
        D = nullptr;
        throw std::runtime_error(Message.toStdString());
    }
    // The content is decoded as UTF-8.
    D->Parse(QString::fromUtf8(File.readAll()));
}

TMemIni::~TMemIni()
{
    if (D == nullptr)
        return;
    TIniTrace Trace(4, "TMemIni.Destroy", FFileName);
    if (D->Dirty) {
        try {
            UpdateFile(); // unsaved writes are saved as the object goes
        } catch (...) {
            // Nothing more can be done for them here.
        }
    }
    delete D;
    D = nullptr;
}

// Values were trimmed at parse time. An empty value such as 'key=' is returned as empty text, not
// as Default.
QString TMemIni::ReadString(const QString &Section, const QString &Ident, const QString &Default)
{
    TIniTrace Trace(5, "TMemIni.ReadString", FFileName + QStringLiteral(": ") + Section + QStringLiteral(": ") + Ident);
    if (const TIniSection *S = D->FindSection(Section))
        if (const TIniLine *Line = Impl::FindKey(*S, Ident))
            return Line->Value;
    return Default;
}

qint32 TMemIni::ReadInteger(const QString &Section, const QString &Ident, qint32 Default)
{
    qint32 Value = 0;
    // A missing key reads as empty text, which ParseDecimal rejects, so Default covers both absent
    // and malformed values. "+7" is accepted as 7.
    return ParseDecimal(ReadString(Section, Ident, QString()), Value) ? Value : Default;
}

qint64 TMemIni::ReadInt64(const QString &Section, const QString &Ident, qint64 Default)
{
    qint64 Value = 0;
    return ParseDecimal(ReadString(Section, Ident, QString()), Value) ? Value : Default;
}

// Accepts a decimal integer, where zero is false, or 'true' or 'false' in any letter case.
// Anything else, such as 'yes' or '1.0', gives Default.
bool TMemIni::ReadBool(const QString &Section, const QString &Ident, bool Default)
{
    const QString Text = ReadString(Section, Ident, QString());
    qint64 Value = 0;
    if (ParseDecimal(Text, Value))
        return Value != 0;
    if (Text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (Text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    return Default;
}

void TMemIni::WriteString(const QString &Section, const QString &Ident, const QString &Value)
{
    TIniTrace Trace(5, "TMemIni.WriteString",
                    FFileName + QStringLiteral(": ") + Section + QStringLiteral(": ") + Ident + QLatin1Char('=') + Value);
    D->Write(Section, Ident, Value);
    // NeedUpdate is what CloseIniFile checks. D->Dirty is what the destructor checks and what
    // UpdateFile clears.
    NeedUpdate = true;
}

void TMemIni::WriteInteger(const QString &Section, const QString &Ident, qint32 Value)
{
    WriteString(Section, Ident, QString::number(Value));
}

void TMemIni::WriteBool(const QString &Section, const QString &Ident, bool Value)
{
    // Booleans are stored as 1 and 0, which ReadBool reads back through its integer branch.
    WriteString(Section, Ident, Value ? QStringLiteral("1") : QStringLiteral("0"));
}

// Errors are collected inside the block and thrown after it, so the file lock and QSaveFile are
// released before the exception leaves. Dirty stays set on failure, so the destructor tries again.
void TMemIni::UpdateFile()
{
    TIniTrace Trace(4, "TMemIni.UpdateFile", FFileName);
    QString Error;
    {
        TFileLock Lock;
        // QSaveFile writes a temporary file beside the target and renames it
        // into place, so a failed write never leaves a half-written file.
        QSaveFile File(FFileName);
        if (!File.open(QIODevice::WriteOnly))
            Error = File.errorString();
        else {
            const QByteArray Bytes = D->Compose().toUtf8();
            // A short write leaves commit undone, and QSaveFile then drops its temporary file when
            // it goes out of scope, leaving the target as it was.
            if (File.write(Bytes) != Bytes.size() || !File.commit())
                Error = File.errorString();
        }
    }
    if (!Error.isEmpty())
        throw std::runtime_error((QStringLiteral("Cannot write file ") + FFileName + QStringLiteral(": ") + Error).toStdString());
    D->Dirty = false;
}

// Duplicate headers in any letter case are listed once, under the spelling of the first.
QStringList TMemIni::ReadSections() const
{
    QStringList Names;
    for (qsizetype I = 1; I < D->Sections.size(); ++I) {
        const QString &Name = D->Sections[I].Name;
        bool Seen = false;
        for (const QString &Known : Names)
            Seen = Seen || SameName(Known, Name);
        if (!Seen)
            Names.append(Name);
    }
    return Names;
}

QStringList TMemIni::ReadSection(const QString &Section) const
{
    QStringList Keys;
    if (const TIniSection *S = D->FindSection(Section))
        for (const TIniLine &Line : S->Lines)
            if (Line.IsKey && Impl::FindKey(*S, Line.Key) == &Line)
                Keys.append(Line.Key);
    return Keys;
}

bool TMemIni::SectionExists(const QString &Section) const
{
    return D->FindSection(Section) != nullptr;
}

bool TMemIni::ValueExists(const QString &Section, const QString &Ident) const
{
    const TIniSection *S = D->FindSection(Section);
    return S != nullptr && Impl::FindKey(*S, Ident) != nullptr;
}

// Examples: '/opt/app/tool.bin' gives '/opt/app/tool', while '/opt/app/.tool' and '/opt/a.b/tool'
// are returned whole.
QString AppFilePathWithoutExt()
{
    const QString Path = AppExecutablePath();
    const qsizetype Slash = Path.lastIndexOf(QLatin1Char('/'));
    const qsizetype Dot = Path.lastIndexOf(QLatin1Char('.'));
    // Only a dot inside the file name (not its first character) starts an extension.
    if (Dot > Slash + 1)
        return Path.left(Dot);
    return Path;
}

QString GetIniFilePath()
{
    return AppFilePathWithoutExt() + QStringLiteral(".ini");
}

// The lock settings are loaded before the logging settings, and the first failure is returned.
// After a failed load, IniFile stays open.
QString OpenIniFile()
{
    if (IniFile != nullptr)
        return QStringLiteral("Ini-file already opened");
    const QString Path = GetIniFilePath();
    if (!QFileInfo(Path).isFile())
        return QStringLiteral("Файл настроек приложения ") + Path + QStringLiteral(" не найден");
    try {
        IniFile = new TMemIni(Path);
    } catch (const std::exception &E) {
        return QString::fromUtf8(E.what());
    }
    QString Result = uCriticalSection::LoadSettings();
    if (!IsOk(Result))
        return Result;
    return uLogFiles::LoadSettings();
}

QString CloseIniFile()
{
    if (IniFile == nullptr)
        return QStringLiteral("Ini-file is not opened");
    // Writing back here, rather than in the destructor, lets a failure be reported. After a
    // successful write the destructor finds D clean and writes nothing.
    if (IniFile->NeedUpdate) {
        try {
            IniFile->UpdateFile();
        } catch (const std::exception &E) {
            return QString::fromUtf8(E.what()); // IniFile stays open
        }
    }
    delete IniFile;
    IniFile = nullptr;
    return Ok;
}

// An exact, case-sensitive match on the path as given.
qint32 OpenedIniNum(const QString &FileName)
{
    return qint32(OpenedIniFiles.indexOf(FileName));
}
