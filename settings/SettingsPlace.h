// Where the settings file lives.
//
// Beside the executable, as a portable program keeps it, when that folder already holds the
// file or can be written (a build folder, a program unpacked in the user's own folder).
// An installed program's folder (/usr/local/bin) is not the user's to write: its settings then
// go to the user's configuration folder, $XDG_CONFIG_HOME/<program>/ (by default
// ~/.config/<program>/), which is created when the file is first written.
#pragma once

#include <string>

namespace mirel {

// True when a file can really be created in Folder by this process: the folder's file system
// is mounted for writing and a file made there and removed again succeeds. Permission bits
// alone do not answer it (root passes them on a read-only mount).
bool FolderWritable(const std::string& Folder);

// The user's configuration folder without a trailing separator: $XDG_CONFIG_HOME when it is an
// absolute path, else ~/.config; empty when neither can be told.
std::string UserConfigFolder();

// The folder, with its trailing separator, for the settings file FileName of the program
// named Program whose executable lies in ExeFolder (trailing separator included): ExeFolder
// when it holds FileName or can be written, else ConfigFolder + "/" + Program + "/". An
// empty ConfigFolder keeps ExeFolder.
std::string SettingsFolder(const std::string& ExeFolder, const std::string& FileName,
                           const std::string& Program, const std::string& ConfigFolder);

// Makes Folder and the folders above it that are missing, each one readable by its owner
// only; what already exists is left as it is. Failures are left to the writer that follows,
// which names the file it could not create.
void MakeFolders(const std::string& Folder);

} // namespace mirel
