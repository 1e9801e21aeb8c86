// Links planted by the tests (see test_support.h): POSIX makes symbolic and hard links, and shows
// them as such; it has no junctions.
#include <system_error>

#include "test_support.h"

namespace test_support {

PlantedLink::PlantedLink(LinkKind kind, const std::string& target, const std::string& link)
{
    std::error_code error;
    switch (kind) {
    case LinkKind::FileSymbolicLink:
        fs::create_symlink(target, link, error);
        break;
    case LinkKind::FolderSymbolicLink:
        if (fs::is_directory(fs::symlink_status(link))) fs::remove(link, error);
        if (!error) fs::create_directory_symlink(target, link, error);
        break;
    case LinkKind::Junction:
        m_failure = "POSIX has no junctions";
        return;
    case LinkKind::HardLink:
        fs::create_hard_link(target, link, error);
        break;
    }
    if (error) m_failure = "cannot make the link: " + error.message();
}

}  // namespace test_support
