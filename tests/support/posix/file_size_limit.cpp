// The written-file size limit of the tests (see test_support.h): RLIMIT_FSIZE.
#include <sys/resource.h>

#include <csignal>

#include "test_support.h"

namespace test_support {

FileSizeLimit::FileSizeLimit(std::uint64_t bytes)
{
    std::signal(SIGXFSZ, SIG_IGN);  // a failed write instead of the signal's default end
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0) return;
    m_savedLimit = limit.rlim_cur;
    limit.rlim_cur = bytes;
    m_active = setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

FileSizeLimit::~FileSizeLimit()
{
    if (!m_active) return;
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = m_savedLimit;
    setrlimit(RLIMIT_FSIZE, &limit);
}

}  // namespace test_support
