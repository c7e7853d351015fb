// The file service on the host's file system: DOS names resolved below the root directory
// (dos_path.h), share modes as open-file-description locks on one reserved byte, the refusal of
// an exclusive open while another holder locks a region or has the file open at all (a kernel
// write lease, held until the close), region locks, and DOS error codes. Share
// locks that the file system cannot take at all (no lock support) are left out, as DOS shares
// nothing without its share support.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>

#include "platform/file_service.h"

namespace platform {

class FileSystem : public FileService {
public:
    // root: the directory that stands for the program's current directory, the root of its drive.
    explicit FileSystem(std::string root = ".");

    OpenResult open(const std::string& dos_name, Access access, Share share) override;
    OpenResult create(const std::string& dos_name, Share share) override;
    OpenResult create_for_rewrite(const std::string& dos_name, Share share) override;
    OpenResult open_or_create(const std::string& dos_name) override;
    int rename(const std::string& from_dos_name, const std::string& to_dos_name) override;
    int remove(const std::string& dos_name) override;
    // fsync of every file written through this service since the last sync_all, and of every
    // directory in which one was created or renamed.
    int sync_all() override;
    bool exists(const std::string& dos_name) const override;

    // The host path that a DOS name resolves to (for an existing file: the entry found without
    // regard to case; otherwise the name with its last component in capitals); empty for a name
    // that resolves to no place below the root.
    std::string host_path(const std::string& dos_name) const;
    const std::string& root() const { return root_; }

    // The host paths that the next sync_all brings to the disk, and the descriptors of the files
    // open now, by host path.
    struct Unsynced {
        std::set<std::string> files;
        std::set<std::string> directories;
        struct OpenHere {
            int descriptor;
            FileHandle* file;
        };
        std::multimap<std::string, OpenHere> open;
    };

private:
    OpenResult create_file(const std::string& dos_name, Share share, bool cut_at_once);

    std::string root_;
    std::shared_ptr<Unsynced> unsynced_ = std::make_shared<Unsynced>();  // shared with open files
};

}  // namespace platform
