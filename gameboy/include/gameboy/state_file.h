// The state file: the interpreter's memory kept from one run to the next.
#pragma once

#include <limits.h>

#include <string>

#include "gameboy/memory.h"

namespace gameboy {

// Reads a state file. False with a message in error, naming the file, when
// the file cannot be read or is not a state file; a program line the
// interpreter could never have stored (a byte the line editor drops, an
// empty text, a text that starts with a space, a line longer than the editor
// takes) is refused with the number of the file's line that holds it. The
// memory is left alone then.
bool load_state(const std::string& path, Memory& memory, std::string& error);

// Writes a state file once, as StateFile::save does, without the lock.
bool save_state(const std::string& path, const Memory& memory, std::string& error);

// The path of the file that path names, through any symbolic links in its
// last component: the file a state file's writes replace. A link that leads
// nowhere yet gives the name it leads to.
std::string file_behind(const std::string& path);

// The state file of one running device. Open takes it for this process: a
// lock file beside the file behind the path (its name with ".lock") keeps a
// second process from using it at the same time, and the temporary files
// that killed runs left beside it (".tmp-" and a process id that is no longer
// alive) are removed.
//
// Each save replaces the file whole: the memory is written to a temporary
// file in the same folder, synced, and renamed over the file behind the
// path. A symbolic link stays a link and its target is replaced; the file's
// mode (and owner, where the system allows) is kept. A hard link is broken
// by the rename: the other names keep the old contents.
class StateFile {
public:
    StateFile() = default;
    ~StateFile();
    StateFile(const StateFile&) = delete;
    StateFile& operator=(const StateFile&) = delete;

    // False with a message in error when the file is in use by another
    // process (naming its process id), is no regular file, or its folder
    // cannot hold the lock.
    bool open(const std::string& path, std::string& error);
    bool is_open() const { return lock_fd_ >= 0; }

    // Replaces the file with memory. Safe in a signal handler, as long as
    // memory is not being changed meanwhile: it allocates nothing, takes no
    // lock and uses only system calls. False on failure, with the reason in
    // error().
    bool save(const Memory& memory);
    const char* error() const { return error_; }

    // Gives the file up: the lock file goes. Safe in a signal handler.
    void close();

private:
    friend bool save_state(const std::string&, const Memory&, std::string&);
    bool prepare(const std::string& path, std::string& error);

    char shown_[PATH_MAX] = "";      // the path as given, for messages
    char target_[PATH_MAX] = "";     // the file behind it
    char temporary_[PATH_MAX] = "";  // target_ + ".tmp-" + process id
    char folder_[PATH_MAX] = "";     // target_'s folder
    char lock_[PATH_MAX] = "";       // target_ + ".lock"
    int lock_fd_ = -1;               // the lock file's descriptor (the C runtime's, on Windows)
    char error_[3 * PATH_MAX] = "";
    char buffer_[16384];             // the text on its way to the file
};

}  // namespace gameboy
