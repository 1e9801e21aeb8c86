// The written-file size limit of the tests (see test_support.h): Windows has none.
#include "test_support.h"

namespace test_support {

FileSizeLimit::FileSizeLimit(std::uint64_t) {}

FileSizeLimit::~FileSizeLimit() = default;

}  // namespace test_support
