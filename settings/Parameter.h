// TParameter: the program's settings as an ordered list of Name=Value lines, kept in a
// text file named after the running executable: beside it, or in the user's configuration
// folder when the executable's folder cannot take it (settings/SettingsPlace.h). In the
// latter case a file left beside the executable is read until the user has one of their own.
//
// Lines are bytes in the system's 8-bit code page (Shift-JIS); nothing is converted on
// reading or writing. A line belongs to a name when the text before its first "=" equals
// the name without regard to letter case; its value is the text after that "=". An empty
// value is stored as the placeholder 0x1A, so that a line ending right after "=" can mean
// "missing". Nothing reaches the disk until Save.
#pragma once

#include "platform/base/Exceptions.h"

#include <string>
#include <vector>

namespace mirel {

// Raised when a name has no line, or nothing after its "=".
class EValueName : public Exception {
public:
    using Exception::Exception;
};

class TParameter {
public:
    TParameter();
    virtual ~TParameter();
    TParameter(const TParameter&) = delete;
    TParameter& operator=(const TParameter&) = delete;

    const std::string& Dir() const { return FDir; }
    void SetDir(const std::string& Value);
    const std::string& FileName() const { return FFileName; }
    void SetFileName(const std::string& Value);
    std::string FullName() const;
    const std::string& ExeName() const { return FExeName; }
    void SetExeName(const std::string& Value);
    int Count() const { return GetCount(); }

    // The lines themselves, in file order, for callers that walk the store.
    const std::vector<std::string>& Lines() const { return FList; }

    virtual int GetCount() const;
    virtual int Add(const std::string& Line);
    virtual void Open();
    // Open for the executable ExePath instead of the running one.
    void OpenFor(const std::string& ExePath);
    virtual void Clear();
    virtual void Insert(int Index, const std::string& Line);
    virtual void Delete(int Index);
    virtual void Load();
    virtual void Save() const;

    // The file the lines were last read from: FullName, or the file that stands in for it
    // (settings/SettingsPlace.h); empty when nothing was read.
    const std::string& LoadedName() const { return FLoadedName; }

    std::string ReadValue(const std::string& Name) const;
    int ReadInteger(const std::string& Name) const;
    void WriteValue(const std::string& Name, const std::string& Value);
    void WriteInteger(const std::string& Name, int Value);

private:
    std::vector<std::string> FList;
    std::string FDir;
    std::string FFileName;
    std::string FExeName;
    // Open chose the user's configuration folder, which Save creates when it is missing.
    bool FMakeFolder = false;
    // What Load reads while FullName names no file (TSettingsPlace::ReadFrom).
    std::string FReadFrom;
    std::string FLoadedName;
};

} // namespace mirel
