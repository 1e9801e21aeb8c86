// The user's system proxy in the tests (see test_support.h): the proxy environment variables,
// written as curl users write them, which Qt's own reading of them would not follow.
#include <cstdlib>
#include <string>

#include "test_support.h"

namespace test_support {

namespace {
const char* const kProxyVariables[] = {"http_proxy", "HTTPS_PROXY"};
}

SystemProxy::SystemProxy(unsigned short port, const std::string& directHost)
{
    const std::string address = "127.0.0.1:" + std::to_string(port);
    for (const char* variable : kProxyVariables) setenv(variable, address.c_str(), 1);
    if (!directHost.empty()) setenv("NO_PROXY", directHost.c_str(), 1);
}

SystemProxy::~SystemProxy()
{
    for (const char* variable : kProxyVariables) unsetenv(variable);
    unsetenv("NO_PROXY");
}

}  // namespace test_support
