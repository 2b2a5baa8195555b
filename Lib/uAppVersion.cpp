/*
 * Finds the version block the linker placed in the executable's own section and parses it as a
 * tree of nodes, each a header, a zero-terminated UTF-16 key, a 4-byte-aligned value and aligned
 * children. TReader does bounds-checked little-endian reads and splits nodes, and the Parse
 * functions walk the root's fixed part and its StringFileInfo and VarFileInfo children. Every
 * inconsistency throws EVersionResourceError through Damaged before anything is assigned, so
 * TVersionInfo::Load either replaces the stored resource as a whole or leaves it as it was.
 */
#include "Lib/uAppVersion.h"

// Section bounds that the linker defines for the "tarnivo_version" section.
// Weak, so that an executable without a version block still links (the
// addresses are then null).
extern "C" {
extern const unsigned char __start_tarnivo_version[] __attribute__((weak, visibility("hidden")));
extern const unsigned char __stop_tarnivo_version[] __attribute__((weak, visibility("hidden")));
}

namespace {

// The first DWord of the fixed part must equal this, or the block counts as damaged.
constexpr quint32 FixedInfoSignature = 0xFEEF04BD;
// Thirteen DWords, 52 bytes: the exact value length the root node must declare.
constexpr qsizetype FixedInfoSize = 13 * 4;
constexpr qsizetype NodeHeaderSize = 6; // wLength, wValueLength, wType
constexpr quint16 BinaryNode = 0;
constexpr quint16 TextNode = 1;

// Every parse path ends here on bad data, so no function below returns a partly checked result.
[[noreturn]] void Damaged(const QString &What)
{
    throw EVersionResourceError(
        QStringLiteral("Damaged version resource: %1").arg(What).toStdString());
}

// Rounds up to the next multiple of 4: offsets 5, 6, 7 and 8 all become 8.
qsizetype Align4(qsizetype Offset) { return (Offset + 3) & ~qsizetype(3); }

// One node of the block: header, key, value and the range of its children.
// Offsets count from the start of the whole block.
struct TNode {
    quint16 Type = 0;
    // Counted in UTF-16 units for text nodes and in bytes for binary nodes; Node converts it to
    // bytes.
    quint16 ValueLength = 0;
    QString Key;
    qsizetype ValueStart = 0;
    qsizetype ChildrenStart = 0;
    // One past the node's last byte, from its header length and not aligned; Children aligns it to
    // find the next sibling.
    qsizetype End = 0;
};

class TReader {
public:
    explicit TReader(QByteArrayView Data) : FData(Data) {}

    // Little-endian: bytes 0x34 then 0x12 at At give 0x1234; Need throws instead of reading
    // outside the data.
    quint16 Word(qsizetype At) const
    {
        Need(At, 2);
        return quint16(quint8(FData[At])) | quint16(quint16(quint8(FData[At + 1])) << 8);
    }

    // Low word first, so the DWord at At has its high half at At + 2.
    quint32 DWord(qsizetype At) const { return quint32(Word(At)) | (quint32(Word(At + 2)) << 16); }

    // A zero-terminated UTF-16 text starting at At that must end before
    // Limit; Next is set to the offset after the terminating zero.
    QString Text(qsizetype At, qsizetype Limit, qsizetype &Next) const
    {
        QString S;
        // Stops at Limit, so a key or value never runs into the next node; a last odd byte before
        // Limit is never read.
        for (qsizetype P = At; P + 2 <= Limit; P += 2) {
            const quint16 C = Word(P);
            if (C == 0) {
                Next = P + 2;
                return S;
            }
            S.append(QChar(C));
        }
        // Reached only when no zero word lies before Limit; Damaged never returns, so the function
        // needs no return here.
        Damaged(QStringLiteral("unterminated text at offset %1").arg(At));
    }

