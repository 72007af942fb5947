#include "settings/Parameter.h"

#include "settings/SettingsPlace.h"
#include "settings/TextFile.h"

#include "platform/base/PathParts.h"

#include <charconv>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace mirel {

namespace {

// Stands for the empty value, so that "Name=" with nothing after it can mean "missing".
constexpr char Placeholder[] = "\x1A";

// The first byte of a two-byte Shift-JIS character. Its second byte may fall on an ASCII
// letter, which must not be folded, or two different Japanese names would match.
bool IsLeadByte(unsigned char C) {
    return (C >= 0x81 && C <= 0x9F) || (C >= 0xE0 && C <= 0xFC);
}

char FoldAscii(char C) {
    return C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C;
}

bool SameName(std::string_view A, std::string_view B) {
    if (A.size() != B.size()) return false;
    for (size_t I = 0; I < A.size(); ++I) {
        if (IsLeadByte(static_cast<unsigned char>(A[I]))) {
            if (A[I] != B[I]) return false;
            if (++I < A.size() && A[I] != B[I]) return false;
        } else if (FoldAscii(A[I]) != FoldAscii(B[I])) {
            return false;
        }
    }
    return true;
}

// "=" never occurs as the second byte of a Shift-JIS character, so a byte search is safe.
bool BelongsTo(const std::string& Line, const std::string& Name) {
    size_t Equals = Line.find('=');
    return Equals != std::string::npos && SameName(std::string_view(Line).substr(0, Equals), Name);
}

// Decimal with an optional sign and nothing around it; the range is that of a 32-bit int.
int StrToInt(const std::string& Text) {
    // from_chars takes a "-" but not a "+"; after a "+" no second sign may follow.
    std::string_view Digits = Text;
    bool Plus = Digits.starts_with('+');
    if (Plus) Digits.remove_prefix(1);
    int Value = 0;
    auto [End, Error] = std::from_chars(Digits.data(), Digits.data() + Digits.size(), Value);
    if ((Plus && Digits.starts_with('-')) || Error != std::errc() ||
        End != Digits.data() + Digits.size())
        throw EConvertError("'" + Text + "' is not a valid integer value");
    return Value;
}

std::vector<std::string> SplitLines(std::string_view Text) {
    Text = Text.substr(0, Text.find('\0'));
    std::vector<std::string> Lines;
    size_t Start = 0;
    while (Start < Text.size()) {
        size_t End = Text.find_first_of("\r\n", Start);
        if (End == std::string_view::npos) {
            Lines.emplace_back(Text.substr(Start));
            break;
        }
        Lines.emplace_back(Text.substr(Start, End - Start));
        Start = End + (Text.compare(End, 2, "\r\n") == 0 ? 2 : 1);
    }
    return Lines;
}

// The executable's name without its extension. A leading dot marks a hidden file here, not
// an extension, so ".tool" keeps its name.
std::string ProgramName(const std::string& ExePath) {
    std::string Name = FileNamePart(ExePath);
    size_t Dot = Name.rfind('.');
    if (Dot != std::string::npos && Dot > 0) Name.erase(Dot);
    return Name;
}

// The executable's name with ".ini" for its extension.
std::string DefaultFileName(const std::string& ExePath) {
    return ProgramName(ExePath) + ".ini";
}

// The running program as the system sees it; empty when the system cannot tell.
std::string RunningExecutable() {
    std::error_code Error;
    std::filesystem::path Path = std::filesystem::read_symlink("/proc/self/exe", Error);
    return Error ? std::string() : Path.string();
}

void CheckIndex(int Index, int Limit) {
    if (Index < 0 || Index > Limit)
        throw ERangeError("List index out of bounds (" + std::to_string(Index) + ")");
}

} // namespace

TParameter::TParameter() = default;

TParameter::~TParameter() = default;

void TParameter::SetDir(const std::string& Value) {
    FMakeFolder = false;
    FReadFrom.clear();
    FDir = Value.empty() && !FExeName.empty() ? FolderOf(FExeName) : Value;
}

