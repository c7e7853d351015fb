// An index file held open in a work area. (Initial form; the index engine replaces it.)
#pragma once

namespace data {

class IndexFile {
public:
    virtual ~IndexFile() = default;
};

}  // namespace data