    // The node starting at At, which must lie within Limit.
    TNode Node(qsizetype At, qsizetype Limit) const
    {
        // The 6-byte header must fit before Limit before its length can be read.
        if (At + NodeHeaderSize > Limit)
            Damaged(QStringLiteral("truncated node header at offset %1").arg(At));
        const quint16 Length = Word(At);
        // The minimum of 8 is the header plus a 2-byte key terminator, so even an empty key fits.
        if (Length < NodeHeaderSize + 2)
            Damaged(QStringLiteral("node length %1 at offset %2 is too small").arg(Length).arg(At));
        // A child must end within its parent, which keeps every later read inside the parent's
        // range.
        if (At + Length > Limit)
            Damaged(QStringLiteral("node at offset %1 (length %2) exceeds its parent").arg(At).arg(Length));
        TNode N;
        N.End = At + Length;
        N.ValueLength = Word(At + 2);
        N.Type = Word(At + 4);
        // Only types 0 and 1 are accepted, since they decide how ValueLength converts to bytes.
        if (N.Type != BinaryNode && N.Type != TextNode)
            Damaged(QStringLiteral("unknown node type %1 at offset %2").arg(N.Type).arg(At));
        qsizetype AfterKey = 0;
        N.Key = Text(At + NodeHeaderSize, N.End, AfterKey);
        N.ValueStart = Align4(AfterKey);
        // A text value of 5 units takes 10 bytes; a binary value of 52 takes 52.
        const qsizetype ValueBytes = N.Type == TextNode ? qsizetype(N.ValueLength) * 2 : N.ValueLength;
        if (N.ValueStart + ValueBytes > N.End)
            Damaged(QStringLiteral("value of \"%1\" exceeds its node").arg(N.Key));
        // Children begin at the aligned end of the value; for a node without children this is at
        // or after End, so Children yields none.
        N.ChildrenStart = Align4(N.ValueStart + ValueBytes);
        return N;
    }

    // The children of Parent, in block order.
    QList<TNode> Children(const TNode &Parent) const
    {
        QList<TNode> List;
        // Node requires a length of at least 8, so P always advances and the loop ends; each child
        // is checked against the parent's end.
        for (qsizetype P = Parent.ChildrenStart; P < Parent.End;) {
            const TNode Child = Node(P, Parent.End);
            List.append(Child);
            P = Align4(Child.End);
        }
        return List;
    }

private:
    void Need(qsizetype At, qsizetype Count) const
    {
        // Rejects negative offsets as well as reads that run past the data.
        if (At < 0 || At + Count > FData.size())
            Damaged(QStringLiteral("read past the end at offset %1").arg(At));
    }

    QByteArrayView FData;
};

TVersionFixedInfo ParseFixedInfo(const TReader &R, const TNode &Root)
{
    // The root must be binary with exactly 52 bytes of value, which also guarantees that every
    // offset read below lies inside it.
    if (Root.Type != BinaryNode || Root.ValueLength != FixedInfoSize)
        Damaged(QStringLiteral("fixed part of %1 bytes").arg(Root.ValueLength));
    const qsizetype V = Root.ValueStart;
    if (R.DWord(V) != FixedInfoSignature)
        Damaged(QStringLiteral("bad fixed part signature"));
    // A most- and least-significant DWord give four words, high half first: MS 0x00010002 and LS
    // 0x00030004 become 1, 2, 3, 4.
    auto Split = [](quint32 MS, quint32 LS) {
        return std::array<quint16, 4>{quint16(MS >> 16), quint16(MS & 0xFFFF), quint16(LS >> 16),
                                      quint16(LS & 0xFFFF)};
    };
    TVersionFixedInfo F;
    // The fields are read at offsets 8 to 48 after the signature; offset 4 is never read.
    F.FileVersion = Split(R.DWord(V + 8), R.DWord(V + 12));
    F.ProductVersion = Split(R.DWord(V + 16), R.DWord(V + 20));
    F.FileFlagsMask = R.DWord(V + 24);
    F.FileFlags = R.DWord(V + 28);
    F.FileOS = R.DWord(V + 32);
    F.FileType = R.DWord(V + 36);
    F.FileSubType = R.DWord(V + 40);
    // The date's most significant DWord sits at 44 and its least significant at 48.
    F.FileDate = (quint64(R.DWord(V + 44)) << 32) | R.DWord(V + 48);
    return F;
}

TVersionStringFileInfo ParseStringFileInfo(const TReader &R, const TNode &Info)
{
    TVersionStringFileInfo Result;
    for (const TNode &TableNode : R.Children(Info)) {
        TVersionStringTable Table;
        Table.Name = TableNode.Key;
        for (const TNode &S : R.Children(TableNode)) {
            QString Value;
            // A string whose value length is 0 keeps the empty text; otherwise its declared length
            // in units bounds the search for the terminator, so a value with no zero inside it is
            // damaged.
            if (S.ValueLength > 0) {
                qsizetype Next = 0;
                Value = R.Text(S.ValueStart, S.ValueStart + qsizetype(S.ValueLength) * 2, Next);
            }
            Table.Values.append({S.Key, Value});
        }
        Result.Tables.append(Table);
    }
    return Result;
}

TVersionVarFileInfo ParseVarFileInfo(const TReader &R, const TNode &Info)
{
    TVersionVarFileInfo Result;
    for (const TNode &Var : R.Children(Info)) {
        // Var children with any other key are skipped without their values being checked.
        if (Var.Key != QLatin1String("Translation"))
            continue;
        if (Var.Type != BinaryNode || Var.ValueLength % 4 != 0)
            Damaged(QStringLiteral("translation list of %1 bytes").arg(Var.ValueLength));
        // Each 4 bytes give a language, then a code page: a value of 8 bytes yields two
        // translations.
        for (qsizetype P = Var.ValueStart; P < Var.ValueStart + Var.ValueLength; P += 4)
            Result.Translations.append({R.Word(P), R.Word(P + 2)});
    }
    return Result;
}

} // namespace