void TParameter::SetFileName(const std::string& Value) {
    FFileName = Value.empty() && !FExeName.empty() ? DefaultFileName(FExeName) : Value;
}

std::string TParameter::FullName() const {
    if (FDir.empty() || FFileName.empty()) return {};
    return FDir.back() == '/' ? FDir + FFileName : FDir + '/' + FFileName;
}

void TParameter::SetExeName(const std::string& Value) {
    FExeName = Value;
    if (FExeName.empty()) return;
    if (FDir.empty()) FDir = FolderOf(FExeName);
    if (FFileName.empty()) FFileName = DefaultFileName(FExeName);
}

int TParameter::GetCount() const {
    return static_cast<int>(FList.size());
}

int TParameter::Add(const std::string& Line) {
    FList.push_back(Line);
    return GetCount() - 1;
}

void TParameter::Open() {
    // Without a known executable there is nothing to bind to, just as a program without
    // an application object has none.
    std::string Exe = RunningExecutable();
    if (Exe.empty()) return;
    OpenFor(Exe);
}

void TParameter::OpenFor(const std::string& ExePath) {
    // The place is chosen once, here; a folder set before stays.
    if (FDir.empty()) {
        const std::string ExeFolder = FolderOf(ExePath);
        const TSettingsPlace Place = ChooseSettingsPlace(
            ExeFolder, FFileName.empty() ? DefaultFileName(ExePath) : FFileName,
            ProgramName(ExePath), UserConfigFolder());
        FDir = Place.Folder;
        FReadFrom = Place.ReadFrom;
        FMakeFolder = FDir != ExeFolder;
    }
    SetExeName(ExePath);
    Load();
}

void TParameter::Clear() {
    FList.clear();
}

void TParameter::Insert(int Index, const std::string& Line) {
    CheckIndex(Index, GetCount());
    FList.insert(FList.begin() + Index, Line);
}

void TParameter::Delete(int Index) {
    CheckIndex(Index, GetCount() - 1);
    FList.erase(FList.begin() + Index);
}

void TParameter::Load() {
    std::string Path = FullName();
    if (TextFileExists(Path)) {
        // Read and split first, so that a failed read leaves the lines as they were.
        FList = SplitLines(ReadTextFile(Path));
        FLoadedName = Path;
        return;
    }
    if (FReadFrom.empty() || !TextFileExists(FReadFrom)) return;
    // Another user's file is only a starting point: one this user may not read is no
    // error of theirs, and they start as on a first run.
    try {
        FList = SplitLines(ReadTextFile(FReadFrom));
        FLoadedName = FReadFrom;
    } catch (const EFOpenError&) {
    }
}

void TParameter::Save() const {
    std::string Path = FullName();
    if (Path.empty()) return;
    if (FMakeFolder) MakeFolders(FDir);
    std::string Bytes;
    for (const std::string& Line : FList)
        Bytes.append(Line).append("\r\n");
    ReplaceTextFile(Path, Bytes);
}

std::string TParameter::ReadValue(const std::string& Name) const {
    std::string Value;
    for (const std::string& Line : FList) {
        if (BelongsTo(Line, Name)) {
            Value = Line.substr(Line.find('=') + 1);
            break;
        }
    }
    if (Value == Placeholder) return {};
    if (Value.empty()) throw EValueName("Name '" + Name + "' is not found in parameters.");
    return Value;
}

int TParameter::ReadInteger(const std::string& Name) const {
    return StrToInt(ReadValue(Name));
}

void TParameter::WriteValue(const std::string& Name, const std::string& Value) {
    std::string Line = Name + "=" + (Value.empty() ? std::string(Placeholder) : Value);
    for (std::string& Existing : FList) {
        if (BelongsTo(Existing, Name)) {
            Existing = std::move(Line);
            return;
        }
    }
    FList.push_back(std::move(Line));
}

void TParameter::WriteInteger(const std::string& Name, int Value) {
    WriteValue(Name, std::to_string(Value));
}

} // namespace mirel
