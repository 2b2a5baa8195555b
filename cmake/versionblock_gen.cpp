// Build-time generator of an executable's version block.
//
// Linux executables have no resource section, so each executable carries its
// version data as a C++ array placed in the ELF section "tarnivo_version".
// The bytes follow the binary layout of a Windows version resource: a
// VS_VERSIONINFO block with its VS_FIXEDFILEINFO, a StringFileInfo with one
// string table and a VarFileInfo with one translation. Keys and values are
// UTF-16LE, every structure starts on a 32-bit boundary.
//
// Usage: versionblock_gen <output.cpp> <a.b.c.d> <name> <file-date>
//   name       the program's name (ASCII), used for the string table
//   file-date  the 64-bit file date of the fixed part, decimal
//
// Plain C++ without Qt: it runs while the project is being built.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t FixedInfoSignature = 0xFEEF04BD;
constexpr uint32_t FixedInfoStrucVersion = 0x00010000;
constexpr uint32_t VosNtWindows32 = 0x00040004; // VOS_NT_WINDOWS32
constexpr uint32_t VftApp = 0x00000001;         // VFT_APP
constexpr uint16_t LanguageRussian = 0x0419;
constexpr uint16_t CodePage1251 = 1251;

void PutWord(Bytes &B, uint16_t W)
{
    B.push_back(static_cast<uint8_t>(W & 0xFF));
    B.push_back(static_cast<uint8_t>(W >> 8));
}

void PutDWord(Bytes &B, uint32_t D)
{
    PutWord(B, static_cast<uint16_t>(D & 0xFFFF));
    PutWord(B, static_cast<uint16_t>(D >> 16));
}

void SetWord(Bytes &B, size_t At, uint16_t W)
{
    B[At] = static_cast<uint8_t>(W & 0xFF);
    B[At + 1] = static_cast<uint8_t>(W >> 8);
}

void Align4(Bytes &B)
{
    while (B.size() % 4 != 0)
        B.push_back(0);
}

// ASCII text as UTF-16LE with its terminating zero.
void PutText(Bytes &B, const std::string &S)
{
    for (char C : S) {
        if (static_cast<unsigned char>(C) > 0x7F)
            throw std::runtime_error("only ASCII text is supported: " + S);
        PutWord(B, static_cast<uint16_t>(C));
    }
    PutWord(B, 0);
}

// One node: wLength, wValueLength, wType, szKey, padding, value, padding,
// children. ValueLength is in the unit the node type uses (bytes for binary
// values, characters for text values).
Bytes Node(const std::string &Key, uint16_t Type, const Bytes &Value, uint16_t ValueLength,
           const std::vector<Bytes> &Children)
{
    Bytes B;
    PutWord(B, 0); // wLength, set below
    PutWord(B, ValueLength);
    PutWord(B, Type);
    PutText(B, Key);
    Align4(B);
    B.insert(B.end(), Value.begin(), Value.end());
    for (const Bytes &Child : Children) {
        Align4(B);
        B.insert(B.end(), Child.begin(), Child.end());
    }
    if (B.size() > 0xFFFF)
        throw std::runtime_error("version block too large");
    SetWord(B, 0, static_cast<uint16_t>(B.size()));
    return B;
}

Bytes StringNode(const std::string &Key, const std::string &Value)
{
    Bytes V;
    PutText(V, Value);
    return Node(Key, 1, V, static_cast<uint16_t>(Value.size() + 1), {});
}

std::vector<uint16_t> ParseVersion(const std::string &Text)
{
    std::vector<uint16_t> Parts;
    std::stringstream In(Text);
    std::string Part;
    while (std::getline(In, Part, '.')) {
        if (Part.empty() || Part.find_first_not_of("0123456789") != std::string::npos)
            throw std::runtime_error("bad version " + Text);
        const unsigned long N = std::stoul(Part);
        if (N > 0xFFFF)
            throw std::runtime_error("version number too large in " + Text);
        Parts.push_back(static_cast<uint16_t>(N));
    }
    if (Parts.size() != 4)
        throw std::runtime_error("a version needs four numbers: " + Text);
    return Parts;
}