// On duplicate keys the first pair in block order wins; with no match the result is the empty
// text.
QString TVersionStringTable::Value(const QString &Key) const
{
    for (const auto &[Name, Text] : Values)
        if (Name == Key)
            return Text;
    return QString();
}

TVersionResource ParseVersionResource(QByteArrayView Data)
{
    const TReader R(Data);
    // The root is read at offset 0 and bounded by the data size; bytes after the root's end are
    // ignored.
    const TNode Root = R.Node(0, Data.size());
    if (Root.Key != QLatin1String("VS_VERSION_INFO"))
        Damaged(QStringLiteral("root key \"%1\"").arg(Root.Key));
    TVersionResource Result;
    Result.FixedInfo = ParseFixedInfo(R, Root);
    // Children with other keys are ignored, and a repeated StringFileInfo or VarFileInfo replaces
    // the earlier one.
    for (const TNode &Child : R.Children(Root)) {
        if (Child.Key == QLatin1String("StringFileInfo"))
            Result.StringFileInfo = ParseStringFileInfo(R, Child);
        else if (Child.Key == QLatin1String("VarFileInfo"))
            Result.VarFileInfo = ParseVarFileInfo(R, Child);
    }
    return Result;
}

QByteArrayView OwnVersionBlock()
{
    const unsigned char *Start = __start_tarnivo_version;
    const unsigned char *Stop = __stop_tarnivo_version;
    // Null bounds from the weak symbols, or an empty or inverted range, give the empty view, which
    // Load reports as a missing block.
    if (Start == nullptr || Stop == nullptr || Stop <= Start)
        return QByteArrayView();
    return QByteArrayView(reinterpret_cast<const char *>(Start), Stop - Start);
}

// Starts with a default resource, so the getters return zeroed parts and empty lists before any
// successful Load.
TVersionInfo::TVersionInfo() : FVersResource(std::make_unique<TVersionResource>()) {}

TVersionInfo::~TVersionInfo() = default;

void TVersionInfo::Load(qint32 Instance)
{
    // Instance has no effect: the block is always the running executable's own section.
    Q_UNUSED(Instance);
    const QByteArrayView Block = OwnVersionBlock();
    if (Block.isEmpty())
        throw EVersionResourceError("The executable carries no version resource");
    *FVersResource = ParseVersionResource(Block);
}

// The getters return references into the owned resource, so a later successful Load changes what
// earlier references show.
const TVersionFixedInfo &TVersionInfo::GetFixedInfo() const { return FVersResource->FixedInfo; }

const TVersionStringFileInfo &TVersionInfo::GetStringFileInfo() const { return FVersResource->StringFileInfo; }

const TVersionVarFileInfo &TVersionInfo::GetVarFileInfo() const { return FVersResource->VarFileInfo; }
