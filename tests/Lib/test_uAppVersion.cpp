/*
 * Tests the reader of a VS_VERSION_INFO-style version block: the test binary's own block through
 * TVersionInfo::Load(0), the emulator executable's block taken from its ELF section
 * "tarnivo_version" and given to ParseVersionResource, and damaged copies of OwnVersionBlock()
 * that must throw EVersionResourceError. ElfSection reads the whole file, takes the ELF64 header,
 * walks the section headers and compares each name from the section-name table until one matches.
 * Damage is made by overwriting little-endian 16-bit words at known offsets of the generated
 * block.
 */
#include "Lib/uAppVersion.h"

#include <QFile>

#include <elf.h>
#include <functional>
#include <gtest/gtest.h>

namespace {

// The bytes of the ELF section SectionName in the file Path (empty when the
// file or the section is missing). Enough of ELF64 to find one section.
QByteArray ElfSection(const QString &Path, const char *SectionName)
{
    QFile F(Path);
    if (!F.open(QIODevice::ReadOnly))
        return {};
    const QByteArray Image = F.readAll();
    if (Image.size() < qsizetype(sizeof(Elf64_Ehdr)))
        return {};
    Elf64_Ehdr Header;
    memcpy(&Header, Image.constData(), sizeof Header);
    // An entry lies at e_shoff + Index × e_shentsize; one that would run past the image comes back
    // zeroed instead of being read.
    auto SectionHeader = [&](qsizetype Index) {
        Elf64_Shdr S{};
        const qsizetype At = qsizetype(Header.e_shoff) + Index * Header.e_shentsize;
        if (At >= 0 && At + qsizetype(sizeof S) <= Image.size())
            memcpy(&S, Image.constData() + At, sizeof S);
        return S;
    };
    // This section holds the names; each section's sh_name is an offset into it.
    const Elf64_Shdr Names = SectionHeader(Header.e_shstrndx);
    for (qsizetype I = 0; I < Header.e_shnum; ++I) {
        const Elf64_Shdr S = SectionHeader(I);
        const qsizetype NameAt = qsizetype(Names.sh_offset) + S.sh_name;
        if (NameAt < Image.size() && qstrcmp(Image.constData() + NameAt, SectionName) == 0)
            return Image.mid(qsizetype(S.sh_offset), qsizetype(S.sh_size));
    }
    return {};
}

// Little-endian: W = 0x1234 puts 0x34 at At and 0x12 at At + 1.
void SetWord(QByteArray &B, qsizetype At, quint16 W)
{
    B[At] = char(W & 0xFF);
    B[At + 1] = char(W >> 8);
}

// Offsets in a generated block: the root's key "VS_VERSION_INFO" ends at
// 38, so the fixed part starts at 40 and the first child at 92.
constexpr qsizetype FixedPartAt = 40;
// The fixed part takes 92 − 40 = 52 bytes before the first child's header.
constexpr qsizetype FirstChildAt = 92;

} // namespace

TEST(VersionResource, TestBinaryReadsItsOwnBlock)
{
    TVersionInfo Info;
    Info.Load(0);
    const TVersionFixedInfo &Fixed = Info.GetFixedInfo();
    EXPECT_EQ(Fixed.FileVersion, (std::array<quint16, 4>{2, 2, 0, 114}));
    EXPECT_EQ(Fixed.ProductVersion, (std::array<quint16, 4>{2, 2, 0, 114}));
    EXPECT_EQ(Fixed.FileDate, Q_UINT64_C(0x0123456789ABCDEF));
    EXPECT_EQ(Fixed.FileType, 1u);

    ASSERT_EQ(Info.GetStringFileInfo().Tables.size(), 1);
    const TVersionStringTable &Table = Info.GetStringFileInfo().Tables[0];
    EXPECT_EQ(Table.Name, QStringLiteral("041904E3"));
    EXPECT_EQ(Table.Value(QStringLiteral("OriginalFilename")), QStringLiteral("tarnivo_tests"));
    EXPECT_EQ(Table.Value(QStringLiteral("FileVersion")), QStringLiteral("2.2.0.114"));
    EXPECT_EQ(Table.Value(QStringLiteral("NoSuchKey")), QString());

    ASSERT_EQ(Info.GetVarFileInfo().Translations.size(), 1);
    EXPECT_EQ(Info.GetVarFileInfo().Translations[0].Language, 0x0419);
    EXPECT_EQ(Info.GetVarFileInfo().Translations[0].CodePage, 1251);
}