Bytes BuildBlock(const std::vector<uint16_t> &V, const std::string &Name, uint64_t FileDate)
{
    const uint32_t VersionMS = (uint32_t(V[0]) << 16) | V[1];
    const uint32_t VersionLS = (uint32_t(V[2]) << 16) | V[3];
    const std::string VersionText = std::to_string(V[0]) + "." + std::to_string(V[1]) + "." +
                                    std::to_string(V[2]) + "." + std::to_string(V[3]);

    Bytes Fixed;
    PutDWord(Fixed, FixedInfoSignature);
    PutDWord(Fixed, FixedInfoStrucVersion);
    PutDWord(Fixed, VersionMS); // file version
    PutDWord(Fixed, VersionLS);
    PutDWord(Fixed, VersionMS); // product version
    PutDWord(Fixed, VersionLS);
    PutDWord(Fixed, 0x3F); // file flags mask
    PutDWord(Fixed, 0);    // file flags
    PutDWord(Fixed, VosNtWindows32);
    PutDWord(Fixed, VftApp);
    PutDWord(Fixed, 0); // file subtype
    PutDWord(Fixed, static_cast<uint32_t>(FileDate >> 32));
    PutDWord(Fixed, static_cast<uint32_t>(FileDate & 0xFFFFFFFF));

    const std::vector<std::pair<std::string, std::string>> Strings = {
        {"FileDescription", Name},   {"FileVersion", VersionText},   {"InternalName", Name},
        {"OriginalFilename", Name},  {"ProductName", Name},          {"ProductVersion", VersionText},
    };
    std::vector<Bytes> StringNodes;
    for (const auto &[Key, Value] : Strings)
        StringNodes.push_back(StringNode(Key, Value));
    char TableKey[9];
    std::snprintf(TableKey, sizeof TableKey, "%04X%04X", LanguageRussian, CodePage1251);
    const Bytes Table = Node(TableKey, 1, {}, 0, StringNodes);
    const Bytes StringFileInfo = Node("StringFileInfo", 1, {}, 0, {Table});

    Bytes Translation;
    PutWord(Translation, LanguageRussian);
    PutWord(Translation, CodePage1251);
    const Bytes Var = Node("Translation", 0, Translation, static_cast<uint16_t>(Translation.size()), {});
    const Bytes VarFileInfo = Node("VarFileInfo", 1, {}, 0, {Var});

    return Node("VS_VERSION_INFO", 0, Fixed, static_cast<uint16_t>(Fixed.size()), {StringFileInfo, VarFileInfo});
}

std::string CppSource(const Bytes &Block, const std::string &Name, const std::string &Version)
{
    std::ostringstream Out;
    Out << "// Generated at build time: the version block of " << Name << " " << Version << ".\n"
        << "// Do not edit; see cmake/TarnivoVersionBlock.cmake.\n\n"
        << "__attribute__((section(\"tarnivo_version\"), used, aligned(4)))\n"
        << "static const unsigned char TarnivoVersionBlock[" << Block.size() << "] = {";
    for (size_t I = 0; I < Block.size(); ++I) {
        if (I % 16 == 0)
            Out << "\n   ";
        char Hex[8];
        std::snprintf(Hex, sizeof Hex, " 0x%02X,", Block[I]);
        Out << Hex;
    }
    Out << "\n};\n";
    return Out.str();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s <output.cpp> <a.b.c.d> <name> <file-date>\n", argv[0]);
        return 2;
    }
    try {
        const std::string Output = argv[1], Version = argv[2], Name = argv[3];
        const uint64_t FileDate = std::stoull(argv[4]);
        const std::string Source = CppSource(BuildBlock(ParseVersion(Version), Name, FileDate), Name, Version);
        std::ofstream Out(Output, std::ios::binary | std::ios::trunc);
        Out << Source;
        if (!Out.flush())
            throw std::runtime_error("cannot write " + Output);
    } catch (const std::exception &E) {
        std::fprintf(stderr, "versionblock_gen: %s\n", E.what());
        return 1;
    }
    return 0;
}
