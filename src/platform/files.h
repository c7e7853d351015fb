// The file service on the host's file system: DOS names resolved below the root directory
// (dos_path.h), share modes as open-file-description locks on one reserved byte, the refusal of
// an exclusive open while another holder locks a region, region locks, and DOS error codes. Share
// locks that the file system cannot take at all (no lock support) are left out, as DOS shares
// nothing without its share support.
#pragma once

#include <string>

#include "platform/file_service.h"

namespace platform {

class FileSystem : public FileService {
public:
    // root: the directory that stands for the program's current directory, the root of its drive.
    explicit FileSystem(std::string root = ".");

    OpenResult open(const std::string& dos_name, Access access, Share share) override;
    OpenResult create(const std::string& dos_name, Share share) override;
    int rename(const std::string& from_dos_name, const std::string& to_dos_name) override;
    int remove(const std::string& dos_name) override;
    int sync_all() override;
    bool exists(const std::string& dos_name) const override;

    // The host path that a DOS name resolves to (for an existing file: the entry found without
    // regard to case; otherwise the name with its last component in capitals); empty for a name
    // that resolves to no place below the root.
    std::string host_path(const std::string& dos_name) const;
    const std::string& root() const { return root_; }

private:
    std::string root_;
};

}  // namespace platform