TEST(VersionResource, EmulatorExecutableCarriesItsVersion)
{
    const QByteArray Section = ElfSection(QStringLiteral(TARNIVO_BIN_DIR "/Tarnivo"), "tarnivo_version");
    ASSERT_FALSE(Section.isEmpty()) << "no version block in the emulator";
    const TVersionResource R = ParseVersionResource(Section);
    EXPECT_EQ(R.FixedInfo.FileVersion, (std::array<quint16, 4>{2, 2, 0, 114}));
    EXPECT_EQ(R.FixedInfo.FileDate, 0u);
    ASSERT_EQ(R.StringFileInfo.Tables.size(), 1);
    EXPECT_EQ(R.StringFileInfo.Tables[0].Value(QStringLiteral("OriginalFilename")), QStringLiteral("Tarnivo"));
}

TEST(VersionResource, DamagedBlocksAreRefused)
{
    const QByteArray Good = OwnVersionBlock().toByteArray();
    ASSERT_GT(Good.size(), FirstChildAt);
    // The undamaged block must parse, so each throw below comes from its damage alone.
    ASSERT_NO_THROW((void)ParseVersionResource(Good));

    struct Case {
        const char *Name;
        std::function<void(QByteArray &)> Damage;
    };
    const Case Cases[] = {
        {"empty", [](QByteArray &B) { B.clear(); }},
        {"shorter than a header", [](QByteArray &B) { B.truncate(5); }},
        {"cut in the middle", [](QByteArray &B) { B.truncate(B.size() / 2); }},
        {"root longer than the data", [](QByteArray &B) { SetWord(B, 0, quint16(B.size() + 4)); }},
        {"root length zero", [](QByteArray &B) { SetWord(B, 0, 0); }},
        {"root key unterminated", [](QByteArray &B) { SetWord(B, 0, 20); }},
        {"wrong root key", [](QByteArray &B) { SetWord(B, 6, 'X'); }},
        {"unknown node type", [](QByteArray &B) { SetWord(B, 4, 7); }},
        {"fixed part too short", [](QByteArray &B) { SetWord(B, 2, 48); }},
        {"fixed part past the node", [](QByteArray &B) { SetWord(B, 2, 0xFFF0); }},
        {"bad signature", [](QByteArray &B) { B[FixedPartAt] = 0; }},
        {"child past its parent", [](QByteArray &B) { SetWord(B, FirstChildAt, 0x7FFF); }},
        {"child of length zero", [](QByteArray &B) { SetWord(B, FirstChildAt, 0); }},
        {"child header cut", [](QByteArray &B) { SetWord(B, 0, FirstChildAt + 4); B.truncate(FirstChildAt + 4); }},
    };
    for (const Case &C : Cases) {
        QByteArray B = Good;
        C.Damage(B);
        EXPECT_THROW((void)ParseVersionResource(B), EVersionResourceError) << C.Name;
    }
}

TEST(VersionResource, BytesAfterTheBlockAreIgnored)
{
    // The root's length word bounds the block, so the 16 added bytes are never read.
    QByteArray B = OwnVersionBlock().toByteArray();
    B.append(16, '\xAA');
    EXPECT_EQ(ParseVersionResource(B).FixedInfo.FileVersion, (std::array<quint16, 4>{2, 2, 0, 114}));
}
