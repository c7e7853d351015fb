// The file service on the host's file system: DOS names resolved inside the shop directory from
// its descriptor (shop_tree.h), only regular files opened, share modes as open-file-description
// locks on one reserved byte, the refusal of an exclusive open while another holder locks a region
// or has the file open at all (a kernel write lease, held until the close), region locks, and DOS
// error codes. Share locks that the file system cannot take at all (no lock support) are left out,
// as DOS shares nothing without its share support. Files it makes take the shop's owner and mode.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "platform/file_service.h"
#include "platform/shop_tree.h"

namespace platform {

class FileSystem : public FileService {
public:
    // root: the directory that stands for the program's current directory, the root of its drive.
    explicit FileSystem(std::string root = ".");

    OpenResult open(const std::string& dos_name, Access access, Share share) override;
    OpenResult create(const std::string& dos_name, Share share) override;
    OpenResult create_for_rewrite(const std::string& dos_name, Share share) override;
    OpenResult create_temporary(const std::string& dos_name) override;
    OpenResult open_or_create(const std::string& dos_name) override;
    int rename(const std::string& from_dos_name, const std::string& to_dos_name) override;
    int remove(const std::string& dos_name) override;
    // fsync of every file written through this service since the last sync_all (through its own
    // descriptor while it is open, else its entry opened again only while it still holds the file
    // written), and of every directory in which one was created, renamed or removed.
    int sync_all() override;
    bool exists(const std::string& dos_name) const override;
    Presence presence(const std::string& dos_name) const override;
    int hold_directory(bool hold) override;
    bool directory_held_elsewhere() const override;

    // Where a DOS name leads in the shop, a link at its end followed, as the service finds it.
    Place locate(const std::string& dos_name) const { return tree_.resolve(dos_name); }
    // What stands under the name itself, a link at its end as a link (a name to be removed or taken).
    EntryKind entry_kind(const std::string& dos_name) const { return kind_of(tree_.resolve(dos_name, false)); }
    const ShopTree& tree() const { return tree_; }
    const std::string& root() const { return root_; }

    struct Registry;  // what the service knows of the files it opened, wrote and made

private:
    OpenResult create_file(const std::string& dos_name, Share share, bool cut_at_once);

    std::string root_;
    ShopTree tree_;
    mode_t umask_;
    std::shared_ptr<Registry> registry_;  // shared with open files
};

}  // namespace platform
