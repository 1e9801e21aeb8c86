// The user's system proxy in the tests (see test_support.h): the proxy environment variables.
#include <cstdlib>
#include <string>

#include "test_support.h"

namespace test_support {

namespace {
const char* const kProxyVariables[] = {"http_proxy", "https_proxy"};
}

SystemProxy::SystemProxy(unsigned short port)
{
    const std::string address = "http://127.0.0.1:" + std::to_string(port);
    for (const char* variable : kProxyVariables) setenv(variable, address.c_str(), 1);
}

SystemProxy::~SystemProxy()
{
    for (const char* variable : kProxyVariables) unsetenv(variable);
}

}  // namespace test_support
