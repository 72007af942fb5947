#include "settings/SettingsPlace.h"

#include "settings/TextFile.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace mirel {

bool FolderWritable(const std::string& Folder) {
    if (Folder.empty()) return false;
    struct statvfs Volume {};
    if (::statvfs(Folder.c_str(), &Volume) != 0 || (Volume.f_flag & ST_RDONLY) != 0) return false;
    // The safe writer starts with an unnamed file in the folder, so that is the question to
    // ask; it leaves nothing behind. File systems without unnamed files get a named one.
    int Fd = ::open(Folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (Fd >= 0) {
        ::close(Fd);
        return true;
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return false;
    std::string Probe = Folder + (Folder.back() == '/' ? "" : "/") + ".mirel-probe.XXXXXX";
    Fd = ::mkstemp(Probe.data());
    if (Fd < 0) return false;
    ::close(Fd);
    ::unlink(Probe.c_str());
    return true;
}

std::string UserConfigFolder() {
    const char* Config = std::getenv("XDG_CONFIG_HOME");
    if (Config != nullptr && Config[0] == '/') return Config;
    std::string Home;
    if (const char* H = std::getenv("HOME"); H != nullptr && H[0] == '/') {
        Home = H;
    } else if (const passwd* User = ::getpwuid(::getuid()); User != nullptr && User->pw_dir) {
        Home = User->pw_dir;
    }
    if (Home.empty()) return {};
    while (Home.size() > 1 && Home.back() == '/')
        Home.pop_back();
    return (Home == "/" ? "" : Home) + "/.config";
}

TSettingsPlace ChooseSettingsPlace(const std::string& ExeFolder, const std::string& FileName,
                                   const std::string& Program, const std::string& ConfigFolder,
                                   const TCanWrite& CanWrite) {
    // The safe writer replaces a file by renaming a new one over it, so what decides is the
    // folder: a file there that this user may not write is still replaced when the folder
    // may be written, and a writable file in a locked folder is not.
    if (ConfigFolder.empty() || CanWrite(ExeFolder)) return {ExeFolder, {}};
    TSettingsPlace Place{ConfigFolder + "/" + Program + "/", {}};
    if (!TextFileExists(Place.Folder + FileName) && TextFileExists(ExeFolder + FileName))
        Place.ReadFrom = ExeFolder + FileName;
    return Place;
}

std::string SettingsFolder(const std::string& ExeFolder, const std::string& FileName,
                           const std::string& Program, const std::string& ConfigFolder) {
    return ChooseSettingsPlace(ExeFolder, FileName, Program, ConfigFolder).Folder;
}

void MakeFolders(const std::string& Folder) {
    for (std::size_t End = Folder.find('/', 1);; End = Folder.find('/', End + 1)) {
        const std::string Part = Folder.substr(0, End);
        if (!Part.empty()) ::mkdir(Part.c_str(), 0700);
        if (End == std::string::npos) break;
    }
}

} // namespace mirel
