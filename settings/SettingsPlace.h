// Where the settings file lives.
//
// Beside the executable, as a portable program keeps it, when that folder can be written (a
// build folder, a program unpacked in the user's own folder). An installed program's folder
// (/usr/local/bin) is not the user's to write: its settings then go to the user's
// configuration folder, $XDG_CONFIG_HOME/<program>/ (by default ~/.config/<program>/), which is
// created when the file is first written. A settings file that someone who could write there
// (root's first run) left beside such a program is the starting point of a user who has no
// file of their own yet: its values are read, the user's own file is written, and from then
// on that one is read.
#pragma once

#include <functional>
#include <string>

namespace mirel {

// True when a file can really be created in Folder by this process: the folder's file system
// is mounted for writing and a file made there and removed again succeeds. Permission bits
// alone do not answer it (root passes them on a read-only mount).
bool FolderWritable(const std::string& Folder);

// The user's configuration folder without a trailing separator: $XDG_CONFIG_HOME when it is an
// absolute path, else ~/.config; empty when neither can be told.
std::string UserConfigFolder();

// Where the settings are written, and what is read while that place holds no file yet.
struct TSettingsPlace {
    // The folder of the settings file, trailing separator included.
    std::string Folder;
    // The file whose values stand in while Folder holds no settings file: the file beside
    // the program when the settings went elsewhere; empty when there is none.
    std::string ReadFrom;
};

// Tells whether a file can be created in a folder; FolderWritable asks the system.
using TCanWrite = std::function<bool(const std::string& Folder)>;

// The place of the settings file FileName of the program named Program whose executable lies
// in ExeFolder (trailing separator included): ExeFolder when it can be written, or when
// ConfigFolder is empty (nowhere else to go); else ConfigFolder + "/" + Program + "/", which
// reads the file beside the program until it holds a file of its own.
TSettingsPlace ChooseSettingsPlace(const std::string& ExeFolder, const std::string& FileName,
                                   const std::string& Program, const std::string& ConfigFolder,
                                   const TCanWrite& CanWrite = FolderWritable);

// The folder of ChooseSettingsPlace, asking the system.
std::string SettingsFolder(const std::string& ExeFolder, const std::string& FileName,
                           const std::string& Program, const std::string& ConfigFolder);

// Makes Folder and the folders above it that are missing, each one readable by its owner
// only; what already exists is left as it is. Failures are left to the writer that follows,
// which names the file it could not create.
void MakeFolders(const std::string& Folder);

} // namespace mirel
